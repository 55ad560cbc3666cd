// The message-encoding function. It is made at document start, before any page script
// runs, and keeps its own references to the built-ins it calls, so a page that later
// replaces one of them changes nothing here. (A page's own hooks may still see the values
// it hands over for encoding: they are its own data.)
(function () {
  const apply = Reflect.apply;
  const ArrayBufferType = ArrayBuffer;
  const MapType = Map;
  const Uint8ArrayType = Uint8Array;
  const isView = ArrayBuffer.isView;
  const isArray = Array.isArray;
  const stringify = JSON.stringify;
  const fromEntries = Object.fromEntries;
  const arrayFrom = Array.from;
  const mapEntries = Map.prototype.entries;

  function replacer(_key, value) {
    // Most values are not objects; they pass straight through.
    if (value === null || typeof value !== 'object') {
      return value;
    }
    if (value instanceof MapType) {
      return fromEntries(apply(mapEntries, value, []));
    }
    if (value instanceof Uint8ArrayType) {
      return arrayFrom(value);
    }
    if (value instanceof ArrayBufferType) {
      return arrayFrom(new Uint8ArrayType(value));
    }
    if ('__WEFT_TO_IPC__' in value && typeof value['__WEFT_TO_IPC__'] === 'function') {
      return value['__WEFT_TO_IPC__']();
    }
    return value;
  }

  return function processIpcMessage(message) {
    // Binary payloads travel as they are; everything else as JSON text.
    if (message instanceof ArrayBufferType || isView(message) || isArray(message)) {
      return { contentType: 'application/octet-stream', data: message };
    }
    return { contentType: 'application/json', data: stringify(message, replacer) };
  };
})()
