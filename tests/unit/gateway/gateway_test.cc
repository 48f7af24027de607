/*
 * Drives the database gateway's processors against a scripted fake connection and checks their
 * exact reply texts. Each test queues FakeResult entries in db_.results and calls a processor with
 * a form-encoded query through ctx_. It then compares the answer, and db_.executed, which records
 * the statements actually sent. The processors covered are the padded text grid of CURSORES, the
 * JSON array of CURSORJSON, and the select-only gate of COMANDOS with its error log, along with
 * the single failure text used when storage cannot serve. Later tests build a cursor with
 * CREARCURSOR and render it with GENERARESPUESTA or GENRESPREGJSON, and the encoder tests cover
 * in-memory tables, two-decimal totals and the standard JSON envelope.
 */
#include "db/gateway.h"

#include <gtest/gtest.h>

#include "core/context.h"
#include "core/logs.h"
#include "db/encoders.h"
#include "platform/clock.h"
#include "support/context_fixture.h"
#include "support/temp_dir.h"

namespace kelmar {
namespace {

using testing::FakeConnection;
using testing::FakeResult;

// The ctx_, db_ and dir_ members used by the tests come from ScriptedContextTest; Products
// supplies one result with a column of each kind the renderers format differently.
class GatewayTest : public testing::ScriptedContextTest {
 protected:
  // KOPR char(13), PRECIO numeric, FECHA datetime, ACTIVO bit.
  static FakeResult Products() {
    FakeResult r;
    // The name is given as "kopr" while every expected header reads "KOPR", so the renderers
    // upper-case column names.
    r.columns = {{"kopr", kSqlChar, 13, 0, false},
                 {"PRECIO", kSqlNumeric, 18, 2, true},
                 {"FECHA", kSqlTimestamp, 23, 3, true},
                 {"ACTIVO", kSqlBit, 1, 0, true}};
    // The second row carries a double quote and a NULL timestamp, which each renderer escapes and
    // blanks in its own way.
    r.rows = {{"A1", "1500", "2024-03-05 13:45:00.000", "1"},
              {"B\"2", "-2.5", std::nullopt, "0"}};
    return r;
  }
};

TEST_F(GatewayTest, CursoresWritesNamesAndPaddedRows) {
  // Each queued result answers the next statement the processor runs.
  db_.results.push_back(Products());
  std::string answer;
  // The request arrives form-encoded; '+' is decoded to a space before executing, as the next
  // check shows.
  CURSORES(ctx_, "select+KOPR+from+MAEPR", &answer);
  EXPECT_EQ(db_.executed.front(), "select KOPR from MAEPR");
  // Worked row: "A1" is padded to the column's 13 characters, numeric 1500 prints with six
  // decimals as 1500.000000, the timestamp becomes 20240305 and the bit stays 1. The NULL
  // timestamp becomes eight blanks, the width of that date form, and the quote passes unescaped in
  // this text form. Every line ends with the separator and CRLF.
  EXPECT_EQ(answer,
            "KOPR|PRECIO|FECHA|ACTIVO|\r\n"
            "A1           |1500.000000|20240305|1|\r\n"
            "B\"2          |-2.500000|        |0|\r\n");
}

TEST_F(GatewayTest, CursoresWithoutRowsOrFailingAnswersTheCleanedQuery) {
  FakeResult empty = Products();
  empty.rows.clear();
  db_.results.push_back(empty);
  std::string answer;
  // %3D and %27 decode to '=' and a single quote, so the answer echoes the readable query after "0
  // data|".
  CURSORES(ctx_, "select+*+from+X+where+A%3D%271%27", &answer);
  EXPECT_EQ(answer, "0 data|select * from X where A='1'");

  // The third field is the driver's error; a failing query answers exactly like an empty one,
  // without the error text.
  db_.results.push_back(FakeResult{{}, {}, "Invalid object name"});
  CURSORES(ctx_, "select+1", &answer);
  EXPECT_EQ(answer, "0 data|select 1");
}

TEST_F(GatewayTest, CursorJsonAnswersArrayOrEmptyObject) {
  db_.results.push_back(Products());
  std::string answer;
  CURSORJSON(ctx_, "select+1", &answer);
  // Every value is a JSON string: the bit becomes true or false, the quote becomes &#x22; and the
  // NULL date an empty string.
  EXPECT_EQ(answer,
            "[{\"KOPR\":\"A1\",\"PRECIO\":\"1500.000000\",\"FECHA\":"
            "\"20240305\",\"ACTIVO\":\"true\"},"
            "{\"KOPR\":\"B&#x22;2\",\"PRECIO\":\"-2.500000\",\"FECHA\":\"\","
            "\"ACTIVO\":\"false\"}]");
  // A failing query yields an empty object rather than an array.
  db_.results.push_back(FakeResult{{}, {}, "fallo"});
  CURSORJSON(ctx_, "select+1", &answer);
  EXPECT_EQ(answer, "{}");
}

TEST_F(GatewayTest, ComandosRunsOnlySelect) {
  // Per case: the form-encoded request, whether it reaches the database, the driver error to
  // simulate, and the answer, where "0|" alone means refused and never sent, and "0|" plus text
  // means sent and failed.
  struct {
    const char* request;
    bool runs;
    const char* error;
    const char* answer;
  } cases[] = {
      {"UPDATE+MAEPR+SET+X%3D1", false, "", "0|"},
      {"delete+from+MAEPR", false, "", "0|"},
      {"SELECTX", false, "", "0|"},
      {"select+1", true, "", "1|ok"},
      {"SELECT+*+FROM+NADA", true, "Invalid object name 'NADA'",
       "0|Invalid object name 'NADA'"},
      // One query only: no second statement, however it is joined, and no
      // table made by INTO.
      {"SELECT+1%3B+UPDATE+MAEPR+SET+X%3D1", false, "", "0|"},
      {"SELECT+1+UPDATE+MAEPR+SET+X%3D1", false, "", "0|"},
      {"SELECT+1%0D%0Ago%0D%0ADELETE+FROM+MAEPR", false, "", "0|"},
      {"SELECT+*+INTO+T+FROM+MAEPR", false, "", "0|"},
      {"select+*+into+%23t+from+MAEPR", false, "", "0|"},
      {"SELECT+'x'+%2F*+unterminated", false, "", "0|"},
      {"SELECT+'it''s'", true, "", "1|ok"},
      // Keywords inside literals, bracketed names or comments are text.
      {"SELECT+'UPDATE%3B+INTO'+AS+[INTO]+--+DELETE", true, "", "1|ok"},
      {"SELECT+1%3B", true, "", "1|ok"},
      {"SELECT+KOPR+FROM+MAEPR+ORDER+BY+KOPR+OFFSET+0+ROWS+FETCH+NEXT+5+"
       "ROWS+ONLY",
       true, "", "1|ok"},
  };
  for (const auto& c : cases) {
    // Cleared each round so the count checked below belongs to this request alone.
    db_.executed.clear();
    // Only cases expected to run queue a result, so a refused request has nothing to consume and
    // must leave executed empty.
    if (c.runs) db_.results.push_back(FakeResult{{}, {}, c.error});
    std::string answer;
    COMANDOS(ctx_, c.request, &answer);
    EXPECT_EQ(answer, c.answer) << c.request;
    EXPECT_EQ(db_.executed.size(), c.runs ? 1u : 0u) << c.request;
  }
  // Refusals and failures are kept for the operator.
  std::string log = dir_.Read("Comandos_con_error.txt");
  EXPECT_NE(log.find("UPDATE MAEPR SET X=1"), std::string::npos);
  EXPECT_NE(log.find("Invalid object name 'NADA'"), std::string::npos);
  // A query that ran and succeeded leaves no trace in the log.
  EXPECT_EQ(log.find("select 1"), std::string::npos);
}

// A database that cannot serve: the gateway's failure forms carry the one
// text, never the driver's message (which names the file), and a lost
// connection runs nothing.
class StorageFaultConnection : public FakeConnection {
 public:
  // Set by the test to make Lost report a dropped connection.
  bool lost = false;
  StorageFaults faults;
  bool Lost() const override { return lost; }
  // Reopening always fails here, so a lost connection stays lost and no statement can be sent.
  Status Reopen() override { return Status::Error("no existe"); }
  // Returns the counters the responder below bumps on every query.
  StorageFaults storage_faults() const override { return faults; }
};

TEST_F(GatewayTest, DatabaseThatCannotServeGetsTheOneText) {
  StorageFaultConnection disk;
  // Every query fails as on a full disk, and the driver's message names a file path that none of
  // the expected answers contains.
  disk.responder = [&disk](const std::string&) -> std::optional<FakeResult> {
    ++disk.faults.count;
    disk.faults.last = StorageFault::kFull;
    return FakeResult{{}, {}, "The database file \"/srv/erp.db\" failed"};
  };
  ctx_.odbc = &disk;
  using Processor = void (*)(Context&, std::string_view, std::string*);
  struct Case {
    Processor run;
    const char* answer;
  } cases[] = {
      {&CURSORES, "0 data|base de datos no disponible"},
      {&CURSORJSON, "{\"error\":\"base de datos no disponible\"}"},
      {&COMANDOS, "0|base de datos no disponible"},
  };
  // The answers must be identical for a live but failing connection and a lost one; only the
  // execute count differs, one statement when live and none when lost.
  for (bool lost : {false, true}) {
    disk.lost = lost;
    for (const Case& c : cases) {
      disk.executed.clear();
      std::string answer;
      c.run(ctx_, "SELECT+1", &answer);
      EXPECT_EQ(answer, c.answer) << lost;
      EXPECT_EQ(disk.executed.size(), lost ? 0u : 1u) << c.answer;
    }
  }
}

// CREARCURSOR runs the query, fills rows and sets found when rows came back; GENERARESPUESTA then
// writes the grid from them.
TEST_F(GatewayTest, GeneraRespuestaTextsAndTotals) {
  db_.results.push_back(Products());
  RecordArray rows;
  bool found = false;
  Cursor c = CREARCURSOR(ctx_, &rows, "q", &found);
  std::string reply;
  GENERARESPUESTA(c, &rows, found, &reply, "|");
  // Unlike CURSORES, dates print as dd/mm, a NULL date as "  /  ", and the quote as &#34;. The
  // escaped cell keeps the same ten blanks as in CURSORES, so padding is reckoned on the raw value
  // and the cell outgrows 13.
  EXPECT_EQ(reply,
            "KOPR|PRECIO|FECHA|ACTIVO|\r\n"
            "A1           |1500.000000|05/03|1|\r\n"
            "B&#34;2          |-2.500000|  /  |0|\r\n");
  // Rendering leaves the cursor closed.
  EXPECT_FALSE(c.open());

  // With the totals flag, numeric columns are summed and every other column is filled with '>'.
  FakeResult sums;
  sums.columns = {{"FECHA", kSqlTimestamp, 23, 3, true},
                  {"MONTO", kSqlNumeric, 18, 2, true},
                  {"N", kSqlInteger, 10, 0, true},
                  {"NOMBRE", kSqlVarchar, 4, 0, true}};
  sums.rows = {{"2024-03-05 00:00:00.000", "10.00", "3", "ab"},
               {"2024-03-06 00:00:00.000", "2.05", "4", "cd"}};
  db_.results.push_back(sums);
  RecordArray rows2;
  c = CREARCURSOR(ctx_, &rows2, "q", &found);
  GENERARESPUESTA(c, &rows2, found, &reply, "|", true);
  // Worked: the first line adds widths after the names, 5 for dd/mm, 11 for each number and 4 for
  // the varchar. The totals line gives MONTO 10.00 + 2.05 = 12.05 and N 3 + 4 = 7.00 in
  // TotalText's two decimals, with '>' across FECHA and NOMBRE; a blank line follows, then the
  // rows, "ab" padded to 4.
  EXPECT_EQ(reply,
            "FECHA|MONTO|N|NOMBRE|5|11|11|4|\r\n"
            ">>>>>|12.05|7.00|>>>>|\r\n"
            "\r\n"
            "05/03|10.000000|3.000000|ab  |\r\n"
            "06/03|2.050000|4.000000|cd  |\r\n");

  FakeResult none = sums;
  none.rows.clear();
  db_.results.push_back(none);
  RecordArray rows3;
  c = CREARCURSOR(ctx_, &rows3, "q", &found);
  GENERARESPUESTA(c, &rows3, found, &reply, "|");
  // With no rows only the names line is written, without CRLF or widths.
  EXPECT_EQ(reply, "FECHA|MONTO|N|NOMBRE|");
}

TEST_F(GatewayTest, TypeLineFollowsTheColumnDescriptionsWithRowsOrNone) {
  // A date column read as text, a float column whose first value is NULL,
  // a text column holding digits: the codes come from the descriptions.
  FakeResult described;
  // Widths and sums follow the declared types, not the values: the date is 5 wide and never
  // summed, the float 11, the varchar 6 though it holds digits, the bit 1.
  described.columns = {{"ALTA", kSqlTypeDate, 10, 0, true},
                       {"CANT", kSqlFloat, 53, 0, true},
                       {"NOTA", kSqlVarchar, 6, 0, true},
                       {"SI", kSqlBit, 1, 0, true}};
  FakeResult with_rows = described;
  with_rows.rows = {{"2024-03-05", std::nullopt, "123", "1"},
                    {std::nullopt, "2.5", "x", "0"}};
  const std::string names = "ALTA|CANT|NOTA|SI|5|11|6|1|";
  // The same descriptions are rendered with two rows and with none, and the first line must match
  // in both.
  for (const FakeResult& result : {with_rows, described}) {
    db_.results.push_back(result);
    RecordArray rows;
    bool found = false;
    Cursor c = CREARCURSOR(ctx_, &rows, "q", &found);
    std::string reply;
    GENERARESPUESTA(c, &rows, found, &reply, "|", true);
    EXPECT_EQ(reply.substr(0, reply.find("\r\n")), names) << result.rows.size();
    // CANT totals NULL + 2.5 = 2.50; the digits in NOTA are not summed, so it gets six '>'.
    const std::string totals = "\r\n>>>>>|2.50|>>>>>>|>|\r\n";
    // Without rows there is no totals line, so it is checked only when the cursor found rows.
    if (found) {
      // names.size() lands on the CRLF ending the first line, which is why the totals text starts
      // with it.
      EXPECT_EQ(reply.substr(names.size(), totals.size()), totals);
    }
  }
}

TEST_F(GatewayTest, RegistryJsonWithListAndTotals) {
  FakeResult r;
  r.columns = {{"NUDO", kSqlChar, 3, 0, true},
               {"SALDO", kSqlNumeric, 18, 2, true}};
  r.rows = {{"001", "10.5"}, {"002", "-3.25"}};
  db_.results.push_back(r);
  RecordArray rows;
  bool found = false;
  Cursor c = CREARCURSOR(ctx_, &rows, "q", &found);
  std::string reply;
  // The reply is a fragment: the list under the given name, then a Totales array where SALDO is
  // 10.5 - 3.25 = 7.25 in two decimals; the char column NUDO gets no total.
  GENRESPREGJSON(c, &rows, found, &reply, true, "Deuda");
  EXPECT_EQ(reply,
            " \"Deuda\": [{\"NUDO\":\"001\",\"SALDO\":\"10.500000\"},"
            "{\"NUDO\":\"002\",\"SALDO\":\"-3.250000\"}],"
            "\"Totales\": [{\"SALDO\":\"7.25\"}]");

  r.rows.clear();
  db_.results.push_back(r);
  RecordArray rows2;
  c = CREARCURSOR(ctx_, &rows2, "q", &found);
  GENRESPREGJSON(c, &rows2, found, &reply, true, "Deuda");
  // Without rows the fragment collapses to an empty object.
  EXPECT_EQ(reply, "{}");
}

TEST(EncodersTest, ArrayTableInBothForms) {
  MemoryTable t;
  t.names = {"Desde", "Hasta", "Precio"};
  t.samples = {Value(0), Value(0), Value(0)};
  t.widths = {10, 10, 10};
  t.rows = {{Value(1), Value(1000), Value(1234.5)},
            {Value(1001), Value(1234567), Value(0.125)}};
  std::string reply;
  GENERARESPUESTAARRAY(t, &reply, "|");
  // The text form groups thousands with commas (1000 as 1,000, 1234567 as 1,234,567), and each
  // declared width of 10 appears as 11 in the widths line.
  EXPECT_EQ(reply,
            "Desde|Hasta|Precio|11|11|11|\r\n"
            "1|1,000|1,234.5|\r\n"
            "1,001|1,234,567|0.125|\r\n");
  GENERARESPUESTAARRAY(t, &reply, "|", true);
  // The JSON form keeps the plain numbers, without grouping.
  EXPECT_EQ(reply,
            "[{\"Desde\":\"1\",\"Hasta\":\"1000\",\"Precio\":\"1234.5\"},"
            "{\"Desde\":\"1001\",\"Hasta\":\"1234567\",\"Precio\":\"0.125\"}]");
  t.rows.clear();
  GENERARESPUESTAARRAY(t, &reply, "|", true);
  // An empty table still gives a valid empty array.
  EXPECT_EQ(reply, "[]");
}

// Truncation, not rounding: 1234.059 gives 1234.05 and 0.999 gives 0.99, and -0.004 keeps its sign
// as -0.00. The 10.0 + 2.05 case checks that a sum computed in floating point still prints its
// exact cents.
TEST(EncodersTest, TotalTextTruncatesToTwoDecimals) {
  struct {
    double total;
    const char* text;
  } cases[] = {{12.05, "12.05"}, {7, "7.00"},      {1234.059, "1234.05"},
               {-7.5, "-7.50"},  {0, "0.00"},      {10.0 + 2.05, "12.05"},
               {0.999, "0.99"},  {-0.004, "-0.00"}};
  for (const auto& c : cases) EXPECT_EQ(TotalText(c.total), c.text) << c.total;
}

TEST(EncodersTest, StandardReply) {
  // The numeric id is written as a string under uuid, and the last argument becomes the contents
  // of the lineas array, empty when that argument is.
  EXPECT_EQ(RESPUESTAV3("login", 42, "", "1", "ok", ""),
            "{\"consulta\":\"login\",\"uuid\":\"42\",\"numero\":\"\","
            "\"estado\":{\"codigo\":\"1\",\"mensaje\":\"ok\"},\"lineas\":[]}");
  // A value holding a place-holder is not rewritten by a later one.
  EXPECT_EQ(RESPUESTAV3("q@6", 1, "N1", "0", "ver @2", "{\"a\":\"1\"}"),
            "{\"consulta\":\"q@6\",\"uuid\":\"1\",\"numero\":\"N1\","
            "\"estado\":{\"codigo\":\"0\",\"mensaje\":\"ver @2\"},"
            "\"lineas\":[{\"a\":\"1\"}]}");
}

}  // namespace
}  // namespace kelmar
