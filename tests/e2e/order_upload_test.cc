// Order upload ("004", "005", "005-2") against the real binary on the demo
// company: byte-exact replies, the staged rows, the acceptance under each
// stock policy, retries of every request (a resent last line gets its
// acceptance's reply again), and the same last line from several clients
// at once.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "db/engine/connection.h"
#include "e2e/demo_db.h"
#include "e2e/server_fixture.h"
#include "mobile/frame.h"
#include "platform/clock.h"
#include "support/http_client.h"
#include "support/smtp_sink.h"
#include "support/temp_dir.h"

namespace kelmar {
namespace {

using testing::Body;
using testing::Get;

// A registered machine; LEC001 is overcommitted in B02 by an accepted
// order (24 in stock, 30 accepted); SER001 is a service.
// (The server creates its own tables at start; these rows go in after.)
constexpr char kStaged[] = R"(
INSERT INTO PDAMAQ (USUARIO, MAQUINA) VALUES ('V01', 'DEMO-PDA-01')
INSERT INTO PDAENCA (TIDO, NUDO, ENDO, SUENDO, KOFUDO, LINEAS, VALIDO, EMPRESA) VALUES ('NVV', '0000000400', '76111111', '', 'V02', 1, 'S', '01')
INSERT INTO PDADETA (TIDO, NUDO, ENDO, NULIDO, SUENDO, SULIDO, BOSULIDO, KOPR, UDTRPR, CAPRCO1, CAPRCO2, IDPDAENCA, VALIDO) VALUES ('NVV', '0000000400', '76111111', 1, '', 'CAS', 'B02', 'LEC001', '1', 30, 2.5, 1, 'S')
)";

// Full header for V01's order 0000000504, the number "002" hands out. It announces 2 lines, and
// its amounts 7600, 40000 and 47600 are read back from VAIVDO, VANEDO and VABRDO.
const char kHeader[] =
    "004|DEMO-PDA-01|NVV|0000000504|76111111||CAS||V01|7600|40000|47600|2|"
    "RUTA|09:10:00|09:14:30|-33.45,-70.66||||||OBS|Tocar timbre||||";
const char kLine1[] =
    "|1|CAS|B02|V01|ACE001|2|2|14000|TABPP02P|14000|16660|19|28000|33320|0|0|"
    "0|0|0|||0|MAN";
const char kLine2[] =
    "|2|CAS|B02|V01|ARR001|1|10|1200|TABPP02P|1200|1428|19|12000|14280|0|0|0|"
    "0|0|||0|MAN";

// Only spaces and apostrophes are percent-encoded. Every other character, the field separator '|'
// included, goes into the URL as written.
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
  // Subclasses replace SetUp and call Start with their own settings, so Start runs once per test.
  void SetUp() override { Start(testsupport::DemoSettingsWithoutPort()); }

  // Order matters: settings, a fresh database, the server, then kStaged.
  void Start(const std::string& ini) {
    dir_.Write("WebSrv32.ini", ini);
    Status s = testsupport::CreateDemoDatabase(dir_.File("erp.db"),
                                               testsupport::DemoData::kSeed);
    ASSERT_TRUE(s.ok()) << s.message();
    StartServer("2026-12-11 09:00:00");
    // Exec returns "" on success, so a failure prints the database's error text.
    ASSERT_EQ(Exec(kStaged), "");
  }

  // Runs `sql` on the database beside the server; the error text or "".
  std::string Exec(const std::string& sql) {
    // Exec opens its own connection on each call, with a clock fixed at the server's start day.
    FixedClock clock(LocalTime{2026, 12, 11, 9, 0, 0, 0, 5});
    std::unique_ptr<Connection> connection;
    Status s = OpenEmbeddedConnection(dir_.File("erp.db"), &clock, &connection);
    // A failed open skips execution and returns the open error. One Execute takes kStaged's
    // several newline-separated statements.
    if (s.ok()) s = connection->NewStatement()->Execute(sql);
    return s.ok() ? "" : s.message();
  }

  // Every command goes inside a validator2 envelope for seller V01, machine DEMO-PDA-01 and
  // position -33.45,-70.66. That position reappears in PDAENCA and PDAGPS.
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
    // EXPECT rather than ASSERT: the test goes on, and the returned id may be meaningless after a
    // refusal.
    EXPECT_EQ(reply.substr(0, 2), "1|") << reply;
    // Cuts "1|" and the final "|". For example, "1|2|" (size 4) gives substr(2, 1) = "2". Replies
    // of 3 characters or fewer give "".
    return reply.size() > 3 ? reply.substr(2, reply.size() - 3) : "";
  }

  // The first column of the first row of `sql`, as text.
  std::string Scalar(const std::string& sql) {
    return testsupport::ScalarIn(dir_.File("erp.db"), sql);
  }

  // Always starts from the demo text, so each call drops earlier edits. To combine keys, chain
  // WithSetting on the result.
  std::string Settings(const std::string& key, const std::string& value) {
    return testsupport::WithSetting(testsupport::DemoSettingsWithoutPort(), key,
                                    value);
  }

  // A header for `number` with `lines` announced, by `seller`, gross
  // amount `gross`.
  static std::string Header(const std::string& number, int lines,
                            const std::string& seller = "V01",
                            const std::string& gross = "47600") {
    // Customer 76111111, branch CAS, tax 7600 and net 40000 are fixed. Every field after the times
    // is empty.
    return "004|DEMO-PDA-01|NVV|" + number + "|76111111||CAS||" + seller +
           "|7600|40000|" + gross + "|" + std::to_string(lines) +
           "|RUTA|09:10:00|09:14:30|||||||||||||";
  }

  // A line in the first unit: number, product, warehouse, quantity.
  static std::string Line(int n, const std::string& product,
                          const std::string& quantity = "1",
                          const std::string& unit = "1") {
    // The leading "|" lets the line follow the id directly: "005|<id>|<n>|...".
    std::string line = "|";
    line += std::to_string(n);
    line += "|CAS|B02|V01|";
    line += product;
    line += "|";
    line += unit;
    line += "|";
    line += quantity;
    // Price 120 with 19% tax gives 120 * 1.19 = 142.8 per unit.
    line += "|120|TABPP02P|120|142.8|19|120|142.8|0|0|0|0|0|||0|MAN";
    return line;
  }

  // Uploads a whole order and returns the reply to its last line.
  std::string Order(const std::string& number,
                    const std::vector<std::string>& products) {
    // The header announces exactly as many lines as products are sent, so the last one completes
    // the order.
    std::string id = Upload(Header(number, static_cast<int>(products.size())));
    std::string reply;
    for (size_t i = 0; i < products.size(); ++i) {
      // Only the final product goes as "005-2". Earlier replies are overwritten, so only the last
      // reply is returned.
      reply = Ask((i + 1 == products.size() ? "005-2|" : "005|") + id +
                  Line(static_cast<int>(i + 1), products[i]));
    }
    return reply;
  }

  std::string Count(const std::string& from_where) {
    return Scalar("SELECT COUNT(*) FROM " + from_where);
  }
};

TEST_F(OrderUploadTest, DemoOrderIsStagedAcceptedOnceAndRetriesAnswerTheSame) {
  std::string id = Upload(kHeader);
  ASSERT_FALSE(id.empty());
  // A line of an incomplete order answers "1|ok|".
  EXPECT_EQ(Ask("005|" + id + kLine1), "1|ok|");
  const std::string accepted = "1|Grabacion exitosa 0000000504 |";
  EXPECT_EQ(Ask("005-2|" + id + kLine2), accepted);
  // The last line again, and a middle line again: nothing written.
  EXPECT_EQ(Ask("005-2|" + id + kLine2), accepted);
  // A middle line sent after acceptance gets the acceptance text, not "ok".
  EXPECT_EQ(Ask("005|" + id + kLine1), accepted);
  // A new line for the accepted order is refused.
  std::string line3 = kLine2;
  line3.replace(1, 1, "3");
  EXPECT_EQ(Ask("005-2|" + id + line3),
            "0|ID indicado ya fue grabado " + id + "|");

  const std::string where = " FROM PDAENCA WHERE IDPDAENCA=" + id;
  // CHAR columns come back padded, like ENDO and the empty SUENDO.
  EXPECT_EQ(
      Scalar("SELECT TIDO+'/'+NUDO+'/'+ENDO+'/'+COALESCE(SUENDO,'')+'/'+"
             "SUDO+'/'+KOFUDO+'/'+RTRIM(NOKOEN)+'/'+MODALIDAD" +
             where),
      "NVV/0000000504/76111111     /          /CAS/V01/Supermercado El Sol "
      "Ltda./RUTA ");
  // HORAFIN holds the server's 09:00:00, not the sent 09:14:30. OBS holds a stamp with that time,
  // while the device's "OBS" and "Tocar timbre" go to OBSCARAC and MOVILOBS.
  EXPECT_EQ(Scalar("SELECT HORAINI+'/'+HORAFIN+'/'+POSICION+'/'+OBS+'/'+"
                   "OBSCARAC+'/'+MOVILOBS+'/'+EMPRESA+'/'+VALIDO" +
                   where),
            "09:10:00  /09:00:00  /-33.45,-70.66/(Kelmar Movil : 09:00:00 )/"
            "OBS       /Tocar timbre/01/S");
  // Three NULL dates or texts become "-", SINDEU is 0, and FEEMDO is the server's day.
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
  // Acceptance registers the seller and number once in VENDEDORYNOTA.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM VENDEDORYNOTA WHERE VENDEDOR='V01' "
                   "AND NUMERONVV='0000000504'"),
            "1");
  // The envelope's machine, seller and position, plus the server time, go to PDAGPS for this
  // upload.
  EXPECT_EQ(Scalar("SELECT MAQUINA+'/'+VENDEDOR+'/'+POSICION+'/'+HORA FROM "
                   "PDAGPS WHERE IDPDAENCA=" +
                   id),
            "DEMO-PDA-01/V01/-33.45,-70.66/09:00:00");
  // Retries and refusals write no raw request.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM PDALINEA"), "3");
  // The first raw row is the header exactly as sent.
  EXPECT_EQ(Scalar("SELECT LINEA FROM PDALINEA WHERE ID=1"), kHeader);
  // The numbering moves on.
  EXPECT_EQ(Ask("002|RUTA|V01").substr(0, 13), "1|0000000505|");
}

TEST_F(OrderUploadTest, HeaderRefusalsWriteNothing) {
  // The unknown machine is refused, even though the header is cut short after the net amount.
  EXPECT_EQ(Ask("004|PDA-X|NVV|0000000504|76111111||CAS||V01|7600|40000"),
            "0|Maquina no registrada|");

  std::string ini = Settings("Validar por Montos", "SI");
  ini = testsupport::WithSetting(ini, "Minimo", "10000");
  ini = testsupport::WithSetting(ini, "Maximo", "");
  dir_.Write("WebSrv32.ini", ini);
  // Maximo empty is read as 0, so net 40000 is out of range, and the reply prints "Max:0".
  EXPECT_EQ(Ask(Header("0000000504", 1)),
            "0|Monto neto fuera de rango permitido (Min:10000 y Max:0)|");
  // Bounds count, and "NO" is no part of the switch.
  dir_.Write("WebSrv32.ini",
             testsupport::WithSetting(ini, "Maximo", "39999.5"));
  // With a maximum of 39999.5, a net of 40000 is still half a unit over.
  EXPECT_EQ(Ask(Header("0000000504", 1)),
            "0|Monto neto fuera de rango permitido (Min:10000 y "
            "Max:39999.5)|");

  // Credit on the gross amount, decided only by "1".
  ini = Settings("Validar Credito", "1");
  dir_.Write("WebSrv32.ini", ini);
  EXPECT_EQ(Ask(Header("0000000504", 1, "V01", "99000000")),
            "0|superado credito total|");
  EXPECT_EQ(Count("PDAENCA"), "1");  // the staged accepted order only
  // Refused headers leave no raw row either.
  EXPECT_EQ(Count("PDALINEA"), "0");

  dir_.Write(
      "WebSrv32.ini",
      testsupport::WithSetting(testsupport::WithSetting(ini, "Maximo", "40000"),
                               "Validar por Montos", "1"));
  // Net 40000 equals Maximo 40000 and is accepted, so the bound is inclusive. "1" turns the amount
  // check on like "SI". Id 2 follows the staged id 1.
  EXPECT_EQ(Upload(Header("0000000504", 1, "V01", "47600")), "2");
  dir_.Write("WebSrv32.ini",
             testsupport::WithSetting(
                 testsupport::WithSetting(Settings("Validar Credito", "2"),
                                          "Validar por Montos", "NO"),
                 "Maximo", "1"));
  // Credit type "2" and "NO" both switch their checks off, so gross 99000000 and a maximum of 1
  // pass.
  EXPECT_EQ(Upload(Header("0000000505", 1, "V01", "99000000")), "3");
}

TEST_F(OrderUploadTest, LinesConvertUnitsAndRefuseUnknownIdsAndProducts) {
  // RAT000 has a conversion ratio of 0 between its two units.
  ASSERT_EQ(Exec("INSERT INTO MAEPR (KOPR, NOKOPR, TIPR, UD01PR, UD02PR, "
                 "RLUD) VALUES ('RAT000', 'Sin razon', 'FPN', 'UN', 'CJ', 0)"),
            "");
  // Nine lines are announced and only three are sent, so the order never completes and stays
  // unaccepted.
  std::string id = Upload(Header("0000000504", 9));
  EXPECT_EQ(Ask("005|" + id + Line(1, "FLETE", "2")), "1|ok|");
  // Unit 2 with ratio 0 keeps 3 / 3 (row 2) instead of multiplying by zero.
  EXPECT_EQ(Ask("005|" + id + Line(2, "RAT000", "3", "2")), "1|ok|");
  // ACE001 in unit 1, quantity 24, with ratio 12 gives 24 units and 2 in the second unit (row 3).
  EXPECT_EQ(Ask("005|" + id + Line(3, "ACE001", "24", "1")), "1|ok|");
  EXPECT_EQ(Ask("005|" + id + Line(4, "ZZZ")),
            "0|Item no es producto ni concepto ZZZ|");
  // Unknown or malformed ids are echoed in the refusal; an empty id leaves a blank after "existe".
  EXPECT_EQ(Ask("005|999" + Line(4, "ACE001")), "0|ID indicado no existe 999|");
  for (std::string bad : {"1 OR 1=1", "1.5", "-1", ""}) {
    EXPECT_EQ(Ask("005|" + bad + Line(4, "ACE001")),
              "0|ID indicado no existe " + bad + "|");
  }
  auto row = [&](int n) {
    return Scalar(
        "SELECT TIPR+'/'+RTRIM(NOKOPR)+'/'+UD01PR+UD02PR+'/'+CAST(RLUDPR AS "
        "VARCHAR)+'/'+CAST(CAPRCO1 AS VARCHAR)+'/'+CAST(CAPRCO2 AS VARCHAR)+"
        "'/'+CAST(PPPRNELT AS VARCHAR) FROM PDADETA WHERE IDPDAENCA=" +
        id + " AND NULIDO=" + std::to_string(n));
  };
  // FLETE is a concept with unit UN on both sides, ratio 1.
  EXPECT_EQ(row(1), "FLE/Flete/UNUN/1/2/2/120");
  EXPECT_EQ(row(2), "FPN/Sin razon/UNCJ/0/3/3/120");
  EXPECT_EQ(row(3), "FPN/Aceite vegetal 1 L/UNCJ/12/24/2/120");
  // Refused lines write no detail row.
  EXPECT_EQ(Count("PDADETA WHERE IDPDAENCA=" + id), "3");

  // "005" at the last line, and "005-2" with another recording type,
  // leave the order complete but unaccepted, with an empty reply.
  std::string one = Upload(Header("0000000505", 1));
  // "005" on the only line completes the order but does not accept it, and the reply is empty.
  EXPECT_EQ(Ask("005|" + one + Line(1, "ACE001")), "");
  dir_.Write("WebSrv32.ini", Settings("Tipo de Grabacion", "1"));
  std::string two = Upload(Header("0000000506", 1));
  EXPECT_EQ(Ask("005-2|" + two + Line(1, "ACE001")), "");
  // Only the staged order is valid; neither of these two was accepted.
  EXPECT_EQ(Count("PDAENCA WHERE VALIDO='S'"), "1");
  EXPECT_EQ(Count("VENDEDORYNOTA WHERE VENDEDOR='V01' AND NUMERONVV>"
                  "'0000000503'"),
            "0");
}

TEST_F(OrderUploadTest, StockPoliciesDecideTheAcceptance) {
  // LEC001: 24 in stock, 30 accepted already: short by 6.
  const std::string short_text = "LEC001>stock:-6 ";
  // Policy 2 accepts and lists each short line. Both LEC001 lines show -6 (24 in stock, 30
  // accepted, 0 from this order).
  dir_.Write("WebSrv32.ini", Settings("Problemas de Stock", "2"));
  EXPECT_EQ(Order("0000000601", {"LEC001", "ACE001", "LEC001"}),
            "1|Grabacion exitosa 0000000601  Problemas de stock : " +
                short_text + short_text + "|");
  EXPECT_EQ(Count("PDADETA WHERE NUDO='0000000601' AND VALIDO='S'"), "3");
  // Those two lines are accepted pre-sales now: short by 8.
  const std::string shorter = "LEC001>stock:-8 ";

  // After order 601, LEC001 owes 30 + 2 more: 24 - 32 = -8. Policy 1 refuses the whole order.
  dir_.Write("WebSrv32.ini", Settings("Problemas de Stock", "1"));
  EXPECT_EQ(Order("0000000602", {"ACE001", "LEC001"}),
            "0|Problemas de stock : " + shorter + "|");
  // The refused order's header and lines are both removed.
  EXPECT_EQ(Count("PDAENCA WHERE NUDO='0000000602'"), "0");
  EXPECT_EQ(Count("PDADETA WHERE NUDO='0000000602'"), "0");
  // A service visit is not checked.
  EXPECT_EQ(Order("0000000603", {"LEC001", "SER001"}),
            "1|Aviso de visita grabado exitosamente 0000000603 |");
  // A service visit's header is stored with a lowercase "s", not "S".
  EXPECT_EQ(Scalar("SELECT VALIDO FROM PDAENCA WHERE NUDO='0000000603'"), "s");

  dir_.Write("WebSrv32.ini", Settings("Problemas de Stock", "4"));
  EXPECT_EQ(Order("0000000604", {"LEC001", "ACE001", "LEC001"}),
            "1|Grabacion exitosa 0000000604 |");
  // Policy 4 keeps the ACE001 line valid and leaves the two short LEC001 lines with an empty
  // VALIDO.
  EXPECT_EQ(Count("PDADETA WHERE NUDO='0000000604' AND VALIDO='S'"), "1");
  EXPECT_EQ(Count("PDADETA WHERE NUDO='0000000604' AND VALIDO=''"), "2");
  // When policy 4 leaves no line at all, the reply is "0||" and the order is removed (checked
  // below).
  EXPECT_EQ(Order("0000000605", {"LEC001", "LEC001"}), "0||");
  // A code with a quote is excluded like any other.
  ASSERT_EQ(Exec("INSERT INTO MAEPR (KOPR, NOKOPR, TIPR, UD01PR, UD02PR, RLUD) "
                 "VALUES ('O''K001', 'Comillas', 'FPN', 'UN', 'UN', 1)\n"
                 "INSERT INTO PDADETA (TIDO, NUDO, ENDO, NULIDO, SULIDO, "
                 "BOSULIDO, KOPR, UDTRPR, CAPRCO1, CAPRCO2, IDPDAENCA, VALIDO) "
                 "VALUES ('NVV', '0000000400', '76111111', 2, 'CAS', 'B02', "
                 "'O''K001', '1', 5, 5, 1, 'S')"),
            "");
  // O'K001 owes 5 in pre-sales, so under policy 4 it is dropped and ACE001 alone is accepted.
  // Escaped sends the apostrophe as %27.
  EXPECT_EQ(Order("0000000607", {"O'K001", "ACE001"}),
            "1|Grabacion exitosa 0000000607 |");
  EXPECT_EQ(Count("PDADETA WHERE NUDO='0000000607' AND VALIDO='S' AND "
                  "KOPR='ACE001'"),
            "1");
  EXPECT_EQ(Count("PDAENCA WHERE NUDO='0000000605'"), "0");

  dir_.Write("WebSrv32.ini", Settings("Problemas de Stock", "3"));
  ASSERT_EQ(Exec("UPDATE MAEEN SET BLOQUEADO=1 WHERE KOEN='76111111'"), "");
  // Policy 3 accepts the short LEC001 without stock text and flags the blocked customer.
  EXPECT_EQ(Order("0000000606", {"LEC001"}),
            "1|Grabacion exitosa 0000000606 ( CLIENTE BLOQUEADO )|");
  // Accepted orders are registered once each; refused ones not at all.
  EXPECT_EQ(Count("VENDEDORYNOTA WHERE VENDEDOR='V01' AND NUMERONVV>="
                  "'0000000600'"),
            "5");
}

TEST_F(OrderUploadTest, LinesInAnyOrderAcceptOnceWhenTheLastLineIsAmongThem) {
  // Where the "005-2" travels among the lines: it may overtake the others.
  const struct {
    const char* number;
    std::vector<int> order;  // line numbers as they arrive
    int last;                // the line sent as "005-2"
  } cases[] = {
      {"0000000701", {2, 1}, 2},
      {"0000000702", {3, 1, 2}, 3},
      {"0000000703", {1, 3, 2}, 3},
      {"0000000704", {1, 2, 3}, 2},
  };
  const char* products[] = {"ACE001", "ARR001", "AZU001"};
  for (const auto& c : cases) {
    std::string id = Upload(Header(c.number, static_cast<int>(c.order.size())));
    const std::string accepted =
        "1|Grabacion exitosa " + std::string(c.number) + " |";
    std::vector<std::string> sent;
    for (size_t i = 0; i < c.order.size(); ++i) {
      int n = c.order[i];
      // Only the arrival that completes the order gets the acceptance text; earlier ones get "ok".
      sent.push_back((n == c.last ? "005-2|" : "005|") + id +
                     Line(n, products[n - 1]));
      EXPECT_EQ(Ask(sent.back()), i + 1 == c.order.size() ? accepted : "1|ok|")
          << c.number << " line " << n;
    }
    // Every line sent again answers as the completion did; nothing more
    // is written or registered.
    for (const std::string& again : sent) {
      // Each line sent again gets the acceptance text, whether it was the last line or not.
      EXPECT_EQ(Ask(again), accepted) << c.number;
    }
    EXPECT_EQ(Count("PDADETA WHERE IDPDAENCA=" + id + " AND VALIDO='S'"),
              std::to_string(c.order.size()));
    EXPECT_EQ(Count("PDAENCA WHERE IDPDAENCA=" + id + " AND VALIDO='S'"), "1");
    EXPECT_EQ(
        Count("VENDEDORYNOTA WHERE NUMERONVV='" + std::string(c.number) + "'"),
        "1");
  }
  // Without a "005-2" among them the complete order still waits for it.
  std::string id = Upload(Header("0000000705", 2));
  EXPECT_EQ(Ask("005|" + id + Line(2, "ARR001")), "1|ok|");
  // The completing line has no "005-2" among its lines, so the reply is empty and the order stays
  // unaccepted.
  EXPECT_EQ(Ask("005|" + id + Line(1, "ACE001")), "");
  EXPECT_EQ(Count("PDAENCA WHERE IDPDAENCA=" + id + " AND VALIDO='S'"), "0");
}

TEST_F(OrderUploadTest, AResentLastLineGetsTheReplyOfItsAcceptanceAgain) {
  // A device that lost the reply to its "005-2" sends it again: the reply
  // the acceptance gave, byte for byte, although the customer is no longer
  // blocked and the order's own lines now weigh on the stock. A middle line
  // sent again keeps the plain acceptance text. LEC001 starts short by 6;
  // each order here that accepts it adds 1.
  const struct {
    const char* what;
    const char* policy;
    bool blocked;
    const char* number;
    const char* last;  // the product of the "005-2"; ACE001 comes first
    std::string first;
    std::string middle;
  } cases[] = {
      {"policy 2 short", "2", false, "0000000901", "LEC001",
       "1|Grabacion exitosa 0000000901  Problemas de stock : LEC001>stock:-6 |",
       "1|Grabacion exitosa 0000000901 |"},
      {"policy 2 short, blocked customer", "2", true, "0000000902", "LEC001",
       "1|Grabacion exitosa 0000000902 ( CLIENTE BLOQUEADO ) Problemas de "
       "stock : LEC001>stock:-7 |",
       "1|Grabacion exitosa 0000000902 |"},
      {"policy 4 leaves the short line out", "4", false, "0000000903", "LEC001",
       "1|Grabacion exitosa 0000000903 |", "1|Grabacion exitosa 0000000903 |"},
      {"plain, blocked customer", "3", true, "0000000904", "ARR001",
       "1|Grabacion exitosa 0000000904 ( CLIENTE BLOQUEADO )|",
       "1|Grabacion exitosa 0000000904 |"},
      {"service visit", "2", false, "0000000905", "SER001",
       "1|Aviso de visita grabado exitosamente 0000000905 |",
       "1|Aviso de visita grabado exitosamente 0000000905 |"},
  };
  for (const auto& c : cases) {
    dir_.Write("WebSrv32.ini", Settings("Problemas de Stock", c.policy));
    // Blocking is set before the upload, so the acceptance reply carries "( CLIENTE BLOQUEADO )".
    ASSERT_EQ(Exec(std::string("UPDATE MAEEN SET BLOQUEADO=") +
                   (c.blocked ? "1" : "0") + " WHERE KOEN='76111111'"),
              "");
    std::string id = Upload(Header(c.number, 2));
    const std::string middle = "005|" + id + Line(1, "ACE001");
    const std::string last = "005-2|" + id + Line(2, c.last);
    ASSERT_EQ(Ask(middle), "1|ok|") << c.what;
    EXPECT_EQ(Ask(last), c.first) << c.what;
    // The customer is unblocked before the resends, yet they repeat the stored text, flag
    // included.
    ASSERT_EQ(Exec("UPDATE MAEEN SET BLOQUEADO=0 WHERE KOEN='76111111'"), "");
    EXPECT_EQ(Ask(last), c.first) << c.what;
    EXPECT_EQ(Ask(last), c.first) << c.what;
    // A middle line sent again gets the plain acceptance text, never the stored stock or block
    // text.
    EXPECT_EQ(Ask(middle), c.middle) << c.what;
    // VALIDO<>'' counts both "S" and a visit's "s".
    EXPECT_EQ(Count("PDAENCA WHERE NUDO='" + std::string(c.number) +
                    "' AND VALIDO<>''"),
              "1")
        << c.what;
    EXPECT_EQ(
        Count("VENDEDORYNOTA WHERE NUMERONVV='" + std::string(c.number) + "'"),
        "1")
        << c.what;
  }
  // No new line went in with a resend.
  EXPECT_EQ(Count("PDADETA WHERE NUDO>='0000000901'"), "10");
  // An order accepted before replies were stored answers as it always did.
  EXPECT_EQ(Scalar("SELECT COALESCE(RESPUESTA,'none') FROM PDAENCA WHERE "
                   "IDPDAENCA=1"),
            "none");
  EXPECT_EQ(Ask("005-2|1" + Line(1, "LEC001", "30")),
            "1|Grabacion exitosa 0000000400 |");
}

TEST_F(OrderUploadTest, HeaderRetriesReplaceOnlyAnUnacceptedUploadOfTheSeller) {
  std::string first = Upload(Header("0000000504", 2));
  EXPECT_EQ(Ask("005|" + first + Line(1, "ACE001")), "1|ok|");
  // The same seller sends the same number again while it is unaccepted: the earlier upload and its
  // lines are deleted, and a new id is issued.
  std::string second = Upload(Header("0000000504", 2));
  EXPECT_NE(first, second);
  EXPECT_EQ(Count("PDAENCA WHERE IDPDAENCA=" + first), "0");
  EXPECT_EQ(Count("PDADETA WHERE IDPDAENCA=" + first), "0");
  // The log line holds the reason and text, separated by tabs, followed by the raw header.
  EXPECT_NE(dir_.Read("Comandos_con_error.txt")
                .find("NVV repetida\tNumero de Pedido repetido, fue eliminado "
                      "debido a que no era valido\t004|DEMO-PDA-01|NVV|"),
            std::string::npos)
      << dir_.Read("Comandos_con_error.txt");

  // Another seller's upload of the same order is not replaced: the insert
  // fails on the key and the first upload stays.
  std::string other = Ask(Header("0000000504", 2, "V02"));
  EXPECT_EQ(other.substr(0, 2), "0|") << other;
  EXPECT_EQ(Count("PDAENCA WHERE IDPDAENCA=" + second), "1");

  // After acceptance the header cannot come again.
  EXPECT_EQ(Ask("005|" + second + Line(1, "ACE001")), "1|ok|");
  EXPECT_EQ(Ask("005-2|" + second + Line(2, "ARR001")),
            "1|Grabacion exitosa 0000000504 |");
  // Once accepted, the same header is refused, and the accepted order keeps its 2 lines.
  std::string again = Ask(Header("0000000504", 2));
  EXPECT_EQ(again.substr(0, 2), "0|") << again;
  EXPECT_EQ(Count("PDAENCA WHERE NUDO='0000000504' AND VALIDO='S'"), "1");
  EXPECT_EQ(Count("PDADETA WHERE NUDO='0000000504'"), "2");
}

TEST_F(OrderUploadTest,
       AFailedRegistrationDeletesTheOrderButNotTheRegistration) {
  // Another device of V01 already had 0000000600 accepted.
  ASSERT_EQ(Exec("INSERT INTO VENDEDORYNOTA (VENDEDOR, NUMERONVV) VALUES "
                 "('V01', '0000000600')"),
            "");
  std::string reply = Order("0000000600", {"ACE001", "ARR001"});
  EXPECT_EQ(reply.substr(0, 2), "0|") << reply;
  // The reply carries the database's error text.
  EXPECT_NE(reply.find("duplicate key"), std::string::npos) << reply;
  EXPECT_EQ(Count("PDAENCA WHERE NUDO='0000000600'"), "0");
  EXPECT_EQ(Count("PDADETA WHERE NUDO='0000000600'"), "0");
  EXPECT_EQ(Count("VENDEDORYNOTA WHERE VENDEDOR='V01' AND "
                  "NUMERONVV='0000000600'"),
            "1");
  // The staged order 1 is untouched by the deletion.
  EXPECT_EQ(Count("PDAENCA WHERE IDPDAENCA=1 AND VALIDO='S'"), "1");
}

TEST_F(OrderUploadTest, EveryOptionalHeaderColumnAndQuotedText) {
  // Fills every optional field: branch 001, mode "!!!", date 20261205, padded observation, 70
  // characters of text with an apostrophe, event, event date and a purchase order with an
  // apostrophe.
  const std::string full =
      "004|DEMO-PDA-01|NVV|0000000504|76111111|001|CAS|x|V01|1|2|3|1|!!!|"
      "08:00:00|08:05:00|-33.1,-70.2|N|20261205|07:30:00|12|34|"
      " OBSERVACION-LARGA |D'Angelo: " +
      std::string(60, 'o') + "| EV |Evento|2026-12-20|OC-1'2";
  std::string id = Upload(full);
  const std::string where = " FROM PDAENCA WHERE IDPDAENCA=" + id;
  // MODALIDAD is stored as kControlModeCode, not the "!!!" sent.
  EXPECT_EQ(
      Scalar("SELECT SUENDO+'/'+RTRIM(NOKOEN)+'/'+MODALIDAD+'/'+ESTULTSIN+'/'+"
             "CONVERT(VARCHAR(10),FECULTSIN,103)+'/'+HORULTSIN" +
             where),
      "001       /Supermercado El Sol - Local Centro/" +
          std::string(kControlModeCode) + "/N/05/12/2026/07:30:00  ");
  // OBSCARAC loses its leading space and is cut to 10 characters ("OBSERVACIO"). MOVILOBS keeps 50
  // of the 70 characters: "D'Angelo: " plus 40 o's.
  EXPECT_EQ(Scalar("SELECT CAST(TPOGRAB AS VARCHAR)+'/'+CAST(TPOPROTRA AS "
                   "VARCHAR)+'/'+OBSCARAC+'/'+MOVILOBS" +
                   where),
            "12/34/OBSERVACIO/D'Angelo: " + std::string(40, 'o'));
  // EV is padded to 10, and 2026-12-20 is read as a date and printed 20/12/2026.
  EXPECT_EQ(Scalar("SELECT EVENCARAC+'/'+MOVILEVEN+'/'+CONVERT(VARCHAR(10),"
                   "FEER,103)+'/'+MOVILOCC" +
                   where),
            "EV        /Evento/20/12/2026/OC-1'2");
  // The raw header is stored verbatim, apostrophes included.
  EXPECT_EQ(Scalar("SELECT LINEA FROM PDALINEA"), full);

  // A date that is none, or not in the devices' yyyymmdd form, is written
  // NULL; the header goes in.
  const struct {
    const char* date;
    const char* number;
  } nulls[] = {{"20260231", "0000000505"}, {"05/12/2026", "0000000506"}};
  for (const auto& c : nulls) {
    std::string bad = full;
    bad.replace(bad.find("20261205"), 8, c.date);
    // A new number for each upload, so it goes in as a new order instead of replacing the previous
    // one.
    bad.replace(bad.find("|0000000504|"), 12,
                std::string("|") + c.number + "|");
    std::string other = Upload(bad);
    EXPECT_EQ(Scalar("SELECT COALESCE(FECULTSIN,'none') FROM PDAENCA WHERE "
                     "IDPDAENCA=" +
                     other),
              "none")
        << c.date;
  }
}

TEST_F(OrderUploadTest, AFailingReplacementKeepsTheEarlierUpload) {
  std::string first = Upload(Header("0000000504", 2));
  ASSERT_EQ(Ask("005|" + first + Line(1, "ACE001")), "1|ok|");
  // The middle line again while lines are missing: "ok", nothing written.
  EXPECT_EQ(Ask("005|" + first + Line(1, "ACE001")), "1|ok|");
  EXPECT_EQ(Count("PDADETA WHERE IDPDAENCA=" + first), "1");
  // The same order again, but its insert fails (a purchase order number
  // too long for its column): the earlier upload stays whole.
  std::string failing = Header("0000000504", 2);
  // The header's final "|" is overwritten by 60 nines, which land in its last field.
  failing.replace(failing.size() - 1, 1, std::string(60, '9'));
  std::string reply = Ask(failing);
  EXPECT_EQ(reply.substr(0, 2), "0|") << reply;
  EXPECT_EQ(Count("PDADETA WHERE IDPDAENCA=" + first), "1");
  // The failed replacement deleted nothing from the earlier upload.
  EXPECT_EQ(Count("PDAENCA WHERE IDPDAENCA=" + first), "1");
}

TEST_F(OrderUploadTest, ObservationAndEventOfAnErpDocument) {
  const std::string doc = "007|V01|NVV|0000000501|";
  // "007" sets an observation and adds an event on the ERP document, and the reply acknowledges
  // both.
  EXPECT_EQ(Ask(doc + "S|Entregar por la puerta lateral|LLAM|Cliente pide "
                      "llamar antes"),
            "1|OBS/OK,EVEN/OK|");
  const std::string id = Scalar(
      "SELECT IDMAEEDO FROM MAEEDO WHERE EMPRESA='01' AND TIDO='NVV' AND "
      "NUDO='0000000501'");
  EXPECT_EQ(Scalar("SELECT OBDO+'/'+CPDO+'/'+OCDO FROM MAEEDOOB WHERE "
                   "IDMAEEDO=" +
                   id),
            "Entregar por la puerta lateral//");
  EXPECT_EQ(
      Scalar("SELECT KOFU+'/'+KOTABLA+'/'+RTRIM(KOCARAC)+'/'+NOKOCARAC+"
             "'/'+RTRIM(ARCHIRVE)+'/'+CONVERT(VARCHAR(10),FEVENTO,103) FROM "
             "MEVENTO WHERE KOCARAC='LLAM' AND IDRVE=" +
             id),
      "V01/MOVIL-EVEN/LLAM/Cliente pide llamar antes/MAEEDO/11/12/2026");
  // The observation is updated; apostrophes stay text.
  EXPECT_EQ(Ask(doc + "S|  D'Angelo recibe  ||"), "1|OBS/OK|");
  EXPECT_EQ(Scalar("SELECT OBDO FROM MAEEDOOB WHERE IDMAEEDO=" + id),
            "D'Angelo recibe");
  EXPECT_EQ(Ask(doc + "||O'K|Evento de O'Higgins"), "1|EVEN/OK|");
  // The first event and the one with apostrophes make two.
  EXPECT_EQ(Count("MEVENTO WHERE IDRVE=" + id), "2");
  // With nothing to do, the reply is "1||".
  EXPECT_EQ(Ask(doc + "|||"), "1||");

  for (const char* missing :
       {"007|V01|NVV|0000009999|S|x|E|e", "007|V01|FCV|0000000001|S|x|E|e",
        "007|V01|NVV|0' OR '1'='1|S|x|E|e"}) {
    // An unknown number, another document type and a quoted number all get the same error.
    EXPECT_EQ(Ask(missing), "0|ERROR AL ACTUALIZAR|") << missing;
  }
  // None of those refused requests wrote its event.
  EXPECT_EQ(Count("MEVENTO WHERE NOKOCARAC='e'"), "0");
}

// The confirmation mails of accepted orders, to a local SMTP server.
class OrderMailTest : public OrderUploadTest {
 protected:
  // The SMTP sink must be listening before the mail settings point at its port.
  // OrderUploadTest::SetUp is replaced, so Start runs once with policy 4.
  void SetUp() override {
    ASSERT_TRUE(sink_.ok()) << sink_.err();
    dir_.Write("SendMail.properties",
               "[MAIL]\r\nmail.activo=true\r\nNombre=Distribuidora Los "
               "Alerces\r\nmail.from=ventas@alerces.cl\r\nmail.host=127.0.0.1"
               "\r\nmail.host.starttls.port=" +
                   std::to_string(sink_.port()) + "\r\n");
    Start(Settings("Problemas de Stock", "4"));
  }

  // Counts overlapping matches, since each search restarts one character after the last match.
  static int Occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + 1)) {
      ++n;
    }
    return n;
  }

  testing::SmtpSink sink_;
};

TEST_F(OrderMailTest, MailsListTheAcceptedLinesToEveryAddressOfAField) {
  // Three addresses separated by ";" and ",". The third has no "@".
  ASSERT_EQ(Exec("UPDATE MAEEN SET EMAILCOMER='compras@elsol.cl; "
                 "gerencia@elsol.cl, sin arroba' WHERE KOEN='76111111'"),
            "");
  // Policy "4" leaves both LEC001 lines out: the reply keeps its text, the
  // mails list the one accepted line, its count and its total.
  EXPECT_EQ(Order("0000000801", {"LEC001", "ACE001", "LEC001"}),
            "1|Grabacion exitosa 0000000801 |");
  // The customer's two valid addresses, then the seller and the supervisor.
  ASSERT_TRUE(sink_.WaitForMails(4));
  std::vector<testing::SunkMail> mails = sink_.Mails();
  const char* to[] = {"<compras@elsol.cl>", "<gerencia@elsol.cl>",
                      "<cmunoz@alerces.cl>", "<ventas@alerces.cl>"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(mails[i].Header("To"), to[i]);
    // All four mails carry the same body.
    EXPECT_EQ(mails[i].body, mails[0].body);
  }
  const std::string& body = mails[0].body;
  // rfind at position 0 tests that the body starts with the reply text followed by " =".
  EXPECT_EQ(body.rfind("Grabacion exitosa 0000000801 =", 0), 0u) << body;
  // One accepted line: 142.8 rounded gives 143.
  EXPECT_NE(body.find("\r\nTotal $   : 143\r\n"), std::string::npos) << body;
  EXPECT_NE(body.find("\r\nLineas    : 1\r\n"), std::string::npos) << body;
  // Each listed line shows its price list once, so " TABPP" counts listed lines.
  EXPECT_EQ(Occurrences(body, " TABPP"), 1) << body;
  EXPECT_NE(body.find("B02 ACE001"), std::string::npos) << body;
  EXPECT_EQ(body.find("LEC001"), std::string::npos) << body;
  EXPECT_EQ(body.find("stock"), std::string::npos) << body;
  // Only the invalid address is logged.
  std::string log = dir_.Read("Correos_con_error.txt");
  EXPECT_NE(log.find("sin arroba\tCorreo KELMAR\tdestinatario no valido"),
            std::string::npos)
      << log;
  // Valid addresses are not logged.
  EXPECT_EQ(log.find("elsol.cl"), std::string::npos) << log;

  // Under policy "2" every line is accepted and listed, with the header's
  // count and total, as before.
  dir_.Write("WebSrv32.ini", Settings("Problemas de Stock", "2"));
  EXPECT_EQ(Order("0000000802", {"LEC001", "ACE001"}),
            "1|Grabacion exitosa 0000000802  Problemas de stock : "
            "LEC001>stock:-6 |");
  // Four more mails, so index 4 is the first mail of order 802.
  ASSERT_TRUE(sink_.WaitForMails(8));
  const std::string all = sink_.Mails()[4].body;
  // The total is the header's gross 47,600, not the lines' 2 * 142.8.
  EXPECT_NE(all.find("\r\nTotal $   : 47,600\r\n"), std::string::npos) << all;
  EXPECT_NE(all.find("\r\nLineas    : 2\r\n"), std::string::npos) << all;
  EXPECT_EQ(Occurrences(all, " TABPP"), 2) << all;
}

class OrderUploadWorkersTest : public OrderUploadTest {
 protected:
  // Policy 3 accepts the short LEC001 and adds no stock text.
  void SetUp() override { Start(Ini("3")); }

  // Four workers under stock policy `policy`.
  std::string Ini(const std::string& policy) {
    std::string ini = Settings("Problemas de Stock", policy);
    size_t section = ini.find("[Conexion]");
    // TRABAJADORES=4 goes on the line right after the "[Conexion]" heading.
    ini.insert(ini.find('\n', section) + 1, "TRABAJADORES=4\r\n");
    return ini;
  }
};

TEST_F(OrderUploadWorkersTest, OneLastLineFromEightClientsAcceptsOnce) {
  constexpr int kClients = 8;
  std::string id = Upload(Header("0000000504", 2));
  ASSERT_EQ(Ask("005|" + id + Line(1, "ACE001")), "1|ok|");
  // Each thread writes only its own slot, and the slots are read after every join.
  std::vector<std::string> replies(kClients);
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back(
        [&, c] { replies[c] = Ask("005-2|" + id + Line(2, "ARR001")); });
  }
  for (std::thread& t : clients) t.join();
  for (int c = 0; c < kClients; ++c) {
    // Every copy gets the acceptance text, whichever one won.
    EXPECT_EQ(replies[c], "1|Grabacion exitosa 0000000504 |") << c;
  }
  EXPECT_EQ(Count("VENDEDORYNOTA WHERE VENDEDOR='V01' AND "
                  "NUMERONVV='0000000504'"),
            "1");
  EXPECT_EQ(Count("PDADETA WHERE IDPDAENCA=" + id + " AND VALIDO='S'"), "2");
  EXPECT_EQ(Count("PDAENCA WHERE NUDO='0000000504'"), "1");
}

// Policy 2: every copy must show -6, the shortage before this order's own line is counted.
TEST_F(OrderUploadWorkersTest, CopiesOfAShortLastLineAtOnceGetOneReply) {
  // Whichever copy accepts, the others wait for it and answer its reply,
  // stock text included.
  dir_.Write("WebSrv32.ini", Ini("2"));
  constexpr int kClients = 4;
  std::string id = Upload(Header("0000000507", 2));
  ASSERT_EQ(Ask("005|" + id + Line(1, "ACE001")), "1|ok|");
  std::vector<std::string> replies(kClients);
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back(
        [&, c] { replies[c] = Ask("005-2|" + id + Line(2, "LEC001")); });
  }
  for (std::thread& t : clients) t.join();
  for (int c = 0; c < kClients; ++c) {
    EXPECT_EQ(replies[c],
              "1|Grabacion exitosa 0000000507  Problemas de stock : "
              "LEC001>stock:-6 |")
        << c;
  }
  EXPECT_EQ(Count("VENDEDORYNOTA WHERE NUMERONVV='0000000507'"), "1");
  EXPECT_EQ(Count("PDADETA WHERE IDPDAENCA=" + id + " AND VALIDO='S'"), "2");
}

TEST_F(OrderUploadWorkersTest, LinesAfterAnEarlyLastLineAtOnceAcceptOnce) {
  constexpr int kClients = 6;
  std::string id = Upload(Header("0000000506", 3));
  ASSERT_EQ(Ask("005-2|" + id + Line(3, "AZU001")), "1|ok|");
  std::vector<std::string> replies(kClients);
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      int n = 1 + c % 2;
      replies[c] = Ask("005|" + id + Line(n, n == 1 ? "ACE001" : "ARR001"));
    });
  }
  for (std::thread& t : clients) t.join();
  const std::string accepted = "1|Grabacion exitosa 0000000506 |";
  int acceptances = 0;
  for (const std::string& reply : replies) {
    EXPECT_TRUE(reply == "1|ok|" || reply == accepted) << reply;
    if (reply == accepted) ++acceptances;
  }
  // Which copies see the completion depends on timing, so only "at least one" is fixed.
  EXPECT_GE(acceptances, 1);
  EXPECT_EQ(Count("PDADETA WHERE IDPDAENCA=" + id + " AND VALIDO='S'"), "3");
  EXPECT_EQ(Count("VENDEDORYNOTA WHERE NUMERONVV='0000000506'"), "1");
}

TEST_F(OrderUploadWorkersTest, DifferentLinesAtOnceEachSentTwice) {
  constexpr int kLines = 4;
  std::string id = Upload(Header("0000000505", kLines));
  const char* products[kLines] = {"ACE001", "ARR001", "AZU001", "BEB001"};
  std::vector<std::string> replies(2 * kLines);
  std::vector<std::thread> clients;
  for (int c = 0; c < kLines; ++c) {
    clients.emplace_back([&, c] {
      for (int k = 0; k < 2; ++k) {
        // Each of the four lines is sent twice as "005-2", so every line claims to be last.
        replies[2 * c + k] = Ask("005-2|" + id + Line(c + 1, products[c]));
      }
    });
  }
  for (std::thread& t : clients) t.join();
  const std::string accepted = "1|Grabacion exitosa 0000000505 |";
  int acceptances = 0;
  for (const std::string& reply : replies) {
    EXPECT_TRUE(reply == "1|ok|" || reply == accepted) << reply;
    if (reply == accepted) ++acceptances;
  }
  EXPECT_GE(acceptances, 1);
  EXPECT_EQ(Count("PDADETA WHERE IDPDAENCA=" + id + " AND VALIDO='S'"),
            std::to_string(kLines));
  EXPECT_EQ(Count("VENDEDORYNOTA WHERE NUMERONVV='0000000505'"), "1");
  // One raw row for the header and one per distinct line; the resends add none.
  EXPECT_EQ(Count("PDALINEA"), std::to_string(1 + kLines));
}

}  // namespace
}  // namespace kelmar
