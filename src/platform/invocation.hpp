#pragma once
// One call of the page API's invoke function, as the command bridge hands it to the dispatcher.
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace platform {

// The answer channel of one page call. Move-only; answers exactly once. A reply dropped
// unanswered rejects the call, so a page never waits forever on a lost answer.
class Reply {
 public:
  using Sink = std::function<void(bool ok, const nlohmann::ordered_json& value)>;

  Reply() = default;
  explicit Reply(Sink sink) : sink_(std::move(sink)) {}
  Reply(Reply&& other) noexcept : sink_(std::exchange(other.sink_, nullptr)) {}
  Reply& operator=(Reply&& other) noexcept {
    if (this != &other) {
      drop();
      sink_ = std::exchange(other.sink_, nullptr);
    }
    return *this;
  }
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply() { drop(); }

  void resolve(const nlohmann::ordered_json& value) { send(true, value); }
  void reject(const std::string& error) { send(false, error); }
  bool answered() const { return !sink_; }

 private:
  void send(bool ok, const nlohmann::ordered_json& value) {
    if (auto sink = std::exchange(sink_, nullptr)) sink(ok, value);
  }
  void drop() { send(false, "the command ended without an answer"); }

  Sink sink_;
};

struct Invocation {
  std::string command;
  nlohmann::json args = nlohmann::json::object();
  std::string window;  // label of the calling window
  Reply reply;
};

// Returns false when the name is not a command; the bridge then rejects the call itself.
using InvokeHandler = std::function<bool(Invocation&)>;

}  // namespace platform
