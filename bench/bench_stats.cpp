/*
 * Collects each launch's figures into one vector per figure, in round order, and turns them into a
 * fixed-width text table that compares the sides. add appends one entry per measured launch and
 * sums the process tree's PSS and anonymous memory. summary then prints a row of medians per side,
 * each side's window and first-colour times, and, for each side after the first, the median of
 * per-round ratios of the first side over that side. paired_ratios pairs entries by index, so both
 * sides' vectors must be filled in the same round order.
 */
#include "bench_stats.hpp"

#include <algorithm>
#include <cstdio>

namespace bench {

namespace {

// Prints the smallest and largest process count as one number when they are equal, otherwise as
// "low-high"; for example, counts {3,5,4} print "3-5".
std::string process_range(const std::vector<std::size_t>& counts) {
  const auto [low, high] = std::minmax_element(counts.begin(), counts.end());
  if (*low == *high) return std::to_string(*low);
  return std::to_string(*low) + "-" + std::to_string(*high);
}

// The run count, then the medians of wall and CPU start-up in whole milliseconds, then the medians
// of PSS and anonymous memory turned from KiB into MiB with one decimal, then the process-count
// range; the field widths line up under the header in summary.
std::string row(const char* side, const SideFigures& figures) {
  char text[160];
  std::snprintf(text, sizeof text, "%-8s %4zu %12.0f %10.0f %10.1f %10.1f %10s\n", side, figures.startup_ms.size(),
                median(figures.startup_ms), median(figures.startup_cpu_ms), mib(median(figures.pss_kb)),
                mib(median(figures.anon_kb)), process_range(figures.processes).c_str());
  return text;
}

}  // namespace

void SideFigures::add(const LaunchResult& launch) {
  startup_ms.push_back(launch.startup_ms);
  startup_cpu_ms.push_back(launch.startup_cpu_ms);
  if (launch.on_screen_ms >= 0) on_screen_ms.push_back(launch.on_screen_ms);
  if (launch.first_colour_ms >= 0) first_colour_ms.push_back(launch.first_colour_ms);
  pss_kb.push_back(static_cast<double>(total_pss_kb(launch.tree)));
  anon_kb.push_back(static_cast<double>(total_anon_kb(launch.tree)));
  processes.push_back(launch.tree.size());
}

// Takes its argument by value, so sorting leaves the caller's round order intact; for example,
// {9,1,5,3} sorts to {1,3,5,9}, the even count gives middle 2, and the result is (3+5)/2 = 4.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double mib(double kb) { return kb / 1024.0; }

std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// Pairs entries by index and stops at the shorter vector, so a side with fewer rounds limits how
// many ratios are taken.
std::vector<double> paired_ratios(const std::vector<double>& program, const std::vector<double>& bare) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < program.size() && i < bare.size(); ++i) ratios.push_back(program[i] / bare[i]);
  return ratios;
}

std::string summary(const std::vector<NamedSide>& sides) {
  std::string text = "side     runs  start-up ms     CPU ms    PSS MiB   anon MiB  processes\n";
  text += "                  (medians)\n";
  for (const auto& side : sides) text += row(side.name.c_str(), *side.figures);
  // A side whose window or non-grey frame was never seen prints "never" in place of a median.
  const auto shown = [](const std::vector<double>& values) {
    return values.empty() ? std::string("never") : fixed(median(values), 0) + " ms";
  };
  for (const auto& side : sides) {
    text += side.name + ": on screen " + shown(side.figures->on_screen_ms) + ", first non-grey frame " +
            shown(side.figures->first_colour_ms) + ", page loaded " + fixed(median(side.figures->startup_ms), 0) +
            " ms\n";
  }
  const SideFigures& first = *sides.front().figures;
  for (std::size_t i = 1; i < sides.size(); ++i) {
    const SideFigures& other = *sides[i].figures;
    // A pointer to a data member picks which figure vector both sides supply, so one lambda serves
    // all four ratios; for example, start-ups of 200 over 100 ms and 330 over 150 ms give ratios
    // 2.0 and 2.2, and the median prints as 2.10.
    const auto ratio = [&](const std::vector<double> SideFigures::*figure) {
      return fixed(median(paired_ratios(first.*figure, other.*figure)), 2);
    };
    text += "ratio " + sides.front().name + "/" + sides[i].name + " (median over rounds): start-up " +
            ratio(&SideFigures::startup_ms) + ", start-up CPU " + ratio(&SideFigures::startup_cpu_ms) + ", PSS " +
            ratio(&SideFigures::pss_kb) + ", anon " + ratio(&SideFigures::anon_kb) + "\n";
  }
  return text;
}

}  // namespace bench
