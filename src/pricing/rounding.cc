/*
 * Splits a formula at its "#" rounding suffix, rounds results by the one-character rounding code,
 * and formats prices as reply text. RoundHalfAway does the decimal rounding for most codes and for
 * PriceNumberText. It rounds on the shortest decimal text of the value, not its binary form, so
 * the results match what was written.
 */
#include "pricing/rounding.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

namespace kelmar {

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
    s.remove_prefix(1);
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
    s.remove_suffix(1);
  }
  return s;
}

// With "#", only the one character after it is the code and the 120-character cut is not applied.
// Without "#", `cut` limits the expression and the code is the given default.
FormulaParts Split(std::string_view formula, size_t cut, const char* code) {
  size_t hash = formula.find('#');
  if (hash == std::string_view::npos) {
    return {std::string(Trim(formula.substr(0, cut))), code};
  }
  std::string c;
  if (hash + 1 < formula.size()) c = std::string(1, formula[hash + 1]);
  return {std::string(Trim(formula.substr(0, hash))), c};
}

double Int(double x) { return std::trunc(x); }

}  // namespace

FormulaParts SACAECUREDON(std::string_view formula) {
  return Split(formula, 120, "7");
}

FormulaParts SACAREDON(std::string_view formula) {
  return Split(formula, std::string_view::npos, "3");
}

double RoundHalfAway(double x, int decimals) {
  if (!std::isfinite(x)) return 0;
  // Work on the shortest text that reads back as x, so the rounding sees
  // the decimal value a person wrote rather than its binary neighbour.
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, std::fabs(x),
                                 std::chars_format::fixed);
  if (ec != std::errc()) return x;
  std::string text(buf, end);
  size_t point = text.find('.');
  if (point == std::string::npos) return x;
  // A value that already has no more decimals than asked for comes back unchanged.
  if (text.size() - point - 1 <= static_cast<size_t>(decimals)) return x;
  std::string kept = text.substr(0, point + 1 + decimals);
  // Example: 2.675 to 2 places keeps "2.67"; the next digit '5' rounds up to 2.68. A negative x is
  // rounded as its magnitude and signed again at the end.
  bool up = text[point + 1 + decimals] >= '5';
  double value = 0;
  std::from_chars(kept.data(), kept.data() + kept.size(), value);
  if (up) value += std::pow(10.0, -decimals);
  // Re-read through text at the wanted decimals to drop binary noise.
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  std::from_chars(buf, buf + std::char_traits<char>::length(buf), value);
  // Returning 0 here keeps a tiny negative, such as -0.004 rounded to 2 places, from coming back
  // as -0.
  if (value == 0) return 0;
  return x < 0 ? -value : value;
}

double REDONDEO(double x, std::string_view code, int def_redon) {
  if (x == 0 || !std::isfinite(x)) return 0;
  // A longer code such as "12", or an empty one, counts as unknown and falls back to the default.
  char c = code.size() == 1 ? code[0] : ' ';
  if (std::string_view("123456789EFT").find(c) == std::string_view::npos ||
      c == ' ') {
    c = def_redon == 2 ? '1' : '3';
  }
  double r = RoundHalfAway(x, 0);
  switch (c) {
    case '1':
      return RoundHalfAway(x, 2);
    case '2':
      return RoundHalfAway(x, 1);
    case '3':
      return r;
    case '4':
      // Example: r=123 gives 125 and r=128 gives 125, the tens of r plus five.
      return Int(r / 10) * 10 + 5;
    case '5':
      // This always rounds up to the next ten, even from a round value: 123 gives 130 and 120
      // gives 130. Below 1, including any negative, it gives 0.
      return r >= 1 ? Int(r / 10) * 10 + 10 : 0;
    case '6': {
      double tens = Int(r / 10) * 10;
      double units = r - tens;
      if (units < 5) return tens;
      return tens + 5;
    }
    case '7':
      return x;
    case '8':
      // Example: 1234 gives 1300.
      return r >= 1 ? Int(r / 100) * 100 + 100 : 0;
    case '9': {
      // This works on x, not r. Example: 1234.5 has h=1200 and a remainder of 34.5, so 1250. 1280
      // has a remainder of 80, so 1290.
      double h = Int(x / 100) * 100;
      return x - h > 50 ? h + 90 : h + 50;
    }
    case 'E':
      // Rounding to 10 places first keeps binary noise such as 2.00000000000001 from being lifted
      // to 3.
      return std::ceil(RoundHalfAway(x, 10));
    case 'F':
      return RoundHalfAway(x, 4);
    case 'T':
      return RoundHalfAway(x, 3);
  }
  return x;
}

std::string PriceNumberText(double x) {
  double v = RoundHalfAway(x, 6);
  if (v == 0) return "0";
  // The largest double has 309 whole digits; a fixed buffer sized for
  // prices cut the last digits off silently.
  int size = std::snprintf(nullptr, 0, "%.6f", v);
  if (size <= 0) return "0";
  std::string text(static_cast<size_t>(size) + 1, '\0');
  std::snprintf(text.data(), text.size(), "%.6f", v);
  text.resize(static_cast<size_t>(size));
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

bool IsPriceInRange(double x) {
  return std::isfinite(x) && std::fabs(x) < kLargestPrice;
}

}  // namespace kelmar
