/*
 * Resolves a pricing formula into a number. RESUECUSQL drives the work: it writes document values
 * into the text, EXPANDEMENORMAYOR replaces list references with values or with the formulas
 * behind them, SACACORCHETES picks one result from each chain of conditional bracket groups, and
 * CALIFICACAMPOS qualifies the remaining names with their tables. A formula that still needs
 * tables is sent as one SELECT over them; one without is evaluated locally. Condition groups can
 * call RESUECUSQL again, so a depth is passed through and checked against kMaxFormulaDepth.
 */
#include "pricing/formula.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "core/conventions.h"
#include "db/sql_text.h"
#include "platform/text1252.h"
#include "pricing/expression.h"
#include "pricing/rounding.h"

namespace kelmar {

namespace {

// Letters, digits and "_" only; "." ends a name here.
bool IsNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

bool IsOperator(char c) {
  return std::string_view("+-*/()").find(c) != std::string_view::npos;
}

std::string RemoveBlanks(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c != ' ' && c != '\t') out += c;
  }
  return out;
}

std::string Number(double x) { return NumberText(x); }

// Whether `name` (upper-case ASCII) occurs in `text` in any letter case.
bool HasLetters(std::string_view text, std::string_view name) {
  // name must be upper-case: a lower-case letter of the text is folded up before comparing, but
  // the name never is.
  for (size_t at = 0; at + name.size() <= text.size(); ++at) {
    size_t k = 0;
    while (k < name.size() &&
           (text[at + k] == name[k] ||
            (text[at + k] >= 'a' && text[at + k] - 'a' + 'A' == name[k]))) {
      ++k;
    }
    if (k == name.size()) return true;
  }
  return false;
}

// The TABPRE column that holds the formula of value column `index`.
int FormulaColumn(const PriceRow& row, int index) {
  static constexpr std::pair<const char*, const char*> kPairs[] = {
      {"PP01UD", "ECUACION"},    {"PP02UD", "ECUACIONU2"},
      {"MG01UD", "EMG01UD"},     {"MG02UD", "EMG02UD"},
      {"DTMA01UD", "EDTMA01UD"}, {"DTMA02UD", "EDTMA02UD"}};
  const std::string& name = row.columns[index].first;
  for (const auto& [value, formula] : kPairs) {
    if (name == value) return row.Index(formula);
  }
  // Beyond the named pairs, from column 28 on, the even offsets are values and the next column
  // holds their formula: index 30 gives 31, and index 29 gives -1.
  if (index >= 28 && (index - 28) % 2 == 0 &&
      index + 1 < static_cast<int>(row.columns.size())) {
    return index + 1;
  }
  return -1;
}

bool HasNoUpperCase(std::string_view formula) {
  std::string expression = SACAREDON(formula).expression;
  // True when lower-casing changes nothing, that is, when the expression holds no upper-case code
  // page 1252 letter.
  return expression == Lower1252(expression);
}

// One scan over the text: list references become values or formulas.
// Returns 1 when a formula was expanded, 0 when none was, -1 when the text
// cannot be read.
int ScanReferences(const FormulaEnv& env, const PricingKeys& keys,
                   std::string* text) {
  const std::string& in = *text;
  std::string out;
  size_t i = 0;
  while (i < in.size()) {
    if (in[i] != '<') {
      out += in[i++];
      continue;
    }
    // A reference is "<", a three-character list code and ">", followed by the column name up to
    // the next operator or bracket.
    if (i + 4 >= in.size() || in[i + 4] != '>') return -1;
    std::string list = Upper1252(in.substr(i + 1, 3));
    size_t start = i + 5;
    size_t end = in.find_first_of("+-/*(){}[]", start);
    if (end == std::string::npos) end = in.size();
    std::string column = Upper1252(in.substr(start, end - start));
    PriceRow row = env.data->ReadPriceRow(keys.kopr, list);
    int index = row.Index(column);
    if (index < 0) {
      *text = out;
      return 0;
    }
    std::string formula;
    double value = row.columns[index].second.number();
    int formula_index = FormulaColumn(row, index);
    if (row.found && formula_index >= 0) {
      formula = Trim(row.columns[formula_index].second.text());
    }
    // The formula is used instead of the stored value when it has no upper-case letter or the
    // value is 0. After one expansion the rest of the text is copied unread and 1 is returned, so
    // the caller scans the new text again.
    if (!formula.empty() && (HasNoUpperCase(formula) || value == 0)) {
      out += ARREGLAXX(env.vars->followable(), SACAREDON(formula).expression,
                       list);
      out += in.substr(end);
      *text = out;
      return 1;
    }
    // Otherwise the stored number replaces the reference, and scanning resumes at the end of the
    // column name.
    out += Number(value);
    i = end;
  }
  *text = out;
  return 0;
}

struct Group {
  std::vector<std::string> parts;
};

}  // namespace

std::vector<std::string> SplitGroupParts(std::string_view body) {
  // Starts with one empty part, so an empty body gives one part and n top-level commas give n + 1.
  // Commas inside () or [] stay in their part: "1,ROUND(a,2),x,y" gives four parts.
  std::vector<std::string> parts(1);
  int depth = 0;
  for (char c : body) {
    if (c == '(' || c == '[') ++depth;
    if (c == ')' || c == ']') --depth;
    if (c == ',' && depth == 0) {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

namespace {

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// A date part "F(...)" with its names replaced, read as a day.
bool DatePart(const FormulaEnv& env, std::string part,
              std::chrono::sys_days* day) {
  part = Upper1252(RemoveBlanks(part));
  // Names are turned into short dates in an order that keeps longer names safe: FE+n is resolved
  // before plain FE, or the "+n" would be left behind.
  part = ReplaceAllOf(part, "HOY", ShortDateText(env.today));
  size_t plus = part.find("FE+");
  if (plus != std::string::npos) {
    size_t j = plus + 3;
    size_t k = j;
    while (k < part.size() &&
           std::isdigit(static_cast<unsigned char>(part[k]))) {
      ++k;
    }
    if (k == j) return false;
    int days = std::atoi(part.substr(j, k - j).c_str());
    // Caps the offset so the day added to feemdo stays bounded; "FE+" with no digits fails.
    if (days > 100000) return false;
    part = part.substr(0, plus) +
           ShortDateText(env.feemdo + std::chrono::days(days)) + part.substr(k);
  }
  part = ReplaceAllOf(part, "F1V", ShortDateText(env.fe01vedo));
  part = ReplaceAllOf(part, "FUV", ShortDateText(env.feulvedo));
  // substr(2) drops the leading "F(" before the last replacement, so what remains up to ")" is the
  // date text for ReadShortDate.
  part = ReplaceAllOf(part.substr(2), "FE", ShortDateText(env.feemdo));
  size_t close = part.find(')');
  if (close == std::string::npos) return false;
  return ReadShortDate(part.substr(0, close), day);
}

bool TimePart(std::string_view part, int* seconds) {
  std::string text = RemoveBlanks(part).substr(2);
  size_t close = text.find(')');
  if (close == std::string::npos) return false;
  text = text.substr(0, close);
  // Only HH:MM with two digits each is accepted: "H(08:30)" gives 8*3600 + 30*60 = 30600 seconds.
  if (text.size() != 5 || text[2] != ':') return false;
  for (int i : {0, 1, 3, 4}) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  int h = std::atoi(text.substr(0, 2).c_str());
  int m = std::atoi(text.substr(3, 2).c_str());
  if (h > 23 || m > 59) return false;
  *seconds = h * 3600 + m * 60;
  return true;
}

}  // namespace

// Parts 0 to 2 are the low bound, the high bound and the tested value; part 3 is the caller's
// result. Three F( parts compare days, and three H( parts compare the current time of day.
// Otherwise both bounds must be numbers, and the test is evaluated as a formula one level deeper.
// When a part cannot be read, *ok is cleared and false is returned.
bool GroupHolds(const FormulaEnv& env, const PricingKeys& keys,
                const std::vector<std::string>& p, int depth, bool* ok) {
  std::string low = Upper1252(RemoveBlanks(p[0]));
  std::string high = Upper1252(RemoveBlanks(p[1]));
  std::string test = Upper1252(RemoveBlanks(p[2]));
  if (StartsWith(low, "F(") && StartsWith(high, "F(") &&
      StartsWith(test, "F(")) {
    std::chrono::sys_days a, b, t;
    if (!DatePart(env, low, &a) || !DatePart(env, high, &b) ||
        !DatePart(env, test, &t)) {
      *ok = false;
      return false;
    }
    return a <= t && t <= b;
  }
  if (StartsWith(low, "H(") && StartsWith(high, "H(") &&
      StartsWith(test, "H(")) {
    int a = 0, b = 0;
    // For times the third part is not read; env.now_seconds is the value tested.
    if (!TimePart(low, &a) || !TimePart(high, &b)) {
      *ok = false;
      return false;
    }
    return a <= env.now_seconds && env.now_seconds <= b;
  }
  if (!IsNumberText(low) || !IsNumberText(high)) {
    *ok = false;
    return false;
  }
  // The nested formula sees only the two quantities; every other document value stays at its
  // default.
  DocumentValues doc;
  doc.caprco1 = keys.cantidad1;
  doc.caprco2 = keys.cantidad2;
  FormulaResult value = RESUECUSQL(env, keys, test, doc, depth + 1);
  if (!value.evaluated) {
    *ok = false;
    return false;
  }
  return VAL(low) <= value.value && value.value <= VAL(high);
}

namespace {

// The text of the bracket group starting at `open` ("[") up to its "]";
// npos when unclosed.
size_t GroupEnd(const std::string& text, size_t open) {
  // Counting starts at the opening bracket itself, so the first "[" makes depth 1 and only its
  // matching "]" returns.
  int depth = 0;
  for (size_t i = open; i < text.size(); ++i) {
    if (text[i] == '[') ++depth;
    if (text[i] == ']' && --depth == 0) return i;
  }
  return std::string::npos;
}

std::string ValorPropioText(double value) {
  char buf[64];
  // Three decimals always: 1.5 becomes "1.500".
  std::snprintf(buf, sizeof buf, "%.3f", value);
  return buf;
}

}  // namespace

// The pointer refers into columns and is valid only as long as the row.
const Value* PriceRow::Get(std::string_view name) const {
  int i = Index(name);
  return i < 0 ? nullptr : &columns[i].second;
}

int PriceRow::Index(std::string_view name) const {
  // Only the looked-up name is trimmed and upper-cased, so column names must already be stored
  // that way.
  std::string upper = Upper1252(Trim(name));
  for (size_t i = 0; i < columns.size(); ++i) {
    if (columns[i].first == upper) return static_cast<int>(i);
  }
  return -1;
}

std::string ReplaceName(std::string_view text, std::string_view name,
                        std::string_view value) {
  // Names are ASCII, so an ASCII case-blind search finds them without
  // upper-casing the whole text at every replacement.
  auto upper = [](char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  };
  auto find = [&](size_t from) {
    for (size_t at = from; at + name.size() <= text.size(); ++at) {
      size_t k = 0;
      while (k < name.size() && upper(text[at + k]) == upper(name[k])) ++k;
      if (k == name.size()) return at;
    }
    return std::string_view::npos;
  };
  size_t at = find(0);
  if (at == std::string_view::npos) return std::string(text);
  std::string out;
  size_t i = 0;
  while (at != std::string_view::npos) {
    // Whole names only: ReplaceName("CAPRCO1*CAPRCO10","CAPRCO1","5") gives "5*CAPRCO10", because
    // the second match is followed by a name character.
    bool before = at > 0 && IsNameChar(text[at - 1]);
    size_t after = at + name.size();
    bool behind = after < text.size() && IsNameChar(text[after]);
    out.append(text.substr(i, at - i));
    if (before || behind) {
      out.append(text.substr(at, name.size()));
    } else {
      out.append(value);
    }
    // The search resumes after the match, so a value that itself contains the name is never
    // replaced again.
    i = after;
    at = find(i);
  }
  out.append(text.substr(i));
  return out;
}

std::string ShortDateText(std::chrono::sys_days day) {
  std::chrono::year_month_day ymd(day);
  char buf[16];
  // Day and month take two digits and the year is taken modulo 100, giving dd/mm/yy, which
  // ReadShortDate reads back.
  std::snprintf(
      buf, sizeof buf, "%02u/%02u/%02d", static_cast<unsigned>(ymd.day()),
      static_cast<unsigned>(ymd.month()), static_cast<int>(ymd.year()) % 100);
  return buf;
}

bool ReadShortDate(std::string_view text, std::chrono::sys_days* day) {
  std::vector<std::string_view> parts = SplitText(text, "/");
  if (parts.size() != 3) return false;
  int v[3];
  for (int i = 0; i < 3; ++i) {
    if (parts[i].empty() || parts[i].size() > 4) return false;
    for (char c : parts[i]) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    v[i] = std::atoi(std::string(parts[i]).c_str());
  }
  // Each part has one to four digits. A year of one or two digits is taken as 2000 plus its value;
  // longer ones are used as written.
  int year = parts[2].size() <= 2 ? 2000 + v[2] : v[2];
  // The parts are passed as year, v[1], v[0], the reverse of their written order.
  if (!IsValidDate(year, v[1], v[0])) return false;
  *day =
      std::chrono::sys_days(std::chrono::year(year) / std::chrono::month(v[1]) /
                            std::chrono::day(v[0]));
  return true;
}

bool EXPANDEMENORMAYOR(const FormulaEnv& env, const PricingKeys& keys,
                       std::string* text) {
  // Each pass redoes the brace replacement on the text the last scan produced, since that can hold
  // newly expanded formula text. For example, {5} becomes (1-(5)*.01), that is 0.95.
  for (int pass = 0; pass < kMaxReferencePasses; ++pass) {
    // Braces: {a+b} is 1 - (a+b)/100 as documented; the inner parentheses
    // keep a sum together.
    std::string t = ReplaceAllOf(*text, "{", "(1-(");
    t = RemoveBlanks(ReplaceAllOf(t, "}", ")*.01)"));
    int expanded = ScanReferences(env, keys, &t);
    if (expanded < 0) return false;
    *text = t;
    if (expanded == 0) {
      *text = Upper1252(*text);
      return true;
    }
  }
  // Still expanding: a reference that leads back to itself.
  text->assign(1, ' ');
  return false;
}

bool SACACORCHETES(const FormulaEnv& env, const PricingKeys& keys,
                   std::string* text, int depth) {
  if (depth > kMaxFormulaDepth) return false;
  const std::string in = *text;
  std::string out;
  size_t i = 0;
  while (i < in.size()) {
    // A "]" outside any group makes the whole text unreadable.
    if (in[i] == ']') return false;
    if (in[i] != '[') {
      out += in[i++];
      continue;
    }
    // A chain of groups.
    std::vector<std::vector<std::string>> groups;
    while (i < in.size() && in[i] == '[') {
      size_t end = GroupEnd(in, i);
      if (end == std::string::npos) return false;
      std::vector<std::string> parts =
          SplitGroupParts(std::string_view(in).substr(i + 1, end - i - 1));
      // Each group needs exactly four top-level parts: low, high, test and result.
      if (parts.size() != 4) return false;
      groups.push_back(std::move(parts));
      i = end + 1;
    }
    std::string chosen;
    for (size_t g = 0; g < groups.size(); ++g) {
      bool ok = true;
      bool holds = GroupHolds(env, keys, groups[g], depth, &ok);
      if (!ok) return false;
      // The first group whose condition holds is chosen. When none holds, the last group's result
      // is taken anyway, so a chain always yields some text.
      if (holds || g + 1 == groups.size()) {
        chosen = groups[g][3];
        break;
      }
    }
    // A day difference is not defined here.
    if (Upper1252(chosen).find("DIFF(") != std::string::npos) return false;
    out += chosen;
  }
  *text = out;
  return true;
}

bool CALIFICACAMPOS(const FormulaVariables& vars, std::string* text,
                    std::vector<std::string>* tables) {
  // Blanks are removed first, so a name ends only at an operator or at the end of the text.
  std::string in = RemoveBlanks(*text);
  std::string out, name;
  bool ok = true;
  // Each table is recorded once, in order of first use, for the joins in RESUECUSQL.
  auto use = [&](const std::string& table, const std::string& code) {
    if (std::find(tables->begin(), tables->end(), table) == tables->end()) {
      tables->push_back(table);
    }
    out += table + "." + code;
  };
  auto resolve = [&]() {
    if (name.empty()) return;
    const FormulaVariable* v = vars.Find(Upper1252(name));
    std::string code = Upper1252(name);
    name.clear();
    if (v == nullptr) return;
    const std::string& k = v->kind;
    // kKindValorPropio names become their value printed with three decimals; the other resolved
    // kinds become TABLE.CODE in upper case.
    if (k == kKindValorPropio) {
      out += ValorPropioText(v->value);
    } else if (k == kKindPorProducto) {
      use("PDIMEN", code);
    } else if (k == kKindPorEntidad) {
      use("PDIMCLI", code);
    } else if (k == kKindPorTabpp || k == kKindPorBodega) {
      use("TABPRE", code);
    } else if (k == kKindPorMaepr) {
      use("MAEPREM", code);
    } else if (k == kKindPorZona) {
      use("TABZO", code);
    } else if (k == kKindPorSuccomu) {
      use("TDISSUCO", code);
    } else if (k == kKindPorMaeddo || k == kKindPorProdoper) {
      // No query of this server can read these.
      ok = false;
    }
  };
  for (char c : in) {
    if (IsOperator(c)) {
      resolve();
      out += c;
    } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '.' ||
               c == ',') {
      if (name.empty()) {
        out += c;
      } else {
        name += c;
      }
    } else {
      name += c;
    }
  }
  resolve();
  *text = out;
  return ok;
}

FormulaResult RESUECUSQL(const FormulaEnv& env, const PricingKeys& keys,
                         std::string_view formula, const DocumentValues& doc,
                         int depth) {
  FormulaResult none;
  if (depth > kMaxFormulaDepth) return none;
  FormulaParts parts = SACAECUREDON(formula);
  std::string text = parts.expression;
  // Numbers are written only for the names a formula uses.
  auto put = [&](const char* name, double value) {
    // ReplaceName runs only when HasLetters finds the name. Both searches are case-blind, so a
    // lower-case vabrdo is replaced too.
    if (HasLetters(text, name)) text = ReplaceName(text, name, Number(value));
  };
  put("VABRDO", doc.vabrdo);
  put("VANEDO", doc.vanedo);
  text = Upper1252(text);
  put("CAPRCO1", doc.caprco1);
  put("CAPRCO2", doc.caprco2);
  put("VANELI", doc.vaneli);
  // Each step rewrites text in place, and any failure ends with no result: references first, then
  // bracket groups, then table names.
  if (!EXPANDEMENORMAYOR(env, keys, &text)) return none;
  if (!SACACORCHETES(env, keys, &text, depth)) return none;
  std::vector<std::string> tables;
  if (!CALIFICACAMPOS(*env.vars, &text, &tables)) return none;
  static constexpr const char* kMaeprOnly[] = {
      "MAEPREM.RLUD", "MAEPREM.CAMICO", "MAEPREM.TTREPR", "MAEPREM.LTSUBIC",
      "MAEPREM.PESOUBIC"};
  bool needs_maepr = false;
  for (const char* name : kMaeprOnly) {
    if (text.find(name) != std::string::npos) needs_maepr = true;
  }
  // These product columns are filled in locally rather than joined. When no row is found each
  // becomes 1; otherwise the first is rounded to five places and the rest by REDONDEO with the
  // formula's code.
  if (needs_maepr) {
    std::array<double, 5> values{1, 1, 1, 1, 1};
    bool found = env.data->ReadProductValues(keys.kopr, &values);
    for (size_t i = 0; i < 5; ++i) {
      double v = !found   ? 1
                 : i == 0 ? RoundHalfAway(values[0], 5)
                          : REDONDEO(values[i], parts.code, env.def_redon);
      text = ReplaceName(text, kMaeprOnly[i], Number(v));
    }
  }
  // Single quotes are doubled, so each key lands inside its SQL string literal as written.
  auto quoted = [](std::string_view v) { return ReplaceAllOf(v, "'", "''"); };
  std::vector<std::pair<std::string, std::string>> catalogue = {
      {"PDIMEN", "PDIMEN.CODIGO='" + quoted(keys.kopr) + "' "},
      {"PDIMCLI", "PDIMCLI.CODIGO='" + quoted(keys.endo) + "' "},
      {"TABPRE", "TABPRE.KOPR='" + quoted(keys.kopr) + "' AND TABPRE.KOLT='" +
                     quoted(keys.kolt) + "' "},
      {"MAEPREM", " MAEPREM.EMPRESA='" + quoted(env.empresa) +
                      "' AND MAEPREM.KOPR='" + quoted(keys.kopr) + "' "},
  };
  if (text.find("TABZO.") != std::string::npos) {
    std::string zone;
    // The zone is read only when the formula uses TABZO and a customer is given; otherwise it
    // stays empty.
    if (!keys.endo.empty()) {
      zone = env.data->ReadCustomerZone(keys.endo, keys.suendo);
    }
    catalogue.push_back({"TABZO", "TABZO.KOZO='" + quoted(zone) + "' "});
  }
  // MAEPREM.PMSUC is written as 1 and never joined.
  text = ReplaceName(text, "MAEPREM.PMSUC", "1");
  if (text.find("TDISSUCO.") != std::string::npos) {
    catalogue.push_back(
        {"TDISSUCO",
         "TDISSUCO.EMPRESA ='' AND TDISSUCO.KOSU ='' AND TDISSUCO.KOPA = '' "
         "AND TDISSUCO.KOCI = '' AND TDISSUCO.KOCM = '' "});
  }
  // Only tables with a row are joined; a name of another table would make
  // the query fail, so it is not evaluated.
  std::vector<std::string> joined;
  for (const std::string& t : tables) {
    bool known = false;
    for (const auto& [name, row] : catalogue) known = known || name == t;
    if (!known) return none;
    joined.push_back(t);
  }
  if (text.empty()) return none;
  auto tree = ParseExpression(text);
  if (!tree) return none;
  double value = 0;
  if (!joined.empty()) {
    auto [from, where] = FROMWHERE(catalogue, joined);
    std::string sql = "SELECT 1.0*" + ExpressionSql(**tree) +
                      " AS RESUL FROM " + from + " WHERE " + where;
    if (!env.data->QueryResult(sql, &value)) return none;
  } else {
    // Without tables, a remaining name cannot be resolved, so the result is none. A local value is
    // first rounded to five places.
    if (ExpressionHasName(**tree)) return none;
    if (!EvaluateExpression(**tree, &value)) return none;
    value = RoundHalfAway(value, 5);
  }
  double rounded = REDONDEO(value, parts.code, env.def_redon);
  // The final value goes through REDONDEO with the formula's code and must pass IsPriceInRange to
  // count as evaluated.
  if (!IsPriceInRange(rounded)) return none;
  return {rounded, true};
}

}  // namespace kelmar
