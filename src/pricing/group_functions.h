// The text passes the group price engine (pricing/group_prices.h) applies
// to one working expression: functions and constants (RESUFUNCIONES), the
// terms to fetch (SACATERMINOS), the names left (DONDELASVAR), the last
// resort for unresolved names (AUNOTODASLASVAR), bracket groups and the
// local computation (PORMACRO).
//
// Working expressions are upper-cased and without blanks. Dates inside
// formulas are day numbers: day + month * 31 + two-digit year * 365 (a
// monotone number, not a calendar count); times are seconds since
// midnight.
//
// Pure functions apart from the callbacks they are handed; safe from any
// thread.
#ifndef KELMAR_PRICING_GROUP_FUNCTIONS_H_
#define KELMAR_PRICING_GROUP_FUNCTIONS_H_

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelmar {

// A constant of the formulas (PNOMDIM "Valor_propio"): trimmed code, value.
struct GroupConstant {
  std::string code;
  double value = 0;
};

// Replacements of constants in one expression before the replacing stops.
inline constexpr int kMaxConstantReplacements = 20;

// Day number of a date.
int DayNumber(int day, int month, int year);

struct FunctionInputs {
  const std::vector<GroupConstant>* constants = nullptr;
  // The rate of a currency code (trimmed, upper-cased); false when the
  // currency has none.
  std::function<bool(std::string_view currency, double* rate)> rate;
  int today = 0;        // day number
  int now_seconds = 0;  // since midnight
  // Told once when an expression needed more than 20 constant
  // replacements (the caller records it; evaluation goes on).
  std::function<void()> too_many;
};

// RESUFUNCIONES: rewrites `expr`. Returns false when the expression cannot
// be computed here (state "Fun.No.Eval."): a document date (FE, F1V, FUV,
// DIFF() or an unreadable date or time inside a bracket group, a currency
// without rate, an unclosed group, or a "(" after a name or number (a
// function call).
bool RESUFUNCIONES(const FunctionInputs& in, std::string* expr);

// SACATERMINOS: the terms of an expression, once each, in order of first
// appearance. Outside bracket groups the text is cut at "(", ")", ".",
// "+", "-", "*", "/"; inside a group also at "," and "]"; "[" belongs to
// no term. A piece with a character other than digits and "." is a term.
std::vector<std::string> SACATERMINOS(std::string_view expr);

// DONDELASVAR: the names still in an expression (pieces cut as by
// SACATERMINOS), each with whether it stands inside a bracket group.
std::vector<std::pair<std::string, bool>> DONDELASVAR(std::string_view expr);

// AUNOTODASLASVAR: every name left in `expr` becomes 1.
std::string AUNOTODASLASVAR(std::string_view expr);

// One bracket group of a chain: its text without brackets.
struct BracketChain {
  size_t begin = 0;  // the first "["
  size_t end = 0;    // one past the last "]"
  std::vector<std::string> groups;
};

// The chains of groups of `expr`; false when a bracket is unclosed, stray
// or nested.
bool FindChains(std::string_view expr, std::vector<BracketChain>* chains);

// Resolves every chain: low, high and test of each group are computed
// (with `test_is_low` the test is taken equal to low, so the first group
// holds); the first holding group's result replaces the chain, "0" when
// none holds. False when a group does not have four parts or a bracket is
// malformed.
bool ResolveChains(std::string* expr, bool test_is_low);

// PORMACRO: the value of an arithmetic expression computed locally; any
// error (a name, a malformed text, a division by zero) gives 0.
double PORMACRO(std::string_view expr);

// The same computation telling an error apart: false, and *value 0, for
// any error PORMACRO reads as 0.
bool ComputeLocally(std::string_view expr, double* value);

// Whether `text` holds an ASCII letter.
bool HasLetter(std::string_view text);

// Replaces `term` in `expr` where it stands between operators (or the
// ends), so a term is never replaced inside a longer one.
std::string ReplaceTerm(std::string_view expr, std::string_view term,
                        std::string_view value);

}  // namespace kelmar

#endif  // KELMAR_PRICING_GROUP_FUNCTIONS_H_
