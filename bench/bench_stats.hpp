#pragma once
// The figures of the launches of one side, their medians, and the summary that sets the
// program against the bare window.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "measured_launch.hpp"

namespace bench {

// One entry per measured round, in round order.
struct SideFigures {
  std::vector<double> startup_ms;
  std::vector<double> startup_cpu_ms;
  std::vector<double> on_screen_ms;      // only launches where it was seen
  std::vector<double> first_colour_ms;   // the same
  std::vector<double> pss_kb;
  std::vector<double> anon_kb;
  std::vector<std::size_t> processes;

  void add(const LaunchResult& launch);
};

// The middle value; the mean of the two middle values for an even count. Needs a value.
double median(std::vector<double> values);

double mib(double kb);
std::string fixed(double value, int decimals);

// Program over bare for each round (one launch of each side), in round order.
std::vector<double> paired_ratios(const std::vector<double>& program, const std::vector<double>& bare);

struct NamedSide {
  std::string name;
  const SideFigures* figures;
};

// Medians of every side and their process counts, then the median of each figure's paired
// ratios of the first side over each of the others: a round's launches meet the same load on
// the machine, so their ratio is steadier than the ratio of two medians.
std::string summary(const std::vector<NamedSide>& sides);

}  // namespace bench
