// Records one page listener: registry[event][id] = { target, handlerId }. The registry and
// its per-event entries have no prototype, so any event name is a plain key.
(function () {
  const registryName = '__internal_unstable_listeners_object_id__';
  const hasOwn = Object.prototype.hasOwnProperty;

  if (!hasOwn.call(window, registryName)) {
    Object.defineProperty(window, registryName, { value: Object.create(null) });
  }
  const registry = window[registryName];

  const eventName = __TEMPLATE_event__;
  if (!hasOwn.call(registry, eventName)) {
    Object.defineProperty(registry, eventName, { value: Object.create(null) });
  }

  Object.defineProperty(registry[eventName], __TEMPLATE_id__, {
    value: { target: __TEMPLATE_target__, handlerId: __TEMPLATE_handler__ },
    configurable: true,
  });
})();
