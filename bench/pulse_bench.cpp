// The cost of one pulse: the program's own pulse() with its own HTTP client (a new client and a
// new TLS connection each time), against the demo service in a child process, through a relay
// that counts the bytes on the wire. Reports per pulse the processor time of this process (the
// client alone), the part of it on the pulse's own thread, the time on the wall, and the bytes
// each way, TLS handshake included, and the processor time of the handshake alone.
//
//   build/bench/bench/pulse_bench [--pulses N] [--order-pulses N] [--gap-ms N]
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench_stats.hpp"
#include "pages/identity.hpp"
#include "quiet_app.hpp"
#include "root_store_cost.hpp"
#include "service_process.hpp"
#include "session/pulse.hpp"
#include "session/pulse_rules.hpp"
#include "trusted_roots.hpp"

namespace {

struct Options {
  int pulses = 50;        // quiet pulses: no new order
  int order_pulses = 20;  // one new order each
  int warmups = 2;
  int signed_out_pulses = 10000;
  int gap_ms = 200;
};

constexpr const char* USAGE = R"(usage: pulse_bench [options]
  --pulses N         measured pulses without a new order (default 50)
  --order-pulses N   measured pulses with one new order each (default 20)
  --warmups N        unmeasured pulses first (default 2)
  --gap-ms N         pause between pulses (default 200; the program pauses 15 s)
)";

Options parse(int argc, char** argv) {
  Options options;
  auto value = [&](int& i) {
    if (i + 1 >= argc) throw std::invalid_argument(std::string(argv[i]) + " needs a value");
    return std::stoi(argv[++i]);
  };
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (name == "--pulses") options.pulses = value(i);
    else if (name == "--order-pulses") options.order_pulses = value(i);
    else if (name == "--warmups") options.warmups = value(i);
    else if (name == "--gap-ms") options.gap_ms = value(i);
    else throw std::invalid_argument("unknown option " + name);
  }
  if (options.pulses < 1 || options.order_pulses < 0 || options.warmups < 0 || options.gap_ms < 0)
    throw std::invalid_argument("--pulses must be at least 1, the others not negative");
  return options;
}

double clock_ms(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double ms_of(const timeval& time) {
  return static_cast<double>(time.tv_sec) * 1e3 + static_cast<double>(time.tv_usec) / 1e3;
}

// Processor time of the whole process (the pulse's thread and any thread libcurl starts for it),
// of the calling thread alone, user and system, and the wall clock.
struct Clocks {
  double process_ms, thread_ms, user_ms, system_ms, wall_ms;

  static Clocks now() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return {clock_ms(CLOCK_PROCESS_CPUTIME_ID), clock_ms(CLOCK_THREAD_CPUTIME_ID), ms_of(usage.ru_utime),
            ms_of(usage.ru_stime), clock_ms(CLOCK_MONOTONIC)};
  }
};

struct Samples {
  std::vector<double> cpu_ms, thread_ms, user_ms, system_ms, wall_ms, sent, received;
};

class PulseRun {
 public:
  explicit PulseRun(bench::ServiceProcess& service) : service_(service) {
    alerts_.token = service.token();
    options_.extra_roots_pem = service.ca_pem();
    // The program's request, sent to the relay instead of the built-in service address.
    send_ = [this](const HttpRequest& request) {
      const std::string_view base = service_base_url();
      if (!request.url.starts_with(base)) throw std::runtime_error("a request outside the service: " + request.url);
      HttpRequest rebased = request;
      rebased.url = service_.relay_url() + request.url.substr(base.size());
      return send_http(rebased, options_);
    };
  }

  // One measured pulse; throws unless it reached the service on one connection and was taken.
  void measure(Samples& into, bool new_order) {
    if (new_order) check(service_.raise_order());
    const std::size_t notified = app_.notifications;
    const Clocks before = Clocks::now();
    const auto result = pulse(app_, alerts_, send_);
    const Clocks after = Clocks::now();
    if (!result) throw std::runtime_error("the pulse failed: " + result.error());
    if (!alerts_.token || !alerts_.cursor) throw std::runtime_error("the service did not take the pulse");
    if (new_order && app_.notifications != notified + 1)
      throw std::runtime_error("the new order was not announced");

    const auto traffic = check(service_.traffic(++connections_));
    if (traffic.connections != connections_)
      throw std::runtime_error("expected " + std::to_string(connections_) + " connections, the relay saw " +
                               std::to_string(traffic.connections));
    into.cpu_ms.push_back(after.process_ms - before.process_ms);
    into.thread_ms.push_back(after.thread_ms - before.thread_ms);
    into.user_ms.push_back(after.user_ms - before.user_ms);
    into.system_ms.push_back(after.system_ms - before.system_ms);
    into.wall_ms.push_back(after.wall_ms - before.wall_ms);
    into.sent.push_back(static_cast<double>(traffic.sent - last_.sent));
    into.received.push_back(static_cast<double>(traffic.received - last_.received));
    last_ = traffic;
  }

  // Pulses without a token: the loop's pulse while signed out. Gives the processor time of one.
  double signed_out_ms(int count) {
    const auto token = std::exchange(alerts_.token, std::nullopt);
    const std::size_t requests = check(service_.request_count());
    const Clocks before = Clocks::now();
    for (int i = 0; i < count; ++i) {
      if (!pulse(app_, alerts_, send_)) throw std::runtime_error("a pulse without a token failed");
    }
    const Clocks after = Clocks::now();
    if (check(service_.request_count()) != requests) throw std::runtime_error("a pulse without a token sent a request");
    alerts_.token = token;
    return (after.process_ms - before.process_ms) / count;
  }

 private:
  template <class T>
  static T check(Result<T> result) {
    if (!result) throw std::runtime_error(result.error());
    return std::move(*result);
  }
  static void check(Result<> result) {
    if (!result) throw std::runtime_error(result.error());
  }

  bench::ServiceProcess& service_;
  bench::QuietApp app_;
  Alerts alerts_;
  HttpOptions options_;
  ServiceTransport send_;
  std::uint64_t connections_ = 0;
  bench::Traffic last_;
};

double percentile(std::vector<double> values, double share) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(share * static_cast<double>(values.size() - 1) + 0.5)];
}

std::string spread(const std::vector<double>& values, int decimals) {
  if (values.size() == 1) return bench::fixed(values.front(), decimals);
  return bench::fixed(bench::median(values), decimals) + " (" + bench::fixed(percentile(values, 0.1), decimals) +
         "-" + bench::fixed(percentile(values, 0.9), decimals) + ")";
}

void print_row(const char* label, const Samples& samples) {
  char line[400];
  std::snprintf(line, sizeof line, "%-14s %4zu  %-20s %-20s %-13s %-20s %-16s %-16s\n", label,
                samples.cpu_ms.size(), spread(samples.cpu_ms, 2).c_str(), spread(samples.thread_ms, 2).c_str(),
                (bench::fixed(bench::median(samples.user_ms), 1) + " / " + bench::fixed(bench::median(samples.system_ms), 1)).c_str(),
                spread(samples.wall_ms, 2).c_str(), spread(samples.sent, 0).c_str(),
                spread(samples.received, 0).c_str());
  std::cout << line;
}

int run(const Options& options) {
  auto service = bench::ServiceProcess::start();
  if (!service) throw std::runtime_error("demo service: " + service.error());
  PulseRun run(**service);
  auto pause = [&] { std::this_thread::sleep_for(std::chrono::milliseconds(options.gap_ms)); };

  Samples first, quiet, orders;
  run.measure(first, false);  // the program's first request: libcurl starts, the roots are read
  Samples ignored;
  for (int i = 0; i < options.warmups; ++i, pause()) run.measure(ignored, false);
  // The roots the client trusts: the built-in ones and, here, the demo authority. Loaded once
  // after each quiet pulse, so that both meet the same load on the machine; the client itself
  // reads them once per process, in the first pulse.
  const std::string roots_pem = std::string(trusted_roots::BUNDLE_PEM) + "\n" +
                                std::string(trusted_roots::EXTRA_PEM) + "\n" + (*service)->ca_pem();
  std::vector<double> roots_ms;
  std::size_t root_count = 0;
  for (int i = 0; i < options.pulses; ++i, pause()) {
    run.measure(quiet, false);
    const auto roots = bench::load_root_store(roots_pem);
    roots_ms.push_back(roots.cpu_ms);
    root_count = roots.certificates;
  }
  for (int i = 0; i < options.order_pulses; ++i, pause()) run.measure(orders, true);
  const double signed_out = run.signed_out_ms(options.signed_out_pulses);
  // The handshake alone, against a ready store, as many times as there were quiet pulses.
  std::vector<double> handshake_ms;
  for (int i = 0; i < options.pulses; ++i) handshake_ms.push_back(bench::tls_handshake_ms((*service)->relay_url(), roots_pem));

  std::cout << "Each pulse: a new HTTP client and a new TLS connection to 127.0.0.1, one GET, one JSON reply.\n"
               "CPU: this process (the client only; the service runs in a child process). Bytes: TCP payload.\n"
               "Medians, with the 10th to 90th percentile in parentheses.\n\n";
  std::printf("%-14s %4s  %-20s %-20s %-13s %-20s %-16s %-16s\n", "pulse", "n", "CPU ms", "on its thread ms",
              "user / sys ms", "wall ms", "bytes sent", "bytes received");
  print_row("first", first);
  print_row("no new order", quiet);
  if (!orders.cpu_ms.empty()) print_row("one new order", orders);
  std::cout << "of a pulse's CPU: a TLS connection and full handshake against a ready store, "
            << spread(handshake_ms, 2) << " ms,\n  " << bench::fixed(100.0 * bench::median(handshake_ms) / bench::median(quiet.cpu_ms), 0)
            << " % of the median pulse without an order\n";
  std::cout << "once per process, in the first pulse: reading the " << root_count
            << " trusted roots into the shared certificate store, " << spread(roots_ms, 2) << " ms\n";
  std::cout << "signed out: " << options.signed_out_pulses << " pulses, " << bench::fixed(signed_out * 1000.0, 3)
            << " us CPU each, nothing sent\n\n";

  // The loop pulses every 15 s plus the pulse's own time.
  const double per_hour = 3600.0 / (15.0 + bench::median(quiet.wall_ms) / 1000.0);
  std::cout << "Signed in, no orders, per hour (" << bench::fixed(per_hour, 0) << " pulses): "
            << bench::fixed(per_hour * bench::median(quiet.cpu_ms) / 1000.0, 2) << " s CPU, "
            << bench::fixed(per_hour * bench::median(quiet.sent) / 1024.0, 0) << " KiB sent, "
            << bench::fixed(per_hour * bench::median(quiet.received) / 1024.0, 0) << " KiB received\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::cout << USAGE;
    return 0;
  }
  // The client honours the proxy variables; the benchmark talks to 127.0.0.1 directly.
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
    unsetenv(name);
  signal(SIGPIPE, SIG_IGN);
  try {
    return run(parse(argc, argv));
  } catch (const std::invalid_argument& e) {
    std::cerr << "pulse_bench: " << e.what() << "\n" << USAGE;
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "pulse_bench: " << e.what() << "\n";
    return 1;
  }
}
