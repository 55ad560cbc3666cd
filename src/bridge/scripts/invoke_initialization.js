// The send function of the bridge: carries one command request to the native side.
//
// The command scheme ("ipc://localhost/<command>") is tried first. If it fails once (the
// scheme is blocked, a content-security rule refuses it, or the reply cannot be read) the
// page uses posted messages through `window.ipc` for the rest of its life.
//
// The invoke key is a constant of this closure; the published function only refers to it,
// so its source text does not reveal the key.
(function () {
  const invokeKey = __TEMPLATE_invoke_key__;
  const processIpcMessage = __RAW_process_ipc_message_fn__;

  // Set on the first command-scheme failure; never cleared while the page lives.
  let customProtocolIpcFailed = false;

  function canUseCustomProtocol() {
    return !customProtocolIpcFailed;
  }

  const apply = Reflect.apply;
  const join = Array.prototype.join;

  // The bytes of a raw-bytes payload, which the envelope carries as an array of numbers.
  function rawBytes(payload) {
    if (payload instanceof Uint8Array) {
      return payload;
    }
    return payload instanceof ArrayBuffer ? new Uint8Array(payload) : null;
  }

  function sendPostMessage(message) {
    const { cmd, callback, error, payload, options } = message;
    const envelope = {
      cmd,
      callback,
      error,
      payload,
      options: { ...options, customProtocolIpcBlocked: customProtocolIpcFailed },
      __WEFT_INVOKE_KEY__: invokeKey,
    };
    const bytes = rawBytes(payload);
    if (bytes === null) {
      window.ipc.postMessage(processIpcMessage(envelope).data);
      return;
    }
    // The same envelope with the payload last, its numbers written by the engine's own
    // join: handing each number of a large buffer to the JSON replacer takes many times
    // longer. The rest of the envelope's text ends with "}" after at least the callback ids.
    delete envelope.payload;
    const rest = processIpcMessage(envelope).data;
    const numbers = apply(join, bytes, [',']);
    window.ipc.postMessage(rest.slice(0, -1) + ',"payload":[' + numbers + ']}');
  }

  // Reads a command-scheme response into [callback id, value].
  function readResponse(response, callback, error) {
    const callbackId = response.headers.get('Weft-Response') === 'ok' ? callback : error;
    const contentType = (response.headers.get('Content-Type') || '').split(',')[0];
    let body;
    switch (contentType) {
      case 'application/json':
        body = response.json();
        break;
      case 'text/plain':
        body = response.text();
        break;
      default:
        body = response.arrayBuffer();
    }
    return body.then((value) => [callbackId, value]);
  }

  function sendIpcMessage(message) {
    const { cmd, callback, error, payload, options } = message;

    if (!canUseCustomProtocol()) {
      sendPostMessage(message);
      return;
    }

    const { contentType, data } = processIpcMessage(payload);
    const headers = new Headers((options && options.headers) || {});
    headers.set('Content-Type', contentType);
    headers.set('Weft-Callback', String(callback));
    headers.set('Weft-Error', String(error));
    headers.set('Weft-Invoke-Key', invokeKey);

    fetch('ipc://localhost/' + encodeURIComponent(cmd), { method: 'POST', body: data, headers })
      .then((response) => readResponse(response, callback, error))
      .then(
        ([callbackId, value]) => {
          window.__WEFT__.runCallback(callbackId, value);
        },
        (reason) => {
          console.warn(
            'IPC custom protocol failed, falling back to the postMessage interface instead',
            reason,
          );
          customProtocolIpcFailed = true;
          sendIpcMessage(message);
        },
      );
  }

  Object.defineProperty(window.__WEFT__, 'postMessage', {
    value: sendIpcMessage,
    writable: false,
    enumerable: false,
    configurable: false,
  });
})();
