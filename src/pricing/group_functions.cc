/*
 * Rewrites one upper-cased, blank-free formula text in stages. RESUFUNCIONES turns TASACAMBIO
 * calls into rates, constant codes into their values and F(...)/H(...) inside bracket groups into
 * day numbers and seconds, then gives up on any "(" that still follows a name or number.
 * ForEachPiece cuts the text at operators (and at commas inside groups) and feeds SACATERMINOS,
 * DONDELASVAR and AUNOTODASLASVAR, which differ only in what they keep of each piece. FindChains
 * locates runs of adjacent [..] groups, and ResolveChains replaces each run by one group's result.
 * PORMACRO and ComputeLocally hand the final text to the expression parser and evaluator.
 */
#include "pricing/group_functions.h"

#include <cctype>

#include "core/conventions.h"
#include "platform/text1252.h"
#include "pricing/expression.h"
#include "pricing/formula.h"

namespace kelmar {

namespace {

// Letters, digits and underscore: a constant code or date marker preceded by one of these is taken
// as the tail of a longer name and is left alone.
bool IsNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Decimal digits only, and at least one, so an empty field is refused rather than read as 0.
bool IsDigitText(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Characters that may stand after a constant's code.
bool EndsConstant(char c) {
  // A dot is not among them, so a code followed by "." is left as it stands.
  return std::string_view("+-/*,()[]").find(c) != std::string_view::npos;
}

// Characters after which a "(" opens a parenthesis rather than a call.
bool OpensParenthesis(char c) {
  // After any other character, such as a letter, a digit or ")", the "(" is read as a function
  // call, and RESUFUNCIONES gives up on the expression.
  return std::string_view("+-/*,([").find(c) != std::string_view::npos;
}

// Outside groups the comma stays inside a piece, so "MAX(A,B)" yields the pieces "MAX" and "A,B".
// Inside [low,high,test,result] the comma separates the four parts.
bool IsTermSeparator(char c, bool in_group) {
  if (std::string_view("().+-*/[]").find(c) != std::string_view::npos) {
    return true;
  }
  return in_group && c == ',';
}

// The pieces of `expr` that are terms, with whether each is in a group.
template <typename Visit>
void ForEachPiece(std::string_view expr, Visit visit) {
  // in_group changes only after the piece before the separator has been flushed. The piece ending
  // at "[" is therefore reported as outside the group, and the piece ending at "]" as inside it.
  bool in_group = false;
  size_t start = 0;
  auto flush = [&](size_t end) {
    // Two adjacent separators leave an empty piece, which is never reported.
    if (end > start) visit(start, end, in_group);
  };
  for (size_t i = 0; i < expr.size(); ++i) {
    char c = expr[i];
    if (!IsTermSeparator(c, in_group)) continue;
    flush(i);
    if (c == '[') in_group = true;
    if (c == ']') in_group = false;
    start = i + 1;
  }
  flush(expr.size());
}

// A piece made only of digits and dots is a number. Anything else, for example "A,B" or "1E5",
// counts as a term.
bool IsTerm(std::string_view piece) {
  for (char c : piece) {
    if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.') return true;
  }
  return false;
}

// Each round replaces the first TASACAMBIO(...) found and searches again from the start, so the
// loop ends only when none is left. The currency is the trimmed text up to the first ")" after the
// call.
bool ReplaceRates(const FunctionInputs& in, std::string* expr) {
  static constexpr std::string_view kName = "TASACAMBIO(";
  while (true) {
    std::string upper = Upper1252(*expr);
    size_t at = upper.find(kName);
    if (at == std::string::npos) return true;
    size_t close = upper.find(')', at);
    // An unclosed call, a missing rate callback or a currency without a rate makes the whole
    // expression not computable.
    if (close == std::string::npos) return false;
    std::string currency =
        Trim(upper.substr(at + kName.size(), close - at - kName.size()));
    double rate = 0;
    if (!in.rate || !in.rate(currency, &rate)) return false;
    expr->replace(at, close + 1 - at, NumberText(rate));
  }
}

void ReplaceConstants(const FunctionInputs& in, std::string* expr) {
  if (in.constants == nullptr) return;
  // The count covers all constants together. When a 21st whole match is found, the pass stops,
  // too_many is called and the rest of the text stays unreplaced.
  int done = 0;
  for (const GroupConstant& k : *in.constants) {
    if (k.code.empty()) continue;
    size_t at = 0;
    while ((at = expr->find(k.code, at)) != std::string::npos) {
      size_t after = at + k.code.size();
      // A whole match has nothing name-like before it and an operator, comma, bracket or the end
      // after it. For example, code "K1" is replaced in "K1*2" but not in "AK1*2" or "K12".
      bool whole = (at == 0 || !IsNameChar((*expr)[at - 1])) &&
                   (after == expr->size() || EndsConstant((*expr)[after]));
      if (!whole) {
        at = after;
        continue;
      }
      if (done == kMaxConstantReplacements) {
        if (in.too_many) in.too_many();
        return;
      }
      std::string value = NumberText(k.value);
      expr->replace(at, k.code.size(), value);
      // The search resumes past the inserted number, so digits of the value are never matched
      // again as part of a code.
      at += value.size();
      ++done;
    }
  }
}

// Dates and times inside one group's text; false when not computable.
bool ResolveGroupDates(const FunctionInputs& in, std::string* body) {
  // These markers are found by plain search anywhere in the group text.
  for (const char* document : {"FE", "F1V", "FUV", "DIFF("}) {
    if (body->find(document) != std::string::npos) return false;
  }
  size_t at = 0;
  // A date needs exactly "F(DD/MM/YY)": 11 characters, with "/" at offsets 4 and 7 and ")" at
  // offset 10. For example, F(05/03/24) becomes 5 + 3*31 + 24*365 = 8858.
  while ((at = body->find("F(", at)) != std::string::npos) {
    if (at > 0 && IsNameChar((*body)[at - 1])) {
      at += 2;
      continue;  // a call: the call test decides
    }
    std::string value;
    if (body->compare(at, 6, "F(HOY)") == 0) {
      value = std::to_string(in.today);
      body->replace(at, 6, value);
    } else if (at + 11 <= body->size() && (*body)[at + 10] == ')' &&
               (*body)[at + 4] == '/' && (*body)[at + 7] == '/') {
      std::string d = body->substr(at + 2, 2);
      std::string m = body->substr(at + 5, 2);
      std::string y = body->substr(at + 8, 2);
      if (!IsDigitText(d) || !IsDigitText(m) || !IsDigitText(y)) return false;
      int dd = std::stoi(d), mm = std::stoi(m), yy = std::stoi(y);
      if (dd < 1 || dd > 31 || mm < 1 || mm > 12 || yy == 0) return false;
      value = std::to_string(DayNumber(dd, mm, yy));
      body->replace(at, 11, value);
    } else {
      return false;
    }
    // The search continues after the inserted number.
    at += value.size();
  }
  at = 0;
  while ((at = body->find("H(", at)) != std::string::npos) {
    if (at > 0 && IsNameChar((*body)[at - 1])) {
      at += 2;
      continue;
    }
    size_t close = body->find(')', at);
    if (close == std::string::npos) return false;
    std::string inner = body->substr(at + 2, close - at - 2);
    int seconds = 0;
    // H(AHORA), or any H( whose third inner character is "/", takes the current time. H(HH:MM)
    // gives HH*3600 + MM*60, so H(14:30) becomes 52200.
    if (inner == "AHORA" || (at + 4 < body->size() && (*body)[at + 4] == '/')) {
      seconds = in.now_seconds;
    } else if (inner.size() == 5 && inner[2] == ':' &&
               IsDigitText(inner.substr(0, 2)) &&
               IsDigitText(inner.substr(3, 2))) {
      int h = std::stoi(inner.substr(0, 2));
      int m = std::stoi(inner.substr(3, 2));
      if (h > 23 || m > 59) return false;
      seconds = h * 3600 + m * 60;
    } else {
      return false;
    }
    std::string value = std::to_string(seconds);
    body->replace(at, close + 1 - at, value);
    at += value.size();
  }
  return true;
}

}  // namespace

// year % 100 keeps two digits only, so 2024 and 24 give the same number.
int DayNumber(int day, int month, int year) {
  return day + month * 31 + (year % 100) * 365;
}

// A chain is a run of groups with nothing between them. For example, "[a][b]+[c]" gives two
// chains: begin 0, end 6 and begin 7, end 10.
bool FindChains(std::string_view expr, std::vector<BracketChain>* chains) {
  chains->clear();
  size_t i = 0;
  while (i < expr.size()) {
    // A "]" met outside any group is stray.
    if (expr[i] == ']') return false;
    if (expr[i] != '[') {
      ++i;
      continue;
    }
    BracketChain chain;
    chain.begin = i;
    while (i < expr.size() && expr[i] == '[') {
      size_t close = expr.find_first_of("[]", i + 1);
      // A "[" met before the closing "]" means the groups are nested, and that is refused.
      if (close == std::string_view::npos || expr[close] != ']') return false;
      chain.groups.emplace_back(expr.substr(i + 1, close - i - 1));
      i = close + 1;
    }
    chain.end = i;
    chains->push_back(std::move(chain));
  }
  return true;
}

bool RESUFUNCIONES(const FunctionInputs& in, std::string* expr) {
  // Rates are replaced before constants, and date markers are handled only inside bracket groups.
  if (!ReplaceRates(in, expr)) return false;
  ReplaceConstants(in, expr);
  std::vector<BracketChain> chains;
  if (!FindChains(*expr, &chains)) return false;
  // Rewrite the groups from the last, so earlier offsets stay right.
  for (size_t c = chains.size(); c-- > 0;) {
    std::string text;
    for (std::string& body : chains[c].groups) {
      // Each body is rewritten in place and then joined back with its brackets.
      if (!ResolveGroupDates(in, &body)) return false;
      text += "[" + body + "]";
    }
    expr->replace(chains[c].begin, chains[c].end - chains[c].begin, text);
  }
  // This check runs last, once rates and dates are gone. A "(" at position 0 is never checked.
  for (size_t i = 1; i < expr->size(); ++i) {
    if ((*expr)[i] == '(' && !OpensParenthesis((*expr)[i - 1])) return false;
  }
  return true;
}

std::vector<std::string> SACATERMINOS(std::string_view expr) {
  std::vector<std::string> terms;
  ForEachPiece(expr, [&](size_t b, size_t e, bool) {
    std::string piece(expr.substr(b, e - b));
    if (!IsTerm(piece)) return;
    for (const std::string& t : terms) {
      if (t == piece) return;
    }
    terms.push_back(std::move(piece));
  });
  return terms;
}

// Unlike SACATERMINOS, every occurrence is kept, repeats included, in text order.
std::vector<std::pair<std::string, bool>> DONDELASVAR(std::string_view expr) {
  std::vector<std::pair<std::string, bool>> names;
  ForEachPiece(expr, [&](size_t b, size_t e, bool in_group) {
    std::string piece(expr.substr(b, e - b));
    if (IsTerm(piece)) names.push_back({std::move(piece), in_group});
  });
  return names;
}

// The text between terms is copied unchanged and each term becomes "1". For example,
// "A*2+[0,9,B,C]" becomes "1*2+[0,9,1,1]".
std::string AUNOTODASLASVAR(std::string_view expr) {
  std::string out;
  size_t copied = 0;
  ForEachPiece(expr, [&](size_t b, size_t e, bool) {
    if (!IsTerm(expr.substr(b, e - b))) return;
    out.append(expr.substr(copied, b - copied));
    out += '1';
    copied = e;
  });
  out.append(expr.substr(copied));
  return out;
}

bool ResolveChains(std::string* expr, bool test_is_low) {
  std::vector<BracketChain> chains;
  if (!FindChains(*expr, &chains)) return false;
  // Chains are replaced from the last one, so the begin/end offsets of earlier chains stay valid.
  // For example, "[0,10,12,5][10,20,12,7]" becomes "7", because only the second group has low <=
  // test <= high.
  for (size_t c = chains.size(); c-- > 0;) {
    std::string chosen;
    for (const std::string& body : chains[c].groups) {
      std::vector<std::string> parts = SplitGroupParts(body);
      if (parts.size() != 4) return false;
      double low = PORMACRO(parts[0]);
      double high = PORMACRO(parts[1]);
      double test = test_is_low ? low : PORMACRO(parts[2]);
      if (chosen.empty() && low <= test && test <= high) chosen = parts[3];
    }
    // When no group holds, the chain becomes "0".
    if (chosen.empty()) chosen.push_back('0');
    expr->replace(chains[c].begin, chains[c].end - chains[c].begin, chosen);
  }
  return true;
}

double PORMACRO(std::string_view expr) {
  double value = 0;
  ComputeLocally(expr, &value);
  return value;
}

// The value is zeroed on entry and again on failure, so a parse error and an evaluation error both
// leave 0.
bool ComputeLocally(std::string_view expr, double* value) {
  *value = 0;
  auto tree = ParseExpression(expr);
  if (tree && EvaluateExpression(**tree, value)) return true;
  *value = 0;
  return false;
}

bool HasLetter(std::string_view text) {
  for (char c : text) {
    if (std::isalpha(static_cast<unsigned char>(c))) return true;
  }
  return false;
}

// The scan goes left to right, and a match not bounded on both sides is skipped over its whole
// length. Replacing "A" with "5" in "AB+A" gives "AB+5". An empty term returns the text unchanged.
std::string ReplaceTerm(std::string_view expr, std::string_view term,
                        std::string_view value) {
  auto bound = [](char c) {
    return std::string_view("()+-*/,[]").find(c) != std::string_view::npos;
  };
  std::string out;
  size_t i = 0;
  size_t at = 0;
  while (!term.empty() &&
         (at = expr.find(term, at)) != std::string_view::npos) {
    size_t after = at + term.size();
    if ((at == 0 || bound(expr[at - 1])) &&
        (after == expr.size() || bound(expr[after]))) {
      out.append(expr.substr(i, at - i)).append(value);
      i = after;
    }
    at = after;
  }
  out.append(expr.substr(i));
  return out;
}

}  // namespace kelmar
