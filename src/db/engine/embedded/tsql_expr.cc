// The expression passes of the translator: names, hints, literals and
// calls of the dialect, TOP, aggregates of an outer query, `+` and scalar
// subqueries, in the order RewriteExpression runs them. The `+` pass lives
// in tsql_plus.cc, the column hints of a SELECT list in tsql_hints.cc.
#include <set>
#include <utility>

#include "db/engine/embedded/collation.h"
#include "db/engine/embedded/tsql_internal.h"

// GCC 12 warns falsely on short literals assigned to strings (its bug
// 105329), depending on how much it inlines here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

namespace kelmar {
namespace tsql {

// ---------------------------------------------------------------------------
// Expression passes.

const std::set<std::string>& HintWords() {
  static const std::set<std::string> s = {
      "NOLOCK",         "READUNCOMMITTED", "ROWLOCK",      "UPDLOCK",
      "HOLDLOCK",       "READPAST",        "PAGLOCK",      "TABLOCK",
      "TABLOCKX",       "XLOCK",           "NOWAIT",       "SERIALIZABLE",
      "REPEATABLEREAD", "READCOMMITTED",   "FASTFIRSTROW", "NOEXPAND"};
  return s;
}

bool IsHintGroup(const Node& g) {
  if (g.kind != Node::kGroup || g.kids.empty()) return false;
  bool any = false;
  for (const Node& k : g.kids) {
    if (IsOp(k, ",")) continue;
    if (!IsName(k) || !HintWords().count(k.tok.upper)) return false;
    any = true;
  }
  return any;
}

const std::pair<const char*, const char*> kFunctionMap[] = {
    {"LEN", "tsql_len"},
    {"CHARINDEX", "tsql_charindex"},
    {"LEFT", "tsql_left"},
    {"RIGHT", "tsql_right"},
    {"SUBSTRING", "tsql_substring"},
    {"LTRIM", "tsql_ltrim"},
    {"RTRIM", "tsql_rtrim"},
    {"UPPER", "tsql_upper"},
    {"LOWER", "tsql_lower"},
    {"REPLACE", "tsql_replace"},
    {"ROUND", "tsql_round"},
    {"YEAR", "tsql_year"},
    {"MONTH", "tsql_month"},
    {"DAY", "tsql_day"},
    {"ISNULL", "tsql_isnull"},
    {"DATEDIFF", "tsql_datediff"},
    {"DATEADD", "tsql_dateadd"},
    {"OBJECT_ID", "kelmar_object_id"},
    {"OBJECTPROPERTY", "kelmar_objectproperty"},
    {"COLUMNPROPERTY", "tsql_columnproperty"},
};

std::string TypeText(const Nodes& v) {
  std::string s;
  for (const Node& n : v) {
    if (n.kind == Node::kGroup) {
      s += "(" + TypeText(n.kids) + ")";
    } else if (n.kind == Node::kTok) {
      s += n.tok.kind == TsqlToken::kName ? ObjectName(n.tok) : n.tok.text;
    }
  }
  return AsciiLower(s);
}

std::string QuoteText(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// A literal the translator writes for its own functions (a type name, a
// date part): raw, so that no collation is added to it.
Node TextNode(const std::string& s) { return RawNode(QuoteText(s)); }

Node CommaNode() {
  Node n;
  n.tok.kind = TsqlToken::kOp;
  n.tok.text = ",";
  return n;
}

Status PassA(Nodes& v);

// Functions whose result is text. A column brings its collation to a
// comparison, a function result none: without one, RTRIM(A) = 'chv' would
// compare letter case where A = 'chv' does not.
const std::set<std::string>& TextFunctions() {
  static const std::set<std::string> s = {"LEFT",  "RIGHT",   "SUBSTRING",
                                          "LTRIM", "RTRIM",   "UPPER",
                                          "LOWER", "REPLACE", "ISNULL"};
  return s;
}

// "(fn(args) COLLATE ...)": one primary for the passes that follow.
Node CollatedCall(const char* fn, Node args) {
  Node n;
  n.kind = Node::kGroup;
  n.kids.push_back(RawNode(fn));
  n.kids.push_back(std::move(args));
  n.kids.push_back(RawNode(std::string("COLLATE ") + kTextCollation));
  return n;
}

// CONVERT(type, x[, style]) and CAST(x AS type) become tsql_convert calls.
Status RewriteConvert(bool is_cast, Node& group) {
  Nodes type, expr, style;
  if (is_cast) {
    size_t as = group.kids.size();
    for (size_t i = 0; i < group.kids.size(); ++i) {
      if (IsWord(group.kids[i], "AS")) as = i;
    }
    if (as == group.kids.size() || as == 0 || as + 1 >= group.kids.size())
      return Status::Error("Incorrect syntax near 'CAST'.");
    expr.assign(group.kids.begin(), group.kids.begin() + as);
    type.assign(group.kids.begin() + as + 1, group.kids.end());
  } else {
    std::vector<Nodes> items = SplitCommas(group.kids, 0, group.kids.size());
    if (items.size() < 2 || items.size() > 3 || items[0].empty() ||
        items[1].empty())
      return Status::Error("Incorrect syntax near 'CONVERT'.");
    type = items[0];
    expr = items[1];
    if (items.size() == 3) style = items[2];
  }
  Nodes kids;
  kids.push_back(TextNode(TypeText(type)));
  kids.push_back(CommaNode());
  for (Node& n : expr) kids.push_back(std::move(n));
  if (!style.empty()) {
    kids.push_back(CommaNode());
    for (Node& n : style) kids.push_back(std::move(n));
  }
  group.kids = std::move(kids);
  return Status::OK();
}

// True when `out` ends with "(SELECT ...) [AS] alias".
bool FollowsDerivedTable(const Nodes& out) {
  size_t n = out.size();
  if (n < 2 || !IsName(out[n - 1])) return false;
  size_t g = IsWord(out[n - 2], "AS") ? n - 3 : n - 2;
  return g < n && out[g].kind == Node::kGroup && !out[g].kids.empty() &&
         IsWord(out[g].kids[0], "SELECT");
}

//   FROM INFORMATION_SCHEMA.TABLES [AS] [x]
//     becomes
//   FROM (SELECT ... FROM sqlite_master ...) AS x   (x: TABLES if none)
// SQLite has no such schema; its catalog holds the same facts. Names
// compare under the engine's collation, as the server's catalog does.
// The engine's own tables (sqlite_*) and temporary ones are not shown.
Status InformationSchema(const Nodes& v, size_t i, Nodes* out) {
  const std::string view = AsciiUpper(v[i].tok.parts[1]);
  const std::string name = std::string("name COLLATE ") + kTextCollation;
  std::string sql;
  if (view == "TABLES") {
    sql = "SELECT 'main' AS TABLE_CATALOG, 'dbo' AS TABLE_SCHEMA, " + name +
          " AS TABLE_NAME, CASE type WHEN 'view' THEN 'VIEW' ELSE 'BASE "
          "TABLE' END AS TABLE_TYPE FROM sqlite_master WHERE type IN "
          "('table','view')";
  } else if (view == "VIEWS") {
    // The statement as written, which the view's text keeps in a comment
    // (ViewTextComment); SQL Server answers IS_UPDATABLE 'NO' for every
    // view.
    const std::string mark = "substr(sql, instr(sql, ' AS /*kelmar-view'))";
    const std::string colon = "instr(" + mark + ", ':')";
    const std::string written =
        "replace(replace(substr(" + mark + ", " + colon + " + 1, instr(" +
        mark + ", '*/') - " + colon +
        " - 1), '*' || char(1) || '/', '*/'), char(1) || char(2), char(1))";
    sql = "SELECT 'main' AS TABLE_CATALOG, 'dbo' AS TABLE_SCHEMA, " + name +
          " AS TABLE_NAME, CASE WHEN instr(sql, ' AS /*kelmar-view') > 0 "
          "THEN " +
          written +
          " ELSE sql END AS VIEW_DEFINITION, CASE WHEN instr(sql, ' AS "
          "/*kelmar-view check option:') > 0 THEN 'CASCADED' ELSE 'NONE' END "
          "AS CHECK_OPTION, 'NO' AS IS_UPDATABLE FROM sqlite_master WHERE "
          "type = 'view'";
  } else {
    return Status::Error("Invalid object name 'INFORMATION_SCHEMA." +
                         v[i].tok.parts[1] + "'.");
  }
  sql += " AND substr(name,1,7) <> 'sqlite_'";
  Node g;
  g.kind = Node::kGroup;
  g.kids.push_back(RawNode(sql));
  out->push_back(std::move(g));
  bool alias =
      i + 1 < v.size() &&
      (IsWord(v[i + 1], "AS") ||
       (IsName(v[i + 1]) && v[i + 1].tok.parts.size() == 1 &&
        !Keywords().count(v[i + 1].tok.upper) && !IsWord(v[i + 1], "WITH")));
  if (!alias) out->push_back(RawNode("AS " + view));
  return Status::OK();
}

// Names, hints, literals and function calls of the dialect.
Status PassA(Nodes& v) {
  Nodes out;
  out.reserve(v.size());
  for (size_t i = 0; i < v.size(); ++i) {
    Node& n = v[i];
    if (n.kind == Node::kGroup) {
      if (IsHintGroup(n)) continue;  // "(NOLOCK)" without WITH
      Status st = PassA(n.kids);
      if (!st.ok()) return st;
      out.push_back(std::move(n));
      continue;
    }
    //   'abc'   becomes   'abc' COLLATE KELMAR_CI_AS   (and so does ?N)
    // A literal has no collation in SQLite, so 'a' = 'A' and any expression
    // built only from literals and function results would compare byte by
    // byte. An explicit COLLATE also travels up through the functions and
    // CASE that take the literal, and wins over a column's own (the same
    // one), so every comparison involving text follows the server's rules.
    if (n.kind == Node::kTok &&
        (n.tok.kind == TsqlToken::kString || n.tok.kind == TsqlToken::kParam)) {
      out.push_back(
          RawNode(n.tok.text + std::string(" COLLATE ") + kTextCollation));
      continue;
    }
    if (IsName(n) && n.tok.parts.size() == 2 &&
        SameName(n.tok.parts[0], "INFORMATION_SCHEMA")) {
      Status st = InformationSchema(v, i, &out);
      if (!st.ok()) return st;
      continue;
    }
    if (!IsName(n) || n.tok.parts.size() != 1 || n.tok.quoted[0]) {
      out.push_back(std::move(n));
      continue;
    }
    const std::string& w = n.tok.upper;
    bool call = IsGroupAt(v, i + 1);
    if (w == "WITH" && call && IsHintGroup(v[i + 1])) {
      if (FollowsDerivedTable(out)) {
        // The server takes hints on tables only; letting this pass would
        // hide a query that fails in production.
        return Status::Error(
            "Incorrect syntax near the keyword 'with'. If this statement is "
            "a common table expression, an xmlnamespaces clause or a change "
            "tracking context clause, the previous statement must be "
            "terminated with a semicolon.");
      }
      ++i;
      continue;
    }
    if (w == "CURRENT_TIMESTAMP") {
      out.push_back(RawNode("tsql_getdate()"));
      continue;
    }
    if (w == "@@IDENTITY") {
      out.push_back(RawNode("kelmar_identity()"));
      continue;
    }
    if (!call) {
      out.push_back(std::move(n));
      continue;
    }
    if (w == "GETDATE" || w == "SCOPE_IDENTITY") {
      out.push_back(
          RawNode(w == "GETDATE" ? "tsql_getdate()" : "kelmar_identity()"));
      ++i;
      continue;
    }
    if (w == "CONVERT" || w == "CAST") {
      Status st = RewriteConvert(w == "CAST", v[i + 1]);
      if (st.ok()) st = PassA(v[i + 1].kids);
      if (!st.ok()) return st;
      out.push_back(CollatedCall("tsql_convert", std::move(v[i + 1])));
      ++i;
      continue;
    }
    if ((w == "DATEDIFF" || w == "DATEADD") && !v[i + 1].kids.empty() &&
        IsName(v[i + 1].kids[0])) {
      v[i + 1].kids[0] = TextNode(AsciiLower(ObjectName(v[i + 1].kids[0].tok)));
    }
    if (w == "COALESCE" || w == "NULLIF" || w == "IIF") {
      // Their result takes no collation from column arguments in SQLite.
      Status st = PassA(v[i + 1].kids);
      if (!st.ok()) return st;
      out.push_back(CollatedCall(w == "COALESCE" ? "coalesce"
                                 : w == "NULLIF" ? "nullif"
                                                 : "iif",
                                 std::move(v[i + 1])));
      ++i;
      continue;
    }
    if (TextFunctions().count(w)) {
      Status st = PassA(v[i + 1].kids);
      if (!st.ok()) return st;
      for (const auto& [from, to] : kFunctionMap) {
        if (w == from) out.push_back(CollatedCall(to, std::move(v[i + 1])));
      }
      ++i;
      continue;
    }
    bool mapped = false;
    for (const auto& [from, to] : kFunctionMap) {
      if (w == from) {
        out.push_back(RawNode(to));
        mapped = true;
        break;
      }
    }
    if (!mapped) out.push_back(std::move(n));
  }
  v = std::move(out);
  return Status::OK();
}

// Parses a TOP clause's count at v[i]; returns the nodes it takes.
size_t TopCount(const Nodes& v, size_t i, std::string* count) {
  if (i < v.size() && v[i].kind == Node::kTok &&
      v[i].tok.kind == TsqlToken::kNumber) {
    *count = v[i].tok.text;
    return 1;
  }
  if (IsGroupAt(v, i) && v[i].kids.size() == 1 &&
      v[i].kids[0].kind == Node::kTok &&
      v[i].kids[0].tok.kind == TsqlToken::kNumber) {
    *count = v[i].kids[0].tok.text;
    return 1;
  }
  return 0;
}

bool IsCompoundWord(const Node& n) {
  return IsWord(n, "UNION") || IsWord(n, "EXCEPT") || IsWord(n, "INTERSECT");
}

// TOP n becomes LIMIT n at the end of its SELECT; a SELECT that is one branch
// of a UNION is wrapped so that its LIMIT does not bind the whole union.
Status PassTop(Nodes& v) {
  for (Node& n : v) {
    if (n.kind == Node::kGroup) {
      Status st = PassTop(n.kids);
      if (!st.ok()) return st;
    }
  }
  for (size_t i = 0; i < v.size(); ++i) {
    if (!IsWord(v[i], "SELECT")) continue;
    size_t j = i + 1;
    if (IsWordAt(v, j, "DISTINCT") || IsWordAt(v, j, "ALL")) ++j;
    if (!IsWordAt(v, j, "TOP")) continue;
    std::string count;
    size_t used = TopCount(v, j + 1, &count);
    if (!used) return Status::Error("Incorrect syntax near 'TOP'.");
    v.erase(v.begin() + j, v.begin() + j + 1 + used);
    size_t end = i + 1;
    while (end < v.size() && !IsCompoundWord(v[end]) && !IsOp(v[end], ";"))
      ++end;
    bool compound = end < v.size() && IsCompoundWord(v[end]);
    for (size_t k = 0; k < i && !compound; ++k) compound = IsCompoundWord(v[k]);
    if (compound) {
      // The last branch's ORDER BY sorts the whole union: it stays outside.
      if (end == v.size() || IsOp(v[end], ";")) {
        for (size_t k = i + 1; k < end; ++k) {
          if (IsWord(v[k], "ORDER")) {
            end = k;
            break;
          }
        }
      }
      v.insert(v.begin() + end, RawNode("LIMIT " + count + ")", Node::kMarker));
      v.insert(v.begin() + i, RawNode("SELECT * FROM (", Node::kMarker));
      ++i;
    } else {
      v.insert(v.begin() + end, RawNode("LIMIT " + count, Node::kMarker));
    }
  }
  return Status::OK();
}

const std::set<std::string>& Keywords();

Node WordNode(const std::string& text) {
  Node n;
  n.tok.kind = TsqlToken::kName;
  std::string part;
  for (char c : text) {
    if (c == '.') {
      n.tok.parts.push_back(part);
      n.tok.quoted.push_back(false);
      part.clear();
    } else {
      part += c;
    }
  }
  n.tok.parts.push_back(part);
  n.tok.quoted.push_back(false);
  n.tok.text = text;
  if (n.tok.parts.size() == 1) n.tok.upper = AsciiUpper(text);
  return n;
}

bool IsAggregateName(const Node& n) {
  return IsWord(n, "MAX") || IsWord(n, "MIN") || IsWord(n, "SUM") ||
         IsWord(n, "COUNT") || IsWord(n, "AVG");
}

// Names a subquery declares in its own FROM clause (tables and aliases).
void DeclaredNames(const Nodes& v, std::set<std::string>* names) {
  for (size_t i = 0; i + 1 < v.size(); ++i) {
    if ((IsWord(v[i], "FROM") || IsWord(v[i], "JOIN") || IsWord(v[i], "AS")) &&
        IsName(v[i + 1])) {
      names->insert(AsciiUpper(ObjectName(v[i + 1].tok)));
      if (i + 2 < v.size() && IsName(v[i + 2]) &&
          v[i + 2].tok.parts.size() == 1 &&
          !Keywords().count(v[i + 2].tok.upper))
        names->insert(v[i + 2].tok.upper);
    }
  }
}

bool UsesOuterName(const Nodes& v, const std::set<std::string>& declared) {
  for (const Node& n : v) {
    if (n.kind == Node::kGroup && UsesOuterName(n.kids, declared)) return true;
    if (IsName(n)) {
      std::vector<size_t> parts = MeaningfulParts(n.tok);
      if (parts.size() >= 2 &&
          !declared.count(AsciiUpper(n.tok.parts[parts[0]])))
        return true;
    }
  }
  return false;
}

// Replaces, inside the subqueries of `v`, aggregate calls over the outer
// query's rows by references to kelmar_q.kelmar_aN; the calls go to `aggs`.
void LiftOuterAggregates(Nodes& v, bool in_subquery,
                         const std::set<std::string>& declared,
                         std::vector<Nodes>* aggs) {
  for (size_t i = 0; i < v.size(); ++i) {
    Node& n = v[i];
    if (in_subquery && IsAggregateName(n) && IsGroupAt(v, i + 1) &&
        UsesOuterName(v[i + 1].kids, declared)) {
      Nodes call = {n, v[i + 1]};
      aggs->push_back(std::move(call));
      v[i] = WordNode("kelmar_q.kelmar_a" + std::to_string(aggs->size()));
      v.erase(v.begin() + i + 1);
      continue;
    }
    if (n.kind == Node::kGroup) {
      if (!n.kids.empty() && IsWord(n.kids[0], "SELECT")) {
        std::set<std::string> inner;
        DeclaredNames(n.kids, &inner);
        LiftOuterAggregates(n.kids, true, inner, aggs);
      } else {
        LiftOuterAggregates(n.kids, in_subquery, declared, aggs);
      }
    }
  }
}

// SQLite cannot evaluate an aggregate of the outer query inside a
// correlated subquery ("(SELECT LINEA FROM PDALOG AS X WHERE
// X.IDPDALOG=MAX(P.IDPDALOG))"). Such a SELECT becomes an outer select over
// the grouped query, which computes those aggregates as extra columns.
void PassOuterAggregates(Nodes& v) {
  for (Node& n : v) {
    if (n.kind == Node::kGroup) PassOuterAggregates(n.kids);
  }
  for (size_t i = 0; i < v.size(); ++i) {
    if (!IsWord(v[i], "SELECT")) continue;
    size_t end = i + 1;
    while (end < v.size() && !IsCompoundWord(v[end]) && !IsOp(v[end], ";"))
      ++end;
    size_t j = i + 1;
    if (IsWordAt(v, j, "DISTINCT") || IsWordAt(v, j, "ALL")) ++j;
    if (IsWordAt(v, j, "TOP")) j += 2;
    size_t from = j;
    while (from < end && !IsWord(v[from], "FROM") && !IsWord(v[from], "INTO"))
      ++from;
    if (from >= end || !IsWord(v[from], "FROM")) continue;
    std::vector<Nodes> items = SplitCommas(v, j, from);
    std::vector<Nodes> aggs;
    std::vector<bool> lifted(items.size());
    for (size_t k = 0; k < items.size(); ++k) {
      size_t before = aggs.size();
      LiftOuterAggregates(items[k], false, {}, &aggs);
      lifted[k] = aggs.size() != before;
    }
    if (aggs.empty()) continue;
    Nodes inner = {WordNode("SELECT")};
    Nodes outer(v.begin() + i, v.begin() + j);
    auto comma = [](Nodes& x) {
      if (x.size() > 1) x.push_back(CommaNode());
    };
    for (size_t k = 0; k < items.size(); ++k) {
      Nodes& item = items[k];
      if (outer.size() > static_cast<size_t>(j - i))
        outer.push_back(CommaNode());
      if (lifted[k]) {
        for (Node& n : item) outer.push_back(std::move(n));
        continue;
      }
      std::string name;
      size_t expr_end = item.size();
      if (item.size() >= 3 && IsWord(item[item.size() - 2], "AS") &&
          IsName(item.back())) {
        name = ObjectName(item.back().tok);
        expr_end = item.size() - 2;
      } else if (item.size() >= 2 && IsName(item.back()) &&
                 item.back().tok.parts.size() == 1 &&
                 !Keywords().count(item.back().tok.upper) &&
                 (item[item.size() - 2].kind == Node::kGroup ||
                  IsName(item[item.size() - 2]))) {
        name = ObjectName(item.back().tok);
        expr_end = item.size() - 1;
      } else if (item.size() == 1 && IsName(item[0])) {
        name = ObjectName(item[0].tok);
      }
      std::string column = "kelmar_c" + std::to_string(k + 1);
      comma(inner);
      for (size_t x = 0; x < expr_end; ++x) inner.push_back(std::move(item[x]));
      inner.push_back(WordNode("AS"));
      inner.push_back(WordNode(column));
      outer.push_back(WordNode("kelmar_q." + column));
      if (!name.empty()) {
        outer.push_back(WordNode("AS"));
        Node alias = WordNode("x");
        alias.tok.parts = {name};
        alias.tok.quoted = {true};
        alias.tok.upper.clear();
        outer.push_back(std::move(alias));
      }
    }
    for (size_t a = 0; a < aggs.size(); ++a) {
      comma(inner);
      for (Node& n : aggs[a]) inner.push_back(std::move(n));
      inner.push_back(WordNode("AS"));
      inner.push_back(WordNode("kelmar_a" + std::to_string(a + 1)));
    }
    for (size_t x = from; x < end; ++x) inner.push_back(std::move(v[x]));
    outer.push_back(WordNode("FROM"));
    Node group;
    group.kind = Node::kGroup;
    group.kids = std::move(inner);
    outer.push_back(std::move(group));
    outer.push_back(WordNode("AS"));
    outer.push_back(WordNode("kelmar_q"));
    size_t outer_size = outer.size();
    v.erase(v.begin() + i, v.begin() + end);
    v.insert(v.begin() + i, std::make_move_iterator(outer.begin()),
             std::make_move_iterator(outer.end()));
    i += outer_size - 1;
  }
}

const std::set<std::string>& Keywords() {
  static const std::set<std::string> s = {
      "SELECT",  "FROM",      "WHERE",    "AND",   "OR",     "NOT",
      "ON",      "AS",        "IS",       "IN",    "LIKE",   "BETWEEN",
      "EXISTS",  "JOIN",      "INNER",    "LEFT",  "RIGHT",  "OUTER",
      "FULL",    "CROSS",     "GROUP",    "BY",    "ORDER",  "HAVING",
      "UNION",   "ALL",       "DISTINCT", "INTO",  "VALUES", "SET",
      "UPDATE",  "DELETE",    "INSERT",   "WHEN",  "THEN",   "ELSE",
      "END",     "ASC",       "DESC",     "TOP",   "WITH",   "ESCAPE",
      "COLLATE", "CREATE",    "TABLE",    "ALTER", "DROP",   "INDEX",
      "PRIMARY", "KEY",       "IF",       "BEGIN", "COMMIT", "ROLLBACK",
      "EXCEPT",  "INTERSECT", "DEFAULT",  "LIMIT", "OFFSET", "APPLY",
      "OVER"};
  return s;
}

//   x = (SELECT MAX(A) FROM T)   becomes   x = ((SELECT ...) COLLATE ...)
// A scalar subquery's result has no collation in SQLite, even where its
// column has one, so it compared byte by byte. Only subqueries that stand
// for a value are wrapped: not a derived table (FROM, JOIN, a comma of the
// FROM list), an IN or EXISTS list, or a common table expression's body.
void PassScalarSubqueries(Nodes& v, bool nested) {
  bool in_from = false;
  for (size_t i = 0; i < v.size(); ++i) {
    Node& n = v[i];
    if (IsWord(n, "FROM")) in_from = true;
    if (IsWord(n, "WHERE") || IsWord(n, "GROUP") || IsWord(n, "HAVING") ||
        IsWord(n, "ORDER") || IsWord(n, "SELECT") || IsWord(n, "SET"))
      in_from = false;
    if (n.kind != Node::kGroup) continue;
    PassScalarSubqueries(n.kids, true);
    if (n.kids.empty() || !IsWord(n.kids[0], "SELECT")) continue;
    bool value;
    if (i == 0) {
      value = nested;  // the first argument of a call, or (( ... ))
    } else {
      // Everything but a table or list position is a value.
      const Node& prev = v[i - 1];
      value =
          prev.kind == Node::kTok &&
          (prev.tok.kind == TsqlToken::kOp
               ? prev.tok.text != "," || !in_from
               : prev.tok.kind == TsqlToken::kName && !prev.tok.upper.empty() &&
                     Keywords().count(prev.tok.upper) &&
                     !IsWord(prev, "FROM") && !IsWord(prev, "JOIN") &&
                     !IsWord(prev, "IN") && !IsWord(prev, "EXISTS") &&
                     !IsWord(prev, "AS") && !IsWord(prev, "ALL") &&
                     !IsWord(prev, "APPLY") && !IsCompoundWord(prev));
    }
    if (!value) continue;
    Node wrapped;
    wrapped.kind = Node::kGroup;
    wrapped.kids.push_back(std::move(n));
    wrapped.kids.push_back(RawNode(std::string("COLLATE ") + kTextCollation));
    n = std::move(wrapped);
  }
}

// The passes run in this order because each needs the previous one's shape:
// PassA maps names, hints and calls first (and PassScalarSubqueries wraps
// the subqueries it leaves as they are), so that TOP's and the aggregate
// lifting's SELECT scans see plain SQLite calls; PassOuterAggregates must see
// the SELECT list before PassTop moves TOP to a LIMIT at the end; PassPlus
// runs last because it turns whole terms into raw text that no later pass
// could look into.
Status RewriteExpression(Nodes& v) {
  Status st = PassA(v);
  if (st.ok()) PassScalarSubqueries(v, false);
  if (st.ok()) PassOuterAggregates(v);
  if (st.ok()) st = PassTop(v);
  if (st.ok()) st = PassPlus(v);
  return st;
}

}  // namespace tsql
}  // namespace kelmar
