// Tells the page which window and web view it is running in.
(function () {
  Object.defineProperty(window.__WEFT__, 'metadata', {
    value: Object.freeze({
      currentWindow: Object.freeze({ label: __TEMPLATE_window_label__ }),
      currentWebview: Object.freeze({ label: __TEMPLATE_webview_label__ }),
    }),
    writable: false,
    enumerable: false,
    configurable: false,
  });
})();
