/*
 * Turns a range formula (a row of bracket groups, each with low bound, high bound, test and
 * result, plus an optional "#" rounding code) into price ranges, then into JSON. RESUELVERANGO
 * reads the groups left to right and picks a case by each group's test: a band in first units, a
 * band in second units, a date or time condition, or any other condition. Each result is evaluated
 * by ValueAt with that band's quantities. TOKENRANGO writes the list for the reply.
 */
#include "pricing/ranges.h"

#include "core/conventions.h"
#include "platform/text1252.h"
#include "pricing/rounding.h"

namespace kelmar {

namespace {

// The keys arrive by value, so setting both quantities here never touches the caller's keys. The
// same quantity goes into the keys and into the document's CAPRCO1/CAPRCO2 fields.
double ValueAt(const FormulaEnv& env, PricingKeys keys, const std::string& text,
               double q1, double q2) {
  keys.cantidad1 = q1;
  keys.cantidad2 = q2;
  DocumentValues doc;
  doc.caprco1 = q1;
  doc.caprco2 = q2;
  // A band that does not evaluate is not a band priced 0: the price request
  // refuses the same formula.
  FormulaResult r = RESUECUSQL(env, keys, text, doc);
  return r.evaluated ? r.value : kNotEvaluated;
}

std::string Bare(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c != ' ') out += c;
  }
  return Upper1252(out);
}

}  // namespace

std::vector<PriceRange> RESUELVERANGO(const FormulaEnv& env,
                                      std::string_view formula,
                                      const PricingKeys& keys,
                                      std::string_view tag1,
                                      std::string_view tag2, double ratio) {
  if (ratio == 0) ratio = 1;
  FormulaParts parts = SACAREDON(formula);
  std::string_view rest = parts.expression;
  std::vector<PriceRange> out;
  auto add = [&](double min, double max, double value, bool flag) {
    out.push_back(
        {min, max, value, flag, std::string(tag1), std::string(tag2)});
  };
  while (true) {
    size_t open = rest.find('[');
    if (open == std::string_view::npos) break;
    size_t close = rest.find(']', open);
    if (close == std::string_view::npos) return {};
    std::string_view body = rest.substr(open + 1, close - open - 1);
    rest.remove_prefix(close + 1);
    if (Trim(body).empty()) break;
    std::vector<std::string> p = SplitGroupParts(body);
    if (p.size() < 4) return {};
    std::string test = Bare(p[2]);
    // The group's result gets the formula's rounding code, so every band rounds the way the whole
    // cell would.
    std::string result = p[3] + "#" + parts.code;
    double low = VAL(p[0]);
    double high = VAL(p[1]);
    if (test == "CAPRCO1") {
      // Example: [10,20,CAPRCO1,...] gives the range 10..20, priced at quantity 15.
      double middle = (low + high) / 2;
      add(low, high, ValueAt(env, keys, result, middle, middle), false);
      continue;
    }
    if (test == "CAPRCO2") {
      // Bounds are in second units and are divided by the ratio. Example: low 12, high 24, ratio
      // 12 gives the range 1..2, priced at 1.5.
      double middle = ((low + high) / ratio) / 2;
      add(low / ratio, high / ratio, ValueAt(env, keys, result, middle, middle),
          false);
      continue;
    }
    bool date = Bare(p[0]).rfind("F(", 0) == 0 &&
                Bare(p[1]).rfind("F(", 0) == 0 && test.rfind("F(", 0) == 0;
    bool time = Bare(p[0]).rfind("H(", 0) == 0 &&
                Bare(p[1]).rfind("H(", 0) == 0 && test.rfind("H(", 0) == 0;
    // "CAPRCO1" has 7 characters, so any longer test here is not a test this reader knows.
    if (!date && !time && test.size() > 7) return {};
    bool ok = true;
    bool holds = GroupHolds(env, keys, p, 0, &ok);
    if (!ok) return {};
    if (date || time) {
      // A date or time group adds a range only when its condition holds. It is priced at the
      // request's own quantities. Its flag is true only for time groups.
      if (holds) {
        add(0, kOpenRangeMax,
            ValueAt(env, keys, result, keys.cantidad1, keys.cantidad2), time);
      }
      continue;
    }
    double middle = (low + high) / 2;
    // Any other group always adds an open range. When its condition fails, the value is 0 rather
    // than kNotEvaluated.
    add(0, kOpenRangeMax,
        holds ? ValueAt(env, keys, result, middle, middle) : 0, true);
  }
  return out;
}

std::string TOKENRANGO(const std::vector<PriceRange>& ranges) {
  std::string out;
  for (const PriceRange& r : ranges) {
    if (!out.empty()) out += ',';
    out.append("{\"min\":").append(PriceNumberText(r.minimo));
    out.append(",\"max\":").append(PriceNumberText(r.maximo));
    out.append(",\"f\":").append(PriceNumberText(r.valor));
    // Only a kNotEvaluated band (-1) or a formula that comes out negative gets "e":1. The flag and
    // tags are not written.
    out.append(",\"e\":").append(r.valor < 0 ? "1" : "0");
    out.push_back('}');
  }
  return out;
}

}  // namespace kelmar
