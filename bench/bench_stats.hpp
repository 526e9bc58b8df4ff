#pragma once
// The figures of the launches of one side, their medians, and the summary that sets the
// program against the bare window.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "measured_launch.hpp"

namespace bench {

struct SideFigures {
  std::vector<double> startup_ms;
  std::vector<double> pss_kb;
  std::vector<double> uss_kb;
  std::vector<std::size_t> processes;

  void add(const LaunchResult& launch);
};

// The middle value; the mean of the two middle values for an even count. Needs a value.
double median(std::vector<double> values);

double mib(double kb);
std::string fixed(double value, int decimals);

// Medians of both sides, their process counts, and the ratios program/bare.
std::string summary(const SideFigures& program, const SideFigures& bare);

}  // namespace bench
