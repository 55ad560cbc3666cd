// Printing goes through the web-view command group.
window.print = function print() {
  return window.__WEFT__.invoke('plugin:webview|print');
};
