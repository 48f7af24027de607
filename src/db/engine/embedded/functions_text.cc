// The embedded engine's text functions: LEN, CHARINDEX, LEFT, RIGHT,
// SUBSTRING, the trims, UPPER, LOWER and REPLACE as the server computes
// them, and the length checks of char(n) and varchar(n) storage.
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "db/engine/embedded/functions.h"
#include "db/engine/embedded/functions_internal.h"
#include "db/engine/tsql_text.h"
#include "platform/calendar.h"
#include "platform/clock.h"
#include "platform/text1252.h"

namespace kelmar {
namespace tsql_fn {

// Trailing blanks are not counted but leading ones are, so '  ab  ' gives 4 and an empty or
// all-blank text gives 0; numbers are measured in the text form AsText gives them.
void Len(sqlite3_context* ctx, int argc, Args argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  std::string s = AsText(argv[0]);
  size_t n = s.find_last_not_of(' ');
  sqlite3_result_int64(ctx, n == std::string::npos ? 0 : n + 1);
}

void CharIndex(sqlite3_context* ctx, int argc, Args argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  std::string needle = AsText(argv[0]);
  std::string hay = AsText(argv[1]);
  int64_t start = 1;
  // The optional third argument is a 1-based start, and one below 1 counts as 1; when AsInt fails
  // it has already set the error result. A start past the end gives 0 without searching.
  if (argc > 2 && !AsInt(ctx, argv[2], &start)) return;
  if (start < 1) start = 1;
  if (start > static_cast<int64_t>(hay.size())) {
    sqlite3_result_int64(ctx, 0);
    return;
  }
  // FindNoCase returns a 0-based offset, or npos for an empty needle, so an empty search text
  // gives 0; a hit at offset 2 is reported as 3.
  size_t at = FindNoCase(hay, needle, static_cast<size_t>(start - 1));
  sqlite3_result_int64(ctx, at == std::string::npos ? 0 : at + 1);
}

namespace {

void LeftOrRight(sqlite3_context* ctx, Args argv, bool left) {
  if (AnyNull(2, argv)) return sqlite3_result_null(ctx);
  int64_t n = 0;
  if (!AsInt(ctx, argv[1], &n)) return;
  if (n < 0) {
    ResultError(ctx, std::string("Invalid length parameter passed to the ") +
                         (left ? "left" : "right") + " function.");
    return;
  }
  std::string s = AsText(argv[0]);
  // The count is clamped to the text, so LEFT('abc', 10) is 'abc'; RIGHT takes the last count
  // bytes, and n of 0 gives an empty text.
  size_t count = std::min<uint64_t>(static_cast<uint64_t>(n), s.size());
  ResultText(ctx, left ? s.substr(0, count) : s.substr(s.size() - count));
}

}  // namespace

void Left(sqlite3_context* ctx, int, Args argv) {
  LeftOrRight(ctx, argv, true);
}
void Right(sqlite3_context* ctx, int, Args argv) {
  LeftOrRight(ctx, argv, false);
}

void Substring(sqlite3_context* ctx, int argc, Args argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  int64_t start = 0, length = 0;
  if (!AsInt(ctx, argv[1], &start) || !AsInt(ctx, argv[2], &length)) return;
  if (length < 0) {
    ResultError(ctx,
                "Invalid length parameter passed to the substring "
                "function.");
    return;
  }
  std::string s = AsText(argv[0]);
  // Positions outside the text count, so SUBSTRING(s, 0, 3) gives two
  // characters, as on the server.
  int64_t size = static_cast<int64_t>(s.size());
  // begin and end are 1-based with end exclusive: start -1 and length 3 give begin 1 and end 2, so
  // only the first character.
  int64_t begin = std::max<int64_t>(start, 1);
  // When start + length would pass the int64 limit, end is put just past the text instead; a
  // negative start cannot overflow the sum, so only positive starts are checked.
  int64_t end =
      start > 0 && length > std::numeric_limits<int64_t>::max() - start
          ? size + 1
          : std::min<int64_t>(start + length, size + 1);
  // A start beyond the text, or a window wholly before position 1 such as start -3 and length 3,
  // leaves end at or below begin.
  if (end <= begin) {
    ResultText(ctx, "");
    return;
  }
  ResultText(ctx, s.substr(begin - 1, end - begin));
}

// Only the space character is trimmed, not tabs; an all-blank text becomes the empty text, not
// NULL.
void LTrim(sqlite3_context* ctx, int argc, Args argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  std::string s = AsText(argv[0]);
  size_t n = s.find_first_not_of(' ');
  ResultText(ctx, n == std::string::npos ? std::string() : s.substr(n));
}

void RTrim(sqlite3_context* ctx, int argc, Args argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  std::string s = AsText(argv[0]);
  size_t n = s.find_last_not_of(' ');
  ResultText(ctx, n == std::string::npos ? std::string() : s.substr(0, n + 1));
}

void UpperFn(sqlite3_context* ctx, int argc, Args argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  ResultText(ctx, Upper1252(AsText(argv[0])));
}

void LowerFn(sqlite3_context* ctx, int argc, Args argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  ResultText(ctx, Lower1252(AsText(argv[0])));
}

void Replace(sqlite3_context* ctx, int argc, Args argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  std::string s = AsText(argv[0]);
  std::string find = AsText(argv[1]);
  std::string with = AsText(argv[2]);
  // Without this, find of an empty pattern matches at `from` every time and the loop would never
  // advance.
  if (find.empty()) {
    ResultText(ctx, s);
    return;
  }
  // Matches are found in lower-cased copies but the output is copied from s at the same offsets,
  // so this relies on Lower1252 keeping every byte at its position.
  std::string folded = Lower1252(s);
  std::string folded_find = Lower1252(find);
  std::string out;
  size_t from = 0;
  while (true) {
    size_t at = folded.find(folded_find, from);
    if (at == std::string::npos) break;
    out.append(s, from, at - from);
    out += with;
    // Searching resumes after the whole match, so matches never overlap: REPLACE('aaa', 'aa', 'b')
    // gives 'ba'.
    from = at + find.size();
  }
  out.append(s, from, std::string::npos);
  ResultText(ctx, out);
}

namespace {

// Shared by char(n) and varchar(n) storage: the server drops trailing
// blanks that do not fit, and refuses to drop anything else.
bool FitLength(sqlite3_context* ctx, std::string* s, int64_t n) {
  // With n of 3, 'ab   ' is cut to 'ab ' while 'abcd' fails with kTruncationMessage; a negative n
  // keeps nothing, so any non-blank byte fails.
  if (static_cast<int64_t>(s->size()) <= n) return true;
  size_t keep = n < 0 ? 0 : static_cast<size_t>(n);
  if (s->find_first_not_of(' ', keep) != std::string::npos) {
    ResultError(ctx, kTruncationMessage);
    return false;
  }
  s->resize(keep);
  return true;
}

}  // namespace

void Pad(sqlite3_context* ctx, int, Args argv) {
  if (IsNull(argv[0])) return sqlite3_result_null(ctx);
  // A NULL length gives back the value unchanged, with its own SQLite type.
  if (IsNull(argv[1])) return sqlite3_result_value(ctx, argv[0]);
  int64_t n = 0;
  if (!AsInt(ctx, argv[1], &n)) return;
  if (n > kMaxCharLength) {
    ResultError(ctx, "The size (" + std::to_string(n) +
                         ") given to the type 'char' exceeds the maximum "
                         "allowed for any data type (8000).");
    return;
  }
  std::string s = AsText(argv[0]);
  if (!FitLength(ctx, &s, n)) return;
  // Shorter text is padded with blanks to n, so 'ab' in char(5) becomes 'ab   '; a zero or
  // negative n leaves the fitted text alone.
  if (static_cast<int64_t>(s.size()) < n) s.resize(n, ' ');
  ResultText(ctx, s);
}

void CheckLen(sqlite3_context* ctx, int, Args argv) {
  if (IsNull(argv[0])) return sqlite3_result_null(ctx);
  if (IsNull(argv[1])) return sqlite3_result_value(ctx, argv[0]);
  int64_t n = 0;
  if (!AsInt(ctx, argv[1], &n)) return;
  std::string s = AsText(argv[0]);
  // A value that fits is returned as the original SQLite value, so an integer stays an integer;
  // only a too-long value is trimmed and returned as text.
  if (static_cast<int64_t>(s.size()) <= n) {
    sqlite3_result_value(ctx, argv[0]);
    return;
  }
  if (!FitLength(ctx, &s, n)) return;
  ResultText(ctx, s);
}

}  // namespace tsql_fn
}  // namespace kelmar
