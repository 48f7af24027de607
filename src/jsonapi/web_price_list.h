// The web shop's price list: one page of products with stock, each with
// net prices by quantity range in both units, maximum discounts, the
// list's discounts, stock and selling unit.
//
// PIDELISTAPRECIO prices the page with the group engine
// (pricing/group_prices.h) in a fixed number of statements however long
// the page; PIDELISTAPRECIOVIE prices product by product through the
// formula evaluator and answers under the same name.
//
// Decisions kept here:
// - The list code is the last three characters of the trimmed list. The
//   seller's autonomy VALOR 0 means none (100), as the price request reads
//   it.
// - A failed work-table or page statement answers the standard reply "0"
//   "error al consultar datos" (HTTP 200) instead of nothing or an empty
//   page that reads as success.
// - A discount formula {0, 9999999999, 0} is no discount and is left out;
//   a discount left without formulas is left out.
// - An empty or unknown treatment character sells as treatment row 1.
//
// Threads: handlers run on the calling worker's context and connection.
// The work tables #SUMDETA and #PEDIDOS belong to that connection.
#ifndef KELMAR_JSONAPI_WEB_PRICE_LIST_H_
#define KELMAR_JSONAPI_WEB_PRICE_LIST_H_

#include <string>
#include <vector>

#include "db/value.h"
#include "jsonapi/json_frame.h"
#include "pricing/list_imitation.h"

namespace kelmar {

void PIDELISTAPRECIO(JsonRequest& r);
void PIDELISTAPRECIOVIE(JsonRequest& r);

// One product of the page as the reply writes it. The numbers read from
// the database stay Values so that NACSB writes them with their decimals
// ("20.500000"), as the catalogue does.
struct WebListProduct {
  std::string kopr;
  Value rlud = 0;
  std::string mensaje;
  Value poivpr = 0;
  Value poimpr = 0;
  int venderen = 0;
  std::string unidad[2];     // as read, not trimmed
  std::string divisible[2];  // "S" or "N"
  Value fisico[2] = {0, 0};
  Value teorico[2] = {0, 0};           // less the staged reservations
  PriceRanges ranges;                  // price 1, price 2, maximum 1, maximum 2
  std::vector<PriceRange> descuentos;  // in order, tagged by column
};

// The product object; "e" in the discount formulas when `with_e`.
std::string WebListProductJson(const WebListProduct& p, bool with_e);

}  // namespace kelmar

#endif  // KELMAR_JSONAPI_WEB_PRICE_LIST_H_
