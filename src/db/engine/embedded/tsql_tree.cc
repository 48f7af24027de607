// The token tree the translator works on: parenthesised groups as nodes,
// and the text a tree writes back out as SQLite.
#include <cctype>
#include <string>
#include <utility>

#include "db/engine/embedded/tsql_internal.h"
#include "db/engine/embedded/tsql_translator.h"

namespace kelmar {
namespace tsql {

Node RawNode(std::string text, Node::Kind kind) {
  Node n;
  n.kind = kind;
  n.raw = std::move(text);
  return n;
}

bool IsWord(const Node& n, const char* w) {
  return n.kind == Node::kTok && n.tok.kind == TsqlToken::kName &&
         n.tok.upper == w;
}
bool IsWordAt(const Nodes& v, size_t i, const char* w) {
  return i < v.size() && IsWord(v[i], w);
}
bool IsOp(const Node& n, const char* op) {
  return n.kind == Node::kTok && n.tok.kind == TsqlToken::kOp &&
         n.tok.text == op;
}
bool IsName(const Node& n) {
  return n.kind == Node::kTok && n.tok.kind == TsqlToken::kName;
}
bool IsGroupAt(const Nodes& v, size_t i) {
  return i < v.size() && v[i].kind == Node::kGroup;
}

bool NeedsQuotes(const std::string& part) {
  if (part.empty()) return true;
  if (std::isdigit(static_cast<unsigned char>(part[0]))) return true;
  for (char ch : part) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (!(std::isalnum(c) || c == '_')) return true;
  }
  // Words SQLite reserves that T-SQL does not: a table or column may be
  // named so ("FROM nothing" would be a syntax error instead of the
  // server's "Invalid object name").
  // REGEXP also: the engine's `%` is written with it (tsql_plus.cc), and a
  // query must not reach that by writing the word.
  static const char* const kSqliteOnly[] = {
      "AUTOINCREMENT", "DEFERRABLE", "ISNULL", "LIMIT",     "NOTHING",
      "NOTNULL",       "RAISE",      "REGEXP", "RETURNING", "USING"};
  for (const char* w : kSqliteOnly) {
    if (SameName(part, w)) return true;
  }
  return false;
}

// The name's parts without a leading schema ("dbo.T" and "[dbo].[T]" name
// the table T: SQLite would read "dbo" as a database).
std::vector<size_t> MeaningfulParts(const TsqlToken& t) {
  std::vector<size_t> idx;
  size_t start = 0;
  if (t.parts.size() >= 2 && t.parts[1] != "*" &&
      (SameName(t.parts[0], "dbo") || t.parts[0].empty()))
    start = 1;
  for (size_t i = start; i < t.parts.size(); ++i) idx.push_back(i);
  return idx;
}

std::string NameSql(const TsqlToken& t) {
  std::string out;
  for (size_t i : MeaningfulParts(t)) {
    if (!out.empty()) out += '.';
    const std::string& p = t.parts[i];
    if (p == "*") {
      out += p;
    } else if (t.quoted[i] || NeedsQuotes(p)) {
      out += QuoteName(p);
    } else {
      out += p;
    }
  }
  return out;
}

// The object a name designates (its last part).
std::string ObjectName(const TsqlToken& t) {
  return t.parts.empty() ? std::string() : t.parts.back();
}

std::string Serialize(const Nodes& v, size_t b, size_t e);

std::string NodeSql(const Node& n) {
  switch (n.kind) {
    case Node::kRaw:
    case Node::kMarker:
      return n.raw;
    case Node::kGroup: {
      // Appended rather than "(" + ...: GCC 12 warns falsely on the latter.
      std::string out = "(";
      out += Serialize(n.kids, 0, n.kids.size());
      out += ")";
      return out += n.raw;
    }
    case Node::kTok:
      if (n.tok.kind == TsqlToken::kName) return NameSql(n.tok);
      return n.tok.text;
  }
  return std::string();
}

std::string Serialize(const Nodes& v, size_t b, size_t e) {
  std::string out;
  for (size_t i = b; i < e && i < v.size(); ++i) {
    if (!out.empty()) out += ' ';
    out += NodeSql(v[i]);
  }
  return out;
}
std::string Serialize(const Nodes& v) { return Serialize(v, 0, v.size()); }

// Nodes split at top-level commas.
std::vector<Nodes> SplitCommas(const Nodes& v, size_t b, size_t e) {
  std::vector<Nodes> items(1);
  for (size_t i = b; i < e; ++i) {
    if (IsOp(v[i], ",")) {
      items.emplace_back();
    } else {
      items.back().push_back(v[i]);
    }
  }
  return items;
}

Status BuildTree(std::vector<TsqlToken>& toks, Nodes* out) {
  std::vector<Nodes> stack(1);
  for (TsqlToken& t : toks) {
    if (t.kind == TsqlToken::kOp && t.text == "(") {
      stack.emplace_back();
    } else if (t.kind == TsqlToken::kOp && t.text == ")") {
      if (stack.size() == 1) return Status::Error("Incorrect syntax near ')'.");
      Node g;
      g.kind = Node::kGroup;
      g.tok.end = t.end;  // where the group's text ends
      g.kids = std::move(stack.back());
      stack.pop_back();
      stack.back().push_back(std::move(g));
    } else {
      Node n;
      n.tok = std::move(t);
      stack.back().push_back(std::move(n));
    }
    if (stack.size() > kMaxNesting) return Status::Error(kTooDeep);
  }
  if (stack.size() != 1) return Status::Error("Incorrect syntax near '('.");
  *out = std::move(stack[0]);
  return Status::OK();
}

}  // namespace tsql

std::string QuoteName(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

}  // namespace kelmar
