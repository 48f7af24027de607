// The portals' statement and document queries (P30, DETALLEESTADOCUENTA,
// RELACIONDOCUMENTOS, DOCUMENTODESPACHO) against the real binary on the
// demo company, byte for byte, open and behind web sessions, and with
// queries that fail.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "e2e/demo_db.h"
#include "e2e/server_fixture.h"
#include "jsonapi/web_session.h"
#include "platform/clock.h"
#include "support/gunzip.h"
#include "support/http_client.h"
#include "support/json_client.h"

namespace kelmar {
namespace {

using testing::Body;
using testing::Get;

// 80666666 owes 69 of an invoice of 119 whose last due date was yesterday
// and that has no instalments. FCV 9100 of 76111111 (paid) was made from
// the line of GDV 302, a document of 78333333.
constexpr char kExtra[] = R"(
INSERT INTO MAEEN (KOEN, SUEN, RTEN, NOKOEN, DIMOPER, CRTO, CRSD, CRCH, CRLT, CRPA) VALUES ('80666666', '', '80666666', 'Kiosco O''Higgins', 0, 0, 0, 0, 0, 0)
INSERT INTO MAEEDO (EMPRESA, TIDO, NUDO, ENDO, SUENDO, ESDO, ESPGDO, FEEMDO, FEULVEDO, HORAGRAB, VANEDO, VAIVDO, VAIMDO, VABRDO, VAABDO) VALUES ('01', 'FCV', '0000009001', '80666666', '', '', 'P', {d '2026-11-01'}, {d '2026-12-10'}, 45000, 100, 19, 0, 119, 50)
INSERT INTO MAEEDO (EMPRESA, TIDO, NUDO, ENDO, SUENDO, ESDO, ESPGDO, FEEMDO, FEULVEDO, HORAGRAB, VANEDO, VAIVDO, VAIMDO, VABRDO, VAABDO) VALUES ('01', 'FCV', '0000009100', '76111111', '', '', 'C', {d '2026-12-04'}, {d '2026-12-04'}, 36000, 90720, 17237, 0, 107957, 107957)
INSERT INTO MAEDDO (IDMAEEDO, ARCHIRST, IDRST, EMPRESA, TIDO, NUDO, ENDO, SUENDO, NULIDO, KOPRCT, NOKOPR, UDTRPR, UD01PR, UD02PR, CAPRCO1, CAPRCO2, PPPRNE, VANELI) SELECT E.IDMAEEDO, 'MAEDDO', D.IDMAEDDO, '01', 'FCV', '0000009100', '76111111', '', '00001', 'ACE001', 'Aceite vegetal 1 L', 1, 'UN', 'CJ', 48, 4, 1890, 90720 FROM MAEEDO E, MAEDDO D WHERE E.TIDO='FCV' AND E.NUDO='0000009100' AND D.TIDO='GDV' AND D.NUDO='0000000302'
)";

// Signing key for web sessions. Only the sessions test writes it into the settings, and the
// default settings leave SESIONWEB.CLAVE empty.
constexpr char kKey[] = "clave-de-sesiones";

// {"consulta":..,"uuid":"7","maquina":..,["sesion":..,]"datos":{datos}}
std::string Request(const std::string& consulta, const std::string& datos,
                    const std::string& sesion = "") {
  // The datos members are spliced raw inside braces, so callers pass members without the outer
  // braces. uuid "7" comes back in every reply.
  std::string r = "{\"consulta\":\"" + consulta +
                  "\",\"uuid\":\"7\",\"maquina\":\"DEMO-PDA-01\"";
  // An empty sesion leaves the member out entirely, which is how the open tests ask.
  if (!sesion.empty()) r += ",\"sesion\":\"" + sesion + "\"";
  return r + ",\"datos\":{" + datos + "}}";
}

std::string Standard(const std::string& consulta, const std::string& codigo,
                     const std::string& mensaje) {
  // The standard refusal shape: empty numero, an estado object with the given codigo and mensaje,
  // and an empty lineas.
  return "{\"consulta\":\"" + consulta +
         "\",\"uuid\":\"7\",\"numero\":\"\",\"estado\":{\"codigo\":\"" +
         codigo + "\",\"mensaje\":\"" + mensaje + "\"},\"lineas\":[]}";
}

// Local time 09:00, the same time as the server's fixed clock, so sessions signed with it are
// fresh when the requests arrive.
Clock::TimePoint DemoNow() {
  return FromLocalTime(LocalTime{2026, 12, 11, 9, 0, 0, 0, 5});
}

// P30 for 76111111. The credit note is negative and the totals add the rows: 84680 − 4498 = 80182,
// 42340 − 4498 = 37842, and 0 − 4498 = −4498. Rows carry six decimals and totals two.
const char kP30Demo[] =
    " \"Deuda\": [{\"TD\":\"FCV\",\"NUMERO\":\"0000001001\",\"TOTAL\":"
    "\"84680.000000\",\"MON_VENCID\":\"42340.000000\",\"SAL_VENCID\":\"0."
    "000000\",\"FEEMDO\":\"20261122\",\"ESTADO\":\"Pendiente\"},{\"TD\":"
    "\"NCV\",\"NUMERO\":\"0000000101\",\"TOTAL\":\"-4498.000000\",\"MON_"
    "VENCID\":\"-4498.000000\",\"SAL_VENCID\":\"-4498.000000\",\"FEEMDO\":"
    "\"20261201\",\"ESTADO\":\"Pendiente\"}],\"Totales\": [{\"TOTAL\":\"80182."
    "00\",\"MON_VENCID\":\"37842.00\",\"SAL_VENCID\":\"-4498.00\"}]";

// Fixture for the statement queries on the demo company plus kExtra. It keeps the settings text so
// SetKey can add the session key later.
class WebStatementsTest : public testing::ServedFolderTest {
 protected:
  // Default rows; the failing fixture passes its own extra statements instead.
  void SetUp() override { Serve(kExtra); }

  // Writes the settings, builds the database, starts the clock-fixed server and validates the
  // machine. The settings text is kept in ini_ for SetKey.
  void Serve(const std::string& extra) {
    ini_ = testsupport::DemoSettingsWithoutPort();
    dir_.Write("WebSrv32.ini", ini_);
    ASSERT_TRUE(testsupport::CreateDemoDatabase(
                    dir_.File("erp.db"), testsupport::DemoData::kSeed, extra)
                    .ok());
    StartServer("2026-12-11 09:00:00");
    // The validation reply is checked, so every test starts from a registered machine.
    ASSERT_EQ(Body(Get(port_, "/getSQL?validator=000|DEMO-PDA-01|V01")),
              "1|M\xE1quina exitosamente registrada|\r\n");
  }

  // The reply body, inflated when it came compressed.
  std::string Ask(const std::string& json) {
    std::string reply = Get(port_, testing::JsonTarget("DEMO-PDA-01", json));
    // Every reply, refusals included, must be an HTTP/1.0 200. rfind with position 0 tests only
    // the start.
    EXPECT_EQ(reply.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << reply;
    std::string body = Body(reply);
    std::string text;
    // Here a body that will not inflate is returned as received, and only the capitalised header
    // is recognised.
    if (reply.find("Content-Encoding: gzip") != std::string::npos &&
        testing::Gunzip(body, &text)) {
      return text;
    }
    return body;
  }

  // Rewrites the settings with the session key while the server runs. The sessions test then
  // expects requests to be checked against that key.
  void SetKey(const std::string& key) {
    dir_.Write("WebSrv32.ini",
               testsupport::WithSetting(ini_, "SESIONWEB.CLAVE", key));
  }

  std::string ini_;
};

TEST_F(WebStatementsTest, PendingDocuments) {
  // With the default empty key, the server warns on its error output.
  EXPECT_NE(server_->err().find("SESIONWEB.CLAVE esta vacia"),
            std::string::npos);
  // A credit note counts negative and the totals subtract it.
  EXPECT_EQ(Ask(Request("P30", "\"cliente\":\"76111111\"")), kP30Demo);
  // 119 with 50 paid, no instalments, last due yesterday.
  EXPECT_EQ(Ask(Request("P30", "\"cliente\":\"80666666\"")),
            " \"Deuda\": [{\"TD\":\"FCV\",\"NUMERO\":\"0000009001\",\"TOTAL\":"
            "\"119.000000\",\"MON_VENCID\":\"69.000000\",\"SAL_VENCID\":\"69."
            "000000\",\"FEEMDO\":\"20261101\",\"ESTADO\":\"Pendiente\"}],"
            "\"Totales\": [{\"TOTAL\":\"119.00\",\"MON_VENCID\":\"69.00\","
            "\"SAL_VENCID\":\"69.00\"}]");
  // An unknown customer gets a bare {}, not a refusal.
  EXPECT_EQ(Ask(Request("P30", "\"cliente\":\"99999999\"")), "{}");
  // A quote reads nothing instead of widening the query.
  EXPECT_EQ(Ask(Request("P30", "\"cliente\":\"x' OR ENDO<>'\"")), "{}");
  // A missing cliente gets the standard refusal naming datos.cliente.
  EXPECT_EQ(
      Ask(Request("P30", "")),
      Standard("P30", "0", "Dato requerido ausente o invalido: datos.cliente"));
}

TEST_F(WebStatementsTest, CreditFigures) {
  // Seven credit kinds in a fixed order, each with used and authorised amounts, for 77222222.
  EXPECT_EQ(
      Ask(Request("DETALLEESTADOCUENTA",
                  "\"entidad\":\"77222222\",\"sucursal\":\"\"")),
      "{\"consulta\": \"DETALLEESTADOCUENTA\",\"uuid\":\"7\",\"estado\":{"
      "\"codigo\":\"1\",\"mensaje\":\"\"},\"autonomia\":0,\"datos\":[{"
      "\"tipopago\":\"CRTO\",\"montoutilizado\":1009596,\"montoautorizado\":"
      "500000 },{\"tipopago\":\"CRSD\",\"montoutilizado\":1009596,"
      "\"montoautorizado\":100000 },{\"tipopago\":\"CRCH\",\"montoutilizado\":"
      "0,\"montoautorizado\":0 },{\"tipopago\":\"CRLT\",\"montoutilizado\":0,"
      "\"montoautorizado\":0 },{\"tipopago\":\"CRPA\",\"montoutilizado\":0,"
      "\"montoautorizado\":0 },{\"tipopago\":\"VENC\",\"montoutilizado\":"
      "1009596,\"montoautorizado\":0 },{\"tipopago\":\"ANTI\","
      "\"montoutilizado\":0,\"montoautorizado\":0 } ] }");
  // An unknown entity still gets all seven kinds, with zeros.
  std::string zeros = Ask(Request(
      "DETALLEESTADOCUENTA", "\"entidad\":\"99999999\",\"sucursal\":\"\""));
  for (const char* kind :
       {"CRTO", "CRSD", "CRCH", "CRLT", "CRPA", "VENC", "ANTI"}) {
    // Each kind is searched separately, so the order is not checked here.
    EXPECT_NE(zeros.find(std::string("{\"tipopago\":\"") + kind +
                         "\",\"montoutilizado\":0,\"montoautorizado\":0 }"),
              std::string::npos)
        << kind << "\n"
        << zeros;
  }
}

TEST_F(WebStatementsTest, DocumentChain) {
  std::string chain = Ask(Request("RELACIONDOCUMENTOS",
                                  "\"tido\":\"GDV\",\"nudo\":\"0000000301\""));
  // Numbers in the chain are padded to a fixed width, so the prefix is compared exactly.
  const char kHead[] =
      "{\"consulta\": \"RELACIONDOCUMENTOS\",\"uuid\":\"7\",\"estado\":{"
      "\"codigo\":\"1\",\"mensaje\":\"\"},\"relaciones\":[{ \"documento\":{"
      "\"tido\":\"NVV\",\"nudo\":\"0000000501\",\"endo\":\"76111111\","
      "\"suendo\":\"\",\"feemdo\":\"20261120\",\"hora\":\"10:00\","
      "\"valorneto\":     71160.000000,\"valorbruto\":     84680.000000,"
      "\"impuestos\":     13520.000000,\"lineas\":[{\"idmaeddo\":1,"
      "\"nulido\":\"00001\",\"sulido\":\"CAS\",\"bosulido\":\"B01\",\"kopr\":"
      "\"ACE001       \",\"nokopr\":\"Aceite vegetal 1 L\",\"ud\":\"UN\","
      "\"cantidad\":        24.000000,\"valorneto\":     45360.000000,"
      "\"precioneto\":      1890.000000,\"archirst\":\"\",\"idrst\":         "
      "0.000000},";
  // sizeof counts the closing NUL, hence the − 1.
  EXPECT_EQ(chain.substr(0, sizeof kHead - 1), kHead);
  // Four documents: the order, the guide, the invoice (with the deposit that
  // paid its first instalment) and the credit note made from it.
  const char* kInOrder[] = {
      "\"tido\":\"NVV\",\"nudo\":\"0000000501\"",
      "\"tido\":\"GDV\",\"nudo\":\"0000000301\"",
      "\"tido\":\"FCV\",\"nudo\":\"0000001001\"",
      "\"pagos\":[{\"tidp\":\"DEP\",\"nudp\":\"0000000001\",\"feemdp\":"
      "\"20261130\",\"feasdp\":\"20261130\",\"vaasdp\":     42340.000000}]",
      "\"tido\":\"NCV\",\"nudo\":\"0000000101\"",
      "\"archirst\":\"MAEDDO\",\"idrst\":         5.000000}]},\"pagos\":[]}] "
      "}"};
  // Each piece is searched from where the previous one was found, so the pieces must appear in
  // this order.
  size_t at = 0;
  for (const char* piece : kInOrder) {
    size_t found = chain.find(piece, at);
    ASSERT_NE(found, std::string::npos) << piece << "\n" << chain;
    at = found;
  }
  // The reply must end exactly at the last piece: nothing follows the credit note's line and its
  // empty payments.
  EXPECT_EQ(chain.size(), at + std::string(kInOrder[5]).size());

  EXPECT_EQ(Ask(Request("RELACIONDOCUMENTOS",
                        "\"tido\":\"GDV\",\"nudo\":\"0000000399\"")),
            Standard("RELACIONDOCUMENTOS", "0", "Documento no existe"));
  // A quote appended to the number finds no document.
  EXPECT_EQ(Ask(Request("RELACIONDOCUMENTOS",
                        "\"tido\":\"GDV\",\"nudo\":\"0000000301'\"")),
            Standard("RELACIONDOCUMENTOS", "0", "Documento no existe"));
}

TEST_F(WebStatementsTest, DispatchView) {
  // The work order's components lead to GDV 302, with its dispatch notes'
  // customer data.
  EXPECT_EQ(
      Ask(Request("DOCUMENTODESPACHO",
                  "\"tido\":\"ODD\",\"nudo\":\"0000000010\"")),
      "{\"consulta\": \"DOCUMENTODESPACHO\",\"uuid\":\"7\",\"estado\":{"
      "\"codigo\":\"1\",\"mensaje\":\"ppc\"},\"respuesta\":[{ \"documento\":{"
      "\"tido\":\"GDV\",\"nudo\":\"0000000302\",\"endo\":\"78333333\","
      "\"suendo\":\"\",\"nrorut\":\"78333333\",\"razonsoc\":\"Ferreteria La "
      "Llave\",\"feemdo\":\"20261203\",\"hora\":\"10:00\",\"valorbruto\":    "
      "107957.000000,\"lineas\":[{\"kopr\":\"ACE001\",\"nokopr\":\"Aceite "
      "vegetal 1 L\",\"ud\":\"UN\",\"cantidad\":        48.000000}]}}] }");
  // Encoded texts; the time of 45000 seconds.
  EXPECT_EQ(
      Ask(Request("DOCUMENTODESPACHO",
                  "\"tido\":\" FCV \",\"nudo\":\"0000009001\"")),
      "{\"consulta\": \"DOCUMENTODESPACHO\",\"uuid\":\"7\",\"estado\":{"
      "\"codigo\":\"1\",\"mensaje\":\"ppc\"},\"respuesta\":[{ \"documento\":{"
      "\"tido\":\"FCV\",\"nudo\":\"0000009001\",\"endo\":\"80666666\","
      "\"suendo\":\"\",\"nrorut\":\"80666666\",\"razonsoc\":\"Kiosco "
      "O&#x27;Higgins\",\"feemdo\":\"20261101\",\"hora\":\"12:30\","
      "\"valorbruto\":       119.000000,\"lineas\":[]}}] }");
  // An unknown guide still gets an entry, with endo "n/e", empty date and time, and value 0.
  EXPECT_EQ(Ask(Request("DOCUMENTODESPACHO",
                        "\"tido\":\"GDV\",\"nudo\":\"0000000399\"")),
            "{\"consulta\": \"DOCUMENTODESPACHO\",\"uuid\":\"7\",\"estado\":{"
            "\"codigo\":\"1\",\"mensaje\":\"ppc\"},\"respuesta\":[{ "
            "\"documento\":{\"tido\":\"GDV\",\"nudo\":\"0000000399\","
            "\"endo\":\"n/e\",\"suendo\":\"\",\"feemdo\":\"\",\"hora\":\"\","
            "\"valorbruto\":0,\"lineas\":[]}}] }");
  // A work order that does not exist has no documents.
  EXPECT_EQ(Ask(Request("DOCUMENTODESPACHO",
                        "\"tido\":\"ODD\",\"nudo\":\"0000000099\"")),
            "{\"consulta\": \"DOCUMENTODESPACHO\",\"uuid\":\"7\",\"estado\":{"
            "\"codigo\":\"1\",\"mensaje\":\"ppc\"},\"respuesta\":[] }");
  // Each of these document types is refused before any lookup, including the empty one.
  for (const char* tido : {"NVV", "CV", "V_G", "", "ODD_FCV"}) {
    EXPECT_EQ(
        Ask(Request("DOCUMENTODESPACHO",
                    std::string("\"tido\":\"") + tido + "\",\"nudo\":\"1\"")),
        Standard("DOCUMENTODESPACHO", "0", "Tipo de documento no permitido"))
        << tido;
  }
}

TEST_F(WebStatementsTest, SessionsDecideWhoReadsWhat) {
  // From here on, every request to these four commands needs a valid session.
  SetKey(kKey);
  // A session of kind 'C' for customer 76111111, and one of kind 'F' for ADM.
  const std::string own = SignWebSession(kKey, 'C', "76111111", DemoNow());
  const std::string staff = SignWebSession(kKey, 'F', "ADM", DemoNow());
  // Changes only the last character, between '0' and '1', so the text keeps its form but no longer
  // matches its signature.
  std::string forged = own;
  forged.back() = forged.back() == '0' ? '1' : '0';
  // Issued the day before: expired at 17:00 yesterday.
  const std::string expired =
      SignWebSession(kKey, 'F', "ADM", DemoNow() - std::chrono::hours(24));
  // Signed with another key, so the server's key does not verify it.
  const std::string other_key = SignWebSession("otra", 'F', "ADM", DemoNow());

  const std::string p30 = "\"cliente\":\"76111111\"";
  const std::string cuenta = "\"entidad\":\"77222222\",\"sucursal\":\"\"";
  const std::string gdv301 = "\"tido\":\"GDV\",\"nudo\":\"0000000301\"";
  const std::string odd = "\"tido\":\"ODD\",\"nudo\":\"0000000010\"";
  struct Refused {
    const char* consulta;
    std::string datos;
  };
  const Refused commands[] = {{"P30", p30},
                              {"DETALLEESTADOCUENTA", cuenta},
                              {"RELACIONDOCUMENTOS", gdv301},
                              {"DOCUMENTODESPACHO", odd}};
  // Each command refuses each of the five bad sessions, including none at all, with the same
  // message.
  for (const Refused& c : commands) {
    for (const std::string& sesion :
         {std::string(), forged, expired, other_key, std::string("abc")}) {
      EXPECT_EQ(Ask(Request(c.consulta, c.datos, sesion)),
                Standard(c.consulta, "0", "Sesion no valida"))
          << c.consulta << " " << sesion;
    }
  }

  // A contact reads its own customer.
  EXPECT_EQ(Ask(Request("P30", p30, own)), kP30Demo);
  // The customer's session reads GDV 301's chain exactly as staff do.
  EXPECT_EQ(Ask(Request("RELACIONDOCUMENTOS", gdv301, own)),
            Ask(Request("RELACIONDOCUMENTOS", gdv301, staff)));
  // Not another's.
  EXPECT_EQ(Ask(Request("P30", "\"cliente\":\"77222222\"", own)),
            Standard("P30", "0", "Sesion no valida"));
  // A customer session is refused DETALLEESTADOCUENTA for 77222222.
  EXPECT_EQ(Ask(Request("DETALLEESTADOCUENTA", cuenta, own)),
            Standard("DETALLEESTADOCUENTA", "0", "Sesion no valida"));
  // Another customer's invoice is answered as missing, not as a session refusal.
  EXPECT_EQ(Ask(Request("RELACIONDOCUMENTOS",
                        "\"tido\":\"FCV\",\"nudo\":\"0000001002\"", own)),
            Standard("RELACIONDOCUMENTOS", "0", "Documento no existe"));
  // The work order's guide belongs to 78333333: shown as not found.
  std::string dispatch = Ask(Request("DOCUMENTODESPACHO", odd, own));
  // The guide of 78333333 is listed with the not-found fields.
  EXPECT_NE(dispatch.find("{\"tido\":\"GDV\",\"nudo\":\"0000000302\","
                          "\"endo\":\"n/e\",\"suendo\":\"\",\"feemdo\":\"\","
                          "\"hora\":\"\",\"valorbruto\":0,\"lineas\":[]}"),
            std::string::npos)
      << dispatch;
  // The other customer's name never appears in the reply.
  EXPECT_EQ(dispatch.find("Ferreteria"), std::string::npos);

  // FCV 9100 was made from 78333333's guide: its contact sees the invoice
  // alone, staff the whole chain.
  const std::string fcv9100 = "\"tido\":\"FCV\",\"nudo\":\"0000009100\"";
  std::string mine = Ask(Request("RELACIONDOCUMENTOS", fcv9100, own));
  std::string all = Ask(Request("RELACIONDOCUMENTOS", fcv9100, staff));
  // Counts document entries by their opening text. ++at moves past each match so it is not counted
  // twice.
  auto count = [](const std::string& text) {
    size_t n = 0;
    for (size_t at = 0;
         (at = text.find("{ \"documento\":", at)) != std::string::npos; ++at) {
      ++n;
    }
    return n;
  };
  // The customer sees only its own invoice.
  EXPECT_EQ(count(mine), 1u) << mine;
  EXPECT_EQ(mine.find("78333333"), std::string::npos) << mine;
  // Staff see three documents in FCV 9100's chain.
  EXPECT_EQ(count(all), 3u) << all;
  // Staff's chain also includes NVV 502.
  EXPECT_NE(all.find("\"tido\":\"NVV\",\"nudo\":\"0000000502\""),
            std::string::npos);

  // Staff reads every customer.
  EXPECT_NE(Ask(Request("DETALLEESTADOCUENTA", cuenta, staff))
                .find("\"montoutilizado\":1009596,\"montoautorizado\":500000"),
            std::string::npos);
  // Staff see the other customer's guide in full.
  EXPECT_NE(
      Ask(Request("DOCUMENTODESPACHO", odd, staff)).find("Ferreteria La Llave"),
      std::string::npos);
}

// Queries that fail are answered as failures, never as an empty account.
class WebStatementsFailingTest : public WebStatementsTest {
 protected:
  void SetUp() override {
    // Drops four tables, separated by go lines. Serve still checks the machine validation, so only
    // the queries themselves fail.
    Serve(
        "DROP TABLE MAEVEN\r\ngo\r\nDROP TABLE MAEDPCD\r\ngo\r\n"
        "DROP TABLE POTLCOM\r\ngo\r\nDROP TABLE MAEDDO\r\n");
  }
};

TEST_F(WebStatementsFailingTest, AnswerTheFailedQueryRule) {
  const struct {
    const char* consulta;
    const char* datos;
  } cases[] = {
      {"P30", "\"cliente\":\"76111111\""},
      {"DETALLEESTADOCUENTA", "\"entidad\":\"77222222\",\"sucursal\":\"\""},
      {"RELACIONDOCUMENTOS", "\"tido\":\"GDV\",\"nudo\":\"0000000301\""},
      {"DOCUMENTODESPACHO", "\"tido\":\"ODD\",\"nudo\":\"0000000010\""},
      {"DOCUMENTODESPACHO", "\"tido\":\"GDV\",\"nudo\":\"0000000301\""},
  };
  // Each case gets the standard refusal, never an empty statement. DOCUMENTODESPACHO is tried both
  // by work order and by guide.
  for (const auto& c : cases) {
    EXPECT_EQ(Ask(Request(c.consulta, c.datos)),
              Standard(c.consulta, "0", "error al consultar datos"))
        << c.consulta << " " << c.datos;
  }
}

}  // namespace
}  // namespace kelmar
