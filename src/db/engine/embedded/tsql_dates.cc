// Text compared with a datetime column is read as a datetime, as SQL Server
// converts it (datetime outranks text): FECHA = '20240101' finds the row
// stored as '2024-01-01 00:00:00.000', and text that is no date fails with
// the server's conversion message. SQLite would compare the texts as they
// are. The literal is converted once per statement; the column stays bare,
// so its index still serves.
#include <string>
#include <utility>
#include <vector>

#include "db/engine/embedded/tsql_internal.h"

namespace kelmar {
namespace tsql {
namespace {

// A table (or view) of a FROM clause; `info` null for a derived table, a
// common table expression or a missing table, whose columns are unknown.
struct Source {
  std::string name;   // upper case
  std::string alias;  // upper case, empty when none
  const TableInfo* info = nullptr;
};

struct Scope {
  std::vector<Source> sources;
  const Scope* outer = nullptr;
  // Set when the outcome depends on the tables' columns: a literal was
  // converted, or a column could not be told and may be a datetime once
  // the tables change.
  bool* depends = nullptr;
};

bool IsComparison(const Node& n) {
  for (const char* op : {"=", "<>", "!=", "<", "<=", ">", ">=", "!<", "!>"}) {
    if (IsOp(n, op)) return true;
  }
  return false;
}

// An operator that binds tighter than a comparison: next to one, the
// literal or the column is only part of an operand.
bool BindsTighter(const Nodes& v, size_t i) {
  if (i >= v.size()) return false;
  for (const char* op : {"+", "-", "*", "/", "%", "&", "|", "^", "~"}) {
    if (IsOp(v[i], op)) return true;
  }
  return IsWord(v[i], "COLLATE");
}

bool IsLiteral(const Node& n) {
  return n.kind == Node::kTok &&
         (n.tok.kind == TsqlToken::kString || n.tok.kind == TsqlToken::kParam);
}

bool IsColumnRef(const Nodes& v, size_t i) {
  if (i >= v.size() || !IsName(v[i]) || IsGroupAt(v, i + 1)) return false;
  const TsqlToken& t = v[i].tok;
  if (t.parts.empty() || t.parts.back() == "*") return false;
  if (!t.upper.empty() && Keywords().count(t.upper)) return false;
  return t.parts[0].empty() || t.parts[0][0] != '@';
}

void AddSource(const Nodes& v, size_t j, TableLookup* lookup, Scope* scope) {
  if (j >= v.size()) return;
  Source s;
  if (IsName(v[j]) && !Keywords().count(v[j].tok.upper)) {
    s.name = AsciiUpper(ObjectName(v[j].tok));
    if (v[j].tok.parts.size() == 1 ||
        (v[j].tok.parts.size() == 2 && MeaningfulParts(v[j].tok).size() == 1))
      s.info = lookup->PeekTable(ObjectName(v[j].tok));
  } else if (v[j].kind != Node::kGroup) {
    return;
  }
  size_t a = j + 1;
  if (IsWordAt(v, a, "AS")) ++a;
  if (a < v.size() && IsName(v[a]) && v[a].tok.parts.size() == 1 &&
      !Keywords().count(v[a].tok.upper))
    s.alias = AsciiUpper(v[a].tok.parts[0]);
  scope->sources.push_back(std::move(s));
}

// The tables the level `v` declares (FROM, JOIN, the FROM list's commas,
// UPDATE's target).
void Declare(const Nodes& v, TableLookup* lookup, Scope* scope) {
  bool in_from = false;
  for (size_t i = 0; i < v.size(); ++i) {
    const Node& n = v[i];
    if (IsWord(n, "FROM") || IsWord(n, "JOIN") ||
        (i == 0 && IsWord(n, "UPDATE"))) {
      in_from = !IsWord(n, "UPDATE");
      AddSource(v, i + 1, lookup, scope);
    } else if (IsWord(n, "WHERE") || IsWord(n, "ON") || IsWord(n, "GROUP") ||
               IsWord(n, "HAVING") || IsWord(n, "ORDER") ||
               IsWord(n, "SELECT") || IsWord(n, "SET") || IsCompoundWord(n)) {
      in_from = false;
    } else if (in_from && IsOp(n, ",")) {
      AddSource(v, i + 1, lookup, scope);
    }
  }
}

// The type a datetime column `n` converts text to ("datetime", "date",
// "time"), or empty when `n` is no datetime column or cannot be told.
std::string DateTarget(const Node& n, const Scope* scope) {
  std::vector<size_t> parts = MeaningfulParts(n.tok);
  if (parts.empty() || parts.size() > 2) return std::string();
  const std::string& column = n.tok.parts[parts.back()];
  std::string qualifier =
      parts.size() == 2 ? AsciiUpper(n.tok.parts[parts[0]]) : std::string();
  for (const Scope* s = scope; s; s = s->outer) {
    std::vector<const TableColumn*> found;
    bool unknown = false;
    for (const Source& src : s->sources) {
      if (!qualifier.empty() && qualifier != src.alias &&
          !(src.alias.empty() && qualifier == src.name))
        continue;
      if (!src.info) {
        unknown = true;
        continue;
      }
      if (const TableColumn* c = src.info->Find(column)) found.push_back(c);
    }
    // An unknown source may hold the column: leave the comparison alone.
    if (unknown && found.empty()) {
      *scope->depends = true;
      return std::string();
    }
    if (found.empty()) continue;
    std::string target;
    for (const TableColumn* c : found) {
      if (c->type.kind != TsqlType::kDatetime) return std::string();
      std::string t = c->type.base == "date" || c->type.base == "time"
                          ? c->type.base
                          : std::string("datetime");
      if (!target.empty() && target != t) return std::string();
      target = t;
    }
    *scope->depends = true;
    return target;
  }
  *scope->depends = true;  // no table in sight has it
  return std::string();
}

// tsql_convert('type', literal), as one node.
void Convert(Node& literal, const std::string& type) {
  Node args;
  args.kind = Node::kGroup;
  args.kids.push_back(TextNode(type));
  args.kids.push_back(CommaNode());
  args.kids.push_back(std::move(literal));
  Node call;
  call.kind = Node::kGroup;
  call.kids.push_back(RawNode("tsql_convert"));
  call.kids.push_back(std::move(args));
  literal = std::move(call);
}

// Converts the literals compared with datetime columns at this level.
void ConvertLevel(Nodes& v, const Scope* scope) {
  for (size_t i = 0; i < v.size(); ++i) {
    if (i > 0 && BindsTighter(v, i - 1)) continue;
    // literal op column
    if (IsLiteral(v[i]) && i + 2 < v.size() && IsComparison(v[i + 1]) &&
        IsColumnRef(v, i + 2) && !BindsTighter(v, i + 3)) {
      std::string t = DateTarget(v[i + 2], scope);
      if (!t.empty()) Convert(v[i], t);
      continue;
    }
    if (!IsColumnRef(v, i)) continue;
    size_t k = i + 1;
    if (k < v.size() && IsComparison(v[k])) {
      if (k + 1 < v.size() && IsLiteral(v[k + 1]) && !BindsTighter(v, k + 2)) {
        std::string t = DateTarget(v[i], scope);
        if (!t.empty()) Convert(v[k + 1], t);
      }
      continue;
    }
    if (IsWordAt(v, k, "NOT")) ++k;
    if (IsWordAt(v, k, "BETWEEN")) {
      std::string t = DateTarget(v[i], scope);
      if (t.empty()) continue;
      if (k + 2 < v.size() && IsLiteral(v[k + 1]) && IsWord(v[k + 2], "AND")) {
        Convert(v[k + 1], t);
        if (k + 3 < v.size() && IsLiteral(v[k + 3]) && !BindsTighter(v, k + 4))
          Convert(v[k + 3], t);
      }
      continue;
    }
    if (IsWordAt(v, k, "IN") && IsGroupAt(v, k + 1) &&
        !IsWordAt(v[k + 1].kids, 0, "SELECT")) {
      std::string t = DateTarget(v[i], scope);
      if (t.empty()) continue;
      Nodes& items = v[k + 1].kids;
      for (size_t j = 0; j < items.size(); ++j) {
        if (IsLiteral(items[j]) && (j == 0 || IsOp(items[j - 1], ",")) &&
            (j + 1 == items.size() || IsOp(items[j + 1], ",")))
          Convert(items[j], t);
      }
    }
  }
}

bool HasComparedLiteral(const Nodes& v) {
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i].kind == Node::kGroup ? HasComparedLiteral(v[i].kids)
                                  : IsLiteral(v[i]))
      return true;
  }
  return false;
}

void PassLevel(Nodes& v, TableLookup* lookup, Scope* scope, int depth) {
  if (depth > kMaxNesting) return;
  for (Node& n : v) {
    if (n.kind != Node::kGroup) continue;
    if (IsWordAt(n.kids, 0, "SELECT")) {
      Scope inner;
      inner.outer = scope;
      inner.depends = scope->depends;
      Declare(n.kids, lookup, &inner);
      PassLevel(n.kids, lookup, &inner, depth + 1);
    } else {
      PassLevel(n.kids, lookup, scope, depth + 1);
    }
  }
  ConvertLevel(v, scope);
}

}  // namespace

void PassDates(Nodes& v, TableLookup* lookup) {
  // Only statements that hold a literal need the catalog.
  if (!lookup || !HasComparedLiteral(v)) return;
  bool depends = false;
  Scope top;
  top.depends = &depends;
  Declare(v, lookup, &top);
  PassLevel(v, lookup, &top, 0);
  if (depends) lookup->DependOnCatalog();
}

}  // namespace tsql
}  // namespace kelmar
