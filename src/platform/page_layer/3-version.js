// bvApp.getVersion(): a promise of the program's version text. The bridge answers it
// itself; it never reaches the program's commands.
(() => {
  "use strict";
  const app = window.bvApp;
  if (!app) return;
  const invoke = app.invoke;
  Object.defineProperty(app, "getVersion", { value: () => invoke("__app_version", {}), enumerable: true });
})();
