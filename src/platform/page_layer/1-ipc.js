// The page's one channel to the native side. The key proves to the bridge that a call came
// through this layer; it lives only in this closure. The native side puts the real key in
// place of the placeholder when it installs the script.
(() => {
  "use strict";
  const key = "@BRIDGE_KEY@";
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.bv;
  // Taken now, at document start, so that later page code cannot swap them.
  const send = channel ? channel.postMessage.bind(channel) : null;
  const stringify = JSON.stringify;

  const post = (cmd, args) => {
    if (!send) return Promise.reject(new Error("the command bridge is not available"));
    // No prototype: a toJSON that page code puts on Object.prototype never sees the key.
    const message = Object.create(null);
    message.key = key;
    message.cmd = cmd;
    message.args = args;
    return send(stringify(message));
  };

  Object.defineProperty(window, "__bvIpc", { value: Object.freeze({ post }) });
})();
