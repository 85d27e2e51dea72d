// The profile's reader: the mapping of the tokenizer's tokens onto a Profile.
//
// - A syntax error stops decoding at once.
// - Keys match member names exactly, else under simple case folding. Members that match
//   no name are skipped, value and all, by a loop over tokens with a stack of open
//   brackets, so nesting depth costs one byte each and never the call stack; when asked,
//   each is noted with the place of its key (DecodeNotes). The known structure is three
//   levels deep and decoded by plain calls.
// - A value of the wrong kind is remembered and decoding goes on, so that a syntax error
//   further on is still found; a syntax error is reported in preference.
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "profile/internal/decode.h"
#include "profile/internal/lexer.h"
#include "profile/internal/sections.h"
#include "profile/profile.h"
#include "runtime/text.h"
#include "runtime/utf8.h"

namespace pf {
namespace {

using enum TokenKind;

// The largest document decoded: the lists' spans count in 32 bits (see decodeShared).
constexpr size_t maxDocumentBytes = size_t{1} << 30;
// Why a document past maxDocumentBytes is not decoded.
constexpr std::string_view documentTooLarge = "the document is larger than 1 GiB";

// Simple case folding: a character folds to another single character or to itself.
// Characters whose full folding is longer ("ß" to "ss") keep themselves; of them only a
// few have a one-character simple folding (U+1E9E to "ß"), none of them to ASCII, so no
// key matches differently for it.
uint32_t simpleFold(uint32_t cp) {
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + ('a' - 'A') : cp;
  const std::u32string folded = rt::CaseFolding(cp);
  return folded.size() == 1 ? static_cast<uint32_t>(folded[0]) : cp;
}

// The index of the entry whose name key reaches, or -1; nameOf gives an entry's name.
// Names are lower-case ASCII, so only a key that folds to ASCII throughout can reach one
// by folding.
template <class Entries, class NameOf>
int matchName(std::string_view key, const Entries& entries, NameOf nameOf) {
  for (size_t i = 0; i < entries.size(); ++i) {
    if (key == nameOf(entries[i])) return static_cast<int>(i);
  }
  std::string folded;
  for (size_t i = 0; i < key.size();) {
    const rt::Utf8Char ch = rt::DecodeUtf8(key.substr(i));
    if (ch.status != rt::utf8Valid) return -1;
    const uint32_t cp = simpleFold(ch.cp);
    if (cp >= 0x80) return -1;
    folded += static_cast<char>(cp);
    i += ch.length;
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    if (folded == nameOf(entries[i])) return static_cast<int>(i);
  }
  return -1;
}

class ProfileDecoder {
 public:
  ProfileDecoder(std::shared_ptr<const char[]> bytes, size_t size, Profile& out, DecodeNotes* notes)
      : bytes(std::move(bytes)),
        size(size),
        lex({this->bytes.get(), size}),
        out(out),
        notes(notes) {}

  std::optional<DecodeFailure> Run() {
    const Token t = lex.Next();
    if (t.kind == tokenEnd) {
      syntax = DecodeFailure{t.at, "the document holds no JSON value"};
    } else if (t.kind == tokenObjectOpen) {
      members([&](const std::string& key, const Token& value) {
        const int i =
            matchName(key, profileSections, [](const ProfileSection& s) { return s.key; });
        if (i >= 0) return section(profileSections[static_cast<size_t>(i)], value);
        skipped(key);
        return skipValue(value);
      });
    } else if (t.kind == tokenNull) {
      // a new, empty profile
    } else if (StartsValue(t.kind)) {
      wrongKind(t, "the profile must be a JSON object");
      skipValue(t);
    } else {
      fail(t, "a value");
    }
    if (!syntax) {
      const Token end = lex.Next();
      if (end.kind != tokenEnd) fail(end, "the end of the document");
    }
    if (notes && !syntax && !wrong) notes->comments = lex.SawComments();
    return syntax ? syntax : wrong;
  }

  /// Where the skipped members' keys stand, in the order of the file.
  const std::vector<size_t>& SkippedAt() const { return skippedOffsets; }

 private:
  // Decodes one section's value into its members.
  bool section(const ProfileSection& s, const Token& value) {
    if (value.kind == tokenNull) return true;
    if (value.kind != tokenObjectOpen) {
      wrongKind(value, Quoted(s.key) + " must be an object");
      return skipValue(value);
    }
    const std::string sectionKey = lastKey;  // as written, for the members it skips
    return members([&](const std::string& key, const Token& v) {
      const int i = matchName(key, s.members, [](const ProfileMember& m) { return m.key; });
      if (i < 0) {
        skipped(sectionKey + "." + key);
        return skipValue(v);
      }
      const ProfileMember& m = s.members[static_cast<size_t>(i)];
      return m.Visit(out, [&](auto& target) { return field(m.key, &target, v); });
    });
  }

  bool field(std::string_view key, std::string* target, const Token& v) {
    if (v.kind == tokenString) {
      *target = TextOf(v);
    } else if (v.kind != tokenNull) {
      wrongKind(v, Quoted(key) + " must be a string");
      return skipValue(v);
    }
    return true;
  }

  bool field(std::string_view key, bool* target, const Token& v) {
    if (v.kind == tokenTrue || v.kind == tokenFalse) {
      *target = v.kind == tokenTrue;
    } else if (v.kind != tokenNull) {
      wrongKind(v, Quoted(key) + " must be true or false");
      return skipValue(v);
    }
    return true;
  }

  bool field(std::string_view key, TextList* target, const Token& v) {
    if (v.kind == tokenNull) {
      *target = std::nullopt;
      return true;
    }
    if (v.kind != tokenArrayOpen) {
      wrongKind(v, Quoted(key) + " must be a list of strings");
      return skipValue(v);
    }
    // The texts stay where they stand in the bytes; only those that decoding changes (an
    // escape, a byte that is not UTF-8) are written out, into the list's own texts.
    const auto sharedSize = static_cast<uint32_t>(size);
    std::vector<TextList::Span> spans;
    std::string own;
    bool inBytes = false;  // some span points into the bytes
    const bool ok = elements([&](const Token& item) {
      if (item.kind != tokenString) {
        wrongKind(item, "every item of " + Quoted(key) + " must be a string");
        return skipValue(item);
      }
      const std::string_view raw = item.raw;
      if (item.escapes || item.nonASCII) {
        const size_t mark = own.size();
        AppendTextOf(item, own);
        if (std::string_view(own).substr(mark) != raw) {
          spans.push_back(
              {static_cast<uint32_t>(sharedSize + mark), static_cast<uint32_t>(own.size() - mark)});
          return true;
        }
        own.resize(mark);  // well-formed UTF-8 without escapes reads as it stands
      }
      spans.push_back(
          {static_cast<uint32_t>(raw.data() - bytes.get()), static_cast<uint32_t>(raw.size())});
      inBytes = true;
      return true;
    });
    // No room to spare in what may be a long list. (Counting the elements first, to
    // allocate once, takes longer than growing and shrinking 8 bytes an element.)
    spans.shrink_to_fit();
    own.shrink_to_fit();
    if (!inBytes) {  // the list need not hold the bytes: its texts count from 0 in its own
      for (TextList::Span& span : spans)
        span.at -= sharedSize;
    }
    // a later list replaces an earlier one
    *target = inBytes ? TextList::Packed(bytes, size, std::move(spans), std::move(own))
                      : TextList::Packed(nullptr, 0, std::move(spans), std::move(own));
    return ok;
  }

  bool field(std::string_view key, TextMap* target, const Token& v) {
    if (v.kind == tokenNull) {
      target->reset();
      return true;
    }
    if (v.kind != tokenObjectOpen) {
      wrongKind(v, Quoted(key) + " must be an object of strings");
      return skipValue(v);
    }
    if (!*target) target->emplace();  // a later object adds to an earlier one
    return members([&](const std::string& name, const Token& item) {
      if (item.kind == tokenString) {
        (**target)[name] = TextOf(item);
      } else if (item.kind == tokenNull) {
        (**target)[name].clear();
      } else {
        wrongKind(item, "every value in " + Quoted(key) + " must be a string");
        return skipValue(item);
      }
      return true;
    });
  }

  // Reads the members of an object whose "{" was just read, handing each key and the first
  // token of its value to onMember, which consumes the value. False on a syntax error.
  template <class OnMember>
  bool members(OnMember onMember) {
    Token t = lex.Next();
    if (t.kind == tokenObjectClose) return true;
    for (;;) {
      if (t.kind != tokenString) return fail(t, "a quoted key or \"}\"");
      const std::string key = TextOf(t);
      lastKey = key;
      lastKeyAt = t.at;
      const Token colon = lex.Next();
      if (colon.kind != tokenColon) return fail(colon, "\":\" after the key");
      const Token value = lex.Next();
      if (!StartsValue(value.kind)) return fail(value, "a value");
      if (!onMember(key, value)) return false;
      t = lex.Next();
      if (t.kind == tokenObjectClose) return true;
      if (t.kind != tokenComma) return fail(t, "\",\" or \"}\"");
      t = lex.Next();
      if (t.kind == tokenObjectClose) return trailingComma(t, "}");
    }
  }

  // Reads the elements of an array whose "[" was just read, like members.
  template <class OnElement>
  bool elements(OnElement onElement) {
    Token t = lex.Next();
    if (t.kind == tokenArrayClose) return true;
    for (;;) {
      if (!StartsValue(t.kind)) return fail(t, "a value or \"]\"");
      if (!onElement(t)) return false;
      t = lex.Next();
      if (t.kind == tokenArrayClose) return true;
      if (t.kind != tokenComma) return fail(t, "\",\" or \"]\"");
      t = lex.Next();
      if (t.kind == tokenArrayClose) return trailingComma(t, "]");
    }
  }

  // Checks the syntax of the value that first starts and reads past it, without
  // recursion: `open` holds the brackets still open.
  bool skipValue(const Token& first) {
    if (first.kind != tokenObjectOpen && first.kind != tokenArrayOpen) return true;
    std::string open(1, first.kind == tokenObjectOpen ? '{' : '[');
    bool afterValue = false;  // else just after the bracket or a comma
    bool afterComma = false;
    while (!open.empty()) {
      Token t = lex.Next();
      const bool inObject = open.back() == '{';
      const TokenKind close = inObject ? tokenObjectClose : tokenArrayClose;
      if (afterValue) {
        if (t.kind == close) {
          open.pop_back();
        } else if (t.kind == tokenComma) {
          afterValue = false;
          afterComma = true;
        } else {
          return fail(t, inObject ? "\",\" or \"}\"" : "\",\" or \"]\"");
        }
        continue;
      }
      if (t.kind == close) {
        if (afterComma) return trailingComma(t, inObject ? "}" : "]");
        open.pop_back();
        afterValue = true;
        continue;
      }
      if (inObject) {
        if (t.kind != tokenString) return fail(t, "a quoted key or \"}\"");
        const Token colon = lex.Next();
        if (colon.kind != tokenColon) return fail(colon, "\":\" after the key");
        t = lex.Next();
      }
      if (!StartsValue(t.kind)) return fail(t, inObject ? "a value" : "a value or \"]\"");
      afterComma = false;
      if (t.kind == tokenObjectOpen || t.kind == tokenArrayOpen) {
        open += t.kind == tokenObjectOpen ? '{' : '[';
      } else {
        afterValue = true;
      }
    }
    return true;
  }

  // Notes the member whose key was read last as skipped, under path.
  void skipped(std::string path) {
    if (!notes) return;
    notes->skipped.push_back({std::move(path), 0, 0});
    skippedOffsets.push_back(lastKeyAt);
  }

  void wrongKind(const Token& at, std::string what) {
    if (!wrong) wrong = DecodeFailure{at.at, std::move(what)};
  }

  bool trailingComma(const Token& close, std::string_view bracket) {
    syntax = DecodeFailure{close.at, "trailing comma before " + Quoted(bracket)};
    return false;
  }

  // Records a syntax error at t: the lexer's own, or "expected <expected>, found ...".
  bool fail(const Token& t, std::string_view expected) {
    if (t.kind == tokenBad) {
      syntax = lex.Failure();
    } else {
      syntax =
          DecodeFailure{t.at, "expected " + std::string(expected) + ", found " + lex.Describe(t)};
    }
    return false;
  }

  std::shared_ptr<const char[]> bytes;  // the lists read keep their texts in these
  size_t size;
  Lexer lex;
  Profile& out;
  std::optional<DecodeFailure> syntax;  // the syntax error that stopped decoding
  std::optional<DecodeFailure> wrong;   // the first value of the wrong kind
  DecodeNotes* notes;                   // null: nothing is noted
  std::string lastKey;                  // the key members() read last, and where
  size_t lastKeyAt = 0;
  std::vector<size_t> skippedOffsets;  // for notes->skipped, in the same order
};

// Line and column, counted from 1 in bytes, columns in characters, of each of the offsets
// in ascending order: one walk over the bytes for all of them.
std::vector<std::pair<size_t, size_t>> placesOf(const std::vector<size_t>& offsets,
                                                std::string_view bytes) {
  std::vector<std::pair<size_t, size_t>> out;
  size_t line = 1;
  size_t column = 1;
  size_t at = 0;
  for (size_t offset : offsets) {
    for (; at < offset; ++at) {
      const char c = bytes[at];
      if (c == '\n') {
        ++line;
        column = 1;
      } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {  // no continuation byte
        ++column;
      }
    }
    out.emplace_back(line, column);
  }
  return out;
}

// "line L, column C: what", both counted from 1 in the bytes as given, columns in
// characters.
std::string describeFailure(const DecodeFailure& failure, std::string_view bytes) {
  const auto [line, column] = placesOf({failure.at}, bytes).front();
  return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " +
         failure.what;
}

}  // namespace

rt::Result<Profile> DecodeProfile(std::string_view bytes) {
  if (bytes.size() > maxDocumentBytes) return rt::Error{std::string(documentTooLarge)};
  std::shared_ptr<char[]> copy = std::make_shared_for_overwrite<char[]>(bytes.size());
  if (!bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
  return DecodeShared(std::move(copy), bytes.size());
}

rt::Result<Profile> DecodeProfile(std::string_view bytes, DecodeNotes& notes) {
  if (bytes.size() > maxDocumentBytes) return rt::Error{std::string(documentTooLarge)};
  std::shared_ptr<char[]> copy = std::make_shared_for_overwrite<char[]>(bytes.size());
  if (!bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
  return DecodeShared(std::move(copy), bytes.size(), &notes);
}

rt::Result<Profile> DecodeShared(std::shared_ptr<const char[]> bytes, size_t size,
                                 DecodeNotes* notes) {
  // A list's spans count in 32 bits the bytes and, past them, its own texts, which take at
  // most three bytes for each byte of the list (U+FFFD for a byte that is not UTF-8).
  if (size > maxDocumentBytes) return rt::Error{std::string(documentTooLarge)};
  Profile profile;
  DecodeNotes found;
  ProfileDecoder decoder(bytes, size, profile, notes ? &found : nullptr);
  if (std::optional<DecodeFailure> failure = decoder.Run()) {
    return rt::Error{describeFailure(*failure, {bytes.get(), size})};
  }
  if (notes) {
    const auto places = placesOf(decoder.SkippedAt(), {bytes.get(), size});
    for (size_t i = 0; i < places.size(); ++i) {
      found.skipped[i].line = places[i].first;
      found.skipped[i].column = places[i].second;
    }
    *notes = std::move(found);
  }
  return profile;
}

std::string_view SourceBytes(const Profile& profile) {
  // Every list that keeps texts in the bytes holds all of them (see field above).
  for (const ProfileMember& member : profileMembers) {
    if (member.kind != memberList) continue;
    if (const std::string_view bytes = member.list(profile).SharedBytes(); !bytes.empty())
      return bytes;
  }
  return {};
}

}  // namespace pf
