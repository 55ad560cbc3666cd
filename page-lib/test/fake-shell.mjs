// The page side of the bridge for the node tests: the window shell's own page scripts
// (src/bridge/scripts/*.js, and the groups' in src/commands/scripts/), run in this process's
// global scope as the shell injects them, with one fake in place of the native side. The fake records each command request, answers
// it from the replies a test gives, and plays the native parts of events and channels the
// way the shell does: it evaluates the listener-registration script on listen, calls the
// event delivery function on emit, and sends channel messages inline or parks them for the
// page to fetch with the channel-data fetch command.
//
// Importing this module sets the bridge up once per test file (node runs each file in its
// own process).

import { readFileSync } from 'node:fs';

const scripts = new URL('../../src/bridge/scripts/', import.meta.url);
const groupScripts = new URL('../../src/commands/scripts/', import.meta.url);
const read = (name) => readFileSync(new URL(name, scripts), 'utf8');
const readGroup = (name) => readFileSync(new URL(name, groupScripts), 'utf8');

// Fills placeholders by plain text replacement, one after the other.
function render(text, values) {
  for (const [name, value] of Object.entries(values)) text = text.split(name).join(value);
  return text;
}
// A JSON text is a script expression with the same value.
const expression = (value) => JSON.stringify(value);
// Classic scripts run in the global scope.
const runScript = (0, eval);

export const FETCH_COMMAND = 'plugin:__weft_channel__|fetch';
const CHANNEL_ID_HEADER = 'Weft-Channel-Id';

// Does an emit aimed at `to` reach a listener registered with `listener`?
function reaches(to, listener) {
  if (listener.kind === 'Any' || to === undefined || to.kind === 'Any') return true;
  const labelled = ['AnyLabel', 'Window', 'Webview', 'WebviewWindow'];
  switch (to.kind) {
    case 'App':
      return listener.kind === 'App';
    case 'AnyLabel':
      return labelled.includes(listener.kind) && listener.label === to.label;
    default:
      return (
        (listener.kind === 'AnyLabel' || listener.kind === to.kind) && listener.label === to.label
      );
  }
}

class FakeShell {
  constructor() {
    /** Every command request, in order: {cmd, args, headers}. */
    this.calls = [];
    /** Console warnings and errors of the page scripts. */
    this.warnings = [];
    this.errors = [];
    /** 'scheme': raw bytes reply as an ArrayBuffer; 'posted': as an array of numbers. */
    this.carrier = 'scheme';
    this.replies = new Map();
    this.listeners = [];
    this.nextEventId = 0;
    this.parked = new Map();
    this.nextDataId = 0;
    this.channelIndexes = new Map();
    this.scheduled = 0;
  }

  /** Forgets the calls and replies of an earlier test. */
  reset() {
    this.calls = [];
    this.warnings = [];
    this.errors = [];
    this.carrier = 'scheme';
    this.replies.clear();
  }

  /**
   * Sets the answer to `cmd`: a function of (args, request) whose return value is the reply
   * and whose throw (a string) is the refusal, or a plain value to reply with.
   */
  reply(cmd, answer) {
    this.replies.set(cmd, typeof answer === 'function' ? answer : () => answer);
  }

  /** The calls of `cmd` (all calls when absent), as [cmd, args] pairs. */
  sent(cmd) {
    return this.calls.filter((call) => cmd === undefined || call.cmd === cmd).map((c) => [c.cmd, c.args]);
  }

  // Runs `work` later, after what was scheduled before it, as the shell's script
  // evaluations and replies run on its event loop in the order asked.
  schedule(work) {
    this.scheduled += 1;
    setImmediate(() => {
      this.scheduled -= 1;
      work();
    });
  }

  /** Resolves once everything scheduled so far, and all it led to, has run. */
  async settle() {
    do {
      await new Promise((resolve) => setImmediate(resolve));
    } while (this.scheduled > 0);
  }

  evaluate(script) {
    this.schedule(() => runScript(script));
  }

  // The send function: one command request from the page.
  receive({ cmd, callback, error, payload, options }) {
    const { contentType, data } = processIpcMessage(payload);
    const args =
      contentType === 'application/json'
        ? JSON.parse(data)
        : { bytes: Array.from(new Uint8Array(data.buffer ?? data)) };
    const request = { cmd, args, headers: (options && options.headers) || {} };
    this.calls.push(request);
    let ok = true;
    let value;
    try {
      value = this.answer(request);
    } catch (refusal) {
      ok = false;
      value = refusal;
    }
    if (value instanceof Uint8Array) {
      value = this.carrier === 'scheme' ? value.slice().buffer : Array.from(value);
    }
    // The value a reply carries is JSON (or bytes): a fresh copy, as parsed on arrival.
    if (!(value instanceof ArrayBuffer) && value !== undefined) value = JSON.parse(JSON.stringify(value));
    this.schedule(() => window.__WEFT__.runCallback(ok ? callback : error, value ?? null));
  }

  answer(request) {
    const { cmd, args, headers } = request;
    const given = this.replies.get(cmd);
    if (given) return given(args, request);
    switch (cmd) {
      case 'plugin:event|listen':
        return this.listen(args);
      case 'plugin:event|unlisten':
        this.listeners = this.listeners.filter(
          (l) => !(l.event === args.event && l.id === args.eventId),
        );
        return null;
      case 'plugin:event|emit':
        this.emit(args.event, args.payload);
        return null;
      case 'plugin:event|emit_to':
        this.emit(args.event, args.payload, args.target);
        return null;
      case FETCH_COMMAND: {
        const id = Number(headers[CHANNEL_ID_HEADER]);
        if (!this.parked.has(id)) throw 'data not found';
        const value = this.parked.get(id);
        this.parked.delete(id);
        return value;
      }
      default:
        throw `no reply set for ${cmd}`;
    }
  }

  // ---- events, as the native event group does them ----

  listen({ event, target, handler }) {
    const id = this.nextEventId++;
    this.evaluate(
      render(read('listener_registration.js'), {
        __TEMPLATE_event__: expression(event),
        __TEMPLATE_target__: expression(target),
        __TEMPLATE_handler__: expression(handler),
        __TEMPLATE_id__: expression(id),
      }),
    );
    this.listeners.push({ event, target, id });
    return id;
  }

  /** Emits as the native side does; `target` undefined reaches every listener. */
  emit(event, payload, target) {
    const records = this.listeners.filter((l) => l.event === event);
    if (records.length === 0) return;
    const ids = records.filter((l) => reaches(target, l.target)).map((l) => l.id);
    this.evaluate(
      `(function () { const deliver = window.__internal_unstable_listeners_function_id__; ` +
        `if (deliver) deliver({ event: ${expression(event)}, payload: ${expression(payload ?? null)} }, ` +
        `${expression(ids)}); })()`,
    );
  }

  /** Native listener records of `event`. */
  records(event) {
    return this.listeners.filter((l) => l.event === event);
  }

  // ---- channels, as the native Channel does them ----

  static channelId(text) {
    const match = /^__CHANNEL__:(\d+)$/.exec(text);
    if (!match) throw new Error(`not a channel argument: ${text}`);
    return Number(match[1]);
  }

  /**
   * Sends one message on a channel (given as its argument text). `parked` sends it the way
   * large values go: parked here and fetched by the page. Bytes are given as a Uint8Array.
   */
  send(channel, message, { parked = false } = {}) {
    const id = FakeShell.channelId(channel);
    const index = this.channelIndexes.get(id) ?? 0;
    this.channelIndexes.set(id, index + 1);
    if (parked) {
      const dataId = this.nextDataId++;
      this.parked.set(dataId, message);
      this.evaluate(
        `window.__WEFT__.invoke('${FETCH_COMMAND}', null, {headers: {'${CHANNEL_ID_HEADER}': ` +
          `'${dataId}'}}).then(r => window.__WEFT__.runCallback(${id}, {message: r, index: ` +
          `${index}}), e => console.error(e))`,
      );
      return;
    }
    const value =
      message instanceof Uint8Array
        ? `new Uint8Array(${expression(Array.from(message))}).buffer`
        : expression(message);
    this.evaluate(`window.__WEFT__.runCallback(${id}, {message: ${value}, index: ${index}})`);
  }

  /** Drops a channel: its end message. */
  end(channel) {
    const id = FakeShell.channelId(channel);
    const count = this.channelIndexes.get(id) ?? 0;
    this.evaluate(`window.__WEFT__.runCallback(${id}, {end: true, index: ${count}})`);
  }

  /** Whether the page's callback table still holds callback `id`. */
  hasCallback(id) {
    return window.__WEFT__.callbacks.has(id);
  }
}

export const shell = new FakeShell();

// ---- the page scripts, in the order the shell injects them ----

globalThis.window = globalThis;
console.warn = (...args) => shell.warnings.push(args.map(String).join(' '));
console.error = (...args) => shell.errors.push(args.map(String).join(' '));

const processIpcMessage = runScript(read('process_ipc_message.js'));

runScript(read('presence.js'));
// In place of the invoke initialization script: the send function goes to the fake.
Object.defineProperty(window.__WEFT__, 'postMessage', { value: (message) => shell.receive(message) });
runScript(
  render(read('identity.js'), {
    __TEMPLATE_window_label__: expression('main'),
    __TEMPLATE_webview_label__: expression('main'),
  }),
);
runScript(
  render(read('bundle.js'), {
    __RAW_freeze_prototype__: '',
    __RAW_pattern_script__: render(read('pattern.js'), {
      __TEMPLATE_pattern__: expression({ pattern: 'brownfield' }),
    }),
    __RAW_ipc_script__: read('pattern_dispatch.js'),
    __RAW_core_script__: render(read('core.js'), {
      __TEMPLATE_os_name__: expression('macos'),
      __TEMPLATE_protocol_scheme__: expression('http'),
    }),
    __RAW_event_initialization_script__: read('event_delivery.js'),
  }),
);
for (const group of [
  render(readGroup('path_group.js'), {
    __TEMPLATE_sep__: expression('/'),
    __TEMPLATE_delimiter__: expression(':'),
  }),
  render(readGroup('event_group.js'), {
    __RAW_unregister_listener_function__: readGroup('unregister_listener.js'),
  }),
]) {
  runScript(`(function () { ${group} })();`);
}
