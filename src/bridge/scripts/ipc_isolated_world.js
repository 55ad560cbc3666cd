// Runs in the "weft-bridge" script world, the only world where the native "ipc" message
// handler is visible. It owns a detached relay element, offers it to the page world's
// `window.ipc` once at document start, forwards every text dispatched on it to the native
// side, and hands each text answer back to `window.ipc` on the same element.
//
// Each text goes out behind the URL of the document that sent it and a line feed: the
// native side judges the sender by that URL. Page scripts cannot reach this world's
// `document`, and a serialized URL never holds a line feed.
(function () {
  // The engine runs document-start scripts again in the same global when the parser makes a
  // new document element (after document.open()). This world's globals are its own, so the
  // flag below is out of the page's reach: a second run offers no second relay.
  if (window.__weftRelayStarted === true) {
    return;
  }
  window.__weftRelayStarted = true;
  const handler = window.webkit.messageHandlers.ipc;
  const relay = document.createElement('span');
  let connected = false;

  // The native side's bound on a message, in UTF-8 bytes. A text over it is refused here
  // without crossing into the UI process.
  const maxBytes = __TEMPLATE_max_request_body__;
  const tooLarge = __TEMPLATE_body_too_large_message__;

  // Whether the text is longer than maxBytes in UTF-8 (a lone surrogate takes three bytes,
  // as U+FFFD). A text of n UTF-16 units takes from n to 3n bytes, so the units are counted
  // only when n alone does not tell.
  function tooLong(text) {
    const units = text.length;
    if (units > maxBytes) {
      return true;
    }
    if (units * 3 <= maxBytes) {
      return false;
    }
    let bytes = 0;
    for (let i = 0; i < units && bytes <= maxBytes; i++) {
      const unit = text.charCodeAt(i);
      if (unit < 0x80) {
        bytes += 1;
      } else if (unit < 0x800) {
        bytes += 2;
      } else if (unit >= 0xd800 && unit < 0xdc00 && i + 1 < units) {
        const next = text.charCodeAt(i + 1);
        if (next >= 0xdc00 && next < 0xe000) {
          bytes += 4;
          i++;
        } else {
          bytes += 3;
        }
      } else {
        bytes += 3;
      }
    }
    return bytes > maxBytes;
  }

  // Texts posted within one task go to the native side as one batch message, sent when the
  // task's own work is done: the engine's cost per message is then paid once for all of
  // them. Each text goes behind the URL its document had when it was posted. A text holding
  // a line feed (the bridge never writes one) goes in a message of its own; so does a long
  // one, which gains nothing from sharing a message, without being searched.
  const batchUnits = Math.floor(maxBytes / 4);
  const longUnits = 64 * 1024;
  const queued = [];
  let queuedUnits = 0;
  let queuedUrl = '';

  // `url` heads the message; a poll for the rest of a batch's replies goes under the same
  // URL as the batch, whatever the document's URL has become meanwhile.
  function send(url, rest) {
    handler.postMessage(url + rest).then((reply) => answer(url, reply), ignore);
  }

  function flush() {
    if (queued.length === 1) {
      send(queuedUrl, '\n' + queued[0]);
    } else if (queued.length > 1) {
      send(queuedUrl, '\tbatch\n' + queued.join('\n'));
    }
    queued.length = 0;
    queuedUnits = 0;
  }

  function post(text) {
    const url = document.URL;
    const units = text.length + 1;
    const alone = units > longUnits || text.indexOf('\n') !== -1;
    if (alone || url !== queuedUrl || queuedUnits + units > batchUnits) {
      flush();
    }
    if (alone) {
      send(url, '\n' + text);
      return;
    }
    if (queued.length === 0) {
      queueMicrotask(flush);
    }
    queued.push(text);
    queuedUnits += units;
    queuedUrl = url;
  }

  // The answer to a batch (or to a poll for more of its replies) is "<token>\n[<reply>,...]",
  // the token empty once every call of the batch has been answered; a lone text's answer is
  // its one reply, "[<callback id>,...]".
  function answer(url, reply) {
    if (typeof reply !== 'string') {
      return;
    }
    if (reply[0] !== '[') {
      const lineEnd = reply.indexOf('\n');
      const token = reply.slice(0, lineEnd);
      if (token !== '') {
        send(url, '\tpoll\n' + token);
      }
      reply = reply.slice(lineEnd + 1);
    }
    relay.dispatchEvent(new CustomEvent('weft-ipc-reply', { detail: reply }));
  }

  // A request that gets no reply settles with undefined (or fails when the page goes
  // away); neither reaches the page.
  function ignore() {}

  relay.addEventListener('weft-ipc-message', (event) => {
    if (typeof event.detail !== 'string') {
      return;
    }
    if (tooLong(event.detail)) {
      console.error(tooLarge);
      return;
    }
    post(event.detail);
  });

  function offer() {
    if (!connected) {
      document.dispatchEvent(new MouseEvent('weft-ipc-offer', { relatedTarget: relay }));
    }
  }

  // After the page world has taken the element, later requests (which could only come
  // from page scripts) get no answer.
  relay.addEventListener('weft-ipc-connected', () => {
    connected = true;
    document.removeEventListener('weft-ipc-request', offer);
  });

  document.addEventListener('weft-ipc-request', offer);
  offer();
})();
