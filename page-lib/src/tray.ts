// The tray group: the application's icon in the desktop's status area. Tray icons belong to
// the application, not to a page: they stay when the page that made them navigates away,
// and a later page finds them again with `TrayIcon.getById`.

import type { ImageArg, ItemArg, TrayIconEvent, TrayWireOptions } from './commands.js';
import { Channel, Resource, bridge, invoke } from './core.js';

export type { TrayIconEvent };

/** The options `plugin:tray|new` takes, and a handler for the icon's clicks. */
export interface TrayIconOptions extends TrayWireOptions {
  /** Called for each click on the icon. */
  action?: (event: TrayIconEvent) => void;
}

export class TrayIcon extends Resource {
  /** The icon's id. */
  readonly id: string;

  constructor(rid: number, id: string) {
    super(rid);
    this.id = id;
  }

  static async new(options: TrayIconOptions = {}): Promise<TrayIcon> {
    const { action, ...wire } = options;
    const handler = action === undefined ? undefined : new Channel<TrayIconEvent>(action);
    const args: { options: TrayWireOptions; handler?: Channel<TrayIconEvent> } = { options: wire };
    if (handler !== undefined) args.handler = handler;
    try {
      const [rid, id] = await invoke('plugin:tray|new', args);
      return new TrayIcon(rid, id);
    } catch (error) {
      if (handler !== undefined) bridge().unregisterCallback(handler.id);
      throw error;
    }
  }

  /** The tray icon with this id, made by this page or an earlier one, or `null`. */
  static async getById(id: string): Promise<TrayIcon | null> {
    const rid = await invoke('plugin:tray|get_by_id', { id });
    return rid === null ? null : new TrayIcon(rid, id);
  }

  /** Takes the tray icon with this id off the desktop. */
  static async removeById(id: string): Promise<void> {
    await invoke('plugin:tray|remove_by_id', { id });
  }

  /** Sets or (with `null`) removes the icon's image. */
  async setIcon(icon: ImageArg | null): Promise<void> {
    await invoke('plugin:tray|set_icon', { rid: this.rid, icon });
  }
  /** Sets or (with `null`) removes the menu (a `Menu` or `Submenu`). */
  async setMenu(menu: ItemArg | null): Promise<void> {
    await invoke('plugin:tray|set_menu', { rid: this.rid, menu });
  }
  async setTooltip(tooltip: string): Promise<void> {
    await invoke('plugin:tray|set_tooltip', { rid: this.rid, tooltip });
  }
  async setTitle(title: string): Promise<void> {
    await invoke('plugin:tray|set_title', { rid: this.rid, title });
  }
  /** Shows or hides the icon. */
  async setVisible(visible: boolean): Promise<void> {
    await invoke('plugin:tray|set_visible', { rid: this.rid, visible });
  }
  /** Whether a left click shows the menu. */
  async setShowMenuOnLeftClick(onLeft: boolean): Promise<void> {
    await invoke('plugin:tray|set_show_menu_on_left_click', { rid: this.rid, onLeft });
  }
  /** Accepted; icons travel as pixels here, so no files are written. */
  async setTempDirPath(path: string): Promise<void> {
    await invoke('plugin:tray|set_temp_dir_path', { rid: this.rid, path });
  }
  /** Accepted; no effect on this platform. */
  async setIconAsTemplate(asTemplate: boolean): Promise<void> {
    await invoke('plugin:tray|set_icon_as_template', { rid: this.rid, asTemplate });
  }
  /** Sets the icon (as `setIcon`) and the template flag together. */
  async setIconWithAsTemplate(icon: ImageArg | null, asTemplate: boolean): Promise<void> {
    await invoke('plugin:tray|set_icon_with_as_template', { rid: this.rid, icon, asTemplate });
  }
}
