#include "orders/numbering.h"

#include <cmath>

#include "db/cursor.h"
#include "db/record_array.h"
#include "db/sql_helpers.h"
#include "db/sql_text.h"
#include "db/value.h"
#include "platform/text1252.h"

namespace kelmar {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Where the trailing run of digits of `text` starts; text.size() when there
// is none.
size_t CounterStart(std::string_view text) {
  size_t start = text.size();
  while (start > 0 && IsDigit(text[start - 1])) --start;
  return start;
}

// A LIKE pattern that matches texts beginning with `prefix` and nothing
// else: the wildcard characters are bracketed so they stand for themselves.
std::string LiteralPrefixPattern(std::string_view prefix) {
  return LikeLiteral(prefix) + "%";
}

// A number that VENDEDORYNOTA can hold and whose counter can be found
// again; anything else means the seller's numbering is exhausted.
std::string AsNumber(std::string next) {
  if (next.size() > kNumberWidth || CounterStart(next) == next.size()) {
    return std::string();
  }
  return next;
}

// Numbers of mixed widths: the greatest is chosen after normalising each
// candidate, not as the database compares stored texts ("123" would sort
// above "0000000200" and hand out a used number).
// A number of 10 characters is its own normal form under VALCARNUDO, so
// the greatest of those is what the database finds by comparing texts; only
// the shorter ones need reading one by one and normalising.
constexpr char kFullWidth[] = " AND LEN(LTRIM(NUMERONVV)) >= 10 ";
constexpr char kShort[] = " AND LEN(LTRIM(NUMERONVV)) < 10 ";

// The greatest of the seller's numbers (of those matching
// `prefix_condition` when it is not empty), each brought to 10 characters
// first; empty when the seller has none. `greatest_full` is the greatest of
// the full-width ones, as read by the caller.
std::string GreatestNormalised(Context& ctx, const std::string& seller_literal,
                               const std::string& prefix_condition,
                               const std::string& greatest_full, bool locking) {
  std::string best = VALCARNUDO(greatest_full, kNumberWidth);
  RecordArray rows;
  bool found = false;
  Cursor cursor = CREARCURSOR(
      ctx, &rows,
      std::string("SELECT NUMERONVV FROM VENDEDORYNOTA") +
          (locking ? "" : " WITH (NOLOCK) ") +
          " WHERE VENDEDOR=" + seller_literal + prefix_condition + kShort,
      &found);
  for (bool more = found; more; more = SKIPSQL(cursor, &rows) > 0) {
    std::string candidate =
        VALCARNUDO(VCC(rows, "NUMERONVV").text(), kNumberWidth);
    if (candidate > best) best = std::move(candidate);
  }
  LIBERACURSOR(cursor);
  return best;
}

// The greatest-number branch: the seller's greatest number of any kind,
// normalised; empty when the seller has none.
std::string GreatestOfSeller(Context& ctx, const std::string& seller,
                             bool locking) {
  std::string seller_literal = SqlLiteral(Value(seller));
  RecordArray rows;
  std::string stored;
  if (BOTTOMSQL(ctx, "VENDEDORYNOTA", &rows, "NUMERONVV",
                " VENDEDOR=" + seller_literal + " " + kFullWidth, "NUMERONVV",
                locking)) {
    stored = Trim(VCC(rows, "NUMERONVV").text());
  }
  return GreatestNormalised(ctx, seller_literal, "", stored, locking);
}

}  // namespace

std::string VALSGTECAR(std::string_view number) {
  size_t start = CounterStart(number);
  std::string next(number);
  if (start == next.size()) return next;
  size_t i = next.size();
  while (i > start) {
    --i;
    if (next[i] != '9') {
      ++next[i];
      return next;
    }
    next[i] = '0';
  }
  // Every digit was a nine: the counter grows a digit instead of wrapping.
  next.insert(start, 1, '1');
  return next;
}

std::string VALCARNUDO(std::string_view number, size_t width) {
  std::string text = Trim(number);
  size_t start = CounterStart(text);
  if (start == text.size()) return text;
  std::string prefix = text.substr(0, start);
  size_t first = text.find_first_not_of('0', start);
  std::string digits =
      first == std::string::npos ? std::string("0") : text.substr(first);
  size_t room = width > prefix.size() ? width - prefix.size() : 0;
  if (digits.size() < room) digits.insert(0, room - digits.size(), '0');
  return prefix + digits;
}

std::string ULTIMONUMEROCONPREFIJO(Context& ctx, std::string_view seller,
                                   std::string_view prefix, bool locking) {
  std::string trimmed = Trim(prefix);
  std::string fallback = (trimmed + "0000000000").substr(0, kNumberWidth);
  std::string seller_literal = SqlLiteral(Value(Trim(seller)));
  std::string prefix_condition =
      " AND NUMERONVV LIKE " +
      SqlLiteral(Value(LiteralPrefixPattern(trimmed))) + " ";

  RecordArray rows;
  bool found = false;
  // A locking read here too: otherwise two transactions of one seller could
  // both see the same greatest prefixed number.
  Cursor cursor = CREARCURSOR(
      ctx, &rows,
      std::string("SELECT MAX(NUMERONVV) AS NUMERO  FROM VENDEDORYNOTA") +
          (locking ? " " : " WITH (NOLOCK) ") + " WHERE VENDEDOR=" +
          seller_literal + " " + prefix_condition + kFullWidth,
      &found);
  std::string stored = found ? Trim(VCC(rows, "NUMERO").text()) : "";
  LIBERACURSOR(cursor);

  std::string greatest = GreatestNormalised(ctx, seller_literal,
                                            prefix_condition, stored, locking);
  return greatest.empty() ? fallback : greatest;
}

std::string PROXIMONUMERO(Context& ctx, std::string_view seller, bool locking,
                          bool* error) {
  std::string code = Trim(seller);
  RecordArray fixed;
  if (SEEKSQL(ctx, "VENDEDORYNOTA", &fixed, {"VENDEDOR", "NUMEROFCV"},
              {Value(code), Value("nmbr-fixed")}, "PREFIJO", true, error)) {
    std::string prefix = Trim(VCC(fixed, "PREFIJO").text());
    if (!prefix.empty()) {
      return AsNumber(
          VALSGTECAR(ULTIMONUMEROCONPREFIJO(ctx, code, prefix, locking)));
    }
  }
  std::string greatest = GreatestOfSeller(ctx, code, locking);
  if (greatest.empty()) return "0000000001";
  return AsNumber(VALSGTECAR(greatest));
}

bool DAMENUMEROPARAGRABAR(Context& ctx, std::string_view /*company*/,
                          int recording_type, std::string_view seller,
                          std::string_view /*modality*/, std::string* number,
                          bool locking) {
  number->clear();
  if (recording_type != 2) return false;
  std::string greatest = GreatestOfSeller(ctx, Trim(seller), locking);
  *number = greatest.empty() ? std::string("0000000001")
                             : AsNumber(VALSGTECAR(greatest));
  return !number->empty();
}

int MAXLINDOC(Context& ctx, std::string_view document_type, bool* error) {
  constexpr int kNoDetailArea = 999999;
  RecordArray rows;
  if (!SEEKSQL(ctx, "MAEEFT", &rows, {"TIDO", "KOFOR"},
               {Value(document_type), Value("")},
               "LDEFDET,INILADLCE,FINLADLCE,LADOCE,NULIDO", true, error)) {
    return kNoDetailArea;
  }
  if (VCC(rows, "LDEFDET").text().find('S') == std::string::npos) {
    return kNoDetailArea;
  }
  double lines_per_row = VCC(rows, "LADOCE").number();
  double rows_per_line = VCC(rows, "NULIDO").number();
  if (lines_per_row == 0 || rows_per_line == 0) return kNoDetailArea;
  double area =
      VCC(rows, "FINLADLCE").number() - VCC(rows, "INILADLCE").number();
  // (area / (LADOCE / NULIDO)) without the inner division's rounding error.
  double whole = std::trunc(area * rows_per_line / lines_per_row) - 1;
  if (!(whole >= 1) || whole > kNoDetailArea) return kNoDetailArea;
  return static_cast<int>(whole);
}

}  // namespace kelmar
