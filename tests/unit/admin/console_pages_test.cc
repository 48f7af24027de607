// The console's pages that read and write the database, on the embedded
// engine: the devices' change set and the sellers' report; and the
// request counters and activity window they show.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "admin/machines_page.h"
#include "admin/sellers_page.h"
#include "core/activity.h"
#include "core/context.h"
#include "core/logs.h"
#include "core/request_metrics.h"
#include "db/cursor.h"
#include "db/engine/connection.h"
#include "db/schema.h"
#include "db/sql_helpers.h"
#include "e2e/demo_db.h"
#include "platform/clock.h"
#include "platform/text1252.h"
#include "support/temp_dir.h"

namespace kelmar {
namespace {

// Gives each test a new schema-only demo database in its own temporary folder, opened on the
// embedded engine under a fixed clock, with the Context and ConsoleEnv that the page functions
// take wired to it.
class ConsolePagesTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so dir_ and clock_ exist before logs_ receives &clock_
  // and the folder's path.
  ConsolePagesTest()
      : clock_(LocalTime{2026, 12, 11, 9, 0, 0, 0, 5}),
        logs_(&clock_, dir_.path()) {}

  // The steps depend on each other. The database file must exist before the connection opens, and
  // ctx_ must hold the connection, logs and clock before CREARTABLAS runs through it. Any failed
  // ASSERT here ends the test before its body.
  void SetUp() override {
    ASSERT_TRUE(testsupport::CreateDemoDatabase(
                    dir_.File("erp.db"), testsupport::DemoData::kSchemaOnly, "",
                    &clock_)
                    .ok());
    ASSERT_TRUE(
        OpenEmbeddedConnection(dir_.File("erp.db"), &clock_, &db_).ok());
    // ctx_ only borrows the connection and db_ keeps ownership. Because db_ is declared before
    // ctx_, it is destroyed after it.
    ctx_.odbc = db_.get();
    ctx_.logs = &logs_;
    ctx_.clock = &clock_;
    // The callback takes each text CREARTABLAS passes and drops it.
    ASSERT_TRUE(CREARTABLAS(ctx_, [](const std::string&) {}));
    env_.ctx = &ctx_;
    env_.workdir = dir_.path();
  }

  // An ASSERT inside a helper returns from the helper only, so the calling test goes on after a
  // failed statement. The message carries the SQL and the engine's error.
  void Run(const std::string& sql) {
    std::string error;
    ASSERT_TRUE(EJECUTESQL(ctx_, sql, &error)) << sql << "\n" << error;
  }

  // Rows of `sql` as "a|b|\n" lines.
  std::string Rows(const std::string& sql) {
    // Each record becomes one line, in the order of its entries: numbers are cut to whole values,
    // text is trimmed and each value is followed by '|'. For example, 'V01','PDA-1','bt-1',''
    // gives "V01|PDA-1|bt-1||". With no rows the result is empty.
    RecordArray rows;
    bool found = false;
    Cursor c = CREARCURSOR(ctx_, &rows, sql, &found);
    std::string out;
    while (found) {
      for (size_t i = 0; i < rows.size(); ++i) {
        Value v = VCC(rows, rows.entry(i).name);
        out +=
            (v.is_number() ? std::to_string(static_cast<long long>(v.number()))
                           : Trim(v.text())) +
            "|";
      }
      out += "\n";
      // SKIPSQL returns 1 when it loaded a next record into rows; any other value ends the loop.
      found = SKIPSQL(c, &rows) == 1;
    }
    LIBERACURSOR(c);
    return out;
  }

  // Returns the text before the first '|' of the first row. It is empty when no row has that
  // machine, since substr(0, npos) of an empty string is empty.
  std::string Id(const std::string& machine) {
    std::string row =
        Rows("SELECT IDPDAMAQ FROM PDAMAQ WHERE MAQUINA='" + machine + "'");
    return row.substr(0, row.find('|'));
  }

  // Builds the devices form as the page receives it. "filas" holds the row count, and each row i
  // gets usuario_i and maquina_i. id_i and the orig_ fields are sent only for rows that carry an
  // id, while the test's new rows leave id empty.
  ConsoleResponse Save(std::vector<MachineRow> rows) {
    ConsoleRequest r;
    r.method = "POST";
    r.fields["filas"] = std::to_string(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      std::string k = std::to_string(i);
      if (!rows[i].id.empty()) {
        r.fields["id_" + k] = rows[i].id;
        r.fields["orig_usuario_" + k] = rows[i].orig_user;
        r.fields["orig_maquina_" + k] = rows[i].orig_machine;
      }
      r.fields["usuario_" + k] = rows[i].user;
      r.fields["maquina_" + k] = rows[i].machine;
    }
    return MachinesPage(env_, r);
  }

  testing::TempDir dir_;
  FixedClock clock_;
  Logs logs_;
  std::unique_ptr<Connection> db_;
  Context ctx_;
  ConsoleEnv env_;
};

// The ORDER BY makes Rows give the same text whatever order the engine keeps the rows in.
constexpr char kDevices[] =
    "SELECT USUARIO,MAQUINA,BT1,SISTEMA FROM PDAMAQ ORDER BY MAQUINA";

// Four devices are seeded: PDA-1 with a BT1 value, PDA-2 with a NULL SISTEMA, PDA-3 of system
// 'OTRO', and PDA-7. The page is expected to list PDA-1 and PDA-2 and leave PDA-3 out.
TEST_F(ConsolePagesTest, DevicesSaveOnlyWhatChanged) {
  Run("INSERT INTO PDAMAQ (USUARIO,MAQUINA,BT1,SISTEMA) VALUES "
      "('V01','PDA-1','bt-1','')");
  Run("INSERT INTO PDAMAQ (USUARIO,MAQUINA,SISTEMA) VALUES "
      "('V02','PDA-2',NULL)");
  Run("INSERT INTO PDAMAQ (USUARIO,MAQUINA,SISTEMA) VALUES "
      "('V03','PDA-3','OTRO')");
  Run("INSERT INTO PDAMAQ (USUARIO,MAQUINA,SISTEMA) VALUES ('V07','PDA-7','')");
  ConsoleRequest get;
  get.method = "GET";
  get.csrf = "token";
  std::string page = MachinesPage(env_, get).body;
  EXPECT_NE(page.find("value=\"PDA-1\""), std::string::npos);
  EXPECT_NE(page.find("value=\"PDA-2\""), std::string::npos);
  EXPECT_EQ(page.find("PDA-3"), std::string::npos);  // another system's
  EXPECT_NE(page.find("name=\"csrf\" value=\"token\""), std::string::npos);
  // The ids are read before the save, so the check at the end can tell an untouched row from one
  // deleted and inserted again.
  std::string id1 = Id("PDA-1"), id2 = Id("PDA-2"), id7 = Id("PDA-7");

  // Registered by a device while the page was open.
  Run("INSERT INTO PDAMAQ (USUARIO,MAQUINA,SISTEMA) VALUES ('V04','PDA-4','')");

  // PDA-4 is absent from the form yet is expected to survive, so the save applies the listed rows
  // rather than replacing the table. " PDA-5 " is expected to be stored trimmed, and the all-empty
  // row adds nothing.
  ConsoleResponse saved = Save({
      {id1, "V01", "PDA-1", "V01", "PDA-1"},  // untouched
      {id2, "V02", "PDA-2", "", ""},          // deleted
      {id7, "V07", "PDA-7", "V08", "PDA-8"},  // edited
      {"", "", "", "V05", " PDA-5 "},         // new
      {"", "", "", "", ""},                   // left empty
  });
  EXPECT_EQ(saved.status, 200);
  EXPECT_NE(saved.body.find("Su configuraci\xC3\xB3n de maquinas/usarios ya "
                            "fue grabada"),
            std::string::npos);
  // PDA-2 is gone, PDA-7 now reads V08/PDA-8, the other system's PDA-3 is untouched, and PDA-1
  // keeps its BT1 value 'bt-1'.
  EXPECT_EQ(Rows(kDevices),
            "V01|PDA-1|bt-1||\n"
            "V03|PDA-3||OTRO|\n"
            "V04|PDA-4|||\n"
            "V05|PDA-5|||\n"
            "V08|PDA-8|||\n");
  EXPECT_EQ(Id("PDA-1"), id1);  // kept, with its FECHACRE and BT1
}

// Each case expects a 400 that names the row and leaves the table as it was. In the first case,
// the valid deletion in row 1 must not be applied, because row 2 lacks its machine.
TEST_F(ConsolePagesTest, DevicesRefuseAHalfRowAndWriteNothing) {
  Run("INSERT INTO PDAMAQ (USUARIO,MAQUINA,SISTEMA) VALUES ('V01','PDA-1','')");
  std::string before = Rows(kDevices);
  std::string id1 = Id("PDA-1");
  struct Case {
    std::vector<MachineRow> rows;
    const char* reason;
  };
  const Case cases[] = {
      {{{id1, "V01", "PDA-1", "", ""}, {"", "", "", "V06", ""}},
       "Fila 2: falta la m\xC3\xA1quina"},
      {{{id1, "V01", "PDA-1", "", "PDA-1"}}, "Fila 1: falta el usuario"},
      {{{"", "", "", "V0123", "PDA-9"}}, "Fila 1: el usuario"},
      {{{"1 OR 1=1", "V01", "PDA-1", "", ""}}, "Fila 1: identificador"},
  };
  // The same three checks run for every case: the status, the reason in the body, and the
  // unchanged rows.
  for (const Case& c : cases) {
    ConsoleResponse r = Save(c.rows);
    EXPECT_EQ(r.status, 400) << c.reason;
    EXPECT_NE(r.body.find(c.reason), std::string::npos) << r.body;
    EXPECT_EQ(Rows(kDevices), before) << c.reason;
  }
  // Quotes are data.
  EXPECT_EQ(Save({{"", "", "", "V'1", "PDA'); DROP TABLE PDAMAQ;--"}}).status,
            200);
  EXPECT_NE(Rows(kDevices).find("V'1|PDA'); DROP TABLE PDAMAQ;--|"),
            std::string::npos);
}

// With a unique index on MAQUINA, the save deletes PDA-1 and then inserts a second PDA-2, which
// the index refuses. The 500 answer and the unchanged rows show that the earlier deletion was
// undone too.
TEST_F(ConsolePagesTest, AFailingStatementRollsTheWholeSaveBack) {
  Run("INSERT INTO PDAMAQ (USUARIO,MAQUINA,SISTEMA) VALUES ('V01','PDA-1','')");
  Run("INSERT INTO PDAMAQ (USUARIO,MAQUINA,SISTEMA) VALUES ('V02','PDA-2','')");
  Run("CREATE UNIQUE INDEX PDAMAQ_UNICA ON PDAMAQ (MAQUINA)");
  std::string before = Rows(kDevices);
  // The delete runs first, then an insert meets the unique index.
  ConsoleResponse r = Save(
      {{Id("PDA-1"), "V01", "PDA-1", "", ""}, {"", "", "", "V03", "PDA-2"}});
  EXPECT_EQ(r.status, 500);
  EXPECT_NE(r.body.find("Transaccion Deshecha<br>"), std::string::npos)
      << r.body;
  EXPECT_EQ(Rows(kDevices), before);
  // The rollback is also expected in Consola.txt, in the folder that logs_ was given.
  EXPECT_NE(dir_.Read("Consola.txt").find("transaccion deshecha"),
            std::string::npos);
}

// Two sellers and five log lines. V01 has two 001 lines (versions 1.5.2 and 1.5.3), an upload 004
// line and a 002 line; V02 has only a 004 line.
TEST_F(ConsolePagesTest, SellersReportRunsOnTheEmbeddedEngine) {
  Run("INSERT INTO TABFU (KOFU,NOKOFU,INACTIVO) VALUES ('V01','Ana Rojas',0)");
  Run("INSERT INTO TABFU (KOFU,NOKOFU,INACTIVO) VALUES ('V02','Luis Soto',0)");
  auto log = [&](const char* seller, const char* action, const char* date,
                 const std::string& line) {
    Run(std::string("INSERT INTO PDALOG (VENDEDOR,MAQUINA,FECHA,ACCION,LINEA) "
                    "VALUES ('") +
        seller + "','PDA','" + date + "','" + action + "','" + line + "')");
  };
  // An upload line is "004" plus sixteen fixed fields, then a flag and one more field. V01's flag
  // is 1 and V02's is 0, the only difference in their LINEA text, matching "Sincronizado" and "NO
  // SINCRONIZADO" below.
  std::string upload = "004|a|b|c|d|e|f|g|h|i|j|k|l|m|n|o|p|";
  log("V01", "001", "2026-12-10 08:00:00", "001|PDA|V01|*****|1.5.2|RUTA");
  log("V01", "001", "2026-12-11 08:30:00", "001|PDA|V01|*****|1.5.3|RUTA");
  log("V01", "004", "2026-12-11 09:10:00", upload + "1|x");
  log("V02", "004", "2026-12-11 09:20:00", upload + "0|x");
  log("V01", "002", "2026-12-11 09:30:00", "002|otro");

  RecordArray rows;
  bool found = false;
  std::string error;
  // This overload also fills error, which is shown when the cursor did not open.
  Cursor c = CREARCURSOR(ctx_, &rows, kSellerReportSql, &found, &error);
  ASSERT_TRUE(c.open()) << error;
  std::vector<SellerLogRow> log_rows;
  while (found) {
    log_rows.push_back({VCC(rows, "OPCION").text(),
                        VCC(rows, "VENDEDOR").text(),
                        VCC(rows, "NOMBRE").text(), VCC(rows, "LINEA").text(),
                        VCC(rows, "FECHA").text()});
    found = SKIPSQL(c, &rows) == 1;
  }
  LIBERACURSOR(c);
  // Of the five inserted lines, the report query is expected to yield three.
  ASSERT_EQ(log_rows.size(), 3u);
  // BuildSellerReport folds the lines into one row per seller, V01 first.
  std::vector<SellerReportRow> report = BuildSellerReport(log_rows);
  ASSERT_EQ(report.size(), 2u);
  EXPECT_EQ(report[0].vendedor, "V01");
  EXPECT_EQ(report[0].nombre, "Ana Rojas");
  // V01's version comes from its later 001 line (1.5.3), not the earlier one (1.5.2).
  EXPECT_EQ(report[0].version, "1.5.3");
  EXPECT_EQ(report[0].sincronia, "Sincronizado");
  EXPECT_EQ(report[1].vendedor, "V02");
  // V02 has no 001 line, so its connection date and version stay empty.
  EXPECT_EQ(report[1].conexion, "");
  EXPECT_EQ(report[1].version, "");
  EXPECT_EQ(report[1].sincronia, "NO SINCRONIZADO");

  ConsoleRequest get;
  std::string page = SellersPage(env_, get).body;
  // The page shows FECHA values as day/month/year, with empty cells for V02's missing connection
  // and version.
  EXPECT_NE(page.find("<tr><td>V01</td><td>Ana Rojas</td><td>11/12/2026</td>"
                      "<td>1.5.3</td><td>11/12/2026</td><td>Sincronizado</td>"
                      "</tr>\n<tr><td>V02</td><td>Luis Soto</td><td></td><td>"
                      "</td><td>11/12/2026</td><td>NO SINCRONIZADO</td></tr>"),
            std::string::npos)
      << page;
}

// KindOfRequest classifies the raw request text. The four validator forms (query, validator2, path
// and POST body) are device requests, and validator3 on /getJSON is JSON. cursor and command2 are
// gateway requests, GETs of / or a file are files, and POST / or OPTIONS are other.
TEST(RequestMetricsTest, KindsAndCounters) {
  struct Case {
    const char* request;
    RequestKind kind;
  };
  const Case cases[] = {
      {"GET /getSQL?validator=PING HTTP/1.0\r\n\r\n", RequestKind::kDevice},
      {"GET /getSQL?validator2=V01,P,0,0|PING HTTP/1.0\r\n\r\n",
       RequestKind::kDevice},
      {"GET /getSQL/validator/PING HTTP/1.0\r\n\r\n", RequestKind::kDevice},
      {"POST /getSQL HTTP/1.0\r\n\r\nvalidator=PING", RequestKind::kDevice},
      {"GET /getJSON?validator3=x HTTP/1.0\r\n\r\n", RequestKind::kJson},
      {"GET /getSQL?cursor=SELECT+1 HTTP/1.0\r\n\r\n", RequestKind::kGateway},
      {"POST /getSQL?command2=x HTTP/1.0\r\n\r\n", RequestKind::kGateway},
      {"GET /index.htm HTTP/1.0\r\n\r\n", RequestKind::kFile},
      {"GET / HTTP/1.0\r\n\r\n", RequestKind::kFile},
      {"POST / HTTP/1.0\r\n\r\n", RequestKind::kOther},
      {"OPTIONS / HTTP/1.0\r\n\r\n", RequestKind::kOther},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KindOfRequest(c.request), c.kind) << c.request;
  }
  RequestMetrics m;
  EXPECT_EQ(m.message(), "SERVER WEB....");
  // Three device requests take 0.5 ms, 30 ms (the one flagged as an error) and 20 s. The buckets
  // are cumulative: le 0.001 and le 0.025 hold 1, le 0.05 and le 10 hold 2, and only +Inf holds
  // all 3.
  m.Record(RequestKind::kDevice, std::chrono::microseconds(500), false);
  m.Record(RequestKind::kDevice, std::chrono::milliseconds(30), true);
  m.Record(RequestKind::kDevice, std::chrono::seconds(20), false);
  // With true, the text reports kelmar_database_up 1. A kind with no requests, such as json, still
  // prints a zero.
  std::string text = m.Prometheus(true);
  for (const char* line :
       {"kelmar_requests_total{kind=\"device\"} 3\n",
        "kelmar_request_errors_total{kind=\"device\"} 1\n",
        "kelmar_request_duration_seconds_bucket{kind=\"device\",le=\"0.001\"} "
        "1\n",
        "kelmar_request_duration_seconds_bucket{kind=\"device\",le=\"0.025\"} "
        "1\n",
        "kelmar_request_duration_seconds_bucket{kind=\"device\",le=\"0.05\"} "
        "2\n",
        "kelmar_request_duration_seconds_bucket{kind=\"device\",le=\"10\"} 2\n",
        "kelmar_request_duration_seconds_bucket{kind=\"device\",le=\"+Inf\"} "
        "3\n",
        "kelmar_request_duration_seconds_count{kind=\"device\"} 3\n",
        "kelmar_requests_total{kind=\"json\"} 0\n", "kelmar_database_up 1\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << text;
  }
  // NoteConnection is keyed by a pointer, here &m. A true note makes connections_up false until
  // the same key is noted false.
  m.NoteConnection(&m, true);
  EXPECT_FALSE(m.connections_up());
  m.NoteConnection(&m, false);
  EXPECT_TRUE(m.connections_up());
}

// A refused write keeps /health at 503 for its window, the last one's
// reason shown.
TEST(RequestMetricsTest, StorageFaultIsNewsForItsWindow) {
  using std::chrono::seconds;
  RequestMetrics m;
  auto t0 = std::chrono::steady_clock::time_point() + seconds(1000);
  EXPECT_EQ(m.RecentStorageFault(t0, seconds(60)), "");
  m.NoteStorageFault("error de disco", t0);
  // The later fault replaces the earlier reason and restarts the window. At t0+65 it is exactly 60
  // s old and still reported; at t0+66 the answer is empty.
  m.NoteStorageFault("disco lleno", t0 + seconds(5));
  struct Case {
    int after;
    const char* reason;
  } cases[] = {{5, "disco lleno"}, {65, "disco lleno"}, {66, ""}};
  for (const Case& c : cases)
    EXPECT_EQ(m.RecentStorageFault(t0 + seconds(c.after), seconds(60)),
              c.reason)
        << c.after;
}

// RecentAfter appends the rows numbered after its first argument that are still in the window, and
// returns the number of the newest row. On an empty table it returns 0.
TEST(ActivityWindowTest, RecentAfterGivesEachRowOnce) {
  ActivityTable table;
  std::vector<ActivityRow> rows;
  EXPECT_EQ(table.RecentAfter(0, &rows), 0u);
  for (int i = 1; i <= 1005; ++i) {
    ActivityRow r;
    r.dato = std::to_string(i);
    table.Append(r);
  }
  // Asking after row 1003 of 1005 gives the two newest rows, 1004 first.
  EXPECT_EQ(table.RecentAfter(1003, &rows), 1005u);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].dato, "1004");
  rows.clear();
  // Rows that left the window are gone; the rest come in order.
  EXPECT_EQ(table.RecentAfter(2, &rows), 1005u);
  ASSERT_EQ(rows.size(), ActivityTable::kWindow);
  EXPECT_EQ(rows.front().dato, "6");
  rows.clear();
  // Asking after the newest row, or far beyond it, gives no rows and still returns 1005.
  EXPECT_EQ(table.RecentAfter(1005, &rows), 1005u);
  EXPECT_TRUE(rows.empty());
  EXPECT_EQ(table.RecentAfter(99999, &rows), 1005u);
  EXPECT_TRUE(rows.empty());
}

}  // namespace
}  // namespace kelmar
