// Packed lists changed, copied and unpacked in arbitrary orders: every list reads as a plain
// model of it after every step, no change shows in a copy, and RunFrom keeps its promise.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "profile/internal/decode.h"
#include "profile/profile.h"

namespace {

using pf::TextList;
using Model = std::vector<std::string>;

// Reads the fuzzer's bytes in order; zeros once they are used up.
struct Input {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool More() const { return at < size; }
  unsigned Byte() { return at < size ? data[at++] : 0; }
  size_t Below(size_t n) {
    const size_t v = Byte() | (size_t{Byte()} << 8);
    return n == 0 ? 0 : v % n;
  }
  std::string Text() {
    std::string t;
    for (size_t n = Byte() % 6; n > 0; --n)
      t += static_cast<char>('a' + Byte() % 26);
    return t;
  }
};

// A packed list of n items read from a document; one item in seven holds an escape, which
// the decoding keeps apart from the document's bytes.
std::pair<TextList, Model> packed(size_t n) {
  auto doc = std::make_shared<std::string>(R"({"commands":{"allow":[)");
  Model model;
  for (size_t i = 0; i < n; ++i) {
    const bool escaped = i % 7 == 3;
    *doc += (i == 0 ? "\"" : ",\"") + std::string(escaped ? "t\\u0041b" : "item ") +
            std::to_string(i) + "\"";
    model.push_back((escaped ? "tAb" : "item ") + std::to_string(i));
  }
  *doc += "]}}";
  rt::Result<pf::Profile> decoded =
      pf::DecodeShared(std::shared_ptr<const char[]>(doc, doc->data()), doc->size());
  if (!decoded.Ok()) std::abort();
  return {decoded.Value().Commands.Allow, std::move(model)};
}

void expectSame(const TextList& list, const Model& model) {
  if (list.size() != model.size()) std::abort();
  for (size_t i = 0; i < model.size(); ++i) {
    if (list[i] != model[i]) std::abort();
  }
}

// RunFrom(first, end) elements stand one after another in one block of bytes.
void expectRuns(const TextList& list, Input& in) {
  if (list.empty()) return;
  const size_t first = in.Below(list.size());
  const size_t end = first + 1 + in.Below(list.size() - first);
  const size_t run = list.RunFrom(first, end);
  if (run < 1 || run > end - first) std::abort();
  for (size_t i = first; i + 1 < first + run; ++i) {
    const std::string_view a = list[i], b = list[i + 1];
    if (b.data() < a.data() + a.size()) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  // Up to a few chunks' worth of items, so that changes cut, split and join them.
  auto [first, firstModel] = packed(in.Below(2600));
  std::vector<TextList> lists{first, first, first};
  std::vector<Model> models{firstModel, firstModel, firstModel};
  for (int steps = 0; in.More() && steps < 400; ++steps) {
    const size_t k = in.Byte() % lists.size();
    TextList& list = lists[k];
    Model& model = models[k];
    size_t touched = 0;  // where the step changed the list
    switch (in.Byte() % 8) {
      case 0: {
        const size_t at = in.Below(model.size() + 1);
        std::string text = in.Text();
        model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), text);
        list.Insert(at, std::move(text));
        touched = at;
        break;
      }
      case 1:
      case 2:
        if (!model.empty()) {
          const size_t at = in.Below(model.size());
          model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
          list.Erase(at);
          touched = at;
        }
        break;
      case 3:
        if (!model.empty()) {
          const size_t at = in.Below(model.size());
          std::string text = in.Text();
          model[at] = text;
          list.Set(at, std::move(text));
          touched = at;
        }
        break;
      case 4: {
        const size_t at = in.Below(model.size() + 1);
        Model texts(in.Byte() % 40 + (in.Byte() % 4 == 0 ? 1100 : 0));
        for (std::string& t : texts)
          t = in.Text();
        model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), texts.begin(), texts.end());
        list.InsertAll(at, std::move(texts));
        touched = at;
        break;
      }
      case 5: {
        // A copy taken: the two share until either is changed.
        const size_t to = in.Byte() % lists.size();
        lists[to] = list;
        models[to] = model;
        break;
      }
      case 6:
        if (in.Byte() % 8 == 0) list.Edit();  // unpacked, the same elements
        break;
      default:
        expectRuns(list, in);
        break;
    }
    for (size_t j = 0; j < lists.size(); ++j) {
      if (lists[j].size() != models[j].size()) std::abort();
    }
    // Each element now and then, and the ones about the place changed at every step.
    if (steps % 16 == 0) expectSame(list, model);
    for (size_t i = touched < 2 ? 0 : touched - 2; i < model.size() && i < touched + 3; ++i) {
      if (list[i] != model[i]) std::abort();
    }
  }
  for (size_t j = 0; j < lists.size(); ++j) {
    expectSame(lists[j], models[j]);
    if (!(lists[j] == models[j])) std::abort();
  }
  return 0;
}
