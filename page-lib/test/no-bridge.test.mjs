// Outside the window shell (no bridge object) the library says so instead of failing on
// an undefined member.

import assert from 'node:assert/strict';
import test from 'node:test';

import { Channel, getCurrentWindow, invoke, isWeft, listen } from '../dist/index.js';

test('every entry point names the missing bridge', async () => {
  assert.equal(isWeft(), false);
  const missing = /window\.__WEFT__ is missing: the page is not running in the Tolvi PRO window/;
  await assert.rejects(invoke('plugin:app|name'), missing);
  assert.throws(() => new Channel(), missing);
  assert.throws(() => getCurrentWindow(), missing);
  await assert.rejects(listen('e', () => {}), missing);
});
