// belvora-demo-service: runs the demo service until interrupted.
//   belvora-demo-service --dir <folder> [--port <n>] [--updates <folder>] [--sessions <file>]
//                        [--log-requests]
//   belvora-demo-service --dir <folder> --make-ca     (make the certificates and exit)
#include <signal.h>

#include <charconv>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "demo_ca.hpp"
#include "demo_service.hpp"
#include "demo_state.hpp"

namespace {

struct Args {
  std::string dir;
  int port = demo::DEFAULT_PORT;
  bool make_ca_only = false;
  bool log_requests = false;
  std::string updates;  // update.json and the packages it names
  std::string sessions;  // where signed-in sessions outlive the service
};

int usage() {
  std::fprintf(stderr,
               "usage: belvora-demo-service --dir <folder> [--port <n>] [--updates <folder>] [--sessions <file>]\n"
               "                            [--log-requests]\n"
               "       belvora-demo-service --dir <folder> --make-ca\n");
  return 2;
}

bool parse_args(int argc, char** argv, Args& args) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--dir" && has_value) {
      args.dir = argv[++i];
    } else if (arg == "--port" && has_value) {
      const std::string_view text = argv[++i];
      const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), args.port);
      if (ec != std::errc() || end != text.data() + text.size() || args.port < 1 || args.port > 65535) return false;
    } else if (arg == "--updates" && has_value) {
      args.updates = argv[++i];
    } else if (arg == "--sessions" && has_value) {
      args.sessions = argv[++i];
    } else if (arg == "--make-ca") {
      args.make_ca_only = true;
    } else if (arg == "--log-requests") {
      args.log_requests = true;
    } else {
      return false;
    }
  }
  return !args.dir.empty();
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The manifest and every other file of the folder, as scripts/sign-update left them.
bool publish_updates(demo::DemoService& service, const std::filesystem::path& folder) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(folder / "update.json", error)) {
    std::fprintf(stderr, "belvora-demo-service: no update.json in %s\n", folder.c_str());
    return false;
  }
  service.set_update_manifest(read_file(folder / "update.json"));
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    if (entry.is_regular_file() && entry.path().filename() != "update.json")
      service.set_download(entry.path().filename().string(), read_file(entry.path()));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Args args;
  if (!parse_args(argc, argv, args)) return usage();

  if (args.make_ca_only) {
    const auto certs = demo::ensure_demo_certificates(args.dir);
    if (!certs) {
      std::fprintf(stderr, "belvora-demo-service: %s\n", certs.error().c_str());
      return 1;
    }
    std::printf("%s\n", certs->ca_file.c_str());
    return 0;
  }

  // Taken by sigwait below rather than by a handler; blocked before any thread starts so that
  // every thread inherits the mask. A shell starts background jobs with SIGINT ignored, and an
  // ignored signal never reaches sigwait.
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  demo::DemoService service(args.dir);
  service.log_requests(args.log_requests);
  if (!args.sessions.empty()) service.keep_sessions_in(args.sessions);
  if (!args.updates.empty() && !publish_updates(service, args.updates)) return 1;
  const auto port = service.start(args.port);
  if (!port) {
    std::fprintf(stderr, "belvora-demo-service: %s\n", port.error().c_str());
    return 1;
  }
  std::printf("Belvora demo service at %s (listening on 127.0.0.1:%d)\n", service.base_url().c_str(), *port);
  std::printf("Demo account: %s / %s\n", std::string(demo::DEMO_EMAIL).c_str(),
              std::string(demo::DEMO_PASSWORD).c_str());
  std::printf("An e-mail of no site, e.g. nosite@belvora.test, shows the no-site answer.\n");
  std::printf("Admin page: %s/admin  (raise orders there; Ctrl+C stops the service)\n", service.base_url().c_str());
  std::fflush(stdout);

  int signal = 0;
  sigwait(&stop_signals, &signal);
  service.stop();
  return 0;
}
