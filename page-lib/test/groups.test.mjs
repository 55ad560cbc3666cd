// The app, window, web-view and path wrappers: the command and arguments each sends, and
// what it makes of the reply.

import assert from 'node:assert/strict';
import { beforeEach, describe, test } from 'node:test';

import { shell } from './fake-shell.mjs';
import {
  Webview,
  Window,
  app,
  availableMonitors,
  cursorPosition,
  getAllWebviews,
  getAllWindows,
  getCurrentWebview,
  getCurrentWindow,
  getWindowByLabel,
  monitorFromPoint,
  path,
} from '../dist/index.js';

beforeEach(() => shell.reset());

const size = { width: 1440, height: 900 };
const position = { x: 10, y: -20 };
const monitor = {
  name: 'screen',
  size: { width: 1920, height: 1200 },
  position: { x: 0, y: 0 },
  workArea: { position: { x: 0, y: 0 }, size: { width: 1920, height: 1200 } },
  scaleFactor: 1,
};
const main = { label: 'main' };
const other = new Window('other');

// [name, call, command, arguments sent, reply given, result expected (the reply when absent)]
const cases = [
  // app
  ['app.getName', () => app.getName(), 'plugin:app|name', {}, 'Tolvi PRO'],
  ['app.getVersion', () => app.getVersion(), 'plugin:app|version', {}, '0.1.0'],
  ['app.getIdentifier', () => app.getIdentifier(), 'plugin:app|identifier', {}, 'com.quenvar.tolvipro.desktop'],
  ['app.getBundleType', () => app.getBundleType(), 'plugin:app|bundle_type', {}, null],
  ['app.getWeftVersion', () => app.getWeftVersion(), 'plugin:app|weft_version', {}, '0.1.0'],
  ['app.supportsMultipleWindows', () => app.supportsMultipleWindows(), 'plugin:app|supports_multiple_windows', {}, true],

  // window, the current one and one by label
  ['innerSize', () => getCurrentWindow().innerSize(), 'plugin:window|inner_size', main, size],
  ['outerSize', () => other.outerSize(), 'plugin:window|outer_size', { label: 'other' }, size],
  ['innerPosition', () => getCurrentWindow().innerPosition(), 'plugin:window|inner_position', main, position],
  ['outerPosition', () => getCurrentWindow().outerPosition(), 'plugin:window|outer_position', main, position],
  ['scaleFactor', () => getCurrentWindow().scaleFactor(), 'plugin:window|scale_factor', main, 2],
  ['title', () => getCurrentWindow().title(), 'plugin:window|title', main, 'Tolvi PRO'],
  ['setTitle', () => getCurrentWindow().setTitle('Renamed'), 'plugin:window|set_title', { label: 'main', value: 'Renamed' }, null, undefined],
  ['theme', () => getCurrentWindow().theme(), 'plugin:window|theme', main, 'dark'],
  ['toggleMaximize', () => getCurrentWindow().toggleMaximize(), 'plugin:window|internal_toggle_maximize', main, null, undefined],
  ['isAlwaysOnTop', () => getCurrentWindow().isAlwaysOnTop(), 'plugin:window|is_always_on_top', main, false],
  ['isClosable', () => getCurrentWindow().isClosable(), 'plugin:window|is_closable', main, true],
  ['isDecorated', () => getCurrentWindow().isDecorated(), 'plugin:window|is_decorated', main, true],
  ['isEnabled', () => getCurrentWindow().isEnabled(), 'plugin:window|is_enabled', main, true],
  ['isFocused', () => getCurrentWindow().isFocused(), 'plugin:window|is_focused', main, false],
  ['isFullscreen', () => getCurrentWindow().isFullscreen(), 'plugin:window|is_fullscreen', main, false],
  ['isMaximizable', () => getCurrentWindow().isMaximizable(), 'plugin:window|is_maximizable', main, true],
  ['isMaximized', () => getCurrentWindow().isMaximized(), 'plugin:window|is_maximized', main, false],
  ['isMinimizable', () => getCurrentWindow().isMinimizable(), 'plugin:window|is_minimizable', main, true],
  ['isMinimized', () => getCurrentWindow().isMinimized(), 'plugin:window|is_minimized', main, false],
  ['isResizable', () => getCurrentWindow().isResizable(), 'plugin:window|is_resizable', main, true],
  ['isVisible', () => getCurrentWindow().isVisible(), 'plugin:window|is_visible', main, true],
  ['currentMonitor', () => getCurrentWindow().currentMonitor(), 'plugin:window|current_monitor', main, null],
  ['primaryMonitor', () => getCurrentWindow().primaryMonitor(), 'plugin:window|primary_monitor', main, monitor],
  ['availableMonitors', () => availableMonitors(), 'plugin:window|available_monitors', main, [monitor]],
  ['cursorPosition', () => cursorPosition(), 'plugin:window|cursor_position', {}, position],
  ['monitorFromPoint', () => monitorFromPoint(10, -5), 'plugin:window|monitor_from_point', { x: 10, y: -5 }, monitor],
  ['getAllWindows', () => getAllWindows(), 'plugin:window|get_all_windows', {}, ['main'], [new Window('main')]],
  ['getWindowByLabel found', () => getWindowByLabel('main'), 'plugin:window|get_all_windows', {}, ['main'], new Window('main')],
  ['getWindowByLabel not found', () => getWindowByLabel('x'), 'plugin:window|get_all_windows', {}, ['main'], null],

  // web view
  ['webview position', () => getCurrentWebview().position(), 'plugin:webview|webview_position', main, position],
  ['webview size', () => new Webview('side', 'main').size(), 'plugin:webview|webview_size', { label: 'side' }, size],
  [
    'getAllWebviews',
    () => getAllWebviews(),
    'plugin:webview|get_all_webviews',
    {},
    [{ windowLabel: 'main', label: 'main' }],
    [new Webview('main', 'main')],
  ],

  // path
  ['normalize', () => path.normalize('a//b/../c'), 'plugin:path|normalize', { path: 'a//b/../c' }, 'a/c'],
  ['join', () => path.join('a', '', 'b/'), 'plugin:path|join', { paths: ['a', '', 'b/'] }, 'a/b/'],
  ['resolve', () => path.resolve('/x', 'y'), 'plugin:path|resolve', { paths: ['/x', 'y'] }, '/x/y'],
  ['dirname', () => path.dirname('/a/b/'), 'plugin:path|dirname', { path: '/a/b/' }, '/a'],
  ['basename', () => path.basename('/a/b.txt'), 'plugin:path|basename', { path: '/a/b.txt' }, 'b.txt'],
  ['basename with ext', () => path.basename('b.txt', '.txt'), 'plugin:path|basename', { path: 'b.txt', ext: '.txt' }, 'b'],
  ['extname', () => path.extname('a.tar.gz'), 'plugin:path|extname', { path: 'a.tar.gz' }, 'gz'],
  ['isAbsolute', () => path.isAbsolute('/a'), 'plugin:path|is_absolute', { path: '/a' }, true],
  ['resolveDirectory by name', () => path.resolveDirectory('Home'), 'plugin:path|resolve_directory', { directory: 'Home' }, '/root'],
  [
    'resolveDirectory with a path',
    () => path.resolveDirectory(path.BaseDirectory.AppData, 'db'),
    'plugin:path|resolve_directory',
    { directory: 14, path: 'db' },
    '/root/.local/share/com.quenvar.tolvipro.desktop/db',
  ],
  ['homeDir', () => path.homeDir(), 'plugin:path|resolve_directory', { directory: 21 }, '/root'],
  ['appLogDir', () => path.appLogDir(), 'plugin:path|resolve_directory', { directory: 17 }, '/logs'],
  ['templateDir', () => path.templateDir(), 'plugin:path|resolve_directory', { directory: 23 }, '/t'],
  ['resolveResource', () => path.resolveResource('icons/a.png'), 'plugin:path|resolve_directory', { directory: 11, path: 'icons/a.png' }, '/opt/icons/a.png'],
];

describe('wrappers', () => {
  for (const [name, call, cmd, args, reply, ...expected] of cases) {
    test(name, async () => {
      shell.reply(cmd, reply);
      const result = await call();
      assert.deepEqual(shell.sent(), [[cmd, args]]);
      assert.deepEqual(result, expected.length > 0 ? expected[0] : reply);
    });
  }

  test('every base directory has its own helper', async () => {
    shell.reply('plugin:path|resolve_directory', ({ directory }) => `/dir/${directory}`);
    const helpers = Object.keys(path).filter((name) => name.endsWith('Dir'));
    const results = await Promise.all(helpers.map((name) => path[name]()));
    assert.equal(helpers.length, Object.keys(path.BaseDirectory).length);
    assert.deepEqual(
      results.sort(),
      Object.values(path.BaseDirectory)
        .map((n) => `/dir/${n}`)
        .sort(),
    );
  });

  test('separators come from the page script of the path group', () => {
    assert.equal(path.sep(), '/');
    assert.equal(path.delimiter(), ':');
  });

  test('the current window and web view come from the page identity', () => {
    assert.equal(getCurrentWindow().label, 'main');
    assert.equal(getCurrentWebview().label, 'main');
    assert.equal(getCurrentWebview().window.label, 'main');
  });
});

describe('app.onAppEvent', () => {
  test('receives payloads on a channel and removes the listener by the channel id', async () => {
    const seen = [];
    let channel;
    shell.reply('plugin:app|register_listener', ({ handler }) => {
      channel = handler;
      shell.send(handler, 'back');
      return null;
    });
    shell.reply('plugin:app|remove_listener', () => {
      shell.end(channel);
      return null;
    });
    const remove = await app.onAppEvent('back-button', (payload) => seen.push(payload));
    await remove();
    await shell.settle();
    const id = Number(channel.slice('__CHANNEL__:'.length));
    assert.deepEqual(shell.sent(), [
      ['plugin:app|register_listener', { event: 'back-button', handler: channel }],
      ['plugin:app|remove_listener', { event: 'back-button', channelId: id }],
    ]);
    assert.deepEqual(seen, ['back']);
    assert.equal(shell.hasCallback(id), false);
  });
});
