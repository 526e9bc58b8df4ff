#pragma once
// The root certificates the service client trusts, compiled into the program.
#include <string_view>

namespace trusted_roots {

// The built-in bundle of public web roots (PEM), in place of the system's trust store.
extern const std::string_view BUNDLE_PEM;

// Extra roots of a demo or test build (PEM), read from the build's extra-roots file when the
// program was built; empty in a release build.
extern const std::string_view EXTRA_PEM;

}  // namespace trusted_roots
