// Lets elements marked with `data-weft-drag-region` move the window, and a double click
// on them maximize or restore it.
//
// Attribute values: "deep" makes the whole subtree a drag region; "" or "true" only the
// element itself; "false" opts a subtree out. Clickable elements (links, buttons, form
// fields, ...) inside a region keep their clicks unless they carry the attribute.
const attribute = 'data-weft-drag-region';

const clickableTags = new Set(['A', 'BUTTON', 'INPUT', 'SELECT', 'TEXTAREA', 'LABEL', 'SUMMARY']);
const clickableRoles = new Set([
  'button',
  'link',
  'menuitem',
  'tab',
  'checkbox',
  'radio',
  'switch',
  'option',
]);

function isClickable(element) {
  if (clickableTags.has(element.tagName.toUpperCase())) {
    return true;
  }
  const editable = element.getAttribute('contenteditable');
  if (editable !== null && editable !== 'false') {
    return true;
  }
  const tabindex = element.getAttribute('tabindex');
  if (tabindex !== null && tabindex !== '-1') {
    return true;
  }
  const role = element.getAttribute('role');
  return role !== null && clickableRoles.has(role);
}

// Walks the event's composed path from the target outward.
function isDragRegion(event) {
  for (const element of event.composedPath()) {
    if (!(element instanceof HTMLElement)) {
      continue;
    }
    const value = element.getAttribute(attribute);
    if (value === null) {
      if (isClickable(element)) {
        return false;
      }
      continue;
    }
    if (value === 'false') {
      return false;
    }
    if (value === 'deep') {
      return true;
    }
    if (value === '' || value === 'true') {
      return element === event.target;
    }
  }
  return false;
}

function invokeWindowCommand(command) {
  // The reply is not awaited and a refusal is not caught.
  window.__WEFT__.invoke('plugin:window|' + command);
}

// On macOS a double click maximizes on mouse-up, and only if the pointer has not moved
// since the mouse-down.
let doubleClickPosition = null;

document.addEventListener('mousedown', (event) => {
  if (event.button !== 0) {
    return;
  }
  doubleClickPosition = null;
  if ((event.detail !== 1 && event.detail !== 2) || !isDragRegion(event)) {
    return;
  }
  if (event.detail === 2) {
    doubleClickPosition = { x: event.clientX, y: event.clientY };
    return;
  }
  event.preventDefault();
  event.stopImmediatePropagation();
  invokeWindowCommand('start_dragging');
});

document.addEventListener('mouseup', (event) => {
  const position = doubleClickPosition;
  if (event.button !== 0 || event.detail !== 2 || position === null) {
    return;
  }
  doubleClickPosition = null;
  if (event.clientX === position.x && event.clientY === position.y && isDragRegion(event)) {
    invokeWindowCommand('internal_toggle_maximize');
  }
});
