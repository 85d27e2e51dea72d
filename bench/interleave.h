// Contestants timed in turns, in an order that rotates from round to round, so that a
// machine that slows down meanwhile weighs on each alike; figures are medians, and a
// ratio is the ratio of two medians with the spread of the round-by-round ratios.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace bench {

/// One contestant: its name and a run that returns the milliseconds it measured (so that
/// it can leave its own setting up out).
struct Contestant {
  std::string name;
  std::function<double()> run;
};

/// The times of each contestant, round by round, in the order the contestants were given.
struct Standings {
  std::vector<std::string> names;
  std::vector<std::vector<double>> ms;  // ms[contestant][round]
};

/// The milliseconds fn takes, once.
template <class Fn>
double TimeMs(Fn&& fn) {
  const auto start = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

/// The milliseconds fn takes per call, over as many calls as fill at least minMs.
template <class Fn>
double TimePerCallMs(Fn&& fn, double minMs = 20) {
  size_t calls = 0;
  double spent = 0;
  const auto start = std::chrono::steady_clock::now();
  while (spent < minMs || calls == 0) {
    fn();
    ++calls;
    spent =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  return spent / static_cast<double>(calls);
}

/// Runs each contestant once a round for rounds rounds, round r starting with contestant
/// r modulo their number.
inline Standings Interleave(const std::vector<Contestant>& contestants, int rounds) {
  Standings s;
  s.ms.resize(contestants.size());
  for (const Contestant& c : contestants)
    s.names.push_back(c.name);
  for (int r = 0; r < rounds; ++r) {
    for (size_t k = 0; k < contestants.size(); ++k) {
      const size_t c = (static_cast<size_t>(r) + k) % contestants.size();
      s.ms[c].push_back(contestants[c].run());
    }
  }
  return s;
}

/// The value at fraction q (0 to 1) of the way through values, sorted, read between the
/// two nearest values.
inline double Quantile(std::vector<double> values, double q) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const double at = q * static_cast<double>(values.size() - 1);
  const auto lo = static_cast<size_t>(at);
  const size_t hi = std::min(lo + 1, values.size() - 1);
  return values[lo] + (values[hi] - values[lo]) * (at - static_cast<double>(lo));
}

/// The median of values.
inline double Median(std::vector<double> values) {
  return Quantile(std::move(values), 0.5);
}

/// Prints each contestant's median and its fastest and slowest round.
inline void PrintMedians(const Standings& s) {
  for (size_t c = 0; c < s.names.size(); ++c) {
    std::printf("  %-40s median %10.4f ms  (%.4f to %.4f over %zu rounds)\n", s.names[c].c_str(),
                Median(s.ms[c]), Quantile(s.ms[c], 0), Quantile(s.ms[c], 1), s.ms[c].size());
  }
}

/// Prints the ratio of the medians of contestants a and b, and the spread of the ratios
/// round by round (their 10th and 90th percentiles); returns the ratio of the medians.
inline double PrintRatio(const Standings& s, size_t a, size_t b) {
  std::vector<double> ratios;
  for (size_t r = 0; r < s.ms[a].size() && r < s.ms[b].size(); ++r)
    ratios.push_back(s.ms[a][r] / s.ms[b][r]);
  const double ratio = Median(s.ms[a]) / Median(s.ms[b]);
  std::printf("  %s / %s: ratio of medians %.3f (round by round %.3f to %.3f, 10th to 90th)\n",
              s.names[a].c_str(), s.names[b].c_str(), ratio, Quantile(ratios, 0.1),
              Quantile(ratios, 0.9));
  return ratio;
}

/// The number of rounds asked for with --rounds=N among the arguments, else fallback.
inline int RoundsFrom(int argc, char** argv, int fallback) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.starts_with("--rounds=")) return std::max(1, std::stoi(arg.substr(9)));
  }
  return fallback;
}

/// The rounds asked for with --ratios (fallback) or --ratios=N among the arguments; none
/// when neither is there.
inline std::optional<int> RatiosFrom(int argc, char** argv, int fallback) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--ratios") return fallback;
    if (arg.starts_with("--ratios=")) return std::max(1, std::atoi(arg.c_str() + 9));
  }
  return std::nullopt;
}

}  // namespace bench
