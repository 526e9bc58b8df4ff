#include "bench_stats.hpp"

#include <algorithm>
#include <cstdio>

namespace bench {

namespace {

std::string process_range(const std::vector<std::size_t>& counts) {
  const auto [low, high] = std::minmax_element(counts.begin(), counts.end());
  if (*low == *high) return std::to_string(*low);
  return std::to_string(*low) + "-" + std::to_string(*high);
}

std::string row(const char* side, const SideFigures& figures) {
  char text[160];
  std::snprintf(text, sizeof text, "%-8s %4zu %12.0f %10.1f %10.1f %10s\n", side, figures.startup_ms.size(),
                median(figures.startup_ms), mib(median(figures.pss_kb)), mib(median(figures.uss_kb)),
                process_range(figures.processes).c_str());
  return text;
}

}  // namespace

void SideFigures::add(const LaunchResult& launch) {
  startup_ms.push_back(launch.startup_ms);
  pss_kb.push_back(static_cast<double>(total_pss_kb(launch.tree)));
  uss_kb.push_back(static_cast<double>(total_uss_kb(launch.tree)));
  processes.push_back(launch.tree.size());
}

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

std::string summary(const SideFigures& program, const SideFigures& bare) {
  std::string text = "side     runs  start-up ms    PSS MiB    USS MiB  processes\n";
  text += "               (median)     (median)   (median)\n";
  text += row("program", program);
  text += row("bare", bare);
  text += "ratio program/bare: start-up " + fixed(median(program.startup_ms) / median(bare.startup_ms), 2) +
          ", memory (PSS) " + fixed(median(program.pss_kb) / median(bare.pss_kb), 2) + ", private memory (USS) " +
          fixed(median(program.uss_kb) / median(bare.uss_kb), 2) + "\n";
  return text;
}

}  // namespace bench
