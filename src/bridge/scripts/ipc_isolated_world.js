// Runs in the "weft-bridge" script world, the only world where the native "ipc" message
// handler is visible. It owns a detached relay element, offers it to the page world's
// `window.ipc` once at document start, and forwards every text dispatched on it to the
// native side.
(function () {
  const handler = window.webkit.messageHandlers.ipc;
  const relay = document.createElement('span');
  let connected = false;

  relay.addEventListener('weft-ipc-message', (event) => {
    if (typeof event.detail === 'string') {
      handler.postMessage(event.detail);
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
