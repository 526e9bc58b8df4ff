// Stub page API for the page tests, placed into the page at document start.
// window.__stubConfig is set by the harness just before this script:
//   pageApi    - define window.bvApp
//   fakeTimers - record setTimeout calls; tests fire them by delay with __stub.fire(ms)
//   storedLang - value put under bv_lang before the page reads it ("" for none)
(function (config) {
  'use strict';

  var calls = [];          // every invoke, in order: {command, args, settled, resolve, reject}
  var queued = {};         // command -> list of one-shot answers for the next calls
  var standing = {         // command -> answer for every call with nothing queued
    set_lang: { ok: true, value: null },
    open_web: { ok: true, value: null }
  };
  var timers = new Map();  // id -> {fn, delay}
  var nextTimer = 1;
  var realSetTimeout = window.setTimeout.bind(window);
  var drained = true;      // false until a task has run after the last settle
  var violations = [];     // content security policy reports
  var errors = [];         // uncaught exceptions and unhandled rejections of the page

  document.addEventListener('securitypolicyviolation', function (e) {
    violations.push(e.violatedDirective + ' ' + e.blockedURI);
  });
  window.addEventListener('error', function (e) { errors.push(String(e.message)); });
  window.addEventListener('unhandledrejection', function (e) {
    errors.push('unhandled rejection: ' + String(e.reason));
  });

  if (config.storedLang) {
    try { localStorage.setItem('bv_lang', config.storedLang); } catch (e) { /* reported below */ }
  } else {
    try { localStorage.removeItem('bv_lang'); } catch (e) { /* nothing stored either way */ }
  }

  function settle(call, answer) {
    call.settled = true;
    if (answer.ok) call.resolve(answer.value); else call.reject(answer.value);
  }

  function answerFor(command) {
    var list = queued[command];
    if (list && list.length) return list.shift();
    return standing[command] || null;
  }

  function record(call) {
    return { command: call.command, args: call.args, settled: call.settled };
  }

  if (config.pageApi) {
    window.bvApp = {
      invoke: function (command, args) {
        return new Promise(function (resolve, reject) {
          var call = {
            command: command,
            args: args === undefined ? null : JSON.parse(JSON.stringify(args)),
            settled: false, resolve: resolve, reject: reject
          };
          calls.push(call);
          var answer = answerFor(command);
          if (answer) settle(call, answer);
        });
      },
      getVersion: function () { return Promise.resolve('0.8.0'); }
    };
  }

  if (config.fakeTimers) {
    window.setTimeout = function (fn, delay) {
      var id = nextTimer++;
      timers.set(id, { fn: fn, delay: Number(delay) || 0 });
      return id;
    };
    window.clearTimeout = function (id) { timers.delete(id); };
  }

  window.__stub = {
    // The recorded calls, optionally of one command only.
    calls: function (command) {
      return calls.filter(function (c) { return !command || c.command === command; }).map(record);
    },
    count: function (command) { return this.calls(command).length; },
    pending: function (command) {
      return calls.filter(function (c) { return c.command === command && !c.settled; }).length;
    },
    // Answer the next call of `command` (ok: resolve with value; else reject with value).
    queue: function (command, ok, value) {
      (queued[command] = queued[command] || []).push({ ok: ok, value: value });
    },
    // Answer every call of `command` that has nothing queued; null leaves the calls pending.
    always: function (command, ok, value) {
      standing[command] = ok === null ? null : { ok: ok, value: value };
    },
    // Settle the oldest pending call of `command`; false when there was none.
    settle: function (command, ok, value) {
      var call = calls.find(function (c) { return c.command === command && !c.settled; });
      if (!call) return false;
      settle(call, { ok: ok, value: value });
      drained = false;
      realSetTimeout(function () { drained = true; }, 0);
      return true;
    },
    // True once the page's reactions to the last settle have run (a later task has started).
    drained: function () { return drained; },
    timers: function (delay) {
      var n = 0;
      timers.forEach(function (t) { if (t.delay === delay) n++; });
      return n;
    },
    // Run every timer of this delay that is pending now; returns how many ran.
    fire: function (delay) {
      var due = [];
      timers.forEach(function (t, id) { if (t.delay === delay) due.push(id); });
      due.forEach(function (id) {
        var t = timers.get(id);
        if (t && timers.delete(id)) t.fn();
      });
      return due.length;
    },
    violations: violations,
    errors: errors
  };
})(window.__stubConfig || {});
