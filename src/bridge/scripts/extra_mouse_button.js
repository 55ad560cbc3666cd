// Replays a press or release of the back / forward mouse button in the page. The native
// side does not hand these buttons to the web view, so the page learns of them only
// through this event; a "mouseup" that no listener cancels then moves through history.
// The native side calls this function with the pointer record.
(function (pointer) {
  const target = document.elementFromPoint(pointer.x, pointer.y) || document.documentElement;
  if (!target) {
    return;
  }
  const event = new MouseEvent(pointer.type, {
    bubbles: true,
    cancelable: true,
    composed: true,
    view: window,
    detail: pointer.detail,
    screenX: pointer.screenX,
    screenY: pointer.screenY,
    clientX: pointer.x,
    clientY: pointer.y,
    ctrlKey: pointer.ctrlKey,
    shiftKey: pointer.shiftKey,
    altKey: pointer.altKey,
    metaKey: pointer.metaKey,
    button: pointer.button,
    buttons: pointer.buttons,
  });
  // The constructor derives these from clientX / clientY and the layout; the replayed
  // event carries the pointer position in each of them.
  const position = {
    x: pointer.x,
    y: pointer.y,
    layerX: pointer.x,
    layerY: pointer.y,
    pageX: pointer.x,
    pageY: pointer.y,
  };
  for (const [name, value] of Object.entries(position)) {
    Object.defineProperty(event, name, { value, enumerable: true, configurable: true });
  }
  const proceed = target.dispatchEvent(event);
  if (proceed && pointer.type === "mouseup") {
    if (pointer.button === 3) {
      window.history.back();
    } else if (pointer.button === 4) {
      window.history.forward();
    }
  }
})
