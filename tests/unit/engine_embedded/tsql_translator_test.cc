// The translator's output pinned as text: T-SQL in, the step it becomes and
// the SQLite it runs. A change here is a change of what SQLite is asked.
#include "db/engine/embedded/tsql_translator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelmar {
namespace {

// One table, T(ID int identity, K char(3), V varchar(10), N decimal(10,2)).
class OneTable : public TableLookup {
 public:
  OneTable() {
    info_.name = "T";
    info_.has_identity = true;
    auto add = [&](const char* name, const char* type, bool identity) {
      TableColumn c;
      c.name = name;
      c.type = ParseTsqlType(type);
      c.declared = CanonicalTypeText(c.type);
      c.identity = identity;
      info_.columns.push_back(c);
    };
    add("ID", "int", true);
    add("K", "char(3)", false);
    add("V", "varchar(10)", false);
    add("N", "decimal(10,2)", false);
  }
  const TableInfo* FindTable(const std::string& name) override {
    return SameName(name, "T") ? &info_ : nullptr;
  }

 private:
  TableInfo info_;
};

const char* KindName(TsqlStep::Kind k) {
  switch (k) {
    case TsqlStep::kSql:
      return "sql";
    case TsqlStep::kIf:
      return "if";
    case TsqlStep::kBeginTran:
      return "begin";
    case TsqlStep::kCommitTran:
      return "commit";
    case TsqlStep::kRollbackTran:
      return "rollback";
    case TsqlStep::kSelectInto:
      return "select-into";
    case TsqlStep::kDropTable:
      return "drop";
    case TsqlStep::kHelpIndex:
      return "helpindex";
    case TsqlStep::kAddColumn:
      return "add-column";
    case TsqlStep::kAlterColumn:
      return "alter-column";
    case TsqlStep::kFail:
      return "fail";
    case TsqlStep::kBlock:
      return "block";
    case TsqlStep::kDeferred:
      return "deferred";
  }
  return "?";
}

// "kind: sql; sql" per step, steps joined by " || "; a kFail shows its
// message, a kDropTable or kHelpIndex its table.
std::string Render(const std::vector<TsqlStep>& steps) {
  std::string out;
  for (const TsqlStep& s : steps) {
    if (!out.empty()) out += " || ";
    out += KindName(s.kind);
    out += ":";
    if (s.kind == TsqlStep::kFail) out += " " + s.message;
    if (!s.table.empty() && s.sql.empty()) out += " " + s.table;
    for (size_t i = 0; i < s.sql.size(); ++i)
      out += (i ? "; " : " ") + s.sql[i];
  }
  return out;
}

std::string Translate(const std::string& sql) {
  OneTable lookup;
  std::vector<TsqlStep> steps;
  bool needs_literals = false;
  Status st = TranslateTsql(sql, &lookup, &steps, &needs_literals);
  if (!st.ok()) return "ERROR: " + st.message();
  return Render(steps);
}

TEST(TsqlTranslatorTest, Statements) {
  struct Case {
    const char* tsql;
    const char* expected;
  } cases[] = {
      // Hints vanish, TOP becomes LIMIT, the dbo schema is dropped.
      {"SELECT TOP 2 K FROM dbo.T WITH (NOLOCK) WHERE K='a' ORDER BY K",
       "sql: SELECT K FROM T WHERE K = 'a' COLLATE KELMAR_CI_AS ORDER BY K "
       "LIMIT 2"},
      // `+` picks concatenation or addition by type only when it runs; text
      // built with it, and every literal, compares under the collation.
      {"SELECT K+V FROM T", "sql: SELECT (K -> V) COLLATE KELMAR_CI_AS FROM T"},
      {"SELECT LEN(K) FROM T", "sql: SELECT tsql_len (K) FROM T"},
      // Unary signs never glue into a comment; division fails on zero.
      {"SELECT 1 + - - 19, 7 / 2 % 3",
       "sql: SELECT (1 -> - - 19) COLLATE KELMAR_CI_AS , (3 REGEXP 7 ->> 2)"},
      // A nested sum's collation follows its parentheses, which costs
      // SQLite's parser nothing; `%` is a REGEXP, its operands reversed.
      {"SELECT 1 + (2 + 3), (4 % (5 - 6))",
       "sql: SELECT (1 -> (2 -> 3) COLLATE KELMAR_CI_AS) COLLATE KELMAR_CI_AS "
       ", ((5 - 6) REGEXP 4)"},
      {"SELECT CONVERT(varchar(5), N) FROM T",
       "sql: SELECT (tsql_convert ('varchar(5)' , N) COLLATE KELMAR_CI_AS) "
       "FROM T"},
      // Stored values take the column's type: char padded, decimal rounded.
      {"INSERT INTO T (K,N) VALUES ('a',1.005)",
       "sql: INSERT INTO T (\"K\",\"N\") VALUES "
       "(tsql_pad('a' COLLATE "
       "KELMAR_CI_AS,3),tsql_convert('decimal(10,2)',1.005))"},
      {"UPDATE T SET V='x' WHERE ID=1",
       "sql: UPDATE T SET \"V\"=tsql_checklen('x' COLLATE KELMAR_CI_AS,10) "
       "WHERE ID = 1"},
      {"INSERT INTO U VALUES (1)", "deferred: INSERT INTO U VALUES (1)"},
      {"IF EXISTS (SELECT * FROM T) SELECT 1 ELSE SELECT 2",
       "if: SELECT CASE WHEN EXISTS (SELECT * FROM T) THEN 1 ELSE 0 END"},
      {"BEGIN TRAN; COMMIT TRAN", "begin: || commit:"},
      {"SELECT K INTO #P FROM T", "select-into: SELECT K FROM T"},
      {"DROP TABLE #P", "drop: #P"},
      {"CREATE TABLE X (A char(2) NOT NULL PRIMARY KEY, B int DEFAULT 0)",
       "sql: CREATE TABLE \"X\" (\"A\" char(2) COLLATE KELMAR_CI_AS NOT NULL, "
       "\"B\" int DEFAULT 0); CREATE UNIQUE INDEX \"X.PK__X__A\" ON \"X\" "
       "(\"A\")"},
      {"ALTER TABLE T ADD W bit", "add-column: T"},
      {"EXEC sp_MShelpindex 'T'", "helpindex: T"},
      {"DECLARE @x int",
       "fail: Statement 'DECLARE' is not supported by the embedded engine."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, Translate(c.tsql)) << c.tsql;
}

}  // namespace
}  // namespace kelmar
