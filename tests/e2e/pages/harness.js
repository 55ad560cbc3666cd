// Shared by the fixture pages. A page sends its results to the test with POST /report
// (a JSON object whose "kind" names the result) and may take instructions from the test
// by polling GET /command.
(function () {
  'use strict';

  function body(kind, data) {
    return JSON.stringify(Object.assign({ kind: kind }, data || {}));
  }

  const e2e = {
    params: new URLSearchParams(location.search),

    // Asynchronous report; resolves once the server has it.
    report(kind, data) {
      return fetch('/report', { method: 'POST', body: body(kind, data), keepalive: true });
    },

    // Synchronous report, for handlers that may be the page's last act (window closing).
    reportSync(kind, data) {
      const request = new XMLHttpRequest();
      request.open('POST', '/report', false);
      request.send(body(kind, data));
    },

    // Turns a promise into {ok: true, value} or {ok: false, error}, for reports.
    async settle(promise) {
      try {
        return { ok: true, value: await promise };
      } catch (error) {
        return { ok: false, error: error instanceof Error ? String(error) : error };
      }
    },

    invoke(cmd, args, options) {
      return e2e.settle(window.__WEFT__.invoke(cmd, args, options));
    },

    // Resolves after the page has painted at least once more.
    nextPaint() {
      return new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    },

    // Registers an event listener the way the page API does; resolves with the event id.
    listen(event, target, handler) {
      const weft = window.__WEFT__;
      return weft.invoke('plugin:event|listen', {
        event: event,
        target: target,
        handler: weft.transformCallback(handler),
      });
    },

    // Runs `handler(command)` for every instruction the test queues with
    // TestServer::send_command; a handler may return a promise.
    async follow(handler) {
      for (;;) {
        const response = await fetch('/command');
        if (response.status === 200) {
          await handler(await response.json());
        } else {
          await new Promise((resolve) => setTimeout(resolve, 50));
        }
      }
    },
  };

  // Driver pages run the scripts the test sends (ShellTest::run_in_page) one at a time and
  // report each outcome as {kind: "result", id, ok, value | error}.
  e2e.drive = function () {
    const AsyncFunction = Object.getPrototypeOf(async function () {}).constructor;
    return e2e.follow(async (command) => {
      const outcome = await e2e.settle(new AsyncFunction('e2e', command.script)(e2e));
      await e2e.report('result', Object.assign({ id: command.id }, outcome));
    });
  };

  window.addEventListener('error', (event) => {
    e2e.report('page-error', { message: String(event.message), line: event.lineno });
  });
  window.addEventListener('unhandledrejection', (event) => {
    e2e.report('page-error', { message: String(event.reason) });
  });

  window.e2e = e2e;
})();
