// The page API's types: one map from every command the application grants the page to the
// arguments it takes and the reply it gives. `invoke` and every wrapper of this library
// take their types from here, so a command's shape is written down in exactly one place.
//
// Arguments are what a page passes to `invoke`: plain JSON plus the values the bridge
// turns into JSON on the way out (a `Channel`, an `Image` or a menu item, raw bytes).
// Replies are what arrives: plain JSON, or an `ArrayBuffer` for raw-bytes replies.

// ---- Values the bridge serializes --------------------------------------------------------

/** The member the bridge calls to turn an argument object into its JSON form. */
export const SERIALIZE_TO_IPC = '__WEFT_TO_IPC__';

/** An object that the bridge sends as the value its `__WEFT_TO_IPC__` method returns. */
export interface IpcSerializable<T> {
  __WEFT_TO_IPC__(): T;
}

/**
 * Raw bytes as a command argument. The bridge sends a `Uint8Array` or an `ArrayBuffer` as
 * an array of byte values; other typed arrays are not converted, so pass them as a
 * `Uint8Array` over the same buffer.
 */
export type Bytes = Uint8Array | ArrayBuffer | readonly number[];

/**
 * Raw bytes as a reply: an `ArrayBuffer` over the command scheme; an array of byte values
 * when the page has fallen back to posted messages.
 */
export type BytesReply = ArrayBuffer | number[];

/** A channel named in a command argument: a `Channel` object or its `__CHANNEL__:<id>` text. */
export type ChannelArg = IpcSerializable<string> | `__CHANNEL__:${number}`;

// ---- Shared reply forms -------------------------------------------------------------------

/** A size in physical (device) pixels. */
export interface PhysicalSize {
  width: number;
  height: number;
}

/** A position in physical (device) pixels. */
export interface PhysicalPosition {
  x: number;
  y: number;
}

export interface Monitor {
  name: string | null;
  size: PhysicalSize;
  position: PhysicalPosition;
  workArea: { position: PhysicalPosition; size: PhysicalSize };
  scaleFactor: number;
}

export type Theme = 'light' | 'dark';

export interface WebviewInfo {
  windowLabel: string;
  label: string;
}

// ---- Events -------------------------------------------------------------------------------

/** Who an event is for; see the event group in the page API reference for what reaches what. */
export type Target =
  | { kind: 'Any' }
  | { kind: 'AnyLabel'; label: string }
  | { kind: 'App' }
  | { kind: 'Window'; label: string }
  | { kind: 'Webview'; label: string }
  | { kind: 'WebviewWindow'; label: string };

/** A position measured from the web view's top-left corner, in window points. */
export interface DragPosition {
  x: number;
  y: number;
}

/** Payloads of the events the window shell emits itself. */
export interface WeftEvents {
  'weft:window-resized': PhysicalSize;
  'weft:window-moved': PhysicalPosition;
  'weft:close-requested': null;
  'weft:window-destroyed': null;
  'weft:window-focused': null;
  'weft:window-blurred': null;
  'weft:scale-changed': { scaleFactor: number; size: PhysicalSize };
  'weft:theme-changed': Theme;
  'weft:drag-entered': { paths: string[]; position: DragPosition };
  'weft:drag-over': { position: DragPosition };
  'weft:drag-dropped': { paths: string[]; position: DragPosition };
  'weft:drag-left': null;
  'weft:window-created': { label: string };
  'weft:webview-created': { label: string };
}

// ---- Paths --------------------------------------------------------------------------------

/** The base directories of `plugin:path|resolve_directory`, by name and number. */
export const BaseDirectory = {
  Audio: 1,
  Cache: 2,
  Config: 3,
  Data: 4,
  LocalData: 5,
  Document: 6,
  Download: 7,
  Picture: 8,
  Public: 9,
  Video: 10,
  Resource: 11,
  Temp: 12,
  AppConfig: 13,
  AppData: 14,
  AppLocalData: 15,
  AppCache: 16,
  AppLog: 17,
  Desktop: 18,
  Executable: 19,
  Font: 20,
  Home: 21,
  Runtime: 22,
  Template: 23,
} as const;
export type BaseDirectory = (typeof BaseDirectory)[keyof typeof BaseDirectory];
export type BaseDirectoryName = keyof typeof BaseDirectory;

// ---- Images -------------------------------------------------------------------------------

/** Straight (not premultiplied) RGBA pixels, 4 bytes per pixel, rows top to bottom. */
export interface RgbaImage {
  rgba: Bytes;
  width: number;
  height: number;
}

/**
 * An image argument: the rid of an image (or an `Image`), a path to a PNG or ICO file, the
 * bytes of an encoded PNG or ICO, or straight RGBA pixels.
 */
export type ImageArg = number | string | Bytes | RgbaImage | IpcSerializable<number>;

// ---- Menus --------------------------------------------------------------------------------

export type ItemKind = 'Menu' | 'Submenu' | 'MenuItem' | 'Check' | 'Icon' | 'Predefined';

/** An existing menu or item as an argument: `[rid, kind]`, or the object itself. */
export type ItemRef = readonly [rid: number, kind: ItemKind];
export type ItemArg = ItemRef | IpcSerializable<ItemRef>;

/** An item named in a reply. */
export type ItemReply = [rid: number, id: string, kind: ItemKind];

/** The reply of the commands that make a menu, an item or a tray icon. */
export type NewReply = [rid: number, id: string];

/** The metadata shown by the About item. */
export interface AboutMetadata {
  name?: string;
  version?: string;
  shortVersion?: string;
  authors?: string[];
  comments?: string;
  copyright?: string;
  license?: string;
  website?: string;
  websiteLabel?: string;
  credits?: string;
}

export type PredefinedItem =
  | 'Separator'
  | 'Copy'
  | 'Cut'
  | 'Paste'
  | 'SelectAll'
  | 'Undo'
  | 'Redo'
  | 'Minimize'
  | 'Maximize'
  | 'Fullscreen'
  | 'Hide'
  | 'HideOthers'
  | 'ShowAll'
  | 'CloseWindow'
  | 'Quit'
  | 'Services'
  | { About: AboutMetadata | null };

/**
 * Accelerator text such as `CmdOrCtrl+Shift+S`: modifiers (`CmdOrCtrl`, `CommandOrControl`,
 * `Cmd`, `Command`, `Super`, `Ctrl`, `Control`, `Alt`, `Option`, `Shift`) and a key, joined by `+`.
 */
export type Accelerator = string;

interface TextItemWire {
  id?: string;
  text: string;
  enabled?: boolean;
  accelerator?: Accelerator | null;
  handler?: ChannelArg;
}

/**
 * Items nested in `options.items`. Their kind follows from their members: `item` makes a
 * predefined item, `checked` a check item, `items` a submenu, `icon` an icon item, and
 * anything else a plain item. Each may name its own `handler` channel.
 */
export type NestedItem =
  | NestedPredefined
  | NestedCheck
  | NestedSubmenu
  | NestedIcon
  | NestedMenuItem;
export interface NestedMenuItem extends TextItemWire {}
export interface NestedCheck extends TextItemWire {
  checked: boolean;
}
export interface NestedIcon extends TextItemWire {
  icon: ImageArg;
}
export interface NestedSubmenu {
  id?: string;
  text: string;
  enabled?: boolean;
  items: readonly (ItemArg | NestedItem)[];
  handler?: ChannelArg;
}
export interface NestedPredefined {
  id?: string;
  item: PredefinedItem;
  text?: string;
  handler?: ChannelArg;
}

export interface MenuWireOptions {
  id?: string;
  items?: readonly (ItemArg | NestedItem)[];
}
export interface SubmenuWireOptions {
  id?: string;
  text?: string;
  enabled?: boolean;
  items?: readonly (ItemArg | NestedItem)[];
}
export interface MenuItemWireOptions {
  id?: string;
  text?: string;
  enabled?: boolean;
  accelerator?: Accelerator | null;
}
export interface CheckWireOptions extends MenuItemWireOptions {
  checked?: boolean;
}
export interface IconWireOptions extends MenuItemWireOptions {
  icon?: ImageArg | null;
}
export interface PredefinedWireOptions {
  id?: string;
  text?: string;
  item: PredefinedItem;
}

/** Arguments of `plugin:menu|new`, by kind. */
export type NewMenuArgs = { handler?: ChannelArg } & (
  | { kind: 'Menu'; options?: MenuWireOptions }
  | { kind: 'Submenu'; options?: SubmenuWireOptions }
  | { kind: 'MenuItem'; options?: MenuItemWireOptions }
  | { kind: 'Check'; options?: CheckWireOptions }
  | { kind: 'Icon'; options?: IconWireOptions }
  | { kind: 'Predefined'; options: PredefinedWireOptions }
);

/** Where a popup menu opens, relative to the window's content. */
export type PopupPosition = { Logical: { x: number; y: number } } | { Physical: { x: number; y: number } };

// ---- Tray ---------------------------------------------------------------------------------

export interface TrayWireOptions {
  /** The icon's id; a unique one is made when absent. An id in use is refused. */
  id?: string;
  icon?: ImageArg;
  /** The menu (a `Menu` or `Submenu`) the icon shows. */
  menu?: ItemArg;
  tooltip?: string;
  title?: string;
  tempDirPath?: string;
  iconAsTemplate?: boolean;
  menuOnLeftClick?: boolean;
  showMenuOnLeftClick?: boolean;
}

/**
 * What a tray icon's handler channel receives. This platform's tray protocol reports
 * clicks only: no double clicks and no pointer enter, move or leave.
 */
export interface TrayIconEvent {
  type: 'Click';
  id: string;
  position: PhysicalPosition;
  rect: { position: PhysicalPosition; size: PhysicalSize };
  button: 'Left' | 'Right' | 'Middle';
  buttonState: 'Up' | 'Down';
}

// ---- The map ------------------------------------------------------------------------------

type NoArgs = Record<string, never>;
type Entry<A, R> = { args: A; reply: R };
/** The window selector: absent, null or "" is the calling page's own window. */
type WindowArgs = { label?: string | null };
type WebviewArgs = { label?: string | null };
type Rid = { rid: number };
type RidKind = { rid: number; kind: ItemKind };

/** Every command the application grants the page, by full name. */
export interface Commands {
  // app
  'plugin:app|name': Entry<NoArgs, string>;
  'plugin:app|version': Entry<NoArgs, string>;
  'plugin:app|identifier': Entry<NoArgs, string>;
  'plugin:app|bundle_type': Entry<NoArgs, string | null>;
  'plugin:app|weft_version': Entry<NoArgs, string>;
  'plugin:app|supports_multiple_windows': Entry<NoArgs, boolean>;
  'plugin:app|register_listener': Entry<{ event: string; handler: ChannelArg }, null>;
  'plugin:app|remove_listener': Entry<{ event: string; channelId: number }, null>;

  // event
  'plugin:event|listen': Entry<{ event: string; target: Target; handler: number }, number>;
  'plugin:event|unlisten': Entry<{ event: string; eventId: number }, null>;
  'plugin:event|emit': Entry<{ event: string; payload?: unknown }, null>;
  'plugin:event|emit_to': Entry<{ target: Target; event: string; payload?: unknown }, null>;

  // path
  'plugin:path|normalize': Entry<{ path: string }, string>;
  'plugin:path|join': Entry<{ paths: readonly string[] }, string>;
  'plugin:path|resolve': Entry<{ paths: readonly string[] }, string>;
  'plugin:path|dirname': Entry<{ path: string }, string>;
  'plugin:path|basename': Entry<{ path: string; ext?: string | null }, string>;
  'plugin:path|extname': Entry<{ path: string }, string>;
  'plugin:path|is_absolute': Entry<{ path: string }, boolean>;
  'plugin:path|resolve_directory': Entry<
    { directory: BaseDirectory | BaseDirectoryName; path?: string | null },
    string
  >;

  // window
  'plugin:window|is_always_on_top': Entry<WindowArgs, boolean>;
  'plugin:window|is_closable': Entry<WindowArgs, boolean>;
  'plugin:window|is_decorated': Entry<WindowArgs, boolean>;
  'plugin:window|is_enabled': Entry<WindowArgs, boolean>;
  'plugin:window|is_focused': Entry<WindowArgs, boolean>;
  'plugin:window|is_fullscreen': Entry<WindowArgs, boolean>;
  'plugin:window|is_maximizable': Entry<WindowArgs, boolean>;
  'plugin:window|is_maximized': Entry<WindowArgs, boolean>;
  'plugin:window|is_minimizable': Entry<WindowArgs, boolean>;
  'plugin:window|is_minimized': Entry<WindowArgs, boolean>;
  'plugin:window|is_resizable': Entry<WindowArgs, boolean>;
  'plugin:window|is_visible': Entry<WindowArgs, boolean>;
  'plugin:window|inner_size': Entry<WindowArgs, PhysicalSize>;
  'plugin:window|outer_size': Entry<WindowArgs, PhysicalSize>;
  'plugin:window|inner_position': Entry<WindowArgs, PhysicalPosition>;
  'plugin:window|outer_position': Entry<WindowArgs, PhysicalPosition>;
  'plugin:window|scale_factor': Entry<WindowArgs, number>;
  'plugin:window|title': Entry<WindowArgs, string>;
  'plugin:window|theme': Entry<WindowArgs, Theme>;
  'plugin:window|current_monitor': Entry<WindowArgs, Monitor | null>;
  'plugin:window|primary_monitor': Entry<WindowArgs, Monitor | null>;
  'plugin:window|available_monitors': Entry<WindowArgs, Monitor[]>;
  'plugin:window|set_title': Entry<WindowArgs & { value: string }, null>;
  'plugin:window|internal_toggle_maximize': Entry<WindowArgs, null>;
  'plugin:window|get_all_windows': Entry<NoArgs, string[]>;
  'plugin:window|cursor_position': Entry<NoArgs, PhysicalPosition>;
  'plugin:window|monitor_from_point': Entry<{ x: number; y: number }, Monitor | null>;
  /** Always refused on this platform. */
  'plugin:window|activity_name': Entry<NoArgs, string>;
  /** Always refused on this platform. */
  'plugin:window|scene_identifier': Entry<NoArgs, string>;

  // webview
  'plugin:webview|get_all_webviews': Entry<NoArgs, WebviewInfo[]>;
  'plugin:webview|webview_position': Entry<WebviewArgs, PhysicalPosition>;
  'plugin:webview|webview_size': Entry<WebviewArgs, PhysicalSize>;
  /** Granted, but the web inspector is never opened: always refused. */
  'plugin:webview|internal_toggle_devtools': Entry<NoArgs, null>;

  // image
  'plugin:image|new': Entry<{ rgba: Bytes; width: number; height: number }, number>;
  'plugin:image|from_bytes': Entry<{ bytes: Bytes }, number>;
  'plugin:image|from_path': Entry<{ path: string }, number>;
  'plugin:image|rgba': Entry<Rid, BytesReply>;
  'plugin:image|size': Entry<Rid, PhysicalSize>;

  // menu
  'plugin:menu|new': Entry<NewMenuArgs, NewReply>;
  'plugin:menu|append': Entry<RidKind & { items: readonly ItemArg[] }, null>;
  'plugin:menu|prepend': Entry<RidKind & { items: readonly ItemArg[] }, null>;
  'plugin:menu|insert': Entry<RidKind & { items: readonly ItemArg[]; position: number }, null>;
  'plugin:menu|remove': Entry<RidKind & { item: ItemArg }, null>;
  'plugin:menu|remove_at': Entry<RidKind & { position: number }, ItemReply | null>;
  'plugin:menu|items': Entry<RidKind, ItemReply[]>;
  'plugin:menu|get': Entry<RidKind & { id: string }, ItemReply | null>;
  'plugin:menu|popup': Entry<
    RidKind & { window?: string | null; at?: PopupPosition | null },
    null
  >;
  'plugin:menu|create_default': Entry<NoArgs, NewReply>;
  'plugin:menu|set_as_app_menu': Entry<Rid, NewReply | null>;
  'plugin:menu|set_as_window_menu': Entry<Rid & { window?: string | null }, NewReply | null>;
  'plugin:menu|set_as_windows_menu_for_nsapp': Entry<Rid, null>;
  'plugin:menu|set_as_help_menu_for_nsapp': Entry<Rid, null>;
  'plugin:menu|text': Entry<RidKind, string>;
  'plugin:menu|set_text': Entry<RidKind & { text: string }, null>;
  'plugin:menu|is_enabled': Entry<RidKind, boolean>;
  'plugin:menu|set_enabled': Entry<RidKind & { enabled: boolean }, null>;
  'plugin:menu|is_checked': Entry<Rid, boolean>;
  'plugin:menu|set_checked': Entry<Rid & { checked: boolean }, null>;
  'plugin:menu|set_accelerator': Entry<RidKind & { accelerator: Accelerator | null }, null>;
  'plugin:menu|set_icon': Entry<Rid & { icon: ImageArg | null }, null>;

  // resources
  'plugin:resources|close': Entry<Rid, null>;

  // tray
  'plugin:tray|new': Entry<{ options?: TrayWireOptions; handler?: ChannelArg }, NewReply>;
  'plugin:tray|get_by_id': Entry<{ id: string }, number | null>;
  'plugin:tray|remove_by_id': Entry<{ id: string }, null>;
  'plugin:tray|set_icon': Entry<Rid & { icon: ImageArg | null }, null>;
  'plugin:tray|set_menu': Entry<Rid & { menu: ItemArg | null }, null>;
  'plugin:tray|set_tooltip': Entry<Rid & { tooltip: string }, null>;
  'plugin:tray|set_title': Entry<Rid & { title: string }, null>;
  'plugin:tray|set_visible': Entry<Rid & { visible: boolean }, null>;
  'plugin:tray|set_show_menu_on_left_click': Entry<Rid & { onLeft: boolean }, null>;
  'plugin:tray|set_temp_dir_path': Entry<Rid & { path: string }, null>;
  'plugin:tray|set_icon_as_template': Entry<Rid & { asTemplate: boolean }, null>;
  'plugin:tray|set_icon_with_as_template': Entry<
    Rid & { icon: ImageArg | null; asTemplate: boolean },
    null
  >;
}

/** The full name of a granted command, e.g. `"plugin:window|inner_size"`. */
export type Command = keyof Commands;
/** The arguments `invoke` takes for command `C`. */
export type CommandArgs<C extends Command> = Commands[C]['args'];
/** What `invoke` resolves with for command `C`. */
export type CommandReply<C extends Command> = Commands[C]['reply'];
