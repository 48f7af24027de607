// ALTER TABLE: adding a column in place where SQLite can, rebuilding the
// table where it cannot.
#include <string>
#include <vector>

#include "db/engine/embedded/embedded_internal.h"

namespace kelmar {
namespace embedded {

// Returns the row count of `table`, or 0 when the count statement cannot be prepared or yields no
// row.
sqlite3_int64 EmbeddedConnection::CountRows(const std::string& table) {
  sqlite3_stmt* st = nullptr;
  sqlite3_int64 n = 0;
  std::string sql = "SELECT count(*) FROM " + QuoteName(table);
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW)
    n = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  return n;
}

// Chooses between SQLite's in-place ADD COLUMN and a full Rebuild, after refusing a missing table
// or a column name the table already has.
Status EmbeddedConnection::AddColumn(const std::string& table,
                                     const TableColumn& column) {
  const TableInfo* info = FindTable(table);
  if (!info) return Failure("Invalid object name '" + table + "'.");
  if (info->Find(column.name)) {
    return Failure("Column names in each table must be unique. Column name '" +
                   column.name + "' in table '" + table +
                   "' is specified more than once.");
  }
  // A default whose text starts with '(' counts as an expression. Any other default, or none at
  // all, counts as constant: "0" is constant, "(getdate())" is not.
  bool constant_default =
      column.default_sql.empty() || column.default_sql[0] != '(';
  // The column is added in place only when it is not an identity and its default is constant, and
  // either it is nullable with no default or the table is empty. For example, a nullable column
  // with default 5 on a table that has rows fails this test and goes to Rebuild.
  bool plain = !column.identity && constant_default &&
               ((column.default_sql.empty() && !column.not_null) ||
                CountRows(table) == 0);
  // Existing rows cannot be filled for a NOT NULL column that has neither a default nor identity,
  // so such a column is refused only when the table has rows.
  if (column.not_null && column.default_sql.empty() && !column.identity &&
      CountRows(table) > 0) {
    return Failure(
        "ALTER TABLE only allows columns to be added that can contain nulls, "
        "or have a DEFAULT definition specified, or the column being added "
        "is an identity or timestamp column, or alternatively if none of the "
        "previous conditions are satisfied the table must be empty to allow "
        "addition of this last column. Column '" +
        column.name + "' cannot be added to non-empty table '" + table +
        "' because it does not satisfy these conditions.");
  }
  if (plain) {
    return Exec("ALTER TABLE " + QuoteName(table) + " ADD COLUMN " +
                SqliteColumnDefinition(column));
  }
  return Rebuild(table, &column, nullptr);
}

// SQLite cannot add an identity column, a column whose default is an
// expression, or change a column's type in place: the table is copied into
// a new one of the wanted shape, within a savepoint.
Status EmbeddedConnection::Rebuild(const std::string& table,
                                   const TableColumn* added,
                                   const TableColumn* changed) {
  SchemaChanged();
  const TableInfo* found = FindTable(table);
  if (!found) return Failure("Invalid object name '" + table + "'.");
  // Works on a copy because SchemaChanged clears catalog_, which would leave `found` pointing at
  // nothing.
  TableInfo info = *found;
  // The table keeps the name it was created with, whatever the letter
  // case of the ALTER.
  {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(
            db_,
            "SELECT name FROM sqlite_master WHERE type = 'table' "
            "AND name = ? COLLATE NOCASE",
            -1, &st, nullptr) == SQLITE_OK) {
      sqlite3_bind_text(st, 1, table.data(), static_cast<int>(table.size()),
                        SQLITE_TRANSIENT);
      if (sqlite3_step(st) == SQLITE_ROW) info.name = Text(st, 0);
    }
    sqlite3_finalize(st);
  }
  // Only tables in the main schema are rebuilt.
  if (SchemaOf(table) != "main")
    return Failure(
        "ALTER TABLE is not supported on temporary tables by the embedded "
        "engine.");
  std::vector<std::string> defs;
  std::string targets, sources;
  // Builds two matching comma lists, the target column names and the source expressions, for the
  // INSERT ... SELECT that copies the rows.
  auto copy = [&](const std::string& target, const std::string& source) {
    if (!targets.empty()) {
      targets += ",";
      sources += ",";
    }
    targets += QuoteName(target);
    sources += source;
  };
  bool matched = false;
  // Each column is taken by value, so changing the type does not touch `info`.
  for (TableColumn c : info.columns) {
    std::string source = QuoteName(c.name);
    if (changed && SameName(c.name, changed->name)) {
      matched = true;
      if (c.identity)
        return Failure("Cannot alter column '" + c.name +
                       "' because it is 'IDENTITY'.");
      std::string keep_default = c.default_sql;
      c.type = changed->type;
      c.declared = changed->declared;
      c.not_null = changed->not_null;
      c.default_sql = keep_default;
      // Copied values of a char column pass through tsql_pad, and values of a varchar column with
      // a length pass through tsql_checklen, each given the new length.
      if (c.type.kind == TsqlType::kChar)
        source =
            "tsql_pad(" + source + "," + std::to_string(c.type.length) + ")";
      else if (c.type.kind == TsqlType::kVarchar && c.type.length)
        source = "tsql_checklen(" + source + "," +
                 std::to_string(c.type.length) + ")";
    }
    if (added && c.identity && added->identity) {
      return Failure("Multiple identity columns specified for table '" + table +
                     "'. Only one identity column per table is allowed.");
    }
    defs.push_back(SqliteColumnDefinition(c));
    copy(c.name, source);
  }
  if (changed && !matched)
    return Failure(
        "Cannot find the object \"" + table +
        "\" because it does not exist or you do not have permissions.");
  // An identity or NOT NULL column is left out of the copy, so the new table's default or identity
  // fills it for existing rows. A nullable column gets NULL, even when it has a default.
  if (added) {
    defs.push_back(SqliteColumnDefinition(*added));
    // Rows already there get NULL in a nullable new column, its default
    // otherwise, as SQL Server fills them.
    if (!added->identity && !added->not_null) copy(added->name, "NULL");
  }
  // Index definitions are read before the DROP, which removes the indexes with the table. They are
  // recreated after the rename, in their rowid order.
  std::vector<std::string> index_sql;
  {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(
            db_,
            "SELECT sql FROM sqlite_master WHERE type = 'index' AND "
            "tbl_name = ? COLLATE NOCASE AND sql IS NOT NULL ORDER BY rowid",
            -1, &st, nullptr) == SQLITE_OK) {
      sqlite3_bind_text(st, 1, table.data(), static_cast<int>(table.size()),
                        SQLITE_TRANSIENT);
      while (sqlite3_step(st) == SQLITE_ROW) index_sql.push_back(Text(st, 0));
    }
    sqlite3_finalize(st);
  }
  const std::string temp_name = "kelmar_rebuild";
  std::string create = "CREATE TABLE " + QuoteName(temp_name) + " (";
  for (size_t i = 0; i < defs.size(); ++i) create += (i ? ", " : "") + defs[i];
  create += ")";
  // The savepoint lets any failed step be undone, whether or not a transaction is already open.
  Status st = Exec("SAVEPOINT kelmar_rebuild");
  if (!st.ok()) return st;
  // The order is create, copy in rowid order, drop the old table, rename the new one, then
  // recreate the indexes.
  std::vector<std::string> steps = {
      create,
      "INSERT INTO " + QuoteName(temp_name) + " (" + targets + ") SELECT " +
          sources + " FROM " + QuoteName(info.name) + " ORDER BY rowid",
      "DROP TABLE " + QuoteName(info.name),
      "ALTER TABLE " + QuoteName(temp_name) + " RENAME TO " +
          QuoteName(info.name)};
  for (const std::string& ix : index_sql) steps.push_back(ix);
  for (const std::string& s : steps) {
    st = Exec(s);
    if (!st.ok()) break;
  }
  // RELEASE after ROLLBACK TO removes the savepoint. The caches are cleared again because they may
  // have read the half-built schema.
  if (!st.ok()) {
    Exec("ROLLBACK TO kelmar_rebuild");
    Exec("RELEASE kelmar_rebuild");
    SchemaChanged();
    return st;
  }
  // Clears the caches so that the next lookup reads the table's new columns.
  SchemaChanged();
  return Exec("RELEASE kelmar_rebuild");
}
}  // namespace embedded
}  // namespace kelmar
