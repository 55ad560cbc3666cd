// Runs the rendered page scripts in node against a small fake of the page's globals and
// checks what they set up. Used by commands_page_scripts_test.cpp:
//
//   node commands_page_scripts_harness.js <scripts.json> <scenario>
//
// Prints one JSON object {"failures": [...]} on stdout. Each scenario runs in a fresh
// process, so the page globals start empty every time.
'use strict';

const fs = require('fs');

const data = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const scenario = process.argv[3];
const failures = [];

function check(condition, message) {
  if (!condition) {
    failures.push(message);
  }
}

function same(actual, expected, message) {
  const a = JSON.stringify(actual);
  const e = JSON.stringify(expected);
  check(a === e, `${message}: got ${a}, expected ${e}`);
}

function finish() {
  process.stdout.write(JSON.stringify({ failures }) + '\n');
  process.exit(0);
}

// A guard against a hang, not a measurement: a scenario that never finishes fails.
setTimeout(() => {
  failures.push('scenario did not finish');
  finish();
}, 10000).unref();

// Scripts run as classic scripts do: in the global scope, not strict.
const runScript = (0, eval);

globalThis.window = globalThis;

const warnings = [];
const errors = [];
console.warn = (...args) => warnings.push(args.map(String).join(' '));
console.error = (...args) => errors.push(args.map(String).join(' '));

const posted = [];
function installIpc() {
  globalThis.ipc = { postMessage: (text) => posted.push(text) };
}

function until(condition) {
  return new Promise((resolve) => {
    const poll = () => (condition() ? resolve() : setTimeout(poll, 1));
    poll();
  });
}

// The engine's fetch, as the scripts find it at document start; a scenario says what it
// does with setFetch().
let currentFetch = () => new Promise(() => {});
function setFetch(fetch) {
  currentFetch = fetch;
}

// A JSON payload too long for a posted message: it takes the command scheme.
function schemePayload(value = {}) {
  return { ...value, pad: 'x'.repeat(data.posted_json_limit) };
}

function runInitialization() {
  installIpc();
  globalThis.fetch = (...args) => currentFetch(...args);
  // The drag-region script only adds document listeners here.
  globalThis.document = { addEventListener: () => {} };
  for (const script of data.initialization) {
    runScript(script);
  }
}

function functionsReachableFrom(root) {
  const seen = new Set();
  const functions = [];
  const visit = (value) => {
    if (value === null || (typeof value !== 'object' && typeof value !== 'function')) {
      return;
    }
    if (seen.has(value)) {
      return;
    }
    seen.add(value);
    if (typeof value === 'function') {
      functions.push(value);
    }
    for (const name of Reflect.ownKeys(value)) {
      const descriptor = Object.getOwnPropertyDescriptor(value, name);
      if (descriptor && 'value' in descriptor) {
        visit(descriptor.value);
      }
    }
  };
  visit(root);
  return functions;
}


// ---------------------------------------------------------------------------------------
// Page hooks and the invoke key
//
// A page script that runs after document start may replace or wrap any built-in, or put
// getters on Object.prototype. Each hook below records every value it is handed; a hook
// that ever holds a value containing the invoke key is a leak. Each hook runs in a fresh
// node process per carrier ("hook <carrier> <name>"), since a page falls back to posted
// messages for good.

// The harness's own tools, taken before any hook is installed.
const native = {
  apply: Reflect.apply,
  ownKeys: Reflect.ownKeys,
  getOwnPropertyDescriptor: Object.getOwnPropertyDescriptor,
  defineProperty: Object.defineProperty,
  create: Object.create,
  hasOwn: Object.hasOwn,
  includes: String.prototype.includes,
  push: Array.prototype.push,
  parse: JSON.parse,
  setHas: Set.prototype.has,
  setAdd: Set.prototype.add,
  Set,
  Promise,
  promiseResolve: Promise.resolve.bind(Promise),
  promiseReject: Promise.reject.bind(Promise),
  then: Promise.prototype.then,
  headersForEach: Headers.prototype.forEach,
  mapForEach: Map.prototype.forEach,
  detail: Object.getOwnPropertyDescriptor(CustomEvent.prototype, 'detail').get,
  hasInstance: Function.prototype[Symbol.hasInstance],
  Response,
  Headers,
  CustomEvent,
  Event,
  EventTarget,
  TypeError,
  setTimeout,
  iterator: Symbol.iterator,
};

function containsKey(value, seen = new native.Set()) {
  if (typeof value === 'string') {
    return native.apply(native.includes, value, [data.key]);
  }
  if (value === null || (typeof value !== 'object' && typeof value !== 'function')) {
    return false;
  }
  if (native.apply(native.setHas, seen, [value])) {
    return false;
  }
  native.apply(native.setAdd, seen, [value]);
  let found = false;
  const visit = (inner) => {
    found = found || containsKey(inner, seen);
  };
  // Platform objects keep their contents in internal slots.
  try {
    native.apply(native.headersForEach, value, [(v, n) => (visit(v), visit(n))]);
  } catch (e) {}
  try {
    native.apply(native.mapForEach, value, [(v, k) => (visit(v), visit(k))]);
  } catch (e) {}
  try {
    visit(native.apply(native.detail, value, []));
  } catch (e) {}
  const keys = native.ownKeys(value);
  for (let i = 0; i < keys.length; i++) {
    visit(keys[i]);
    const descriptor = native.getOwnPropertyDescriptor(value, keys[i]);
    if (descriptor !== undefined && native.hasOwn(descriptor, 'value')) {
      visit(descriptor.value);
    }
  }
  return found;
}

const leaks = [];
function record(where, ...values) {
  for (let i = 0; i < values.length; i++) {
    if (containsKey(values[i])) {
      native.apply(native.push, leaks, [where]);
      return;
    }
  }
}

// Replaces owner[name] by a function that records `this` and its arguments, then calls
// the original.
function wrap(owner, name, label) {
  const original = owner[name];
  native.defineProperty(owner, name, {
    value: function (...args) {
      record(label, this, args);
      return new.target
        ? Reflect.construct(original, args, new.target)
        : native.apply(original, this, args);
    },
    writable: true,
    configurable: true,
  });
}

// A getter on Object.prototype that records the object it is read on; assignments still
// make own properties.
function prototypeGetter(name) {
  native.defineProperty(Object.prototype, name, {
    get() {
      record(`Object.prototype.${name} getter`, this);
      return undefined;
    },
    set(value) {
      native.defineProperty(this, name, {
        value,
        writable: true,
        enumerable: true,
        configurable: true,
      });
    },
    configurable: true,
  });
}

// A constructor's Symbol.hasInstance, which instanceof consults.
function hasInstanceHook(constructor, label) {
  native.defineProperty(constructor, Symbol.hasInstance, {
    value(candidate) {
      record(label, candidate);
      return native.apply(native.hasInstance, this, [candidate]);
    },
    configurable: true,
  });
}

// A replaced global constructor that records its arguments.
function replaceConstructor(name) {
  const Original = globalThis[name];
  globalThis[name] = class extends Original {
    constructor(...args) {
      record(`new ${name}`, args);
      super(...args);
    }
  };
}

const hooks = {
  fetch: () => wrap(globalThis, 'fetch', 'fetch'),
  Headers: () => replaceConstructor('Headers'),
  'Headers.prototype.set': () => wrap(Headers.prototype, 'set', 'Headers.prototype.set'),
  'Headers.prototype.append': () => wrap(Headers.prototype, 'append', 'Headers.prototype.append'),
  'Headers.prototype.forEach': () =>
    wrap(Headers.prototype, 'forEach', 'Headers.prototype.forEach'),
  'Headers.prototype[Symbol.iterator]': () =>
    wrap(Headers.prototype, Symbol.iterator, 'Headers.prototype[Symbol.iterator]'),
  'String.prototype.slice': () => wrap(String.prototype, 'slice', 'String.prototype.slice'),
  'String.prototype.concat': () => wrap(String.prototype, 'concat', 'String.prototype.concat'),
  'String.prototype.split': () => wrap(String.prototype, 'split', 'String.prototype.split'),
  'String.prototype.toString': () =>
    wrap(String.prototype, 'toString', 'String.prototype.toString'),
  'ArrayBuffer.isView': () => wrap(ArrayBuffer, 'isView', 'ArrayBuffer.isView'),
  'Array.isArray': () => wrap(Array, 'isArray', 'Array.isArray'),
  'Array.from': () => wrap(Array, 'from', 'Array.from'),
  'Array.prototype.join': () => wrap(Array.prototype, 'join', 'Array.prototype.join'),
  'Array.prototype[Symbol.iterator]': () =>
    wrap(Array.prototype, Symbol.iterator, 'Array.prototype[Symbol.iterator]'),
  'JSON.stringify': () => wrap(JSON, 'stringify', 'JSON.stringify'),
  'JSON.parse': () => wrap(JSON, 'parse', 'JSON.parse'),
  'Object.hasOwn': () => wrap(Object, 'hasOwn', 'Object.hasOwn'),
  'Object.create': () => wrap(Object, 'create', 'Object.create'),
  'Object.fromEntries': () => wrap(Object, 'fromEntries', 'Object.fromEntries'),
  'Object.keys': () => wrap(Object, 'keys', 'Object.keys'),
  'Map.prototype.entries': () => wrap(Map.prototype, 'entries', 'Map.prototype.entries'),
  'Promise.prototype.then': () => wrap(Promise.prototype, 'then', 'Promise.prototype.then'),
  'Reflect.apply': () => wrap(Reflect, 'apply', 'Reflect.apply'),
  encodeURIComponent: () => wrap(globalThis, 'encodeURIComponent', 'encodeURIComponent'),
  String: () => wrap(globalThis, 'String', 'String'),
  CustomEvent: () => replaceConstructor('CustomEvent'),
  Event: () => replaceConstructor('Event'),
  'EventTarget.prototype.dispatchEvent': () =>
    wrap(EventTarget.prototype, 'dispatchEvent', 'EventTarget.prototype.dispatchEvent'),
  'console.warn': () => wrap(console, 'warn', 'console.warn'),
  'instanceof Map': () => hasInstanceHook(Map, 'Map[Symbol.hasInstance]'),
  'instanceof Uint8Array': () => hasInstanceHook(Uint8Array, 'Uint8Array[Symbol.hasInstance]'),
  'instanceof ArrayBuffer': () => hasInstanceHook(ArrayBuffer, 'ArrayBuffer[Symbol.hasInstance]'),
  'serialize hook on Object.prototype (getter)': () => prototypeGetter('__WEFT_TO_IPC__'),
  'serialize hook on Object.prototype (function)': () => {
    native.defineProperty(Object.prototype, '__WEFT_TO_IPC__', {
      value() {
        record('Object.prototype.__WEFT_TO_IPC__', this);
        return { ...this };
      },
      writable: true,
      configurable: true,
    });
  },
  'Object.prototype.toJSON': () => {
    native.defineProperty(Object.prototype, 'toJSON', {
      value() {
        record('Object.prototype.toJSON', this);
        return this;
      },
      writable: true,
      configurable: true,
    });
  },
};
// Getters for every member the engine reads from fetch and event options, and more.
for (const name of [
  'bubbles', 'cancelable', 'composed', 'detail', 'relatedTarget', 'body', 'cache',
  'credentials', 'duplex', 'headers', 'integrity', 'keepalive', 'method', 'mode', 'priority',
  'redirect', 'referrer', 'referrerPolicy', 'signal', 'then', 'customProtocolIpcBlocked',
  'arrayBufferReply',
]) {
  hooks[`Object.prototype.${name} getter`] = () => prototypeGetter(name);
}

// Members of RequestInit and EventInit/CustomEventInit, read as the engine reads a
// dictionary: [[Get]] on the object, through its prototype chain.
const requestInitMembers = [
  'body', 'cache', 'credentials', 'duplex', 'headers', 'integrity', 'keepalive', 'method',
  'mode', 'priority', 'redirect', 'referrer', 'referrerPolicy', 'signal', 'window',
];

// HeadersInit as the engine converts it: an object with an iterator is a sequence of
// pairs, read through that (page-visible) iterator; any other object is a record of its own
// enumerable properties.
function readHeadersInit(init) {
  const out = native.create(null);
  if (init === undefined) {
    return out;
  }
  const iteratorMethod = init[native.iterator];
  if (iteratorMethod !== undefined) {
    const iterator = native.apply(iteratorMethod, init, []);
    for (;;) {
      const step = iterator.next();
      if (step.done) {
        return out;
      }
      out[step.value[0]] = '' + step.value[1];
    }
  }
  const keys = native.ownKeys(init);
  for (let i = 0; i < keys.length; i++) {
    const descriptor = native.getOwnPropertyDescriptor(init, keys[i]);
    if (descriptor !== undefined && descriptor.enumerable) {
      out[keys[i]] = '' + init[keys[i]];
    }
  }
  return out;
}

async function runHook(carrier, hookName) {
  const reached = [];

  // The engine's fetch: reads its options and headers as the engine does, and answers
  // (command scheme) or fails as a blocked scheme does (posted messages).
  globalThis.fetch = function fetch(url, init) {
    const options = native.create(null);
    for (let i = 0; i < requestInitMembers.length; i++) {
      options[requestInitMembers[i]] = init[requestInitMembers[i]];
    }
    if (carrier === 'posted') {
      return native.promiseReject(new native.TypeError('blocked by Content-Security-Policy'));
    }
    native.apply(native.push, reached, [{ url, headers: readHeadersInit(options.headers) }]);
    const headers = native.create(null);
    headers['Weft-Response'] = 'ok';
    headers['Content-Type'] = 'application/json';
    const responseInit = native.create(null);
    responseInit.headers = headers;
    const response = new native.Response('"answered"', responseInit);
    return native.promiseResolve(response);
  };

  // The isolated world: takes each message from its relay element and answers it.
  globalThis.document = new native.EventTarget();
  const relay = new native.EventTarget();
  relay.addEventListener('weft-ipc-message', (event) => {
    const text = native.apply(native.detail, event, []);
    native.apply(native.push, reached, [{ text }]);
    const envelope = native.parse(text);
    const reply = native.create(null);
    reply.detail = '[' + envelope.callback + ',"answered"]';
    native.setTimeout(() => relay.dispatchEvent(new native.CustomEvent('weft-ipc-reply', reply)));
  });
  document.addEventListener('weft-ipc-request', () => {
    const offer = new native.Event('weft-ipc-offer');
    native.defineProperty(offer, 'relatedTarget', { value: relay });
    document.dispatchEvent(offer);
  });

  runScript(data.ipc_main_world);
  for (const script of data.initialization) {
    runScript(script);
  }
  const bridge = window.__WEFT__;

  hooks[hookName]();

  // "scheme" and "posted" send JSON too long for a posted message, so every call tries the
  // scheme first; "chosen" sends short JSON, which is posted while bytes take the scheme.
  const pad = carrier === 'chosen' ? undefined : 'x'.repeat(data.posted_json_limit);
  const calls = [
    bridge.invoke(
      'plugin:app|version',
      { m: new Map([['k', 1]]), u: new Uint8Array([1, 2]), h: { __WEFT_TO_IPC__: () => 'hooked' }, pad },
      { headers: { 'X-Extra': 'kept', 'weft-invoke-key': 'forged' } },
    ),
    bridge.invoke('plugin:app|bytes', new Uint8Array([1, 2, 3])),
    bridge.invoke('plugin:app|name', { pad }),
  ];
  const outcomes = [];
  for (let i = 0; i < calls.length; i++) {
    outcomes[i] = await calls[i].then(
      (value) => value,
      (error) => ['rejected', String(error)],
    );
  }

  same(leaks, [], `${hookName} over ${carrier}: hooks that saw the invoke key`);
  same(outcomes, ['answered', 'answered', 'answered'], `${hookName} over ${carrier}: replies`);
  const sent = reached.filter((r) => carrier === 'chosen' || (carrier === 'posted') === ('text' in r));
  same(sent.length, 3, `${hookName} over ${carrier}: requests that reached the native side`);
  if (carrier === 'chosen') {
    same(sent.map((r) => 'text' in r), [true, false, true],
      `${hookName} chosen: JSON posted, bytes over the scheme`);
  }
  for (const request of sent) {
    if (!('text' in request)) {
      const keyHeaders = Object.keys(request.headers).filter(
        (name) => name.toLowerCase() === 'weft-invoke-key',
      );
      same(keyHeaders.map((name) => request.headers[name]), [data.key],
        `${hookName} over scheme: the one invoke-key header`);
    } else {
      same(JSON.parse(request.text).__WEFT_INVOKE_KEY__, data.key,
        `${hookName} over posted messages: envelope key`);
    }
  }
  if (carrier === 'scheme' && sent.length > 0) {
    same(sent[0].headers['x-extra'], 'kept', `${hookName} over scheme: caller header kept`);
  }
}

const scenarios = {
  // Every page hook, over both carriers, each in a fresh process: the invoke key is never
  // seen by page code, and the calls still work.
  async hooks() {
    const { spawnSync } = require('child_process');
    for (const carrier of ['scheme', 'posted', 'chosen']) {
      for (const name of Object.keys(hooks)) {
        const run = spawnSync(process.execPath, [__filename, process.argv[2], 'hook', carrier, name], {
          encoding: 'utf8',
          timeout: 60000,
        });
        let report = null;
        try {
          report = JSON.parse(run.stdout);
        } catch (e) {
          failures.push(`${name} over ${carrier}: no report (${run.stderr || run.error})`);
          continue;
        }
        failures.push(...report.failures);
      }
    }
    check(Object.keys(hooks).length >= 40, 'every hook is tried');
  },

  // The isolated world's relay: each message goes to the native handler behind the URL of
  // the document that sent it, texts over the bound are refused there, and answers come
  // back on the relay element.
  async isolated() {
    const handled = [];
    let answer = '[1,"answered"]';
    let answerFor = () => answer;
    globalThis.window = globalThis;
    globalThis.webkit = {
      messageHandlers: {
        ipc: {
          postMessage: (text) => {
            handled.push(text);
            return Promise.resolve(answerFor(text));
          },
        },
      },
    };
    globalThis.MouseEvent = class extends Event {
      constructor(type, init) {
        super(type);
        this.relatedTarget = init.relatedTarget;
      }
    };
    const page = new EventTarget();
    page.URL = 'https://app.tolvi.pro/projects/1';
    page.createElement = () => new EventTarget();
    globalThis.document = page;
    let relay = null;
    page.addEventListener('weft-ipc-offer', (event) => {
      relay = event.relatedTarget;
    });
    runScript(data.ipc_isolated_world);
    check(relay !== null, 'the relay element is offered at document start');
    const replies = [];
    relay.addEventListener('weft-ipc-reply', (event) => replies.push(event.detail));
    const send = (detail) => relay.dispatchEvent(new CustomEvent('weft-ipc-message', { detail }));

    send('{"cmd":"a"}');
    page.URL = 'https://app.tolvi.pro/elsewhere#section';  // pushState, fragment
    send('second\nline');
    send(42);
    await until(() => replies.length === 2);
    same(handled, ['https://app.tolvi.pro/projects/1\n{"cmd":"a"}',
      'https://app.tolvi.pro/elsewhere#section\nsecond\nline'],
      'each text goes behind its document URL and a line feed');
    same(replies, [answer, answer], 'answers come back on the relay');

    handled.length = 0;
    const bound = data.max_request_body;
    send('x'.repeat(bound + 1));
    same([handled.length, errors], [0, ['request body larger than 64 MiB']],
      'a text over the bound is refused without reaching the handler');
    send('y'.repeat(bound));
    same(handled.length, 1, 'a text at the bound is sent');

    // Texts posted within one task go as one batch message; a text with a line feed goes
    // alone, after what was posted before it. A batch answer that names a token asks for a
    // poll, and only its replies reach the page world.
    await until(() => replies.length === 3);
    handled.length = 0;
    replies.length = 0;
    page.URL = 'https://app.tolvi.pro/';
    answerFor = (text) => {
      if (text.includes('\tbatch\n')) return text.includes('"n":1') ? '7\n[[1,"a"]]' : '\n[[4,"d"]]';
      if (text.includes('\tpoll\n')) return '\n[[2,"b"],[3,"c"]]';
      return '[9,"single"]';
    };
    send('{"n":1}');
    send('{"n":2}');
    await Promise.resolve();
    page.URL = 'https://app.tolvi.pro/#moved';  // pushState before the batch's poll
    send('two\nlines');
    send('{"n":3}');
    send('{"n":4}');
    same(handled, ['https://app.tolvi.pro/\tbatch\n{"n":1}\n{"n":2}', 'https://app.tolvi.pro/#moved\ntwo\nlines'],
      'a line feed sends what came before it, then itself');
    await until(() => replies.length === 4);
    same(handled.slice(2), ['https://app.tolvi.pro/\tpoll\n7',
      'https://app.tolvi.pro/#moved\tbatch\n{"n":3}\n{"n":4}'],
      'the poll goes under the batch\'s URL; the rest of the task under the new one');
    same(replies, ['[[1,"a"]]', '[9,"single"]', '[[2,"b"],[3,"c"]]', '[[4,"d"]]'],
      'answers reach the page world without their token');
    await Promise.resolve();
    same(handled.length, 4, 'no poll after an answer whose token is empty');
  },

  // One hook over one carrier (run by `hooks`).
  async hook() {
    await runHook(process.argv[4], process.argv[5]);
  },


  // The bridge object and the other globals, and what the page can do to them.
  async members() {
    runInitialization();
    const bridge = window.__WEFT__;

    const flag = Object.getOwnPropertyDescriptor(window, 'isWeft');
    check(flag && flag.value === true && !flag.writable, 'isWeft is a read-only true');
    const bridgeProperty = Object.getOwnPropertyDescriptor(window, '__WEFT__');
    check(
      bridgeProperty && !bridgeProperty.writable && !bridgeProperty.enumerable,
      '__WEFT__ is read-only and not enumerable',
    );

    const members = [
      'postMessage',
      'metadata',
      'pattern',
      'ipc',
      'convertFileSrc',
      'transformCallback',
      'unregisterCallback',
      'runCallback',
      'callbacks',
      'invoke',
    ];
    for (const name of members) {
      const descriptor = Object.getOwnPropertyDescriptor(bridge, name);
      check(descriptor !== undefined, `member ${name} exists`);
      if (!descriptor) {
        continue;
      }
      check(
        !descriptor.writable && !descriptor.enumerable && !descriptor.configurable,
        `member ${name} is read-only, not enumerable, not configurable`,
      );
      const before = bridge[name];
      Reflect.set(bridge, name, 'replaced');
      Reflect.deleteProperty(bridge, name);
      check(bridge[name] === before, `member ${name} survives assignment and deletion`);
    }
    same(Object.keys(bridge), ['plugins'], 'enumerable members of __WEFT__');

    same(bridge.plugins.path, { sep: '/', delimiter: ':' }, 'plugins.path');
    same(
      [bridge.metadata.currentWindow.label, bridge.metadata.currentWebview.label],
      [data.window_label, data.webview_label],
      'metadata labels',
    );
    same(bridge.pattern, { pattern: 'brownfield' }, 'pattern');
    check(Object.isFrozen(bridge.pattern), 'pattern is frozen');
    check(Object.isFrozen(bridge.ipc), 'ipc is frozen');
    check(bridge.callbacks instanceof Map, 'callbacks is a Map');
    check(
      typeof window.__WEFT_EVENT__.unregisterListener === 'function',
      '__WEFT_EVENT__.unregisterListener exists',
    );
    check(
      typeof window.__internal_unstable_listeners_function_id__ === 'function',
      'event delivery function exists',
    );
    check(
      !('__internal_unstable_listeners_object_id__' in window),
      'listener registry is created only by the first registration',
    );

    // No published function's source shows the invoke key.
    const published = [
      ...functionsReachableFrom(bridge),
      ...functionsReachableFrom(window.__WEFT_EVENT__),
      window.__internal_unstable_listeners_function_id__,
      window.print,
    ];
    check(published.length >= 10, 'published functions found');
    for (const fn of published) {
      check(
        !Function.prototype.toString.call(fn).includes(data.key),
        `source of ${fn.name || 'an anonymous function'} does not show the invoke key`,
      );
    }

    // window.print goes through the bridge.
    check(window.print() instanceof Promise, 'print returns a promise');
    same(posted.map((text) => JSON.parse(text).cmd), ['plugin:webview|print'], 'print request');
  },

  // Requests over the command scheme and the replies read from its responses. Raw bytes
  // and long JSON take the scheme.
  async scheme() {
    runInitialization();
    const bridge = window.__WEFT__;
    const requests = [];
    let nextResponse = null;
    setFetch((url, init) => {
      requests.push({ url, init, callbacks: [...bridge.callbacks.keys()] });
      return Promise.resolve(nextResponse());
    });
    const respond = (body, headers) => () => new Response(body, { headers });

    nextResponse = respond('{"title":"Tolvi PRO"}', {
      'Weft-Response': 'ok',
      'Content-Type': 'application/json',
    });
    const long = schemePayload({ label: 'main' });
    same(
      await bridge.invoke('plugin:window|title', long, {
        headers: { 'X-Extra': 'kept', 'Weft-Invoke-Key': 'forged', 'Content-Type': 'text/x' },
      }),
      { title: 'Tolvi PRO' },
      'JSON reply resolves the promise',
    );
    const first = requests[0];
    same(first.url, 'ipc://localhost/plugin%3Awindow%7Ctitle', 'command-scheme address');
    same(first.init.method, 'POST', 'method');
    check(first.init.body === JSON.stringify(long), 'JSON payload sent as its text');
    // The headers as the engine reads them from the request's options.
    const headers = new Headers(first.init.headers);
    same(headers.get('Content-Type'), 'application/json', 'content type overrides the caller');
    same(headers.get('Weft-Invoke-Key'), data.key, 'invoke key overrides the caller');
    same(headers.get('X-Extra'), 'kept', 'caller header kept');
    same(
      [headers.get('Weft-Callback'), headers.get('Weft-Error')],
      first.callbacks.map(String),
      'callback headers name the two registered callbacks',
    );
    same(bridge.callbacks.size, 0, 'both one-shot callbacks are gone after the reply');

    nextResponse = respond('"Command plugin:window|close not allowed by ACL"', {
      'Weft-Response': 'error',
      'Content-Type': 'application/json',
    });
    same(
      await bridge.invoke('plugin:window|close', new Uint8Array([1])).catch((e) => ['rejected', e]),
      ['rejected', 'Command plugin:window|close not allowed by ACL'],
      'error reply rejects with its JSON value',
    );

    nextResponse = respond('missing Weft-Callback header', { 'Content-Type': 'text/plain' });
    same(
      await bridge.invoke('plugin:app|version', new Uint8Array([2])).catch((e) => ['rejected', e]),
      ['rejected', 'missing Weft-Callback header'],
      'transport failure without response kind rejects with the text',
    );

    nextResponse = respond(new Uint8Array([1, 2, 255]), {
      'Weft-Response': 'ok',
      'Content-Type': 'application/octet-stream',
    });
    const bytes = await bridge.invoke('plugin:app|bytes', new Uint8Array([9, 8]));
    same(Object.prototype.toString.call(bytes), '[object ArrayBuffer]', 'raw reply type');
    same([...new Uint8Array(bytes)], [1, 2, 255], 'raw reply bytes');
    same(new Headers(requests[3].init.headers).get('Content-Type'), 'application/octet-stream',
      'raw body type');
    same([...requests[3].init.body], [9, 8], 'raw body sent as given');

    nextResponse = respond('[1]', {
      'Weft-Response': 'ok',
      'Content-Type': 'application/json, text/plain',
    });
    same(await bridge.invoke('plugin:app|x', new Uint8Array(0)), [1],
      'content type read up to the first comma');

    check(posted.length === 0 && warnings.length === 0, 'no fallback while the scheme works');

    // An unreadable reply switches the page to posted messages.
    nextResponse = respond('{broken', {
      'Weft-Response': 'ok',
      'Content-Type': 'application/json',
    });
    const pending = bridge.invoke('plugin:app|name', new Uint8Array([3]));
    await until(() => posted.length === 1);
    same(warnings.length, 1, 'one warning about the failed command scheme');
    const envelope = JSON.parse(posted[0]);
    same([envelope.cmd, envelope.payload], ['plugin:app|name', [3]], 'failed request is resent');
    bridge.runCallback(envelope.callback, 'Tolvi PRO');
    same(await pending, 'Tolvi PRO', 'resent request resolves through runCallback');
    same(requests.length, 6, 'failed request went once over the scheme');
  },

  // Which carrier a call takes while the command scheme works: JSON payloads up to the
  // limit as posted messages that take raw bytes as an ArrayBuffer, everything else, and the
  // channel-data fetch, over the scheme.
  async choice() {
    runInitialization();
    const bridge = window.__WEFT__;
    const fetched = [];
    setFetch((url, init) => {
      fetched.push({ url, init });
      return new Promise(() => {});
    });
    // The payload text {"s":"..."} is 8 characters longer than its string.
    const sized = (length) => ({ s: 'x'.repeat(length - 8) });
    const limit = data.posted_json_limit;
    const cases = [
      ['no payload', 'plugin:app|version', undefined, undefined, 'posted'],
      ['caller headers', 'plugin:app|version', { a: 1 }, { headers: { 'X-Extra': 'y' } }, 'posted'],
      ['JSON at the limit', 'plugin:app|x', sized(limit), undefined, 'posted'],
      ['JSON over the limit', 'plugin:app|x', sized(limit + 1), undefined, 'scheme'],
      ['raw bytes', 'plugin:app|x', new Uint8Array([1]), undefined, 'scheme'],
      ['an array', 'plugin:app|x', [1, 2], undefined, 'scheme'],
      ['channel-data fetch', data.channel_fetch_command, null,
        { headers: { 'Weft-Channel-Id': '5' } }, 'scheme'],
    ];
    for (const [name, cmd, payload, options, carrier] of cases) {
      const before = [posted.length, fetched.length];
      bridge.invoke(cmd, payload, options);
      same([posted.length - before[0], fetched.length - before[1]],
        carrier === 'posted' ? [1, 0] : [0, 1], `${name} goes ${carrier}`);
    }
    const envelopes = posted.map((text) => JSON.parse(text));
    same(envelopes[0].payload, {}, 'absent payload is posted as {}');
    same(envelopes[0].options, { customProtocolIpcBlocked: false, arrayBufferReply: true },
      'a posted call of choice takes raw bytes as an ArrayBuffer');
    same(envelopes[1].options.headers, { 'X-Extra': 'y' }, 'caller headers travel in the options');
    same(envelopes[2].payload, sized(limit), 'payload at the limit');
    same(envelopes.map((e) => e.__WEFT_INVOKE_KEY__), [data.key, data.key, data.key], 'keys');
    same(warnings, [], 'no warning');

    // Head members a page hands the send function itself are encoded, never spliced into
    // the envelope as text.
    const spliced = '1,"payload":{"around":"the key';
    bridge.postMessage({ cmd: 'plugin:app|x', callback: spliced, error: 2, payload: {} });
    const sent = JSON.parse(posted[posted.length - 1]);
    same([sent.callback, sent.payload, sent.__WEFT_INVOKE_KEY__], [spliced, {}, data.key],
      'a head member stays one value');
  },

  // What the page's `window.ipc` makes of each answer form: a value as it is, numbers taken
  // as an ArrayBuffer, and a parked value fetched over the command scheme.
  async replies() {
    const answers = [];
    globalThis.document = new EventTarget();
    const relay = new EventTarget();
    relay.addEventListener('weft-ipc-message', (event) => {
      const envelope = JSON.parse(event.detail);
      const answer = answers.shift()(envelope);
      setTimeout(() => relay.dispatchEvent(new CustomEvent('weft-ipc-reply', { detail: answer })));
    });
    document.addEventListener('weft-ipc-request', () => {
      const offer = new Event('weft-ipc-offer');
      Object.defineProperty(offer, 'relatedTarget', { value: relay });
      document.dispatchEvent(offer);
    });
    runScript(data.ipc_main_world);
    globalThis.fetch = (...args) => currentFetch(...args);
    for (const script of data.initialization) {
      runScript(script);
    }
    const bridge = window.__WEFT__;
    const fetched = [];
    let fetchReply = null;
    setFetch((url, init) => {
      fetched.push({ url, headers: new Headers(init.headers) });
      return Promise.resolve(new Response(fetchReply.body, { headers: fetchReply.headers }));
    });
    const outcome = (promise) =>
      promise.then(
        (value) =>
          value instanceof ArrayBuffer ? ['buffer', [...new Uint8Array(value)]] : ['value', value],
        (error) => ['rejected', error],
      );

    answers.push((e) => `[${e.callback},"text"]`);
    same(await outcome(bridge.invoke('plugin:app|a')), ['value', 'text'], 'plain value');
    answers.push((e) => `[${e.callback},[1,2]]`);
    same(await outcome(bridge.invoke('plugin:app|a')), ['value', [1, 2]], 'an array stays one');
    answers.push((e) => `[${e.callback},[1,2,255],1]`);
    same(await outcome(bridge.invoke('plugin:app|a')), ['buffer', [1, 2, 255]], 'inline bytes');

    fetchReply = { body: new Uint8Array([9, 8]), headers: { 'Weft-Response': 'ok',
      'Content-Type': 'application/octet-stream' } };
    answers.push((e) => `[${e.callback},77,2,${e.error}]`);
    same(await outcome(bridge.invoke('plugin:app|a')), ['buffer', [9, 8]], 'parked bytes');
    same(fetched.map((f) => [f.url, f.headers.get('Weft-Channel-Id')]),
      [['ipc://localhost/' + encodeURIComponent(data.channel_fetch_command), '77']],
      'the parked value is fetched over the scheme by its id');

    fetchReply = { body: '"data not found"', headers: { 'Weft-Response': 'error',
      'Content-Type': 'application/json' } };
    answers.push((e) => `[${e.callback},78,2,${e.error}]`);
    same(await outcome(bridge.invoke('plugin:app|a')), ['rejected', 'data not found'],
      'a failed fetch rejects the call');
    same(errors, ['data not found'], 'and is written to the console');

    // Calls posted together are answered together: an array of replies, each in its form.
    let first = null;
    answers.push((e) => {
      first = e;
    });
    answers.push((e) => `[[${first.callback},"one"],[${e.callback},[5],1]]`);
    same(await Promise.all([outcome(bridge.invoke('plugin:app|a')), outcome(bridge.invoke('plugin:app|b'))]),
      [['value', 'one'], ['buffer', [5]]], 'a batch answer settles each of its calls');
    same(bridge.callbacks.size, 0, 'no callback is left behind');
  },

  // After the first command-scheme failure every request uses posted messages.
  async fallback() {
    runInitialization();
    const bridge = window.__WEFT__;
    let fetches = 0;
    setFetch(() => {
      fetches += 1;
      return Promise.reject(new TypeError('blocked by Content-Security-Policy'));
    });

    const first = bridge.invoke('plugin:app|version', schemePayload({ a: new Map([['k', 1]]) }), {
      headers: { 'X-Extra': 'y' },
    });
    await until(() => posted.length === 1);
    same(fetches, 1, 'one command-scheme attempt');
    same(warnings.length, 1, 'one warning');
    check(/custom protocol/i.test(warnings[0]) && /postMessage/.test(warnings[0]),
      `warning names both carriers: ${warnings[0]}`);

    const envelope = JSON.parse(posted[0]);
    same(
      Object.keys(envelope).sort(),
      ['__WEFT_INVOKE_KEY__', 'callback', 'cmd', 'error', 'options', 'payload'],
      'envelope members',
    );
    same(envelope.__WEFT_INVOKE_KEY__, data.key, 'envelope invoke key');
    same(envelope.payload, schemePayload({ a: { k: 1 } }), 'payload encoded with the replacer');
    same(
      envelope.options,
      { headers: { 'X-Extra': 'y' }, customProtocolIpcBlocked: true },
      'options carry the blocked flag (raw bytes come back as numbers)',
    );
    check(bridge.callbacks.has(envelope.callback) && bridge.callbacks.has(envelope.error),
      'both callbacks registered');

    bridge.runCallback(envelope.error, 'denied');
    const outcome = await first.catch((e) => ['rejected', e]);
    same(outcome, ['rejected', 'denied'], 'error callback rejects');
    check(!bridge.callbacks.has(envelope.callback), 'error callback removed the success one');

    // The page does not go back to the command scheme.
    const second = bridge.invoke('plugin:app|bytes', new Uint8Array([1, 2, 255]));
    await until(() => posted.length === 2);
    same(fetches, 1, 'no second command-scheme attempt');
    const next = JSON.parse(posted[1]);
    same(next.payload, [1, 2, 255], 'raw payload posted as an array of numbers');
    same(next.options, { customProtocolIpcBlocked: true }, 'flag set without caller options');
    bridge.runCallback(next.callback, [7]);
    same(await second, [7], 'success callback resolves');

    // Other raw-bytes payloads: the numbers the view or buffer holds; typed arrays of wider
    // numbers are not raw bytes and keep the replacer's form.
    const forms = [
      [new Uint8Array([9, 8, 7, 6]).subarray(1, 3), [8, 7]],
      [new Uint8Array([5, 6]).buffer, [5, 6]],
      [new Uint8Array(0), []],
      [new Int16Array([1, 300]), { 0: 1, 1: 300 }],
    ];
    for (const [payload, expected] of forms) {
      bridge.invoke('plugin:app|bytes', payload);
      await until(() => posted.length === 3);
      const posting = JSON.parse(posted.pop());
      same(posting.payload, expected, `${Object.prototype.toString.call(payload)} payload`);
      same(posting.__WEFT_INVOKE_KEY__, data.key, 'invoke key beside raw bytes');
    }
  },

  // The message-encoding function on its own.
  async encoding() {
    const processIpcMessage = runScript(data.process_ipc_message);
    const buffer = new ArrayBuffer(2);
    const binary = [buffer, new Uint16Array(2), new DataView(buffer), [1, 'a']];
    for (const value of binary) {
      const result = processIpcMessage(value);
      check(
        result.contentType === 'application/octet-stream' && result.data === value,
        `${Object.prototype.toString.call(value)} goes as raw bytes`,
      );
    }
    const hook = { __WEFT_TO_IPC__: () => ({ hooked: true }) };
    const cases = [
      [{ m: new Map([['a', 1], ['b', [2]]]) }, '{"m":{"a":1,"b":[2]}}'],
      [{ u: new Uint8Array([0, 255]) }, '{"u":[0,255]}'],
      [{ b: new Uint8Array([3, 4]).buffer }, '{"b":[3,4]}'],
      [{ h: hook }, '{"h":{"hooked":true}}'],
      [hook, '{"hooked":true}'],
      ['text', '"text"'],
      [null, 'null'],
    ];
    for (const [value, json] of cases) {
      same(processIpcMessage(value), { contentType: 'application/json', data: json }, json);
    }
  },

  // The callback table, runCallback's warning and convertFileSrc.
  async callbacks() {
    runInitialization();
    const bridge = window.__WEFT__;
    const seen = [];
    const once = bridge.transformCallback((v) => seen.push(['once', v]), true);
    const many = bridge.transformCallback((v) => seen.push(['many', v]));
    check(Number.isInteger(once) && once >= 0 && once <= 0xffffffff, 'ids are u32');
    bridge.runCallback(once, 1);
    bridge.runCallback(once, 2);
    bridge.runCallback(many, 3);
    bridge.runCallback(many, 4);
    same(seen, [['once', 1], ['many', 3], ['many', 4]], 'once callbacks run once');
    same(warnings.length, 1, 'one warning for the unknown id');
    check(warnings[0].includes(String(once)), 'warning names the id');
    bridge.unregisterCallback(many);
    check(!bridge.callbacks.has(many), 'unregisterCallback removes the entry');

    same(bridge.convertFileSrc('/a b/c#d'), 'asset://localhost/%2Fa%20b%2Fc%23d', 'asset source');
    same(bridge.convertFileSrc('x', 'ipc'), 'ipc://localhost/x', 'given protocol');
  },

  // Requests made before `ipc` exists wait in a queue and go out in call order.
  async queue() {
    Object.defineProperty(window, '__WEFT__', { value: { plugins: {} } });
    runScript(data.core);
    const bridge = window.__WEFT__;
    bridge.invoke('first');
    bridge.invoke('second', { n: 2 });
    await new Promise((resolve) => setTimeout(resolve, 5));
    const sent = [];
    Object.defineProperty(bridge, 'ipc', { value: (message) => sent.push(message) });
    bridge.invoke('third');
    await until(() => sent.length === 3);
    same(sent.map((m) => m.cmd), ['first', 'second', 'third'], 'queued requests in call order');
    same(sent[0].payload, {}, 'payload defaults to {}');
    bridge.invoke('fourth');
    same(sent.length, 4, 'with ipc present and the queue empty a request goes at once');
  },

  // Listener registration, delivery and unregisterListener.
  async events() {
    runInitialization();
    const bridge = window.__WEFT__;
    const calls = [];
    for (const registration of data.registrations) {
      bridge.callbacks.set(registration.handler, (event) =>
        calls.push([registration.handler, event.id, event.event, event.payload]),
      );
      runScript(registration.script);
    }
    const registryName = '__internal_unstable_listeners_object_id__';
    const registry = window[registryName];
    check(
      registry !== undefined && Object.getPrototypeOf(registry) === null,
      'registry has no prototype',
    );
    const registryProperty = Object.getOwnPropertyDescriptor(window, registryName);
    check(registryProperty && !registryProperty.writable, 'registry is read-only');

    for (const registration of data.registrations) {
      const entry = Object.getOwnPropertyDescriptor(registry, registration.event);
      check(entry && !entry.writable && Object.getPrototypeOf(entry.value) === null,
        `entry for ${registration.event} is read-only and has no prototype`);
      const listener = entry && Object.getOwnPropertyDescriptor(entry.value, registration.id);
      check(listener && listener.configurable, `listener ${registration.id} is configurable`);
      same(listener && listener.value,
        { target: registration.target, handlerId: registration.handler },
        `listener ${registration.id}`);
    }

    const deliver = window.__internal_unstable_listeners_function_id__;
    for (const registration of data.registrations) {
      calls.length = 0;
      deliver({ event: registration.event, payload: { p: 1 } }, [registration.id, 4000000000]);
      same(calls, [[registration.handler, registration.id, registration.event, { p: 1 }]],
        `delivery of ${registration.event}`);
    }

    // Two listeners of one event get the same object, each with its own id.
    const shared = data.registrations.filter((r) => r.event === data.registrations[0].event);
    check(shared.length === 2, 'the first event has two listeners');
    calls.length = 0;
    deliver({ event: shared[0].event, payload: null }, shared.map((r) => r.id));
    same(calls.map((c) => c[1]), shared.map((r) => r.id), 'each listener sees its own id');

    calls.length = 0;
    deliver({ event: 'nobody-listens', payload: 1 }, [0]);
    same([calls.length, warnings.length], [0, 0], 'event without listeners is ignored');

    window.__WEFT_EVENT__.unregisterListener(shared[0].event, shared[0].id);
    check(!bridge.callbacks.has(shared[0].handler), 'unregisterListener drops the callback');
    check(Object.prototype.hasOwnProperty.call(registry[shared[0].event], shared[0].id),
      'the registry entry stays');
    deliver({ event: shared[0].event, payload: null }, [shared[0].id]);
    same(warnings.length, 1, 'delivery to a dropped listener warns');
    window.__WEFT_EVENT__.unregisterListener('nobody-listens', 1);
  },

  // The drag-region script with a fake DOM: each case is a path from the event target
  // outward and a sequence of mouse events.
  async drag() {
    class Element {
      constructor(tagName, attributes) {
        this.tagName = tagName;
        this.attributes = attributes;
      }
      getAttribute(name) {
        return Object.prototype.hasOwnProperty.call(this.attributes, name)
          ? this.attributes[name]
          : null;
      }
    }
    class HTMLElement extends Element {}
    globalThis.HTMLElement = HTMLElement;
    const listeners = [];
    globalThis.document = {
      addEventListener: (type, listener) => listeners.push({ type, listener }),
    };
    const invoked = [];
    Object.defineProperty(window, '__WEFT__', {
      value: { invoke: (cmd) => invoked.push(cmd) },
    });
    runScript(data.window_group);

    // Elements of a path, from the event target outward.
    const region = (value) => ['DIV', { 'data-weft-drag-region': value }];
    const deep = region('deep');
    const el = (tag, attributes = {}) => [tag, attributes];
    const svgDeep = ['svg', { 'data-weft-drag-region': 'deep' }, Element];
    const down = (extra) => ({ type: 'mousedown', button: 0, detail: 1, x: 5, y: 5, ...extra });
    const up = (extra) => ({ type: 'mouseup', button: 0, detail: 2, x: 5, y: 5, ...extra });
    const drag = ['start_dragging'];
    const maximize = ['internal_toggle_maximize'];

    // [name, path, events, expected commands, default prevented]
    const cases = [
      ['deep region, plain child', [el('SPAN'), deep], [down()], drag, true],
      ['button in a deep region', [el('SPAN'), el('BUTTON'), deep], [down()], [], false],
      ['link in a deep region', [el('A'), deep], [down()], [], false],
      ['button carrying the attribute', [['BUTTON', region('')[1]], deep], [down()], drag, true],
      ['"true" on an ancestor', [el('SPAN'), region('true')], [down()], [], false],
      ['"true" on the target', [region('true')], [down()], drag, true],
      ['"false" inside deep', [el('SPAN'), region('false'), deep], [down()], [], false],
      ['other value skipped', [el('SPAN'), region('x'), deep], [down()], drag, true],
      ['editable "false"', [el('DIV', { contenteditable: 'false' }), deep], [down()], drag, true],
      ['editable', [el('DIV', { contenteditable: '' }), deep], [down()], [], false],
      ['tabindex="-1"', [el('DIV', { tabindex: '-1' }), deep], [down()], drag, true],
      ['tabindex="0"', [el('DIV', { tabindex: '0' }), deep], [down()], [], false],
      ['role tab', [el('DIV', { role: 'tab' }), deep], [down()], [], false],
      ['role article', [el('DIV', { role: 'article' }), deep], [down()], drag, true],
      ['no region', [el('SPAN'), el('DIV')], [down()], [], false],
      ['non-HTML element ignored', [el('SPAN'), svgDeep], [down()], [], false],
      ['right button', [deep], [down({ button: 2 })], [], false],
      ['triple click', [deep], [down({ detail: 3 })], [], false],
      ['double click maximizes on mouse-up', [deep], [down({ detail: 2 }), up()], maximize, false],
      ['pointer moved before mouse-up', [deep], [down({ detail: 2 }), up({ x: 6 })], [], false],
      ['mouse-up alone', [deep], [up()], [], false],
    ];

    for (const [name, pathSpec, events, expected, expectPrevented] of cases) {
      const path = pathSpec.map(([tag, attributes, Type = HTMLElement]) => {
        return new Type(tag, attributes);
      });
      invoked.length = 0;
      let prevented = false;
      for (const step of events) {
        const event = {
          type: step.type,
          button: step.button,
          detail: step.detail,
          clientX: step.x,
          clientY: step.y,
          target: path[0],
          stopped: false,
          composedPath: () => [...path, document, window],
          preventDefault: () => {
            prevented = true;
          },
          stopImmediatePropagation() {
            this.stopped = true;
          },
        };
        for (const { type, listener } of listeners) {
          if (type === step.type && !event.stopped) {
            listener(event);
          }
        }
      }
      same(invoked, expected.map((c) => 'plugin:window|' + c), name);
      same(prevented, expectPrevented, `${name}: default prevented`);
    }
  },
};

if (!(scenario in scenarios)) {
  failures.push(`unknown scenario ${scenario}`);
  finish();
}
scenarios[scenario]().then(finish, (error) => {
  failures.push(`threw: ${error && error.stack ? error.stack : error}`);
  finish();
});
