// The menu group: menus and menu items built by the page, shown as a window's menu bar, as
// the application menu, as a popup or in the tray. Activations reach the page through the
// `action` callbacks, which the library wires to handler channels.

import {
  SERIALIZE_TO_IPC,
  type Accelerator,
  type ImageArg,
  type ItemArg,
  type ItemKind,
  type ItemRef,
  type ItemReply,
  type NestedItem,
  type NewMenuArgs,
  type NewReply,
  type PopupPosition,
  type PredefinedItem,
} from './commands.js';
import { Channel, Resource, bridge, invoke } from './core.js';

/** Called with the activated item's id. */
export type ItemAction = (id: string) => void;

interface ItemOptionsBase {
  /** The item's id; a unique one is made when absent. */
  id?: string;
  /**
   * Called on each activation of this item, or of any item below it that has no action of
   * its own.
   */
  action?: ItemAction;
}

export interface MenuItemOptions extends ItemOptionsBase {
  text: string;
  enabled?: boolean;
  accelerator?: Accelerator | null;
}

export interface CheckMenuItemOptions extends MenuItemOptions {
  checked?: boolean;
}

export interface IconMenuItemOptions extends MenuItemOptions {
  icon?: ImageArg | null;
}

export interface PredefinedMenuItemOptions extends ItemOptionsBase {
  item: PredefinedItem;
  text?: string;
}

export interface SubmenuOptions extends ItemOptionsBase {
  text: string;
  enabled?: boolean;
  items?: readonly MenuItemLike[];
}

export interface MenuOptions extends ItemOptionsBase {
  items?: readonly MenuItemLike[];
}

/**
 * An item given by its options inside a menu's `items`. Its kind follows from its members:
 * `item` makes a predefined item, `checked` a check item, `items` a submenu, `icon` an icon
 * item, anything else a plain item.
 */
export type ItemOptions =
  | PredefinedMenuItemOptions
  | (CheckMenuItemOptions & { checked: boolean })
  | (SubmenuOptions & { items: readonly MenuItemLike[] })
  | (IconMenuItemOptions & { icon: ImageArg })
  | MenuItemOptions;

/** An existing menu or item, or the options of a new one. */
export type MenuItemLike = MenuItemBase | ItemOptions;

/** Where and in which window a popup menu opens. */
export interface PopupOptions {
  /** Relative to the window's content; the pointer's position by default. */
  at?: PopupPosition;
  /** The window (or its label); this page's window by default. */
  window?: { readonly label: string } | string;
}

// ---- Options to arguments -----------------------------------------------------------------

/** The kind the native side gives an item from its options. */
export function inferKind(options: ItemOptions): Exclude<ItemKind, 'Menu'> {
  const members = options as { item?: unknown; checked?: unknown; items?: unknown; icon?: unknown };
  if (members.item !== undefined) return 'Predefined';
  if (members.checked !== undefined) return 'Check';
  if (members.items !== undefined) return 'Submenu';
  if (members.icon !== undefined) return 'Icon';
  return 'MenuItem';
}

// Channels made for actions while building one request; if the request fails they are
// dropped again.
class ActionChannels {
  readonly made: Channel<string>[] = [];

  channel(action: ItemAction): Channel<string> {
    const channel = new Channel<string>(action);
    this.made.push(channel);
    return channel;
  }

  drop(): void {
    for (const channel of this.made) bridge().unregisterCallback(channel.id);
  }

  // The options as sent: `action` becomes a `handler` channel, nested items likewise.
  options(options: ItemOptionsBase & { items?: readonly MenuItemLike[] }): Record<string, unknown> {
    const { action, items, ...rest } = options;
    const out: Record<string, unknown> = { ...rest };
    if (items !== undefined) out['items'] = items.map((item) => this.nested(item));
    if (action !== undefined) out['handler'] = this.channel(action);
    return out;
  }

  nested(item: MenuItemLike): ItemArg | NestedItem {
    return item instanceof MenuItemBase ? item : (this.options(item) as unknown as NestedItem);
  }
}

async function create(
  kind: NewMenuArgs['kind'],
  options: ItemOptionsBase & { items?: readonly MenuItemLike[] },
): Promise<NewReply> {
  const channels = new ActionChannels();
  const { action, ...rest } = options;
  const args: Record<string, unknown> = { kind, options: channels.options(rest) };
  if (action !== undefined) args['handler'] = channels.channel(action);
  try {
    return await invoke('plugin:menu|new', args as unknown as NewMenuArgs);
  } catch (error) {
    channels.drop();
    throw error;
  }
}

/** Makes an item from its options, of the kind the options imply. */
export async function itemFromOptions(options: ItemOptions): Promise<MenuItemBase> {
  switch (inferKind(options)) {
    case 'Predefined':
      return PredefinedMenuItem.new(options as PredefinedMenuItemOptions);
    case 'Check':
      return CheckMenuItem.new(options as CheckMenuItemOptions);
    case 'Submenu':
      return Submenu.new(options as SubmenuOptions);
    case 'Icon':
      return IconMenuItem.new(options as IconMenuItemOptions);
    case 'MenuItem':
      return MenuItem.new(options as MenuItemOptions);
  }
}

/** The object for an item named in a reply. */
export function itemFromReply([rid, id, kind]: ItemReply): MenuItemBase {
  switch (kind) {
    case 'Menu':
      return new Menu(rid, id);
    case 'Submenu':
      return new Submenu(rid, id);
    case 'MenuItem':
      return new MenuItem(rid, id);
    case 'Check':
      return new CheckMenuItem(rid, id);
    case 'Icon':
      return new IconMenuItem(rid, id);
    case 'Predefined':
      return new PredefinedMenuItem(rid, id);
  }
}

async function toRefs(items: MenuItemLike | readonly MenuItemLike[]): Promise<MenuItemBase[]> {
  const list: readonly MenuItemLike[] = Array.isArray(items) ? items : [items as MenuItemLike];
  const refs: MenuItemBase[] = [];
  for (const item of list) {
    refs.push(item instanceof MenuItemBase ? item : await itemFromOptions(item));
  }
  return refs;
}

function windowLabel(window: PopupOptions['window']): string | undefined {
  return typeof window === 'string' ? window : window?.label;
}

// ---- Items --------------------------------------------------------------------------------

/** A menu or menu item held by resource id. It goes to commands as `[rid, kind]`. */
export abstract class MenuItemBase extends Resource {
  /** The item's id, which its action receives. */
  readonly id: string;
  readonly kind: ItemKind;

  protected constructor(rid: number, id: string, kind: ItemKind) {
    super(rid);
    this.id = id;
    this.kind = kind;
  }

  [SERIALIZE_TO_IPC](): ItemRef {
    return [this.rid, this.kind];
  }
}

abstract class TextItem extends MenuItemBase {
  text(): Promise<string> {
    return invoke('plugin:menu|text', { rid: this.rid, kind: this.kind });
  }
  async setText(text: string): Promise<void> {
    await invoke('plugin:menu|set_text', { rid: this.rid, kind: this.kind, text });
  }
  isEnabled(): Promise<boolean> {
    return invoke('plugin:menu|is_enabled', { rid: this.rid, kind: this.kind });
  }
  async setEnabled(enabled: boolean): Promise<void> {
    await invoke('plugin:menu|set_enabled', { rid: this.rid, kind: this.kind, enabled });
  }
}

abstract class AcceleratorItem extends TextItem {
  /** Sets or (with `null`) removes the keyboard shortcut, e.g. `CmdOrCtrl+Shift+S`. */
  async setAccelerator(accelerator: Accelerator | null): Promise<void> {
    await invoke('plugin:menu|set_accelerator', { rid: this.rid, kind: this.kind, accelerator });
  }
}

export class MenuItem extends AcceleratorItem {
  constructor(rid: number, id: string) {
    super(rid, id, 'MenuItem');
  }

  static async new(options: MenuItemOptions): Promise<MenuItem> {
    const [rid, id] = await create('MenuItem', options);
    return new MenuItem(rid, id);
  }
}

export class CheckMenuItem extends AcceleratorItem {
  constructor(rid: number, id: string) {
    super(rid, id, 'Check');
  }

  static async new(options: CheckMenuItemOptions): Promise<CheckMenuItem> {
    const [rid, id] = await create('Check', options);
    return new CheckMenuItem(rid, id);
  }

  isChecked(): Promise<boolean> {
    return invoke('plugin:menu|is_checked', { rid: this.rid });
  }
  async setChecked(checked: boolean): Promise<void> {
    await invoke('plugin:menu|set_checked', { rid: this.rid, checked });
  }
}

export class IconMenuItem extends AcceleratorItem {
  constructor(rid: number, id: string) {
    super(rid, id, 'Icon');
  }

  static async new(options: IconMenuItemOptions): Promise<IconMenuItem> {
    const [rid, id] = await create('Icon', options);
    return new IconMenuItem(rid, id);
  }

  /** Sets or (with `null`) removes the icon. */
  async setIcon(icon: ImageArg | null): Promise<void> {
    await invoke('plugin:menu|set_icon', { rid: this.rid, icon });
  }
}

/** An item with a built-in effect (Copy, Quit, a separator, ...). */
export class PredefinedMenuItem extends MenuItemBase {
  constructor(rid: number, id: string) {
    super(rid, id, 'Predefined');
  }

  static async new(options: PredefinedMenuItemOptions): Promise<PredefinedMenuItem> {
    const [rid, id] = await create('Predefined', options);
    return new PredefinedMenuItem(rid, id);
  }

  text(): Promise<string> {
    return invoke('plugin:menu|text', { rid: this.rid, kind: this.kind });
  }
  async setText(text: string): Promise<void> {
    await invoke('plugin:menu|set_text', { rid: this.rid, kind: this.kind, text });
  }
}

// ---- Menus --------------------------------------------------------------------------------

// What menus and submenus share: their list of items and popping up.
class Items {
  constructor(
    private readonly rid: number,
    private readonly kind: 'Menu' | 'Submenu',
  ) {}

  async append(items: MenuItemLike | readonly MenuItemLike[]): Promise<void> {
    await invoke('plugin:menu|append', { rid: this.rid, kind: this.kind, items: await toRefs(items) });
  }
  async prepend(items: MenuItemLike | readonly MenuItemLike[]): Promise<void> {
    await invoke('plugin:menu|prepend', { rid: this.rid, kind: this.kind, items: await toRefs(items) });
  }
  async insert(items: MenuItemLike | readonly MenuItemLike[], position: number): Promise<void> {
    const refs = await toRefs(items);
    await invoke('plugin:menu|insert', { rid: this.rid, kind: this.kind, items: refs, position });
  }
  async remove(item: MenuItemBase): Promise<void> {
    await invoke('plugin:menu|remove', { rid: this.rid, kind: this.kind, item });
  }
  async removeAt(position: number): Promise<MenuItemBase | null> {
    const removed = await invoke('plugin:menu|remove_at', { rid: this.rid, kind: this.kind, position });
    return removed === null ? null : itemFromReply(removed);
  }
  async items(): Promise<MenuItemBase[]> {
    const items = await invoke('plugin:menu|items', { rid: this.rid, kind: this.kind });
    return items.map(itemFromReply);
  }
  async get(id: string): Promise<MenuItemBase | null> {
    const found = await invoke('plugin:menu|get', { rid: this.rid, kind: this.kind, id });
    return found === null ? null : itemFromReply(found);
  }
  async popup(options: PopupOptions): Promise<void> {
    const args: { rid: number; kind: ItemKind; window?: string; at?: PopupPosition } = {
      rid: this.rid,
      kind: this.kind,
    };
    const window = windowLabel(options.window);
    if (window !== undefined) args.window = window;
    if (options.at !== undefined) args.at = options.at;
    await invoke('plugin:menu|popup', args);
  }
}

/** A submenu: a titled list of items inside a menu. */
export class Submenu extends TextItem {
  readonly #items: Items;

  constructor(rid: number, id: string) {
    super(rid, id, 'Submenu');
    this.#items = new Items(rid, 'Submenu');
  }

  static async new(options: SubmenuOptions): Promise<Submenu> {
    const [rid, id] = await create('Submenu', options);
    return new Submenu(rid, id);
  }

  /** Adds items at the end; option objects become new items first. */
  append(items: MenuItemLike | readonly MenuItemLike[]): Promise<void> {
    return this.#items.append(items);
  }
  prepend(items: MenuItemLike | readonly MenuItemLike[]): Promise<void> {
    return this.#items.prepend(items);
  }
  insert(items: MenuItemLike | readonly MenuItemLike[], position: number): Promise<void> {
    return this.#items.insert(items, position);
  }
  remove(item: MenuItemBase): Promise<void> {
    return this.#items.remove(item);
  }
  /** Removes the item at `position`; resolves with it, or `null` when there was none. */
  removeAt(position: number): Promise<MenuItemBase | null> {
    return this.#items.removeAt(position);
  }
  items(): Promise<MenuItemBase[]> {
    return this.#items.items();
  }
  /** The item with this id, searched through nested submenus, or `null`. */
  get(id: string): Promise<MenuItemBase | null> {
    return this.#items.get(id);
  }
  /** Shows the submenu as a context menu of a window. */
  popup(options: PopupOptions = {}): Promise<void> {
    return this.#items.popup(options);
  }
  /** Records the submenu's role as the Window menu (no visible effect on this platform). */
  async setAsWindowsMenuForNSApp(): Promise<void> {
    await invoke('plugin:menu|set_as_windows_menu_for_nsapp', { rid: this.rid });
  }
  /** Records the submenu's role as the Help menu (no visible effect on this platform). */
  async setAsHelpMenuForNSApp(): Promise<void> {
    await invoke('plugin:menu|set_as_help_menu_for_nsapp', { rid: this.rid });
  }
}

/** A menu: a menu bar, or a context menu. */
export class Menu extends MenuItemBase {
  readonly #items: Items;

  constructor(rid: number, id: string) {
    super(rid, id, 'Menu');
    this.#items = new Items(rid, 'Menu');
  }

  static async new(options: MenuOptions = {}): Promise<Menu> {
    const [rid, id] = await create('Menu', options);
    return new Menu(rid, id);
  }

  /** A new menu equal to the application's default menu. */
  static async default(): Promise<Menu> {
    const [rid, id] = await invoke('plugin:menu|create_default');
    return new Menu(rid, id);
  }

  /** Adds items at the end; option objects become new items first. */
  append(items: MenuItemLike | readonly MenuItemLike[]): Promise<void> {
    return this.#items.append(items);
  }
  prepend(items: MenuItemLike | readonly MenuItemLike[]): Promise<void> {
    return this.#items.prepend(items);
  }
  insert(items: MenuItemLike | readonly MenuItemLike[], position: number): Promise<void> {
    return this.#items.insert(items, position);
  }
  remove(item: MenuItemBase): Promise<void> {
    return this.#items.remove(item);
  }
  /** Removes the item at `position`; resolves with it, or `null` when there was none. */
  removeAt(position: number): Promise<MenuItemBase | null> {
    return this.#items.removeAt(position);
  }
  items(): Promise<MenuItemBase[]> {
    return this.#items.items();
  }
  /** The item with this id, searched through nested submenus, or `null`. */
  get(id: string): Promise<MenuItemBase | null> {
    return this.#items.get(id);
  }
  /** Shows the menu as a context menu of a window, by default at the pointer. */
  popup(options: PopupOptions = {}): Promise<void> {
    return this.#items.popup(options);
  }

  /**
   * Makes this the application menu: the menu bar of every window, now and later. Resolves
   * with the menu it replaces, or `null`.
   */
  async setAsAppMenu(): Promise<Menu | null> {
    const previous = await invoke('plugin:menu|set_as_app_menu', { rid: this.rid });
    return previous === null ? null : new Menu(previous[0], previous[1]);
  }

  /**
   * Makes this the menu bar of a window (this page's window by default). Resolves with the
   * menu it replaces, or `null`.
   */
  async setAsWindowMenu(window?: { readonly label: string } | string): Promise<Menu | null> {
    const label = windowLabel(window);
    const previous = await invoke(
      'plugin:menu|set_as_window_menu',
      label === undefined ? { rid: this.rid } : { rid: this.rid, window: label },
    );
    return previous === null ? null : new Menu(previous[0], previous[1]);
  }
}
