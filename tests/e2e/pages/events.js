// Helpers for the event and channel tests, loaded by driver.html (see
// events_test.cpp, which calls them through ShellTest::run_in_page).
(function () {
  'use strict';
  const weft = () => window.__WEFT__;

  // Deliveries seen so far: [{name, event, payload, id}] where `name` tags the listener.
  const deliveries = [];
  let sentinels = 0;

  const events = {
    deliveries,

    async listen(name, event, target) {
      return e2e.listen(event, target, (delivery) => {
        deliveries.push({ name, event: delivery.event, payload: delivery.payload, id: delivery.id });
      });
    },

    // Resolves once every delivery evaluated before now has run: a sentinel event goes
    // through the same ordered evaluation path as any other delivery.
    async flush() {
      const tag = ++sentinels;
      return new Promise((resolve) => {
        e2e
          .listen('e2e-sentinel', { kind: 'Any' }, (delivery) => {
            if (delivery.payload === tag) resolve();
          })
          .then(() => weft().invoke('plugin:event|emit', { event: 'e2e-sentinel', payload: tag }));
      });
    },

    // Names of the listeners reached by deliveries of `event` since `from`.
    reached(event, from) {
      return deliveries
        .slice(from)
        .filter((delivery) => delivery.event === event)
        .map((delivery) => delivery.name)
        .sort();
    },

    // Opens a channel and returns {id, done}: `done` resolves with the messages by index
    // and the end message once the end and every message before it have arrived.
    channel() {
      const messages = [];
      let end = null;
      let finish;
      const done = new Promise((resolve) => {
        finish = resolve;
      });
      const check = () => {
        if (end !== null && messages.filter((m) => m !== undefined).length === end.index) {
          finish({ messages, end });
        }
      };
      const id = weft().transformCallback((message) => {
        if (message && message.end === true) {
          end = message;
        } else {
          messages[message.index] = message.message;
        }
        check();
      });
      return { channel: '__CHANNEL__:' + id, done };
    },

    // Describes a channel message: its type and length, and whether its content is the
    // pattern the test stream sends.
    describe(message) {
      if (message instanceof ArrayBuffer) {
        const bytes = new Uint8Array(message);
        return { type: 'ArrayBuffer', length: bytes.length, intact: bytes.every((b, i) => b === i % 251) };
      }
      if (typeof message === 'string') {
        return { type: 'string', length: message.length + 2, intact: /^a*$/.test(message) };
      }
      return { type: typeof message, value: message };
    },
  };

  window.events = events;
})();
