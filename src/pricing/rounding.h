// Rounding of formula results and the rounding suffix of a formula.
//
// All functions are pure and safe to call from any thread.
#ifndef KELMAR_PRICING_ROUNDING_H_
#define KELMAR_PRICING_ROUNDING_H_

#include <string>
#include <string_view>

namespace kelmar {

// A formula split at its rounding suffix.
struct FormulaParts {
  std::string expression;
  std::string code;  // one character
};

// SACAECUREDON: the expression before the first "#" (trimmed) and the
// character after it (empty when "#" is last); without "#", the first 120
// characters (trimmed) and code "7".
FormulaParts SACAECUREDON(std::string_view formula);

// SACAREDON: like SACAECUREDON without the 120-character cut, code "3"
// without "#".
FormulaParts SACAREDON(std::string_view formula);

// `x` rounded to `decimals` places, halves away from zero, judged on the
// shortest decimal text of `x` (so 2.675 gives 2.68 although the binary
// value lies just below). Never returns -0.
double RoundHalfAway(double x, int decimals);

// REDONDEO: `x` rounded by its rounding code ("1"-"9", "E", "F", "T"); 0
// stays 0; any other code means "1" when `def_redon` is 2, else "3".
double REDONDEO(double x, std::string_view code, int def_redon);

// A number as the price replies write it: rounded to 6 decimals, no
// trailing zeros, no point when whole, never "-0", however many digits it
// has.
std::string PriceNumberText(double x);

// Beyond this magnitude a double no longer holds a price to the cent, so a
// computed price this large is "not evaluated" rather than a guess.
inline constexpr double kLargestPrice = 1e15;

// Whether a computed price is finite and below kLargestPrice.
bool IsPriceInRange(double x);

}  // namespace kelmar

#endif  // KELMAR_PRICING_ROUNDING_H_
