// Images, menus and the tray icon: the arguments their classes send (objects as resource
// ids and [rid, kind] pairs, actions as handler channels), what they make of the replies,
// and actions called from the channels.

import assert from 'node:assert/strict';
import { beforeEach, describe, test } from 'node:test';

import { shell } from './fake-shell.mjs';
import {
  CheckMenuItem,
  IconMenuItem,
  Image,
  Menu,
  MenuItem,
  PredefinedMenuItem,
  Submenu,
  TrayIcon,
  Window,
  inferKind,
} from '../dist/index.js';

beforeEach(() => shell.reset());

// Answers every `plugin:menu|new` with the next rid and an id (the given one or "item-<rid>").
function numberNewItems(firstRid = 10) {
  let rid = firstRid;
  shell.reply('plugin:menu|new', ({ options }) => {
    const id = options && options.id !== undefined ? options.id : `item-${rid}`;
    return [rid++, id];
  });
}

const channelId = (text) => Number(text.slice('__CHANNEL__:'.length));

describe('Image', () => {
  test('new sends straight RGBA pixels from any byte view', async () => {
    shell.reply('plugin:image|new', 4);
    const pixels = new Uint8ClampedArray([255, 0, 0, 255, 0, 255, 0, 128]);
    const image = await Image.new(pixels, 2, 1);
    assert.equal(image.rid, 4);
    assert.deepEqual(shell.sent(), [
      ['plugin:image|new', { rgba: [255, 0, 0, 255, 0, 255, 0, 128], width: 2, height: 1 }],
    ]);
  });

  const encodings = [
    ['a Uint8Array', new Uint8Array([137, 80, 78, 71])],
    ['an ArrayBuffer', new Uint8Array([137, 80, 78, 71]).buffer],
    ['a view into a larger buffer', new Uint8Array([0, 137, 80, 78, 71, 0]).subarray(1, 5)],
    ['an array', [137, 80, 78, 71]],
  ];
  for (const [name, bytes] of encodings) {
    test(`fromBytes sends the encoded bytes as byte values: ${name}`, async () => {
      shell.reply('plugin:image|from_bytes', 5);
      assert.equal((await Image.fromBytes(bytes)).rid, 5);
      assert.deepEqual(shell.sent(), [['plugin:image|from_bytes', { bytes: [137, 80, 78, 71] }]]);
    });
  }

  test('fromPath, size and close', async () => {
    shell.reply('plugin:image|from_path', 6);
    shell.reply('plugin:image|size', { width: 32, height: 16 });
    shell.reply('plugin:resources|close', null);
    const image = await Image.fromPath('/usr/share/icons/a.png');
    assert.deepEqual(await image.size(), { width: 32, height: 16 });
    await image.close();
    assert.deepEqual(shell.sent(), [
      ['plugin:image|from_path', { path: '/usr/share/icons/a.png' }],
      ['plugin:image|size', { rid: 6 }],
      ['plugin:resources|close', { rid: 6 }],
    ]);
  });

  for (const carrier of ['scheme', 'posted']) {
    test(`rgba gives the pixels as a Uint8Array (${carrier} carrier)`, async () => {
      shell.carrier = carrier;
      shell.reply('plugin:image|rgba', new Uint8Array([1, 2, 3, 4]));
      const pixels = await new Image(7).rgba();
      assert.ok(pixels instanceof Uint8Array);
      assert.deepEqual(Array.from(pixels), [1, 2, 3, 4]);
      assert.deepEqual(shell.sent(), [['plugin:image|rgba', { rid: 7 }]]);
    });
  }

  test('an image argument goes as its rid', async () => {
    shell.reply('plugin:menu|set_icon', null);
    await new IconMenuItem(3, 'save').setIcon(new Image(8));
    await new IconMenuItem(3, 'save').setIcon(null);
    assert.deepEqual(shell.sent(), [
      ['plugin:menu|set_icon', { rid: 3, icon: 8 }],
      ['plugin:menu|set_icon', { rid: 3, icon: null }],
    ]);
  });
});

describe('menu items', () => {
  test('each kind is made with its kind and options; an action becomes the handler channel', async () => {
    numberNewItems();
    const actions = [];
    const action = (id) => actions.push(id);
    const made = [
      await MenuItem.new({ id: 'open', text: 'Open', accelerator: 'CmdOrCtrl+O', action }),
      await CheckMenuItem.new({ text: 'Wrap', checked: true }),
      await IconMenuItem.new({ text: 'Save', icon: new Image(8), enabled: false }),
      await PredefinedMenuItem.new({ item: { About: { name: 'Tolvi PRO', version: '0.1.0' } } }),
      await PredefinedMenuItem.new({ item: 'Separator' }),
      await Submenu.new({ text: 'File' }),
      await Menu.new(),
    ];
    const calls = shell.sent('plugin:menu|new').map(([, args]) => args);
    const handler = calls[0].handler;
    assert.match(handler, /^__CHANNEL__:\d+$/);
    assert.deepEqual(calls, [
      { kind: 'MenuItem', options: { id: 'open', text: 'Open', accelerator: 'CmdOrCtrl+O' }, handler },
      { kind: 'Check', options: { text: 'Wrap', checked: true } },
      { kind: 'Icon', options: { text: 'Save', icon: 8, enabled: false } },
      { kind: 'Predefined', options: { item: { About: { name: 'Tolvi PRO', version: '0.1.0' } } } },
      { kind: 'Predefined', options: { item: 'Separator' } },
      { kind: 'Submenu', options: { text: 'File' } },
      { kind: 'Menu', options: {} },
    ]);
    assert.deepEqual(
      made.map((item) => [item.constructor.name, item.rid, item.id, item.kind]),
      [
        ['MenuItem', 10, 'open', 'MenuItem'],
        ['CheckMenuItem', 11, 'item-11', 'Check'],
        ['IconMenuItem', 12, 'item-12', 'Icon'],
        ['PredefinedMenuItem', 13, 'item-13', 'Predefined'],
        ['PredefinedMenuItem', 14, 'item-14', 'Predefined'],
        ['Submenu', 15, 'item-15', 'Submenu'],
        ['Menu', 16, 'item-16', 'Menu'],
      ],
    );
    // Each activation sends the item's id on its handler.
    shell.send(handler, 'open');
    shell.send(handler, 'open');
    await shell.settle();
    assert.deepEqual(actions, ['open', 'open']);
  });

  const itemCommands = [
    [() => new MenuItem(1, 'a').text(), ['plugin:menu|text', { rid: 1, kind: 'MenuItem' }], 'Open'],
    [() => new Submenu(2, 'f').setText('File'), ['plugin:menu|set_text', { rid: 2, kind: 'Submenu', text: 'File' }], null],
    [() => new PredefinedMenuItem(3, 'q').setText('Leave'), ['plugin:menu|set_text', { rid: 3, kind: 'Predefined', text: 'Leave' }], null],
    [() => new CheckMenuItem(4, 'w').isEnabled(), ['plugin:menu|is_enabled', { rid: 4, kind: 'Check' }], true],
    [() => new IconMenuItem(5, 's').setEnabled(false), ['plugin:menu|set_enabled', { rid: 5, kind: 'Icon', enabled: false }], null],
    [() => new CheckMenuItem(4, 'w').isChecked(), ['plugin:menu|is_checked', { rid: 4 }], false],
    [() => new CheckMenuItem(4, 'w').setChecked(true), ['plugin:menu|set_checked', { rid: 4, checked: true }], null],
    [() => new MenuItem(1, 'a').setAccelerator('CmdOrCtrl+Shift+S'), ['plugin:menu|set_accelerator', { rid: 1, kind: 'MenuItem', accelerator: 'CmdOrCtrl+Shift+S' }], null],
    [() => new MenuItem(1, 'a').setAccelerator(null), ['plugin:menu|set_accelerator', { rid: 1, kind: 'MenuItem', accelerator: null }], null],
    [() => new Submenu(2, 'f').setAsWindowsMenuForNSApp(), ['plugin:menu|set_as_windows_menu_for_nsapp', { rid: 2 }], null],
    [() => new Submenu(2, 'f').setAsHelpMenuForNSApp(), ['plugin:menu|set_as_help_menu_for_nsapp', { rid: 2 }], null],
    [() => new MenuItem(1, 'a').close(), ['plugin:resources|close', { rid: 1 }], null],
  ];
  for (const [call, [cmd, args], reply] of itemCommands) {
    test(`${cmd} ${JSON.stringify(args)}`, async () => {
      shell.reply(cmd, reply);
      const result = await call();
      assert.deepEqual(shell.sent(), [[cmd, args]]);
      assert.equal(result, reply === null ? undefined : reply);
    });
  }
});

describe('menus', () => {
  test('nested options go in one request, each action as its own handler', async () => {
    numberNewItems();
    const actions = [];
    const existing = new CheckMenuItem(3, 'wrap');
    await Menu.new({
      id: 'bar',
      action: (id) => actions.push(['menu', id]),
      items: [
        {
          text: 'File',
          items: [
            { id: 'open', text: 'Open', action: (id) => actions.push(['open', id]) },
            { item: 'Separator' },
            { id: 'quit', item: 'Quit' },
          ],
        },
        existing,
        { id: 'dark', text: 'Dark', checked: false },
      ],
    });
    const [[, args]] = shell.sent('plugin:menu|new');
    const menuHandler = args.handler;
    const openHandler = args.options.items[0].items[0].handler;
    assert.deepEqual(args, {
      kind: 'Menu',
      options: {
        id: 'bar',
        items: [
          {
            text: 'File',
            items: [
              { id: 'open', text: 'Open', handler: openHandler },
              { item: 'Separator' },
              { id: 'quit', item: 'Quit' },
            ],
          },
          [3, 'Check'],
          { id: 'dark', text: 'Dark', checked: false },
        ],
      },
      handler: menuHandler,
    });
    assert.notEqual(openHandler, menuHandler);
    // An item without a handler of its own reports on the nearest one above it.
    shell.send(openHandler, 'open');
    shell.send(menuHandler, 'dark');
    await shell.settle();
    assert.deepEqual(actions, [
      ['open', 'open'],
      ['menu', 'dark'],
    ]);
  });

  test('the kind of nested options follows from their members', () => {
    const cases = [
      [{ item: 'Copy', text: 'x', checked: true, items: [], icon: 1 }, 'Predefined'],
      [{ text: 'x', checked: false, items: [], icon: 1 }, 'Check'],
      [{ text: 'x', items: [], icon: 1 }, 'Submenu'],
      [{ text: 'x', icon: 1 }, 'Icon'],
      [{ text: 'x' }, 'MenuItem'],
      [{ text: 'x', checked: undefined }, 'MenuItem'],
    ];
    for (const [options, kind] of cases) assert.equal(inferKind(options), kind, JSON.stringify(options));
  });

  test('append, prepend and insert make option objects into items first, then add [rid, kind]', async () => {
    numberNewItems(20);
    shell.reply('plugin:menu|append', null);
    shell.reply('plugin:menu|prepend', null);
    shell.reply('plugin:menu|insert', null);
    const menu = new Menu(1, 'bar');
    const edit = new Submenu(2, 'edit');
    await menu.append([edit, { text: 'Wrap', checked: true }]);
    await edit.prepend({ item: 'Copy' });
    await menu.insert([{ text: 'Help', items: [] }], 1);
    assert.deepEqual(shell.sent(), [
      ['plugin:menu|new', { kind: 'Check', options: { text: 'Wrap', checked: true } }],
      ['plugin:menu|append', { rid: 1, kind: 'Menu', items: [[2, 'Submenu'], [20, 'Check']] }],
      ['plugin:menu|new', { kind: 'Predefined', options: { item: 'Copy' } }],
      ['plugin:menu|prepend', { rid: 2, kind: 'Submenu', items: [[21, 'Predefined']] }],
      ['plugin:menu|new', { kind: 'Submenu', options: { text: 'Help', items: [] } }],
      ['plugin:menu|insert', { rid: 1, kind: 'Menu', items: [[22, 'Submenu']], position: 1 }],
    ]);
  });

  test('items, get and removeAt give objects of the replied kind', async () => {
    const replies = [
      [1, 'bar', 'Menu'],
      [2, 'file', 'Submenu'],
      [3, 'open', 'MenuItem'],
      [4, 'wrap', 'Check'],
      [5, 'save', 'Icon'],
      [6, 'copy', 'Predefined'],
    ];
    shell.reply('plugin:menu|items', replies);
    shell.reply('plugin:menu|get', ({ id }) => replies.find((r) => r[1] === id) ?? null);
    shell.reply('plugin:menu|remove_at', ({ position }) => (position === 0 ? replies[2] : null));
    const menu = new Menu(1, 'bar');
    const items = await menu.items();
    assert.deepEqual(
      items.map((item) => [item.constructor.name, item.rid, item.id, item.kind]),
      [
        ['Menu', 1, 'bar', 'Menu'],
        ['Submenu', 2, 'file', 'Submenu'],
        ['MenuItem', 3, 'open', 'MenuItem'],
        ['CheckMenuItem', 4, 'wrap', 'Check'],
        ['IconMenuItem', 5, 'save', 'Icon'],
        ['PredefinedMenuItem', 6, 'copy', 'Predefined'],
      ],
    );
    assert.ok((await menu.get('wrap')) instanceof CheckMenuItem);
    assert.equal(await menu.get('none'), null);
    assert.ok((await menu.removeAt(0)) instanceof MenuItem);
    assert.equal(await menu.removeAt(9), null);
    shell.reply('plugin:menu|remove', null);
    await menu.remove(items[3]);
    assert.deepEqual(shell.sent().slice(1), [
      ['plugin:menu|get', { rid: 1, kind: 'Menu', id: 'wrap' }],
      ['plugin:menu|get', { rid: 1, kind: 'Menu', id: 'none' }],
      ['plugin:menu|remove_at', { rid: 1, kind: 'Menu', position: 0 }],
      ['plugin:menu|remove_at', { rid: 1, kind: 'Menu', position: 9 }],
      ['plugin:menu|remove', { rid: 1, kind: 'Menu', item: [4, 'Check'] }],
    ]);
  });

  test('popup, app menu, window menu and the default menu', async () => {
    shell.reply('plugin:menu|popup', null);
    shell.reply('plugin:menu|set_as_app_menu', [30, 'previous']);
    shell.reply('plugin:menu|set_as_window_menu', null);
    shell.reply('plugin:menu|create_default', [31, 'default']);
    const menu = new Menu(1, 'bar');
    await menu.popup();
    await menu.popup({ at: { Logical: { x: 5, y: 6 } }, window: new Window('main') });
    await new Submenu(2, 'file').popup({ at: { Physical: { x: 1, y: 2 } }, window: 'main' });
    const previous = await menu.setAsAppMenu();
    assert.ok(previous instanceof Menu);
    assert.deepEqual([previous.rid, previous.id], [30, 'previous']);
    assert.equal(await menu.setAsWindowMenu(), null);
    await menu.setAsWindowMenu(new Window('main'));
    const fresh = await Menu.default();
    assert.deepEqual([fresh.constructor.name, fresh.rid, fresh.id], ['Menu', 31, 'default']);
    assert.deepEqual(shell.sent(), [
      ['plugin:menu|popup', { rid: 1, kind: 'Menu' }],
      ['plugin:menu|popup', { rid: 1, kind: 'Menu', window: 'main', at: { Logical: { x: 5, y: 6 } } }],
      ['plugin:menu|popup', { rid: 2, kind: 'Submenu', window: 'main', at: { Physical: { x: 1, y: 2 } } }],
      ['plugin:menu|set_as_app_menu', { rid: 1 }],
      ['plugin:menu|set_as_window_menu', { rid: 1 }],
      ['plugin:menu|set_as_window_menu', { rid: 1, window: 'main' }],
      ['plugin:menu|create_default', {}],
    ]);
  });

  test('a refused menu leaves none of its action channels behind', async () => {
    shell.reply('plugin:menu|new', () => {
      throw 'a menu nested deeper than 16';
    });
    const before = window.__WEFT__.callbacks.size;
    await assert.rejects(
      Menu.new({ action: () => {}, items: [{ text: 'a', action: () => {} }] }),
      (reason) => reason === 'a menu nested deeper than 16',
    );
    assert.equal(window.__WEFT__.callbacks.size, before);
  });
});

describe('TrayIcon', () => {
  test('new sends its options with the image as rid and the menu as [rid, kind]; clicks reach the action', async () => {
    shell.reply('plugin:tray|new', [40, 'main-tray']);
    const clicks = [];
    const tray = await TrayIcon.new({
      id: 'main-tray',
      icon: new Image(8),
      menu: new Menu(1, 'bar'),
      tooltip: 'Tolvi PRO',
      showMenuOnLeftClick: false,
      action: (event) => clicks.push(event),
    });
    assert.deepEqual([tray.rid, tray.id], [40, 'main-tray']);
    const [[, args]] = shell.sent();
    assert.deepEqual(args, {
      options: { id: 'main-tray', icon: 8, menu: [1, 'Menu'], tooltip: 'Tolvi PRO', showMenuOnLeftClick: false },
      handler: args.handler,
    });
    const click = {
      type: 'Click',
      id: 'main-tray',
      position: { x: 100, y: 5 },
      rect: { position: { x: 90, y: 0 }, size: { width: 22, height: 22 } },
      button: 'Left',
      buttonState: 'Up',
    };
    shell.send(args.handler, click);
    await shell.settle();
    assert.deepEqual(clicks, [click]);
    assert.ok(shell.hasCallback(channelId(args.handler)));
  });

  test('without an action no handler is sent', async () => {
    shell.reply('plugin:tray|new', [41, 'tray-1']);
    await TrayIcon.new();
    assert.deepEqual(shell.sent(), [['plugin:tray|new', { options: {} }]]);
  });

  test('getById and removeById', async () => {
    shell.reply('plugin:tray|get_by_id', ({ id }) => (id === 'main-tray' ? 42 : null));
    shell.reply('plugin:tray|remove_by_id', null);
    const found = await TrayIcon.getById('main-tray');
    assert.deepEqual([found.rid, found.id], [42, 'main-tray']);
    assert.equal(await TrayIcon.getById('other'), null);
    await TrayIcon.removeById('main-tray');
    assert.deepEqual(shell.sent('plugin:tray|remove_by_id'), [['plugin:tray|remove_by_id', { id: 'main-tray' }]]);
  });

  const tray = new TrayIcon(40, 'main-tray');
  const setters = [
    [() => tray.setIcon(new Image(8)), 'plugin:tray|set_icon', { rid: 40, icon: 8 }],
    [() => tray.setIcon(null), 'plugin:tray|set_icon', { rid: 40, icon: null }],
    [() => tray.setMenu(new Submenu(2, 'file')), 'plugin:tray|set_menu', { rid: 40, menu: [2, 'Submenu'] }],
    [() => tray.setMenu(null), 'plugin:tray|set_menu', { rid: 40, menu: null }],
    [() => tray.setTooltip('Busy'), 'plugin:tray|set_tooltip', { rid: 40, tooltip: 'Busy' }],
    [() => tray.setTitle('Tolvi'), 'plugin:tray|set_title', { rid: 40, title: 'Tolvi' }],
    [() => tray.setVisible(false), 'plugin:tray|set_visible', { rid: 40, visible: false }],
    [() => tray.setShowMenuOnLeftClick(true), 'plugin:tray|set_show_menu_on_left_click', { rid: 40, onLeft: true }],
    [() => tray.setTempDirPath('/tmp'), 'plugin:tray|set_temp_dir_path', { rid: 40, path: '/tmp' }],
    [() => tray.setIconAsTemplate(true), 'plugin:tray|set_icon_as_template', { rid: 40, asTemplate: true }],
    [() => tray.setIconWithAsTemplate(3, false), 'plugin:tray|set_icon_with_as_template', { rid: 40, icon: 3, asTemplate: false }],
    [() => tray.close(), 'plugin:resources|close', { rid: 40 }],
  ];
  for (const [call, cmd, args] of setters) {
    test(`${cmd} ${JSON.stringify(args)}`, async () => {
      shell.reply(cmd, null);
      assert.equal(await call(), undefined);
      assert.deepEqual(shell.sent(), [[cmd, args]]);
    });
  }
});
