// The web-view group: where a web view sits in its window, and its events (files dragged
// onto it).

import type { DragPosition, PhysicalPosition, PhysicalSize, WeftEvents } from './commands.js';
import { currentLabels, invoke } from './core.js';
import {
  listen,
  once,
  type CustomEventName,
  type EventCallback,
  type UnlistenFn,
} from './event.js';
import { Window } from './window.js';

/** A drag over the web view, as one event stream. */
export type DragDropEvent =
  | { type: 'enter'; paths: string[]; position: DragPosition }
  | { type: 'over'; position: DragPosition }
  | { type: 'drop'; paths: string[]; position: DragPosition }
  | { type: 'leave' };

/** A web view of the application, by label. */
export class Webview {
  readonly label: string;
  /** The label of the window that holds the web view. */
  readonly windowLabel: string;

  constructor(label: string, windowLabel: string) {
    this.label = label;
    this.windowLabel = windowLabel;
  }

  /** The window that holds this web view. */
  get window(): Window {
    return new Window(this.windowLabel);
  }

  /** The web view's position within its window, in physical pixels. */
  position(): Promise<PhysicalPosition> {
    return invoke('plugin:webview|webview_position', { label: this.label });
  }

  /** The web view's size, in physical pixels. */
  size(): Promise<PhysicalSize> {
    return invoke('plugin:webview|webview_size', { label: this.label });
  }

  /** Listens for events aimed at this web view. */
  listen<E extends keyof WeftEvents>(event: E, handler: EventCallback<WeftEvents[E]>): Promise<UnlistenFn>;
  listen<T = unknown, E extends string = string>(
    event: CustomEventName<E>,
    handler: EventCallback<T>,
  ): Promise<UnlistenFn>;
  listen<T>(event: string, handler: EventCallback<T>): Promise<UnlistenFn> {
    return listen<T>(event, handler, { target: { kind: 'Webview', label: this.label } });
  }

  once<E extends keyof WeftEvents>(event: E, handler: EventCallback<WeftEvents[E]>): Promise<UnlistenFn>;
  once<T = unknown, E extends string = string>(
    event: CustomEventName<E>,
    handler: EventCallback<T>,
  ): Promise<UnlistenFn>;
  once<T>(event: string, handler: EventCallback<T>): Promise<UnlistenFn> {
    return once<T>(event, handler, { target: { kind: 'Webview', label: this.label } });
  }

  /**
   * Files (or anything else) dragged over this web view: enter, over, drop and leave. The
   * page itself sees no DOM drag events for them.
   */
  async onDragDropEvent(handler: EventCallback<DragDropEvent>): Promise<UnlistenFn> {
    const stops: UnlistenFn[] = [];
    const stopAll = async (): Promise<void> => {
      await Promise.all(stops.map((stop) => stop()));
    };
    try {
      stops.push(
        await this.listen('weft:drag-entered', (event) =>
          handler({ ...event, payload: { type: 'enter', ...event.payload } }),
        ),
      );
      stops.push(
        await this.listen('weft:drag-over', (event) =>
          handler({ ...event, payload: { type: 'over', ...event.payload } }),
        ),
      );
      stops.push(
        await this.listen('weft:drag-dropped', (event) =>
          handler({ ...event, payload: { type: 'drop', ...event.payload } }),
        ),
      );
      stops.push(
        await this.listen('weft:drag-left', (event) => handler({ ...event, payload: { type: 'leave' } })),
      );
    } catch (error) {
      await stopAll();
      throw error;
    }
    return stopAll;
  }
}

/** The web view this page runs in. */
export function getCurrentWebview(): Webview {
  const labels = currentLabels();
  return new Webview(labels.webview, labels.window);
}

/** Every web view of the application. */
export async function getAllWebviews(): Promise<Webview[]> {
  const webviews = await invoke('plugin:webview|get_all_webviews');
  return webviews.map((info) => new Webview(info.label, info.windowLabel));
}
