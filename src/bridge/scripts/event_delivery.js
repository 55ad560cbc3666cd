// Defines the event delivery function, which the native side calls with an event
// ({ event, payload }) and the ids of the listeners that the event reaches.
(function () {
  function deliverEvent(eventData, ids) {
    const registry = window.__internal_unstable_listeners_object_id__;
    const listeners = registry && registry[eventData.event];
    if (!listeners) {
      return;
    }
    for (const id of ids) {
      const listener = listeners[id];
      if (listener) {
        eventData.id = id;
        window.__WEFT__.runCallback(listener.handlerId, eventData);
      }
    }
  }

  Object.defineProperty(window, '__internal_unstable_listeners_function_id__', {
    value: deliverEvent,
    writable: false,
    enumerable: false,
    configurable: false,
  });
})();
