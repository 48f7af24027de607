// Writes through views: DELETE, UPDATE and INSERT through a view of one
// table reach the base table's rows that the view shows; views that SQL
// Server does not write through refuse with its messages; WITH CHECK
// OPTION keeps rows inside the view or fails the whole statement.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "db/engine/connection.h"
#include "platform/clock.h"
#include "unit/engine_embedded/embedded_test_util.h"

namespace kelmar {
namespace {

// Shared starting rows for every test: T1 holds IDs 1 to 4 with X values 1, 0, NULL and 5. Row 3
// stores the text 'NULL' in Y, so VS (Y <> 'NULL') hides it, while V1 and V2 (X > 0) show only
// rows 1 and 4. V2 renames its columns, aliases and hints its table, and carries WITH CHECK
// OPTION. VC mixes plain columns with a computed and a constant one.
constexpr char kFixture[] =
    "CREATE TABLE T1 (ID int IDENTITY(1,1) PRIMARY KEY, X int, Y varchar(8) "
    "DEFAULT 'def', D datetime)\r\n"
    "CREATE TABLE T2 (X int, Z char(2))\r\n"
    "INSERT INTO T1 (X,Y,D) VALUES (1,'true','2024-01-01'), "
    "(0,'false','2024-01-02'), (NULL,'NULL',NULL), (5,'five','20240301 "
    "10:00')\r\n"
    "INSERT INTO T2 VALUES (1,'a')\r\n"
    "CREATE VIEW V1 AS SELECT X FROM T1 WHERE X>0\r\n"
    "CREATE VIEW V2 (A, B) AS SELECT X, Y FROM dbo.T1 AS t WITH (NOLOCK) "
    "WHERE t.X > 0 WITH CHECK OPTION\r\n"
    "CREATE VIEW VC AS SELECT X, X*2 AS DOBLE, 'k' AS K, D FROM T1\r\n"
    "CREATE VIEW VS AS SELECT * FROM T1 WHERE Y <> 'NULL'\r\n";

// Each case handed to Check is a label, a statement and the text it should give: empty for a
// statement with no result set, otherwise rows or the server's error message.
class WritableViewsTest : public EngineCaseTest {
 protected:
  WritableViewsTest() : EngineCaseTest(kFixture) {}
};

// Reads T1 directly rather than through a view, so each check also sees the rows the views hide.
// The output is a header line, then one line per row, with every column ending in '|'.
constexpr char kRows[] = "SELECT ID, X, Y FROM T1 ORDER BY ID";
// Expected whenever a write through V2 would leave any row with X not above 0; the message names
// no row because the statement fails as a whole.
constexpr char kCheckFailure[] =
    "ERROR: The attempted insert or update failed because the target view "
    "either specifies WITH CHECK OPTION or spans a view that specifies WITH "
    "CHECK OPTION and one or more rows resulting from the operation did not "
    "qualify under the CHECK OPTION constraint.";

TEST_F(WritableViewsTest, DeleteAndUpdateReachTheRowsTheViewShows) {
  // Trace: the two updates set X to 11 and 15 on rows 1 and 4, while rows 2 (X = 0) and 3 (NULL)
  // stay hidden and untouched. The delete takes only row 4. V2.A = 0 matches nothing because the
  // view's own filter excludes X = 0, and DELETE V1 removes row 1. VS still hides row 3, so its
  // update and delete reach only row 2, even though row 3 satisfies X IS NULL.
  Check({
      {"update a renamed column", "UPDATE V2 SET B = 'uno' WHERE A = 1", ""},
      {"update every row shown", "UPDATE V1 SET X = X + 10", ""},
      {"rows", kRows,
       "ID|X|Y|\n1|11|uno|\n2|0|false|\n3|NULL|NULL|\n4|15|five|"},
      {"delete with the view's filter", "DELETE FROM V1 WHERE X > 12", ""},
      {"qualified by the view's name",
       "UPDATE V2 SET V2.B = 'x' WHERE V2.A = 0", ""},
      {"delete without FROM or WHERE", "DELETE V1", ""},
      {"rows", kRows, "ID|X|Y|\n2|0|false|\n3|NULL|NULL|"},
      {"select star view", "UPDATE VS SET Y = 'z' WHERE X IS NULL OR ID = 2",
       ""},
      {"rows", kRows, "ID|X|Y|\n2|0|z|\n3|NULL|NULL|"},
      {"view column compared with a subquery",
       "DELETE FROM VS WHERE X IN (SELECT X FROM T2) OR ID = 2", ""},
      {"rows", kRows, "ID|X|Y|\n3|NULL|NULL|"},
  });
}

TEST_F(WritableViewsTest, InsertWhereTheColumnsArePlain) {
  // Rows 5 to 8 come from the four inserts that succeed: VALUES (2), DEFAULT VALUES, V2's listed
  // insert (B maps to Y, A to X) and the query's 1 + 100. DEFAULT VALUES leaves X NULL and gives Y
  // its 'def' default; this is allowed because V1 has no check option. Naming a derived or
  // constant column of VC fails, as does inserting into all its columns. The insert that omits
  // them succeeds, but that row is deleted again through DOBLE = 6.
  Check({
      {"one-column view", "INSERT INTO V1 VALUES (2)", ""},
      {"defaults without a check", "INSERT INTO V1 DEFAULT VALUES", ""},
      {"more values than the view has columns",
       "INSERT INTO V1 VALUES (2,'unknown')",
       "ERROR: Column name or number of supplied values does not match table "
       "definition."},
      {"listed and renamed", "INSERT INTO V2 (B, A) VALUES ('dos', 7)", ""},
      {"from a query", "INSERT INTO V1 SELECT X + 100 FROM T1 WHERE X = 1", ""},
      {"computed column named", "INSERT INTO VC (X, DOBLE) VALUES (1, 2)",
       "ERROR: Update or insert of view or function 'VC' failed because it "
       "contains a derived or constant field."},
      {"constant column", "UPDATE VC SET K = 'j'",
       "ERROR: Update or insert of view or function 'VC' failed because it "
       "contains a derived or constant field."},
      {"all columns of a view with computed ones",
       "INSERT INTO VC VALUES (1, 2, 'k', NULL)",
       "ERROR: Update or insert of view or function 'VC' failed because it "
       "contains a derived or constant field."},
      {"computed column left out",
       "INSERT INTO VC (X, D) VALUES (3, '20240105')", ""},
      {"read through the view", "SELECT X, D FROM VC WHERE DOBLE = 6",
       "X|D|\n3|2024-01-05 00:00:00.000|"},
      {"delete by a computed column", "DELETE FROM VC WHERE DOBLE = 6", ""},
      {"unknown column", "INSERT INTO V1 (Q) VALUES (1)",
       "ERROR: Invalid column name 'Q'."},
      {"rows", "SELECT ID, X, Y, D FROM T1 ORDER BY ID",
       "ID|X|Y|D|\n1|1|true|2024-01-01 00:00:00.000|\n2|0|false|2024-01-02 "
       "00:00:00.000|\n3|NULL|NULL|NULL|\n4|5|five|2024-03-01 "
       "10:00:00.000|\n5|2|def|NULL|\n6|NULL|def|NULL|\n7|7|dos|NULL|\n8|101|"
       "def|NULL|"},
  });
}

TEST_F(WritableViewsTest, ViewsSqlServerDoesNotWriteThroughRefuse) {
  // Each of these views has one feature that blocks writes: a join, two tables in FROM, grouping,
  // an aggregate, DISTINCT, TOP, UNION, a view over V1, or no table at all.
  ASSERT_EQ("",
            Q("CREATE VIEW VJ AS SELECT T1.X, T2.Z FROM T1 JOIN T2 ON "
              "T2.X = T1.X\r\n"
              "CREATE VIEW VK AS SELECT T1.X FROM T1, T2\r\n"
              "CREATE VIEW VG AS SELECT X, COUNT(*) AS N FROM T1 GROUP BY X\r\n"
              "CREATE VIEW VA AS SELECT MAX(X) AS M FROM T1\r\n"
              "CREATE VIEW VD AS SELECT DISTINCT X FROM T1\r\n"
              "CREATE VIEW VT AS SELECT TOP 2 X FROM T1\r\n"
              "CREATE VIEW VU AS SELECT X FROM T1 UNION SELECT X FROM T2\r\n"
              "CREATE VIEW VN AS SELECT X FROM V1\r\n"
              "CREATE VIEW VQ AS SELECT 1 AS X"));
  // Each refusal uses the server's wording for its kind of view; the final count shows that none
  // of the refused statements touched T1.
  Check({
      {"join", "DELETE FROM VJ WHERE X = 1",
       "ERROR: View or function 'VJ' is not updatable because the modification "
       "affects multiple base tables."},
      {"join update", "UPDATE VJ SET Z = 'b'",
       "ERROR: View or function 'VJ' is not updatable because the modification "
       "affects multiple base tables."},
      {"two tables", "UPDATE VK SET X = 2",
       "ERROR: View or function 'VK' is not updatable because the modification "
       "affects multiple base tables."},
      {"group by", "DELETE FROM VG",
       "ERROR: Cannot update the view or function 'VG' because it contains "
       "aggregates, or a DISTINCT or GROUP BY clause, or PIVOT or UNPIVOT "
       "operator."},
      {"aggregate", "UPDATE VA SET M = 1",
       "ERROR: Cannot update the view or function 'VA' because it contains "
       "aggregates, or a DISTINCT or GROUP BY clause, or PIVOT or UNPIVOT "
       "operator."},
      {"distinct", "INSERT INTO VD VALUES (4)",
       "ERROR: Cannot update the view or function 'VD' because it contains "
       "aggregates, or a DISTINCT or GROUP BY clause, or PIVOT or UNPIVOT "
       "operator."},
      {"top", "DELETE FROM VT",
       "ERROR: View or function 'VT' is not updatable because its definition "
       "has a TOP clause."},
      {"union", "DELETE FROM VU",
       "ERROR: Cannot update the view or function 'VU' because it contains "
       "aggregates, or a DISTINCT or GROUP BY clause, or PIVOT or UNPIVOT "
       "operator."},
      {"view on a view", "DELETE FROM VN",
       "ERROR: View or function 'VN' is not updatable because it is defined on "
       "another view."},
      {"no table", "INSERT INTO VQ VALUES (1)",
       "ERROR: Update or insert of view or function 'VQ' failed because it "
       "contains a derived or constant field."},
      {"nothing changed", "SELECT COUNT(*) AS N FROM T1", "N|\n4|"},
  });
}

TEST_F(WritableViewsTest, CheckOptionKeepsRowsInsideTheView) {
  // Trace from X = 1, 0, NULL, 5: A + 1 makes rows 1 and 4 hold 2 and 6. A - 2 WHERE A > 5 moves 6
  // to 4, and row 1, whose 2 - 2 = 0 would leave the view, is not matched. An update matching no
  // row succeeds despite its outside value. Inserts fail when any row, a defaulted NULL or a query
  // result (3 - 10 = -7) falls outside. The one accepted insert becomes row 5. V1 has no check and
  // deletes are not checked, so the last two writes succeed.
  Check({
      {"update moving a row out", "UPDATE V2 SET A = -1 WHERE A = 1",
       kCheckFailure},
      {"update staying inside", "UPDATE V2 SET A = A + 1", ""},
      {"no row touched", "UPDATE V2 SET A = -1 WHERE A = 999", ""},
      {"condition false for the leaving row",
       "UPDATE V2 SET A = A - 2 WHERE A > 5", ""},
      {"insert of rows one of which is outside",
       "INSERT INTO V2 (A, B) VALUES (3,'a'), (-3,'b')", kCheckFailure},
      {"insert inside", "INSERT INTO V2 (A, B) VALUES (3,'c')", ""},
      {"defaults outside", "INSERT INTO V2 DEFAULT VALUES", kCheckFailure},
      {"hint on the target",
       "UPDATE V2 WITH (ROWLOCK) SET A = -5 WHERE B = 'c'", kCheckFailure},
      {"insert leaving out the filter's column",
       "INSERT INTO V2 (B) VALUES ('n')", kCheckFailure},
      {"insert from a query",
       "INSERT INTO V2 SELECT X - 10, 'q' FROM T1 WHERE X = 3", kCheckFailure},
      {"rows", kRows,
       "ID|X|Y|\n1|2|true|\n2|0|false|\n3|NULL|NULL|\n4|4|five|\n5|3|c|"},
      {"no check without the option", "UPDATE V1 SET X = -1 WHERE X = 4", ""},
      {"delete is not checked", "DELETE FROM V2 WHERE A = 3", ""},
      {"rows", kRows,
       "ID|X|Y|\n1|2|true|\n2|0|false|\n3|NULL|NULL|\n4|-1|five|"},
  });
}

TEST_F(WritableViewsTest, FailedCheckInsideATransactionWritesNothing) {
  // In the first update row 4 would stay inside (5 to 3) but row 1 would leave (1 to -1), and the
  // final rows keep neither change. The inserts likewise add nothing, although their first rows (8
  // and 9) qualify. The commit afterwards still returns no error.
  Check({
      {"begin", "BEGIN TRANSACTION", ""},
      {"some rows would leave", "UPDATE V2 SET A = A - 2", kCheckFailure},
      {"the second row would be outside",
       "INSERT INTO V2 (A, B) VALUES (8,'in'), (-8,'out')", kCheckFailure},
      {"the last row of a query would be outside",
       "INSERT INTO V2 SELECT 9, 'p' UNION ALL SELECT -X, 'n' FROM T1 WHERE "
       "X = 1",
       kCheckFailure},
      {"rows", kRows,
       "ID|X|Y|\n1|1|true|\n2|0|false|\n3|NULL|NULL|\n4|5|five|"},
      {"commit", "COMMIT TRANSACTION", ""},
  });
}

TEST_F(WritableViewsTest, TheViewKeepsItsText) {
  Check({
      {"definition",
       "SELECT VIEW_DEFINITION, CHECK_OPTION FROM INFORMATION_SCHEMA.VIEWS "
       "WHERE TABLE_NAME IN ('V1','V2') ORDER BY TABLE_NAME",
       "VIEW_DEFINITION|CHECK_OPTION|\nCREATE VIEW V1 AS SELECT X FROM T1 "
       "WHERE X>0|NONE|\nCREATE VIEW V2 (A, B) AS SELECT X, Y FROM dbo.T1 AS t "
       "WITH (NOLOCK) WHERE t.X > 0 WITH CHECK OPTION|CASCADED|"},
      {"comment markers in the text",
       "CREATE VIEW VX AS SELECT X /* a */ FROM T1 WHERE Y <> '*/'", ""},
      {"text as written",
       "SELECT VIEW_DEFINITION FROM INFORMATION_SCHEMA.VIEWS WHERE "
       "TABLE_NAME = 'VX'",
       "VIEW_DEFINITION|\nCREATE VIEW VX AS SELECT X /* a */ FROM T1 WHERE Y "
       "<> '*/'|"},
      {"still written through", "UPDATE VX SET X = 9 WHERE X = 5", ""},
      {"read back", "SELECT X FROM VX ORDER BY X", "X|\nNULL|\n0|\n1|\n9|"},
  });
}

}  // namespace
}  // namespace kelmar
