/*
 * Reads and drives a dbusmenu tray menu the way a host does, through a BusClient. read_menu
 * fetches the whole layout and flattens the root's direct children into MenuRows. open_menu and
 * click send the host's events. Each returns the call's error when the call fails.
 */
#include "support/menu_layout.hpp"

namespace gui {
namespace {

constexpr const char* DBUSMENU = "com.canonical.dbusmenu";

// Reads one (ia{sv}av) node; the node's own children are not read.
MenuRow read_row(GVariant* node) {
  MenuRow row;
  GVariant* properties = nullptr;
  GVariant* children = nullptr;
  g_variant_get(node, "(i@a{sv}@av)", &row.id, &properties, &children);
  // A missing string property reads as "", the dbusmenu default.
  row.type = lookup_string(properties, "type").value_or("");
  row.label = lookup_string(properties, "label").value_or("");
  row.toggle_type = lookup_string(properties, "toggle-type").value_or("");
  row.toggle_state = lookup_int(properties, "toggle-state");
  // The one flag serves both lookups; each field is set only when its key is present, so an absent
  // key keeps the default true.
  gboolean flag = TRUE;
  if (g_variant_lookup(properties, "enabled", "b", &flag)) row.enabled = flag;
  if (g_variant_lookup(properties, "visible", "b", &flag)) row.visible = flag;
  g_variant_unref(properties);
  g_variant_unref(children);
  return row;
}

}  // namespace

Result<std::vector<MenuRow>> read_menu(BusClient& client, const std::string& bus_name, const std::string& path) {
  // An empty property list asks for every property.
  const char* all_properties[] = {nullptr};
  // Parent 0 is the root, and depth -1 asks for the whole tree.
  auto reply = client.call(bus_name, path, DBUSMENU, "GetLayout", g_variant_new("(ii^as)", 0, -1, all_properties),
                           "(u(ia{sv}av))");
  if (!reply) return std::unexpected(reply.error());
  // The reply is (revision, layout): child 1 is the root node, and child 2 of the root is its av
  // of children.
  VariantPtr root(g_variant_get_child_value(reply->get(), 1));
  VariantPtr children(g_variant_get_child_value(root.get(), 2));
  std::vector<MenuRow> rows;
  for (gsize i = 0; i < g_variant_n_children(children.get()); ++i) {
    VariantPtr boxed(g_variant_get_child_value(children.get(), i));
    // Each child arrives boxed in a variant; unboxing gives a new reference, which node holds.
    VariantPtr node(g_variant_get_variant(boxed.get()));
    rows.push_back(read_row(node.get()));
  }
  return rows;
}

// Returns a copy of the first match, or nullopt when no row has that label.
std::optional<MenuRow> row_labelled(const std::vector<MenuRow>& rows, const std::string& label) {
  for (const auto& row : rows)
    if (row.label == label) return row;
  return std::nullopt;
}

Result<> open_menu(BusClient& client, const std::string& bus_name, const std::string& path, MenuOpening how) {
  // Both forms target the root, id 0; the Event's data is int32 0 and its timestamp is 0.
  auto reply = how == MenuOpening::AboutToShow
                   ? client.call(bus_name, path, DBUSMENU, "AboutToShow", g_variant_new("(i)", 0), nullptr)
                   : client.call(bus_name, path, DBUSMENU, "Event",
                                 g_variant_new("(isvu)", 0, "opened", g_variant_new_int32(0), 0u), nullptr);
  if (!reply) return std::unexpected(reply.error());
  return {};
}

Result<> click(BusClient& client, const std::string& bus_name, const std::string& path, int item_id) {
  // The same Event shape as opening the menu, with the item's id and "clicked".
  auto reply = client.call(bus_name, path, DBUSMENU, "Event",
                           g_variant_new("(isvu)", item_id, "clicked", g_variant_new_int32(0), 0u), nullptr);
  if (!reply) return std::unexpected(reply.error());
  return {};
}

}  // namespace gui
