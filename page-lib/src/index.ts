// The typed page library of the Tolvi PRO window. Everything a hosted page may call, with
// its argument and reply types from the one command map in ./commands.ts.

export * from './commands.js';
export {
  Channel,
  Resource,
  convertFileSrc,
  invoke,
  isWeft,
  transformCallback,
  type Bridge,
  type InvokeOptions,
} from './core.js';
export * from './event.js';
export * as app from './app.js';
export * as path from './path.js';
export * from './window.js';
export * from './webview.js';
export * from './image.js';
export * from './menu.js';
export * from './tray.js';
