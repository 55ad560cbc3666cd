// invoke, transformCallback and Channel over the shell's own page scripts, with a fake
// native side (fake-shell.mjs).

import assert from 'node:assert/strict';
import { beforeEach, describe, test } from 'node:test';

import { FETCH_COMMAND, shell } from './fake-shell.mjs';
import { Channel, invoke, isWeft, transformCallback } from '../dist/index.js';

beforeEach(() => shell.reset());

describe('invoke', () => {
  test('sends the command, its arguments and headers, and resolves with the reply', async () => {
    shell.reply('plugin:window|set_title', null);
    shell.reply('plugin:window|inner_size', { width: 1440, height: 900 });
    assert.equal(
      await invoke('plugin:window|set_title', { value: 'Reports' }, { headers: { 'X-Trace': '7' } }),
      null,
    );
    assert.deepEqual(await invoke('plugin:window|inner_size'), { width: 1440, height: 900 });
    assert.deepEqual(shell.calls, [
      { cmd: 'plugin:window|set_title', args: { value: 'Reports' }, headers: { 'X-Trace': '7' } },
      { cmd: 'plugin:window|inner_size', args: {}, headers: {} },
    ]);
  });

  test('rejects with the refusal text', async () => {
    shell.reply('plugin:window|set_title', () => {
      throw 'command set_title missing required key value';
    });
    await assert.rejects(invoke('plugin:window|set_title', {}), (reason) => {
      assert.equal(reason, 'command set_title missing required key value');
      return true;
    });
  });

  test('leaves no callback behind once answered', async () => {
    shell.reply('plugin:app|name', 'Tolvi PRO');
    const before = window.__WEFT__.callbacks.size;
    await invoke('plugin:app|name');
    assert.equal(window.__WEFT__.callbacks.size, before);
  });

  test('isWeft tells the page it runs in the window', () => {
    assert.equal(isWeft(), true);
  });
});

describe('transformCallback', () => {
  test('registers a page callback, dropped after its first call when once', () => {
    const seen = [];
    const kept = transformCallback((value) => seen.push(['kept', value]));
    const single = transformCallback((value) => seen.push(['once', value]), true);
    for (const id of [kept, single, kept, single]) window.__WEFT__.runCallback(id, id === kept ? 1 : 2);
    assert.deepEqual(seen, [
      ['kept', 1],
      ['once', 2],
      ['kept', 1],
    ]);
    assert.equal(shell.hasCallback(kept), true);
    assert.equal(shell.hasCallback(single), false);
    window.__WEFT__.unregisterCallback(kept);
  });
});

describe('Channel', () => {
  // Streams messages through a channel given to a command, the way the native side sends
  // them, and collects what the page's channel hands on.
  async function stream(messages, { carrier = 'scheme' } = {}) {
    shell.carrier = carrier;
    const received = [];
    let ends = 0;
    const channel = new Channel((message) => received.push(message));
    channel.onend = () => (ends += 1);
    shell.reply('plugin:app|register_listener', ({ handler }) => {
      for (const { value, parked } of messages) shell.send(handler, value, { parked });
      shell.end(handler);
      return null;
    });
    await invoke('plugin:app|register_listener', { event: 'e', handler: channel });
    await shell.settle();
    return { channel, received, ends };
  }

  const big = 'x'.repeat(9000);
  const cases = [
    { name: 'inline messages only', messages: [{ value: 'a' }, { value: 'b' }, { value: 'c' }] },
    {
      name: 'a parked message before inline ones',
      messages: [{ value: big, parked: true }, { value: 'b' }, { value: 'c' }],
    },
    {
      name: 'parked and inline mixed',
      messages: [
        { value: 1 },
        { value: big, parked: true },
        { value: { n: 3 } },
        { value: [4], parked: true },
        { value: null },
      ],
    },
    { name: 'only parked messages', messages: [{ value: 'p', parked: true }, { value: 'q', parked: true }] },
    { name: 'no messages', messages: [] },
  ];
  for (const { name, messages } of cases) {
    test(`delivers in the order sent, then ends: ${name}`, async () => {
      const { channel, received, ends } = await stream(messages);
      assert.deepEqual(
        received,
        messages.map((m) => m.value),
      );
      assert.equal(ends, 1);
      assert.equal(channel.ended, true);
      // The page callback goes with the end, and only after every message.
      assert.equal(shell.hasCallback(channel.id), false);
      assert.deepEqual(shell.errors, []);
    });
  }

  test('waits for parked messages that arrive after the end', async () => {
    const received = [];
    const channel = new Channel((message) => received.push(message));
    const text = String(channel);
    shell.send(text, 'early');
    shell.send(text, 'late', { parked: true });
    shell.end(text);
    // Run the evaluations but hold the fetch reply back.
    const fetched = [];
    shell.reply(FETCH_COMMAND, (args, request) => {
      fetched.push(request.headers['Weft-Channel-Id']);
      throw 'held';
    });
    await shell.settle();
    assert.deepEqual(received, ['early']);
    assert.equal(channel.ended, false);
    assert.equal(shell.hasCallback(channel.id), true);
    assert.equal(fetched.length, 1);
    assert.deepEqual(shell.errors, ['held']);
    // The page script reports the failed fetch; deliver the parked value as it would have.
    window.__WEFT__.runCallback(channel.id, { message: 'late', index: 1 });
    assert.deepEqual(received, ['early', 'late']);
    assert.equal(channel.ended, true);
  });

  test('bytes arrive as an ArrayBuffer, inline or parked; an array of numbers after the fallback', async () => {
    const bytes = (n) => Uint8Array.from({ length: n }, (_, i) => i % 251);
    const scheme = await stream([{ value: bytes(3) }, { value: bytes(2000), parked: true }]);
    assert.ok(scheme.received.every((m) => m instanceof ArrayBuffer));
    assert.deepEqual(
      scheme.received.map((m) => Array.from(new Uint8Array(m))),
      [Array.from(bytes(3)), Array.from(bytes(2000))],
    );
    const posted = await stream([{ value: bytes(2000), parked: true }], { carrier: 'posted' });
    assert.deepEqual(posted.received, [Array.from(bytes(2000))]);
  });

  test('goes to commands as its argument text', async () => {
    const channel = new Channel();
    shell.reply('plugin:app|register_listener', null);
    await invoke('plugin:app|register_listener', { event: 'e', handler: channel });
    assert.deepEqual(shell.sent(), [
      ['plugin:app|register_listener', { event: 'e', handler: `__CHANNEL__:${channel.id}` }],
    ]);
    assert.equal(String(channel), `__CHANNEL__:${channel.id}`);
  });

  test('a handler set later, and one that throws, still get every message in order', async () => {
    const received = [];
    const channel = new Channel();
    channel.onmessage = (message) => {
      received.push(message);
      if (message === 'b') throw new Error('page fault');
    };
    const text = String(channel);
    for (const value of ['a', 'b', 'c']) shell.send(text, value, { parked: value === 'a' });
    shell.end(text);
    await shell.settle();
    assert.deepEqual(received, ['a', 'b', 'c']);
    assert.equal(channel.ended, true);
    assert.match(shell.errors.join('\n'), /page fault/);
  });
});
