(function processIpcMessage(message) {
  // Binary payloads travel as they are; everything else as JSON text.
  if (message instanceof ArrayBuffer || ArrayBuffer.isView(message) || Array.isArray(message)) {
    return { contentType: 'application/octet-stream', data: message };
  }

  const data = JSON.stringify(message, (_key, value) => {
    // Most values are not objects; they pass straight through.
    if (value === null || typeof value !== 'object') {
      return value;
    }
    if (value instanceof Map) {
      return Object.fromEntries(value.entries());
    }
    if (value instanceof Uint8Array) {
      return Array.from(value);
    }
    if (value instanceof ArrayBuffer) {
      return Array.from(new Uint8Array(value));
    }
    if ('__WEFT_TO_IPC__' in value && typeof value['__WEFT_TO_IPC__'] === 'function') {
      return value['__WEFT_TO_IPC__']();
    }
    return value;
  });
  return { contentType: 'application/json', data };
})
