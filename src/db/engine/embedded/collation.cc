#include "db/engine/embedded/collation.h"

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <string>

#include "platform/text1252.h"

namespace kelmar {
namespace {

// Lower case rather than upper: punctuation such as "_" then sorts before
// the letters, as it does on the server.
const std::array<unsigned char, 256>& FoldTable() {
  static const std::array<unsigned char, 256> table = [] {
    std::array<unsigned char, 256> t{};
    for (int i = 0; i < 256; ++i)
      t[i] = static_cast<unsigned char>(Lower1252(static_cast<char>(i)));
    return t;
  }();
  return table;
}

std::string_view WithoutTrailingBlanks(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return s.substr(0, n);
}

bool LikeExact(std::string_view value, std::string_view pattern, int escape);

unsigned char Fold(char c) {
  return FoldTable()[static_cast<unsigned char>(c)];
}

// The sort weights of one code page 1252 character under the server's
// usual Latin collation, case-insensitive and accent-sensitive: `letter`
// orders the base letters (every non-letter sorts before the letters, by
// its byte, as punctuation, digits and symbols do there), `accent` the
// accented forms of one letter. A ligature counts as the two letters it
// stands for ("æ" as "ae", "ß" as "ss").
struct Weight {
  uint16_t letter[2];
  uint8_t accent;
  uint8_t count;  // 2 for a ligature
};

constexpr uint16_t kLetters = 0x100;

const std::array<Weight, 256>& WeightTable() {
  static const std::array<Weight, 256> table = [] {
    std::array<Weight, 256> t{};
    for (int i = 0; i < 256; ++i) {
      unsigned char f =
          static_cast<unsigned char>(Lower1252(static_cast<char>(i)));
      t[i] = {{f, 0}, 0, 1};
    }
    auto letter = [](char base) {
      return static_cast<uint16_t>(kLetters + 2 * (base - 'a'));
    };
    for (char c = 'a'; c <= 'z'; ++c) {
      t[static_cast<unsigned char>(c)] = {{letter(c), 0}, 0, 1};
      t[static_cast<unsigned char>(c - 'a' + 'A')] = {{letter(c), 0}, 0, 1};
    }
    // Accents in the order the server sorts them after the bare letter:
    // grave, acute, circumflex, tilde, diaeresis, ring (the code page's own
    // order within each letter), then the rarer marks.
    enum : uint8_t {
      kGrave = 1,
      kAcute,
      kCircumflex,
      kTilde,
      kDiaeresis,
      kRing,
      kCedilla,
      kCaron,
      kStroke,
      kHook,
      kEth,
      kOrdinal
    };
    struct Accented {
      unsigned char lower, upper;
      char base;
      uint8_t accent;
    };
    const Accented accented[] = {
        {0xE0, 0xC0, 'a', kGrave},      {0xE1, 0xC1, 'a', kAcute},
        {0xE2, 0xC2, 'a', kCircumflex}, {0xE3, 0xC3, 'a', kTilde},
        {0xE4, 0xC4, 'a', kDiaeresis},  {0xE5, 0xC5, 'a', kRing},
        {0xAA, 0xAA, 'a', kOrdinal},    {0xE7, 0xC7, 'c', kCedilla},
        {0xF0, 0xD0, 'd', kEth},        {0xE8, 0xC8, 'e', kGrave},
        {0xE9, 0xC9, 'e', kAcute},      {0xEA, 0xCA, 'e', kCircumflex},
        {0xEB, 0xCB, 'e', kDiaeresis},  {0x83, 0x83, 'f', kHook},
        {0xEC, 0xCC, 'i', kGrave},      {0xED, 0xCD, 'i', kAcute},
        {0xEE, 0xCE, 'i', kCircumflex}, {0xEF, 0xCF, 'i', kDiaeresis},
        {0xF1, 0xD1, 'n', kTilde},      {0xF2, 0xD2, 'o', kGrave},
        {0xF3, 0xD3, 'o', kAcute},      {0xF4, 0xD4, 'o', kCircumflex},
        {0xF5, 0xD5, 'o', kTilde},      {0xF6, 0xD6, 'o', kDiaeresis},
        {0xF8, 0xD8, 'o', kStroke},     {0xBA, 0xBA, 'o', kOrdinal},
        {0x9A, 0x8A, 's', kCaron},      {0xF9, 0xD9, 'u', kGrave},
        {0xFA, 0xDA, 'u', kAcute},      {0xFB, 0xDB, 'u', kCircumflex},
        {0xFC, 0xDC, 'u', kDiaeresis},  {0xFD, 0xDD, 'y', kAcute},
        {0xFF, 0x9F, 'y', kDiaeresis},  {0x9E, 0x8E, 'z', kCaron},
    };
    for (const Accented& x : accented) {
      t[x.lower] = {{letter(x.base), 0}, x.accent, 1};
      t[x.upper] = t[x.lower];
    }
    const struct {
      unsigned char lower, upper;
      char first, second;
    } ligatures[] = {
        {0xE6, 0xC6, 'a', 'e'}, {0x9C, 0x8C, 'o', 'e'}, {0xDF, 0xDF, 's', 's'}};
    for (const auto& l : ligatures) {
      t[l.lower] = {{letter(l.first), letter(l.second)}, 0, 2};
      t[l.upper] = t[l.lower];
    }
    // Letters of their own after z: thorn, then the micro sign (Greek mu).
    t[0xFE] = t[0xDE] = {{static_cast<uint16_t>(letter('z') + 2), 0}, 0, 1};
    t[0xB5] = {{static_cast<uint16_t>(letter('z') + 4), 0}, 0, 1};
    return t;
  }();
  return table;
}

// Walks a text's sort units: one per character, two for a ligature.
class Units {
 public:
  explicit Units(std::string_view s) : s_(s) {}
  bool Next() {
    if (half_) {
      letter = second_;
      half_ = false;
      return true;
    }
    if (i_ >= s_.size()) return false;
    const Weight& w = WeightTable()[static_cast<unsigned char>(s_[i_++])];
    letter = w.letter[0];
    accent = w.accent;
    if (w.count == 2) {
      second_ = w.letter[1];
      half_ = true;
    }
    return true;
  }
  uint16_t letter = 0;
  uint8_t accent = 0;

 private:
  std::string_view s_;
  size_t i_ = 0;
  bool half_ = false;
  uint16_t second_ = 0;
};

int CollationCompare(void*, int na, const void* a, int nb, const void* b) {
  return CompareText1252(
      std::string_view(static_cast<const char*>(a), static_cast<size_t>(na)),
      std::string_view(static_cast<const char*>(b), static_cast<size_t>(nb)));
}

// Matches a "[...]" set starting at pattern[p] (just after "[") against c.
// Sets *end to the index after "]"; false in *valid when there is no "]",
// and the "[" is then an ordinary character.
bool MatchSet(std::string_view pattern, size_t p, unsigned char c, size_t* end,
              bool* valid) {
  bool negate = p < pattern.size() && pattern[p] == '^';
  if (negate) ++p;
  bool found = false;
  size_t q = p;
  for (; q < pattern.size() && (pattern[q] != ']' || q == p); ++q) {
    unsigned char lo = Fold(pattern[q]);
    if (q + 2 < pattern.size() && pattern[q + 1] == '-' &&
        pattern[q + 2] != ']') {
      unsigned char hi = Fold(pattern[q + 2]);
      found = found || (c >= lo && c <= hi);
      q += 2;
    } else {
      found = found || c == lo;
    }
  }
  *valid = q < pattern.size();
  *end = q + 1;
  return found != negate;
}

void LikeFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  for (int i = 0; i < argc; ++i) {
    if (sqlite3_value_type(argv[i]) == SQLITE_NULL) {
      sqlite3_result_null(ctx);
      return;
    }
  }
  auto text = [&](int i) {
    const unsigned char* t = sqlite3_value_text(argv[i]);
    return std::string_view(reinterpret_cast<const char*>(t),
                            static_cast<size_t>(sqlite3_value_bytes(argv[i])));
  };
  // like(pattern, value[, escape]): SQLite passes the pattern first.
  std::string_view pattern = text(0), value = text(1);
  int escape = -1;
  if (argc == 3) {
    std::string_view e = text(2);
    if (e.size() != 1) {
      std::string m = "The invalid escape character \"" + std::string(e) +
                      "\" was specified in a LIKE predicate.";
      sqlite3_result_error(ctx, m.c_str(), -1);
      return;
    }
    escape = static_cast<unsigned char>(e[0]);
  }
  sqlite3_result_int(ctx, Like1252(value, pattern, escape) ? 1 : 0);
}

// The whole compare whenever the texts first differ in plain ASCII
// characters: an identical prefix gives identical sort units whatever its
// bytes, and from there an ASCII character is one unit without accent, so
// the first letter weight that differs decides, and otherwise the longer
// text is the greater. Sets *decided false, and answers nothing, when a
// byte above 0x7F differs before that. Indexes and GROUP BY compare keys
// row by row, mostly equal or plain ones (the sign-in listing groups its
// 20,000 sign-in rows by seller code).
int CompareAscii(std::string_view a, std::string_view b, bool* decided) {
  *decided = true;
  size_t n = a.size() < b.size() ? a.size() : b.size();
  const std::array<Weight, 256>& weights = WeightTable();
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x == y) continue;
    if ((x | y) & 0x80) {
      *decided = false;
      return 0;
    }
    uint16_t wx = weights[x].letter[0], wy = weights[y].letter[0];
    if (wx != wy) return wx < wy ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() > b.size() ? 1 : -1;
}

}  // namespace

int CompareText1252(std::string_view a, std::string_view b) {
  a = WithoutTrailingBlanks(a);
  b = WithoutTrailingBlanks(b);
  bool decided = false;
  int ascii = CompareAscii(a, b, &decided);
  if (decided) return ascii;
  // First the letters alone (accents aside), then, only between texts
  // whose letters agree, the accents from left to right: "áa" < "ab" < "áb"
  // as on the server, where a byte order would put every "á" after "z".
  for (bool accents : {false, true}) {
    Units x(a), y(b);
    for (;;) {
      bool more_x = x.Next(), more_y = y.Next();
      if (!more_x || !more_y) {
        if (more_x != more_y) return more_x ? 1 : -1;
        break;
      }
      int wx = accents ? x.accent : x.letter;
      int wy = accents ? y.accent : y.letter;
      if (wx != wy) return wx < wy ? -1 : 1;
    }
  }
  return 0;
}

bool Like1252(std::string_view value, std::string_view pattern, int escape) {
  // A char(n) value is stored padded: 'abc   ' LIKE 'abc' holds, and so
  // does 'abc ' LIKE 'abc %'.
  if (LikeExact(value, pattern, escape)) return true;
  std::string_view trimmed = WithoutTrailingBlanks(value);
  return trimmed.size() != value.size() && LikeExact(trimmed, pattern, escape);
}

namespace {

bool LikeExact(std::string_view value, std::string_view pattern, int escape) {
  // Iterative matching with one backtrack point, the last "%" seen: linear
  // enough for any pattern a client can send, and no recursion depth.
  size_t v = 0, p = 0;
  size_t star_p = std::string_view::npos, star_v = 0;
  while (v < value.size()) {
    bool matched = false;
    size_t next_p = p;
    if (p < pattern.size()) {
      unsigned char pc = static_cast<unsigned char>(pattern[p]);
      unsigned char vc = Fold(value[v]);
      if (escape >= 0 && pc == escape && p + 1 < pattern.size()) {
        matched = Fold(pattern[p + 1]) == vc;
        next_p = p + 2;
      } else if (pc == '%') {
        star_p = ++p;
        star_v = v;
        continue;
      } else if (pc == '_') {
        matched = true;
        next_p = p + 1;
      } else if (pc == '[') {
        size_t end = 0;
        bool valid = false;
        bool in = MatchSet(pattern, p + 1, vc, &end, &valid);
        matched = valid ? in : vc == '[';
        next_p = valid ? end : p + 1;
      } else {
        matched = Fold(pattern[p]) == vc;
        next_p = p + 1;
      }
    }
    if (matched) {
      ++v;
      p = next_p;
    } else if (star_p != std::string_view::npos) {
      p = star_p;
      v = ++star_v;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '%') ++p;
  return p == pattern.size();
}

}  // namespace

Status RegisterTextCollation(sqlite3* db) {
  int rc = sqlite3_create_collation_v2(db, kTextCollation, SQLITE_UTF8, nullptr,
                                       CollationCompare, nullptr);
  for (int args : {2, 3}) {
    if (rc == SQLITE_OK)
      rc = sqlite3_create_function_v2(
          db, "like", args, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
          LikeFunction, nullptr, nullptr, nullptr);
  }
  // SQLite (from 3.38; the 3.40 this builds on among them) checks a join's
  // lookups against a Bloom filter whose hash of a text value includes its
  // length, whatever the collation.
  // Under ours 'S1' and the stored 'S1 ' are equal but hash apart, so
  //   FROM M JOIN S ON S.KOPR=M.KOPR WHERE S.KOSU='S1'
  // lost the row whenever the planner built an automatic index with a
  // filter. The filter only saves work, never changes a result where it is
  // right, so it is turned off; the automatic indexes themselves compare
  // with the collation and stay. 0x80000 and 0x100000 are SQLite's
  // SQLITE_BloomFilter and SQLITE_BloomPulldown bits; the test control is
  // the only switch SQLite offers for them (a build without it would show
  // in ServerRowsTest).
  if (rc == SQLITE_OK)
    sqlite3_test_control(SQLITE_TESTCTRL_OPTIMIZATIONS, db, 0x00180000);
  if (rc != SQLITE_OK)
    return Status::Error(std::string("cannot register the text collation: ") +
                         sqlite3_errmsg(db));
  return Status::OK();
}

}  // namespace kelmar
