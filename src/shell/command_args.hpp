#pragma once
// Decoding the keyed arguments of a page command. A missing key or a value of another type
// ends the call with the command layer's invalid-arguments error, before any body runs.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/result.hpp"

class CommandArgs {
 public:
  CommandArgs(std::string_view command, const nlohmann::json& args) : command_(command), args_(args) {}

  Result<std::string> text(std::string_view key) const;
  // Text that will be handed to a C string API (a printer name for the print system): a NUL
  // character would cut it short there and name another printer, so it is refused here.
  Result<std::string> c_text(std::string_view key) const;
  // Absent key and null both give no text; a NUL character is refused as in c_text.
  Result<std::optional<std::string>> optional_c_text(std::string_view key) const;
  Result<bool> boolean(std::string_view key) const;
  Result<std::uint32_t> u32(std::string_view key) const;
  // Absent key and null both give no text.
  Result<std::optional<std::string>> optional_text(std::string_view key) const;
  // Station id to printer name, or to null for no printer; a name with a NUL character is refused.
  Result<std::map<std::string, std::optional<std::string>>> text_map(std::string_view key) const;
  Result<std::vector<std::uint8_t>> bytes(std::string_view key) const;

 private:
  Result<const nlohmann::json*> required(std::string_view key) const;
  std::unexpected<std::string> invalid(std::string_view key, std::string_view reason) const;

  std::string_view command_;
  const nlohmann::json& args_;
};
