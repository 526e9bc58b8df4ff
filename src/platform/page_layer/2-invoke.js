// window.bvApp.invoke(cmd, args): a promise that resolves with the command's answer or is
// rejected with its error text, a plain string.
(() => {
  "use strict";
  const ipc = window.__bvIpc;
  const parse = JSON.parse;
  const BAD_ANSWER = "malformed answer from the command bridge";

  const errorText = (e) => {
    if (typeof e === "string") return e;
    if (e && typeof e.message === "string") return e.message;
    return String(e);
  };

  const invoke = (cmd, args = {}) =>
    new Promise((resolve, reject) => {
      if (!ipc) {
        reject("the command bridge is not available");
        return;
      }
      let pending;
      try {
        pending = ipc.post(cmd, args);
      } catch (e) {
        reject(errorText(e));  // e.g. arguments that cannot be written as JSON
        return;
      }
      pending.then(
        (text) => {
          let answer;
          try {
            answer = parse(text);
          } catch (e) {
            reject(BAD_ANSWER);
            return;
          }
          if (answer && answer.ok === true) resolve(answer.value);
          else reject(answer && typeof answer.error === "string" ? answer.error : BAD_ANSWER);
        },
        (e) => reject(errorText(e)));
    });

  Object.defineProperty(window, "bvApp", { value: {}, enumerable: true });
  Object.defineProperty(window.bvApp, "invoke", { value: invoke, enumerable: true });
})();
