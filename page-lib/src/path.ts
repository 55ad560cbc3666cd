// The path group: text-only path functions and the base directories. Nothing here looks at
// or creates anything on disk.

import { BaseDirectory, type BaseDirectoryName } from './commands.js';
import { bridge, invoke } from './core.js';

export { BaseDirectory, type BaseDirectoryName };

/** The path separator, `/`. */
export function sep(): string {
  return bridge().plugins.path?.sep ?? '/';
}

/** The delimiter of path lists, `:`. */
export function delimiter(): string {
  return bridge().plugins.path?.delimiter ?? ':';
}

/** Collapses repeated separators and resolves `.` and `..` segments. */
export function normalize(path: string): Promise<string> {
  return invoke('plugin:path|normalize', { path });
}

/** Joins the non-empty parts with `/` and normalizes the result. */
export function join(...paths: string[]): Promise<string> {
  return invoke('plugin:path|join', { paths });
}

/** An absolute path: the parts taken right to left until one is absolute. */
export function resolve(...paths: string[]): Promise<string> {
  return invoke('plugin:path|resolve', { paths });
}

export function dirname(path: string): Promise<string> {
  return invoke('plugin:path|dirname', { path });
}

/** The last segment, without `ext` when it ends with it. */
export function basename(path: string, ext?: string): Promise<string> {
  return invoke('plugin:path|basename', ext === undefined ? { path } : { path, ext });
}

/** The last segment's extension, without the dot (`""` when there is none). */
export function extname(path: string): Promise<string> {
  return invoke('plugin:path|extname', { path });
}

export function isAbsolute(path: string): Promise<boolean> {
  return invoke('plugin:path|is_absolute', { path });
}

/** A base directory's absolute path, with `path` joined onto it when given. */
export function resolveDirectory(
  directory: BaseDirectory | BaseDirectoryName,
  path?: string,
): Promise<string> {
  return invoke(
    'plugin:path|resolve_directory',
    path === undefined ? { directory } : { directory, path },
  );
}

function baseDir(directory: BaseDirectory): () => Promise<string> {
  return () => resolveDirectory(directory);
}

export const audioDir = baseDir(BaseDirectory.Audio);
export const cacheDir = baseDir(BaseDirectory.Cache);
export const configDir = baseDir(BaseDirectory.Config);
export const dataDir = baseDir(BaseDirectory.Data);
export const localDataDir = baseDir(BaseDirectory.LocalData);
export const documentDir = baseDir(BaseDirectory.Document);
export const downloadDir = baseDir(BaseDirectory.Download);
export const pictureDir = baseDir(BaseDirectory.Picture);
export const publicDir = baseDir(BaseDirectory.Public);
export const videoDir = baseDir(BaseDirectory.Video);
export const resourceDir = baseDir(BaseDirectory.Resource);
export const tempDir = baseDir(BaseDirectory.Temp);
export const appConfigDir = baseDir(BaseDirectory.AppConfig);
export const appDataDir = baseDir(BaseDirectory.AppData);
export const appLocalDataDir = baseDir(BaseDirectory.AppLocalData);
export const appCacheDir = baseDir(BaseDirectory.AppCache);
export const appLogDir = baseDir(BaseDirectory.AppLog);
export const desktopDir = baseDir(BaseDirectory.Desktop);
export const executableDir = baseDir(BaseDirectory.Executable);
export const fontDir = baseDir(BaseDirectory.Font);
export const homeDir = baseDir(BaseDirectory.Home);
export const runtimeDir = baseDir(BaseDirectory.Runtime);
export const templateDir = baseDir(BaseDirectory.Template);

/** A path inside the directory holding the program's executable. */
export function resolveResource(path: string): Promise<string> {
  return resolveDirectory(BaseDirectory.Resource, path);
}
