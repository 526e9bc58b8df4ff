/*
 * Reads 16 bytes from getrandom and spells each byte as two lower-case hex digits, high half
 * first, so 0xa7 becomes a7.
 */
#include "platform/gtk/bridge_key.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/tasks.hpp"

namespace platform::gtk {

std::string make_bridge_key() {
  std::array<std::uint8_t, 16> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    // getrandom may fill less than asked or be interrupted by a signal, so the loop keeps reading
    // into the unfilled tail until all 16 bytes are in.
    ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      platform::stop(std::string("failed to read random bytes for the command bridge key: ") + std::strerror(errno));
    }
    filled += static_cast<std::size_t>(got);
  }
  static constexpr char HEX[] = "0123456789abcdef";
  std::string key;
  key.reserve(bytes.size() * 2);
  for (auto b : bytes) {
    key += HEX[b >> 4];
    key += HEX[b & 0xf];
  }
  return key;
}

}  // namespace platform::gtk
