// Reading results. Every result is read to the end when its statement
// runs (see embedded_connection.cc); a statement then walks the rows kept.
#include <algorithm>
#include <string>
#include <vector>

#include "db/engine/embedded/embedded_internal.h"
#include "db/engine/embedded/tsql_lexer.h"
#include "db/engine/embedded/value_text.h"

// GCC 12 warns falsely on short literals assigned to strings (its bug
// 105329), depending on how much it inlines here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

namespace kelmar {
namespace embedded {

Status EmbeddedStatement::Execute(std::string_view sql) {
  results_.clear();
  current_ = 0;
  row_ = 0;
  next_column_ = 0;
  past_end_ = false;
  return conn_->Run(sql, &results_);
}

int EmbeddedStatement::ColumnCount() const {
  return current_ < results_.size()
             ? static_cast<int>(results_[current_].columns.size())
             : 0;
}

const ColumnDescription& EmbeddedStatement::Column(int i) const {
  return results_[current_].columns[i];
}

Status EmbeddedStatement::Fetch(bool* has_row) {
  *has_row = false;
  if (current_ >= results_.size()) return Failure("Invalid cursor state");
  const Result& r = results_[current_];
  next_column_ = 0;
  if (!past_end_ && row_ < r.rows.size()) {
    ++row_;
    *has_row = true;
  } else {
    past_end_ = true;
  }
  return Status::OK();
}

Status EmbeddedStatement::GetText(int i, std::string* value, bool* is_null) {
  value->clear();
  *is_null = true;
  if (current_ >= results_.size() || row_ == 0 || past_end_)
    return Failure("Invalid cursor state");
  const Result& r = results_[current_];
  if (i < 0 || i >= static_cast<int>(r.columns.size()) || i < next_column_)
    return Failure("Invalid Descriptor Index");
  next_column_ = i + 1;
  const Cell& c = r.rows[row_ - 1][i];
  *is_null = c.null;
  *value = c.text;
  return Status::OK();
}

Status EmbeddedStatement::NextResult(bool* has_more) {
  *has_more = false;
  if (current_ < results_.size()) ++current_;
  row_ = 0;
  next_column_ = 0;
  past_end_ = false;
  *has_more = current_ < results_.size();
  return Status::OK();
}

// True when result column c is a table's NOT NULL column read as it is:
// the server then describes it as not nullable.
bool EmbeddedConnection::ColumnIsNotNull(sqlite3_stmt* st, int c, bool outer) {
  const char* table = sqlite3_column_table_name(st, c);
  const char* origin = sqlite3_column_origin_name(st, c);
  if (outer || !table || !origin) return false;
  int not_null = 0;
  return sqlite3_table_column_metadata(
             db_, sqlite3_column_database_name(st, c), table, origin, nullptr,
             nullptr, &not_null, nullptr, nullptr) == SQLITE_OK &&
         not_null;
}

// An outer join or a union can give NULL in a NOT NULL column's place;
// SQLite names the column's origin all the same.
bool EmbeddedConnection::MayAddNulls(const std::string& sql) {
  std::string upper = AsciiUpper(sql);
  for (const char* w :
       {" LEFT JOIN", " LEFT OUTER", " RIGHT JOIN", " RIGHT OUTER",
        " FULL JOIN", " FULL OUTER", " UNION", " EXCEPT"}) {
    if (upper.find(w) != std::string::npos) return true;
  }
  return false;
}

// Runs one SQLite statement; a statement with columns adds its rows to
// `results` (when given).
Status EmbeddedConnection::RunSql(const std::string& sql,
                                  const std::vector<ColumnHint>* hints,
                                  std::vector<Result>* results) {
  sqlite3_stmt* st = nullptr;
  Status s = Prepare(sql, &st);
  if (!s.ok()) return s;
  if (!sqlite3_stmt_readonly(st) && sqlite3_get_autocommit(db_)) {
    s = CheckFile();
    if (!s.ok()) return s;
  }
  s = Bind(st);
  if (!s.ok()) return s;
  // SQLite prepares a cached statement again on its first step when the
  // tables changed since; only then do its columns describe the table as
  // it is now ("SELECT *" after an added column).
  int rc = sqlite3_step(st);
  int n = sqlite3_column_count(st);
  Result r;
  std::vector<TsqlType> types(n);
  struct Seen {
    bool text = false, real = false, integer = false, blob = false;
    bool all_datetime = true, big = false;
    size_t longest = 0;
  };
  std::vector<Seen> seen(n);
  for (int c = 0; c < n; ++c) {
    const char* decl = sqlite3_column_decltype(st, c);
    if (decl) types[c] = ParseTsqlType(decl);
  }
  for (; rc == SQLITE_ROW; rc = sqlite3_step(st)) {
    if (!results) continue;
    std::vector<Cell> row(n);
    for (int c = 0; c < n; ++c) {
      Cell& cell = row[c];
      int t = sqlite3_column_type(st, c);
      if (t == SQLITE_NULL) continue;
      cell.null = false;
      Seen& k = seen[c];
      const TsqlType& type = types[c];
      switch (type.kind) {
        case TsqlType::kBit:
          cell.text = sqlite3_column_double(st, c) != 0 ? "1" : "0";
          if (t == SQLITE_TEXT) cell.text = Text(st, c);
          continue;
        case TsqlType::kFloat:
          if (t == SQLITE_TEXT) break;
          cell.text = FloatText(sqlite3_column_double(st, c));
          continue;
        case TsqlType::kDecimal:
          if (t == SQLITE_TEXT) break;
          if (type.scale == 0 && t == SQLITE_INTEGER) break;
          cell.text = DecimalText(sqlite3_column_double(st, c), type.scale);
          continue;
        case TsqlType::kInt:
          if (t == SQLITE_FLOAT) {
            cell.text = std::to_string(
                static_cast<sqlite3_int64>(sqlite3_column_double(st, c)));
            continue;
          }
          break;
        case TsqlType::kBinary:
          cell.text = HexText(std::string_view(
              static_cast<const char*>(sqlite3_column_blob(st, c)),
              sqlite3_column_bytes(st, c)));
          continue;
        default:
          break;
      }
      switch (t) {
        case SQLITE_INTEGER: {
          sqlite3_int64 v = sqlite3_column_int64(st, c);
          cell.text = std::to_string(v);
          k.integer = true;
          k.big = k.big || v > 2147483647LL || v < -2147483648LL;
          break;
        }
        case SQLITE_FLOAT:
          cell.text = FloatText(sqlite3_column_double(st, c));
          k.real = true;
          break;
        case SQLITE_BLOB:
          cell.text = HexText(std::string_view(
              static_cast<const char*>(sqlite3_column_blob(st, c)),
              sqlite3_column_bytes(st, c)));
          k.blob = true;
          break;
        default:
          cell.text = Text(st, c);
          k.text = true;
          k.all_datetime = k.all_datetime && LooksLikeDatetime(cell.text);
          break;
      }
      k.longest = std::max(k.longest, cell.text.size());
    }
    r.rows.push_back(std::move(row));
  }
  std::string error = rc == SQLITE_DONE ? std::string() : sqlite3_errmsg(db_);
  sqlite3_reset(st);
  sqlite3_clear_bindings(st);  // the bound texts belong to this call
  if (!error.empty()) return StatementFailure(rc, error);
  if (n == 0 || !results) return Status::OK();
  r.columns.resize(n);
  const bool outer = MayAddNulls(sql);
  for (int c = 0; c < n; ++c) {
    ColumnDescription& d = r.columns[c];
    const char* name = sqlite3_column_name(st, c);
    d.name = name ? name : "";
    const Seen& k = seen[c];
    if (types[c].kind != TsqlType::kUnknown) {
      DescribeTsqlType(types[c], &d);
      d.nullable = !ColumnIsNotNull(st, c, outer);
      continue;
    }
    // A computed column: SQL Server names it only through an alias.
    const ColumnHint* h =
        hints && c < static_cast<int>(hints->size()) ? &(*hints)[c] : nullptr;
    if (h ? !h->named
          : d.name.find('(') != std::string::npos ||
                d.name.find(' ') != std::string::npos)
      d.name.clear();
    if (h && h->sql_type) {
      // The statement's own types: the same with rows and without.
      d.sql_type = h->sql_type;
      d.column_size =
          h->width.empty() ? h->size : EvaluateWidth(h->width, params_);
      d.decimal_digits = h->digits;
    } else if (k.text && k.all_datetime && !k.real && !k.integer) {
      d.sql_type = kSqlTimestamp;
      d.column_size = 23;
      d.decimal_digits = 3;
    } else if (k.text || (!k.real && !k.integer && !k.blob)) {
      d.sql_type = kSqlVarchar;
      d.column_size = std::max<size_t>(k.longest, 1);
    } else if (k.real) {
      d.sql_type = kSqlFloat;
      d.column_size = 53;
    } else if (k.integer) {
      d.sql_type = k.big ? kSqlBigInt : kSqlInteger;
      d.column_size = k.big ? 19 : 10;
    } else {
      d.sql_type = kSqlVarBinary;
      d.column_size = std::max<size_t>(k.longest / 2, 1);
    }
  }
  results->push_back(std::move(r));
  return Status::OK();
}
}  // namespace embedded
}  // namespace kelmar
