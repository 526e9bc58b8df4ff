/*
 * Runs a CUPS scheduler of the test's own. The constructor makes a temporary folder and writes
 * cupsd.conf and cups-files.conf with every path inside it. It then spawns cupsd and polls its
 * Unix socket until something accepts. Queues are added and removed by running lpadmin against
 * that socket through run_with_server, while job_states and log read the scheduler's state back.
 * stop() ends the process and deletes the folder; it runs from the destructor and after a failed
 * start, and it resets pid_ and folder_ so that a second call does nothing.
 */
#include "private_cups.hpp"

#include <cups/cups.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace printing_test {

namespace {

// Only the ability to connect is tested, so a scheduler that accepts but does not yet answer
// already counts as up.
bool answers(const std::string& socket_path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

PrivateCups::PrivateCups(Access access) {
  // mkdtemp overwrites the trailing XXXXXX in place, so pattern itself becomes the folder's path.
  std::string pattern = (std::filesystem::temp_directory_path() / "belvora-cups-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a folder for the scheduler");
  folder_ = pattern;
  // The scheduler drops to its own user for filters and backends when run as root: they must
  // reach the folder.
  std::filesystem::permissions(folder_, std::filesystem::perms::all & ~std::filesystem::perms::others_write);
  for (const char* sub : {"spool", "cache", "state", "tmp", "log", "ppd"}) std::filesystem::create_directory(folder_ / sub);

  std::ofstream(folder_ / "cupsd.conf") << "Listen " << socket_path() << "\n"
                                        << "LogLevel info\nWebInterface No\nBrowsing No\nDefaultAuthType None\n"
                                        << "<Location />\n  Order allow,deny\n  Allow all\n"
                                        << (access == Access::Password ? "  AuthType Basic\n  Require valid-user\n" : "")
                                        << "</Location>\n"
                                        << "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n"
                                        << "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n";
  auto f = folder_.string();
  std::ofstream(folder_ / "cups-files.conf") << "ServerRoot " << f << "\nRequestRoot " << f << "/spool\n"
                                             << "CacheDir " << f << "/cache\nStateDir " << f << "/state\n"
                                             << "TempDir " << f << "/tmp\nErrorLog " << f << "/log/error_log\n"
                                             << "AccessLog " << f << "/log/access_log\nPageLog " << f
                                             << "/log/page_log\nServerBin /usr/lib/cups\nDataDir /usr/share/cups\n"
                                             << "FileDevice Yes\nSandboxing Relaxed\n"
                                             // Else a client on the socket is known by its user id
                                             // and never asked for a password.
                                             << (access == Access::Password ? "PeerCred Off\n" : "");

  std::string conf = (folder_ / "cupsd.conf").string();
  std::string files = (folder_ / "cups-files.conf").string();
  // -f keeps cupsd in the foreground, so pid_ is the scheduler itself and waitpid sees it exit; -c
  // and -s name the two files just written.
  const char* argv[] = {"/usr/sbin/cupsd", "-f", "-c", conf.c_str(), "-s", files.c_str(), nullptr};
  if (posix_spawn(&pid_, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
    std::filesystem::remove_all(folder_);
    throw std::runtime_error("cannot start cupsd");
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!answers(socket_path())) {
    // Gives up after 30 s, or at once if cupsd has already exited. pid_ is cleared first so stop()
    // neither signals nor waits for a reaped process, but it still removes the folder.
    if (std::chrono::steady_clock::now() > deadline || ::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      stop();
      throw std::runtime_error("the private scheduler did not come up");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

PrivateCups::~PrivateCups() { stop(); }

void PrivateCups::stop() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::kill(pid_, SIGCONT);  // a scheduler a test left stopped ends too
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  if (!folder_.empty()) {
    // Removal errors are dropped so that stop() does not throw from the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    folder_.clear();
  }
}

void PrivateCups::pause() {
  if (pid_ > 0) ::kill(pid_, SIGSTOP);
}

void PrivateCups::resume() {
  if (pid_ > 0) ::kill(pid_, SIGCONT);
}

std::vector<int> PrivateCups::job_states() const {
  http_t* http = httpConnect2(socket_path().c_str(), 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr);
  if (!http) throw std::runtime_error("the private scheduler does not answer");
  cups_job_t* jobs = nullptr;
  // CUPS_WHICHJOBS_ALL includes completed and cancelled jobs, not just active ones.
  const int count = cupsGetJobs2(http, &jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
  std::vector<std::pair<int, int>> by_id;
  for (int i = 0; i < count; ++i) by_id.emplace_back(jobs[i].id, jobs[i].state);
  cupsFreeJobs(count, jobs);
  httpClose(http);
  // Pairs sort by id first, so the states come out in id order whatever order the scheduler listed
  // them in.
  std::ranges::sort(by_id);
  std::vector<int> states;
  for (const auto& [id, state] : by_id) states.push_back(state);
  return states;
}

std::string PrivateCups::log() const {
  std::ifstream in(folder_ / "log/error_log");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void PrivateCups::add_queue(const std::string& name, int port, const std::string& media) {
  // The socket URI makes the scheduler send each job to the listener's port; -E enables the queue
  // and lets it accept jobs.
  std::string command = "lpadmin -p '" + name + "' -E -v socket://127.0.0.1:" + std::to_string(port);
  if (!media.empty()) command += " -o media-default='" + media + "'";
  run_with_server(socket_path(), command);
}

void PrivateCups::remove_queue(const std::string& name) {
  run_with_server(socket_path(), "lpadmin -x '" + name + "'");
}

void run_with_server(const std::string& socket_path, const std::string& command) {
  // CUPS_SERVER is set for this one shell line only, and output is discarded, so a failure shows
  // only in the exit status.
  std::string line = "CUPS_SERVER='" + socket_path + "' " + command + " >/dev/null 2>&1";
  if (std::system(line.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

}  // namespace printing_test
