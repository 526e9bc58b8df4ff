#pragma once
// A process and everything it started, read from /proc: who is in the tree, what each one
// costs in proportional set size, and how to end them all.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

struct ProcessCost {
  pid_t pid = 0;
  std::string name;          // /proc/<pid>/comm
  std::uint64_t pss_kb = 0;  // Pss of /proc/<pid>/smaps_rollup
  // Pss_Anon + Pss_Shmem: the process's own memory without the pages of files (libraries,
  // fonts). Unlike the whole PSS it does not drop when other programs on the machine map the
  // same libraries.
  std::uint64_t anon_kb = 0;
};

// The root first, then its descendants in breadth-first order; empty when the root is gone.
std::vector<pid_t> process_tree(pid_t root);

// Every process of the tree that could still be read (one may exit while it is read).
std::vector<ProcessCost> tree_costs(pid_t root);

// Processor time the tree has used so far (user and system, its reaped children included),
// in milliseconds at the kernel's clock-tick resolution. Unlike the time on the wall it
// hardly changes when other work competes for the processors.
double tree_cpu_ms(pid_t root);

std::uint64_t total_pss_kb(const std::vector<ProcessCost>& tree);
std::uint64_t total_anon_kb(const std::vector<ProcessCost>& tree);

// Processes on the machine outside the tree whose name starts with the prefix: other WebKit
// users share library pages with the tree and so lower its PSS.
std::size_t others_named(std::string_view prefix, const std::vector<ProcessCost>& tree);

// Makes this process the reaper of its orphaned descendants, so a grandchild whose parent was
// killed first is still found under it, and still ends.
void become_subreaper();

// Kills every descendant of this process and reaps them; gives up after the time limit.
// Returns how many were still alive at the end (0 when all are gone).
std::size_t end_all_descendants(int limit_ms);

}  // namespace bench
