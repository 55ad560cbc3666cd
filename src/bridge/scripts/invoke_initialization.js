// The send function of the bridge: carries one command request to the native side.
//
// Each call takes the carrier that is faster for it. A JSON payload of at most
// `postedJsonLimit` characters goes as a posted message through `window.ipc`: the engine
// answers a posted message in about half the time of a scheme request. Raw bytes, larger
// JSON and the channel-data fetch go over the command scheme ("ipc://localhost/<command>"),
// which carries bytes as they are. Such a posted call asks for raw-bytes replies as an
// ArrayBuffer, so the page gets the same values on either carrier.
//
// If the command scheme fails once (the scheme is blocked, a content-security rule refuses
// it, or the reply cannot be read) the page uses posted messages for the rest of its life.
//
// The invoke key belongs to this document: the native side accepts it only while this
// document is the web view's committed one. It is a constant of this closure, written
// here with its JSON quotes already in place (nothing the page could replace quotes it);
// the published function only refers to it, so its source text does not reveal the key.
(function () {
  const invokeKey = __TEMPLATE_invoke_key__;
  const invokeKeyJson = __TEMPLATE_invoke_key_json__;
  const processIpcMessage = __RAW_process_ipc_message_fn__;
  const channelFetchCommand = __TEMPLATE_channel_fetch_command__;
  const postedJsonLimit = __TEMPLATE_posted_json_limit__;

  // Set on the first command-scheme failure; never cleared while the page lives.
  let customProtocolIpcFailed = false;

  function canUseCustomProtocol() {
    return !customProtocolIpcFailed;
  }

  // Every built-in used after document start is taken now, before any page script runs,
  // so a page that later replaces or wraps one of them (fetch, Headers, JSON, String and
  // Array methods, Promise.prototype.then, ...) never gets to run while the key is in
  // reach. Objects that the engine reads as option dictionaries are made without a
  // prototype, so no getter a page puts on Object.prototype sees them.
  const apply = Reflect.apply;
  const create = Object.create;
  const hasOwn = Object.hasOwn;
  const join = Array.prototype.join;
  const slice = String.prototype.slice;
  const stringify = JSON.stringify;
  const nativeFetch = fetch;
  const HeadersType = Headers;
  const headersForEach = Headers.prototype.forEach;
  const then = Promise.prototype.then;
  const encodeComponent = encodeURIComponent;
  const Uint8ArrayType = Uint8Array;
  const ArrayBufferType = ArrayBuffer;
  // The options member of a posted call of choice made without options.
  const chosenCarrierOptions = '{"customProtocolIpcBlocked":false,"arrayBufferReply":true}';

  // The bytes of a raw-bytes payload, which the envelope carries as an array of numbers.
  function rawBytes(payload) {
    if (payload instanceof Uint8ArrayType) {
      return payload;
    }
    return payload instanceof ArrayBufferType ? new Uint8ArrayType(payload) : null;
  }

  // A value's JSON text as the message-encoding function writes it inside an object (an
  // array or typed array as JSON, not as raw bytes), or undefined when it has none. The
  // holder has no prototype, so no hook a page puts on Object.prototype applies to it.
  function encoded(value) {
    const holder = create(null);
    holder.v = value;
    const text = processIpcMessage(holder).data;
    return text.length === 2 ? undefined : apply(slice, text, [5, -1]);
  }

  // The command name and callback ids: a text or number goes straight through JSON.stringify
  // (no hook applies to such a value, and this is the common case), anything else through
  // encoded(). Never written unencoded: a page could otherwise put members of its own,
  // around the key, into the envelope.
  function encodedHead(value) {
    const type = typeof value;
    return type === 'string' || type === 'number' ? stringify(value) : encoded(value);
  }

  // One envelope member as JSON text with a comma after it; undefined leaves the member
  // out, as JSON.stringify does with an object's undefined members.
  function member(name, text) {
    return text === undefined ? '' : '"' + name + '":' + text + ',';
  }

  // The envelope is written member by member, and the invoke key goes in last, as text,
  // after everything the page handed over has been encoded: the page's hooks (toJSON, the
  // serialize hook, a replaced Map or Uint8Array check) only ever see the page's own values.
  // `payloadText` is the payload's JSON text when the caller has it already.
  function sendPostMessage(message, payloadText) {
    const { cmd, callback, error, payload, options } = message;
    let optionsText;
    if (options === undefined && !customProtocolIpcFailed) {
      optionsText = chosenCarrierOptions;
    } else {
      const envelopeOptions = { ...options, customProtocolIpcBlocked: customProtocolIpcFailed };
      if (!customProtocolIpcFailed) {
        envelopeOptions.arrayBufferReply = true;
      }
      optionsText = encoded(envelopeOptions);
    }
    if (payloadText === undefined) {
      const bytes = rawBytes(payload);
      // Raw bytes as numbers written by the engine's own join: handing each number of a
      // large buffer to the JSON replacer takes many times longer.
      payloadText = bytes === null ? encoded(payload) : '[' + apply(join, bytes, [',']) + ']';
    }
    const members =
      member('cmd', encodedHead(cmd)) +
      member('callback', encodedHead(callback)) +
      member('error', encodedHead(error)) +
      member('payload', payloadText) +
      member('options', optionsText);
    window.ipc.postMessage('{' + members + '"__WEFT_INVOKE_KEY__":' + invokeKeyJson + '}');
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
    return apply(then, body, [(value) => [callbackId, value]]);
  }

  // Lower-case names of the headers the send function sets; a caller's header of the same
  // name is left out.
  const ownHeaders = create(null);
  ownHeaders['content-type'] = true;
  ownHeaders['weft-callback'] = true;
  ownHeaders['weft-error'] = true;
  ownHeaders['weft-invoke-key'] = true;

  // The request headers as a record without a prototype: the caller's headers (in any
  // form Headers takes), then the four of the send function.
  function requestHeaders(callerHeaders, contentType, callback, error) {
    const record = create(null);
    if (callerHeaders) {
      apply(headersForEach, new HeadersType(callerHeaders), [
        (value, name) => {
          if (!hasOwn(ownHeaders, name)) {
            record[name] = value;
          }
        },
      ]);
    }
    record['Content-Type'] = contentType;
    record['Weft-Callback'] = '' + callback;
    record['Weft-Error'] = '' + error;
    record['Weft-Invoke-Key'] = invokeKey;
    return record;
  }

  function sendIpcMessage(message) {
    const { cmd, callback, error, payload, options } = message;

    if (!canUseCustomProtocol()) {
      sendPostMessage(message);
      return;
    }

    const { contentType, data } = processIpcMessage(payload);
    if (
      contentType === 'application/json' &&
      typeof data === 'string' &&
      data.length <= postedJsonLimit &&
      cmd !== channelFetchCommand
    ) {
      sendPostMessage(message, data);
      return;
    }
    const init = create(null);
    init.method = 'POST';
    init.body = data;
    init.headers = requestHeaders(options && options.headers, contentType, callback, error);

    const response = apply(nativeFetch, window, ['ipc://localhost/' + encodeComponent(cmd), init]);
    const read = apply(then, response, [(answer) => readResponse(answer, callback, error)]);
    apply(then, read, [
      (reply) => {
        window.__WEFT__.runCallback(reply[0], reply[1]);
      },
      (reason) => {
        console.warn(
          'IPC custom protocol failed, falling back to the postMessage interface instead',
          reason,
        );
        customProtocolIpcFailed = true;
        sendIpcMessage(message);
      },
    ]);
  }

  Object.defineProperty(window.__WEFT__, 'postMessage', {
    value: sendIpcMessage,
    writable: false,
    enumerable: false,
    configurable: false,
  });
})();
