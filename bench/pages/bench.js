// Shared by the engine benchmark pages (served cross-origin isolated so that
// performance.now() resolves below a millisecond).
(function () {
  'use strict';

  const bench = {
    params: new URLSearchParams(location.search),

    report(kind, data) {
      return fetch('/report', {
        method: 'POST',
        body: JSON.stringify(Object.assign({ kind }, data)),
        keepalive: true,
      });
    },

    // Smallest step of performance.now() seen over a short busy loop, in milliseconds.
    timerStep() {
      let step = Infinity;
      let last = performance.now();
      const end = last + 20;
      while (last < end) {
        const now = performance.now();
        if (now > last) {
          step = Math.min(step, now - last);
          last = now;
        }
      }
      return step;
    },

    // Median, p99, mean, min and max of a list of milliseconds.
    summary(times) {
      const sorted = times.slice().sort((a, b) => a - b);
      const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
      const mean = sorted.reduce((a, b) => a + b, 0) / sorted.length;
      return {
        count: sorted.length,
        median: at(0.5),
        p99: at(0.99),
        mean,
        min: sorted[0],
        max: sorted[sorted.length - 1],
      };
    },

    // Runs `step` until it resolves, reporting any failure with its reason.
    async run(kind, step) {
      try {
        await bench.report(kind, Object.assign({ ok: true }, await step()));
      } catch (error) {
        await bench.report(kind, { ok: false, error: String((error && error.stack) || error) });
      }
    },
  };

  window.addEventListener('error', (event) => {
    bench.report('page-error', { message: String(event.message), line: event.lineno });
  });
  window.addEventListener('unhandledrejection', (event) => {
    bench.report('page-error', { message: String(event.reason) });
  });

  window.bench = bench;
})();
