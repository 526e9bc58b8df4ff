#pragma once
// The demo service and a byte-counting relay in front of it, in a child process of their own,
// so that the benchmark's process does only the client's work and its processor time is the
// client's alone. Driven over a pipe: raise an order, read the traffic so far.
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

#include "byte_relay.hpp"
#include "platform/result.hpp"

namespace bench {

class ServiceProcess {
 public:
  // Forks before this process has any thread of its own. The child ends with this object, and
  // with this process if it dies first.
  static Result<std::unique_ptr<ServiceProcess>> start();
  ~ServiceProcess();
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;

  // "https://localhost:<relay port>": the service as a client must address it to be counted.
  const std::string& relay_url() const { return relay_url_; }
  const std::string& ca_pem() const { return ca_pem_; }
  // A bearer token the service accepts, as if the main window had just been linked.
  const std::string& token() const { return token_; }

  Result<> raise_order();
  // The relay's totals once `connections` connections in all have ended (waits up to 10 s).
  Result<Traffic> traffic(std::uint64_t connections);
  // Requests the service has answered so far.
  Result<std::size_t> request_count();

 private:
  ServiceProcess() = default;
  Result<std::string> ask(const std::string& command);

  pid_t child_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  std::string pending_;  // read from the child, not yet a whole line
  std::filesystem::path folder_;
  std::string relay_url_;
  std::string ca_pem_;
  std::string token_;
};

}  // namespace bench
