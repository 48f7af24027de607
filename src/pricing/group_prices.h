// Group prices (TODOPRECIOYDESCGRUPO, PRECIOGRUPO): one price list column
// evaluated for a whole page of products at once.
//
// The caller fills the work table #PEDIDOS (column KOPR) with the
// products. Per column the engine runs one query for the stored values and
// formulas and at most one for every variable of every product, whatever
// the page's length; the formulas are then computed here. A formula that
// cannot be computed here (it depends on the document being written, or
// on another list's live formula) is marked with the result -1, not
// guessed.
//
// Decisions kept here:
// - A formula (own, then the list's default for the two prices) is used
//   when it is not empty and its expression has no upper-case letter or,
//   for a price, the stored value is 0: the price request's rule
//   (FormulaApplies). A list reference <LLL>NAME is not computable here
//   when LLL's own formula for NAME is live by that same rule, judged on
//   the formula's text fetched with the variables (the database compares
//   text case-blind, so asking it whether LOWER(f) = f says yes to any
//   formula).
// - "Por_maepr" variables are read from MAEPREM of the company and product,
//   except RLUD, CAMICO, TTREPR, LTSUBIC and PESOUBIC, which live in MAEPR,
//   as the formula evaluator reads them.
// - A variable of a kind without table (Por_zona, Por_bodega, ...) stays
//   out of the fetch query and in the expression; that row alone ends in
//   state 5. A reference or name that is not a plain identifier is never
//   written into SQL.
// - More than 20 constant replacements in one expression: one line
//   "Muchas veces la iteracion posible error " + list, product, expression
//   in "Comandos_con_error.txt"; the evaluation goes on.
// - A row that the classification puts in state 1 (an empty expression, or
//   one without letters holding other characters than digits and
//   arithmetic) keeps -1 untouched.
// - Malformed formulas (an unclosed or stray bracket, a group of other
//   than four parts, nesting the parser refuses) end in state 4.
// - Liveness is judged per row: only the list references a product's own
//   formula uses can put its row in state 4, whatever its neighbours in
//   #PEDIDOS refer to.
// - A price or maximum discount that does not compute (a division by
//   zero) or comes out at 1e15 or more is state 4 (-1), as the per-product
//   resolver has it; a discount column that does not compute stays 0 (no
//   discount); a quantity band that does not compute is -1 in its range.
//
// Threads: runs on the calling worker's context and connection; the
// shared cache (ctx.group_prices) is thread-safe.
#ifndef KELMAR_PRICING_GROUP_PRICES_H_
#define KELMAR_PRICING_GROUP_PRICES_H_

#include <array>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/context.h"
#include "pricing/formula_variables.h"

namespace kelmar {

// The states of an evaluation row.
enum GroupState {
  kNoEvaluada = 0,
  kPrecioDirecto = 1,
  kEcuSimple = 2,
  kEcuVariables = 3,
  kFunNoEval = 4,
  kVarAsumidas = 5,
  kRangosPorEval = 6,
};

// The name the program gives a state ("No evaluada", "Precio directo",
// "Ecu. Simple ", "Ecu. Variables", "Fun.No.Eval.", "Var asumidas = 1",
// "Rangos por eval. ").
const char* GroupStateName(int state);

// One product and column (the 18 fields).
struct GroupRow {
  int state = kNoEvaluada;              // 1
  std::string kopr;                     // 2, right-trimmed
  double stored = 0;                    // 3
  std::string formula;                  // 4: no suffix, no blanks
  std::string working;                  // 5
  std::string code;                     // 6: rounding code
  double result = -1;                   // 7
  std::string kept;                     // 8
  std::string nokopr;                   // 9
  std::array<std::string, 6> ranges{};  // 10-15: "low,high,value"
  double poivpr = 0;                    // 16
  double poimpr = 0;                    // 17
  std::string column;                   // 18
};

// A value column that can be evaluated, its formula column and its alias
// inside the fetch query.
struct GroupColumn {
  std::string value;
  std::string formula;
  std::string alias;
};

// The column list: PP01UD, PP02UD, MG01UD, MG02UD, DTMA01UD, DTMA02UD
// ("EQUXX01".."EQUXX06"), then each user pair of TABPRE (value column 29,
// 31, ...; formula the next) as "EQUXX07", "EQUXX08", ...
std::vector<GroupColumn> GroupColumnList(const FormulaVariables& vars);

// The eight arrays of a whole list.
struct GroupPrices {
  std::vector<GroupRow> price1;
  std::vector<GroupRow> price2;
  std::vector<GroupRow> unused1;  // stay empty
  std::vector<GroupRow> unused2;
  std::vector<GroupRow> max1;
  std::vector<GroupRow> max2;
  std::vector<GroupRow> discounts;
  std::vector<std::string> discount_names;

  // The first row of `kopr` in price1, price2, max1, max2 (which 0 to 3)
  // or, with `column`, in discounts (which 4); null when absent. Found
  // through an index that BuildIndex makes (TODOPRECIOYDESCGRUPO calls
  // it), so a page costs no more than its length.
  const GroupRow* Find(int which, std::string_view kopr,
                       std::string_view column = {}) const;
  void BuildIndex();

 private:
  std::unordered_map<std::string, size_t> index_[5];
  bool indexed_ = false;
};

// PRECIOGRUPO: appends to `out` the rows of one column for every product
// of #PEDIDOS that list `list` holds, in product order. Nothing is
// appended when the list has no header or the products cannot be read.
void PRECIOGRUPO(Context& ctx, std::string_view list,
                 std::vector<GroupRow>* out, std::string_view value_column,
                 std::string_view formula_column, std::string_view customer,
                 const std::vector<GroupColumn>& columns);

// TODOPRECIOYDESCGRUPO: both prices, both maximum discounts and every
// discount column (pairs k whose OPERA position 28 + k is blank or past
// its end) of list `list` for customer `customer`.
void TODOPRECIOYDESCGRUPO(Context& ctx, GroupPrices* out, std::string_view list,
                          std::string_view customer);

}  // namespace kelmar

#endif  // KELMAR_PRICING_GROUP_PRICES_H_
