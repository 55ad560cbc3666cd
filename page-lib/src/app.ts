// The application group: identity and application-level event channels.

import { Channel, bridge, invoke } from './core.js';

/** The application's name, `"Tolvi PRO"`. */
export function getName(): Promise<string> {
  return invoke('plugin:app|name');
}

/** The application's version. */
export function getVersion(): Promise<string> {
  return invoke('plugin:app|version');
}

/** The application's bundle identifier. */
export function getIdentifier(): Promise<string> {
  return invoke('plugin:app|identifier');
}

/** The bundle format the application was installed from; `null` when there is none to name. */
export function getBundleType(): Promise<string | null> {
  return invoke('plugin:app|bundle_type');
}

/** The window shell's version. */
export function getWeftVersion(): Promise<string> {
  return invoke('plugin:app|weft_version');
}

export function supportsMultipleWindows(): Promise<boolean> {
  return invoke('plugin:app|supports_multiple_windows');
}

/**
 * Receives the payloads of an application-level event through a channel. Resolves with
 * the function that removes the listener, which also ends the channel. (No such event
 * fires on this platform; they exist for things like a mobile back button.)
 */
export async function onAppEvent<T = unknown>(
  event: string,
  handler: (payload: T) => void,
): Promise<() => Promise<void>> {
  const channel = new Channel<T>(handler);
  try {
    await invoke('plugin:app|register_listener', { event, handler: channel });
  } catch (error) {
    bridge().unregisterCallback(channel.id);
    throw error;
  }
  return async () => {
    await invoke('plugin:app|remove_listener', { event, channelId: channel.id });
  };
}
