#!/usr/bin/env python3
"""Benchmarks in the real web engine: the product (the end-to-end test shell, which runs the
product's whole launch sequence around a loopback address) against a bare WebKitGTK window
(bare_webview.c). Figures only; nothing here passes or fails on a time.

  engine_bench.py startup    --shell S --bare B [--runs 7]
  engine_bench.py roundtrip  --shell S --bare B [--rounds 1] [--n 2000] [--m 4000]
  engine_bench.py channels   --shell S [--bare B] [--rounds 5] [--count 64] [--size 65536]
  engine_bench.py memory     --shell S [--runs 3] [--size 67108864]

A loopback HTTP server on a free port serves bench/pages/: "/" is the benchmark's start
page, GET /loaded records when the startup page's load event fired, POST /report collects
the pages' results. Pages other than the startup page are served cross-origin isolated
(COOP same-origin + COEP require-corp) so that performance.now() resolves below 1 ms.
DISPLAY must name an X server (the shell wrappers start Xvfb when it is unset).
"""

import argparse
import http.server
import json
import os
import signal
import statistics
import subprocess
import sys
import threading
import time
import urllib.parse

PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pages")
ISOLATION_HEADERS = [
    ("Cross-Origin-Opener-Policy", "same-origin"),
    ("Cross-Origin-Embedder-Policy", "require-corp"),
]
# Leaves the ipc: scheme out of connect-src: the product's first command-scheme request
# fails and the page uses posted messages from then on.
BLOCK_SCHEME_CSP = "default-src 'self'; script-src 'self' 'unsafe-inline'; connect-src 'self'"


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self):
        super().__init__(("127.0.0.1", 0), Handler)
        self.start = "/startup.html"  # what "/" serves (a path with a query: a redirect)
        self.lock = threading.Condition()
        self.reports = []
        self.loaded_at = None
        self.requested_at = None  # first GET of "/"
        self.go = threading.Event()  # releases the pages waiting on GET /go
        threading.Thread(target=self.serve_forever, daemon=True).start()

    def handle_error(self, request, client_address):
        # A page that navigates away or a program that ends drops its connections.
        if not isinstance(sys.exc_info()[1], ConnectionError):
            super().handle_error(request, client_address)

    @property
    def address(self):
        return "http://127.0.0.1:%d/" % self.server_address[1]

    def reset(self, start):
        with self.lock:
            self.start = start
            self.reports = []
            self.loaded_at = None
            self.requested_at = None
            self.go.clear()

    def wait(self, predicate, timeout):
        with self.lock:
            self.lock.wait_for(predicate, timeout)
            return predicate()

    def wait_report(self, kind, timeout=300):
        def found():
            return any(r.get("kind") in (kind, "page-error") for r in self.reports)

        if not self.wait(found, timeout):
            return None
        with self.lock:
            for i, report in enumerate(self.reports):
                if report.get("kind") in (kind, "page-error"):
                    return self.reports.pop(i)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body=b"", content_type="text/plain", headers=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        server = self.server
        url = urllib.parse.urlsplit(self.path)
        if url.path == "/loaded":
            with server.lock:
                if server.loaded_at is None:
                    server.loaded_at = time.monotonic()
                server.lock.notify_all()
            return self.reply(204)
        if url.path == "/go":
            server.go.wait(300)
            return self.reply(204)
        path = url.path
        if path == "/":
            with server.lock:
                if server.requested_at is None:
                    server.requested_at = time.monotonic()
            if "?" in server.start:
                return self.reply(302, headers=[("Location", server.start)])
            path = server.start
        file = os.path.normpath(os.path.join(PAGES, path.lstrip("/")))
        if not file.startswith(PAGES + os.sep) or not os.path.isfile(file):
            return self.reply(404, b"not found")
        with open(file, "rb") as f:
            body = f.read()
        headers = []
        if not file.endswith("startup.html"):
            headers += ISOLATION_HEADERS
        query = urllib.parse.parse_qs(url.query)
        if query.get("carrier") == ["weft-message"]:
            headers.append(("Content-Security-Policy", BLOCK_SCHEME_CSP))
        kind = "text/javascript" if file.endswith(".js") else "text/html; charset=utf-8"
        self.reply(200, body, kind, headers)

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length)
        if urllib.parse.urlsplit(self.path).path == "/report":
            try:
                report = json.loads(body)
            except ValueError:
                report = {"kind": "page-error", "message": "bad report " + body[:200].decode()}
            with self.server.lock:
                self.server.reports.append(report)
                self.server.lock.notify_all()
        self.reply(204)


class Program:
    """A started program in its own process group, ended by that group's id."""

    def __init__(self, argv):
        env = dict(os.environ)
        env.setdefault("NO_AT_BRIDGE", "1")
        self.started_at = time.monotonic()
        self.process = subprocess.Popen(
            argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
            start_new_session=True)
        self.stderr = []
        threading.Thread(target=self._drain, daemon=True).start()

    def _drain(self):
        for line in self.process.stderr:
            self.stderr.append(line.decode(errors="replace"))

    def rss_kib(self, field="VmRSS"):
        with open("/proc/%d/status" % self.process.pid) as status:
            for line in status:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
        return None

    def reset_peak(self):
        """Starts the process's peak resident size (VmHWM) again from its size now."""
        with open("/proc/%d/clear_refs" % self.process.pid, "w") as refs:
            refs.write("5")

    def stop(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()
        else:
            try:  # the engine's helper processes share the group
                os.killpg(self.process.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass

    def tail(self):
        return "".join(self.stderr[-20:])


def programs(args, ipc):
    bare = [args.bare] + (["--ipc"] if ipc else [])
    return {
        "bare": bare,
        "bare+sandbox": bare + ["--sandbox"],
        "product": [args.shell],
    }


# ---------------------------------------------------------------------------------------
# Startup


def startup(args):
    server = Server()
    kinds = programs(args, ipc=False)
    results = {name: {"ms": [], "request_ms": [], "rss": []} for name in kinds}
    for run in range(args.runs):
        for name, argv in kinds.items():
            server.reset("/startup.html")
            program = Program(argv + [server.address])
            try:
                if not server.wait(lambda: server.loaded_at is not None, 120):
                    sys.exit("%s: the page never loaded\n%s" % (name, program.tail()))
                ms = (server.loaded_at - program.started_at) * 1000
                request_ms = (server.requested_at - program.started_at) * 1000
                time.sleep(args.settle)
                rss = program.rss_kib()
            finally:
                program.stop()
            results[name]["ms"].append(ms)
            results[name]["request_ms"].append(request_ms)
            results[name]["rss"].append(rss)
            print("  run %d %-13s %7.1f ms (page requested at %7.1f ms)  %7.1f MiB" % (
                run + 1, name, ms, request_ms, rss / 1024), file=sys.stderr)
            time.sleep(0.5)

    print("Startup: exec to the first page's load event, and the UI process's VmRSS %.1f s "
          "later; median of %d runs" % (args.settle, args.runs))
    print("| program | to load (ms) | to page request (ms) | RSS (MiB) | time vs bare "
          "| RSS vs bare (MiB) |")
    print("|---|---:|---:|---:|---:|---:|")
    base_ms = statistics.median(results["bare"]["ms"])
    base_rss = statistics.median(results["bare"]["rss"]) / 1024
    for name, r in results.items():
        ms = statistics.median(r["ms"])
        rss = statistics.median(r["rss"]) / 1024
        request_ms = statistics.median(r["request_ms"])
        print("| %s | %.1f | %.1f | %.1f | %.3fx | %+.1f |" % (
            name, ms, request_ms, rss, ms / base_ms, rss - base_rss))
    print("raw: " + json.dumps(results))


# ---------------------------------------------------------------------------------------
# Round trip


def run_pages(server, argv, start, kinds_expected, kind):
    """Starts `argv` on `start`, collects one report of `kind` per expected carrier."""
    server.reset(start)
    program = Program(argv + [server.address])
    reports = []
    try:
        for _ in range(kinds_expected):
            report = server.wait_report(kind)
            if report is None:
                sys.exit("no %s report\n%s" % (kind, program.tail()))
            if report.get("kind") == "page-error" or not report.get("ok"):
                sys.exit("page failed: %s\n%s" % (json.dumps(report), program.tail()))
            reports.append(report)
    finally:
        program.stop()
    return reports


def roundtrip_start(carriers, args):
    query = urllib.parse.urlencode({
        "carrier": carriers[0], "then": ",".join(carriers[1:]),
        "n": args.n, "m": args.m, "big": args.big})
    return "/roundtrip.html?" + query


def big(report, key):
    return "-" if report.get(key) is None else "%.1f" % report[key]["median"]


def roundtrip(args):
    server = Server()
    kinds = programs(args, ipc=True)
    runs = [
        ("product", kinds["product"], ["weft", "weft-message"]),
        # The product turns the web process sandbox on; so does its bare counterpart here.
        ("bare", kinds["bare+sandbox"],
         ["bare-scheme", "bare-scheme-headers", "bare-message", "bare-message-reply"]),
    ]
    if args.only:
        runs = [run for run in runs if run[0] == args.only]
    if args.carriers:
        wanted = args.carriers.split(",")
        runs = [(name, argv, [c for c in carriers if c in wanted]) for name, argv, carriers in runs]
        runs = [run for run in runs if run[2]]
    collected = {}
    for round_ in range(args.rounds):
        for name, argv, carriers in runs:
            for report in run_pages(server, argv, roundtrip_start(carriers, args),
                                    len(carriers), "roundtrip"):
                collected.setdefault(report["carrier"], []).append(report)
                seq = report["sequential"]
                print("  round %d %-19s median %.3f ms  p99 %.3f ms  %6.0f calls/s (64 in "
                      "flight)  1 MiB: bytes %s, JSON %s, reply %s ms  isolated=%s step=%.4f ms "
                      "carrier-switches=%d" % (
                          round_ + 1, report["carrier"], seq["median"], seq["p99"],
                          report["inFlight"]["perSecond"], big(report, "bytes1MiB"),
                          big(report, "json1MiB"), big(report, "replyBytes1MiB"),
                          report["crossOriginIsolated"], report["timerStep"],
                          report["carrierSwitches"]), file=sys.stderr)

    if args.only:
        print("raw: " + json.dumps(collected))
        return

    def med(carrier, pick):
        values = [pick(r) for r in collected[carrier]]
        return None if None in values else statistics.median(values)

    def big_median(carrier, key):
        return med(carrier, lambda r: r[key] and r[key]["median"])

    def cell(value, form):
        return "-" if value is None else form % value

    print("Round trip of one trivial call (%d sequential; %d calls with 64 in flight; "
          "1 MiB of raw bytes, 1 MiB of JSON text, a 1 MiB raw-bytes reply, median of %d); "
          "median over %d round(s)" % (args.n, args.m, args.big, args.rounds))
    print("| carrier | median (ms) | p99 (ms) | calls/s, 64 in flight | 1 MiB raw-bytes request "
          "(ms) | 1 MiB JSON request (ms) | 1 MiB raw-bytes reply (ms) |")
    print("|---|---:|---:|---:|---:|---:|---:|")
    order = ["weft", "weft-message", "bare-scheme", "bare-scheme-headers", "bare-message",
             "bare-message-reply"]
    for carrier in order:
        print("| %s | %.3f | %.3f | %.0f | %s | %s | %s |" % (
            carrier,
            med(carrier, lambda r: r["sequential"]["median"]),
            med(carrier, lambda r: r["sequential"]["p99"]),
            med(carrier, lambda r: r["inFlight"]["perSecond"]),
            cell(big_median(carrier, "bytes1MiB"), "%.1f"),
            cell(big_median(carrier, "json1MiB"), "%.1f"),
            cell(big_median(carrier, "replyBytes1MiB"), "%.1f")))

    def ratio(product, bare, value):
        return value(product) / value(bare)

    median = lambda c: med(c, lambda r: r["sequential"]["median"])
    flight = lambda c: med(c, lambda r: r["inFlight"]["perSecond"])
    print("Against the bare handlers of the same run (product / bare):")
    print("- small call, median: %.2fx the reply-capable handler, %.2fx the script-answered one" %
          (ratio("weft", "bare-message-reply", median), ratio("weft", "bare-message", median)))
    print("- 64 in flight, calls/s: %.2fx the reply-capable handler" %
          ratio("weft", "bare-message-reply", flight))
    print("- 1 MiB raw-bytes request: %.2fx the bare scheme with the same headers" %
          ratio("weft", "bare-scheme-headers", lambda c: big_median(c, "bytes1MiB")))
    print("- 1 MiB raw-bytes reply: %.2fx the bare scheme with the same headers" %
          ratio("weft", "bare-scheme-headers", lambda c: big_median(c, "replyBytes1MiB")))
    print("- posted messages only (a page whose rules block the scheme), median: %.2fx the "
          "reply-capable handler" % ratio("weft-message", "bare-message-reply", median))
    step = max(r["timerStep"] for rs in collected.values() for r in rs)
    isolated = all(r["crossOriginIsolated"] for rs in collected.values() for r in rs)
    print("page timer step %.4f ms, cross-origin isolated: %s" % (step, isolated))
    print("raw: " + json.dumps(collected))


# ---------------------------------------------------------------------------------------
# Channels


def channels(args):
    server = Server()
    query = {"rounds": args.rounds, "count": args.count, "size": args.size}
    targets = [("product", [args.shell])]
    if args.bare:
        # The product turns the web process sandbox on; so does its bare counterpart here.
        targets.append(("bare", [args.bare, "--ipc", "--sandbox"]))
    reports = []
    for target, argv in targets:
        start = "/channels.html?" + urllib.parse.urlencode(dict(query, target=target))
        reports.append(run_pages(server, argv, start, 1, "channels")[0])
    print("Channel throughput: %d messages of %d bytes per round, median of %d rounds "
          "(MB = 10^6 bytes); bare: as many concurrent fetches of one such message from the "
          "bare window's scheme" % (args.count, args.size, args.rounds))
    print("| target | message | MB/s | messages/s | round median (ms) | round min / max (ms) "
          "| parked |")
    print("|---|---|---:|---:|---:|---:|---:|")
    for report in reports:
        for kind, label in (("json", "JSON string"), ("bytes", "raw bytes")):
            r = report[kind]
            print("| %s | %s | %.1f | %.0f | %.1f | %.1f / %.1f | %s |" % (
                report["target"], label, r["mbPerSecond"], r["messagesPerSecond"], r["median"],
                r["min"], r["max"], "-" if r.get("parked") is None else r["parked"]))
    for report in reports:
        print("%s: page timer step %.4f ms, cross-origin isolated: %s" % (
            report["target"], report["timerStep"], report["crossOriginIsolated"]))
    print("raw: " + json.dumps(reports))


# ---------------------------------------------------------------------------------------
# Memory


def memory(args):
    server = Server()
    rows = []
    for run in range(args.runs):
        for carrier in ("weft", "weft-message"):
            query = urllib.parse.urlencode({"carrier": carrier, "size": args.size})
            server.reset("/memory.html?" + query)
            program = Program([args.shell, server.address])
            try:
                if server.wait_report("memory-ready") is None:
                    sys.exit("the memory page never got ready\n" + program.tail())
                before = program.rss_kib()
                program.reset_peak()
                server.go.set()
                report = server.wait_report("memory")
                if report is None or not report.get("ok"):
                    sys.exit("page failed: %s\n%s" % (json.dumps(report), program.tail()))
                peak = program.rss_kib("VmHWM")
            finally:
                program.stop()
            extra = (peak - before) * 1024
            rows.append({"carrier": carrier, "size": args.size, "before_kib": before,
                         "peak_kib": peak, "ms": report["ms"], "ratio": extra / args.size})
            print("  run %d %-12s %.1f MiB before, peak %.1f MiB: %+.1f MiB = %.2fx the "
                  "argument, call %.0f ms" % (run + 1, carrier, before / 1024, peak / 1024,
                                              extra / 2**20, extra / args.size, report["ms"]),
                  file=sys.stderr)
    print("Peak UI-process memory of one call with a JSON argument of %.0f MiB, over what the "
          "process held before it (VmHWM after - VmRSS before); median of %d runs" %
          (args.size / 2**20, args.runs))
    print("| carrier | peak above before (MiB) | x the argument | call (ms) |")
    print("|---|---:|---:|---:|")
    for carrier in ("weft", "weft-message"):
        mine = [r for r in rows if r["carrier"] == carrier]
        ratio = statistics.median(r["ratio"] for r in mine)
        print("| %s | %.1f | %.2fx | %.0f |" % (
            carrier, ratio * args.size / 2**20, ratio, statistics.median(r["ms"] for r in mine)))
    print("raw: " + json.dumps(rows))


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="bench", required=True)
    s = sub.add_parser("startup")
    s.add_argument("--shell", required=True)
    s.add_argument("--bare", required=True)
    s.add_argument("--runs", type=int, default=7)
    s.add_argument("--settle", type=float, default=1.0)
    r = sub.add_parser("roundtrip")
    r.add_argument("--shell", required=True)
    r.add_argument("--bare", required=True)
    r.add_argument("--rounds", type=int, default=1)
    r.add_argument("--n", type=int, default=2000)
    r.add_argument("--m", type=int, default=4000)
    r.add_argument("--big", type=int, default=5)
    # One side only (no comparison table), e.g. for a profiler to watch its processes.
    r.add_argument("--only", choices=["product", "bare"])
    # Only these carriers (comma-separated), with --only.
    r.add_argument("--carriers")
    c = sub.add_parser("channels")
    c.add_argument("--shell", required=True)
    c.add_argument("--bare")
    c.add_argument("--rounds", type=int, default=5)
    c.add_argument("--count", type=int, default=64)
    c.add_argument("--size", type=int, default=65536)
    m = sub.add_parser("memory")
    m.add_argument("--shell", required=True)
    m.add_argument("--runs", type=int, default=3)
    m.add_argument("--size", type=int, default=64 * 1024 * 1024)
    args = parser.parse_args()
    {"startup": startup, "roundtrip": roundtrip, "channels": channels,
     "memory": memory}[args.bench](args)


if __name__ == "__main__":
    main()
