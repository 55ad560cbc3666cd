// The image group: images held by the native side, for menu and tray icons.

import { SERIALIZE_TO_IPC, type BytesReply, type PhysicalSize } from './commands.js';
import { Resource, invoke } from './core.js';

/** Bytes in any of the forms a page is likely to hold them. */
export type ByteSource = ArrayBufferView | ArrayBuffer | readonly number[];

// The bridge sends a Uint8Array (over its own view) and an ArrayBuffer as arrays of byte
// values; other views, such as the Uint8ClampedArray of canvas pixels, become one.
function toBytes(source: ByteSource): Uint8Array | ArrayBuffer | readonly number[] {
  if (source instanceof Uint8Array || source instanceof ArrayBuffer || Array.isArray(source)) {
    return source as Uint8Array | ArrayBuffer | readonly number[];
  }
  const view = source as ArrayBufferView;
  return new Uint8Array(view.buffer, view.byteOffset, view.byteLength);
}

// A raw-bytes reply is an ArrayBuffer, or an array of byte values after the page fell back
// to posted messages.
function fromReply(reply: BytesReply): Uint8Array {
  return reply instanceof ArrayBuffer ? new Uint8Array(reply) : Uint8Array.from(reply);
}

/**
 * An image held by the native side. Pass it wherever a command takes an image (menu item
 * and tray icons); it goes as its resource id.
 */
export class Image extends Resource {
  /** An image from straight RGBA pixels; `rgba` holds `width × height × 4` bytes. */
  static async new(rgba: ByteSource, width: number, height: number): Promise<Image> {
    return new Image(await invoke('plugin:image|new', { rgba: toBytes(rgba), width, height }));
  }

  /** An image from the bytes of a PNG or ICO file (an ICO gives its largest image). */
  static async fromBytes(bytes: ByteSource): Promise<Image> {
    return new Image(await invoke('plugin:image|from_bytes', { bytes: toBytes(bytes) }));
  }

  /** An image read from a PNG or ICO file. */
  static async fromPath(path: string): Promise<Image> {
    return new Image(await invoke('plugin:image|from_path', { path }));
  }

  /** The straight RGBA pixels, 4 bytes per pixel, rows top to bottom. */
  async rgba(): Promise<Uint8Array> {
    return fromReply(await invoke('plugin:image|rgba', { rid: this.rid }));
  }

  /** The size in pixels. */
  size(): Promise<PhysicalSize> {
    return invoke('plugin:image|size', { rid: this.rid });
  }

  [SERIALIZE_TO_IPC](): number {
    return this.rid;
  }
}
