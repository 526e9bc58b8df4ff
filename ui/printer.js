// Printers window: the receipt printer, the printer of each kitchen station, the direct-thermal
// switch and test prints. The page talks to the native side only through window.bvApp.
(function () {
  'use strict';

  var TEXT = {
    alwaysAsk: { bn: 'সবসময় প্রিন্টের ঘর দেখান', en: 'Always show the print box' },
    notHere: { bn: 'এই পিসি প্রিন্ট করবে না', en: 'Not on this PC' },
    notFound: { bn: 'পাওয়া যাচ্ছে না', en: 'not found' },
    copies: { bn: 'কপি', en: 'copies' },
    lastTicket: { bn: 'শেষ টিকিট ', en: 'Last ticket ' },
    test: { bn: 'টেস্ট', en: 'Test' },
    raw: { bn: 'গাঢ় থার্মাল প্রিন্ট (ESC/POS, সরাসরি প্রিন্টারে)', en: 'Dark thermal print (ESC/POS, straight to the printer)' },
    rawTip: { bn: 'শুধু রসিদ/থার্মাল প্রিন্টারের জন্য। সাধারণ অফিস প্রিন্টারে চালু করবেন না।',
              en: 'Only for receipt (thermal) printers. Do not turn on for an office printer.' },
    platform: { bn: 'কিচেন টিকিট নিজে নিজে প্রিন্ট হয় Windows কম্পিউটার থেকে। এই Mac-এ বিল প্রিন্টের ঘর দেখাবে।',
                en: 'Kitchen tickets print by themselves from a Windows computer. On this Mac bills show the print box.' },
    noServer: { bn: 'এই পিসিতে প্রিন্ট সার্ভার সাড়া দিচ্ছে না। প্রিন্টিং সার্ভিস চালু করে আবার খুঁজুন।',
                en: 'The print server on this PC is not answering. Start the printing service, then search again.' },
    signedOut: { bn: 'স্টেশন দেখতে আগে Belvora-এ লগইন করুন।', en: 'Sign in to Belvora first to see your stations.' },
    listError: { bn: 'স্টেশনের তালিকা আনা যায়নি (ইন্টারনেট দেখুন)।', en: 'Could not load your stations (check the internet).' },
    tryAgain: { bn: 'আবার চেষ্টা', en: 'Try again' },
    noStations: { bn: 'এখনও কোনো প্রিন্ট স্টেশন নেই। ওয়েবসাইটে মেনিলো → প্রিন্টার পাতায় "প্রিন্টিং চালু করুন" চাপুন, তারপর এখানে আবার খুঁজুন।',
                  en: 'No print stations yet. On the website open Menilo → Printers and turn printing on, then search again here.' },
    stationSent: { bn: '"{station}"-এর টেস্ট টিকিট "{printer}"-এ পাঠানো হয়েছে।', en: 'Test ticket for "{station}" sent to "{printer}".' },
    notPrinted: { bn: 'প্রিন্ট হয়নি: {error}', en: 'Did not print: {error}' },
    rawOn: { bn: '"{printer}" এখন সরাসরি থার্মাল প্রিন্ট করবে (গাঢ়, পুরো চওড়া)। একবার "টেস্ট" চাপুন।',
             en: '"{printer}" now prints straight to the thermal head (darker, full width). Press "Test" once.' },
    rawOff: { bn: '"{printer}" আবার সিস্টেমের ড্রাইভার দিয়ে প্রিন্ট করবে।', en: '"{printer}" prints through the system driver again.' },
    rawFailed: { bn: 'বদলানো যায়নি: {error}', en: 'Could not change it: {error}' },
    listFailed: { bn: 'প্রিন্টারের তালিকা আনা যায়নি।', en: 'Could not read the printer list.' },
    savedSome: { bn: 'সংরক্ষণ হয়েছে। এই পিসি {n}টি স্টেশনের টিকিট প্রিন্ট করবে।', en: 'Saved. This PC prints tickets for {n} station{s}.' },
    saved: { bn: 'সংরক্ষণ হয়েছে।', en: 'Saved.' },
    saveFailed: { bn: 'সংরক্ষণ করা যায়নি: {error}', en: 'Could not save: {error}' },
    receiptSent: { bn: 'টেস্ট রসিদ পাঠানো হয়েছে। প্রিন্টার দেখুন।', en: 'Test receipt sent. Check the printer.' }
  };

  var $ = function (id) { return document.getElementById(id); };
  var stationsBox = $('stations');
  var stEmpty = $('stEmpty');
  var testBtn = $('test');
  var saveBtn = $('save');
  var msg = $('msg');

  var lang = 'bn';
  var data = null;     // the last PrinterList
  var receipt = null;  // the receipt printer chosen in the page, not saved until Save
  var pick = {};       // station id -> printer chosen in the page, or null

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

  function fill(text, values) {
    return text.replace(/\{(\w+)\}/g, function (all, key) {
      return Object.prototype.hasOwnProperty.call(values, key) ? values[key] : all;
    });
  }

  function t(key, values) {
    return fill(TEXT[key][lang], values || {});
  }

  function errorText(error) {
    if (typeof error === 'string') return error;
    if (error && typeof error.message === 'string') return error.message;
    return '';
  }

  // The message sits under Save, below the fold of a short window: bring it into view.
  function revealMessage() {
    if (!msg.hidden) msg.scrollIntoView({ block: 'nearest' });
  }

  function showMessage(text, bad) {
    msg.textContent = text;
    msg.className = bad ? 'pr-msg bad' : 'pr-msg';
    msg.hidden = false;
    revealMessage();
  }

  function showError(key, error) {
    showMessage(t(key, { error: errorText(error) }), true);
  }

  function list(value) {
    return Array.isArray(value) ? value : [];
  }

  function printers() { return list(data && data.printers); }
  function rawList() { return list(data && data.raw); }

  function printerSelect(noneText, value, onChange) {
    var select = document.createElement('select');
    select.className = 'pr-sel';
    var add = function (optionValue, text) {
      var option = document.createElement('option');
      option.value = optionValue;
      option.textContent = text;
      select.appendChild(option);
      return option;
    };
    add('', noneText);
    printers().forEach(function (name) { add(name, name); });
    if (value && printers().indexOf(value) === -1) add(value, value + ' — ' + TEXT.notFound[lang]);
    select.value = value || '';
    select.addEventListener('change', function () { onChange(select.value === '' ? null : select.value); });
    return select;
  }

  function note(key, withRetry) {
    var span = document.createElement('span');
    span.textContent = t(key);
    if (key === 'noServer') span.className = 'pr-srv';
    stEmpty.appendChild(span);
    if (withRetry) {
      var link = document.createElement('button');
      link.type = 'button';
      link.className = 'pr-link';
      link.textContent = t('tryAgain');
      link.addEventListener('click', function () { load(true); });
      stEmpty.appendChild(link);
    }
    stEmpty.hidden = false;
  }

  function stationRow(station) {
    var row = document.createElement('div');
    row.className = 'pr-row';

    var name = document.createElement('div');
    name.className = 'pr-name';
    var bold = document.createElement('b');
    bold.textContent = station.name;
    name.appendChild(bold);
    var small = document.createElement('span');
    small.className = 'pr-small';
    small.textContent = station.paper + ' mm' + (station.copies > 1 ? ' · ' + station.copies + ' ' + TEXT.copies[lang] : '');
    name.appendChild(small);
    if (typeof station.last === 'string' && station.last !== '') {
      var chip = document.createElement('span');
      chip.className = 'pr-chip ' + (station.last_ok ? 'ok' : 'bad');
      chip.textContent = (station.last_ok ? '✓ ' : '✗ ') + TEXT.lastTicket[lang] + station.last;
      name.appendChild(chip);
    }
    row.appendChild(name);

    var id = stationId(station);
    var test = document.createElement('button');
    test.type = 'button';
    test.className = 'pr-ghost';
    test.textContent = TEXT.test[lang];

    var rawLabel = document.createElement('label');
    rawLabel.className = 'pr-raw';
    rawLabel.title = TEXT.rawTip[lang];
    var box = document.createElement('input');
    box.type = 'checkbox';
    rawLabel.appendChild(box);
    var rawText = document.createElement('span');
    rawText.textContent = TEXT.raw[lang];
    rawLabel.appendChild(rawText);

    var chosen = function () { return pick[id] || null; };
    var syncRaw = function () {
      var printer = chosen();
      box.disabled = !(printer && data && data.windows === true);
      box.checked = !!printer && rawList().indexOf(printer) !== -1;
    };

    var select = printerSelect(TEXT.notHere[lang], chosen(), function (value) {
      pick[id] = value;
      test.disabled = !value;
      syncRaw();
    });
    select.setAttribute('aria-label', station.name);
    row.appendChild(select);

    test.disabled = !chosen();
    test.addEventListener('click', function () {
      var printer = chosen();
      if (!printer) return;
      test.disabled = true;
      call('test_station', { name: printer, station: station.name, paper: station.paper }).then(function () {
        showMessage(t('stationSent', { station: station.name, printer: printer }), false);
      }, function (error) {
        showError('notPrinted', error);
      }).then(function () { test.disabled = !chosen(); });
    });
    row.appendChild(test);

    box.addEventListener('change', function () {
      var printer = chosen();
      if (!printer) return;
      var on = box.checked;
      box.disabled = true;
      call('set_raw', { name: printer, on: on }).then(function () {
        if (data) {
          data.raw = rawList().filter(function (n) { return n !== printer; });
          if (on) data.raw.push(printer);
        }
        showMessage(t(on ? 'rawOn' : 'rawOff', { printer: printer }), false);
        render();
      }, function (error) {
        showError('rawFailed', error);
        syncRaw();
      });
    });
    syncRaw();
    row.appendChild(rawLabel);
    return row;
  }

  function render() {
    if (!data) return;
    stationsBox.textContent = '';
    stEmpty.textContent = '';
    stEmpty.hidden = true;

    var stations = list(data.stations);
    // A print server that does not answer leaves the stations listed under its note.
    if (data.windows === true && data.print_server === false) note('noServer');
    if (data.windows !== true) {
      note('platform');
    } else if (data.signed_in !== true) {
      note('signedOut');
    } else if (typeof data.stations_error === 'string' && data.stations_error !== '') {
      note('listError', true);
    } else if (stations.length === 0) {
      note('noStations');
    } else {
      stations.forEach(function (station) { stationsBox.appendChild(stationRow(station)); });
    }

    var select = printerSelect(TEXT.alwaysAsk[lang], receipt, function (value) {
      receipt = value;
      testBtn.disabled = !receipt;
    });
    select.id = 'receipt';
    $('receipt').replaceWith(select);
    testBtn.disabled = !receipt;
    $('empty').hidden = printers().length !== 0;
  }

  // The id as the native side wrote it: decimal text, exact for every 64-bit id.
  function stationId(station) {
    return String(station.id);
  }

  function load(hideMessage) {
    if (hideMessage) msg.hidden = true;
    return call('list_printers', {}).then(function (answer) {
      data = answer && typeof answer === 'object' ? answer : {};
      data.printers = list(data.printers);
      data.stations = list(data.stations);
      receipt = typeof data.chosen === 'string' && data.chosen !== '' ? data.chosen : null;
      pick = {};
      data.stations.forEach(function (s) {
        pick[stationId(s)] = typeof s.printer === 'string' && s.printer !== '' ? s.printer : null;
      });
      render();
    }, function () {
      showMessage(t('listFailed'), true);
    });
  }

  function stationCount() {
    return data ? list(data.stations).length : 0;
  }

  function save() {
    saveBtn.classList.add('busy');
    var map = {};
    if (data) list(data.stations).forEach(function (s) { map[stationId(s)] = pick[stationId(s)] || null; });
    call('set_printer', { name: receipt }).then(function () {
      // One after the other: both write printer.json.
      if (data && data.signed_in === true && stationCount() > 0) return call('set_stations', { map: map });
      return 0;
    }).then(function (saved) {
      // The count is what set_stations saved, not what the page asked for.
      var n = typeof saved === 'number' && saved > 0 ? saved : 0;
      showMessage(n > 0 ? t('savedSome', { n: String(n), s: n > 1 ? 's' : '' }) : t('saved'), false);
      return load(false).then(revealMessage);
    }, function (error) {
      showError('saveFailed', error);
    }).then(function () { saveBtn.classList.remove('busy'); });
  }

  function testReceipt() {
    if (!receipt) return;
    var printer = receipt;
    $('slipPrinter').textContent = printer;
    $('slipTime').textContent = new Date().toLocaleString(lang === 'en' ? 'en-GB' : 'bn-BD');
    testBtn.disabled = true;
    call('test_print', { name: printer }).then(function () {
      showMessage(t('receiptSent'), false);
    }, function (error) {
      showError('notPrinted', error);
    }).then(function () { testBtn.disabled = !receipt; });
  }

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
    try {
      localStorage.setItem('bv_lang', lang);
    } catch (e) { /* storage may be unavailable; the page still works */ }
    call('set_lang', { lang: lang }).then(ignore, ignore);
    render();
  }

  testBtn.addEventListener('click', testReceipt);
  saveBtn.addEventListener('click', save);
  $('refresh').addEventListener('click', function () { load(true); });
  document.querySelectorAll('.lang [data-lang]').forEach(function (b) {
    b.addEventListener('click', function () { applyLang(b.getAttribute('data-lang')); });
  });

  applyLang(readLang());
  load(true);
})();
