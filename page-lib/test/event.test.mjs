// Events over the shell's own page scripts: what listen, once, unlisten, emit and emitTo
// send, and what reaches the page's handlers.

import assert from 'node:assert/strict';
import { beforeEach, describe, test } from 'node:test';

import { shell } from './fake-shell.mjs';
import {
  emit,
  emitTo,
  getCurrentWebview,
  getCurrentWindow,
  listen,
  once,
  unlisten,
} from '../dist/index.js';

beforeEach(() => shell.reset());

// The page callback id that a listen call registered.
const handlerOf = (call) => call[1].handler;

describe('listen', () => {
  const targets = [
    { name: 'no target', listen: (h) => listen('e-target', h), target: { kind: 'Any' } },
    {
      name: 'a label',
      listen: (h) => listen('e-target', h, { target: 'main' }),
      target: { kind: 'AnyLabel', label: 'main' },
    },
    {
      name: 'a target object',
      listen: (h) => listen('e-target', h, { target: { kind: 'App' } }),
      target: { kind: 'App' },
    },
    {
      name: 'the current window',
      listen: (h) => getCurrentWindow().listen('e-target', h),
      target: { kind: 'Window', label: 'main' },
    },
    {
      name: 'the current web view',
      listen: (h) => getCurrentWebview().listen('e-target', h),
      target: { kind: 'Webview', label: 'main' },
    },
  ];
  for (const { name, listen: register, target } of targets) {
    test(`registers with its target and receives deliveries: ${name}`, async () => {
      const seen = [];
      const stop = await register((event) => seen.push(event));
      const [call] = shell.sent('plugin:event|listen');
      assert.deepEqual(call[1], { event: 'e-target', target, handler: handlerOf(call) });
      const [record] = shell.records('e-target');
      shell.emit('e-target', { n: 1 });
      await shell.settle();
      assert.deepEqual(seen, [{ event: 'e-target', payload: { n: 1 }, id: record.id }]);
      await stop();
    });
  }

  test('a refused listen leaves no page callback', async () => {
    shell.reply('plugin:event|listen', () => {
      throw 'invalid args `event` for command `listen`: Event name must include only ...';
    });
    const before = window.__WEFT__.callbacks.size;
    await assert.rejects(listen('bad name', () => {}));
    assert.equal(window.__WEFT__.callbacks.size, before);
  });
});

describe('unlisten', () => {
  test('drops the page callback first, then the native record', async () => {
    const seen = [];
    const stop = await listen('e-un', (event) => seen.push(event.payload));
    const handler = handlerOf(shell.sent('plugin:event|listen')[0]);
    const [{ id }] = shell.records('e-un');
    // A delivery already on its way when the listener stops finds no callback.
    shell.emit('e-un', 'in flight');
    await stop();
    await shell.settle();
    assert.deepEqual(seen, []);
    assert.equal(shell.hasCallback(handler), false);
    assert.deepEqual(shell.records('e-un'), []);
    assert.deepEqual(shell.sent('plugin:event|unlisten'), [
      ['plugin:event|unlisten', { event: 'e-un', eventId: id }],
    ]);
    assert.match(shell.warnings.join('\n'), new RegExp(`Couldn't find callback id ${handler}`));
  });

  test('works from the event name and id alone', async () => {
    await listen('e-un2', () => {});
    const handler = handlerOf(shell.sent('plugin:event|listen')[0]);
    const [{ id }] = shell.records('e-un2');
    await unlisten('e-un2', id);
    assert.equal(shell.hasCallback(handler), false);
    assert.deepEqual(shell.records('e-un2'), []);
  });
});

describe('once', () => {
  test('handles the first delivery only and unlistens', async () => {
    const seen = [];
    await once('e-once', (event) => seen.push(event.payload));
    const [{ id }] = shell.records('e-once');
    shell.emit('e-once', 1);
    shell.emit('e-once', 2);
    await shell.settle();
    assert.deepEqual(seen, [1]);
    assert.deepEqual(shell.sent('plugin:event|unlisten'), [
      ['plugin:event|unlisten', { event: 'e-once', eventId: id }],
    ]);
  });
});

describe('emit and emitTo', () => {
  const cases = [
    { call: () => emit('e-out'), args: ['plugin:event|emit', { event: 'e-out' }] },
    { call: () => emit('e-out', null), args: ['plugin:event|emit', { event: 'e-out', payload: null }] },
    {
      call: () => emit('e-out', { a: [1, 'b'] }),
      args: ['plugin:event|emit', { event: 'e-out', payload: { a: [1, 'b'] } }],
    },
    {
      call: () => emitTo('main', 'e-out', 5),
      args: [
        'plugin:event|emit_to',
        { target: { kind: 'AnyLabel', label: 'main' }, event: 'e-out', payload: 5 },
      ],
    },
    {
      call: () => emitTo({ kind: 'WebviewWindow', label: 'main' }, 'e-out'),
      args: ['plugin:event|emit_to', { target: { kind: 'WebviewWindow', label: 'main' }, event: 'e-out' }],
    },
  ];
  for (const { call, args } of cases) {
    test(`sends ${JSON.stringify(args)}`, async () => {
      await call();
      assert.deepEqual(shell.sent(), [args]);
    });
  }

  test('an emit reaches this page\'s own listeners by target', async () => {
    const seen = [];
    const stops = [
      await listen('e-mine', () => seen.push('any')),
      await getCurrentWindow().listen('e-mine', () => seen.push('window')),
      await listen('e-mine', () => seen.push('app'), { target: { kind: 'App' } }),
    ];
    await emitTo({ kind: 'Window', label: 'main' }, 'e-mine', 1);
    await shell.settle();
    assert.deepEqual(seen.sort(), ['any', 'window']);
    for (const stop of stops) await stop();
  });
});

describe('built-in window and web-view events', () => {
  test('onFocusChanged turns focus and blur into true and false', async () => {
    const seen = [];
    const stop = await getCurrentWindow().onFocusChanged((event) => seen.push(event.payload));
    shell.emit('weft:window-focused', null);
    shell.emit('weft:window-blurred', null);
    await shell.settle();
    assert.deepEqual(seen, [true, false]);
    await stop();
    assert.deepEqual(shell.records('weft:window-focused'), []);
    assert.deepEqual(shell.records('weft:window-blurred'), []);
  });

  test('onResized and onMoved hand on the physical size and position', async () => {
    const seen = [];
    const window = getCurrentWindow();
    await window.onResized((event) => seen.push(event.payload));
    await window.onMoved((event) => seen.push(event.payload));
    shell.emit('weft:window-resized', { width: 800, height: 600 }, { kind: 'Window', label: 'main' });
    shell.emit('weft:window-moved', { x: -4, y: 10 }, { kind: 'Window', label: 'main' });
    await shell.settle();
    assert.deepEqual(seen, [
      { width: 800, height: 600 },
      { x: -4, y: 10 },
    ]);
    assert.deepEqual(
      shell.sent('plugin:event|listen').map(([, args]) => args.target),
      [
        { kind: 'Window', label: 'main' },
        { kind: 'Window', label: 'main' },
      ],
    );
  });

  test('onDragDropEvent turns the four drag events into one typed stream', async () => {
    const seen = [];
    const stop = await getCurrentWebview().onDragDropEvent((event) => seen.push(event.payload));
    const at = { x: 120.0, y: 40.0 };
    const label = { kind: 'AnyLabel', label: 'main' };
    shell.emit('weft:drag-entered', { paths: ['/tmp/a.txt'], position: at }, label);
    shell.emit('weft:drag-over', { position: at }, label);
    shell.emit('weft:drag-dropped', { paths: ['/tmp/a.txt'], position: at }, label);
    shell.emit('weft:drag-left', null, label);
    await shell.settle();
    assert.deepEqual(seen, [
      { type: 'enter', paths: ['/tmp/a.txt'], position: at },
      { type: 'over', position: at },
      { type: 'drop', paths: ['/tmp/a.txt'], position: at },
      { type: 'leave' },
    ]);
    await stop();
    assert.equal(shell.sent('plugin:event|unlisten').length, 4);
  });
});
