// Start-up time and memory of the program against a bare WebKitGTK window showing the same
// page and, when `chromium` is installed, against Chromium's app mode showing that page served
// over local HTTP. Runs the sides in turn under the current display, each launch in a fresh
// home (or with --warm-home in one an unmeasured launch of the same side used first), and
// prints the medians and the ratios program/other.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- build/bench/bench/startup_bench
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_stats.hpp"
#include "measured_launch.hpp"
#include "page_server.hpp"
#include "process_tree.hpp"

namespace {

// Settings from the command line. The defaults are the ones USAGE lists, and the program and bare
// paths come from build-time macros.
struct Options {
  int runs = 5;
  int warmups = 1;
  int settle_ms = 2000;
  int timeout_ms = 30000;
  std::string program = BENCH_PROGRAM_PATH;
  std::string bare = BENCH_BARE_PATH;
  std::string chromium;  // empty: no browser side
  bool warm_home = false;
  // These hold NAME=VALUE strings. extra_env goes to every side, and the next two are appended
  // after it for one side each.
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
  --chromium PATH  the browser side (default: `chromium` when it is on PATH)
  --no-chromium    no browser side
  --warm-home      before each measured launch, one unmeasured launch in the same home (a
                   second start: caches of fonts, media plug-ins and the web engine are there)
  --env NAME=VALUE set for both sides; may be repeated (e.g. --env NO_AT_BRIDGE=1)
  --program-env NAME=VALUE, --bare-env NAME=VALUE
                   set for one side only (e.g. --bare-env BENCH_BARE_ACCELERATION=default)
Needs a display and a session bus: run it under xvfb-run and dbus-run-session.
)";

// Returns the first executable file called name among the PATH folders, in order, or "-" when
// there is none; parse then treats "-" like --no-chromium.
std::string on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "";
  // begin may equal folders.size(), so a final empty segment is still visited: PATH "/usr/bin:"
  // gives "/usr/bin" and "".
  for (std::size_t begin = 0; begin <= folders.size();) {
    const std::size_t end = std::min(folders.find(':', begin), folders.size());
    const std::string candidate = folders.substr(begin, end - begin) + "/" + name;
    // Empty segments are skipped rather than read as the current folder.
    if (end > begin && access(candidate.c_str(), X_OK) == 0) return candidate;
    begin = end + 1;
  }
  return "-";
}

// App mode as a restaurant would set it up on a closed network: its own profile, no first-run
// dialogs, nothing fetched in the background, no GPU (the machine has none, like the
// WebKit sides which draw without acceleration), and the WebKit sides' window size.
std::vector<std::string> chromium_args(const std::string& url, const bench::LaunchHome& home) {
  std::vector<std::string> args{"--app=" + url,
                                "--user-data-dir=" + (home.root() / "chromium").string(),
                                "--no-first-run",
                                "--disable-background-networking",
                                "--disable-component-update",
                                "--disable-sync",
                                "--disable-gpu",
                                "--window-size=1280,820"};
  if (geteuid() == 0) args.push_back("--no-sandbox");  // its sandbox refuses to run as root
  return args;
}

// Options are read in order, and a later one overrides an earlier one. std::stoi throws
// std::invalid_argument on a non-number, and main reports it with the usage text.
Options parse(int argc, char** argv) {
  Options options;
  // Consumes the next argument as this option's value and advances i past it.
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
    else if (name == "--chromium") options.chromium = value(i);
    else if (name == "--no-chromium") options.chromium = "-";
    else if (name == "--warm-home") options.warm_home = true;
    else if (name == "--env") options.extra_env.push_back(value(i));
    else if (name == "--program-env") options.program_env.push_back(value(i));
    else if (name == "--bare-env") options.bare_env.push_back(value(i));
    else throw std::invalid_argument("unknown option " + name);
  }
  if (options.runs < 1 || options.warmups < 0) throw std::invalid_argument("--runs must be at least 1");
  // PATH is searched only when neither --chromium nor --no-chromium was given. After that, a "-"
  // from any source becomes the empty value that means no browser side.
  if (options.chromium.empty()) options.chromium = on_path("chromium");
  if (options.chromium == "-") options.chromium.clear();
  return options;
}

// The handler only sets bench::stop_requested.
void on_stop_signal(int) { bench::stop_requested = 1; }

void catch_stop_signals() {
  struct sigaction action {};
  action.sa_handler = on_stop_signal;  // no SA_RESTART: a waiting poll returns at once
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

// Builds one line per launch: the four times in whole milliseconds, the tree's total PSS and
// anonymous memory in MiB to one decimal, then each process's PSS.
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

// Runs warmups + runs rounds. Each round launches every side once, each in a new home, and only
// rounds after the warm-ups go into the figures.
int run(const Options& options) {
  std::vector<std::string> names{"program", "bare"};
  std::unique_ptr<bench::PageServer> server;
  if (!options.chromium.empty()) {
    names.push_back("chromium");
    // The page server exists only when there is a browser side, and its start_url is the page the
    // browser opens.
    server = std::make_unique<bench::PageServer>("chromium");
    std::cout << "chromium: " << options.chromium << " on " << server->start_url() << "\n";
  }
  // Builds one launch from the options: the side's program and environment. For the browser it
  // also adds the app-mode arguments tied to this home and a share_output hook that hands the
  // descriptor it receives to the server.
  const auto plan_for = [&](const std::string& side, const bench::LaunchHome& home) {
    bench::LaunchPlan plan;
    plan.settle_ms = options.settle_ms;
    plan.timeout_ms = options.timeout_ms;
    plan.extra_env = options.extra_env;
    if (side == "program") {
      plan.program = options.program;
      plan.extra_env.insert(plan.extra_env.end(), options.program_env.begin(), options.program_env.end());
    } else if (side == "bare") {
      plan.program = options.bare;
      plan.extra_env.insert(plan.extra_env.end(), options.bare_env.begin(), options.bare_env.end());
    } else {
      plan.program = options.chromium;
      plan.args = chromium_args(server->start_url(), home);
      // Captures server by reference, so the plan must not outlive this call of run.
      plan.share_output = [&](int fd) { server->report_load_to(fd); };
    }
    return plan;
  };

  std::map<std::string, bench::SideFigures> figures;
  bool shared_machine = false;
  const int total = options.warmups + options.runs;
  for (int round = 0; round < total; ++round) {
    const bool counted = round >= options.warmups;
    // Rotate who goes first, so no side always finds the caches another warmed.
    auto order = names;
    // With three sides, round 4 rotates by 4 % 3 = 1, giving bare, chromium, program.
    std::rotate(order.begin(), order.begin() + round % static_cast<int>(order.size()), order.end());
    for (const auto& side : order) {
      // A new home for each side and round, so no launch sees another's files; with --warm-home
      // the unmeasured launch below uses this same home.
      const bench::LaunchHome home;
      const auto plan = plan_for(side, home);
      // The result is discarded, because this launch only prepares the home.
      if (options.warm_home) bench::measure_launch(plan, home);
      const auto launch = bench::measure_launch(plan, home);
      // Called with -1 after every launch, whatever the side.
      if (server) server->report_load_to(-1);
      // Counted rounds are numbered from 1: with 1 warm-up, round 1 prints "run 1".
      const std::string label = counted ? "run " + std::to_string(round - options.warmups + 1) : "warm-up";
      std::cout << side << " " << label << ": " << describe(launch) << std::endl;
      if (counted) figures[side].add(launch);
      // Once any launch, warm-ups included, sees other WebKit processes, the note below is
      // printed.
      shared_machine = shared_machine || launch.other_webkit_processes > 0;
    }
  }
  std::vector<bench::NamedSide> summary_sides;
  // at() cannot miss here, because runs is at least 1 and so every side has figures.
  for (const auto& name : names) summary_sides.push_back({name, &figures.at(name)});
  std::cout << "\n" << (options.warm_home ? "second start in a used home\n" : "first start in a fresh home\n")
            << bench::summary(summary_sides);
  if (shared_machine) {
    std::cout << "note: other WebKit processes were running; they share library pages with the measured\n"
                 "trees and so lower PSS. The anon figures hold; measure PSS on a quiet machine.\n";
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Help is recognised only as the first argument, before any other setup.
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::cout << USAGE;
    return 0;
  }
  // Both calls come before any launch starts, so they cover every launch.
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
    // Any other failure may leave launched processes behind, so end_all_descendants is asked to
    // end them. The number it reports as left is printed before exiting with 1.
    const auto left = bench::end_all_descendants(5000);
    if (left) std::cerr << "startup_bench: " << left << " processes would not end\n";
    return 1;
  }
}
