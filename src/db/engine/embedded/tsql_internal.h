// Internals the translator's files share: the token tree (tsql_tree.cc), the
// expression passes (tsql_expr.cc, with `+` in tsql_plus.cc), the column
// hints (tsql_hints.cc) and the table definitions (tsql_ddl.cc).
// Only tsql_*.cc include this; everything else goes through
// tsql_translator.h. Pure functions: any thread may call them.
#ifndef KELMAR_DB_ENGINE_EMBEDDED_TSQL_INTERNAL_H_
#define KELMAR_DB_ENGINE_EMBEDDED_TSQL_INTERNAL_H_

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/embedded/result_types.h"
#include "db/engine/embedded/tsql_lexer.h"
#include "db/engine/embedded/tsql_translator.h"
#include "db/engine/embedded/tsql_types.h"
#include "platform/status.h"

namespace kelmar {
namespace tsql {

// Deeper nesting than this (parentheses, CASE, IF and BEGIN blocks) fails
// instead of exhausting the stack on hostile text.
inline constexpr int kMaxNesting = 128;
inline constexpr char kTooDeep[] =
    "Some part of your SQL statement is nested too deeply. Rewrite the query "
    "or break it up into smaller queries.";

// A token, a parenthesised group, text already rewritten, or a marker that
// the statement-level passes place (LIMIT clauses). A group's `raw` is text
// written after its closing parenthesis (a COLLATE of the `+` pass).
struct Node {
  enum Kind { kTok, kGroup, kRaw, kMarker };
  Kind kind = kTok;
  TsqlToken tok;  // a group's holds only where its ")" ends (tok.end)
  std::vector<Node> kids;
  std::string raw;
};

using Nodes = std::vector<Node>;

// --- The tree (tsql_tree.cc).

Node RawNode(std::string text, Node::Kind kind = Node::kRaw);
bool IsWord(const Node& n, const char* w);
bool IsWordAt(const Nodes& v, size_t i, const char* w);
bool IsOp(const Node& n, const char* op);
bool IsName(const Node& n);
bool IsGroupAt(const Nodes& v, size_t i);
// The name's parts without a leading schema ("dbo.T" names the table T).
std::vector<size_t> MeaningfulParts(const TsqlToken& t);
// A name as SQLite text, quoted where SQLite needs it.
std::string NameSql(const TsqlToken& t);
// The object a name designates (its last part).
std::string ObjectName(const TsqlToken& t);
std::string NodeSql(const Node& n);
// The nodes v[b, e) as SQLite text, one blank between nodes.
std::string Serialize(const Nodes& v, size_t b, size_t e);
std::string Serialize(const Nodes& v);
// Nodes split at top-level commas.
std::vector<Nodes> SplitCommas(const Nodes& v, size_t b, size_t e);
// Groups the tokens at parentheses; fails on unbalanced or too deep ones.
Status BuildTree(std::vector<TsqlToken>& toks, Nodes* out);

// --- Expressions (tsql_expr.cc; SelectHints in tsql_hints.cc).

std::string QuoteText(const std::string& s);
Node TextNode(const std::string& s);
Node CommaNode();
Node WordNode(const std::string& text);
// A type's text in lower case without blanks ("varchar(10)").
std::string TypeText(const Nodes& v);
const std::set<std::string>& Keywords();
bool IsCompoundWord(const Node& n);
// "(NOLOCK, ROWLOCK)": a group of table hints.
bool IsHintGroup(const Node& g);
bool IsAggregateName(const Node& n);
// Rewrites the dialect's expressions in `v` into SQLite's (see the passes).
Status RewriteExpression(Nodes& v);
// The `+`, `/` and `%` of the dialect as the engine's calls (tsql_plus.cc).
Status PassPlus(Nodes& v);
// What the SELECT statement `v` tells about its result columns: their
// names and, where the tables (read through `lookup`) and the rules of
// result_types.h settle it, their types.
std::vector<ColumnHint> SelectHints(const Nodes& v, TableLookup* lookup);

// --- Result types (tsql_result_types.cc).

struct StaticType {
  TsqlType t;  // kind kUnknown: not known
  // char and varchar: the width; empty for (max).
  std::vector<WidthStep> width;
  // The NULL literal: an int that gives way to any other type.
  bool null_literal = false;
  bool known() const { return t.kind != TsqlType::kUnknown; }
};
StaticType DeclaredType(const TsqlType& t);
// A string, lifted literal or number token's type.
StaticType LiteralType(const TsqlToken& tok);
StaticType NullLiteral();
// `op` one of + - * / % & | ^.
StaticType Arithmetic(char op, const StaticType& a, const StaticType& b);
// The type of CASE's or COALESCE's results a and b together.
StaticType Highest(const StaticType& a, const StaticType& b);
// CAST's and CONVERT's target type, written as `type`.
StaticType CastTarget(const Nodes& type);
// A function's result by its rule; `arg(i)` types argument i of `args`.
StaticType CallType(ResultRule rule, const std::vector<Nodes>& args,
                    const std::function<StaticType(size_t)>& arg);
ColumnHint HintOf(const StaticType& s, bool named);

// Text literals compared with datetime columns (=, <>, <, BETWEEN, IN, in
// either order) become conversions to the column's type (tsql_dates.cc).
// Runs before RewriteExpression; `lookup` tells the columns' types.
void PassDates(Nodes& v, TableLookup* lookup);

// --- Views (tsql_views.cc).

// CREATE VIEW: `source` is the batch's text, which keeps the statement as
// written inside the view.
Status TranslateCreateView(Nodes& s, std::string_view source,
                           TableLookup* lookup, TsqlStep* step);

// A view that rows can be written through: one table, no aggregate,
// DISTINCT, GROUP BY or TOP.
struct WritableView {
  std::string name;                 // as the statement names it
  std::string base;                 // the base table
  std::string alias;                // the view's name for the base table
  const TableInfo* info = nullptr;  // the base table's columns
  std::vector<std::string> names;   // the view's columns
  std::vector<Nodes> exprs;         // their expressions over the base table
  std::vector<const TableColumn*> plain;  // the base column, when plain
  Nodes filter;                           // the view's WHERE, empty when none
  bool check = false;                     // WITH CHECK OPTION
};

// Reads view `name` for a write; fails with the server's message when rows
// cannot be written through it.
Status LoadWritableView(const std::string& name, const std::string& definition,
                        TableLookup* lookup, WritableView* out);
// The view column `name` as a plain base column; fails with the server's
// message for a computed or unknown one.
Status PlainColumn(const WritableView& view, const std::string& name,
                   const TableColumn** out);
// DELETE FROM view [WHERE c] as a DELETE of the base table's rows that the
// view shows and c selects. `s` holds the statement from DELETE on.
Status ViewDelete(const WritableView& view, const Nodes& s, Nodes* out);
// UPDATE view SET ... [WHERE c] as an UPDATE of the base table.
Status ViewUpdate(const WritableView& view, const Nodes& s, Nodes* out);
// The view's filter over a new base row: each base column is replaced by
// value(column) (nullptr: its default). For the check of an INSERT.
Nodes FilterOverRow(const WritableView& view,
                    const std::vector<const TableColumn*>& columns,
                    const std::vector<std::string>& values);

// --- Table definitions (tsql_ddl.cc). Each fills `step` or fails.

Status TranslateCreate(Nodes& s, TsqlStep* step);
Status TranslateAlter(Nodes& s, TsqlStep* step);
Status TranslateDrop(Nodes& s, TsqlStep* step);

}  // namespace tsql
}  // namespace kelmar

#endif  // KELMAR_DB_ENGINE_EMBEDDED_TSQL_INTERNAL_H_
