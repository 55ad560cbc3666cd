// The page side of command calls: the callback table, `invoke`, and file-source URLs.
(function () {
  const bridge = window.__WEFT__;

  function define(name, value) {
    Object.defineProperty(bridge, name, {
      value,
      writable: false,
      enumerable: false,
      configurable: false,
    });
  }

  // One random unsigned 32-bit number per callback id, drawn from the system's random source
  // 64 at a time: every invoke takes two, and one draw costs about as much as sixty-four.
  const ids = new Uint32Array(64);
  let nextId = ids.length;
  function uid() {
    if (nextId === ids.length) {
      window.crypto.getRandomValues(ids);
      nextId = 0;
    }
    return ids[nextId++];
  }

  const callbacks = new Map();

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function transformCallback(callback, once = false) {
    const id = uid();
    callbacks.set(id, (data) => {
      if (once) {
        unregisterCallback(id);
      }
      return callback && callback(data);
    });
    return id;
  }

  function runCallback(id, data) {
    const callback = callbacks.get(id);
    if (callback) {
      callback(data);
    } else {
      console.warn(
        `[WEFT] Couldn't find callback id ${id}. This can happen when the page is reloaded ` +
          'while the native side is still working on an asynchronous call.',
      );
    }
  }

  // Requests made before `ipc` exists wait here and go out in call order.
  const queue = [];
  let retryTimer = null;

  function flushQueue() {
    const ipc = bridge.ipc;
    if (!ipc) {
      retryTimer = setTimeout(flushQueue, 50);
      return;
    }
    retryTimer = null;
    for (const message of queue.splice(0)) {
      ipc(message);
    }
  }

  function invoke(cmd, payload = {}, options) {
    return new Promise((resolve, reject) => {
      const callback = transformCallback((response) => {
        resolve(response);
        unregisterCallback(error);
      }, true);
      const error = transformCallback((failure) => {
        reject(failure);
        unregisterCallback(callback);
      }, true);

      const message = { cmd, callback, error, payload, options };
      if (bridge.ipc && queue.length === 0) {
        bridge.ipc(message);
        return;
      }
      queue.push(message);
      if (retryTimer === null) {
        retryTimer = setTimeout(flushQueue, 50);
      }
    });
  }

  function convertFileSrc(filePath, protocol = 'asset') {
    const path = encodeURIComponent(filePath);
    return `${protocol}://localhost/${path}`;
  }

  define('convertFileSrc', convertFileSrc);
  define('transformCallback', transformCallback);
  define('unregisterCallback', unregisterCallback);
  define('runCallback', runCallback);
  define('callbacks', callbacks);
  define('invoke', invoke);
})();
