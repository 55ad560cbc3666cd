// Events: named messages that any page may listen for and emit, and the events the window
// shell emits itself (`weft:*`).

import type { Target, WeftEvents } from './commands.js';
import { bridge, eventPlugin, invoke, transformCallback } from './core.js';

/** What a listener receives. */
export interface Event<T> {
  /** The event's name. */
  event: string;
  /** The receiving listener's event id. */
  id: number;
  /** The emitted value; `null` when the emit gave none. */
  payload: T;
}

export type EventCallback<T> = (event: Event<T>) => void;

/** Stops a listener: drops its page callback and its native record. */
export type UnlistenFn = () => Promise<void>;

/** Names of the events the window shell emits. */
export const WeftEvent = {
  WINDOW_RESIZED: 'weft:window-resized',
  WINDOW_MOVED: 'weft:window-moved',
  CLOSE_REQUESTED: 'weft:close-requested',
  WINDOW_DESTROYED: 'weft:window-destroyed',
  WINDOW_FOCUSED: 'weft:window-focused',
  WINDOW_BLURRED: 'weft:window-blurred',
  SCALE_CHANGED: 'weft:scale-changed',
  THEME_CHANGED: 'weft:theme-changed',
  DRAG_ENTERED: 'weft:drag-entered',
  DRAG_OVER: 'weft:drag-over',
  DRAG_DROPPED: 'weft:drag-dropped',
  DRAG_LEFT: 'weft:drag-left',
  WINDOW_CREATED: 'weft:window-created',
  WEBVIEW_CREATED: 'weft:webview-created',
} as const satisfies Record<string, keyof WeftEvents>;

/**
 * An event name other than the built-in ones, whose payload types are fixed: a built-in
 * name given with another payload type does not type-check.
 */
export type CustomEventName<E extends string> = E extends keyof WeftEvents ? never : E;

/** A target, or a label standing for `{ kind: 'AnyLabel', label }`. */
export type TargetLike = Target | string;

export interface ListenOptions {
  /** Whose events to receive; every emit of the event by default (`{ kind: 'Any' }`). */
  target?: TargetLike;
}

function toTarget(target: TargetLike | undefined): Target {
  if (target === undefined) return { kind: 'Any' };
  return typeof target === 'string' ? { kind: 'AnyLabel', label: target } : target;
}

/**
 * Listens for an event. Resolves, once the listener is registered, with the function that
 * stops it.
 *
 * A listener for `weft:close-requested` whose target is this window (`Window` or
 * `WebviewWindow` with its label) keeps the window from closing: the page is then expected
 * to close it, which this application does not allow. Listen with the default target to
 * learn of close requests without keeping the window open.
 */
export function listen<E extends keyof WeftEvents>(
  event: E,
  handler: EventCallback<WeftEvents[E]>,
  options?: ListenOptions,
): Promise<UnlistenFn>;
export function listen<T = unknown, E extends string = string>(
  event: CustomEventName<E>,
  handler: EventCallback<T>,
  options?: ListenOptions,
): Promise<UnlistenFn>;
export async function listen<T>(
  event: string,
  handler: EventCallback<T>,
  options?: ListenOptions,
): Promise<UnlistenFn> {
  const handlerId = transformCallback(handler);
  let eventId: number;
  try {
    eventId = await invoke('plugin:event|listen', {
      event,
      target: toTarget(options?.target),
      handler: handlerId,
    });
  } catch (error) {
    bridge().unregisterCallback(handlerId);
    throw error;
  }
  return () => unlisten(event, eventId);
}

/** Listens for the next delivery of an event only. */
export function once<E extends keyof WeftEvents>(
  event: E,
  handler: EventCallback<WeftEvents[E]>,
  options?: ListenOptions,
): Promise<UnlistenFn>;
export function once<T = unknown, E extends string = string>(
  event: CustomEventName<E>,
  handler: EventCallback<T>,
  options?: ListenOptions,
): Promise<UnlistenFn>;
export function once<T>(
  event: string,
  handler: EventCallback<T>,
  options?: ListenOptions,
): Promise<UnlistenFn> {
  let fired = false;
  return listen<T>(
    event,
    (delivery) => {
      if (fired) return;
      fired = true;
      // The delivery names this listener's event id, so it can go before the listen call
      // itself has been answered.
      void unlisten(event, delivery.id).catch(() => {});
      handler(delivery);
    },
    options,
  );
}

/**
 * Stops the listener `eventId` of `event`: drops its page callback first, then asks the
 * native side to drop its record, so a delivery already on its way finds no callback.
 */
export async function unlisten(event: string, eventId: number): Promise<void> {
  eventPlugin().unregisterListener(event, eventId);
  await invoke('plugin:event|unlisten', { event, eventId });
}

/** Emits an event to every listener of it, this page's own included. */
export function emit<E extends keyof WeftEvents>(event: E, payload: WeftEvents[E]): Promise<void>;
export function emit<T = unknown, E extends string = string>(
  event: CustomEventName<E>,
  payload?: T,
): Promise<void>;
export async function emit(event: string, payload?: unknown): Promise<void> {
  await invoke('plugin:event|emit', payload === undefined ? { event } : { event, payload });
}

/** Emits an event to the listeners that `target` reaches (a label means `AnyLabel`). */
export function emitTo<E extends keyof WeftEvents>(
  target: TargetLike,
  event: E,
  payload: WeftEvents[E],
): Promise<void>;
export function emitTo<T = unknown, E extends string = string>(
  target: TargetLike,
  event: CustomEventName<E>,
  payload?: T,
): Promise<void>;
export async function emitTo(target: TargetLike, event: string, payload?: unknown): Promise<void> {
  const to = toTarget(target);
  await invoke(
    'plugin:event|emit_to',
    payload === undefined ? { target: to, event } : { target: to, event, payload },
  );
}
