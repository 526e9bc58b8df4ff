#pragma once
// Owning handles and small readers for GLib values seen by the GUI tests.
#include <glib.h>

#include <memory>
#include <optional>
#include <string>

namespace gui {

struct VariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

// Takes a new or floating reference.
inline VariantPtr adopt(GVariant* v) { return VariantPtr(v ? g_variant_take_ref(v) : nullptr); }

// The value under `key` in an a{sv} dictionary, when it has the given type.
inline std::optional<std::string> lookup_string(GVariant* dict, const char* key) {
  const char* text = nullptr;
  if (!g_variant_lookup(dict, key, "&s", &text)) return std::nullopt;
  return std::string(text);
}
inline std::optional<int> lookup_int(GVariant* dict, const char* key) {
  gint32 value = 0;
  if (!g_variant_lookup(dict, key, "i", &value)) return std::nullopt;
  return value;
}

}  // namespace gui
