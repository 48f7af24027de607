// Prices and discounts of one product in one price list (PONEPRECIO,
// PONEDESC): stored values or formulas, net and gross prices by list type,
// and the list's discount columns.
//
// Threads: each call uses the request's context and connection only.
#ifndef KELMAR_PRICING_PRICE_LIST_H_
#define KELMAR_PRICING_PRICE_LIST_H_

#include <string>
#include <string_view>

#include "pricing/formula.h"

namespace kelmar {

// A TABPRE row with its list header's type, default formulas and OPERA.
struct ListRow {
  PriceRow row;
  std::string melt;
  std::string ecudef01ud;
  std::string ecudef02ud;
  std::string opera;
};

// Reads the row of keys.kopr in keys.kolt and its TABPP header.
ListRow ReadListRow(Context& ctx, FormulaData* data, const PricingKeys& keys);

// One unit's figures.
struct UnitPrice {
  double neto = 0;
  double bruto = 0;
  double descuento_maximo = 0;
  bool calculado = false;  // the price came from a formula
  bool evaluado = true;    // false: the price formula broke
  double impuesto = 0;     // additional tax per unit
  double impuesto_pct = 0;
};

// A formula is taken over the stored value when it is not empty and its
// expression has no upper-case letter, or (for prices) the stored value
// is 0.
bool FormulaApplies(std::string_view formula, double stored, bool price);

// PONEPRECIO: the figures of unit 1 and 2. `iva` is the product's VAT
// percentage; `impuesto_pct` the additional tax's (0 without one).
// `def_redon` rounds the gross price of a net list.
void PONEPRECIO(const FormulaEnv& env, const PricingKeys& keys,
                const ListRow& list, double iva, bool con_impuesto,
                double impuesto_pct, const DocumentValues& doc,
                UnitPrice units[2]);

struct Discounts {
  double total = 0;
  double d[4] = {0, 0, 0, 0};
};

// PONEDESC: the list's discount columns (pairs from column 29 whose OPERA
// position 28 + k is blank or past its end) applied one after the other
// to `base`. d1-d4 are the first four non-zero ones; later ones still
// reduce the base. A discount formula that breaks counts as 0.
Discounts PONEDESC(const FormulaEnv& env, const PricingKeys& keys,
                   const ListRow& list, double base, const DocumentValues& doc);

// The discount the seller may still give on top of the list's: 0 when the
// list's discounts take everything.
double RemainingDiscount(double maximo, const double d[4]);

}  // namespace kelmar

#endif  // KELMAR_PRICING_PRICE_LIST_H_
