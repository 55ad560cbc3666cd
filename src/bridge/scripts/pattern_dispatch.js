// Defines `__WEFT__.ipc`, which hands a command request to the carrier that the bridge
// pattern selects. Only the "brownfield" pattern, which sends requests straight to the
// send function, is carried by this shell.
(function () {
  const pattern = window.__WEFT__.pattern.pattern;

  let ipc;
  if (pattern === 'brownfield') {
    ipc = function ipc(message) {
      window.__WEFT__.postMessage(message);
    };
  } else {
    const reason =
      pattern === 'error'
        ? 'the bridge pattern failed to initialize'
        : 'the bridge pattern "' + pattern + '" is not supported';
    ipc = function ipc(message) {
      console.error('Dropped the request for ' + (message && message.cmd) + ': ' + reason);
    };
  }

  Object.defineProperty(window.__WEFT__, 'ipc', {
    value: Object.freeze(ipc),
    writable: false,
    enumerable: false,
    configurable: false,
  });
})();
