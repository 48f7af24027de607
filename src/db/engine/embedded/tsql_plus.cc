// The `+`, `/` and `%` operators of the dialect, rewritten into the
// engine's functions (the last of the expression passes, tsql_expr.cc).
#include <string>
#include <utility>

#include "db/engine/embedded/collation.h"
#include "db/engine/embedded/tsql_internal.h"

// GCC 12 warns falsely on short literals joined to strings (its bug 105329),
// depending on how much it inlines here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

namespace kelmar {
namespace tsql {
namespace {

// A node that can begin an operand: a value, a name, a call, a group.
bool IsPrimaryStart(const Node& n) {
  switch (n.kind) {
    case Node::kGroup:
    case Node::kRaw:
      return true;
    case Node::kMarker:
      return false;
    case Node::kTok:
      break;
  }
  if (n.tok.kind == TsqlToken::kOp) return false;
  if (n.tok.kind != TsqlToken::kName) return true;
  if (n.tok.upper == "CASE" || n.tok.upper == "NULL") return true;
  return n.tok.upper.empty() || !Keywords().count(n.tok.upper);
}

//   SELECT K + V, 1 + 2 * N, A / B - C, A % B
//     becomes
//   SELECT (K -> V) COLLATE c, (1 -> (2 * N)) COLLATE c, A ->> B - C,
//          (B REGEXP A)
// T-SQL's `+` concatenates text and adds numbers, chosen by the operands'
// types; SQLite's `+` always adds (and `||` always concatenates), and the
// types are known only when a row is read, so the engine's functions decide
// per value (functions.h). They are reached through the operators SQLite
// hands to a function of the same name (`->`, `->>`, REGEXP) rather than
// through calls: a call costs SQLite's parser about twice the stack of an
// operator, so `(1 + (1 + ...))` or a SELECT of a few dozen concatenations
// would fail with "parser stack overflow" at half the depth SQLite itself
// takes. `->` and `->>` bind tighter than `*`, so their operands are
// parenthesised unless they are single values; REGEXP binds looser than any
// arithmetic and always gets its own parentheses. `X REGEXP Y` calls
// regexp(Y, X), hence the operands of `%` in reverse.
// The rewriter parses just enough precedence (unary signs, then * / %, then
// + -) to find the operands; `-` and `*` stay SQLite's.
class PlusRewriter {
 public:
  // `bounded`: v_[b, e) of Run is a whole parenthesised group or CASE body,
  // so its ends need no parentheses of their own. `collate_after`, when
  // given, is set when the group's text must be followed by a COLLATE.
  PlusRewriter(Nodes& v, bool bounded, bool* collate_after = nullptr,
               int depth = 0)
      : v_(v),
        bounded_(bounded),
        collate_after_(collate_after),
        depth_(depth) {}

  // Rewrites v_[b, e) into `out`.
  Status Run(size_t b, size_t e, Nodes* out) {
    bool prev_operand = false;
    size_t i = b;
    while (i < e) {
      const Node& n = v_[i];
      bool unary =
          !prev_operand && (IsOp(n, "+") || IsOp(n, "-") || IsOp(n, "~"));
      if (unary || IsPrimaryStart(n)) {
        Term acc;
        size_t j = ParseTerm(i, e, &acc);
        if (j == i) {
          out->push_back(n);
          ++i;
          prev_operand = false;
          continue;
        }
        bool has_plus = false;
        bool last_plus = false;
        while (j < e && (IsOp(v_[j], "+") || IsOp(v_[j], "-"))) {
          Term u;
          size_t k = ParseTerm(j + 1, e, &u);
          if (k == j + 1) break;
          if (IsOp(v_[j], "+")) {
            acc.text = Operand(acc, kArrow) + " -> " + Operand(u, kPrimary);
            acc.level = kArrow;
            has_plus = last_plus = true;
          } else {
            // A quotient in parentheses: a COLLATE written after the chain
            // then takes all of it, not its divisor alone (see below).
            acc.text += " - ";
            acc.text += u.level == kArrow ? "(" + u.text + ")" : u.text;
            acc.level = kSum;
            last_plus = false;
          }
          acc.wrapped = false;
          acc.changed = acc.changed || u.changed;
          j = k;
        }
        if (!error_.empty()) return Status::Error(error_);
        bool whole = bounded_ && i == b && j == e;
        std::string text = acc.text;
        Level level = acc.level;
        if (has_plus) {
          // The sum of two texts is text: it compares under the engine's
          // collation like a column would (a number ignores a collation).
          // The COLLATE goes around the last sum, never on an operand: a
          // COLLATE over constant calls makes SQLite compute them before
          // the statement runs, even in a CASE branch never taken.
          if (!last_plus) {
            text += Collated();
          } else if (whole && collate_after_ != nullptr) {
            // Written after the group's own parentheses: one pair fewer
            // for each level of `(1 + (1 + ...))`.
            *collate_after_ = true;
          } else {
            text = "(" + text + ")" + Collated();
            level = kPrimary;
          }
        }
        if (has_plus || acc.changed) {
          if (whole && acc.wrapped) {
            text = text.substr(1, text.size() - 2);
          } else if (level != kPrimary && !whole &&
                     !(LooseBefore(b, i) && LooseAfter(j, e))) {
            text = "(" + text + ")";
          }
          out->push_back(RawNode(std::move(text)));
        } else {
          for (size_t k = i; k < j; ++k) out->push_back(v_[k]);
        }
        i = j;
        prev_operand = true;
        continue;
      }
      out->push_back(n);
      prev_operand = false;
      ++i;
    }
    if (!error_.empty()) return Status::Error(error_);
    return Status::OK();
  }

 private:
  // How loosely rewritten text binds, tightest first: a single value (a
  // signed primary, a call, a CASE, anything parenthesised), a chain of
  // `->`/`->>`, a product, a sum or difference.
  enum Level { kPrimary, kArrow, kProduct, kSum };

  struct Term {
    std::string text;
    Level level = kPrimary;
    bool changed = false;
    // `text` is "(" + something whole + ")", parentheses this pass added.
    bool wrapped = false;
  };

  static const std::string& Collated() {
    static const std::string s = std::string(" COLLATE ") + kTextCollation;
    return s;
  }

  // `t` as an operand that must bind at least as tightly as `level`.
  static std::string Operand(const Term& t, Level level) {
    if (t.level <= level) return t.text;
    return "(" + t.text + ")";
  }

  // Whether a neighbour binds more loosely than any arithmetic in SQLite,
  // so that rewritten text next to it needs no parentheses: a comma, a
  // comparison, the bitwise operators or a keyword. COLLATE binds tighter:
  // "A + B COLLATE x" collates the whole sum.
  static bool Loose(const Node& n) {
    if (n.kind != Node::kTok) return false;
    if (n.tok.kind == TsqlToken::kOp) {
      static const char* const kLoose[] = {",",  ";",  "=",  "<",  ">",
                                           "<=", ">=", "<>", "!=", "!<",
                                           "!>", "&",  "|",  "^"};
      for (const char* op : kLoose) {
        if (n.tok.text == op) return true;
      }
      return false;
    }
    return n.tok.kind == TsqlToken::kName && !n.tok.upper.empty() &&
           n.tok.upper != "COLLATE" && Keywords().count(n.tok.upper);
  }
  bool LooseBefore(size_t b, size_t i) const {
    return i == b ? bounded_ : Loose(v_[i - 1]);
  }
  bool LooseAfter(size_t j, size_t e) const {
    return j == e ? bounded_ : Loose(v_[j]);
  }

  size_t ParsePrimary(size_t i, size_t e, Term* t) {
    while (i < e &&
           (IsOp(v_[i], "+") || IsOp(v_[i], "-") || IsOp(v_[i], "~"))) {
      // "- - 19" written as "--19" would start a comment: keep a blank.
      t->text += v_[i].tok.text;
      t->text += ' ';
      ++i;
    }
    if (i >= e || !IsPrimaryStart(v_[i])) return 0;
    const Node& n = v_[i];
    if (IsWord(n, "CASE")) {
      int depth = 0;
      size_t k = i;
      for (; k < e; ++k) {
        if (IsWord(v_[k], "CASE")) ++depth;
        if (IsWord(v_[k], "END") && --depth == 0) break;
      }
      if (k >= e) {
        error_ = "Incorrect syntax near 'CASE'.";
        return 0;
      }
      if (depth_ >= kMaxNesting) {
        error_ = kTooDeep;
        return 0;
      }
      Nodes inner;
      Status st =
          PlusRewriter(v_, true, nullptr, depth_ + 1).Run(i + 1, k, &inner);
      if (!st.ok()) {
        error_ = st.message();
        return 0;
      }
      // A CASE over columns has no collation in SQLite: give it the
      // engine's, as the server compares a CASE of text like its columns.
      // COLLATE binds tighter than any operator, so no parentheses (each
      // pair would cost a level of SQLite's parser stack).
      t->text += "CASE " + Serialize(inner) + " END" + Collated();
      t->changed = true;
      return k + 1;
    }
    t->text += NodeSql(n);
    ++i;
    if ((n.kind == Node::kRaw || IsName(n)) && i < e &&
        v_[i].kind == Node::kGroup) {
      t->text += NodeSql(v_[i]);
      ++i;
    }
    return i;
  }

  size_t ParseTerm(size_t i, size_t e, Term* t) {
    size_t j = ParsePrimary(i, e, t);
    if (!j) return i;
    while (j < e &&
           (IsOp(v_[j], "*") || IsOp(v_[j], "/") || IsOp(v_[j], "%"))) {
      Term u;
      size_t k = ParsePrimary(j + 1, e, &u);
      if (!k) break;
      if (IsOp(v_[j], "*")) {
        t->text += " * " + u.text;
        t->level = kProduct;
        t->wrapped = false;
      } else if (IsOp(v_[j], "/")) {
        // SQLite divides by zero to NULL where the server fails the
        // statement (functions_convert.cc).
        t->text = Operand(*t, kArrow) + " ->> " + u.text;
        t->level = kArrow;
        t->wrapped = false;
        t->changed = true;
      } else {
        t->text = "(" + u.text + " REGEXP " + t->text + ")";
        t->level = kPrimary;
        t->wrapped = true;
        t->changed = true;
      }
      t->changed = t->changed || u.changed;
      j = k;
    }
    return j;
  }

  Nodes& v_;
  bool bounded_;
  bool* collate_after_;
  int depth_;
  std::string error_;
};

// The engine's operator functions answer to these names too; a query that
// calls them by name is refused as the server refuses an unknown function.
bool CallsOperatorFunction(const Nodes& v, size_t i) {
  if (!IsName(v[i]) || !IsGroupAt(v, i + 1)) return false;
  const std::string name = ObjectName(v[i].tok);
  return name == "->" || name == "->>" || SameName(name, "regexp");
}

// Whether a COLLATE may follow the group v[i]: where it stands for a value
// as an operand, not for a list (IN, VALUES) or a call's arguments.
bool TakesCollateAfter(const Nodes& v, size_t i, bool bounded) {
  if (i == 0) return bounded;
  const Node& p = v[i - 1];
  if (p.kind != Node::kTok) return false;
  if (p.tok.kind == TsqlToken::kOp) {
    if (p.tok.text == "," || p.tok.text == ";") return false;
    // After a sign, the COLLATE would take the signed value instead.
    if (p.tok.text == "+" || p.tok.text == "-" || p.tok.text == "~")
      return i >= 2 && (IsPrimaryStart(v[i - 2]) || IsWord(v[i - 2], "END"));
    return true;
  }
  static const char* const kBefore[] = {"SELECT", "WHERE", "AND",    "OR",
                                        "NOT",    "THEN",  "ELSE",   "WHEN",
                                        "ON",     "BY",    "HAVING", "CASE"};
  for (const char* w : kBefore) {
    if (IsWord(p, w)) return true;
  }
  return false;
}

Status PassPlus(Nodes& v, bool bounded, bool* collate_after) {
  bool work = false;
  for (size_t i = 0; i < v.size(); ++i) {
    Node& n = v[i];
    if (CallsOperatorFunction(v, i)) {
      return Status::Error("'" + ObjectName(n.tok) +
                           "' is not a recognized built-in function name.");
    }
    if (n.kind == Node::kGroup) {
      bool after = false;
      Status st = PassPlus(n.kids, true,
                           TakesCollateAfter(v, i, bounded) ? &after : nullptr);
      if (!st.ok()) return st;
      if (after) n.raw = std::string(" COLLATE ") + kTextCollation;
    } else if (IsOp(n, "+") || IsOp(n, "/") || IsOp(n, "%") ||
               IsWord(n, "CASE")) {
      work = true;
    }
  }
  // Most lists hold none of these: leave them as they are.
  if (!work) return Status::OK();
  Nodes out;
  Status st = PlusRewriter(v, bounded, collate_after).Run(0, v.size(), &out);
  if (!st.ok()) return st;
  v = std::move(out);
  return Status::OK();
}

}  // namespace

Status PassPlus(Nodes& v) { return PassPlus(v, false, nullptr); }

}  // namespace tsql
}  // namespace kelmar
