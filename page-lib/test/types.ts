// Compile-time checks of the page API's types (`npm test` runs tsc over this file first).
// Each `@ts-expect-error` line must fail to type-check: a wrong command, argument or
// payload that the map lets through breaks the build of this file.

import {
  CheckMenuItem,
  Image,
  Menu,
  TrayIcon,
  emit,
  emitTo,
  getCurrentWindow,
  invoke,
  listen,
  path,
  type Command,
  type CommandReply,
  type Event,
  type Monitor,
  type PhysicalSize,
} from '../dist/index.js';

export async function checks(): Promise<void> {
  // Replies carry their command's type.
  const size: PhysicalSize = await invoke('plugin:window|inner_size');
  const monitors: Monitor[] = await invoke('plugin:window|available_monitors', { label: 'main' });
  const rgba: ArrayBuffer | number[] = await invoke('plugin:image|rgba', { rid: 1 });
  // @ts-expect-error the title is a string, not a size
  const wrong: PhysicalSize = await invoke('plugin:window|title');

  // Arguments are checked per command; all-optional ones may be left out.
  await invoke('plugin:window|set_title', { value: 'Reports' });
  // @ts-expect-error set_title needs its value
  await invoke('plugin:window|set_title');
  // @ts-expect-error set_title needs its value
  await invoke('plugin:window|set_title', { label: 'main' });
  // @ts-expect-error paths is a list
  await invoke('plugin:path|join', { paths: 'a/b' });
  // @ts-expect-error no such argument
  await invoke('plugin:app|name', { label: 'main' });
  await invoke('plugin:path|resolve_directory', { directory: 'AppData', path: 'db' });
  // @ts-expect-error not a base directory name
  await invoke('plugin:path|resolve_directory', { directory: 'Music' });
  // @ts-expect-error a predefined item needs its options
  await invoke('plugin:menu|new', { kind: 'Predefined' });
  await invoke('plugin:menu|new', { kind: 'Predefined', options: { item: { About: null } } });
  // @ts-expect-error not a predefined item
  await invoke('plugin:menu|new', { kind: 'Predefined', options: { item: 'Print' } });

  // Only granted commands exist.
  // @ts-expect-error close is not granted
  await invoke('plugin:window|close');
  // @ts-expect-error the channel-data fetch is the bridge's own
  await invoke('plugin:__weft_channel__|fetch');
  const granted: Command = 'plugin:tray|set_icon_with_as_template';
  const reply: CommandReply<'plugin:tray|get_by_id'> = null;

  // Built-in events have typed payloads and targets are checked.
  await listen('weft:window-resized', (event) => event.payload.width + event.payload.height);
  // @ts-expect-error a resize has no x
  await listen('weft:window-resized', (event) => event.payload.x);
  await getCurrentWindow().listen('weft:theme-changed', (event) => {
    const theme: 'light' | 'dark' = event.payload;
    return theme;
  });
  // @ts-expect-error a built-in event keeps its payload type
  await listen('weft:window-resized', (event: Event<string>) => event.payload.length);
  await listen<{ id: number }>('order-saved', (event) => event.payload.id);
  await emit('weft:theme-changed', 'dark');
  // @ts-expect-error not a theme
  await emit('weft:theme-changed', 'blue');
  await emitTo({ kind: 'Window', label: 'main' }, 'order-saved', { id: 1 });
  // @ts-expect-error a Window target needs its label
  await emitTo({ kind: 'Window' }, 'order-saved');

  // Classes over the resource groups.
  const icon = await Image.new(new Uint8ClampedArray(4), 1, 1);
  const menu = await Menu.new({
    items: [
      { text: 'File', items: [{ text: 'Open', accelerator: 'CmdOrCtrl+O', action: (id) => id.length }] },
      await CheckMenuItem.new({ text: 'Wrap', checked: true }),
      { text: 'Save', icon },
      { item: 'Separator' },
    ],
  });
  await TrayIcon.new({ icon, menu, action: (event) => event.button === 'Left' });
  // @ts-expect-error tray clicks have no such button
  await TrayIcon.new({ action: (event) => event.button === 'Back' });
  await path.join('a', 'b');

  void [size, monitors, rgba, wrong, granted, reply];
}
