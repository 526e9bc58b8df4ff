// belvora-demo-printer: a thermal printer for the demo's kitchen queue. Prints where each ticket's
// picture went.
#include <pthread.h>
#include <signal.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "thermal_printer.hpp"

int main(int argc, char** argv) {
  std::filesystem::path out_dir = "demo-tickets";
  unsigned long port = 9100;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view option = argv[i];
    if (option == "--dir") out_dir = argv[i + 1];
    else if (option == "--port") port = std::strtoul(argv[i + 1], nullptr, 10);
  }
  if (port > 65535) {
    std::fprintf(stderr, "usage: belvora-demo-printer [--dir FOLDER] [--port PORT]\n");
    return 2;
  }
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  try {
    demo::ThermalPrinter printer(out_dir, static_cast<std::uint16_t>(port), [](const std::string& line) {
      std::printf("%s\n", line.c_str());
      std::fflush(stdout);
    });
    std::printf("thermal printer on 127.0.0.1:%u, tickets go to %s\n", printer.port(), out_dir.c_str());
    std::fflush(stdout);
    int signal = 0;
    sigwait(&signals, &signal);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
