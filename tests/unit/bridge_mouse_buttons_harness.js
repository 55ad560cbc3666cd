// Runs the back / forward button replay script against a small fake of the page and
// prints what happened as one JSON object on stdout. Used by bridge_mouse_buttons_test.cpp:
//
//   node bridge_mouse_buttons_harness.js <script file> <scenario>
//
// Scenarios: "plain" (a target under the pointer, no listener), "cancel" (a listener calls
// preventDefault), "nothing-under-pointer" (elementFromPoint finds nothing).
'use strict';

const fs = require('fs');

const script = fs.readFileSync(process.argv[2], 'utf8');
const scenario = process.argv[3];

// The DOM's MouseEvent derives x / y / page / layer coordinates from the client position
// and the layout; the fake makes them visibly different so the replay must set them.
class MouseEvent extends Event {
  constructor(type, init = {}) {
    super(type, init);
    for (const key of ['detail', 'screenX', 'screenY', 'clientX', 'clientY', 'ctrlKey',
                       'shiftKey', 'altKey', 'metaKey', 'button', 'buttons', 'view']) {
      Object.defineProperty(this, key, { value: init[key], enumerable: true });
    }
  }
  get x() { return -1; }
  get y() { return -1; }
  get pageX() { return -1; }
  get pageY() { return -1; }
  get layerX() { return -1; }
  get layerY() { return -1; }
}

const dispatched = [];
const history = [];

function element(name) {
  const target = new EventTarget();
  target.name = name;
  target.addEventListener('mousedown', (e) => record(name, e));
  target.addEventListener('mouseup', (e) => record(name, e));
  return target;
}

function record(name, e) {
  dispatched.push({
    target: name,
    type: e.type,
    isMouseEvent: e instanceof MouseEvent,
    bubbles: e.bubbles,
    cancelable: e.cancelable,
    composed: e.composed,
    viewIsWindow: e.view === globalThis.window,
    button: e.button,
    buttons: e.buttons,
    detail: e.detail,
    x: e.x, y: e.y, clientX: e.clientX, clientY: e.clientY,
    layerX: e.layerX, layerY: e.layerY, pageX: e.pageX, pageY: e.pageY,
    screenX: e.screenX, screenY: e.screenY,
    ctrlKey: e.ctrlKey, metaKey: e.metaKey, shiftKey: e.shiftKey, altKey: e.altKey,
  });
  if (scenario === 'cancel') e.preventDefault();
}

const underPointer = element('under-pointer');
const root = element('document-element');
const queried = [];

globalThis.window = globalThis;
globalThis.MouseEvent = MouseEvent;
globalThis.history = {
  back: () => history.push('back'),
  forward: () => history.push('forward'),
};
globalThis.document = {
  documentElement: root,
  elementFromPoint(x, y) {
    queried.push([x, y]);
    return scenario === 'nothing-under-pointer' ? null : underPointer;
  },
};

(0, eval)(script);
process.stdout.write(JSON.stringify({ queried, dispatched, history }) + '\n');
