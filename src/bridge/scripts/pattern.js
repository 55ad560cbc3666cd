// Publishes the bridge pattern, deep-frozen so that the page cannot alter it.
(function () {
  function deepFreeze(object) {
    for (const name of Reflect.ownKeys(object)) {
      const value = object[name];
      if (value !== null && (typeof value === 'object' || typeof value === 'function')) {
        deepFreeze(value);
      }
    }
    return Object.freeze(object);
  }

  Object.defineProperty(window.__WEFT__, 'pattern', {
    value: deepFreeze(__TEMPLATE_pattern__),
    writable: false,
    enumerable: false,
    configurable: false,
  });
})();
