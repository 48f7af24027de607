// The column hints of a SELECT: whether each result column is named, and
// its type as SQL Server settles it before any row (result_types.h), from
// the declared types of the tables, derived tables and common table
// expressions it reads.
#include <string>
#include <utility>
#include <vector>

#include "db/engine/embedded/tsql_internal.h"

namespace kelmar {
namespace tsql {
namespace {

// A column a source offers to "*" and to name lookups, with the type it carries into expressions.
struct SourceColumn {
  std::string name;
  StaticType type;
};

// A table, view, derived table or common table expression of a FROM.
struct Source {
  std::string name;  // its alias, else its own name
  std::vector<SourceColumn> columns;
  bool known = true;  // false: its columns cannot be told
};

// Resolve searches these sources first, then follows outer to reach the queries that enclose a
// correlated subquery.
struct Scope {
  std::vector<Source> sources;
  const Scope* outer = nullptr;  // the query a subquery is part of
};

// named is false for an expression without an alias, which the server leaves unnamed; type may be
// unknown.
struct Item {
  std::string name;
  bool named = true;
  StaticType type;
};

// Words that end a table reference, so ReadFrom never takes one of them as a table name or an
// alias.
bool IsClauseWord(const Node& n) {
  static const char* const kWords[] = {
      "WHERE",  "GROUP",     "HAVING", "ORDER", "OPTION", "FOR",   "UNION",
      "EXCEPT", "INTERSECT", "JOIN",   "INNER", "LEFT",   "RIGHT", "FULL",
      "CROSS",  "OUTER",     "ON",     "WITH",  "APPLY",  "INTO",  "FROM"};
  for (const char* w : kWords) {
    if (IsWord(n, w)) return true;
  }
  return false;
}

bool IsOperatorToken(const Node& n) {
  return n.kind == Node::kTok && n.tok.kind == TsqlToken::kOp;
}

// Whether a select-list item ends in an alias ("expr AS name", "expr name",
// "(...) name"): a one-part name that is no keyword, after AS, a group or
// a token that is no operator.
bool EndsWithAlias(const Nodes& item) {
  // Example: "price * 2 total" ends in the name total after the number 2, so it has an alias; "a +
  // b" does not, since b follows the operator "+".
  size_t n = item.size();
  if (n < 2) return false;
  const Node& last = item[n - 1];
  const Node& before = item[n - 2];
  return IsName(last) && last.tok.parts.size() == 1 &&
         !Keywords().count(last.tok.upper) &&
         (IsWord(before, "AS") || before.kind == Node::kGroup ||
          (before.kind == Node::kTok && before.tok.kind != TsqlToken::kOp));
}

// Types a query's result columns by walking the token tree; depth_ counts Query and Expr nesting
// together, and ctes_ holds the common table expressions in reach, pushed by ReadCtes and dropped
// when their query ends.
class Typer {
 public:
  explicit Typer(TableLookup* lookup) : lookup_(lookup) {}

  // The columns of the query v[b, e) (WITH, UNION and all); false when its
  // shape is not understood.
  bool Query(const Nodes& v, size_t b, size_t e, const Scope* outer,
             std::vector<Item>* out) {
    // Past kMaxNesting the query fails so hostile nesting cannot exhaust the stack; depth_ is
    // restored on every path.
    if (++depth_ > kMaxNesting) return false;
    bool ok = QueryAtDepth(v, b, e, outer, out);
    --depth_;
    return ok;
  }

 private:
  bool QueryAtDepth(const Nodes& v, size_t b, size_t e, const Scope* outer,
                    std::vector<Item>* out) {
    // The CTEs this WITH adds are visible only inside this query; the resize below drops them
    // again.
    size_t ctes_before = ctes_.size();
    if (IsWordAt(v, b, "WITH") && !ReadCtes(v, &b, e, outer)) return false;
    // Branches of UNION, EXCEPT and INTERSECT: the first names the
    // columns, all of them give the types.
    bool ok = true;
    bool first = true;
    size_t start = b;
    // The loop runs up to i == e so the last branch, which has no compound word after it, is read
    // too. Example: "SELECT 1 UNION ALL SELECT 2.5" splits at UNION, ALL is skipped, and the
    // column takes the Highest of both branches' types.
    for (size_t i = b; i <= e && ok; ++i) {
      if (i < e && !IsCompoundWord(v[i])) continue;
      size_t bb = start, be = i;
      start = i + 1;
      if (IsWordAt(v, start, "ALL")) ++start;
      std::vector<Item> branch;
      // A branch that is one parenthesised group is a whole query of its own, WITH and compounds
      // included.
      if (be - bb == 1 && v[bb].kind == Node::kGroup) {
        ok = Query(v[bb].kids, 0, v[bb].kids.size(), outer, &branch);
      } else {
        ok = Select(v, bb, be, outer, &branch);
      }
      if (!ok) break;
      if (first) {
        *out = std::move(branch);
        first = false;
        continue;
      }
      if (branch.size() != out->size()) {
        ok = false;
        break;
      }
      for (size_t c = 0; c < out->size(); ++c)
        (*out)[c].type = Highest((*out)[c].type, branch[c].type);
    }
    ctes_.resize(ctes_before);
    // first stays true only when the first branch failed, so no columns come out.
    return ok && !first;
  }

  // WITH x [(a, b)] AS (query) [, ...]: leaves *b on the query that uses
  // them.
  bool ReadCtes(const Nodes& v, size_t* b, size_t e, const Scope* outer) {
    // Each CTE is typed with the earlier ones already in ctes_, so a later one can read an earlier
    // one.
    size_t i = *b + 1;
    while (i < e) {
      if (!IsName(v[i])) return false;
      Source cte;
      cte.name = ObjectName(v[i].tok);
      ++i;
      const Node* names = nullptr;
      if (IsGroupAt(v, i)) names = &v[i++];
      if (!IsWordAt(v, i, "AS") || !IsGroupAt(v, i + 1)) return false;
      std::vector<Item> items;
      const Nodes& body = v[i + 1].kids;
      // A body that cannot be typed still registers the name, marked unknown, so a reference to it
      // fails rather than reaching a table of that name.
      cte.known = Query(body, 0, body.size(), outer, &items);
      for (Item& it : items) cte.columns.push_back({it.name, it.type});
      if (names) Rename(*names, &cte);
      ctes_.push_back(std::move(cte));
      i += 2;
      if (i < e && IsOp(v[i], ",")) {
        ++i;
        continue;
      }
      break;
    }
    *b = i;
    // False when nothing follows the last CTE, since WITH must lead into a query.
    return i < e;
  }

  static void Rename(const Node& list, Source* s) {
    std::vector<Nodes> names = SplitCommas(list.kids, 0, list.kids.size());
    // A column list whose count differs from the query's makes the source unknown; an entry that
    // is not a plain name keeps the query's own name.
    if (!s->known || names.size() != s->columns.size()) {
      s->known = false;
      return;
    }
    for (size_t c = 0; c < names.size(); ++c) {
      if (names[c].size() == 1 && IsName(names[c][0]))
        s->columns[c].name = ObjectName(names[c][0].tok);
    }
  }

  // One SELECT v[b, e).
  bool Select(const Nodes& v, size_t b, size_t e, const Scope* outer,
              std::vector<Item>* out) {
    if (!IsWordAt(v, b, "SELECT")) return false;
    size_t i = b + 1;
    if (IsWordAt(v, i, "DISTINCT") || IsWordAt(v, i, "ALL")) ++i;
    // i += 2 skips TOP and its count, which is one node whether a number or a parenthesised group.
    if (IsWordAt(v, i, "TOP")) {
      i += 2;
      if (IsWordAt(v, i, "PERCENT")) ++i;
      if (IsWordAt(v, i, "WITH") && IsWordAt(v, i + 1, "TIES")) i += 2;
    }
    // The list ends at the first clause word; FROM is then searched from there, so an INTO target
    // is not read as a source.
    size_t list_end = i;
    while (list_end < e && !IsWord(v[list_end], "FROM") &&
           !IsWord(v[list_end], "INTO") && !IsWord(v[list_end], "ORDER") &&
           !IsWord(v[list_end], "WHERE") && !IsOp(v[list_end], ";"))
      ++list_end;
    Scope scope;
    scope.outer = outer;
    size_t from = list_end;
    while (from < e && !IsWord(v[from], "FROM")) ++from;
    // The FROM is read before the list so items can resolve columns; without a FROM the scope has
    // no sources and names resolve only in outer scopes.
    if (from < e) ReadFrom(v, from + 1, e, outer, &scope);
    for (Nodes& item : SplitCommas(v, i, list_end)) {
      if (!SelectItem(item, scope, out)) return false;
    }
    return true;
  }

  void ReadFrom(const Nodes& v, size_t i, size_t e, const Scope* outer,
                Scope* scope) {
    // expect is true where a table reference may start: at the beginning and after a comma, JOIN
    // or APPLY; everything between, such as ON conditions and join words, is skipped.
    bool expect = true;
    while (i < e) {
      const Node& n = v[i];
      if (IsWord(n, "WHERE") || IsWord(n, "GROUP") || IsWord(n, "HAVING") ||
          IsWord(n, "ORDER") || IsWord(n, "OPTION") || IsOp(n, ";"))
        return;
      if (!expect) {
        expect = IsOp(n, ",") || IsWord(n, "JOIN") || IsWord(n, "APPLY");
        ++i;
        continue;
      }
      expect = false;
      Source src;
      bool derived = false;
      // A derived table is typed with the outer scope, not this FROM's, so it cannot see its
      // sibling sources.
      if (n.kind == Node::kGroup) {
        derived = true;
        std::vector<Item> items;
        src.known = Query(n.kids, 0, n.kids.size(), outer, &items);
        for (Item& it : items) src.columns.push_back({it.name, it.type});
      } else if (IsName(n) && !IsClauseWord(n)) {
        src.name = ObjectName(n.tok);
        // Runs before the alias is read, so the lookup uses the object's own name; an alias then
        // replaces src.name for "T.*" and Resolve.
        Table(n.tok, &src);
      } else {
        src.known = false;
      }
      ++i;
      if (IsWordAt(v, i, "AS")) ++i;
      // An alias must be a name that is neither a clause word nor a keyword: in "T JOIN U", JOIN
      // is not taken as T's alias.
      if (i < e && IsName(v[i]) && !IsClauseWord(v[i]) &&
          !Keywords().count(v[i].tok.upper)) {
        src.name = ObjectName(v[i].tok);
        ++i;
      }
      if (IsWordAt(v, i, "WITH") && IsGroupAt(v, i + 1)) {
        i += 2;  // table hints
      } else if (IsGroupAt(v, i)) {
        if (derived) Rename(v[i], &src);
        ++i;  // a derived table's column names, or "(NOLOCK)"
      }
      scope->sources.push_back(std::move(src));
    }
  }

  void Table(const TsqlToken& name, Source* src) {
    // Only a one-part name can be a CTE; searching from the back of ctes_ makes the latest
    // definition of a name win.
    if (MeaningfulParts(name).size() == 1) {
      for (auto it = ctes_.rbegin(); it != ctes_.rend(); ++it) {
        if (SameName(it->name, src->name)) {
          src->columns = it->columns;
          src->known = it->known;
          return;
        }
      }
    }
    // Without a lookup or a matching table the source is unknown, and a "*" or unresolved name
    // over it fails.
    const TableInfo* info = lookup_ ? lookup_->FindTable(src->name) : nullptr;
    if (!info) {
      src->known = false;
      return;
    }
    for (const TableColumn& c : info->columns) {
      // A view's computed column has no declared type.
      src->columns.push_back({c.name, DeclaredType(c.type)});
    }
  }

  bool SelectItem(const Nodes& item, const Scope& scope,
                  std::vector<Item>* out) {
    size_t n = item.size();
    // An empty item, as from "SELECT a,,b", fails the whole query.
    if (n == 0) return false;
    // "*" and "T.*" stand for the columns of the sources.
    if (n == 1 && (IsOp(item[0], "*") ||
                   (IsName(item[0]) && item[0].tok.parts.back() == "*"))) {
      // Holds the qualifier of "T.*"; empty for "*", which takes every source.
      std::string only;
      if (IsName(item[0])) {
        const TsqlToken& t = item[0].tok;
        only = t.parts.size() >= 2 ? t.parts[t.parts.size() - 2] : "";
      }
      bool any = false;
      for (const Source& s : scope.sources) {
        if (!only.empty() && !SameName(s.name, only)) continue;
        // One unknown source leaves the expanded columns' positions untold, so the query fails and
        // SelectHints falls back to NameHints.
        if (!s.known) return false;
        any = true;
        for (const SourceColumn& c : s.columns)
          out->push_back({c.name, true, c.type});
      }
      // False when no source matched, as for "*" without FROM or "X.*" naming no source.
      return any;
    }
    Item it;
    size_t expr_end = n;
    // Example: "t.col" without an alias is named col, its last part; "a + 1" gets no name.
    bool alias = EndsWithAlias(item);
    if (alias) {
      it.name = item[n - 1].tok.parts[0];
      // expr_end cuts off the alias and an AS before it, so the alias is not typed as part of the
      // expression.
      expr_end = n - (IsWord(item[n - 2], "AS") ? 2 : 1);
    } else if (n == 1 && IsName(item[0])) {
      it.name = item[0].tok.parts.back();
    }
    it.named = alias || (n == 1 && IsName(item[0]));
    it.type = Expr(item, 0, expr_end, scope);
    out->push_back(std::move(it));
    return true;
  }

  StaticType Expr(const Nodes& v, size_t b, size_t e, const Scope& scope) {
    // The depth is shared with Query, so subqueries and expressions count against one limit; past
    // it the type is unknown instead of a failure.
    if (++depth_ > kMaxNesting) {
      --depth_;
      return StaticType();
    }
    StaticType t = ExprAtDepth(v, b, e, scope);
    --depth_;
    return t;
  }

  StaticType ExprAtDepth(const Nodes& v, size_t b, size_t e,
                         const Scope& scope) {
    if (b >= e) return StaticType();
    // "x COLLATE name" is typed as x.
    if (e - b >= 3 && IsWord(v[e - 2], "COLLATE")) e -= 2;
    // The last operator outside CASE of the lowest precedence splits it.
    size_t add = e, mul = e;
    int cases = 0;
    for (size_t k = b; k < e; ++k) {
      const Node& n = v[k];
      if (IsWord(n, "CASE")) {
        ++cases;
      } else if (IsWord(n, "END")) {
        --cases;
      } else if (cases == 0 && IsOperatorToken(n) && k > b &&
                 !IsOperatorToken(v[k - 1])) {
        // An operator first in the range or right after another operator is unary, as in "a * -b",
        // and is no split point.
        const std::string& op = n.tok.text;
        if (op == "+" || op == "-" || op == "&" || op == "|" || op == "^") {
          add = k;
        } else if (op == "*" || op == "/" || op == "%") {
          mul = k;
        } else {
          return StaticType();  // a comparison: not a value
        }
      }
    }
    size_t split = add < e ? add : mul;
    if (split < e) {
      return Arithmetic(v[split].tok.text[0], Expr(v, b, split, scope),
                        Expr(v, split + 1, e, scope));
    }
    // A leading sign or ~ keeps its operand's type.
    if (IsOp(v[b], "-") || IsOp(v[b], "+") || IsOp(v[b], "~"))
      return Expr(v, b + 1, e, scope);
    if (IsWord(v[b], "CASE") && IsWord(v[e - 1], "END"))
      return Case(v, b, e, scope);
    if (e - b == 1) return Primary(v[b], scope);
    // A name directly followed by a group is a function call.
    if (e - b == 2 && IsName(v[b]) && v[b + 1].kind == Node::kGroup)
      return Call(v[b].tok, v[b + 1].kids, scope);
    return StaticType();
  }

  // CASE [x] WHEN c THEN r ... [ELSE r] END: its results together.
  StaticType Case(const Nodes& v, size_t b, size_t e, const Scope& scope) {
    // Example: "CASE WHEN a THEN 1 ELSE 2.5 END": the result after THEN runs to ELSE, the one
    // after ELSE to the final END, and their types combine by Highest; WHEN conditions are never
    // typed, as result is reset after each result ends.
    StaticType out;
    bool any = false;
    int cases = 0;
    size_t result = e;  // where the current result began
    for (size_t k = b + 1; k < e; ++k) {
      const Node& n = v[k];
      // at_top is taken before this word changes the count, so the words of a nested CASE, its END
      // included, are skipped.
      bool at_top = cases == 0;
      if (IsWord(n, "CASE")) ++cases;
      if (IsWord(n, "END")) {
        // A top-level END before the last position means the CASE is not the whole range, so no
        // type is told.
        if (cases == 0 && k != e - 1) return StaticType();
        if (cases > 0) --cases;
      }
      if (!at_top) continue;
      bool ends = IsWord(n, "WHEN") || IsWord(n, "ELSE") ||
                  (IsWord(n, "END") && k == e - 1);
      if (ends && result < e) {
        StaticType r = Expr(v, result, k, scope);
        out = any ? Highest(out, r) : r;
        any = true;
        result = e;
      }
      if (IsWord(n, "THEN") || IsWord(n, "ELSE")) result = k + 1;
    }
    return any ? out : StaticType();
  }

  StaticType Primary(const Node& n, const Scope& scope) {
    if (n.kind == Node::kGroup) {
      const Nodes& k = n.kids;
      // A scalar subquery takes its first column's type; it gets this scope as outer so correlated
      // names resolve.
      if (IsWordAt(k, 0, "SELECT") || IsWordAt(k, 0, "WITH")) {
        std::vector<Item> items;
        if (!Query(k, 0, k.size(), &scope, &items) || items.empty())
          return StaticType();
        return items[0].type;
      }
      return Expr(k, 0, k.size(), scope);
    }
    if (n.kind != Node::kTok) return StaticType();
    if (n.tok.kind != TsqlToken::kName) return LiteralType(n.tok);
    const std::string& w = n.tok.upper;
    if (w == "NULL") return NullLiteral();
    if (w == "CURRENT_TIMESTAMP")
      return DeclaredType(ParseTsqlType("datetime"));
    if (w == "@@IDENTITY") return DeclaredType(ParseTsqlType("numeric(38,0)"));
    if (w == "@@ROWCOUNT" || w == "@@ERROR")
      return DeclaredType(ParseTsqlType("int"));
    // Any other name starting with @ is a variable or global whose type is not told here.
    if (!n.tok.parts.empty() && !n.tok.parts[0].empty() &&
        n.tok.parts[0][0] == '@')
      return StaticType();
    return Resolve(n.tok, scope);
  }

  static StaticType Resolve(const TsqlToken& t, const Scope& scope) {
    // MeaningfulParts drops a schema, so in "dbo.T.col" T is the qualifier and col the column.
    std::vector<size_t> parts = MeaningfulParts(t);
    if (parts.empty()) return StaticType();
    const std::string& column = t.parts[parts.back()];
    const std::string* qualifier =
        parts.size() >= 2 ? &t.parts[parts[parts.size() - 2]] : nullptr;
    // Scopes are searched innermost first. An unqualified name takes the first known source
    // holding that column; when none holds it and some source is unknown, no type is told rather
    // than one from an outer scope. A qualified name whose source lacks the column is unknown too.
    for (const Scope* s = &scope; s; s = s->outer) {
      bool unknown = false;
      for (const Source& src : s->sources) {
        if (qualifier && !SameName(src.name, *qualifier)) continue;
        if (!src.known) {
          unknown = true;
          continue;
        }
        for (const SourceColumn& c : src.columns) {
          if (SameName(c.name, column)) return c.type;
        }
        if (qualifier) return StaticType();
      }
      if (unknown) return StaticType();
    }
    return StaticType();
  }

  StaticType Call(const TsqlToken& fn, const Nodes& args_group,
                  const Scope& scope) {
    const std::string& w = fn.upper;
    if (w.empty()) return StaticType();
    if (w == "CAST" || w == "TRY_CAST") {
      for (size_t k = 0; k < args_group.size(); ++k) {
        // Everything after the first top-level AS is the target type.
        if (IsWord(args_group[k], "AS"))
          return CastTarget(
              Nodes(args_group.begin() + k + 1, args_group.end()));
      }
      return StaticType();
    }
    std::vector<Nodes> args = SplitCommas(args_group, 0, args_group.size());
    if (w == "CONVERT" || w == "TRY_CONVERT")
      return args.size() >= 2 ? CastTarget(args[0]) : StaticType();
    if (w == "IIF") {
      if (args.size() != 3) return StaticType();
      return Highest(Expr(args[1], 0, args[1].size(), scope),
                     Expr(args[2], 0, args[2].size(), scope));
    }
    // A known function maps to a result rule; the lambda types argument i on demand, skipping a
    // leading DISTINCT or ALL as in COUNT(DISTINCT x).
    for (const FunctionResult& f : kFunctionResults) {
      if (w != f.name) continue;
      return CallType(f.rule, args, [&](size_t i) {
        const Nodes& a = args[i];
        size_t b = IsWordAt(a, 0, "DISTINCT") || IsWordAt(a, 0, "ALL") ? 1 : 0;
        return Expr(a, b, a.size(), scope);
      });
    }
    return StaticType();
  }

  // May be null; then every table is unknown.
  TableLookup* lookup_;
  // A stack: entries further back are the later, inner definitions.
  std::vector<Source> ctes_;
  // Shared by Query and Expr, restored on return.
  int depth_ = 0;
};

// Names only, for a SELECT whose types could not be told: an expression
// without an alias has no name on the server.
std::vector<ColumnHint> NameHints(const Nodes& v) {
  std::vector<ColumnHint> hints;
  size_t i = 0;
  while (i < v.size() && !IsWord(v[i], "SELECT")) ++i;
  if (i == v.size()) return hints;
  ++i;
  if (IsWordAt(v, i, "DISTINCT") || IsWordAt(v, i, "ALL")) ++i;
  // Only a one-node count after TOP is skipped here.
  if (IsWordAt(v, i, "TOP")) i += 2;
  size_t e = i;
  // Stopping at a compound word reads only the first branch, the one that names the columns.
  while (e < v.size() && !IsWord(v[e], "FROM") && !IsWord(v[e], "INTO") &&
         !IsCompoundWord(v[e]) && !IsWord(v[e], "ORDER") &&
         !IsWord(v[e], "WHERE") && !IsOp(v[e], ";"))
    ++e;
  for (const Nodes& item : SplitCommas(v, i, e)) {
    // With "*" the positions of the result's columns are not those of the
    // list's items: no hints at all.
    for (const Node& k : item) {
      // A "*" first in an item is the select star; a later one is multiplication and does not
      // count.
      if (IsOp(k, "*") && &k == &item[0]) return {};
      if (IsName(k) && k.tok.parts.back() == "*") return {};
    }
    ColumnHint h;
    h.named = EndsWithAlias(item) || (item.size() == 1 && IsName(item[0]));
    hints.push_back(h);
  }
  return hints;
}

}  // namespace

std::vector<ColumnHint> SelectHints(const Nodes& v, TableLookup* lookup) {
  // Trailing semicolons are dropped so the range holds only the query.
  size_t e = v.size();
  while (e > 0 && IsOp(v[e - 1], ";")) --e;
  std::vector<Item> items;
  Typer typer(lookup);
  size_t b = 0;
  // Any failure to type the query falls back to names alone.
  if (!typer.Query(v, b, e, nullptr, &items)) return NameHints(v);
  std::vector<ColumnHint> hints;
  for (const Item& it : items) hints.push_back(HintOf(it.type, it.named));
  return hints;
}

}  // namespace tsql
}  // namespace kelmar
