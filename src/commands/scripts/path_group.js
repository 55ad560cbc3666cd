// Path separators of this platform, for the page's path helpers.
Object.defineProperty(window.__WEFT__.plugins, 'path', {
  value: Object.freeze({ sep: __TEMPLATE_sep__, delimiter: __TEMPLATE_delimiter__ }),
  writable: false,
  enumerable: true,
  configurable: false,
});
