// Views: CREATE VIEW, and DELETE, UPDATE and INSERT through a view of one
// table, which SQL Server allows and SQLite refuses. A write through a view
// becomes a write of the base table's rows that the view shows: those whose
// rowid the view, read as a derived table with the base table's rowid,
// selects. The statement's own conditions and values then keep the view's
// column names, and SQLite resolves them as the view would.
#include <string>
#include <utility>
#include <vector>

#include "db/engine/embedded/tsql_internal.h"
#include "db/engine/embedded/tsql_translator.h"

namespace kelmar {

namespace {

constexpr char kViewMark[] = "/*kelmar-view";
constexpr char kCheckMark[] = " check option";

}  // namespace

// The comment may not hold "*/": it becomes "*\x01/", and a \x01 of the
// text "\x01\x02", so that every \x01 written is followed by '/' or \x02.
std::string ViewTextComment(std::string_view original, bool check) {
  std::string out = kViewMark;
  if (check) out += kCheckMark;
  out += ':';
  for (size_t i = 0; i < original.size(); ++i) {
    char c = original[i];
    out += c;
    if (c == '\x01') out += '\x02';
    if (c == '*' && i + 1 < original.size() && original[i + 1] == '/')
      out += '\x01';
  }
  return out + "*/";
}

bool ViewTextFromStored(std::string_view stored, std::string* original,
                        bool* check) {
  // Right after the head's AS: a view's name cannot pass for it.
  size_t mark = stored.find(std::string(" AS ") + kViewMark);
  if (mark == std::string_view::npos) return false;
  mark += 4;
  size_t colon = stored.find(':', mark);
  size_t end = stored.find("*/", mark);
  if (colon == std::string_view::npos || end == std::string_view::npos ||
      end < colon)
    return false;
  *check =
      stored.substr(mark, colon - mark).find("check") != std::string_view::npos;
  original->clear();
  for (size_t i = colon + 1; i < end; ++i) {
    if (stored[i] == '\x01') {
      if (i + 1 < end && stored[i + 1] == '\x02') {
        *original += '\x01';
        ++i;
      }
      continue;  // before '/': the marker splitting "*/"
    }
    *original += stored[i];
  }
  return true;
}

namespace tsql {
namespace {

std::string NotUpdatableAggregates(const std::string& view) {
  return "Cannot update the view or function '" + view +
         "' because it contains aggregates, or a DISTINCT or GROUP BY "
         "clause, or PIVOT or UNPIVOT operator.";
}

std::string MultipleBaseTables(const std::string& view) {
  return "View or function '" + view +
         "' is not updatable because the modification affects multiple base "
         "tables.";
}

std::string DerivedField(const std::string& view) {
  return "Update or insert of view or function '" + view +
         "' failed because it contains a derived or constant field.";
}

Node QuotedName(const std::string& name) {
  Node n;
  n.tok.kind = TsqlToken::kName;
  n.tok.parts = {name};
  n.tok.quoted = {true};
  n.tok.text = name;
  return n;
}

Node QualifiedName(const std::string& table, const std::string& column,
                   bool quote_column = true) {
  Node n = QuotedName(table);
  n.tok.parts.push_back(column);
  n.tok.quoted.push_back(quote_column);
  return n;
}

Node OpNode(const char* op) {
  Node n;
  n.tok.kind = TsqlToken::kOp;
  n.tok.text = op;
  return n;
}

Node Group(Nodes kids) {
  Node g;
  g.kind = Node::kGroup;
  g.kids = std::move(kids);
  return g;
}

void Append(Nodes* to, const Nodes& from) {
  to->insert(to->end(), from.begin(), from.end());
}

// An aggregate call outside any subquery of `v`.
bool HasAggregate(const Nodes& v) {
  for (size_t i = 0; i < v.size(); ++i) {
    if (IsAggregateName(v[i]) && IsGroupAt(v, i + 1)) return true;
    if (v[i].kind == Node::kGroup && !IsWordAt(v[i].kids, 0, "SELECT") &&
        HasAggregate(v[i].kids))
      return true;
  }
  return false;
}

// A view's select item as its expression and name ("x", "x AS a", "x a",
// "a = x"); the name is empty for an unnamed expression.
void SplitItem(const Nodes& item, Nodes* expr, std::string* name) {
  size_t n = item.size();
  if (n >= 3 && IsName(item[0]) && item[0].tok.parts.size() == 1 &&
      IsOp(item[1], "=")) {
    *name = item[0].tok.parts[0];
    expr->assign(item.begin() + 2, item.end());
    return;
  }
  if (n >= 3 && IsWord(item[n - 2], "AS") && IsName(item[n - 1])) {
    *name = ObjectName(item[n - 1].tok);
    expr->assign(item.begin(), item.end() - 2);
    return;
  }
  if (n >= 2 && IsName(item[n - 1]) && item[n - 1].tok.parts.size() == 1 &&
      !Keywords().count(item[n - 1].tok.upper) &&
      (item[n - 2].kind == Node::kGroup || IsName(item[n - 2]) ||
       (item[n - 2].kind == Node::kTok &&
        item[n - 2].tok.kind != TsqlToken::kOp))) {
    *name = ObjectName(item[n - 1].tok);
    expr->assign(item.begin(), item.end() - 1);
    return;
  }
  *expr = item;
  name->clear();
  if (n == 1 && IsName(item[0])) *name = ObjectName(item[0].tok);
}

// The base column `n` names, when it names one of the view's base table
// (unqualified, or qualified by the view's name for it).
const TableColumn* BaseColumn(const WritableView& view, const Node& n) {
  if (!IsName(n) || (!n.tok.upper.empty() && Keywords().count(n.tok.upper)))
    return nullptr;
  std::vector<size_t> parts = MeaningfulParts(n.tok);
  if (parts.empty() || parts.size() > 2) return nullptr;
  if (parts.size() == 2 && !SameName(n.tok.parts[parts[0]], view.alias))
    return nullptr;
  const std::string& column = n.tok.parts[parts.back()];
  if (column == "*" || column.empty() || column[0] == '@') return nullptr;
  return view.info->Find(column);
}

// `v` with each base column replaced by value(column).
template <typename F>
void ReplaceColumns(Nodes& v, const WritableView& view, const F& value,
                    int depth = 0) {
  if (depth > kMaxNesting) return;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i].kind == Node::kGroup) {
      ReplaceColumns(v[i].kids, view, value, depth + 1);
      continue;
    }
    if (IsGroupAt(v, i + 1)) continue;  // a call
    if (i > 0 && IsOp(v[i - 1], ".")) continue;
    if (const TableColumn* c = BaseColumn(view, v[i])) v[i] = value(*c);
  }
}

size_t ColumnIndex(const WritableView& view, const TableColumn& c) {
  for (size_t k = 0; k < view.info->columns.size(); ++k) {
    if (&view.info->columns[k] == &c) return k;
  }
  return 0;
}

std::string HiddenName(size_t k) { return "kelmar_c" + std::to_string(k); }

// The view as a derived table: its columns under their names, the base
// row's rowid as kelmar_rowid and, with `hidden`, every base column as
// kelmar_cN (for the check of new rows).
Node Derived(const WritableView& view, bool hidden) {
  Nodes d = {WordNode("SELECT"), QualifiedName(view.alias, "_rowid_", false),
             WordNode("AS"), WordNode("kelmar_rowid")};
  for (size_t k = 0; k < view.names.size(); ++k) {
    if (view.names[k].empty()) continue;
    d.push_back(CommaNode());
    if (view.exprs[k].size() == 1) {
      d.push_back(view.exprs[k][0]);
    } else {
      d.push_back(Group(view.exprs[k]));
    }
    d.push_back(WordNode("AS"));
    d.push_back(QuotedName(view.names[k]));
  }
  if (hidden) {
    for (size_t k = 0; k < view.info->columns.size(); ++k) {
      d.push_back(CommaNode());
      d.push_back(QualifiedName(view.alias, view.info->columns[k].name));
      d.push_back(WordNode("AS"));
      d.push_back(WordNode(HiddenName(k)));
    }
  }
  d.push_back(WordNode("FROM"));
  d.push_back(QuotedName(view.base));
  d.push_back(WordNode("AS"));
  d.push_back(QuotedName(view.alias));
  if (!view.filter.empty()) {
    d.push_back(WordNode("WHERE"));
    d.push_back(Group(view.filter));
  }
  return Group(std::move(d));
}

// "_rowid_ IN (SELECT kelmar_rowid FROM (view) AS name WHERE ...)", the
// base rows a write through the view touches. `check`, when not empty, is
// the view's filter over the new row: a row that fails it fails the
// statement before any row is written, as the list is made first.
Nodes TouchedRows(const WritableView& view, const Nodes& cond,
                  const Nodes& check) {
  Nodes sub = {WordNode("SELECT"), WordNode("kelmar_rowid"),
               WordNode("FROM"),   Derived(view, !check.empty()),
               WordNode("AS"),     QuotedName(view.name)};
  if (!cond.empty() || !check.empty()) sub.push_back(WordNode("WHERE"));
  if (!cond.empty()) sub.push_back(Group(cond));
  if (!cond.empty() && !check.empty()) sub.push_back(WordNode("AND"));
  if (!check.empty()) {
    sub.push_back(RawNode("tsql_viewcheck"));
    sub.push_back(Group(check));
  }
  return {WordNode("_rowid_"), WordNode("IN"), Group(std::move(sub))};
}

// The statement's target at s[i] and the hints after it; returns the index
// past them.
size_t SkipTarget(const Nodes& s, size_t i) {
  ++i;
  if (IsWordAt(s, i, "WITH") && IsGroupAt(s, i + 1) && IsHintGroup(s[i + 1]))
    return i + 2;
  if (IsGroupAt(s, i) && IsHintGroup(s[i])) return i + 1;
  return i;
}

// A value that needs no row: a literal, a number, NULL, a negative number.
bool IsConstant(const Nodes& e) {
  if (e.size() == 2 && IsOp(e[0], "-")) return IsConstant({e[1]});
  if (e.size() != 1 || e[0].kind != Node::kTok) return false;
  return e[0].tok.kind == TsqlToken::kString ||
         e[0].tok.kind == TsqlToken::kNumber ||
         e[0].tok.kind == TsqlToken::kParam || IsWord(e[0], "NULL");
}

}  // namespace

Status TranslateCreateView(Nodes& s, std::string_view source,
                           TableLookup* lookup, TsqlStep* step) {
  //   CREATE VIEW V [(cols)] AS SELECT ... [WITH CHECK OPTION]
  // stays a view, its SELECT translated like any other; SQLite keeps the
  // translated text, and in a comment the statement as written.
  step->schema_change = true;
  size_t as = 3;
  if (IsGroupAt(s, as)) ++as;
  if (as >= s.size() || !IsName(s[2]) || !IsWord(s[as], "AS") ||
      !IsWordAt(s, as + 1, "SELECT"))
    return Status::Error("Incorrect syntax near 'VIEW'.");
  size_t begin = s.front().tok.begin, end = s.back().tok.end;
  std::string original = end > begin && end <= source.size()
                             ? std::string(source.substr(begin, end - begin))
                             : Serialize(s);
  std::string head = "CREATE VIEW " + QuoteName(ObjectName(s[2].tok));
  if (as == 4) head += " " + NodeSql(s[3]);
  Nodes body(s.begin() + as + 1, s.end());
  size_t n = body.size();
  bool check = n >= 3 && IsWord(body[n - 3], "WITH") &&
               IsWord(body[n - 2], "CHECK") && IsWord(body[n - 1], "OPTION");
  if (check) body.resize(n - 3);
  PassDates(body, lookup);
  Status st = RewriteExpression(body);
  if (!st.ok()) return st;
  step->sql.push_back(head + " AS " + ViewTextComment(original, check) + " " +
                      Serialize(body));
  return Status::OK();
}

Status LoadWritableView(const std::string& name, const std::string& definition,
                        TableLookup* lookup, WritableView* out) {
  out->name = name;
  if (definition.empty()) {
    return Status::Error("View or function '" + name +
                         "' is not updatable because it was created by an "
                         "older version of the engine. Create it again.");
  }
  std::vector<TsqlToken> toks;
  Nodes t;
  Status st = LexTsql(definition, &toks);
  if (st.ok()) st = BuildTree(toks, &t);
  if (!st.ok()) return st;
  size_t as = 3;
  if (IsGroupAt(t, as)) ++as;
  if (as + 1 >= t.size() || !IsWord(t[as], "AS") ||
      !IsWord(t[as + 1], "SELECT"))
    return Status::Error("Incorrect syntax near 'VIEW'.");
  std::vector<std::string> listed;
  if (as == 4) {
    for (const Nodes& item : SplitCommas(t[3].kids, 0, t[3].kids.size())) {
      if (item.size() != 1 || !IsName(item[0]))
        return Status::Error("Incorrect syntax near '('.");
      listed.push_back(ObjectName(item[0].tok));
    }
  }
  Nodes body(t.begin() + as + 1, t.end());
  size_t n = body.size();
  if (n >= 3 && IsWord(body[n - 3], "WITH") && IsWord(body[n - 2], "CHECK") &&
      IsWord(body[n - 1], "OPTION")) {
    out->check = true;
    body.resize(n - 3);
  }
  PassDates(body, lookup);
  for (size_t i = 0; i < body.size(); ++i) {
    if (IsCompoundWord(body[i])) {
      if (IsWordAt(body, i + 1, "ALL") && IsWord(body[i], "UNION"))
        return Status::Error("UNION ALL view '" + name +
                             "' is not updatable because a partitioning "
                             "column was not found.");
      return Status::Error(NotUpdatableAggregates(name));
    }
    if (IsWord(body[i], "GROUP") || IsWord(body[i], "HAVING"))
      return Status::Error(NotUpdatableAggregates(name));
  }
  size_t j = 1;
  if (IsWordAt(body, j, "DISTINCT"))
    return Status::Error(NotUpdatableAggregates(name));
  if (IsWordAt(body, j, "ALL")) ++j;
  if (IsWordAt(body, j, "TOP"))
    return Status::Error("View or function '" + name +
                         "' is not updatable because its definition has a "
                         "TOP clause.");
  size_t from = j;
  while (from < body.size() && !IsWord(body[from], "FROM")) ++from;
  if (from + 1 >= body.size() || !IsName(body[from + 1]))
    return Status::Error(from + 1 >= body.size() ? DerivedField(name)
                                                 : MultipleBaseTables(name));
  out->base = ObjectName(body[from + 1].tok);
  out->alias = out->base;
  size_t k = from + 2;
  if (IsWordAt(body, k, "AS")) ++k;
  if (k < body.size() && IsName(body[k]) && body[k].tok.parts.size() == 1 &&
      !Keywords().count(body[k].tok.upper)) {
    out->alias = body[k].tok.parts[0];
    ++k;
  }
  if (IsWordAt(body, k, "WITH") && IsGroupAt(body, k + 1)) k += 2;
  if (IsGroupAt(body, k) && IsHintGroup(body[k])) ++k;
  if (k < body.size() && !IsWord(body[k], "WHERE"))
    return Status::Error(MultipleBaseTables(name));
  if (k < body.size()) out->filter.assign(body.begin() + k + 1, body.end());
  std::string ignored;
  if (lookup->FindView(out->base, &ignored))
    return Status::Error("View or function '" + name +
                         "' is not updatable because it is defined on "
                         "another view.");
  out->info = lookup->FindTable(out->base);
  if (!out->info)
    return Status::Error("Invalid object name '" + out->base + "'.");
  for (const Nodes& item : SplitCommas(body, j, from)) {
    if (HasAggregate(item)) return Status::Error(NotUpdatableAggregates(name));
    if (item.size() == 1 &&
        (IsOp(item[0], "*") ||
         (IsName(item[0]) && item[0].tok.parts.back() == "*"))) {
      for (const TableColumn& c : out->info->columns) {
        out->names.push_back(c.name);
        out->exprs.push_back({QuotedName(c.name)});
        out->plain.push_back(&c);
      }
      continue;
    }
    Nodes expr;
    std::string column;
    SplitItem(item, &expr, &column);
    out->names.push_back(column);
    out->plain.push_back(expr.size() == 1 ? BaseColumn(*out, expr[0])
                                          : nullptr);
    out->exprs.push_back(std::move(expr));
  }
  if (!listed.empty()) {
    if (listed.size() != out->names.size())
      return Status::Error("'" + name +
                           "' has more columns than were specified in the "
                           "column list.");
    out->names = listed;
  }
  return Status::OK();
}

Status PlainColumn(const WritableView& view, const std::string& name,
                   const TableColumn** out) {
  for (size_t k = 0; k < view.names.size(); ++k) {
    if (!SameName(view.names[k], name)) continue;
    if (!view.plain[k]) return Status::Error(DerivedField(view.name));
    *out = view.plain[k];
    return Status::OK();
  }
  return Status::Error("Invalid column name '" + name + "'.");
}

Status ViewDelete(const WritableView& view, const Nodes& s, Nodes* out) {
  size_t i = SkipTarget(s, 2);
  Nodes cond;
  if (i < s.size()) {
    if (!IsWord(s[i], "WHERE") || i + 1 >= s.size())
      return Status::Error("Incorrect syntax near '" + NodeSql(s[i]) + "'.");
    cond.assign(s.begin() + i + 1, s.end());
  }
  *out = {WordNode("DELETE"), WordNode("FROM"), QuotedName(view.base),
          WordNode("WHERE")};
  Append(out, TouchedRows(view, cond, {}));
  return Status::OK();
}

Status ViewUpdate(const WritableView& view, const Nodes& s, Nodes* out) {
  size_t set = SkipTarget(s, 1);
  if (!IsWordAt(s, set, "SET"))
    return Status::Error("Incorrect syntax near '" + view.name + "'.");
  size_t e = set + 1;
  while (e < s.size() && !IsWord(s[e], "WHERE") && !IsWord(s[e], "FROM")) ++e;
  if (e < s.size() && IsWord(s[e], "FROM"))
    return Status::Error(
        "UPDATE through a view with a FROM clause is not supported by the "
        "embedded engine.");
  Nodes cond;
  if (e + 1 < s.size()) cond.assign(s.begin() + e + 1, s.end());
  // The new value of each base column set, as an expression over the view.
  std::vector<std::pair<const TableColumn*, Nodes>> sets;
  for (const Nodes& item : SplitCommas(s, set + 1, e)) {
    if (item.size() < 3 || !IsName(item[0]) || !IsOp(item[1], "="))
      return Status::Error("Incorrect syntax near 'SET'.");
    std::vector<size_t> parts = MeaningfulParts(item[0].tok);
    if (parts.size() == 2 && !SameName(item[0].tok.parts[parts[0]], view.name))
      return Status::Error("The multi-part identifier \"" + item[0].tok.text +
                           "\" could not be bound.");
    const TableColumn* c = nullptr;
    Status st = PlainColumn(view, ObjectName(item[0].tok), &c);
    if (!st.ok()) return st;
    sets.emplace_back(c, Nodes(item.begin() + 2, item.end()));
  }
  *out = {WordNode("UPDATE"), QuotedName(view.base), WordNode("SET")};
  for (size_t k = 0; k < sets.size(); ++k) {
    if (k) out->push_back(CommaNode());
    out->push_back(QuotedName(sets[k].first->name));
    out->push_back(OpNode("="));
    const Nodes& value = sets[k].second;
    if (IsConstant(value)) {
      Append(out, value);
      continue;
    }
    // Evaluated on the row as the view shows it.
    Nodes sub = {
        WordNode("SELECT"), Group(value),
        WordNode("FROM"),   Derived(view, false),
        WordNode("AS"),     QuotedName(view.name),
        WordNode("WHERE"),  QualifiedName(view.name, "kelmar_rowid"),
        OpNode("="),        QualifiedName(view.base, "_rowid_", false)};
    out->push_back(Group(std::move(sub)));
  }
  Nodes check;
  if (view.check && !view.filter.empty()) {
    check = view.filter;
    ReplaceColumns(check, view, [&](const TableColumn& c) {
      for (const auto& [col, value] : sets) {
        if (col == &c) return Group(value);
      }
      return QualifiedName(view.name, HiddenName(ColumnIndex(view, c)));
    });
  }
  out->push_back(WordNode("WHERE"));
  Append(out, TouchedRows(view, cond, check));
  return Status::OK();
}

Nodes FilterOverRow(const WritableView& view,
                    const std::vector<const TableColumn*>& columns,
                    const std::vector<std::string>& values) {
  Nodes f = view.filter;
  ReplaceColumns(f, view, [&](const TableColumn& c) {
    for (size_t k = 0; k < columns.size(); ++k) {
      if (columns[k] == &c) return RawNode("(" + values[k] + ")");
    }
    if (c.identity || c.default_sql.empty()) return RawNode("NULL");
    return RawNode("(" + c.default_sql + ")");
  });
  return f;
}

}  // namespace tsql
}  // namespace kelmar
