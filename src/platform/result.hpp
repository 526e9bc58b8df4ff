#pragma once
// Results that can fail carry their error text.
#include <expected>
#include <string>

template <class T = void>
using Result = std::expected<T, std::string>;

inline std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }
