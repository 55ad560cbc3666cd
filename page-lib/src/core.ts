// The page side of the bridge as this library sees it: `invoke`, callbacks, channels and
// resources. Everything goes through `window.__WEFT__`, which the window shell defines in
// every page before the page's own scripts run.

import {
  SERIALIZE_TO_IPC,
  type Command,
  type CommandArgs,
  type CommandReply,
} from './commands.js';

/** Options of one command call. */
export interface InvokeOptions {
  /** Extra request headers, sent with the command. */
  headers?: Record<string, string>;
}

/** What the library uses of the bridge object. */
export interface Bridge {
  invoke(cmd: string, payload?: unknown, options?: InvokeOptions): Promise<unknown>;
  transformCallback(callback?: (response: never) => void, once?: boolean): number;
  unregisterCallback(id: number): void;
  convertFileSrc(filePath: string, protocol?: string): string;
  readonly metadata?: {
    readonly currentWindow: { readonly label: string };
    readonly currentWebview: { readonly label: string };
  };
  readonly plugins: { readonly path?: { readonly sep: string; readonly delimiter: string } };
}

interface EventPlugin {
  unregisterListener(event: string, eventId: number): void;
}

interface BridgeGlobals {
  __WEFT__?: Bridge;
  __WEFT_EVENT__?: EventPlugin;
  isWeft?: boolean;
}

const globals = globalThis as BridgeGlobals;

/** True when the page runs inside the Tolvi PRO window. */
export function isWeft(): boolean {
  return globals.isWeft === true && globals.__WEFT__ !== undefined;
}

/** The bridge object; throws when the page does not run inside the window shell. */
export function bridge(): Bridge {
  const found = globals.__WEFT__;
  if (found === undefined) {
    throw new Error('window.__WEFT__ is missing: the page is not running in the Tolvi PRO window');
  }
  return found;
}

export function eventPlugin(): EventPlugin {
  const found = globals.__WEFT_EVENT__;
  if (found === undefined) {
    throw new Error('window.__WEFT_EVENT__ is missing: the page is not running in the Tolvi PRO window');
  }
  return found;
}

/** The label of the window and of the web view this page runs in. */
export function currentLabels(): { window: string; webview: string } {
  const metadata = bridge().metadata;
  return {
    window: metadata?.currentWindow.label ?? 'main',
    webview: metadata?.currentWebview.label ?? 'main',
  };
}

// A command whose arguments are all optional may be called without them.
type InvokeRest<C extends Command> = {} extends CommandArgs<C>
  ? [args?: CommandArgs<C>, options?: InvokeOptions]
  : [args: CommandArgs<C>, options?: InvokeOptions];

/**
 * Calls a granted command. Resolves with its reply; rejects with the refusal text (a
 * string) when the shell refuses the call.
 *
 * ```ts
 * const size = await invoke('plugin:window|inner_size'); // PhysicalSize
 * await invoke('plugin:window|set_title', { value: 'Reports' });
 * ```
 */
export function invoke<C extends Command>(cmd: C, ...rest: InvokeRest<C>): Promise<CommandReply<C>> {
  const [args, options] = rest;
  try {
    return bridge().invoke(cmd, args ?? {}, options) as Promise<CommandReply<C>>;
  } catch (error) {
    return Promise.reject(error);
  }
}

/**
 * Registers `callback` in the page's callback table and returns its id, which the native
 * side uses to call it. With `once` the callback is dropped after its first call.
 */
export function transformCallback<T = unknown>(callback?: (response: T) => void, once = false): number {
  return bridge().transformCallback(callback as ((response: never) => void) | undefined, once);
}

/** The URL under which the page can load a local file through the given scheme. */
export function convertFileSrc(filePath: string, protocol = 'asset'): string {
  return bridge().convertFileSrc(filePath, protocol);
}

// Hands an error thrown by page code in a callback to the page's error reporting, without
// stopping the caller.
function report(error: unknown): void {
  const reportError = (globalThis as { reportError?: (error: unknown) => void }).reportError;
  if (typeof reportError === 'function') {
    reportError(error);
  } else {
    console.error(error);
  }
}

// What the native side hands a channel's callback.
type ChannelDelivery<T> = { message: T; index: number } | { end: true; index: number };

/**
 * An ordered stream of values from the native side to this page, given to a command as an
 * argument. Messages can arrive out of order (large ones are fetched separately); the
 * channel hands them to `onmessage` in the order they were sent, and calls `onend` once the
 * native side has dropped the channel and every message before the end has been handed on.
 * The page callback goes away with the end.
 */
export class Channel<T = unknown> {
  /** The page callback id that names this channel. */
  readonly id: number;
  #onmessage: (message: T) => void;
  #onend: () => void = () => {};
  #next = 0;
  #pending = new Map<number, T>();
  #endIndex: number | null = null;
  #ended = false;

  constructor(onmessage?: (message: T) => void) {
    this.#onmessage = onmessage ?? (() => {});
    this.id = transformCallback<ChannelDelivery<T>>((delivery) => this.#receive(delivery));
  }

  get onmessage(): (message: T) => void {
    return this.#onmessage;
  }
  set onmessage(handler: (message: T) => void) {
    this.#onmessage = handler;
  }

  get onend(): () => void {
    return this.#onend;
  }
  set onend(handler: () => void) {
    this.#onend = handler;
  }

  /** True once the end has been handed on. */
  get ended(): boolean {
    return this.#ended;
  }

  #receive(delivery: ChannelDelivery<T>): void {
    if (this.#ended) return;
    if ('end' in delivery) {
      this.#endIndex = delivery.index;
    } else if (delivery.index >= this.#next) {
      this.#pending.set(delivery.index, delivery.message);
    }
    while (this.#pending.has(this.#next)) {
      const message = this.#pending.get(this.#next) as T;
      this.#pending.delete(this.#next);
      this.#next += 1;
      try {
        this.#onmessage(message);
      } catch (error) {
        report(error);
      }
    }
    if (this.#endIndex !== null && this.#next >= this.#endIndex) {
      this.#ended = true;
      bridge().unregisterCallback(this.id);
      try {
        this.#onend();
      } catch (error) {
        report(error);
      }
    }
  }

  /** The channel's argument text, `__CHANNEL__:<id>`. */
  toString(): string {
    return `__CHANNEL__:${this.id}`;
  }

  [SERIALIZE_TO_IPC](): string {
    return this.toString();
  }
}

/**
 * A native object that the page holds by resource id (an image, a menu or menu item, a
 * tray icon). `close()` frees the id; an object still in use elsewhere (a menu installed in
 * a window, an icon shown in the tray) lives on without it.
 */
export class Resource {
  readonly #rid: number;

  constructor(rid: number) {
    this.#rid = rid;
  }

  /** The resource id. */
  get rid(): number {
    return this.#rid;
  }

  /** Frees the resource id. */
  async close(): Promise<void> {
    await invoke('plugin:resources|close', { rid: this.#rid });
  }
}
