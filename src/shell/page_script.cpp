/*
 * Builds the document-start script for the main window once, by splicing the two sentinel host
 * names between a fixed head and body. The script replaces window.open and window.print and
 * catches clicks on links aimed at other windows or frames. It turns each of these into a
 * navigation to a sentinel host, which the navigation policy then classifies.
 */
#include "shell/page_script.hpp"

#include "shell/navigation_policy.hpp"

namespace {

// Runs once per document. __bvDeskQ tells the service's pages that the desktop program prints
// the kitchen tickets, so the service's kitchen screen does not claim them too.
constexpr std::string_view SCRIPT_HEAD = R"JS((function () {
  if (window.__bvDesk) return;
  window.__bvDesk = 1;
  window.__bvDeskQ = 1;
)JS";

// openOutside resolves a relative link against the page's address and drops it if that fails.
// window.open returns null, so pages get no handle to a new window. A print becomes a bill request
// only on an https page carrying the receipt meta tag; otherwise the system print dialog runs. The
// click listener is registered for the capture phase and walks up to the nearest anchor with an
// href.
constexpr std::string_view SCRIPT_BODY = R"JS(
  function openOutside(text) {
    var absolute;
    try {
      absolute = new URL(text, window.location.href).href;
    } catch (e) {
      return;
    }
    window.location.href = 'https://' + OPEN_HOST + '/?u=' + encodeURIComponent(absolute);
  }

  window.open = function (url) {
    if (url) openOutside(url);
    return null;
  };

  var systemPrint = window.print.bind(window);
  window.print = function () {
    var meta = document.querySelector('meta[name="bv-print"]');
    if (meta && meta.getAttribute('content') === 'receipt' && window.location.protocol === 'https:') {
      window.location.href = 'https://' + PRINT_HOST + '/?k=receipt';
      return;
    }
    systemPrint();
  };

  document.addEventListener('click', function (event) {
    var node = event.target;
    while (node && !(node.nodeType === 1 && node.localName === 'a' && node.hasAttribute('href'))) {
      node = node.parentNode;
    }
    if (!node) return;
    var target = (node.getAttribute('target') || '').toLowerCase();
    if (target === '' || target === '_self' || target === '_top' || target === '_parent') return;
    event.preventDefault();
    openOutside(typeof node.href === 'string' ? node.href : node.getAttribute('href'));
  }, true);
})();
)JS";

std::string build_script() {
  std::string script(SCRIPT_HEAD);
  script += "  var OPEN_HOST = '" + std::string(OPEN_SENTINEL_HOST) + "';\n";
  script += "  var PRINT_HOST = '" + std::string(PRINT_SENTINEL_HOST) + "';\n";
  script += SCRIPT_BODY;
  return script;
}

}  // namespace

const std::string& main_page_script() {
  // Built on the first call and shared by every later call.
  static const std::string script = build_script();
  return script;
}
