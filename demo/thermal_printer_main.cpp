// belvora-demo-printer: plays the demo's network printer. Listens on 127.0.0.1 and keeps what it
// prints in a folder that it names at start: ticket-N.png for every ESC/POS ticket (a kitchen
// queue switched to direct thermal printing), job-N.pdf for a page.
//   belvora-demo-printer --dir <folder> [--port <n>] [--port-file <file>]
// With port 0 (the default) it takes a free port and writes it to the port file.
#include <pthread.h>
#include <signal.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include "thermal_printer.hpp"

namespace {

int usage() {
  std::fprintf(stderr, "usage: belvora-demo-printer --dir <folder> [--port <n>] [--port-file <file>]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path dir;
  std::filesystem::path port_file;
  int port = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view arg = argv[i];
    const std::string_view value = argv[i + 1];
    if (arg == "--dir") {
      dir = value;
    } else if (arg == "--port-file") {
      port_file = value;
    } else if (arg == "--port") {
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
      if (ec != std::errc() || end != value.data() + value.size() || port < 0 || port > 65535) return usage();
    } else {
      return usage();
    }
  }
  if (dir.empty() || argc % 2 == 0) return usage();

  // The listener's thread inherits the blocked signals; this thread takes them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  try {
    demo::ThermalPrinter printer(dir, static_cast<std::uint16_t>(port), [](const std::string& line) {
      std::printf("%s\n", line.c_str());
      std::fflush(stdout);
    });
    if (!port_file.empty()) std::ofstream(port_file) << printer.port() << "\n";
    std::printf("Demo printer on 127.0.0.1:%u; every job it prints lands in %s\n", printer.port(), dir.c_str());
    std::fflush(stdout);
    int signal = 0;
    sigwait(&signals, &signal);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "belvora-demo-printer: %s\n", e.what());
    return 1;
  }
  return 0;
}
