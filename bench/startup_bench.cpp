// Start-up time and memory of the program against a bare WebKitGTK window showing the same
// page. Runs both sides alternately under the current display, each launch in a fresh home,
// and prints the medians and the ratios program/bare.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- build/bench/bench/startup_bench
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_stats.hpp"
#include "measured_launch.hpp"
#include "process_tree.hpp"

namespace {

struct Options {
  int runs = 5;
  int warmups = 1;
  int settle_ms = 2000;
  int timeout_ms = 30000;
  std::string program = BENCH_PROGRAM_PATH;
  std::string bare = BENCH_BARE_PATH;
  std::vector<std::string> extra_env;
  std::vector<std::string> program_env;
  std::vector<std::string> bare_env;
};

constexpr const char* USAGE = R"(usage: startup_bench [options]
  --runs N         measured launches of each side (default 5)
  --warmups N      unmeasured launches of each side first (default 1)
  --settle-ms N    pause after the page loaded before memory is read (default 2000)
  --timeout-ms N   longest wait for the page (default 30000)
  --program PATH   the program (default: this build's belvora-desktop)
  --bare PATH      the bare window (default: this build's bench_bare_window)
  --env NAME=VALUE set for both sides; may be repeated (e.g. --env NO_AT_BRIDGE=1)
  --program-env NAME=VALUE, --bare-env NAME=VALUE
                   set for one side only (e.g. --bare-env BENCH_BARE_ACCELERATION=default)
Needs a display and a session bus: run it under xvfb-run and dbus-run-session.
)";

Options parse(int argc, char** argv) {
  Options options;
  auto value = [&](int& i) -> std::string {
    if (i + 1 >= argc) throw std::invalid_argument(std::string(argv[i]) + " needs a value");
    return argv[++i];
  };
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (name == "--runs") options.runs = std::stoi(value(i));
    else if (name == "--warmups") options.warmups = std::stoi(value(i));
    else if (name == "--settle-ms") options.settle_ms = std::stoi(value(i));
    else if (name == "--timeout-ms") options.timeout_ms = std::stoi(value(i));
    else if (name == "--program") options.program = value(i);
    else if (name == "--bare") options.bare = value(i);
    else if (name == "--env") options.extra_env.push_back(value(i));
    else if (name == "--program-env") options.program_env.push_back(value(i));
    else if (name == "--bare-env") options.bare_env.push_back(value(i));
    else throw std::invalid_argument("unknown option " + name);
  }
  if (options.runs < 1 || options.warmups < 0) throw std::invalid_argument("--runs must be at least 1");
  return options;
}

void on_stop_signal(int) { bench::stop_requested = 1; }

void catch_stop_signals() {
  struct sigaction action {};
  action.sa_handler = on_stop_signal;  // no SA_RESTART: a waiting poll returns at once
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

std::string describe(const bench::LaunchResult& launch) {
  std::string text = bench::fixed(launch.startup_ms, 0) + " ms (CPU " + bench::fixed(launch.startup_cpu_ms, 0) +
                     " ms, on screen " + bench::fixed(launch.on_screen_ms, 0) + " ms, first non-grey frame " +
                     bench::fixed(launch.first_colour_ms, 0) + " ms), " +
                     bench::fixed(bench::mib(bench::total_pss_kb(launch.tree)), 1) + " MiB PSS, " +
                     bench::fixed(bench::mib(bench::total_anon_kb(launch.tree)), 1) + " MiB anon in " +
                     std::to_string(launch.tree.size()) + " processes (";
  for (std::size_t i = 0; i < launch.tree.size(); ++i) {
    if (i) text += ", ";
    text += launch.tree[i].name + " " + bench::fixed(bench::mib(launch.tree[i].pss_kb), 1);
  }
  text += ")";
  if (launch.other_webkit_processes) {
    text += " [" + std::to_string(launch.other_webkit_processes) + " other WebKit processes running]";
  }
  return text;
}

int run(const Options& options) {
  const std::map<std::string, std::string> sides{{"program", options.program}, {"bare", options.bare}};
  std::map<std::string, bench::SideFigures> figures;
  bool shared_machine = false;
  const int total = options.warmups + options.runs;
  for (int round = 0; round < total; ++round) {
    const bool counted = round >= options.warmups;
    // Alternate who goes first, so neither side always finds the caches the other warmed.
    const auto order = round % 2 == 0 ? std::vector<std::string>{"program", "bare"}
                                      : std::vector<std::string>{"bare", "program"};
    for (const auto& side : order) {
      auto env = options.extra_env;
      const auto& own = side == "program" ? options.program_env : options.bare_env;
      env.insert(env.end(), own.begin(), own.end());
      const bench::LaunchPlan plan{sides.at(side), env, options.settle_ms, options.timeout_ms};
      const auto launch = bench::measure_launch(plan);
      const std::string label = counted ? "run " + std::to_string(round - options.warmups + 1) : "warm-up";
      std::cout << side << " " << label << ": " << describe(launch) << std::endl;
      if (counted) figures[side].add(launch);
      shared_machine = shared_machine || launch.other_webkit_processes > 0;
    }
  }
  std::cout << "\n" << bench::summary(figures.at("program"), figures.at("bare"));
  if (shared_machine) {
    std::cout << "note: other WebKit processes were running; they share library pages with the measured\n"
                 "trees and so lower PSS. The anon figures hold; measure PSS on a quiet machine.\n";
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::cout << USAGE;
    return 0;
  }
  bench::become_subreaper();
  catch_stop_signals();
  try {
    const Options options = parse(argc, argv);
    for (const auto& assignment : options.extra_env) std::cout << "both sides with " << assignment << "\n";
    for (const auto& assignment : options.program_env) std::cout << "program with " << assignment << "\n";
    for (const auto& assignment : options.bare_env) std::cout << "bare with " << assignment << "\n";
    return run(options);
  } catch (const std::invalid_argument& e) {
    std::cerr << "startup_bench: " << e.what() << "\n" << USAGE;
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "startup_bench: " << e.what() << "\n";
    const auto left = bench::end_all_descendants(5000);
    if (left) std::cerr << "startup_bench: " << left << " processes would not end\n";
    return 1;
  }
}
