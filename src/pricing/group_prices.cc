#include "pricing/group_prices.h"

#include <cctype>
#include <cstdio>
#include <map>
#include <optional>

#include "core/conventions.h"
#include "core/logs.h"
#include "platform/clock.h"
#include "platform/text1252.h"
#include "pricing/expression.h"
#include "pricing/group_cache.h"
#include "pricing/group_functions.h"
#include "pricing/price_list.h"
#include "pricing/ranges.h"
#include "pricing/rounding.h"

namespace kelmar {

namespace {

// This is the log file name used when a formula needs too many constant replacements.
constexpr char kIterationLog[] = "Comandos_con_error.txt";

// Single quotes are doubled so that list, customer and company codes can be pasted into SQL
// literals.
std::string Quoted(std::string_view v) { return ReplaceAllOf(v, "'", "''"); }

// Working expressions carry no blanks; ReplaceTerm's boundaries do not include a blank.
std::string RemoveBlanks(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c != ' ' && c != '\t') out += c;
  }
  return out;
}

// Only names passing this test are pasted into SQL as column names.
bool IsIdentifier(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  return true;
}

// A missing column and a NULL cell both read as empty text.
std::string Cell(const TextRows& t, size_t row, std::string_view column) {
  int i = t.Index(column);
  if (i < 0 || !t.rows[row][i].has_value()) return {};
  return *t.rows[row][i];
}

// The variables of "Por_maepr" that live in MAEPR rather than MAEPREM.
bool InMaepr(std::string_view name) {
  for (const char* n : {"RLUD", "CAMICO", "TTREPR", "LTSUBIC", "PESOUBIC"}) {
    if (name == n) return true;
  }
  return false;
}

// The table of a variable's kind; empty for a kind without one.
std::string KindTable(const FormulaVariable& v) {
  // FetchQuery later skips the MAEDDO, PDIMOT, MAEEDO and PNOMDIM kinds. Only TABPRE, MAEPR,
  // MAEPREM, PDIMCLI and PDIMEN variables are fetched in bulk.
  const std::string& k = v.kind;
  if (k == kKindValorOrden) return "PDIMOT";
  if (k == kKindPorTabpp) return "TABPRE";
  if (k == kKindPorMaepr) return InMaepr(v.code) ? "MAEPR" : "MAEPREM";
  if (k == kKindValorDocue) return "MAEEDO";
  if (k == kKindValorDocud) return "MAEDDO";
  if (k == kKindPorEntidad) return "PDIMCLI";
  if (k == kKindPorProducto) return "PDIMEN";
  if (k == kKindValorPropio) return "PNOMDIM";
  return {};
}

bool IsPriceColumn(std::string_view column) {
  return column == "PP01UD" || column == "PP02UD";
}

// One term of the column's fetch.
struct Fetch {
  std::string term;   // as it stands in the expressions
  std::string alias;  // the result column
  // True for a "<LLL>NAME" term, which reads column NAME of list LLL.
  bool reference = false;
  // A reference to a value column: its formula's result column and
  // whether it is a price.
  std::string live_alias;
  bool live_price = false;
};

// Per request: the cache, or a private one when the context has none.
struct Engine {
  Context& ctx;
  GroupPriceCache own;
  // Points either to the context's shared cache or to `own`, which lives only for this request.
  GroupPriceCache* cache;
  const FormulaVariables* vars;
  FunctionInputs functions;
  // Read once per request. functions.constants points here, and the rate lambda captures this, so
  // an Engine must not be copied or moved after construction.
  std::vector<GroupConstant> constants;

  explicit Engine(Context& c) : ctx(c) {
    static const FormulaVariables kEmpty;
    cache = ctx.group_prices != nullptr ? ctx.group_prices : &own;
    vars = ctx.tabmacro != nullptr ? ctx.tabmacro : &kEmpty;
    constants = cache->Constants(ctx);
    LocalTime now = ctx.clock->NowLocal();
    functions.constants = &constants;
    functions.today = DayNumber(now.day, now.month, now.year);
    functions.now_seconds = now.hour * 3600 + now.minute * 60 + now.second;
    functions.rate = [this](std::string_view currency, double* rate) {
      return cache->Rate(ctx, currency, rate);
    };
  }
};

// For a gross list, the value is made net of the row's two tax percents before rounding. For
// example, 119 with POIVPR 19 and POIMPR 0 gives 119*100/119 = 100. A zero divisor gives 0.
double Finish(const Engine& e, double value, const GroupRow& row,
              bool gross_price, std::string_view code) {
  if (gross_price) {
    double divisor = 100 + row.poivpr + row.poimpr;
    value = divisor != 0 ? value * 100 / divisor : 0;
  }
  return REDONDEO(value, code, e.ctx.def_redon);
}

// Step 4: the classification of a row with a formula. `own` receives the
// row's own terms, `terms` those of the whole column (each once).
void Classify(Engine& e, std::string_view list, GroupRow* row,
              std::vector<std::string>* own, std::vector<std::string>* terms) {
  std::string& w = row->working;
  w = Upper1252(row->formula);
  // A letter-free formula that still holds a bracket, comma or other character outside digits,
  // dots, parentheses and operators is handled like an empty formula.
  bool plain = !HasLetter(w) &&
               w.find_first_not_of("0123456789.()/+-*") != std::string::npos;
  if (w.empty() || plain) {
    row->state = kPrecioDirecto;  // keeps -1
    return;
  }
  bool reported = false;
  // too_many is set for this call only and cleared right after, so it never outlives `reported`.
  // `reported` limits the log to one line per row.
  e.functions.too_many = [&]() {
    if (reported || e.ctx.logs == nullptr) return;
    reported = true;
    e.ctx.logs->LOGFILE(kIterationLog,
                        {"Muchas veces la iteracion posible error ",
                         std::string(list), row->kopr, row->formula});
  };
  bool ok = RESUFUNCIONES(e.functions, &w);
  e.functions.too_many = nullptr;
  if (!ok) {
    row->state = kFunNoEval;
    return;
  }
  std::vector<std::string> found = SACATERMINOS(w);
  // No terms left after the functions means pure arithmetic.
  if (found.empty()) {
    row->state = kEcuSimple;
    return;
  }
  row->state = kEcuVariables;
  // Terms are merged into the column's list once each, so the fetch query selects each variable
  // once.
  for (const std::string& t : found) {
    bool known = false;
    for (const std::string& k : *terms) known = known || k == t;
    if (!known) terms->push_back(t);
  }
  *own = std::move(found);
}

// Steps 5 and 6: the fetch query of the column's terms; empty when there
// is nothing to fetch.
std::string FetchQuery(const Engine& e, std::string_view list,
                       std::string_view customer,
                       const std::vector<GroupColumn>& columns,
                       const std::vector<std::string>& terms,
                       std::vector<Fetch>* fetches) {
  std::string items, joins;
  std::vector<std::string> joined;
  auto join = [&](const std::string& key, const std::string& text) {
    for (const std::string& j : joined) {
      if (j == key) return;
    }
    joined.push_back(key);
    joins += text;
  };
  const std::vector<std::string>& tabpre = e.vars->tabpre_columns();
  // When no TABPRE column list is known, every name is accepted.
  auto is_tabpre_column = [&](const std::string& name) {
    if (tabpre.empty()) return true;
    for (const std::string& c : tabpre) {
      if (EqualsNoCase1252(c, name)) return true;
    }
    return false;
  };
  for (const std::string& term : terms) {
    // For example, "<L02>PP01UD" reads PP01UD of list L02 through a join aliased TABPREL02 and is
    // selected as PP01UDL02.
    if (term.size() > 5 && term[0] == '<' && term[4] == '>') {
      std::string lll = term.substr(1, 3);
      std::string name = term.substr(5);
      if (!IsIdentifier(lll) || !IsIdentifier(name) ||
          !is_tabpre_column(name)) {
        continue;
      }
      std::string alias = "TABPRE" + lll;
      Fetch f{term, name + lll, true, {}, false};
      items += "," + alias + "." + name + " AS " + f.alias;
      // When NAME is a value column, that column's formula in the referenced list is selected too,
      // for example as EQUXX01L02. Substitute tests it.
      for (const GroupColumn& c : columns) {
        if (c.value != name) continue;
        f.live_alias = c.alias + lll;
        f.live_price = IsPriceColumn(name);
        items += "," + alias + "." + c.formula + " AS " + f.live_alias;
      }
      // The join is added once per alias, however many terms use the same list.
      join(alias, " LEFT OUTER JOIN TABPRE AS " + alias + " ON TABPRE.KOPR = " +
                      alias + ".KOPR AND " + alias + ".KOLT = '" + lll + "' ");
      fetches->push_back(std::move(f));
      continue;
    }
    if (!IsIdentifier(term)) continue;
    const FormulaVariable* v = e.vars->Find(term);
    if (v == nullptr) continue;
    std::string table = KindTable(*v);
    // Terms of these kinds are not fetched, so they stay names in the formula.
    if (table.empty() || table == "MAEDDO" || table == "PDIMOT" ||
        table == "MAEEDO" || table == "PNOMDIM") {
      continue;
    }
    if (table == "TABPRE" && !is_tabpre_column(term)) continue;
    std::string alias = "V_" + term;
    items += "," + table + "." + term + " AS " + alias;
    fetches->push_back({term, alias, false, {}, false});
    if (table == "PDIMCLI") {
      join(table, " LEFT OUTER JOIN PDIMCLI ON PDIMCLI.CODIGO = '" +
                      Quoted(customer) + "' ");
    } else if (table == "PDIMEN") {
      join(table, " LEFT OUTER JOIN PDIMEN ON TABPRE.KOPR = PDIMEN.CODIGO ");
    } else if (table == "MAEPR") {
      join(table, " LEFT OUTER JOIN MAEPR ON TABPRE.KOPR = MAEPR.KOPR ");
    } else if (table == "MAEPREM") {
      join(table,
           " LEFT OUTER JOIN MAEPREM ON TABPRE.KOPR = MAEPREM.KOPR AND "
           "MAEPREM.EMPRESA = '" +
               Quoted(e.ctx.empresa) + "' ");
    }
  }
  if (items.empty() && joins.empty()) return {};
  // The query gives one row per product of #PEDIDOS in this list, in product order.
  return "SELECT TABPRE.KOPR" + items + " FROM TABPRE WITH ( NOLOCK ) " +
         joins + " INNER JOIN #PEDIDOS ON TABPRE.KOPR = #PEDIDOS.KOPR AND " +
         "TABPRE.KOLT = '" + Quoted(list) + "' " + " ORDER BY TABPRE.KOPR ";
}

// Step 7 for one product's fetched row. The fetch carries every term of
// the column, but only the references the row's own formula uses may mark
// it not computable: a product's price never depends on its neighbours on
// the page.
void Substitute(const TextRows& t, size_t r, const std::vector<Fetch>& fetches,
                const std::vector<std::string>& own, GroupRow* row) {
  // Only fetches of terms in the row's own formula are looked at.
  for (const Fetch& f : fetches) {
    bool used = false;
    for (const std::string& term : own) used = used || term == f.term;
    if (!used) continue;
    int i = t.Index(f.alias);
    if (i < 0) continue;
    const std::optional<std::string>& cell = t.rows[r][i];
    double value = cell.has_value() ? VAL(*cell) : 0;
    // A product missing from a referenced list counts 0, as the evaluator
    // has it; another variable without a row stays unresolved.
    if (cell.has_value() || f.reference) {
      row->working = ReplaceTerm(row->working, f.term, NumberText(value));
    }
    if (f.live_alias.empty()) continue;
    int li = t.Index(f.live_alias);
    std::string formula = li >= 0 && t.rows[r][li].has_value()
                              ? Trim(*t.rows[r][li])
                              : std::string();
    // When FormulaApplies holds for the referenced row's formula and value, this row is marked not
    // computable.
    if (FormulaApplies(formula, value, f.live_price)) row->state = kFunNoEval;
  }
}

// Step 12: the ranges of a row in state 6.
void FillRanges(const Engine& e, bool gross_price, GroupRow* row) {
  // Reads row->kept, which is the substituted text before names became 1 and before chains were
  // resolved. Each group becomes one "low,high,price" text in order, such as "0,10,1500". Too many
  // groups, a group without four parts or a bad bracket marks the whole row not computable.
  std::vector<BracketChain> chains;
  bool ok = FindChains(row->kept, &chains);
  size_t n = 0;
  for (const BracketChain& chain : chains) {
    for (const std::string& body : chain.groups) {
      std::vector<std::string> parts = SplitGroupParts(body);
      if (!ok || parts.size() != 4 || n == row->ranges.size()) {
        ok = false;
        break;
      }
      // A band that does not evaluate is "not evaluated" (-1), as the
      // per-product resolver and the price request have it, not a band
      // sold at 0.
      double value = kNotEvaluated;
      if (ComputeLocally(parts[3], &value)) {
        value = Finish(e, value, *row, gross_price, row->code);
        if (!IsPriceInRange(value)) value = kNotEvaluated;
      } else {
        value = kNotEvaluated;
      }
      row->ranges[n++] = parts[0] + "," + parts[1] + "," + NumberText(value);
    }
  }
  if (!ok) {
    row->state = kFunNoEval;
    row->result = -1;
  }
}

// Steps 8 to 12 for one row. A price or maximum discount that does not
// evaluate, or comes out past kLargestPrice, is "not computable here"
// (state 4, -1) as in the per-product resolver; a discount that does not
// evaluate stays 0, no discount, as the price request counts it.
void Evaluate(const Engine& e, bool gross_price, bool discount, GroupRow* row) {
  if (row->state == kPrecioDirecto) return;
  if (row->state == kEcuSimple || row->state == kEcuVariables) {
    // kept saves the substituted text for FillRanges before any later rewriting.
    row->kept = row->working;
  }
  if (row->state == kEcuVariables) {
    auto names = DONDELASVAR(row->working);
    bool ranges = !names.empty();
    for (const auto& [name, in_group] : names) {
      // A row has ranges only when every remaining name is CAPRCO1 or CAPRCO2 inside a group. Its
      // chains then resolve with test taken equal to low.
      ranges = ranges && in_group && (name == "CAPRCO1" || name == "CAPRCO2");
    }
    if (ranges) {
      row->state = kRangosPorEval;
    } else if (!names.empty()) {
      // Any other remaining name makes the row assumed: names become 1, and the result is set to
      // -1 just below.
      row->working = AUNOTODASLASVAR(row->working);
      row->state = kVarAsumidas;
    }
  }
  if (row->state == kFunNoEval || row->state == kVarAsumidas ||
      row->state == kNoEvaluada) {
    row->result = -1;
    return;
  }
  std::string text = row->working;
  auto tree = ResolveChains(&text, row->state == kRangosPorEval)
                  ? ParseExpression(text)
                  : std::nullopt;
  if (!tree) {
    row->state = kFunNoEval;
    row->result = -1;
    return;
  }
  double value = 0;
  bool computed = EvaluateExpression(**tree, &value);
  // An evaluation error counts as 0. It marks the row below only for prices and maximum discounts;
  // a discount keeps 0.
  if (!computed) value = 0;
  row->result = Finish(e, value, *row, gross_price, row->code);
  // The result of a ranged row is not range-checked here; FillRanges checks each band.
  if (row->state == kRangosPorEval) {
    FillRanges(e, gross_price, row);
    return;
  }
  if (!IsPriceInRange(row->result) || (!computed && !discount)) {
    row->state = kFunNoEval;
    row->result = -1;
  }
}

}  // namespace

const char* GroupStateName(int state) {
  static constexpr const char* kNames[] = {
      "No evaluada",  "Precio directo",   "Ecu. Simple ",     "Ecu. Variables",
      "Fun.No.Eval.", "Var asumidas = 1", "Rangos por eval. "};
  // Accepts state numbers 0 to 6 only; any other value gives empty text.
  return state >= 0 && state <= 6 ? kNames[state] : "";
}

// The first six entries are fixed. Further (value, formula) pairs come from the TABPRE columns
// from index 28 on, with aliases numbered onward. With 32 columns, pairs (28,29) and (30,31)
// become EQUXX07 and EQUXX08.
std::vector<GroupColumn> GroupColumnList(const FormulaVariables& vars) {
  std::vector<GroupColumn> list = {
      {"PP01UD", "ECUACION", "EQUXX01"},
      {"PP02UD", "ECUACIONU2", "EQUXX02"},
      {"MG01UD", "EMG01UD", "EQUXX03"},
      {"MG02UD", "EMG02UD", "EQUXX04"},
      {"DTMA01UD", "EDTMA01UD", "EQUXX05"},
      {"DTMA02UD", "EDTMA02UD", "EQUXX06"},
  };
  const std::vector<std::string>& c = vars.tabpre_columns();
  for (size_t i = 28; i + 1 < c.size(); i += 2) {
    char alias[16];
    std::snprintf(alias, sizeof alias, "EQUXX%02zu", list.size() + 1);
    list.push_back({Upper1252(c[i]), Upper1252(c[i + 1]), alias});
  }
  return list;
}

void PRECIOGRUPO(Context& ctx, std::string_view list,
                 std::vector<GroupRow>* out, std::string_view value_column,
                 std::string_view formula_column, std::string_view customer,
                 const std::vector<GroupColumn>& columns) {
  Engine e(ctx);
  ListHeader header;
  // A list without a header yields no rows.
  if (!e.cache->Header(ctx, list, &header)) return;
  bool price = IsPriceColumn(value_column);
  bool gross_price = price && header.melt == "B";
  // discount is false for the six fixed columns (prices and maximum discounts) and true for any
  // other column.
  bool discount = true;
  for (size_t i = 0; i < columns.size() && i < 6; ++i) {
    discount = discount && columns[i].value != value_column;
  }
  // Only the two price columns have a list default formula.
  std::string def = value_column == "PP01UD"   ? header.ecudef01ud
                    : value_column == "PP02UD" ? header.ecudef02ud
                                               : std::string();
  if (!IsIdentifier(value_column) || !IsIdentifier(formula_column)) return;
  TextRows t;
  if (!ReadTextRows(ctx,
                    "SELECT TABPRE.KOPR," + std::string(value_column) +
                        " AS PRECIO," + std::string(formula_column) +
                        " AS ECUACION,NOKOPR,POIVPR,POIMPR " +
                        "FROM TABPRE WITH ( NOLOCK ) INNER JOIN #PEDIDOS ON "
                        "#PEDIDOS.KOPR = TABPRE.KOPR AND TABPRE.KOLT = '" +
                        Quoted(list) + "' " + " ORDER BY TABPRE.KOPR ",
                    &t)) {
    return;
  }
  // Rows are appended to `out`. `first` marks where this call's rows begin, so `own` and the loops
  // below index only those rows.
  size_t first = out->size();
  std::vector<std::string> terms;
  std::vector<std::vector<std::string>> own;  // per row from `first`
  for (size_t r = 0; r < t.rows.size(); ++r) {
    GroupRow row;
    row.kopr = TrimRight(Cell(t, r, "KOPR"));
    row.stored = VAL(Cell(t, r, "PRECIO"));
    row.nokopr = Cell(t, r, "NOKOPR");
    row.poivpr = VAL(Cell(t, r, "POIVPR"));
    row.poimpr = VAL(Cell(t, r, "POIMPR"));
    row.column = std::string(value_column);
    std::vector<std::string> row_terms;
    std::string formula = Trim(Cell(t, r, "ECUACION"));
    // A formula that does not apply falls back to the list default, and only for prices. Without a
    // formula, the stored value is used.
    if (!FormulaApplies(formula, row.stored, price)) {
      formula = price && FormulaApplies(def, row.stored, true) ? def : "";
    }
    if (!formula.empty()) {
      FormulaParts parts = SACAREDON(formula);
      row.formula = RemoveBlanks(parts.expression);
      row.code = parts.code;
      Classify(e, list, &row, &row_terms, &terms);
    } else {
      // A discount column without a formula and with stored value 0 adds no row.
      if (discount && row.stored == 0) continue;
      row.state = kPrecioDirecto;
      row.code = "1";
      row.result = Finish(e, row.stored, row, gross_price, "1");
    }
    out->push_back(std::move(row));
    own.push_back(std::move(row_terms));
  }
  std::vector<Fetch> fetches;
  std::string sql = FetchQuery(e, list, customer, columns, terms, &fetches);
  TextRows vars;
  if (!sql.empty() && ReadTextRows(ctx, sql, &vars)) {
    std::map<std::string, size_t> by_product;
    for (size_t r = 0; r < vars.rows.size(); ++r) {
      // emplace keeps the first fetched row for a repeated product code.
      by_product.emplace(TrimRight(Cell(vars, r, "KOPR")), r);
    }
    for (size_t i = first; i < out->size(); ++i) {
      GroupRow& row = (*out)[i];
      // Only rows with variables are substituted. A product missing from the fetch keeps its
      // names, which Evaluate then treats as assumed.
      if (row.state != kEcuVariables) continue;
      auto it = by_product.find(row.kopr);
      if (it != by_product.end()) {
        Substitute(vars, it->second, fetches, own[i - first], &row);
      }
    }
  }
  // Evaluation runs after every substitution. Direct prices return at once inside Evaluate.
  for (size_t i = first; i < out->size(); ++i) {
    Evaluate(e, gross_price, discount, &(*out)[i]);
  }
}

namespace {

// Discount rows of all extra columns share one vector, so they are keyed by column and product.
// The newline keeps column "AB" with product "C" apart from column "A" with product "BC".
std::string DiscountKey(std::string_view column, std::string_view kopr) {
  std::string key(column);
  key += '\n';
  key += kopr;
  return key;
}

}  // namespace

void GroupPrices::BuildIndex() {
  const std::vector<GroupRow>* arrays[4] = {&price1, &price2, &max1, &max2};
  for (int a = 0; a < 4; ++a) {
    index_[a].clear();
    for (size_t i = 0; i < arrays[a]->size(); ++i) {
      // emplace keeps the first row per product, the same row the linear search in Find returns.
      index_[a].emplace((*arrays[a])[i].kopr, i);
    }
  }
  index_[4].clear();
  for (size_t i = 0; i < discounts.size(); ++i) {
    index_[4].emplace(DiscountKey(discounts[i].column, discounts[i].kopr), i);
  }
  indexed_ = true;
}

const GroupRow* GroupPrices::Find(int which, std::string_view kopr,
                                  std::string_view column) const {
  const std::vector<GroupRow>* arrays[5] = {&price1, &price2, &max1, &max2,
                                            &discounts};
  // 0 and 1 are the prices, 2 and 3 the maximum discounts, and 4 the discounts, which also need
  // the column.
  if (which < 0 || which > 4) return nullptr;
  const std::vector<GroupRow>& rows = *arrays[which];
  if (indexed_) {
    std::string key =
        which == 4 ? DiscountKey(column, kopr) : std::string(kopr);
    auto it = index_[which].find(key);
    return it == index_[which].end() ? nullptr : &rows[it->second];
  }
  // Before BuildIndex runs, a linear search gives the first match.
  for (const GroupRow& r : rows) {
    if (r.kopr == kopr && (which != 4 || r.column == column)) return &r;
  }
  return nullptr;
}

void TODOPRECIOYDESCGRUPO(Context& ctx, GroupPrices* out, std::string_view list,
                          std::string_view customer) {
  static const FormulaVariables kEmpty;
  const FormulaVariables& vars =
      ctx.tabmacro != nullptr ? *ctx.tabmacro : kEmpty;
  std::vector<GroupColumn> columns = GroupColumnList(vars);
  PRECIOGRUPO(ctx, list, &out->price1, "PP01UD", "ECUACION", customer, columns);
  PRECIOGRUPO(ctx, list, &out->price2, "PP02UD", "ECUACIONU2", customer,
              columns);
  PRECIOGRUPO(ctx, list, &out->max1, "DTMA01UD", "EDTMA01UD", customer,
              columns);
  PRECIOGRUPO(ctx, list, &out->max2, "DTMA02UD", "EDTMA02UD", customer,
              columns);
  GroupPriceCache own;
  // Without an Engine here, the cache is chosen the same way Engine chooses it.
  GroupPriceCache* cache =
      ctx.group_prices != nullptr ? ctx.group_prices : &own;
  ListHeader header;
  if (!cache->Header(ctx, list, &header)) {
    // The index is built even without a header, so Find answers from it.
    out->BuildIndex();
    return;
  }
  // Runs once for each column after the sixth. Column k (columns[k+5]) is computed only when
  // OPERA's character at 1-based position 28+k is blank or OPERA is shorter. For k = 1, that is
  // OPERA[28] counting from 0.
  for (size_t k = 1; k + 6 <= columns.size(); ++k) {
    size_t position = 28 + k;  // 1-based
    char op =
        position <= header.opera.size() ? header.opera[position - 1] : ' ';
    if (op != ' ') continue;
    const GroupColumn& c = columns[k + 5];
    PRECIOGRUPO(ctx, list, &out->discounts, c.value, c.formula, customer,
                columns);
    // discount_names follows the order in which the columns were computed.
    out->discount_names.push_back(c.value);
  }
  out->BuildIndex();
}

}  // namespace kelmar
