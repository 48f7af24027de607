// The formula evaluator (RESUECUSQL): turns a price-list formula into a
// number for one product, list, customer, quantity and date.
//
// The formula text is rewritten in passes (document values, references to
// other lists, discount braces, bracket groups, variable names) into an
// arithmetic expression, which is parsed (pricing/expression.h) and then
// computed either as one query over the tables its names live in, or
// locally when it names none. Whatever cannot be read as arithmetic is
// "not evaluated" and never sent to the database.
//
// Threads: an evaluation touches only its arguments; the variables table is
// read-only. The data seam is the caller's (one per worker).
#ifndef KELMAR_PRICING_FORMULA_H_
#define KELMAR_PRICING_FORMULA_H_

#include <array>
#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/value.h"
#include "pricing/formula_variables.h"

namespace kelmar {

// The 13 values every evaluation receives.
struct PricingKeys {
  std::string kopr;    // product
  std::string kolt;    // list, 3 characters
  std::string endo;    // customer
  std::string tido;    // document type
  std::string nudo;    // document number
  std::string nulido;  // line number
  std::string ot;      // production order (unused)
  std::string otli;    // its line (unused)
  std::string sucursal;
  std::string bodega;
  std::string suendo;  // customer branch
  double cantidad1 = 0;
  double cantidad2 = 0;
};

// The document values a caller hands to an evaluation.
struct DocumentValues {
  double vabrdo = 0;
  double vanedo = 0;
  double caprco1 = 0;
  double caprco2 = 0;
  double vaneli = 0;
};

// One TABPRE row: its columns in declared order (names upper-cased); the
// values are blanks when the product is not in the list.
struct PriceRow {
  bool found = false;
  std::vector<std::pair<std::string, Value>> columns;
  // The value of `name` (any case); null when the row has no such column.
  const Value* Get(std::string_view name) const;
  // The column index of `name`, or -1.
  int Index(std::string_view name) const;
};

// Where an evaluation reads its data.
class FormulaData {
 public:
  virtual ~FormulaData() = default;
  // The TABPRE row of `product` in `list`.
  virtual PriceRow ReadPriceRow(std::string_view product,
                                std::string_view list) = 0;
  // MAEPR's RLUD, CAMICO, TTREPR, LTSUBIC, PESOUBIC; false when absent.
  virtual bool ReadProductValues(std::string_view product,
                                 std::array<double, 5>* values) = 0;
  // ZOEN of the customer and branch; empty when there is none.
  virtual std::string ReadCustomerZone(std::string_view customer,
                                       std::string_view branch) = 0;
  // Runs the final query; false on failure, no row or NULL.
  virtual bool QueryResult(const std::string& sql, double* resul) = 0;
};

// What an evaluation knows besides its arguments.
struct FormulaEnv {
  const FormulaVariables* vars = nullptr;
  FormulaData* data = nullptr;
  std::string empresa;
  int def_redon = 0;
  std::chrono::sys_days today{};
  int now_seconds = 0;  // since midnight
  // The date context (issue, first and last due date).
  std::chrono::sys_days feemdo{};
  std::chrono::sys_days fe01vedo{};
  std::chrono::sys_days feulvedo{};
};

struct FormulaResult {
  double value = 0;
  bool evaluated = false;
};

// Nested bracket tests stop at this depth ("not evaluated").
inline constexpr int kMaxFormulaDepth = 8;
// Reference passes before a formula counts as circular.
inline constexpr int kMaxReferencePasses = 20;

// RESUECUSQL: the value of `formula` rounded by its code.
FormulaResult RESUECUSQL(const FormulaEnv& env, const PricingKeys& keys,
                         std::string_view formula, const DocumentValues& doc,
                         int depth = 0);

// The passes, exposed for tests. Each returns false when the text cannot
// be evaluated.
bool EXPANDEMENORMAYOR(const FormulaEnv& env, const PricingKeys& keys,
                       std::string* text);
bool SACACORCHETES(const FormulaEnv& env, const PricingKeys& keys,
                   std::string* text, int depth);
// Qualifies names; appends the tables used, once each, in order.
bool CALIFICACAMPOS(const FormulaVariables& vars, std::string* text,
                    std::vector<std::string>* tables);

// The parts of a bracket group's body ("low,high,test,result"), cut at the
// commas outside parentheses and brackets.
std::vector<std::string> SplitGroupParts(std::string_view body);

// Whether a group's condition holds: a date group (low, high and test all
// "F(...)") by its dates, a time group ("H(...)") by the time now, else the
// test evaluated (at depth + 1) between low and high. *ok becomes false
// when the group cannot be read.
bool GroupHolds(const FormulaEnv& env, const PricingKeys& keys,
                const std::vector<std::string>& parts, int depth, bool* ok);

// Replaces `name` where it stands as a whole name (any letter case).
std::string ReplaceName(std::string_view text, std::string_view name,
                        std::string_view value);

// A date as dd/mm/yy, and back (dd/mm/yy or dd/mm/yyyy); false when bad.
std::string ShortDateText(std::chrono::sys_days day);
bool ReadShortDate(std::string_view text, std::chrono::sys_days* day);

}  // namespace kelmar

#endif  // KELMAR_PRICING_FORMULA_H_
