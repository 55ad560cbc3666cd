// The event plugin object: lets the page drop its own listeners' callbacks.
Object.defineProperty(window, '__WEFT_EVENT__', {
  value: Object.freeze({ unregisterListener: __RAW_unregister_listener_function__ }),
  writable: false,
  enumerable: false,
  configurable: false,
});
