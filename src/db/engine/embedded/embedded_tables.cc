// Where tables and views live, and the steps SQLite has no statement for:
// SELECT INTO a new (work) table, DROP TABLE with the server's message, and
// sp_MShelpindex's listing of a table's indexes.
#include <memory>
#include <string>
#include <vector>

#include "db/engine/embedded/embedded_internal.h"

namespace kelmar {
namespace embedded {

// Where a table lives: "temp", "main", or empty when there is none.
std::string EmbeddedConnection::SchemaOf(const std::string& table) {
  for (const char* schema : {"temp", "main"}) {
    std::string sql = std::string("SELECT name FROM ") +
                      (std::string(schema) == "temp" ? "sqlite_temp_master"
                                                     : "sqlite_master") +
                      " WHERE type = 'table' AND name = ? COLLATE NOCASE";
    sqlite3_stmt* st = nullptr;
    bool found = false;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
      sqlite3_bind_text(st, 1, table.data(), static_cast<int>(table.size()),
                        SQLITE_TRANSIENT);
      found = sqlite3_step(st) == SQLITE_ROW;
    }
    sqlite3_finalize(st);
    if (found) return schema;
  }
  return std::string();
}

bool EmbeddedConnection::FindView(const std::string& name,
                                  std::string* definition) {
  catalog_used_ = true;
  definition->clear();
  sqlite3_stmt* st = nullptr;
  bool found = false;
  if (sqlite3_prepare_v2(db_,
                         "SELECT sql FROM sqlite_master WHERE type = 'view' "
                         "AND name = ? COLLATE NOCASE",
                         -1, &st, nullptr) == SQLITE_OK) {
    sqlite3_bind_text(st, 1, name.data(), static_cast<int>(name.size()),
                      SQLITE_TRANSIENT);
    if (sqlite3_step(st) == SQLITE_ROW) {
      found = true;
      bool check = false;
      if (!ViewTextFromStored(Text(st, 0), definition, &check))
        definition->clear();
    }
  }
  sqlite3_finalize(st);
  return found;
}

Status EmbeddedConnection::DropTable(const std::string& table) {
  std::string schema = SchemaOf(table);
  if (schema.empty()) {
    return Failure(
        "Cannot drop the table '" + table +
        "', because it does not exist or you do not have permission.");
  }
  return Exec("DROP TABLE " + schema + "." + QuoteName(table));
}

Status EmbeddedConnection::SelectInto(const TsqlStep& step) {
  const std::string& table = step.table;
  if (!SchemaOf(table).empty())
    return Failure("There is already an object named '" + table +
                   "' in the database.");
  // A statement of its own: a cached one would describe the columns the
  // source had when it was first prepared.
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db_, step.sql[0].c_str(),
                         static_cast<int>(step.sql[0].size()), &st,
                         nullptr) != SQLITE_OK) {
    sqlite3_finalize(st);
    return Failure(ServerMessage(sqlite3_errmsg(db_)));
  }
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> owner(st,
                                                              sqlite3_finalize);
  Status s;
  std::string defs;
  std::vector<std::string> names;
  for (int c = 0; c < sqlite3_column_count(st); ++c) {
    const char* name = sqlite3_column_name(st, c);
    const char* decl = sqlite3_column_decltype(st, c);
    std::string n = name ? name : "";
    for (const std::string& prev : names) {
      if (SameName(prev, n))
        return Failure(
            "Column names in each table must be unique. Column name '" + n +
            "' in table '" + table + "' is specified more than once.");
    }
    names.push_back(n);
    TableColumn col;
    col.name = n;
    const ColumnHint* hint =
        c < static_cast<int>(step.hints.size()) ? &step.hints[c] : nullptr;
    if (decl) {
      col.type = ParseTsqlType(decl);
      col.declared = col.type.kind == TsqlType::kUnknown
                         ? std::string(decl)
                         : CanonicalTypeText(col.type);
      if (col.type.kind == TsqlType::kInt) col.declared = "int";
    } else if (hint && hint->type.kind != TsqlType::kUnknown) {
      // A computed column gets the expression's type, as on the server,
      // so that the work table describes it the same with or without rows.
      col.type = hint->type;
      if (!hint->width.empty())
        col.type.length = static_cast<int>(EvaluateWidth(hint->width, params_));
      col.declared = CanonicalTypeText(col.type);
    }
    if (!defs.empty()) defs += ", ";
    defs += SqliteColumnDefinition(col);
  }
  bool temp = !table.empty() && table[0] == '#';
  s = Exec(std::string("CREATE ") + (temp ? "TEMP " : "") + "TABLE " +
           QuoteName(table) + " (" + defs + ")");
  if (!s.ok()) return s;
  SchemaChanged();
  s = RunSql("INSERT INTO " + QuoteName(table) + " " + step.sql[0], nullptr,
             nullptr);
  if (!s.ok()) {
    Exec("DROP TABLE " + QuoteName(table));
    return s;
  }
  // A work table is joined back on its first column (the product of a
  // page). SQL Server hashes an unindexed work table; SQLite nests loops,
  // and when it walks the other table in index order for an ORDER BY it
  // scans the work table once per row. Indexing that column changes no
  // row, only the plan.
  if (temp && !names.empty()) {
    Status ix = Exec("CREATE INDEX " + QuoteName(table + "__k1") + " ON " +
                     QuoteName(table) + " (" + QuoteName(names[0]) + ")");
    (void)ix;  // the table serves without it, only slower
  }
  return s;
}

Status EmbeddedConnection::HelpIndex(const std::string& table,
                                     std::vector<Result>* results) {
  Result r;
  auto col = [&](const std::string& name, int type, uint64_t size) {
    ColumnDescription d;
    d.name = name;
    d.sql_type = type;
    d.column_size = size;
    r.columns.push_back(d);
  };
  col("name", kSqlVarchar, 128);
  col("indid", kSqlSmallInt, 5);
  for (int i = 1; i <= 16; ++i)
    col("indcol" + std::to_string(i), kSqlVarchar, 128);
  std::string schema = SchemaOf(table);
  if (schema.empty()) {
    return Failure(
        "The object '" + table +
        "' does not exist in database or is invalid for this operation.");
  }
  std::vector<std::string> indexes;
  {
    std::string sql =
        std::string("SELECT name FROM ") +
        (schema == "temp" ? "sqlite_temp_master" : "sqlite_master") +
        " WHERE type = 'index' AND tbl_name = ? COLLATE NOCASE ORDER BY "
        "rowid";
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
      sqlite3_bind_text(st, 1, table.data(), static_cast<int>(table.size()),
                        SQLITE_TRANSIENT);
      while (sqlite3_step(st) == SQLITE_ROW) indexes.push_back(Text(st, 0));
    }
    sqlite3_finalize(st);
  }
  int indid = 0;
  for (const std::string& ix : indexes) {
    std::vector<Cell> row(18);
    std::string shown = ix;
    if (shown.size() > table.size() + 1 &&
        SameName(shown.substr(0, table.size()), table) &&
        shown[table.size()] == '.')
      shown = shown.substr(table.size() + 1);
    row[0] = Cell{false, shown};
    row[1] = Cell{false, std::to_string(++indid)};
    sqlite3_stmt* st = nullptr;
    std::string sql = "PRAGMA " + schema + ".index_info(" + QuoteName(ix) + ")";
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
      int k = 0;
      while (sqlite3_step(st) == SQLITE_ROW && k < 16)
        row[2 + k++] = Cell{false, Text(st, 2)};
    }
    sqlite3_finalize(st);
    r.rows.push_back(std::move(row));
  }
  results->push_back(std::move(r));
  return Status::OK();
}
}  // namespace embedded
}  // namespace kelmar
