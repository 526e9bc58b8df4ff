// belvora-demo-printer: plays a network receipt printer for the demo. Listens on 127.0.0.1 and
// keeps every job it receives as a file in a folder, which it names at start.
//   belvora-demo-printer --dir <folder> [--port <n>] [--port-file <file>]
// With port 0 (the default) it takes a free port and writes it to the port file.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace {

std::string_view extension_of(std::string_view job) {
  if (job.starts_with("%PDF")) return ".pdf";
  if (job.starts_with("%!")) return ".ps";
  return ".bin";  // raw bytes, ESC/POS for a thermal printer
}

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
  std::filesystem::create_directories(dir);

  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int yes = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  socklen_t length = sizeof address;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener, 8) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("belvora-demo-printer");
    return 1;
  }
  port = ntohs(address.sin_port);
  if (!port_file.empty()) std::ofstream(port_file) << port << "\n";
  std::printf("Demo printer on 127.0.0.1:%d; every job it prints lands in %s\n", port, dir.c_str());
  std::fflush(stdout);

  for (int number = 1;; ) {
    int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::string job;
    char buffer[65536];
    for (long n; (n = ::read(client, buffer, sizeof buffer)) > 0;) job.append(buffer, static_cast<std::size_t>(n));
    ::close(client);
    if (job.empty()) continue;  // a status probe, not a job
    std::filesystem::path file;
    do {
      file = dir / ("job-" + std::to_string(number++) + std::string(extension_of(job)));
    } while (std::filesystem::exists(file));
    std::ofstream(file, std::ios::binary) << job;
    std::printf("Demo printer: %zu bytes -> %s\n", job.size(), file.c_str());
    std::fflush(stdout);
  }
}
