#pragma once
// The tray menu as a host reads it over com.canonical.dbusmenu.
#include <optional>
#include <string>
#include <vector>

#include "platform/result.hpp"
#include "support/bus_client.hpp"

namespace gui {

struct MenuRow {
  int id = 0;
  std::string type;   // "" for a normal item, "separator"
  std::string label;
  std::string toggle_type;
  std::optional<int> toggle_state;
  bool enabled = true;  // dbusmenu leaves out properties that have their default value
  bool visible = true;
};

// The root's children, in order (GetLayout(0, -1, [])).
Result<std::vector<MenuRow>> read_menu(BusClient& client, const std::string& bus_name, const std::string& path);
// The first row with this label.
std::optional<MenuRow> row_labelled(const std::vector<MenuRow>& rows, const std::string& label);
// What a host sends as it opens the menu: AboutToShow on the root, or the root's event "opened".
enum class MenuOpening { AboutToShow, OpenedEvent };
Result<> open_menu(BusClient& client, const std::string& bus_name, const std::string& path, MenuOpening how);
// What a host sends when the user clicks an item.
Result<> click(BusClient& client, const std::string& bus_name, const std::string& path, int item_id);

}  // namespace gui
