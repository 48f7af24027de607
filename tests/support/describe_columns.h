// The description of a result's columns as one comparable text, for tests
// that check a query describes the same with rows and without.
#ifndef KELMAR_TESTS_SUPPORT_DESCRIBE_COLUMNS_H_
#define KELMAR_TESTS_SUPPORT_DESCRIBE_COLUMNS_H_

#include <memory>
#include <string>

#include "db/engine/connection.h"

namespace kelmar::testing {

// The columns of `sql`'s first result as "name type size digits nullable"
// lines. Returns false when the statement fails, with its message in
// *error when given.
inline bool DescribeColumns(Connection* conn, const std::string& sql,
                            std::string* out, std::string* error = nullptr) {
  out->clear();
  std::unique_ptr<Statement> st = conn->NewStatement();
  Status s = st->Execute(sql);
  if (!s.ok()) {
    if (error != nullptr) *error = s.message();
    return false;
  }
  for (int i = 0; i < st->ColumnCount(); ++i) {
    const ColumnDescription& d = st->Column(i);
    *out += d.name + " " + std::to_string(d.sql_type) + " " +
            std::to_string(d.column_size) + " " +
            std::to_string(d.decimal_digits) + " " +
            (d.nullable ? "null" : "not null") + "\n";
  }
  return true;
}

}  // namespace kelmar::testing

#endif  // KELMAR_TESTS_SUPPORT_DESCRIBE_COLUMNS_H_
