// Runs the page-world bridge scripts once per global. The engine runs document-start scripts
// again in the same global whenever the parser makes a new document element (after
// document.open(), for example), and by then page scripts may have replaced any built-in
// that the scripts capture. The first run defines `window.ipc` on the window itself, not
// configurable; a later run sees it and stops here. The `in` test calls and reads nothing a
// page can replace: the window's own property answers it before any prototype is consulted.
if (!('ipc' in window)) {
  __RAW_scripts__
}
