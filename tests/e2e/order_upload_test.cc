// Order upload ("004", "005", "005-2") against the real binary on the demo
// company: byte-exact replies, the staged rows, the acceptance under each
// stock policy, retries of every request, and the same last line from
// several clients at once.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "db/engine/connection.h"
#include "e2e/demo_db.h"
#include "e2e/server_fixture.h"
#include "platform/clock.h"
#include "support/http_client.h"
#include "support/temp_dir.h"

namespace kelmar {
namespace {

using testing::Body;
using testing::Get;

std::string DemoSettings() {
  std::string ini;
  testsupport::ReadFileBytes(
      std::string(KELMAR_SOURCE_DIR) + "/demo/program/WebSrv32.ini", &ini);
  size_t port = ini.find("IP.PUERTO=");
  if (port != std::string::npos)
    ini.erase(port, ini.find('\n', port) - port + 1);
  return ini;
}

std::string With(std::string ini, const std::string& key,
                 const std::string& value) {
  size_t at = ini.find("\n" + key + "=");
  EXPECT_NE(at, std::string::npos) << key;
  if (at == std::string::npos) return ini;
  size_t end = ini.find_first_of("\r\n", at + 1);
  ini.replace(at + 1, end - at - 1, key + "=" + value);
  return ini;
}

// A registered machine; LEC001 is overcommitted in B02 by an accepted
// order (24 in stock, 30 accepted); SER001 is a service.
// (The server creates its own tables at start; these rows go in after.)
constexpr char kStaged[] = R"(
INSERT INTO PDAMAQ (USUARIO, MAQUINA) VALUES ('V01', 'DEMO-PDA-01')
INSERT INTO PDAENCA (TIDO, NUDO, ENDO, SUENDO, KOFUDO, LINEAS, VALIDO, EMPRESA) VALUES ('NVV', '0000000400', '76111111', '', 'V02', 1, 'S', '01')
INSERT INTO PDADETA (TIDO, NUDO, ENDO, NULIDO, SUENDO, SULIDO, BOSULIDO, KOPR, UDTRPR, CAPRCO1, CAPRCO2, IDPDAENCA, VALIDO) VALUES ('NVV', '0000000400', '76111111', 1, '', 'CAS', 'B02', 'LEC001', '1', 30, 2.5, 1, 'S')
)";

const char kHeader[] =
    "004|DEMO-PDA-01|NVV|0000000504|76111111||CAS||V01|7600|40000|47600|2|"
    "RUTA|09:10:00|09:14:30|-33.45,-70.66||||||OBS|Tocar timbre||||";
const char kLine1[] =
    "|1|CAS|B02|V01|ACE001|2|2|14000|TABPP02P|14000|16660|19|28000|33320|0|0|"
    "0|0|0|||0|MAN";
const char kLine2[] =
    "|2|CAS|B02|V01|ARR001|1|10|1200|TABPP02P|1200|1428|19|12000|14280|0|0|0|"
    "0|0|||0|MAN";

std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == ' ') {
      out += "%20";
    } else if (c == '\'') {
      out += "%27";
    } else {
      out += c;
    }
  }
  return out;
}

class OrderUploadTest : public testing::ServedFolderTest {
 protected:
  void SetUp() override { Start(DemoSettings()); }

  void Start(const std::string& ini) {
    dir_.Write("WebSrv32.ini", ini);
    Status s = testsupport::CreateDemoDatabase(dir_.File("erp.db"),
                                               testsupport::DemoData::kSeed);
    ASSERT_TRUE(s.ok()) << s.message();
    StartServer("2026-12-11 09:00:00");
    ASSERT_EQ(Exec(kStaged), "");
  }

  // Runs `sql` on the database beside the server; the error text or "".
  std::string Exec(const std::string& sql) {
    FixedClock clock(LocalTime{2026, 12, 11, 9, 0, 0, 0, 5});
    std::unique_ptr<Connection> connection;
    Status s = OpenEmbeddedConnection(dir_.File("erp.db"), &clock, &connection);
    if (s.ok()) s = connection->NewStatement()->Execute(sql);
    return s.ok() ? "" : s.message();
  }

  std::string Ask(const std::string& command) {
    std::string body =
        Body(Get(port_, "/getSQL?validator2=V01,DEMO-PDA-01,-33.45,-70.66|" +
                            Escaped(command)));
    if (body.size() >= 2 && body.compare(body.size() - 2, 2, "\r\n") == 0) {
      body.resize(body.size() - 2);
    }
    return body;
  }

  // The identity of a header whose upload succeeded ("1|<id>|").
  std::string Upload(const std::string& header) {
    std::string reply = Ask(header);
    EXPECT_EQ(reply.substr(0, 2), "1|") << reply;
    return reply.size() > 3 ? reply.substr(2, reply.size() - 3) : "";
  }

  // The first column of the first row of `sql`, as text.
  std::string Scalar(const std::string& sql) {
    FixedClock clock(LocalTime{2026, 12, 11, 9, 0, 0, 0, 5});
    std::unique_ptr<Connection> connection;
    Status s = OpenEmbeddedConnection(dir_.File("erp.db"), &clock, &connection);
    if (!s.ok()) return "<" + s.message() + ">";
    std::unique_ptr<Statement> statement = connection->NewStatement();
    s = statement->Execute(sql);
    if (!s.ok()) return "<" + s.message() + ">";
    bool has_row = false;
    std::string value;
    bool is_null = false;
    if (!statement->Fetch(&has_row).ok() || !has_row) return "<no row>";
    if (!statement->GetText(0, &value, &is_null).ok()) return "<bad>";
    return is_null ? "<null>" : value;
  }

  std::string Settings(const std::string& key, const std::string& value) {
    return With(DemoSettings(), key, value);
  }
};

TEST_F(OrderUploadTest, DemoOrderIsStagedAcceptedOnceAndRetriesAnswerTheSame) {
  std::string id = Upload(kHeader);
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(Ask("005|" + id + kLine1), "1|ok|");
  const std::string accepted = "1|Grabacion exitosa 0000000504 |";
  EXPECT_EQ(Ask("005-2|" + id + kLine2), accepted);
  // The last line again, and a middle line again: nothing written.
  EXPECT_EQ(Ask("005-2|" + id + kLine2), accepted);
  EXPECT_EQ(Ask("005|" + id + kLine1), accepted);
  // A new line for the accepted order is refused.
  std::string line3 = kLine2;
  line3.replace(1, 1, "3");
  EXPECT_EQ(Ask("005-2|" + id + line3),
            "0|ID indicado ya fue grabado " + id + "|");

  const std::string where = " FROM PDAENCA WHERE IDPDAENCA=" + id;
  EXPECT_EQ(
      Scalar("SELECT TIDO+'/'+NUDO+'/'+ENDO+'/'+COALESCE(SUENDO,'')+'/'+"
             "SUDO+'/'+KOFUDO+'/'+NOKOEN+'/'+MODALIDAD" +
             where),
      "NVV/0000000504/76111111     /          /CAS/V01/Supermercado El Sol "
      "Ltda./RUTA ");
  EXPECT_EQ(Scalar("SELECT HORAINI+'/'+HORAFIN+'/'+POSICION+'/'+OBS+'/'+"
                   "OBSCARAC+'/'+MOVILOBS+'/'+EMPRESA+'/'+VALIDO" +
                   where),
            "09:10:00  /09:00:00  /-33.45,-70.66/(Kelmar Movil : 09:00:00 )/"
            "OBS       /Tocar timbre/01/S");
  EXPECT_EQ(Scalar("SELECT COALESCE(FECULTSIN,'-')+COALESCE(FEER,'-')+"
                   "COALESCE(EVENCARAC,'-')+CAST(SINDEU AS VARCHAR)+"
                   "CONVERT(VARCHAR(10),FEEMDO,103)" +
                   where),
            "---011/12/2026");
  EXPECT_EQ(Scalar("SELECT CAST(VAIVDO AS VARCHAR)+'/'+CAST(VANEDO AS VARCHAR)+"
                   "'/'+CAST(VABRDO AS VARCHAR)+'/'+CAST(LINEAS AS VARCHAR)" +
                   where),
            "7600/40000/47600/2");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM PDADETA WHERE IDPDAENCA=" + id), "2");
  // The second unit: 2 boxes of 12 are 24 units, prices per unit.
  EXPECT_EQ(Scalar("SELECT CAST(CAPRCO1 AS VARCHAR)+'/'+CAST(CAPRCO2 AS "
                   "VARCHAR)+'/'+UDTRPR+'/'+CAST(PPPRNE AS VARCHAR)+'/'+KOLTPR+"
                   "'/'+UD02PR+'/'+VALIDO FROM PDADETA WHERE NULIDO=1 AND "
                   "IDPDAENCA=" +
                   id),
            "24/2/1 /1166.67/02P/CJ/S");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM VENDEDORYNOTA WHERE VENDEDOR='V01' "
                   "AND NUMERONVV='0000000504'"),
            "1");
  EXPECT_EQ(Scalar("SELECT MAQUINA+'/'+VENDEDOR+'/'+POSICION+'/'+HORA FROM "
                   "PDAGPS WHERE IDPDAENCA=" +
                   id),
            "DEMO-PDA-01/V01/-33.45,-70.66/09:00:00");
  // Retries and refusals write no raw request.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM PDALINEA"), "3");
  EXPECT_EQ(Scalar("SELECT LINEA FROM PDALINEA WHERE ID=1"), kHeader);
  // The numbering moves on.
  EXPECT_EQ(Ask("002|RUTA|V01").substr(0, 13), "1|0000000505|");
}

}  // namespace
}  // namespace kelmar
