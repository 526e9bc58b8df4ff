// The hidden ticket window's page: bvTicket lays one job out in #t, bvRaster draws what is on
// show as ESC/POS raster bytes for a thermal printer. Every job value goes in as text, never
// as markup, so nothing in a job can run.
(function () {
  'use strict';

  var BILL_STYLES = ['BIG', 'TITLE', 'BOLD', 'NORMAL', 'SMALL', 'RULE', 'INVERT'];
  var BILL_ROWS_MAX = 400;
  var PAPER_NARROW_MM = 58;
  var TABLE_NUMBER = /^[0-9\u09E6-\u09EF]{1,3}[A-Za-z]?$/;

  var TEXT = {
    test: 'টেস্ট টিকিট / TEST',
    reprint: 'আবার প্রিন্ট / REPRINT',
    table: 'টেবিল / Table ',
    takeaway: 'টেকঅ্যাওয়ে / Takeaway',
    noTable: '—',
    foot: 'Belvora'
  };

  // Present and not null, false, 0, NaN or the empty text.
  function given(value) {
    return value !== undefined && value !== null && value !== false && value !== 0 &&
      value !== '' && !(typeof value === 'number' && isNaN(value));
  }

  function text(value) {
    return given(value) ? String(value) : '';
  }

  function element(tag, className, content) {
    var el = document.createElement(tag);
    if (className) el.className = className;
    if (content !== undefined) el.textContent = content;
    return el;
  }

  function isObject(value) {
    return value !== null && typeof value === 'object';
  }

  function tableLabel(table) {
    var name = text(table).trim();
    if (name === '') return TEXT.noTable;
    return TABLE_NUMBER.test(name) ? TEXT.table + name : name;
  }

  function options(opts) {
    if (Array.isArray(opts)) return opts.join(' · ');
    return text(opts);
  }

  function layBill(t, rows) {
    t.classList.add('b');
    rows.slice(0, BILL_ROWS_MAX).forEach(function (row) {
      var r = isObject(row) ? row : {};
      var style = BILL_STYLES.indexOf(r.s) >= 0 ? r.s : 'NORMAL';
      var classes = 'r ' + style + (r.a === 'c' ? ' c' : '') + (given(r.i) ? ' i' : '');
      var el = element('div', classes);
      if (style !== 'RULE') {
        el.appendChild(element('span', 'l', text(r.t)));
        if (given(r.r)) el.appendChild(element('span', 'v', String(r.r)));
      }
      t.appendChild(el);
    });
    return rows.length > 0;
  }

  function layKitchenTicket(t, job) {
    function add(className, content) {
      return t.appendChild(element('div', className, content));
    }
    if (given(job.shop)) add('t-h', String(job.shop));
    var station = add('t-st');
    station.appendChild(element('span', '', text(job.station)));
    station.appendChild(element('span', '', 'KOT'));
    if (given(job.test)) add('t-re', TEXT.test);
    else if (given(job.reprint)) add('t-re', TEXT.reprint);
    add('t-big', job.kind === 'table' ? tableLabel(job.table) : TEXT.takeaway);
    add('', '#' + text(job.no) + '   ' + text(job.time));
    if (given(job.customer)) add('', String(job.customer));
    add('t-rule');
    (Array.isArray(job.lines) ? job.lines : []).forEach(function (line) {
      var l = isObject(line) ? line : {};
      var row = add('t-row');
      row.appendChild(element('span', 't-q', (given(l.qty) ? String(l.qty) : '1') + '×'));
      row.appendChild(element('span', '', text(l.name)));
      var opts = options(l.opts);
      if (opts !== '') add('t-sub', opts);
      if (given(l.note)) add('t-sub', '✎ ' + String(l.note));
    });
    if (given(job.note)) {
      add('t-rule');
      add('t-note', '✎ ' + String(job.note));
    }
    add('t-rule');
    add('t-foot', TEXT.foot);
  }

  window.bvTicket = function (job) {
    var t = document.getElementById('t');
    var hasJob = job !== undefined && job !== null;
    t.textContent = '';
    t.className = 't' + (hasJob && Number(job.paper) === PAPER_NARROW_MM ? ' p58' : '');
    if (!hasJob) return false;
    if (job.type === 'bill' && Array.isArray(job.rows)) return layBill(t, job.rows);
    layKitchenTicket(t, job);
    return true;
  };

  // ESC/POS: initialise, GS v 0 raster bands of at most 256 rows, feed 5 lines, partial cut.
  var DOT_WIDTHS = [384, 576];
  var BAND_ROWS_MAX = 256;
  var INIT = [0x1B, 0x40];
  var BAND = [0x1D, 0x76, 0x30, 0x00];
  var FEED_AND_CUT = [0x1B, 0x64, 0x05, 0x1D, 0x56, 0x42, 0x00];
  // A dot is black when its luma (R×299 + G×587 + B×114, in thousandths) is below 190 of 255,
  // so the grey edges of letters print and the text comes out thick on a thermal head.
  var BLACK_BELOW = 190000;

  // Characters that XML cannot hold; one of them in a job would make the whole picture unreadable.
  var NOT_XML = /[\x00-\x08\x0B\x0C\x0E-\x1F\uFFFE\uFFFF]|\p{Cs}/gu;

  function ticketSvg(t, w, h) {
    var styles = Array.prototype.map.call(document.querySelectorAll('style'), function (s) {
      return s.textContent;
    }).join('\n').replace(/&/g, '&amp;').replace(/</g, '&lt;');
    return '<svg xmlns="http://www.w3.org/2000/svg" width="' + w + '" height="' + h + '">' +
      '<foreignObject x="0" y="0" width="' + w + '" height="' + h + '">' +
      '<div xmlns="http://www.w3.org/1999/xhtml" style="background:#fff;color:#000">' +
      '<style>' + styles + '</style>' + new XMLSerializer().serializeToString(t).replace(NOT_XML, '') +
      '</div></foreignObject></svg>';
  }

  function rasterBytes(image, w, h, dots) {
    var height = Math.ceil(h * dots / w);
    var perRow = dots / 8;
    var canvas = document.createElement('canvas');
    canvas.width = dots;
    canvas.height = height;
    var ctx = canvas.getContext('2d');
    ctx.fillStyle = '#fff';
    ctx.fillRect(0, 0, dots, height);
    ctx.drawImage(image, 0, 0, dots, height);
    var px = ctx.getImageData(0, 0, dots, height).data;

    var bits = new Uint8Array(perRow * height);
    var rows = 0;
    for (var y = 0, i = 0; y < height; y++) {
      for (var x = 0; x < dots; x++, i += 4) {
        if (px[i] * 299 + px[i + 1] * 587 + px[i + 2] * 114 < BLACK_BELOW) {
          bits[y * perRow + (x >> 3)] |= 0x80 >> (x & 7);
          rows = y + 1;
        }
      }
    }
    if (rows === 0) throw new Error('blank ticket');

    var bands = Math.ceil(rows / BAND_ROWS_MAX);
    var out = new Uint8Array(INIT.length + (BAND.length + 4) * bands + rows * perRow +
                             FEED_AND_CUT.length);
    var at = 0;
    function put(bytes) {
      out.set(bytes, at);
      at += bytes.length;
    }
    put(INIT);
    for (var y0 = 0; y0 < rows; y0 += BAND_ROWS_MAX) {
      var n = Math.min(BAND_ROWS_MAX, rows - y0);
      put(BAND);
      put([perRow & 0xFF, perRow >> 8, n & 0xFF, n >> 8]);
      put(bits.subarray(y0 * perRow, (y0 + n) * perRow));
    }
    put(FEED_AND_CUT);
    return Array.from(out);
  }

  function picture(t, dots) {
    return new Promise(function (resolve, reject) {
      var w = Math.ceil(t.getBoundingClientRect().width);
      var h = Math.ceil(t.scrollHeight);
      if (!w || !h || DOT_WIDTHS.indexOf(dots) < 0) throw new Error('nothing to print');
      var image = new Image();
      image.onload = function () {
        try {
          resolve(rasterBytes(image, w, h, dots));
        } catch (e) {
          reject(e);
        }
      };
      image.onerror = function () {
        reject(new Error('picture failed'));
      };
      image.src = 'data:image/svg+xml;charset=utf-8,' + encodeURIComponent(ticketSvg(t, w, h));
    });
  }

  window.bvRaster = function (dots) {
    return picture(document.getElementById('t'), dots);
  };

  // The first picture after the page loads takes several times as long as the next (the fonts
  // and the drawing path of the picture are made ready then), so one is drawn at once, out of
  // sight and thrown away: the first ticket then prints as quickly as the next. It never
  // touches #t, so a ticket shown meanwhile is not disturbed.
  function warmUp() {
    var aside = element('div');
    aside.style.cssText = 'position:absolute;left:-10000px;top:0';
    aside.setAttribute('aria-hidden', 'true');
    var t = aside.appendChild(element('div', 't'));
    layKitchenTicket(t, { station: 'Belvora', test: true, kind: 'table', table: '1', no: 1,
                          lines: [{ qty: 2, name: 'ভাত · Rice', opts: ['বড় · Large'], note: '—' }] });
    document.body.appendChild(aside);
    picture(t, DOT_WIDTHS[1]).catch(function () {}).then(function () { aside.remove(); });
  }
  if (document.readyState === 'complete') warmUp();
  else window.addEventListener('load', warmUp);

  window.bvTicketReady = true;
})();
