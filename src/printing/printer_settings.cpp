/*
 * Reads and writes printer.json. read_print_cfg parses the text into a JsonNode tree and accepts
 * either an object with the keys receipt, shop, stations and raw, or an array holding the same
 * members by position, each value handed to its reader in MEMBERS; any wrong kind rejects the
 * whole file. write_print_cfg always writes the object form. load_cfg falls back to defaults on
 * any failure, and change_cfg runs load, edit and save under one process-wide mutex. save_cfg_at
 * writes a temporary file beside the target, syncs it, renames it over the target and then syncs
 * the folder.
 */
#include "printing/printer_settings.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "printing/json_tree.hpp"

namespace {

using Kind = JsonNode::Kind;

// A null receipt leaves cfg.receipt empty, the ask-every-time state; any kind other than null or
// string rejects the file.
bool read_receipt(const JsonNode& value, PrintCfg& cfg) {
  if (value.kind == Kind::Null) return true;
  if (value.kind != Kind::String) return false;
  cfg.receipt = value.text;
  return true;
}

// Only an unsigned JSON integer passes, so a negative or fractional shop makes the whole file
// invalid.
bool read_shop(const JsonNode& value, PrintCfg& cfg) {
  if (value.kind != Kind::Unsigned) return false;
  cfg.shop = value.number;
  return true;
}

bool read_stations(const JsonNode& value, PrintCfg& cfg) {
  if (value.kind != Kind::Object) return false;
  // One station whose printer is not a string rejects the whole file, not just that station.
  for (const auto& [id, printer] : value.members) {
    if (printer.kind != Kind::String) return false;
    cfg.stations.insert_or_assign(id, printer.text);  // a repeated key keeps its last value
  }
  return true;
}

bool read_raw(const JsonNode& value, PrintCfg& cfg) {
  if (value.kind != Kind::Array) return false;
  for (const auto& name : value.items) {
    if (name.kind != Kind::String) return false;
    // raw is a set, so a name listed twice is kept once and is written back once.
    cfg.raw.insert(name.text);
  }
  return true;
}

using MemberReader = bool (*)(const JsonNode&, PrintCfg&);
// Array item i goes to MEMBERS[i], so the array form must be [receipt, shop, stations, raw] in
// this order; write_print_cfg writes the object members in the same order.
struct Member {
  std::string_view key;
  MemberReader read;
};
constexpr std::array<Member, 4> MEMBERS{{
    {"receipt", read_receipt},
    {"shop", read_shop},
    {"stations", read_stations},
    {"raw", read_raw},
}};

std::string system_error_text(int error) { return std::strerror(error); }

// Names the temporary files of saves that overlap in one process apart.
std::atomic<unsigned> temp_counter{0};

// Held from the read to the write of one change: the commands run on several worker threads.
std::mutex change_mutex;

}  // namespace

std::optional<PrintCfg> read_print_cfg(std::string_view text) {
  auto root = parse_json_tree(text);
  if (!root) return std::nullopt;
  PrintCfg cfg;
  if (root->kind == Kind::Array) {
    // A shorter array is accepted: [null, 7] leaves receipt absent and sets shop 7 with no
    // stations or raw, while five items are rejected.
    if (root->items.size() > MEMBERS.size()) return std::nullopt;
    for (std::size_t i = 0; i < root->items.size(); ++i)
      if (!MEMBERS[i].read(root->items[i], cfg)) return std::nullopt;
    return cfg;
  }
  if (root->kind != Kind::Object) return std::nullopt;
  // seen turns a known key read a second time into a rejection; keys outside MEMBERS are skipped
  // without error.
  std::array<bool, MEMBERS.size()> seen{};
  for (const auto& [key, value] : root->members) {
    for (std::size_t i = 0; i < MEMBERS.size(); ++i) {
      if (key != MEMBERS[i].key) continue;
      if (seen[i] || !MEMBERS[i].read(value, cfg)) return std::nullopt;
      seen[i] = true;
    }
  }
  // Keys that are missing keep the defaults: no receipt, shop 0, no stations, no raw printers.
  return cfg;
}

std::string write_print_cfg(const PrintCfg& cfg) {
  // nlohmann writes UTF-8 as it is and escapes only quote, backslash and control characters.
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  // An absent receipt is written as null, which read_receipt reads back as absent, so it survives
  // a round trip.
  out["receipt"] = cfg.receipt ? nlohmann::ordered_json(*cfg.receipt) : nlohmann::ordered_json(nullptr);
  out["shop"] = cfg.shop;
  out["stations"] = nlohmann::ordered_json::object();
  for (const auto& [id, printer] : cfg.stations) out["stations"][id] = printer;
  out["raw"] = nlohmann::ordered_json::array();
  for (const auto& name : cfg.raw) out["raw"].push_back(name);
  // Indent -1 gives the compact form; the replace handler puts U+FFFD in place of invalid UTF-8
  // instead of throwing, and ensure_ascii false keeps other non-ASCII text as it is.
  return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<std::filesystem::path> cfg_path(platform::App& app) {
  auto folder = app.folder(platform::Folder::Config);
  if (!folder) return std::nullopt;
  return *folder / PRINTER_FILE;
}

PrintCfg load_cfg(platform::App& app) {
  auto path = cfg_path(app);
  if (!path) return {};
  std::ifstream file(*path, std::ios::binary);
  if (!file) return {};
  std::ostringstream text;
  text << file.rdbuf();
  // A read error midway gives the defaults rather than part of the text; a parse failure gives
  // them too, through value_or.
  if (file.bad()) return {};
  return read_print_cfg(text.str()).value_or(PrintCfg{});
}

Result<> save_cfg(platform::App& app, const PrintCfg& cfg) {
  auto path = cfg_path(app);
  if (!path) return fail("no config folder");
  return save_cfg_at(*path, cfg);
}

// The lock spans both the load and the save, so two threads that change different fields each
// start from the other's result; it does not order writes made by another process.
Result<> change_cfg(platform::App& app, const std::function<void(PrintCfg&)>& change) {
  std::lock_guard lock(change_mutex);
  PrintCfg cfg = load_cfg(app);
  change(cfg);
  return save_cfg(app, cfg);
}

Result<> save_cfg_at(const std::filesystem::path& path, const PrintCfg& cfg, const CfgWriter& writer) {
  std::error_code error;
  // Creating the folder first lets the first save succeed when the configuration folder does not
  // yet exist.
  std::filesystem::create_directories(path.parent_path(), error);
  if (error) return fail(system_error_text(error.value()));

  // A new file beside the old one, on disk before it takes the old one's name: a crash, a kill
  // or a full disk midway leaves the old settings whole.
  std::string temp;
  int fd = -1;
  // O_EXCL refuses a name that already exists, so a leftover file with the same pid and counter
  // sends the loop to the next counter; any other open error ends the save, and 100 collisions in
  // a row report EEXIST.
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temp = path.string() + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(temp_counter++);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return fail(system_error_text(errno));
  }
  if (fd < 0) return fail(system_error_text(EEXIST));
  // Closes and removes the temporary file so that a failed save leaves only the old file behind.
  auto give_up = [&](int failure) {
    ::close(fd);
    ::unlink(temp.c_str());
    return fail(system_error_text(failure));
  };

  std::string text = write_print_cfg(cfg);
  auto write = writer.write ? writer.write : [](int f, const char* data, std::size_t size) -> long {
    return ::write(f, data, size);
  };
  // A write may take fewer bytes than asked, so the loop resumes at done; EINTR retries, and a
  // zero return counts as EIO so the loop cannot spin.
  for (std::size_t done = 0; done < text.size();) {
    long written = write(fd, text.data() + done, text.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return give_up(written < 0 ? errno : EIO);
    done += static_cast<std::size_t>(written);
  }
  // The contents are synced before the rename, so the name never points at a file whose data has
  // not reached the disk.
  if (::fsync(fd) != 0) return give_up(errno);
  if (::close(fd) != 0) {
    int failure = errno;
    ::unlink(temp.c_str());
    return fail(system_error_text(failure));
  }
  // The temporary file is in the same folder as the target, so the rename replaces the old file in
  // one step.
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    int failure = errno;
    ::unlink(temp.c_str());
    return fail(system_error_text(failure));
  }
  // The rename itself reaches the disk with the folder.
  if (int dir = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}
