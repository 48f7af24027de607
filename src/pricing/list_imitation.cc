/*
 * Turns one product's rows from the group engine into quantity-range lists (IMITAPRECIO,
 * IMITADESC), and builds the same lists product by product from the TABPRE row
 * (RESUELVEPRECIOYDESC). The first two only look up rows through GroupPrices::Find and hand them
 * to Reshape, where Kind decides which range fields count. RESUELVEPRECIOYDESC reads the row and
 * header with ReadListRow and picks a stored value or a formula with FormulaApplies. It evaluates
 * each formula through Figure, which uses RESUELVERANGO for bands and RESUECUSQL otherwise. It
 * turns gross-list prices into net prices only after every figure is built.
 */
#include "pricing/list_imitation.h"

#include "core/conventions.h"
#include "platform/text1252.h"
#include "pricing/formula_data.h"
#include "pricing/price_list.h"
#include "pricing/rounding.h"

namespace kelmar {

namespace {

// Chooses which range fields of a state-6 row become ranges in Reshape.
enum class Kind { kPrice, kMaximum, kDiscount };

// A range field read as three numbers; 0, 0, 0 when it is not.
void ReadField(const std::string& field, double v[3]) {
  // Zeroing first makes every early return leave 0, 0, 0. For example, "1,2" has only two parts
  // and "1,x,3" fails IsNumberText, so both read as 0, 0, 0.
  v[0] = v[1] = v[2] = 0;
  std::vector<std::string_view> parts = SplitText(field, ",");
  if (parts.size() != 3) return;
  for (const auto& p : parts) {
    if (!IsNumberText(Trim(p))) return;
  }
  for (int i = 0; i < 3; ++i) v[i] = VAL(Trim(parts[i]));
}

// A missing row gives an empty list. A row not in state 6 gives one open range from 0 at its
// result, which may be the -1 marker, flagged false and tagged with the row's column. `tag2`
// becomes each range's last field.
RangeList Reshape(const GroupRow* row, Kind kind, std::string_view tag2) {
  RangeList out;
  if (row == nullptr) return out;
  if (row->state != kRangosPorEval) {
    out.push_back(
        {0, kOpenRangeMax, row->result, false, row->column, std::string(tag2)});
    return out;
  }
  for (size_t i = 0; i < row->ranges.size(); ++i) {
    const std::string& field = row->ranges[i];
    bool blank = Trim(field).empty();
    double v[3];
    ReadField(field, v);
    // Price field "0,0,0" is kept at index 0 but dropped at index 2, where the sum is 0. Maximum
    // discounts keep all six fields, blank ones as 0, 0, 0. A discount keeps any non-blank field,
    // even a malformed one that reads 0, 0, 0.
    bool counts =
        kind == Kind::kMaximum ||
        (kind == Kind::kPrice && (i == 0 || v[0] + v[1] + v[2] > 0)) ||
        (kind == Kind::kDiscount && !blank);
    if (counts) {
      out.push_back({v[0], v[1], v[2], false, row->column, std::string(tag2)});
    }
  }
  return out;
}

// The value of a figure by the stored-value-or-formula rule, as ranges.
RangeList Figure(const FormulaEnv& env, const PricingKeys& keys,
                 const std::string& formula, double stored, double ratio,
                 std::string_view tag1, std::string_view tag2) {
  // With no formula the stored value stands, and the fourth field is false because nothing was
  // computed.
  if (formula.empty()) {
    return {{0, kOpenRangeMax, stored, false, std::string(tag1),
             std::string(tag2)}};
  }
  // Only a formula holding both brackets goes to the band resolver. Anything else is one formula,
  // and a failed evaluation gives -1 flagged as computed.
  if (formula.find('[') != std::string::npos &&
      formula.find(']') != std::string::npos) {
    return RESUELVERANGO(env, formula, keys, tag1, tag2, ratio);
  }
  // The document quantities are the keys' quantities, so a formula that reads them sees the
  // amounts being priced.
  DocumentValues doc;
  doc.caprco1 = keys.cantidad1;
  doc.caprco2 = keys.cantidad2;
  FormulaResult r = RESUECUSQL(env, keys, formula, doc);
  return {{0, kOpenRangeMax, r.evaluated ? r.value : -1, true,
           std::string(tag1), std::string(tag2)}};
}

// Trimmed text of a column; empty when the column is absent or not text.
std::string Text(const PriceRow& row, std::string_view name) {
  const Value* v = row.Get(name);
  return v != nullptr && v->is_text() ? Trim(v->text()) : std::string();
}

// The column's number, or 0 when the column is absent.
double Stored(const PriceRow& row, std::string_view name) {
  const Value* v = row.Get(name);
  return v != nullptr ? v->number() : 0;
}

}  // namespace

// Find indices 0 to 3 are price1, price2, max1 and max2. Prices and maxima keep that order in the
// returned array.
PriceRanges IMITAPRECIO(const GroupPrices& prices, std::string_view kopr) {
  return {Reshape(prices.Find(0, kopr), Kind::kPrice, ""),
          Reshape(prices.Find(1, kopr), Kind::kPrice, ""),
          Reshape(prices.Find(2, kopr), Kind::kMaximum, ""),
          Reshape(prices.Find(3, kopr), Kind::kMaximum, "")};
}

// Index 4 together with `column` picks the row of that discount column.
RangeList IMITADESC(const GroupPrices& prices, std::string_view column,
                    std::string_view kopr) {
  return Reshape(prices.Find(4, kopr, column), Kind::kDiscount, "DESCPORC");
}

ProductPriceRanges RESUELVEPRECIOYDESC(Context& ctx, const PricingKeys& keys,
                                       double iva, bool con_impuesto,
                                       double impuesto_pct, double ratio) {
  ProductPriceRanges out;
  FormulaDb data(ctx);
  FormulaEnv env = MakeFormulaEnv(ctx, &data);
  ListRow list = ReadListRow(ctx, &data, keys);
  // Without a TABPRE row every list stays empty.
  if (!list.row.found) return out;
  static constexpr const char* kValue[4] = {"PP01UD", "PP02UD", "DTMA01UD",
                                            "DTMA02UD"};
  static constexpr const char* kFormula[4] = {"ECUACION", "ECUACIONU2",
                                              "EDTMA01UD", "EDTMA02UD"};
  const std::string* defaults[2] = {&list.ecudef01ud, &list.ecudef02ud};
  // Slots 0 and 1 are prices, 2 and 3 maximum discounts, matching the order of kValue and
  // kFormula.
  for (int i = 0; i < 4; ++i) {
    bool price = i < 2;
    double stored = Stored(list.row, kValue[i]);
    std::string formula = Text(list.row, kFormula[i]);
    // `price &&` is tested first, so `defaults`, which has two entries, is only read for i 0 and
    // 1. A maximum discount whose own formula does not apply falls back to its stored value.
    if (!FormulaApplies(formula, stored, price)) {
      formula = price && FormulaApplies(*defaults[i], stored, true)
                    ? *defaults[i]
                    : std::string();
    }
    out.prices[i] = Figure(env, keys, formula, stored, ratio, "", "");
  }
  const auto& columns = list.row.columns;
  // Discount pairs start at column index 28, value then formula. k numbers the pairs, so pair k's
  // OPERA flag sits at 1-based position 28 + k (the first pair reads opera[28]). An OPERA shorter
  // than that counts as blank. The loop stops after four discount groups.
  for (size_t i = 28, k = 1; i + 1 < columns.size() && out.discounts.size() < 4;
       i += 2, ++k) {
    size_t position = 28 + k;
    char op = position <= list.opera.size() ? list.opera[position - 1] : ' ';
    if (op != ' ') continue;
    const std::string& name = columns[i].first;
    double value = columns[i].second.number();
    std::string formula = columns[i + 1].second.is_text()
                              ? Trim(columns[i + 1].second.text())
                              : std::string();
    RangeList ranges;
    if (FormulaApplies(formula, value, false)) {
      ranges = Figure(env, keys, formula, value, ratio, name, "DESCPORC");
      // A discount formula that breaks counts as no discount, as in the
      // price request.
      if (ranges.size() == 1 && ranges[0].valor == -1 &&
          formula.find('[') == std::string::npos) {
        ranges.clear();
      }
      // A single range worth exactly 0 is also no discount. A band list is kept even when a band
      // holds -1.
      if (ranges.size() == 1 && ranges[0].valor == 0) ranges.clear();
    } else if (value != 0) {
      ranges.push_back({0, kOpenRangeMax, value, false, name, "DESCPORC"});
    }
    if (!ranges.empty()) out.discounts.push_back(std::move(ranges));
  }
  // A gross price becomes net by dividing by (100 + iva + tax) / 100. For example, 119 with iva 19
  // and no tax gives 119 * 100 / 119 = 100. Maximum discounts in slots 2 and 3 are left as they
  // are.
  if (list.melt == "B") {
    double divisor = 100 + iva + (con_impuesto ? impuesto_pct : 0);
    for (int i = 0; i < 2; ++i) {
      for (PriceRange& r : out.prices[i]) {
        if (r.valor == -1) continue;  // the marker stays a marker
        r.valor = divisor != 0 ? RoundHalfAway(r.valor * 100 / divisor, 3) : 0;
      }
    }
  }
  return out;
}

}  // namespace kelmar
