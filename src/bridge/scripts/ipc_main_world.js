// Defines `window.ipc`, the page's door to the native "ipc" message channel.
//
// The native message handler lives in a separate script world ("weft-bridge") that page
// scripts and child frames cannot reach. This script, which runs in the page's own world
// before any other script, relays each message to that world by dispatching a DOM event
// on a detached element that only the two bridge scripts know; the native answer to a
// message comes back on the same element as the JSON text [<callback id>, <value>] and goes
// to the bridge's runCallback. The element is handed over once, at document start, by the
// handshake below; page scripts run later and never see it.
//
// A call that takes raw bytes as an ArrayBuffer may be answered in two more forms:
// [<callback id>, [<byte>, ...], 1] is the ArrayBuffer of those numbers, and
// [<callback id>, <data id>, 2, <error id>] names a value parked on the native side, which is
// fetched over the command scheme (as a channel's large values are) and then delivered.
// Calls posted together are answered together, as an array of such replies.
(function () {
  // Captured now, so that a page which later replaces these cannot intercept the relay.
  const apply = Reflect.apply;
  const addListener = EventTarget.prototype.addEventListener;
  const removeListener = EventTarget.prototype.removeEventListener;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const EventType = Event;
  const CustomEventType = CustomEvent;
  const freeze = Object.freeze;
  const create = Object.create;
  const parse = JSON.parse;
  const isArray = Array.isArray;
  const Uint8ArrayType = Uint8Array;
  const then = Promise.prototype.then;
  const consoleError = console.error;
  const fetchCommand = __TEMPLATE_channel_fetch_command__;
  const dataIdHeader = __TEMPLATE_channel_id_header__;

  // The numbers' ArrayBuffer; a value that is not an array of numbers stays as it is.
  function toBuffer(value) {
    return isArray(value) ? new Uint8ArrayType(value).buffer : value;
  }

  function fetchParked(callback, dataId, error) {
    const bridge = window.__WEFT__;
    const headers = create(null);
    headers[dataIdHeader] = '' + dataId;
    const options = create(null);
    options.headers = headers;
    apply(then, bridge.invoke(fetchCommand, null, options), [
      // Fetched over posted messages (the command scheme failed meanwhile), the bytes arrive
      // as numbers.
      (value) => bridge.runCallback(callback, toBuffer(value)),
      (reason) => {
        apply(consoleError, console, [reason]);
        bridge.runCallback(error, reason);
      },
    ]);
  }

  let relay = null;

  function deliver(reply) {
    switch (reply[2]) {
      case 1:
        window.__WEFT__.runCallback(reply[0], toBuffer(reply[1]));
        break;
      case 2:
        fetchParked(reply[0], reply[1], reply[3]);
        break;
      default:
        window.__WEFT__.runCallback(reply[0], reply[1]);
    }
  }

  // One reply, or the replies to a batch of calls as an array of them.
  function onReply(event) {
    if (typeof event.detail !== 'string') {
      return;
    }
    const reply = parse(event.detail);
    if (reply.length === 0 || isArray(reply[0])) {
      for (let i = 0; i < reply.length; i++) {
        deliver(reply[i]);
      }
    } else {
      deliver(reply);
    }
  }

  // The other world offers its relay element as the offer event's related target.
  function onOffer(event) {
    if (relay !== null || !event.relatedTarget) {
      return;
    }
    relay = event.relatedTarget;
    apply(removeListener, document, ['weft-ipc-offer', onOffer]);
    apply(addListener, relay, ['weft-ipc-reply', onReply]);
    apply(dispatch, relay, [new EventType('weft-ipc-connected')]);
  }

  // Whichever world runs first, one side's message reaches the other: if the relay world
  // is already listening it answers this request; otherwise its own first offer arrives.
  apply(addListener, document, ['weft-ipc-offer', onOffer]);
  apply(dispatch, document, [new EventType('weft-ipc-request')]);

  function postMessage(message) {
    if (typeof message !== 'string' || relay === null) {
      return;
    }
    // The engine reads the event's options (bubbles, cancelable, composed, detail) through
    // their prototype chain; without one, no getter a page puts on Object.prototype gets to
    // see the message.
    const init = create(null);
    init.detail = message;
    apply(dispatch, relay, [new CustomEventType('weft-ipc-message', init)]);
  }

  Object.defineProperty(window, 'ipc', {
    value: freeze({ postMessage }),
    writable: false,
    enumerable: false,
    configurable: false,
  });
})();
