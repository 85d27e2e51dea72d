// Loading and saving a large profile (200,000 list items, about 10 MB), against simdjson's
// DOM parse of the same file with every text copied into strings of its own, and beside
// nlohmann::json's parse and dump(2); the memory a load takes at its peak; loads of 1,000
// to 1,000,000 items; and the save against the floor of writing the same bytes to a new
// file, flushing it to disk and renaming it over the old one, and where a save's time goes.
//
// Targets: pf::LoadProfile no slower than simdjson's load and copy; pf::SaveProfile at
// most 1.3 times the floor. Those two ratios are taken with the contestants interleaved,
// in rotating order, by
//
//   profile_bench --ratios[=ROUNDS]    (ROUNDS defaults to 21)
//
// which prints the ratios of the medians with their spread and runs nothing else; without
// it, Google Benchmark runs each benchmark below in a block of its own.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <new>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <simdjson.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "bench/generated_profile.h"
#include "bench/interleave.h"
#include "profile/internal/encode.h"
#include "profile/internal/save.h"
#include "profile/profile.h"

// Every allocation of the binary is counted, so that a load's peak can be measured.
namespace {
std::atomic<size_t> liveBytes{0};
std::atomic<size_t> peakBytes{0};

void* counted(size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  const size_t now = liveBytes += malloc_usable_size(p);
  size_t peak = peakBytes.load();
  while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
  }
  return p;
}

void uncounted(void* p) {
  if (p == nullptr) return;
  liveBytes -= malloc_usable_size(p);
  std::free(p);
}
}  // namespace

void* operator new(size_t size) {
  return counted(size);
}
void* operator new[](size_t size) {
  return counted(size);
}
void operator delete(void* p) noexcept {
  uncounted(p);
}
void operator delete[](void* p) noexcept {
  uncounted(p);
}
void operator delete(void* p, size_t) noexcept {
  uncounted(p);
}
void operator delete[](void* p, size_t) noexcept {
  uncounted(p);
}

namespace {

using bench::Shape;

// A generated profile on disk.
struct SampleFile {
  SampleFile(Shape kind, size_t items) {
    bytes = pf::EncodeProfile(bench::GeneratedProfile(kind, items));
    path = "/tmp/vesk-profile-bench-" + std::to_string(::getpid()) + "-" +
           std::to_string(static_cast<int>(kind)) + "-" + std::to_string(items) + ".json";
    std::ofstream(path, std::ios::binary) << bytes;
  }
  ~SampleFile() { std::remove(path.c_str()); }
  std::string path;
  std::string bytes;
};

const SampleFile& sample(int64_t kind) {
  // 200,000 items in each shape (bench/generated_profile.h).
  static const SampleFile spread(Shape::shapeSpread, 200'000);
  static const SampleFile one(Shape::shapeOneList, 200'000);
  static const SampleFile names(Shape::shapeShortNames, 200'000);
  return kind == 0 ? spread : kind == 1 ? one : names;
}

// Paths in one list, for the growth runs; each made once.
const SampleFile& growthSample(int64_t items) {
  static std::map<int64_t, std::unique_ptr<SampleFile>> made;
  std::unique_ptr<SampleFile>& file = made[items];
  if (!file) file = std::make_unique<SampleFile>(Shape::shapeOneList, static_cast<size_t>(items));
  return *file;
}

// What a load yields, in a shape any parser can fill: every list and the variables, in
// strings of their own.
struct OwnedDocument {
  std::vector<std::vector<std::string>> lists;
  std::map<std::string, std::string> vars;
};

// simdjson's DOM parse of the file, every text then copied into strings of its own.
bool simdjsonLoad(const std::string& path, OwnedDocument& out) {
  simdjson::padded_string bytes;
  if (simdjson::padded_string::load(path).get(bytes) != simdjson::SUCCESS) return false;
  simdjson::dom::parser parser;
  simdjson::dom::element doc;
  if (parser.parse(bytes).get(doc) != simdjson::SUCCESS) return false;
  simdjson::dom::object top;
  if (doc.get(top) != simdjson::SUCCESS) return false;
  for (auto [sectionKey, section] : top) {
    simdjson::dom::object fields;
    if (section.get(fields) != simdjson::SUCCESS) continue;
    for (auto [fieldKey, value] : fields) {
      if (simdjson::dom::array array; value.get(array) == simdjson::SUCCESS) {
        std::vector<std::string>& list = out.lists.emplace_back();
        list.reserve(array.size());
        for (simdjson::dom::element item : array) {
          std::string_view text;
          if (item.get(text) != simdjson::SUCCESS) return false;
          list.emplace_back(text);
        }
      } else if (simdjson::dom::object vars; value.get(vars) == simdjson::SUCCESS) {
        for (auto [name, text] : vars) {
          std::string_view v;
          if (text.get(v) != simdjson::SUCCESS) return false;
          out.vars[std::string(name)] = std::string(v);
        }
      }
    }
  }
  return true;
}

void setBytes(benchmark::State& state, size_t perIteration) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * perIteration));
  state.counters["file_bytes"] = static_cast<double>(perIteration);
}

// Runs body once an iteration and returns the most memory any one run took at its peak.
template <class Body>
size_t worstPeak(benchmark::State& state, Body body) {
  size_t worst = 0;
  for (auto _ : state) {
    const size_t base = liveBytes.load();
    peakBytes = base;
    body();
    worst = std::max(worst, peakBytes.load() - base);
  }
  return worst;
}

// Loads path with pf::LoadProfile once an iteration; returns the worst peak of a load.
size_t measuredLoads(benchmark::State& state, const std::string& path) {
  return worstPeak(state, [&] {
    rt::Result<pf::Profile> loaded = pf::LoadProfile(path);
    if (!loaded.Ok()) state.SkipWithError(loaded.Err().message.c_str());
    benchmark::DoNotOptimize(loaded);
  });
}

// The worst peak for each byte of the file.
void setPeakPerFileByte(benchmark::State& state, size_t worst, size_t fileBytes) {
  state.counters["peak_per_file_byte"] =
      static_cast<double>(worst) / static_cast<double>(fileBytes);
}

void BM_LoadProfile(benchmark::State& state) {
  const SampleFile& file = sample(state.range(0));
  const size_t worst = measuredLoads(state, file.path);
  setBytes(state, file.bytes.size());
  state.counters["peak_bytes"] = static_cast<double>(worst);
  setPeakPerFileByte(state, worst, file.bytes.size());
}

void BM_DecodeProfile(benchmark::State& state) {
  const SampleFile& file = sample(state.range(0));
  for (auto _ : state) {
    rt::Result<pf::Profile> decoded = pf::DecodeProfile(file.bytes);
    benchmark::DoNotOptimize(decoded);
  }
  setBytes(state, file.bytes.size());
}

void BM_NlohmannParse(benchmark::State& state) {
  const SampleFile& file = sample(state.range(0));
  const size_t worst = worstPeak(state, [&] {
    nlohmann::json doc = nlohmann::json::parse(file.bytes);
    benchmark::DoNotOptimize(doc);
  });
  setBytes(state, file.bytes.size());
  setPeakPerFileByte(state, worst, file.bytes.size());
}

void BM_EncodeProfile(benchmark::State& state) {
  const SampleFile& file = sample(state.range(0));
  const pf::Profile profile = pf::DecodeProfile(file.bytes).Value();
  for (auto _ : state) {
    std::string out = pf::EncodeProfile(profile);
    benchmark::DoNotOptimize(out);
  }
  setBytes(state, file.bytes.size());
}

void BM_NlohmannDump(benchmark::State& state) {
  const SampleFile& file = sample(state.range(0));
  const nlohmann::json doc = nlohmann::json::parse(file.bytes);
  for (auto _ : state) {
    std::string out = doc.dump(2);
    benchmark::DoNotOptimize(out);
  }
  setBytes(state, file.bytes.size());
}

// The whole save, flush to disk included; the disk sets the pace.
void BM_SaveProfile(benchmark::State& state) {
  const SampleFile& file = sample(state.range(0));
  const pf::Profile profile = pf::DecodeProfile(file.bytes).Value();
  const std::string path = file.path + ".saved";
  for (auto _ : state) {
    if (rt::MaybeError err = pf::SaveProfile(path, profile)) {
      state.SkipWithError(err->message.c_str());
    }
  }
  std::remove(path.c_str());
  setBytes(state, file.bytes.size());
}

void BM_SimdjsonLoad(benchmark::State& state) {
  const SampleFile& file = sample(state.range(0));
  const size_t worst = worstPeak(state, [&] {
    OwnedDocument doc;
    if (!simdjsonLoad(file.path, doc)) state.SkipWithError("simdjson failed");
    benchmark::DoNotOptimize(doc);
  });
  setBytes(state, file.bytes.size());
  setPeakPerFileByte(state, worst, file.bytes.size());
}

// simdjson writes no indented form; its minified one stands in.
void BM_SimdjsonEncode(benchmark::State& state) {
  const SampleFile& file = sample(state.range(0));
  simdjson::dom::parser parser;
  simdjson::dom::element doc = parser.parse(simdjson::padded_string(file.bytes)).value();
  for (auto _ : state) {
    std::string out = simdjson::to_string(doc);
    benchmark::DoNotOptimize(out);
  }
  setBytes(state, file.bytes.size());
}

// The floor of a save: bytes written to a new file beside path, flushed and renamed over
// it. False when a step fails.
bool writeFsyncRename(const std::string& bytes, const std::string& path) {
  const std::string temp = path + ".new";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  size_t done = 0;
  while (fd >= 0 && done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return fd >= 0 && done == bytes.size() && ::fsync(fd) == 0 && ::close(fd) == 0 &&
         ::rename(temp.c_str(), path.c_str()) == 0;
}

void BM_WriteFsyncRename(benchmark::State& state) {
  const SampleFile& file = sample(state.range(0));
  const std::string path = file.path + ".floor";
  for (auto _ : state) {
    if (!writeFsyncRename(file.bytes, path)) state.SkipWithError("write failed");
  }
  std::remove(path.c_str());
  setBytes(state, file.bytes.size());
}

// Where a save's time goes, timed through its system calls: from its start to its first
// write (the first piece being encoded), from the first write to the end of the last (the
// pieces written as they are encoded; inside write() the copying into the page cache, the
// rest waiting for pieces), the file's fsync and the rename. Argument: 0 the save of the
// profile, 1 the save of its bytes encoded beforehand (the floor's steps and the save's own).
using PhaseClock = std::chrono::steady_clock;
struct SavePhases {
  PhaseClock::time_point start, firstWrite, lastWrite;
  double inWrite = 0, fsync = 0, rename = 0;
  bool written = false, synced = false;
} phases;

double msBetween(PhaseClock::time_point a, PhaseClock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}
int timedOpen(const char* path, int flags, mode_t mode) {
  return ::open(path, flags, mode);
}
ssize_t timedWrite(int fd, const void* buf, size_t count) {
  const auto from = PhaseClock::now();
  if (!phases.written) phases.firstWrite = from;
  phases.written = true;
  const ssize_t n = ::write(fd, buf, count);
  phases.lastWrite = PhaseClock::now();
  phases.inWrite += msBetween(from, phases.lastWrite);
  return n;
}
int timedFsync(int fd) {
  const auto from = PhaseClock::now();
  const int rc = ::fsync(fd);
  if (!phases.synced) phases.fsync = msBetween(from, PhaseClock::now());  // the file's
  phases.synced = true;
  return rc;
}
int timedRename(const char* from, const char* to) {
  const auto at = PhaseClock::now();
  const int rc = ::rename(from, to);
  phases.rename = msBetween(at, PhaseClock::now());
  return rc;
}

void BM_SavePhases(benchmark::State& state) {
  const SampleFile& file = sample(0);
  const pf::Profile profile = pf::DecodeProfile(file.bytes).Value();
  const std::string path = file.path + ".phases";
  const pf::SaveCalls calls{timedOpen, timedWrite, timedFsync, ::close, timedRename};
  double toFirst = 0, writing = 0, inWrite = 0, fsync = 0, rename = 0;
  for (auto _ : state) {
    phases = SavePhases{};
    phases.start = PhaseClock::now();
    rt::MaybeError err = state.range(0) == 0 ? pf::SaveProfileThrough(calls, path, profile)
                                             : pf::SaveBytes(calls, path, file.bytes);
    if (err) {
      state.SkipWithError(err->message.c_str());
    }
    toFirst += msBetween(phases.start, phases.firstWrite);
    writing += msBetween(phases.firstWrite, phases.lastWrite);
    inWrite += phases.inWrite;
    fsync += phases.fsync;
    rename += phases.rename;
  }
  std::remove(path.c_str());
  const auto n = static_cast<double>(state.iterations());
  state.counters["to_first_write_ms"] = toFirst / n;
  state.counters["writing_ms"] = writing / n;
  state.counters["inside_write_ms"] = inWrite / n;
  state.counters["fsync_ms"] = fsync / n;
  state.counters["rename_ms"] = rename / n;
}

// The document encoded in as many parts as threads, each on a thread of its own: how far
// encoding on more processors at once goes on this machine.
void BM_EncodeOnThreads(benchmark::State& state) {
  const SampleFile& file = sample(0);
  const pf::Profile profile = pf::DecodeProfile(file.bytes).Value();
  const auto threads = static_cast<size_t>(state.range(0));
  const std::vector<pf::DocumentPlace> cuts =
      pf::PlanPieces(profile, file.bytes.size() / threads + 1);
  std::vector<std::string> parts(cuts.size() - 1);
  for (auto _ : state) {
    std::vector<std::thread> running;
    for (size_t k = 0; k < parts.size(); ++k) {
      running.emplace_back([&, k] {
        parts[k].clear();
        pf::EncodeProfilePart(profile, cuts[k], cuts[k + 1], parts[k]);
      });
    }
    for (std::thread& t : running)
      t.join();
  }
  setBytes(state, file.bytes.size());
}

// Loads of 1,000 to 1,000,000 items in one list: time per item and peak memory should
// stay flat.
void BM_LoadGrowth(benchmark::State& state) {
  const SampleFile& file = growthSample(state.range(0));
  const size_t worst = measuredLoads(state, file.path);
  setBytes(state, file.bytes.size());
  state.counters["time_per_item"] = benchmark::Counter(
      static_cast<double>(state.range(0)),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  setPeakPerFileByte(state, worst, file.bytes.size());
}

// Argument: the shape, 0 paths over nine lists, 1 paths in one list, 2 short names.
BENCHMARK(BM_LoadProfile)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimdjsonLoad)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeProfile)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannParse)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeProfile)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannDump)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimdjsonEncode)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveProfile)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteFsyncRename)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SavePhases)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeOnThreads)->Arg(1)->Arg(2)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadGrowth)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);

// The load against simdjson's and the save against its floor, on paths over nine lists,
// interleaved round by round.
int ratios(int rounds) {
  const SampleFile& file = sample(0);
  const pf::Profile profile = pf::DecodeProfile(file.bytes).Value();
  const std::string saved = file.path + ".saved", floor = file.path + ".floor";
  bool failed = false;
  const std::vector<bench::Contestant> loads = {
      {"pf::LoadProfile",
       [&] {
         return bench::TimeMs([&] {
           rt::Result<pf::Profile> loaded = pf::LoadProfile(file.path);
           failed |= !loaded.Ok();
           benchmark::DoNotOptimize(loaded);
         });
       }},
      {"simdjson parse and copy",
       [&] {
         return bench::TimeMs([&] {
           OwnedDocument doc;
           failed |= !simdjsonLoad(file.path, doc);
           benchmark::DoNotOptimize(doc);
         });
       }},
  };
  const std::vector<bench::Contestant> saves = {
      {"pf::SaveProfile",
       [&] {
         return bench::TimeMs([&] { failed |= pf::SaveProfile(saved, profile).has_value(); });
       }},
      {"write, fsync, rename",
       [&] { return bench::TimeMs([&] { failed |= !writeFsyncRename(file.bytes, floor); }); }},
  };
  std::printf("%.1f MB profile, 200,000 paths over nine lists, %d rounds each\n",
              static_cast<double>(file.bytes.size()) / 1e6, rounds);
  const bench::Standings loaded = bench::Interleave(loads, rounds);
  bench::PrintMedians(loaded);
  bench::PrintRatio(loaded, 0, 1);
  const bench::Standings written = bench::Interleave(saves, rounds);
  bench::PrintMedians(written);
  bench::PrintRatio(written, 0, 1);
  std::remove(saved.c_str());
  std::remove(floor.c_str());
  std::printf("  targets: load / simdjson at most 1; save / floor at most 1.3\n");
  if (failed) std::fprintf(stderr, "a load or a save failed\n");
  return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (const std::optional<int> rounds = bench::RatiosFrom(argc, argv, 21)) return ratios(*rounds);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
