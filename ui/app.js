// Start screen: splash that resumes the saved session, offline view that retries, sign-in form.
// The page talks to the native side only through window.bvApp.
(function () {
  'use strict';

  var START_DELAY_MS = 700;
  var RETRY_DELAY_MS = 6000;
  var FOCUS_DELAY_MS = 60;

  var TEXT = {
    eye: { bn: 'পাসওয়ার্ড দেখুন', en: 'Show password' },
    setup: { bn: 'ওয়েবে সেটআপ শেষ করুন', en: 'Finish setup on the web' },
    empty: { bn: 'ইমেইল আর পাসওয়ার্ড দুটোই লিখুন।', en: 'Enter both your email and password.' },
    failed: { bn: 'লগইন করা যায়নি, আবার চেষ্টা করুন।', en: 'Could not log in, please try again.' }
  };

  var $ = function (id) { return document.getElementById(id); };
  var app = $('app');
  var form = $('lf');
  var em = $('em');
  var pw = $('pw');
  var eye = $('eye');
  var err = $('err');
  var bye = $('bye');
  var go = $('go');
  var retry = $('retry');

  var lang = 'bn';
  var retryTimer = null;

  function hasApi() {
    return !!(window.bvApp && typeof window.bvApp.invoke === 'function');
  }

  // Every command answers through a promise; without the page API it fails at once.
  function call(command, args) {
    if (!hasApi()) return Promise.reject('no app');
    try {
      return Promise.resolve(window.bvApp.invoke(command, args || {}));
    } catch (e) {
      return Promise.reject(String(e));
    }
  }

  function ignore() {}

  function readLang() {
    try {
      return localStorage.getItem('bv_lang') || 'bn';
    } catch (e) {
      return 'bn';
    }
  }

  function applyLang(asked) {
    lang = asked === 'en' ? 'en' : 'bn';
    document.documentElement.setAttribute('lang', lang);
    document.querySelectorAll('[data-bn]').forEach(function (el) {
      el.textContent = el.getAttribute(lang === 'en' ? 'data-en' : 'data-bn');
    });
    document.querySelectorAll('.lang [data-lang]').forEach(function (b) {
      b.classList.toggle('on', b.getAttribute('data-lang') === lang);
    });
    eye.setAttribute('aria-label', TEXT.eye[lang]);
    try {
      localStorage.setItem('bv_lang', lang);
    } catch (e) { /* storage may be unavailable; the page still works */ }
    if (hasApi()) call('set_lang', { lang: lang }).then(ignore, ignore);
  }

  function show(view) {
    app.setAttribute('data-screen', view);
    if (view === 'login') {
      setTimeout(function () {
        (em.value ? pw : em).focus();
      }, FOCUS_DELAY_MS);
    }
  }

  function armRetry() {
    if (retryTimer !== null) clearTimeout(retryTimer);
    retryTimer = setTimeout(function () {
      retryTimer = null;
      startStep(false);
    }, RETRY_DELAY_MS);
  }

  function startStep(fromButton) {
    if (fromButton) retry.classList.add('busy');
    call('start', {}).then(function (answer) {
      retry.classList.remove('busy');
      // true: the native side is already taking the window to the service.
      if (answer === true) return;
      show('offline');
      armRetry();
    }, function () {
      retry.classList.remove('busy');
      show('login');
    });
  }

  function textOf(value) {
    return typeof value === 'string' ? value : '';
  }

  // The message stays in the language it was shown in; only the next failure replaces it.
  function showFailure(answer) {
    var a = answer && typeof answer === 'object' ? answer : {};
    err.textContent = textOf(lang === 'bn' ? a.msg_bn : a.msg_en);
    if (a.code === 'no_site' && textOf(a.url) !== '') {
      var setup = document.createElement('button');
      setup.type = 'button';
      setup.className = 'act';
      setup.textContent = TEXT.setup[lang];
      setup.addEventListener('click', function () { openWeb('/get-started'); });
      err.appendChild(setup);
    }
    err.hidden = false;
    // Restart the shake so a repeated failure is noticed too.
    err.style.animation = 'none';
    void err.offsetWidth;
    err.style.animation = '';
  }

  function pair(texts) {
    return { msg_bn: texts.bn, msg_en: texts.en };
  }

  function openWeb(path) {
    call('open_web', { path: path }).then(ignore, ignore);
  }

  function signIn(event) {
    event.preventDefault();
    var email = em.value.trim();
    var password = pw.value;
    err.hidden = true;
    bye.hidden = true;
    if (email === '' || password === '') {
      showFailure(pair(TEXT.empty));
      return;
    }
    go.classList.add('busy');
    call('login', { email: email, password: password }).then(function (answer) {
      // Accepted: the window is on its way to the service; keep the button busy.
      if (answer && answer.ok === true) {
        pw.value = '';
        return;
      }
      go.classList.remove('busy');
      if (answer && answer.code === 'wrong') {
        pw.value = '';
        pw.focus();
      }
      showFailure(answer);
    }, function () {
      go.classList.remove('busy');
      showFailure(pair(TEXT.failed));
    });
  }

  function toggleEye() {
    var plain = pw.type === 'password';
    pw.type = plain ? 'text' : 'password';
    eye.setAttribute('aria-pressed', plain ? 'true' : 'false');
    pw.focus();
  }

  function showVersion() {
    if (!window.bvApp || typeof window.bvApp.getVersion !== 'function') return;
    try {
      Promise.resolve(window.bvApp.getVersion()).then(function (v) {
        $('ver').textContent = 'v' + v;
      }, ignore);
    } catch (e) { /* the label stays empty */ }
  }

  form.addEventListener('submit', signIn);
  eye.addEventListener('click', toggleEye);
  retry.addEventListener('click', function () { startStep(true); });
  $('forgot').addEventListener('click', function () { openWeb('/password/reset'); });
  $('signup').addEventListener('click', function () { openWeb('/get-started'); });
  document.querySelectorAll('.lang [data-lang]').forEach(function (b) {
    b.addEventListener('click', function () { applyLang(b.getAttribute('data-lang')); });
  });
  window.addEventListener('online', function () {
    if (app.getAttribute('data-screen') === 'offline') startStep(false);
  });

  applyLang(readLang());
  showVersion();
  var fragment = location.hash.replace(/^#/, '');
  if (fragment.indexOf('login') === 0) {
    if (fragment.indexOf('bye=1') !== -1) bye.hidden = false;
    show('login');
  } else if (fragment === 'offline') {
    // The window's pages kept failing to run: nothing is tried again until the user asks.
    show('offline');
  } else {
    show('splash');
    setTimeout(function () { startStep(false); }, START_DELAY_MS);
  }
})();
