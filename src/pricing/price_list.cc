/*
 * Prices one product in one list from its TABPRE row and TABPP header. ReadListRow comes first:
 * PONEPRECIO and PONEDESC take its ListRow and give zeroed figures when the row was not found.
 * Both rely on FormulaApplies to choose between formula and stored value, and evaluate the chosen
 * formula with RESUECUSQL. RemainingDiscount combines a maximum discount with the percentages
 * PONEDESC reports.
 */
#include "pricing/price_list.h"

#include "db/record_array.h"
#include "db/sql_helpers.h"
#include "platform/text1252.h"
#include "pricing/rounding.h"

namespace kelmar {

namespace {

double Stored(const PriceRow& row, std::string_view name) {
  const Value* v = row.Get(name);
  return v != nullptr ? v->number() : 0;
}

std::string Text(const PriceRow& row, std::string_view name) {
  const Value* v = row.Get(name);
  return v != nullptr && v->is_text() ? Trim(v->text()) : std::string();
}

}  // namespace

// Without a TABPP header, melt, the default formulas and OPERA stay empty. No default then
// applies, and PONEPRECIO leaves both net and gross at 0.
ListRow ReadListRow(Context& ctx, FormulaData* data, const PricingKeys& keys) {
  ListRow list;
  list.row = data->ReadPriceRow(keys.kopr, keys.kolt);
  RecordArray header;
  if (SEEKSQL(ctx, "TABPP", &header, {"KOLT"}, {Value(keys.kolt)},
              "MELT,ECUDEF01UD,ECUDEF02UD,OPERA")) {
    list.melt = Trim(VCC(header, "MELT").text());
    list.ecudef01ud = Trim(VCC(header, "ECUDEF01UD").text());
    list.ecudef02ud = Trim(VCC(header, "ECUDEF02UD").text());
    // OPERA is not trimmed because its characters are read by position.
    list.opera = VCC(header, "OPERA").text();
  }
  return list;
}

// Only the expression SACAREDON separates is judged; the part it splits off is ignored. An
// expression without letters equals its lower-case form, so it always applies. One holding an
// upper-case letter applies only to a price whose stored value is 0.
bool FormulaApplies(std::string_view formula, double stored, bool price) {
  if (Trim(formula).empty()) return false;
  std::string expression = SACAREDON(formula).expression;
  if (expression == Lower1252(expression)) return true;
  return price && stored == 0;
}

void PONEPRECIO(const FormulaEnv& env, const PricingKeys& keys,
                const ListRow& list, double iva, bool con_impuesto,
                double impuesto_pct, const DocumentValues& doc,
                UnitPrice units[2]) {
  static constexpr const char* kPrice[2] = {"PP01UD", "PP02UD"};
  static constexpr const char* kFormula[2] = {"ECUACION", "ECUACIONU2"};
  static constexpr const char* kMax[2] = {"DTMA01UD", "DTMA02UD"};
  static constexpr const char* kMaxFormula[2] = {"EDTMA01UD", "EDTMA02UD"};
  const std::string* defaults[2] = {&list.ecudef01ud, &list.ecudef02ud};
  for (int u = 0; u < 2; ++u) {
    UnitPrice& p = units[u];
    // Resetting each unit makes a missing row yield zeros with evaluado still true.
    p = UnitPrice();
    if (!list.row.found) continue;
    double price = Stored(list.row, kPrice[u]);
    std::string formula = Text(list.row, kFormula[u]);
    if (!FormulaApplies(formula, price, true)) {
      formula = FormulaApplies(*defaults[u], price, true) ? *defaults[u] : "";
    }
    // The formula's value replaces the stored price even when evaluation failed. evaluado keeps
    // the failure so the caller can refuse the price.
    if (!formula.empty()) {
      FormulaResult r = RESUECUSQL(env, keys, formula, doc);
      price = r.value;
      p.calculado = true;
      p.evaluado = r.evaluated;
    }
    p.descuento_maximo = Stored(list.row, kMax[u]);
    std::string max_formula = Text(list.row, kMaxFormula[u]);
    // A maximum-discount formula has no default, and the upper-case rule alone decides it, since
    // price is false.
    if (FormulaApplies(max_formula, p.descuento_maximo, false)) {
      p.descuento_maximo = RESUECUSQL(env, keys, max_formula, doc).value;
    }
    double tax = con_impuesto ? impuesto_pct : 0;
    p.impuesto_pct = tax;
    // Net list, for example neto 100, iva 19 and tax 10: impuesto 10 and bruto 100 + 10 + 19 =
    // 129, rounded to def_redon. A melt other than "N" or "B" leaves neto and bruto at 0.
    if (list.melt == "N") {
      p.neto = price;
      if (con_impuesto) p.impuesto = RoundHalfAway(p.neto * tax / 100, 5);
      p.bruto = RoundHalfAway(p.neto + p.impuesto + p.neto * iva / 100,
                              env.def_redon);
    } else if (list.melt == "B") {
      p.bruto = price;
      double divisor = 100 + iva + tax;
      p.neto = divisor != 0 ? RoundHalfAway(p.bruto * 100 / divisor, 3) : 0;
      if (con_impuesto) p.impuesto = RoundHalfAway(p.neto * tax / 100, 5);
    }
  }
}

Discounts PONEDESC(const FormulaEnv& env, const PricingKeys& keys,
                   const ListRow& list, double base,
                   const DocumentValues& doc) {
  Discounts out;
  if (!list.row.found) return out;
  int counted = 0;
  const auto& columns = list.row.columns;
  // Discounts cascade. Base 100 with 10 and then 5 gives amounts 10 and 4.5, total 14.5, and a
  // final base of 85.5.
  for (size_t i = 28, k = 1; i + 1 < columns.size(); i += 2, ++k) {
    size_t position = 28 + k;  // 1-based
    char op = position <= list.opera.size() ? list.opera[position - 1] : ' ';
    if (op != ' ') continue;
    double value = columns[i].second.number();
    std::string formula = columns[i + 1].second.is_text()
                              ? Trim(columns[i + 1].second.text())
                              : std::string();
    if (FormulaApplies(formula, value, false)) {
      value = RESUECUSQL(env, keys, formula, doc).value;
    }
    // A zero value takes no slot and does not count toward the four.
    if (value == 0) continue;
    // After four, further discounts still cut the base and add to total but are not reported in d.
    if (counted < 4) out.d[counted] = value;
    ++counted;
    double amount = base * value / 100;
    base -= amount;
    out.total += amount;
  }
  return out;
}

// kept is the share the list's discounts leave. With maximo 30 and d {10,0,0,0}, kept is 0.9 and
// the result is 100 * (1 - 0.7 / 0.9) ≈ 22.22. With maximo 5 and d 10 the result is about -5.56.
// Any 100% discount makes kept 0.
double RemainingDiscount(double maximo, const double d[4]) {
  double kept = 1;
  for (int i = 0; i < 4; ++i) kept *= 1 - d[i] / 100;
  if (kept == 0) return 0;
  return 100 * (1 - (1 - maximo / 100) / kept);
}

}  // namespace kelmar
