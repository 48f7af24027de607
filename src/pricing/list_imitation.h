// The web price list's shape: the group engine's rows of one product
// reshaped into quantity ranges (IMITAPRECIO, IMITADESC), and the same
// ranges computed product by product through the formula evaluator
// (RESUELVEPRECIOYDESC).
//
// Threads: IMITAPRECIO and IMITADESC are pure; RESUELVEPRECIOYDESC uses
// the calling worker's context and connection.
#ifndef KELMAR_PRICING_LIST_IMITATION_H_
#define KELMAR_PRICING_LIST_IMITATION_H_

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "pricing/formula.h"
#include "pricing/group_prices.h"
#include "pricing/ranges.h"

namespace kelmar {

using RangeList = std::vector<PriceRange>;

// The four range lists of a product: price unit 1, price unit 2, maximum
// discount unit 1, maximum discount unit 2.
using PriceRanges = std::array<RangeList, 4>;

// IMITAPRECIO: the product's four lists from the group engine's arrays. A
// row not in state 6 gives {0, 9999999999, result, false, column, ""};
// a row in state 6 one range per range field read as low, high, value (a
// field that is not three numbers reads 0, 0, 0): for prices the first
// field always and later ones when low + high + value > 0, for maximum
// discounts all six. A product without a row gives an empty list.
PriceRanges IMITAPRECIO(const GroupPrices& prices, std::string_view kopr);

// IMITADESC: the product's ranges of discount column `column` (from the
// discount rows of `prices`), tagged with
// the column and "DESCPORC"; in state 6 only the filled range fields.
RangeList IMITADESC(const GroupPrices& prices, std::string_view column,
                    std::string_view kopr);

// What RESUELVEPRECIOYDESC returns: the four lists and the discount groups
// (one list per discount column found, at most four).
struct ProductPriceRanges {
  PriceRanges prices;
  std::vector<RangeList> discounts;
};

// RESUELVEPRECIOYDESC: one product priced through the formula evaluator
// by the list rules of the price request. `iva` is the VAT percentage,
// `con_impuesto` and `impuesto_pct` the additional tax, `ratio` the unit
// ratio. A price or maximum-discount formula that does not evaluate, and
// any quantity band that does not, gives -1, the group engine's "not
// computable here", rather than 0. Prices of a
// gross list ("B") are made net and rounded to 3 decimals. Without a
// TABPRE row, every list is empty.
ProductPriceRanges RESUELVEPRECIOYDESC(Context& ctx, const PricingKeys& keys,
                                       double iva, bool con_impuesto,
                                       double impuesto_pct, double ratio);

}  // namespace kelmar

#endif  // KELMAR_PRICING_LIST_IMITATION_H_
