#pragma once
// Where the program's own pages live: the app scheme and its one origin. The bridge admits
// calls only from this scheme and the navigation policy lets it through, so both read it here.
#include <string>
#include <string_view>

namespace platform {

inline constexpr std::string_view APP_SCHEME = "belvora";
inline constexpr std::string_view LOCAL_ORIGIN = "belvora://localhost";

inline std::string local_page_url(std::string_view page) {
  return std::string(LOCAL_ORIGIN) + "/" + std::string(page);
}

}  // namespace platform
