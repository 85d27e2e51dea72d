// Loading and saving a large profile (100,000 list items, several megabytes), with a
// general JSON library's parse and dump(2) of the same file as the yardstick, and the
// memory a load takes at its peak.
//
// Targets: pf::LoadProfile no slower than the library's parse of the bytes already in
// memory; pf::EncodeProfile no slower than dump(2); a load's peak memory under three times
// the file's size (the counter peak_per_file_byte).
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

constexpr size_t itemCount = 100'000;

// The shapes measured: paths such as a large hand-kept profile holds, over all nine lists
// or all in one; and short names over all nine lists, the shape with the most memory per
// file byte (each text is a 32-byte string plus its own allocation, its line in the file
// barely longer than the text).
enum class shape { shapeSpread, shapeOneList, shapeShortNames };

// One in fifty of the paths has a character to escape or a non-ASCII letter.
pf::Profile generated(shape kind) {
  pf::Profile p;
  p.Meta = {"scrivlet-velmora", "a generated profile for measuring"};
  p.Workdir.Access = "rw";
  p.Network.Block = true;
  pf::TextList* lists[] = {
      &p.Groups.Include, &p.Commands.Allow, &p.Commands.Deny,       &p.FS.Allow,    &p.FS.Read,
      &p.FS.Write,       &p.FS.Deny,        &p.Network.AllowDomain, &p.Env.DenyVars};
  for (pf::TextList* list : lists)
    list->Edit();
  for (size_t i = 0; i < itemCount; ++i) {
    std::string item;
    if (kind == shape::shapeShortNames) {
      item = std::to_string(1'000'000 + i);
      item = "tool-name-" + item.substr(1);  // 16 bytes: just too long to fit in place
    } else {
      item = "/home/user/projects/project-" + std::to_string(i % 97) + "/src/module-" +
             std::to_string(i % 13) + "/file-" + std::to_string(i) + ".txt";
      if (i % 50 == 0) item += i % 100 == 0 ? " <caf\xC3\xA9 & co>" : "\ttab\"quote\"";
    }
    lists[kind == shape::shapeOneList ? 1 : i % 9]->Edit().push_back(std::move(item));
  }
  p.Env.SetVars.emplace();
  for (int i = 0; i < 100; ++i)
    (*p.Env.SetVars)["VAR_" + std::to_string(i)] = "value " + std::to_string(i);
  return p;
}

// The generated profile on disk, made once per shape.
struct sampleFile {
  explicit sampleFile(shape kind) {
    bytes = pf::EncodeProfile(generated(kind));
    path = "/tmp/vesk-profile-bench-" + std::to_string(::getpid()) + "-" +
           std::to_string(static_cast<int>(kind)) + ".json";
    std::ofstream(path, std::ios::binary) << bytes;
  }
  ~sampleFile() { std::remove(path.c_str()); }
  std::string path;
  std::string bytes;
};

const sampleFile& sample(int64_t kind) {
  static const sampleFile spread(shape::shapeSpread);
  static const sampleFile one(shape::shapeOneList);
  static const sampleFile names(shape::shapeShortNames);
  return kind == 0 ? spread : kind == 1 ? one : names;
}

void setBytes(benchmark::State& state, size_t perIteration) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * perIteration));
  state.counters["file_bytes"] = static_cast<double>(perIteration);
}

void BM_LoadProfile(benchmark::State& state) {
  const sampleFile& file = sample(state.range(0));
  size_t worst = 0;
  for (auto _ : state) {
    const size_t base = liveBytes.load();
    peakBytes = base;
    {
      rt::Result<pf::Profile> loaded = pf::LoadProfile(file.path);
      if (!loaded.Ok()) state.SkipWithError(loaded.Err().message.c_str());
      benchmark::DoNotOptimize(loaded);
    }
    worst = std::max(worst, peakBytes.load() - base);
  }
  setBytes(state, file.bytes.size());
  state.counters["peak_bytes"] = static_cast<double>(worst);
  state.counters["peak_per_file_byte"] =
      static_cast<double>(worst) / static_cast<double>(file.bytes.size());
}

void BM_DecodeProfile(benchmark::State& state) {
  const sampleFile& file = sample(state.range(0));
  for (auto _ : state) {
    rt::Result<pf::Profile> decoded = pf::DecodeProfile(file.bytes);
    benchmark::DoNotOptimize(decoded);
  }
  setBytes(state, file.bytes.size());
}

void BM_NlohmannParse(benchmark::State& state) {
  const sampleFile& file = sample(state.range(0));
  size_t worst = 0;
  for (auto _ : state) {
    const size_t base = liveBytes.load();
    peakBytes = base;
    {
      nlohmann::json doc = nlohmann::json::parse(file.bytes);
      benchmark::DoNotOptimize(doc);
    }
    worst = std::max(worst, peakBytes.load() - base);
  }
  setBytes(state, file.bytes.size());
  state.counters["peak_per_file_byte"] =
      static_cast<double>(worst) / static_cast<double>(file.bytes.size());
}

void BM_EncodeProfile(benchmark::State& state) {
  const sampleFile& file = sample(state.range(0));
  const pf::Profile profile = pf::DecodeProfile(file.bytes).Value();
  for (auto _ : state) {
    std::string out = pf::EncodeProfile(profile);
    benchmark::DoNotOptimize(out);
  }
  setBytes(state, file.bytes.size());
}

void BM_NlohmannDump(benchmark::State& state) {
  const sampleFile& file = sample(state.range(0));
  const nlohmann::json doc = nlohmann::json::parse(file.bytes);
  for (auto _ : state) {
    std::string out = doc.dump(2);
    benchmark::DoNotOptimize(out);
  }
  setBytes(state, file.bytes.size());
}

// The whole save, flush to disk included; the disk sets the pace.
void BM_SaveProfile(benchmark::State& state) {
  const sampleFile& file = sample(state.range(0));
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

// Argument: the shape, 0 paths over nine lists, 1 paths in one list, 2 short names.
BENCHMARK(BM_LoadProfile)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeProfile)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannParse)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeProfile)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannDump)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveProfile)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
