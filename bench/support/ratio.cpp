// Comparison groups and the reporter that collects their timings; see ratio.h.
#include "support/ratio.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

namespace nolm_bench {
namespace {

struct Member {
  std::string name;
  std::vector<double> cpu_ns;  // CPU time per iteration of each repetition
  double median_ns = -1;       // the "median" aggregate, when reported
};

struct Group {
  std::string name;
  std::vector<Member> members;  // in registration order; members[0] is ours
};

std::vector<Group>& groups() {
  static std::vector<Group> all;
  return all;
}

// Full benchmark name -> (group index, member index).
std::map<std::string, std::pair<size_t, size_t>>& index() {
  static std::map<std::string, std::pair<size_t, size_t>> by_name;
  return by_name;
}

double to_ns(double value, ::benchmark::TimeUnit unit) {
  return value * 1e9 / ::benchmark::GetTimeUnitMultiplier(unit);
}

// The console table as usual, while keeping the time of every run that
// belongs to a group.
class CollectingReporter : public ::benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal, as the library's own default reporter does.
  CollectingReporter() : ConsoleReporter(isatty(1) ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      auto it = index().find(run.run_name.function_name);
      if (it == index().end()) continue;
      Member& m = groups()[it->second.first].members[it->second.second];
      double ns = to_ns(run.GetAdjustedCPUTime(), run.time_unit);
      if (run.run_type == Run::RT_Iteration) {
        m.cpu_ns.push_back(ns);
      } else if (run.aggregate_name == "median") {
        m.median_ns = ns;
      }
    }
  }
};

// The time to compare for one member, or a negative value when it did not run.
double representative_ns(const Member& m) {
  if (m.median_ns >= 0) return m.median_ns;
  if (m.cpu_ns.empty()) return -1;
  std::vector<double> v = m.cpu_ns;
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One unit for a whole group, chosen from its fastest member, so the figures
// of one line read against each other.
void pick_unit(double fastest_ns, double* scale, const char** unit) {
  if (fastest_ns < 1e4) {
    *scale = 1, *unit = "ns";
  } else if (fastest_ns < 1e7) {
    *scale = 1e3, *unit = "us";
  } else {
    *scale = 1e6, *unit = "ms";
  }
}

void print_ratios() {
  for (const Group& g : groups()) {
    std::vector<std::pair<const Member*, double>> ran;
    for (const Member& m : g.members) {
      double ns = representative_ns(m);
      if (ns >= 0) ran.emplace_back(&m, ns);
    }
    // The comparison is against the group's first member; without it or
    // without a peer there is nothing to compare.
    if (ran.size() < 2 || ran[0].first != &g.members[0]) continue;

    double fastest = ran[0].second;
    for (const auto& r : ran) fastest = std::min(fastest, r.second);
    double scale;
    const char* unit;
    pick_unit(fastest, &scale, &unit);

    std::string line = "ratio " + g.name + ":";
    char buf[128];
    for (size_t i = 0; i < ran.size(); ++i) {
      std::snprintf(buf, sizeof buf, "%s %s %.1f %s", i == 0 ? "" : ",", ran[i].first->name.c_str(),
                    ran[i].second / scale, unit);
      line += buf;
    }
    for (size_t i = 1; i < ran.size(); ++i) {
      double ratio = ran[i].second > 0 ? ran[0].second / ran[i].second : 0;
      std::snprintf(buf, sizeof buf, ", %s/%s = %.2f", ran[0].first->name.c_str(),
                    ran[i].first->name.c_str(), ratio);
      line += buf;
    }
    std::printf("%s\n", line.c_str());
  }
  std::fflush(stdout);
}

}  // namespace

::benchmark::internal::Benchmark* add(const char* group, const char* member, BenchFn fn) {
  std::vector<Group>& all = groups();
  size_t gi = 0;
  while (gi < all.size() && all[gi].name != group) ++gi;
  if (gi == all.size()) all.push_back(Group{group, {}});
  all[gi].members.push_back(Member{member});
  std::string full = std::string(group) + "/" + member;
  index()[full] = {gi, all[gi].members.size() - 1};
  return ::benchmark::RegisterBenchmark(full.c_str(), fn);
}

int run_main(int argc, char** argv) {
  ::benchmark::Initialize(&argc, argv);
  if (::benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  CollectingReporter reporter;
  ::benchmark::RunSpecifiedBenchmarks(&reporter);
  ::benchmark::Shutdown();
  print_ratios();
  return 0;
}

}  // namespace nolm_bench
