// Runs in the "weft-bridge" script world, the only world where the native "ipc" message
// handler is visible. It owns a detached relay element, offers it to the page world's
// `window.ipc` once at document start, forwards every text dispatched on it to the native
// side, and hands each text answer back to `window.ipc` on the same element.
(function () {
  const handler = window.webkit.messageHandlers.ipc;
  const relay = document.createElement('span');
  let connected = false;

  function answer(reply) {
    if (typeof reply === 'string') {
      relay.dispatchEvent(new CustomEvent('weft-ipc-reply', { detail: reply }));
    }
  }

  // A request that gets no reply settles with undefined (or fails when the page goes
  // away); neither reaches the page.
  function ignore() {}

  relay.addEventListener('weft-ipc-message', (event) => {
    if (typeof event.detail === 'string') {
      handler.postMessage(event.detail).then(answer, ignore);
    }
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
