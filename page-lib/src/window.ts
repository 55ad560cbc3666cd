// The window group: queries about a window, its title, maximize toggling, monitors and the
// events of one window.

import type { Monitor, PhysicalPosition, PhysicalSize, Theme, WeftEvents } from './commands.js';
import { currentLabels, invoke } from './core.js';
import {
  emit,
  emitTo,
  listen,
  once,
  type CustomEventName,
  type EventCallback,
  type TargetLike,
  type UnlistenFn,
} from './event.js';

/** A window of the application, by label. */
export class Window {
  readonly label: string;

  constructor(label: string) {
    this.label = label;
  }

  innerSize(): Promise<PhysicalSize> {
    return invoke('plugin:window|inner_size', { label: this.label });
  }
  outerSize(): Promise<PhysicalSize> {
    return invoke('plugin:window|outer_size', { label: this.label });
  }
  innerPosition(): Promise<PhysicalPosition> {
    return invoke('plugin:window|inner_position', { label: this.label });
  }
  outerPosition(): Promise<PhysicalPosition> {
    return invoke('plugin:window|outer_position', { label: this.label });
  }
  /** Device pixels per logical pixel. */
  scaleFactor(): Promise<number> {
    return invoke('plugin:window|scale_factor', { label: this.label });
  }
  title(): Promise<string> {
    return invoke('plugin:window|title', { label: this.label });
  }
  async setTitle(title: string): Promise<void> {
    await invoke('plugin:window|set_title', { label: this.label, value: title });
  }
  theme(): Promise<Theme> {
    return invoke('plugin:window|theme', { label: this.label });
  }
  /** Maximizes a resizable window, or restores it when it is maximized. */
  async toggleMaximize(): Promise<void> {
    await invoke('plugin:window|internal_toggle_maximize', { label: this.label });
  }

  isAlwaysOnTop(): Promise<boolean> {
    return invoke('plugin:window|is_always_on_top', { label: this.label });
  }
  isClosable(): Promise<boolean> {
    return invoke('plugin:window|is_closable', { label: this.label });
  }
  isDecorated(): Promise<boolean> {
    return invoke('plugin:window|is_decorated', { label: this.label });
  }
  isEnabled(): Promise<boolean> {
    return invoke('plugin:window|is_enabled', { label: this.label });
  }
  isFocused(): Promise<boolean> {
    return invoke('plugin:window|is_focused', { label: this.label });
  }
  isFullscreen(): Promise<boolean> {
    return invoke('plugin:window|is_fullscreen', { label: this.label });
  }
  isMaximizable(): Promise<boolean> {
    return invoke('plugin:window|is_maximizable', { label: this.label });
  }
  isMaximized(): Promise<boolean> {
    return invoke('plugin:window|is_maximized', { label: this.label });
  }
  isMinimizable(): Promise<boolean> {
    return invoke('plugin:window|is_minimizable', { label: this.label });
  }
  isMinimized(): Promise<boolean> {
    return invoke('plugin:window|is_minimized', { label: this.label });
  }
  isResizable(): Promise<boolean> {
    return invoke('plugin:window|is_resizable', { label: this.label });
  }
  isVisible(): Promise<boolean> {
    return invoke('plugin:window|is_visible', { label: this.label });
  }

  /** The monitor holding most of the window, or `null`. */
  currentMonitor(): Promise<Monitor | null> {
    return invoke('plugin:window|current_monitor', { label: this.label });
  }
  primaryMonitor(): Promise<Monitor | null> {
    return invoke('plugin:window|primary_monitor', { label: this.label });
  }
  availableMonitors(): Promise<Monitor[]> {
    return invoke('plugin:window|available_monitors', { label: this.label });
  }

  /**
   * Listens for events aimed at this window. Listening here for `weft:close-requested`
   * keeps the window from closing (see `listen`).
   */
  listen<E extends keyof WeftEvents>(event: E, handler: EventCallback<WeftEvents[E]>): Promise<UnlistenFn>;
  listen<T = unknown, E extends string = string>(
    event: CustomEventName<E>,
    handler: EventCallback<T>,
  ): Promise<UnlistenFn>;
  listen<T>(event: string, handler: EventCallback<T>): Promise<UnlistenFn> {
    return listen<T>(event, handler, { target: { kind: 'Window', label: this.label } });
  }

  once<E extends keyof WeftEvents>(event: E, handler: EventCallback<WeftEvents[E]>): Promise<UnlistenFn>;
  once<T = unknown, E extends string = string>(
    event: CustomEventName<E>,
    handler: EventCallback<T>,
  ): Promise<UnlistenFn>;
  once<T>(event: string, handler: EventCallback<T>): Promise<UnlistenFn> {
    return once<T>(event, handler, { target: { kind: 'Window', label: this.label } });
  }

  /** Emits an event to every listener (as the module's `emit`). */
  emit<T = unknown>(event: string, payload?: T): Promise<void> {
    return emit<T>(event, payload);
  }

  /** Emits an event to the listeners `target` reaches (as the module's `emitTo`). */
  emitTo<T = unknown>(target: TargetLike, event: string, payload?: T): Promise<void> {
    return emitTo<T>(target, event, payload);
  }

  /** The window's new inner size, in physical pixels. */
  onResized(handler: EventCallback<PhysicalSize>): Promise<UnlistenFn> {
    return this.listen('weft:window-resized', handler);
  }

  /** The window's new position, in physical pixels. */
  onMoved(handler: EventCallback<PhysicalPosition>): Promise<UnlistenFn> {
    return this.listen('weft:window-moved', handler);
  }

  /** `true` when the window gains focus, `false` when it loses it. */
  async onFocusChanged(handler: EventCallback<boolean>): Promise<UnlistenFn> {
    const focused = await this.listen('weft:window-focused', (event) =>
      handler({ ...event, payload: true }),
    );
    let blurred: UnlistenFn;
    try {
      blurred = await this.listen('weft:window-blurred', (event) =>
        handler({ ...event, payload: false }),
      );
    } catch (error) {
      await focused();
      throw error;
    }
    return async () => {
      await Promise.all([focused(), blurred()]);
    };
  }

  onScaleChanged(handler: EventCallback<WeftEvents['weft:scale-changed']>): Promise<UnlistenFn> {
    return this.listen('weft:scale-changed', handler);
  }

  onThemeChanged(handler: EventCallback<Theme>): Promise<UnlistenFn> {
    return this.listen('weft:theme-changed', handler);
  }
}

/** The window this page runs in. */
export function getCurrentWindow(): Window {
  return new Window(currentLabels().window);
}

/** Every window of the application. */
export async function getAllWindows(): Promise<Window[]> {
  const labels = await invoke('plugin:window|get_all_windows');
  return labels.map((label) => new Window(label));
}

/** The window with this label, or `null`. */
export async function getWindowByLabel(label: string): Promise<Window | null> {
  const labels = await invoke('plugin:window|get_all_windows');
  return labels.includes(label) ? new Window(label) : null;
}

/** The mouse pointer's position on the desktop, in physical pixels. */
export function cursorPosition(): Promise<PhysicalPosition> {
  return invoke('plugin:window|cursor_position');
}

/** The monitor containing the desktop point (physical pixels), or `null`. */
export function monitorFromPoint(x: number, y: number): Promise<Monitor | null> {
  return invoke('plugin:window|monitor_from_point', { x, y });
}

/** The monitor holding most of this page's window, or `null`. */
export function currentMonitor(): Promise<Monitor | null> {
  return getCurrentWindow().currentMonitor();
}

export function primaryMonitor(): Promise<Monitor | null> {
  return getCurrentWindow().primaryMonitor();
}

export function availableMonitors(): Promise<Monitor[]> {
  return getCurrentWindow().availableMonitors();
}
