// The column hints of a SELECT list: what the list's items tell about the
// result's columns (named or not, a literal's or a conversion's type and
// width) before SQLite reports a row.
#include <string>
#include <vector>

#include "db/engine/embedded/tsql_internal.h"

namespace kelmar {
namespace tsql {

std::vector<ColumnHint> SelectHints(const Nodes& v) {
  std::vector<ColumnHint> hints;
  size_t i = 0;
  while (i < v.size() && !IsWord(v[i], "SELECT")) ++i;
  if (i == v.size()) return hints;
  ++i;
  if (IsWordAt(v, i, "DISTINCT") || IsWordAt(v, i, "ALL")) ++i;
  if (IsWordAt(v, i, "TOP")) i += 2;
  size_t e = i;
  while (e < v.size() && !IsWord(v[e], "FROM") && !IsWord(v[e], "INTO") &&
         !IsCompoundWord(v[e]) && !IsWord(v[e], "ORDER") &&
         !IsWord(v[e], "WHERE") && !IsOp(v[e], ";"))
    ++e;
  size_t item_begin = i;
  for (size_t x = i; x <= e; ++x) {
    if (x < e && !IsOp(v[x], ",")) continue;
    size_t b = item_begin;
    item_begin = x + 1;
    // With "*" the positions of the result's columns are not those of the
    // list's items: no hints at all.
    for (size_t k = b; k < x; ++k) {
      if (IsOp(v[k], "*") && k == b) return {};
      if (IsName(v[k]) && v[k].tok.parts.back() == "*") return {};
    }
    ColumnHint h;
    const Node* last = x - b >= 2 ? &v[x - 1] : nullptr;
    const Node* before = x - b >= 2 ? &v[x - 2] : nullptr;
    bool alias =
        last && IsName(*last) && last->tok.parts.size() == 1 &&
        !Keywords().count(last->tok.upper) &&
        (IsWord(*before, "AS") || before->kind == Node::kGroup ||
         (before->kind == Node::kTok && before->tok.kind != TsqlToken::kOp));
    bool column = x - b == 1 && IsName(v[b]);
    h.named = alias || column;
    size_t expr_nodes = x - b - (alias ? (IsWord(*before, "AS") ? 2 : 1) : 0);
    if (expr_nodes == 1 && v[b].kind == Node::kTok &&
        (v[b].tok.kind == TsqlToken::kString ||
         v[b].tok.kind == TsqlToken::kParam)) {
      // 'abc' is varchar(3), N'abc' nvarchar(3): the width comes from the
      // value, as a lifted literal's text is not known here.
      h.sql_type = v[b].tok.wide ? kSqlWVarchar : kSqlVarchar;
    }
    if (b < x && IsName(v[b])) {
      const std::string& w = v[b].tok.upper;
      bool call = b + 1 < x && v[b + 1].kind == Node::kGroup;
      const Node* args = call ? &v[b + 1] : nullptr;
      if (w == "CURRENT_TIMESTAMP" || (w == "GETDATE" && call)) {
        h.sql_type = kSqlTimestamp;
        h.size = 23;
        h.digits = 3;
      } else if ((w == "CAST" || w == "CONVERT") && call) {
        const Nodes& k = args->kids;
        Nodes type;
        if (w == "CONVERT") {
          std::vector<Nodes> parts = SplitCommas(k, 0, k.size());
          type = parts[0];
        } else {
          size_t as = k.size();
          for (size_t x = 0; x < k.size(); ++x)
            if (IsWord(k[x], "AS")) as = x;
          if (as < k.size()) type.assign(k.begin() + as + 1, k.end());
        }
        TsqlType t = ParseTsqlType(TypeText(type));
        if (t.kind != TsqlType::kUnknown) {
          ColumnDescription d;
          DescribeTsqlType(t, &d);
          bool open_length =
              (t.kind == TsqlType::kVarchar || t.kind == TsqlType::kChar) &&
              TypeText(type).find('(') == std::string::npos;
          if (!open_length) {
            h.sql_type = d.sql_type;
            h.size = d.column_size;
            h.digits = d.decimal_digits;
          } else {
            // varchar without a length: as wide as its longest value.
            h.sql_type = d.sql_type;
          }
        }
      } else if (w == "LEFT" && call) {
        const Nodes& k = args->kids;
        std::vector<Nodes> parts = SplitCommas(k, 0, k.size());
        if (parts.size() == 2 && parts[1].size() == 1 &&
            parts[1][0].kind == Node::kTok &&
            parts[1][0].tok.kind == TsqlToken::kNumber) {
          h.sql_type = kSqlVarchar;
          h.size = std::stoull(parts[1][0].tok.text);
        }
      }
    }
    hints.push_back(h);
  }
  return hints;
}

}  // namespace tsql
}  // namespace kelmar
