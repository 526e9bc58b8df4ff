#pragma once
// printer.json: the receipt printer, the station printers with their shop, and the printers
// switched to direct thermal printing. Nothing keeps them in memory: every user reads the
// whole file right before it needs a value, and every change writes the whole file.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/app.hpp"

struct PrintCfg {
  std::optional<std::string> receipt;  // absent: always ask (the print box)
  std::uint64_t shop = 0;  // the shop whose stations `stations` names
  std::map<std::string, std::string> stations;  // station id in decimal -> printer
  std::set<std::string> raw;  // printers switched to direct thermal printing
  bool operator==(const PrintCfg&) const = default;
};

inline constexpr std::string_view PRINTER_FILE = "printer.json";

// The strict reader: nullopt for anything that is not a valid settings file.
std::optional<PrintCfg> read_print_cfg(std::string_view text);
// Compact JSON: no blank or line break anywhere, the four members in fixed order.
std::string write_print_cfg(const PrintCfg& cfg);

// printer.json in the application's configuration folder; none when it cannot be named.
std::optional<std::filesystem::path> cfg_path(platform::App& app);
// Never fails: a missing, unreadable or invalid file gives the defaults.
PrintCfg load_cfg(platform::App& app);
// "no config folder", or the system's error text. The old file stays whole until the new one
// has reached the disk.
Result<> save_cfg(platform::App& app, const PrintCfg& cfg);

// One change of printer.json: read it, let `change` edit the settings, write them back (the
// answer of save_cfg). Changes run one at a time within the process, so of two that overlap
// neither is lost.
Result<> change_cfg(platform::App& app, const std::function<void(PrintCfg&)>& change);

// The file operations of save_cfg, given the path; a test may replace `write` to fail midway.
struct CfgWriter {
  std::function<long(int fd, const char* data, std::size_t size)> write;  // empty: ::write
};
Result<> save_cfg_at(const std::filesystem::path& path, const PrintCfg& cfg, const CfgWriter& writer = {});
