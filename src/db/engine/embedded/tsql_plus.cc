// The `+`, `/` and `%` operators of the dialect, rewritten into the
// engine's functions (the last of the expression passes, tsql_expr.cc).
#include <string>
#include <utility>

#include "db/engine/embedded/collation.h"
#include "db/engine/embedded/tsql_internal.h"

namespace kelmar {
namespace tsql {
namespace {

//   SELECT K + V, 1 + 2, 'x' + - 3 * N
//     becomes
//   SELECT tsql_add(K,V), tsql_add(1,2), tsql_add('x',- 3 * N)
// T-SQL's `+` concatenates text and adds numbers, chosen by the operands'
// types; SQLite's `+` always adds (and `||` always concatenates), and the
// types are known only when a row is read. tsql_add decides per value.
// The rewriter parses just enough precedence (unary signs, then * / %, then
// + -) to find the operands of each `+`; `-` stays SQLite's.
class PlusRewriter {
 public:
  explicit PlusRewriter(Nodes& v, int depth = 0) : v_(v), depth_(depth) {}

  // Rewrites v_[b, e) into `out`.
  Status Run(size_t b, size_t e, Nodes* out) {
    bool prev_operand = false;
    size_t i = b;
    while (i < e) {
      const Node& n = v_[i];
      bool unary =
          !prev_operand && (IsOp(n, "+") || IsOp(n, "-") || IsOp(n, "~"));
      if (unary || IsPrimaryStart(n)) {
        Term t;
        size_t j = ParseTerm(i, e, &t);
        if (j == i) {
          out->push_back(n);
          ++i;
          prev_operand = false;
          continue;
        }
        std::string acc = t.text;
        bool combined = t.changed;
        bool has_plus = false;
        while (j < e && (IsOp(v_[j], "+") || IsOp(v_[j], "-"))) {
          Term u;
          size_t k = ParseTerm(j + 1, e, &u);
          if (k == j + 1) break;
          if (IsOp(v_[j], "+")) {
            acc = "tsql_add(" + acc + "," + u.text + ")";
            has_plus = true;
          } else {
            acc = acc + " - " + u.text;
          }
          combined = combined || u.changed;
          j = k;
        }
        if (has_plus) {
          // The sum of two texts is text: it compares under the engine's
          // collation like a column would (a number ignores a collation).
          out->push_back(
              RawNode("(" + acc + " COLLATE " + kTextCollation + ")"));
        } else if (combined) {
          out->push_back(RawNode(acc));
        } else {
          for (size_t k = i; k < j; ++k) out->push_back(v_[k]);
        }
        i = j;
        prev_operand = true;
        if (error_.size()) return Status::Error(error_);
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
  struct Term {
    std::string text;
    bool changed = false;
  };

  bool IsPrimaryStart(const Node& n) const {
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
      Status st = PlusRewriter(v_, depth_ + 1).Run(i + 1, k, &inner);
      if (!st.ok()) {
        error_ = st.message();
        return 0;
      }
      // A CASE over columns has no collation in SQLite: give it the
      // engine's, as the server compares a CASE of text like its columns.
      t->text += "(CASE " + Serialize(inner) + " END COLLATE ";
      t->text += kTextCollation;
      t->text += ")";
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
      } else {
        // a / b   becomes   tsql_div(a,b): SQLite divides by zero to NULL
        // where the server fails the statement (functions.cc).
        t->text = (IsOp(v_[j], "/") ? "tsql_div(" : "tsql_mod(") + t->text +
                  "," + u.text + ")";
        t->changed = true;
      }
      t->changed = t->changed || u.changed;
      j = k;
    }
    return j;
  }

  Nodes& v_;
  int depth_;
  std::string error_;
};

}  // namespace

Status PassPlus(Nodes& v) {
  bool work = false;
  for (Node& n : v) {
    if (n.kind == Node::kGroup) {
      Status st = PassPlus(n.kids);
      if (!st.ok()) return st;
    } else if (IsOp(n, "+") || IsOp(n, "/") || IsOp(n, "%") ||
               IsWord(n, "CASE")) {
      work = true;
    }
  }
  // Most lists hold none of these: leave them as they are.
  if (!work) return Status::OK();
  Nodes out;
  Status st = PlusRewriter(v).Run(0, v.size(), &out);
  if (!st.ok()) return st;
  v = std::move(out);
  return Status::OK();
}

}  // namespace tsql
}  // namespace kelmar
