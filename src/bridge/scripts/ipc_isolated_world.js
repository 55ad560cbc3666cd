// Runs in the "weft-bridge" script world, the only world where the native "ipc" message
// handler is visible. It owns a detached relay element, offers it to the page world's
// `window.ipc` once at document start, forwards every text dispatched on it to the native
// side, and hands each text answer back to `window.ipc` on the same element.
//
// Each text goes out behind the URL of the document that sent it and a line feed: the
// native side judges the sender by that URL. Page scripts cannot reach this world's
// `document`, and a serialized URL never holds a line feed.
(function () {
  const handler = window.webkit.messageHandlers.ipc;
  const relay = document.createElement('span');
  let connected = false;

  // A text longer than this many UTF-16 units is longer than the native side's bound in
  // UTF-8 bytes too; it is refused here without crossing into the UI process.
  const maxLength = __TEMPLATE_max_request_body__;
  const tooLarge = __TEMPLATE_body_too_large_message__;

  function answer(reply) {
    if (typeof reply === 'string') {
      relay.dispatchEvent(new CustomEvent('weft-ipc-reply', { detail: reply }));
    }
  }

  // A request that gets no reply settles with undefined (or fails when the page goes
  // away); neither reaches the page.
  function ignore() {}

  relay.addEventListener('weft-ipc-message', (event) => {
    if (typeof event.detail !== 'string') {
      return;
    }
    if (event.detail.length > maxLength) {
      console.error(tooLarge);
      return;
    }
    handler.postMessage(document.URL + '\n' + event.detail).then(answer, ignore);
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
