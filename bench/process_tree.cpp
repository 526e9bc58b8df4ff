/*
 * Reads /proc to find a process and its descendants and to measure them. process_tree takes one
 * parent-to-child snapshot of every process and walks it breadth-first from the root. tree_costs
 * and tree_cpu_ms walk that list, reading smaps_rollup for memory and stat for clock ticks.
 * Processes can exit between the snapshot and a later read, so every reader skips a process it
 * cannot read. end_all_descendants repeats snapshot, kill and reap until nothing is left under
 * this process or time runs out.
 */
#include "process_tree.hpp"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

namespace bench {

namespace {

std::string proc_path(pid_t pid, const char* file) { return "/proc/" + std::to_string(pid) + "/" + file; }

// The fields of /proc/<pid>/stat from the third on (state, parent, ...). The name in
// parentheses before them may itself hold spaces and parentheses, so they start after the
// last ')'.
std::vector<std::string> stat_fields(pid_t pid) {
  std::ifstream in(proc_path(pid, "stat"));
  std::string stat;
  if (!std::getline(in, stat)) return {};
  // For "42 (a) b) S 1 ...", rfind finds the ')' after b, and the fields start at "S".
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream stream(stat.substr(close + 1));
  std::vector<std::string> fields;
  for (std::string field; stream >> field;) fields.push_back(field);
  return fields;
}

// Positions in stat_fields (field number in proc(5) minus 3).
constexpr std::size_t PARENT_FIELD = 1;
// utime is field 14 in proc(5): 14 − 3 = 11.
constexpr std::size_t FIRST_TIME_FIELD = 11;  // utime, stime, cutime, cstime
constexpr std::size_t TIME_FIELDS = 4;

std::optional<pid_t> parent_of(pid_t pid) {
  const auto fields = stat_fields(pid);
  if (fields.size() <= PARENT_FIELD) return std::nullopt;
  return static_cast<pid_t>(std::stol(fields[PARENT_FIELD]));
}

std::vector<pid_t> all_processes() {
  std::vector<pid_t> pids;
  std::error_code error;
  // The error_code overload makes an unreadable /proc give an empty list instead of throwing.
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    pids.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return pids;
}

std::multimap<pid_t, pid_t> children_by_parent() {
  std::multimap<pid_t, pid_t> children;
  for (pid_t pid : all_processes()) {
    // A process that exits before its stat is read has no parent and is left out of the map.
    if (auto parent = parent_of(pid)) children.emplace(*parent, pid);
  }
  return children;
}

// Nothing for a process that has ended or is a zombie: it has no memory left to read.
std::optional<ProcessCost> cost_of(pid_t pid) {
  std::ifstream in(proc_path(pid, "smaps_rollup"));
  ProcessCost cost{pid, {}, 0, 0};
  bool found = false;
  for (std::string line; std::getline(in, line);) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string field = line.substr(0, colon);
    if (field == "Pss") {
      // A line "Pss:   1234 kB" yields 1234: stoull skips the leading spaces and stops at " kB".
      // The exact name match skips other Pss_ lines.
      cost.pss_kb = std::stoull(line.substr(colon + 1));
      found = true;
    } else if (field == "Pss_Anon" || field == "Pss_Shmem") {
      cost.anon_kb += std::stoull(line.substr(colon + 1));
    }
  }
  // Without a Pss line (file gone or empty), the process counts as unreadable.
  if (!found) return std::nullopt;
  return cost;
}

std::string name_of(pid_t pid) {
  std::ifstream in(proc_path(pid, "comm"));
  std::string name;
  std::getline(in, name);
  return name;
}

}  // namespace

std::vector<pid_t> process_tree(pid_t root) {
  // Signal 0 only tests that the root exists and may be signalled.
  if (kill(root, 0) != 0) return {};
  const auto children = children_by_parent();
  std::vector<pid_t> tree;
  // Processes started after the snapshot in children_by_parent are not in the result.
  std::deque<pid_t> queue{root};
  while (!queue.empty()) {
    const pid_t pid = queue.front();
    queue.pop_front();
    tree.push_back(pid);
    auto [first, last] = children.equal_range(pid);
    for (auto it = first; it != last; ++it) queue.push_back(it->second);
  }
  return tree;
}

std::vector<ProcessCost> tree_costs(pid_t root) {
  std::vector<ProcessCost> costs;
  for (pid_t pid : process_tree(root)) {
    if (auto cost = cost_of(pid)) {
      cost->name = name_of(pid);
      costs.push_back(*cost);
    }
  }
  return costs;
}

double tree_cpu_ms(pid_t root) {
  std::uint64_t ticks = 0;
  for (pid_t pid : process_tree(root)) {
    const auto fields = stat_fields(pid);
    if (fields.size() < FIRST_TIME_FIELD + TIME_FIELDS) continue;
    for (std::size_t i = 0; i < TIME_FIELDS; ++i) ticks += std::stoull(fields[FIRST_TIME_FIELD + i]);
  }
  // Ticks become milliseconds: 250 ticks at 100 ticks per second give 2500 ms.
  return 1000.0 * static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::uint64_t total_pss_kb(const std::vector<ProcessCost>& tree) {
  std::uint64_t total = 0;
  for (const auto& process : tree) total += process.pss_kb;
  return total;
}

std::uint64_t total_anon_kb(const std::vector<ProcessCost>& tree) {
  std::uint64_t total = 0;
  for (const auto& process : tree) total += process.anon_kb;
  return total;
}

std::size_t others_named(std::string_view prefix, const std::vector<ProcessCost>& tree) {
  std::size_t count = 0;
  for (pid_t pid : all_processes()) {
    const bool in_tree = std::any_of(tree.begin(), tree.end(), [pid](const ProcessCost& p) { return p.pid == pid; });
    // comm holds at most 15 characters, so a longer prefix never matches.
    if (!in_tree && name_of(pid).starts_with(prefix)) ++count;
  }
  return count;
}

void become_subreaper() { prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0); }

std::size_t end_all_descendants(int limit_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  const pid_t self = getpid();
  while (true) {
    auto tree = process_tree(self);
    // process_tree(self) always starts with this process, so the rest are descendants only.
    tree.erase(tree.begin());  // this process
    // Later passes catch grandchildren that were reparented to this subreaper after their parent
    // died.
    for (pid_t pid : tree) kill(pid, SIGKILL);
    // Reaps zombie children, which would otherwise stay in /proc and keep the next pass from
    // coming up empty.
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    // Returns 0 when a pass finds nothing. Otherwise it returns how many the last pass had just
    // killed.
    if (tree.empty() || std::chrono::steady_clock::now() > deadline) return tree.size();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace bench
