// Range formulas: a price list cell written as a row of bracket groups,
// turned into price ranges (RESUELVERANGO) and their JSON (TOKENRANGO).
//
// Pure apart from the evaluator's data seam; safe from any thread.
#ifndef KELMAR_PRICING_RANGES_H_
#define KELMAR_PRICING_RANGES_H_

#include <string>
#include <string_view>
#include <vector>

#include "pricing/formula.h"

namespace kelmar {

struct PriceRange {
  double minimo = 0;
  double maximo = 0;
  double valor = 0;
  bool flag = false;  // true for time and other groups
  std::string tag1;
  std::string tag2;
};

inline constexpr double kOpenRangeMax = 9999999999;
// The value of a range whose formula does not evaluate.
inline constexpr double kNotEvaluated = -1;

// RESUELVERANGO: one range per group, read until the first empty group. A
// group whose result does not evaluate has the value kNotEvaluated.
// `ratio` is the first units per second unit (0 counts as 1). Empty when
// the formula is not a range formula it can read: a test longer than 7
// characters that is neither a date nor a time group, or a group that is
// unclosed or has fewer than four parts.
std::vector<PriceRange> RESUELVERANGO(const FormulaEnv& env,
                                      std::string_view formula,
                                      const PricingKeys& keys,
                                      std::string_view tag1,
                                      std::string_view tag2, double ratio);

// TOKENRANGO: {"min":..,"max":..,"f":..,"e":..} per range joined by ",";
// "e" is 1 when the value is negative.
std::string TOKENRANGO(const std::vector<PriceRange>& ranges);

}  // namespace kelmar

#endif  // KELMAR_PRICING_RANGES_H_
