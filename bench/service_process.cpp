/*
 * The demo service and its ByteRelay run in a forked child, driven one text line per command over
 * two pipes. start forks, waits for the child's "ready <relay port> <token>" line, then reads the
 * ca.pem that the service wrote into the shared temporary folder. Every query goes through ask,
 * which sends one line down and reads one line back. pending_ keeps bytes read past a line break,
 * so calls must not overlap.
 */
#include "service_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "demo_service.hpp"

namespace bench {

namespace {

using namespace std::chrono_literals;

constexpr auto TRAFFIC_WAIT = 10s;
// This is the longest wait for any answer from the child, the ready line included.
constexpr int ANSWER_WAIT_MS = 30000;

bool write_line(int fd, const std::string& line) {
  const std::string text = line + "\n";
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t put = write(fd, text.data() + done, text.size() - done);
    // An interrupted write is retried, and a partial write continues from where it stopped.
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<std::size_t>(put);
  }
  return true;
}

// Reads up to the next line break into `line`; false at the end of the stream or when nothing
// came within the wait (-1: no limit).
bool read_line(int fd, std::string& pending, std::string& line, int wait_ms) {
  while (true) {
    // A whole line already buffered is returned before the pipe is polled, so two lines that
    // arrive in one read are both served.
    if (const auto end = pending.find('\n'); end != std::string::npos) {
      line = pending.substr(0, end);
      pending.erase(0, end + 1);
      return true;
    }
    pollfd watch{fd, POLLIN, 0};
    const int ready = poll(&watch, 1, wait_ms);
    if (ready < 0 && errno == EINTR) continue;
    // Zero means the wait ran out and a negative value means poll failed; both end the read.
    if (ready <= 0) return false;
    char chunk[512];
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    pending.append(chunk, static_cast<std::size_t>(got));
  }
}

std::string answer_to(const std::string& command, demo::DemoService& service, ByteRelay& relay) {
  std::istringstream words(command);
  std::string verb;
  words >> verb;
  // A command is a verb followed by optional space-separated arguments. An unknown verb gets an
  // answer starting "error", which ask turns into a failure.
  if (verb == "order") {
    service.raise_order();
    return "ok";
  }
  if (verb == "requests") return std::to_string(service.request_count());
  if (verb == "traffic") {
    std::uint64_t connections = 0;
    // A missing or unreadable count leaves 0.
    words >> connections;
    const Traffic traffic = relay.wait_for(connections, TRAFFIC_WAIT);
    return std::to_string(traffic.connections) + " " + std::to_string(traffic.sent) + " " +
           std::to_string(traffic.received);
  }
  return "error unknown command";
}

// The child's whole life: never returns.
[[noreturn]] void serve(const std::filesystem::path& folder, int commands, int answers, pid_t parent) {
  // The kernel kills the child when its parent ends. The getppid check covers a parent that died
  // before prctl took effect.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(1);
  {
    demo::DemoService service(folder);
    const auto port = service.start(0);
    if (!port) {
      write_line(answers, "error " + port.error());
      _exit(1);
    }
    ByteRelay relay;
    const auto relay_port = relay.start(*port);
    if (!relay_port) {
      write_line(answers, "error " + relay_port.error());
      _exit(1);
    }
    // The line carries the relay's port, not the service's, so the parent's clients pass through
    // the relay and are counted.
    write_line(answers, "ready " + std::to_string(*relay_port) + " " + service.issue_token());
    std::string pending;
    // The loop runs until the parent closes its end of the command pipe or an answer cannot be
    // written.
    for (std::string command; read_line(commands, pending, command, -1);) {
      if (!write_line(answers, answer_to(command, service, relay))) break;
    }
    service.stop();
  }
  _exit(0);
}

}  // namespace

Result<std::unique_ptr<ServiceProcess>> ServiceProcess::start() {
  std::unique_ptr<ServiceProcess> self(new ServiceProcess());
  std::string pattern = (std::filesystem::temp_directory_path() / "belvora-pulse-bench-XXXXXX").string();
  // mkdtemp replaces XXXXXX in place, so pattern then names the created folder.
  if (mkdtemp(pattern.data()) == nullptr) return fail("cannot make a temporary folder");
  self->folder_ = pattern;

  int down[2];  // parent -> child
  int up[2];    // child -> parent
  if (pipe2(down, O_CLOEXEC) != 0) return fail("pipe failed");
  if (pipe2(up, O_CLOEXEC) != 0) {
    close(down[0]);
    close(down[1]);
    return fail("pipe failed");
  }
  // Flushing the stdio buffers first keeps buffered output from being written twice, once by each
  // process.
  std::fflush(nullptr);
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child < 0) return fail("fork failed");
  if (child == 0) {
    close(down[1]);
    close(up[0]);
    // The child keeps only its own pipe ends; serve never returns.
    serve(self->folder_, down[0], up[1], parent);
  }
  close(down[0]);
  close(up[1]);
  self->child_ = child;
  self->to_child_ = down[1];
  self->from_child_ = up[0];

  std::string ready;
  if (!read_line(self->from_child_, self->pending_, ready, ANSWER_WAIT_MS)) return fail("the service did not start");
  std::istringstream words(ready);
  std::string verb;
  int relay_port = 0;
  // "ready 40123 abc" gives verb "ready", relay port 40123 and token "abc".
  words >> verb >> relay_port >> self->token_;
  if (verb != "ready" || self->token_.empty()) return fail("the service did not start: " + ready);
  self->relay_url_ = "https://localhost:" + std::to_string(relay_port);
  std::ifstream ca(self->folder_ / "ca.pem", std::ios::binary);
  std::ostringstream pem;
  pem << ca.rdbuf();
  self->ca_pem_ = pem.str();
  if (self->ca_pem_.empty()) return fail("the service's authority is missing");
  return self;
}

ServiceProcess::~ServiceProcess() {
  if (to_child_ >= 0) close(to_child_);  // the child's command loop ends
  if (child_ > 0) {
    // A child that does not end by itself within a second is killed.
    bool ended = false;
    // This makes up to 100 checks 10 ms apart.
    for (int i = 0; i < 100 && !ended; ++i) {
      ended = waitpid(child_, nullptr, WNOHANG) == child_;
      if (!ended) usleep(10000);
    }
    if (!ended) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
  }
  if (from_child_ >= 0) close(from_child_);
  std::error_code error;
  // The error_code overload reports failure there instead of throwing from the destructor.
  if (!folder_.empty()) std::filesystem::remove_all(folder_, error);
}

Result<std::string> ServiceProcess::ask(const std::string& command) {
  if (!write_line(to_child_, command)) return fail("the service process is gone");
  std::string answer;
  if (!read_line(from_child_, pending_, answer, ANSWER_WAIT_MS)) return fail("no answer to " + command);
  // Any answer the child starts with "error" becomes a failure carrying that whole line.
  if (answer.starts_with("error")) return fail(answer);
  return answer;
}

Result<> ServiceProcess::raise_order() {
  auto answer = ask("order");
  if (!answer) return fail(answer.error());
  return {};
}

Result<Traffic> ServiceProcess::traffic(std::uint64_t connections) {
  auto answer = ask("traffic " + std::to_string(connections));
  if (!answer) return fail(answer.error());
  Traffic traffic;
  std::istringstream words(*answer);
  if (!(words >> traffic.connections >> traffic.sent >> traffic.received)) return fail("bad answer " + *answer);
  return traffic;
}

Result<std::size_t> ServiceProcess::request_count() {
  auto answer = ask("requests");
  if (!answer) return fail(answer.error());
  return static_cast<std::size_t>(std::stoull(*answer));
}

}  // namespace bench
