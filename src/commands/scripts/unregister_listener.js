(function unregisterListener(event, eventId) {
  // Drops the page callback of one listener. The registry entry stays, so a delivery that
  // still names this id finds no callback.
  const registry = window.__internal_unstable_listeners_object_id__;
  const listeners = registry && registry[event];
  const listener = listeners && listeners[eventId];
  if (listener) {
    window.__WEFT__.unregisterCallback(listener.handlerId);
  }
})
