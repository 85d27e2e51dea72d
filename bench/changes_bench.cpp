// The changes view at 10 MB: "d" pressed on the Editor to the view's first frame at 80x30,
// the file on disk read, decoded, encoded as a save writes it and compared with the next
// save, its result taken in and the frame rendered; the goal is at most 20 ms. The frame
// must hold the summary line and the first hunk, or the run fails (the generated profile's
// warnings fill the first screen of 80x24 by themselves: 30 rows leave room for the hunk).
//
//   changes_bench [rounds]
//
// Two contestants, interleaved round by round in turns that rotate, in one run: the same
// 10 MB profile on disk in the program's own layout and written in one line, so that the
// ratio of their medians, from one run, is what a file laid out by hand costs.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/generated_profile.h"
#include "bench/interleave.h"
#include "profile/profile.h"
#include "runtime/fileid.h"
#include "runtime/internal/renderer.h"
#include "tui/model.h"

namespace {

// The document in one line: the encoded form's line breaks and indentation dropped (no
// string in it holds a raw line break, so none is cut).
std::string oneLine(const std::string& encoded) {
  std::string out;
  out.reserve(encoded.size());
  for (size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] != '\n') {
      out += encoded[i];
      continue;
    }
    while (i + 1 < encoded.size() && encoded[i + 1] == ' ')
      ++i;
  }
  return out;
}

// One contestant: the profile on disk in a folder of its own, loaded and edited as a user
// would before pressing "d".
class ChangesRun {
 public:
  ChangesRun(const std::string& bytes, const char* name) : name(name), size(bytes.size()) {
    if (::mkdtemp(dir) == nullptr) std::abort();
    path = std::string(dir) + "/p.json";
    std::ofstream(path, std::ios::binary) << bytes;
    // As the program starts: the file's identity seen before it is read, and what it holds
    // that the profile does not keep noted by the read.
    const rt::FileIdentity id = rt::IdentityOf(path);
    pf::DecodeNotes notes;
    rt::Result<pf::Profile> loaded = pf::LoadProfile(path, notes);
    if (!loaded.Ok()) std::abort();
    m = std::make_unique<tui::Model>(
        tui::NewModelFrom(path, std::move(loaded.Value()), "", {}, id, std::move(notes)));
    (void)m->UpdateInPlace(rt::ResizeEvent{80, 30});
    press("tab");
    // On Commands Allow: the first item removed, one added at the end (a command found on
    // PATH, which gets no note).
    press("x");
    press("a");
    for (const char* k : {"s", "h"})
      press(k);
    press("enter");
    (void)renderer.Frame(m->View(), 80, 30);
  }
  ~ChangesRun() {
    std::remove(path.c_str());
    ::rmdir(dir);
  }

  // "d" to the view's first frame, in milliseconds; the view is closed again after.
  double Once() {
    const auto start = std::chrono::steady_clock::now();
    rt::Cmd compare = m->UpdateInPlace(rt::KeyEvent{rt::Key::Parse("d").value()});
    (void)renderer.Frame(m->View(), 80, 30);  // the view opens at once, reading the file
    (void)m->UpdateInPlace(compare());        // the worker's part, here on this thread
    const std::string frame = m->View();
    const std::string out = renderer.Frame(frame, 80, 30);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (out.empty() || frame.find("Commands Allow: 1 removed, 1 added") == std::string::npos ||
        frame.find("@@ -") == std::string::npos) {
      std::fprintf(stderr, "%s\n%s: the first frame lacks the summary or the first hunk\n",
                   frame.c_str(), name);
      std::exit(1);
    }
    press("esc");
    (void)renderer.Frame(m->View(), 80, 30);
    return ms;
  }

  const char* const name;
  const size_t size;

 private:
  void press(const char* key) { (void)m->UpdateInPlace(rt::KeyEvent{rt::Key::Parse(key).value()}); }

  char dir[32] = "/tmp/changes-bench-XXXXXX";
  std::string path;
  std::unique_ptr<tui::Model> m;
  rt::Renderer renderer;
};

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
  const std::string encoded =
      pf::EncodeProfile(bench::GeneratedProfile(bench::Shape::shapeSpread, 200'000));
  ChangesRun runs[2] = {{encoded, "the program's own layout"}, {oneLine(encoded), "one line"}};
  std::vector<double> ms[2], ratio;
  const int warmUp = 2;
  for (int r = 0; r < rounds + warmUp; ++r) {
    double took[2];
    for (int k = 0; k < 2; ++k) {
      const int c = (r + k) % 2;
      took[c] = runs[c].Once();
    }
    if (r < warmUp) continue;
    for (int c = 0; c < 2; ++c)
      ms[c].push_back(took[c]);
    ratio.push_back(took[1] / took[0]);
  }
  std::printf("%d rounds after %d warm-up rounds; median (p10, p90)\n", rounds, warmUp);
  for (int c = 0; c < 2; ++c) {
    std::printf("  d to the first frame, the file in %-26s %5.1f MB %7.2f ms (%.2f, %.2f)\n",
                runs[c].name, static_cast<double>(runs[c].size) / 1e6, bench::Median(ms[c]),
                bench::Quantile(ms[c], 0.1), bench::Quantile(ms[c], 0.9));
  }
  std::printf(
      "  one line / own layout: ratio of the medians %.3f; round by round %.3f (%.3f, %.3f)\n",
      bench::Median(ms[1]) / bench::Median(ms[0]), bench::Median(ratio),
      bench::Quantile(ratio, 0.1), bench::Quantile(ratio, 0.9));
  return 0;
}
