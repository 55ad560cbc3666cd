// Marks the page as running inside the Weft shell and creates the bridge object that the
// following scripts fill in.
(function () {
  Object.defineProperty(window, 'isWeft', {
    value: true,
    writable: false,
    enumerable: false,
    configurable: false,
  });

  if (!Object.prototype.hasOwnProperty.call(window, '__WEFT__')) {
    Object.defineProperty(window, '__WEFT__', {
      value: { plugins: {} },
      writable: false,
      enumerable: false,
      configurable: false,
    });
  }
})();
