// The web order ("ENVIANVV") against the real binary on the demo company:
// byte-exact gzip answers, every staged column, refusals that write
// nothing, the stock policies, the split by the printed form, the
// replacement of an unaccepted upload, resends and concurrent orders.
#include "e2e/web_orders_test.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace kelmar {
namespace {

using testing::WebLine;

// Adds nothing to WebShopTest, so each test starts from its SetUp: the demo database, a server
// whose clock reads 2026-12-11 09:00:00, and WEB-SHOP-01 registered to V01.
class WebOrderTest : public testing::WebShopTest {};

// Nothing but the three demo registrations and the demo's own rows.
constexpr char kUntouched[] = "0/0/0/0/5/0/0/0";

TEST_F(WebOrderTest, DemoOrderIsAnsweredByteExactAndStagedOnce) {
  // The version carries \u escapes, "+" and "|" (sent without envelope
  // below as well): all reach the rows as the shop wrote them.
  const std::string extra =
      ",\"version\":\" Tienda \\u00d1u\\u00f1oa+1|2 \",\"retirador\":"
      "\"Juan O'Higgins del Carmen\",\"numero_occ\":\"OC-77\"";
  std::string order =
      Order("9001", {{"ARR001", 6, 1400}}, "V01", "76111111", extra);
  // Each replace swaps an empty member that Order wrote for a filled one. The count is the length
  // of the text searched for: "gps":"" is 8 characters. A wrong count would cut into the next
  // member.
  order.replace(order.find("\"gps\":\"\""), 8, "\"gps\":\"-33.45,-70.66\"");
  // The sync date has month 13, and FECULTSIN is expected to stay null below.
  order.replace(order.find("\"fecha_sinc\":\"\""), 15,
                "\"fecha_sinc\":\"20261310\"");
  order.replace(order.find("\"fecha_entrega\":\"\""), 18,
                "\"fecha_entrega\":\"20261215\"");
  // Leading and trailing blanks plus a length limit: OBSCARAC keeps only "OBSERVACIO", its first
  // 10 characters after trimming.
  order.replace(order.find("\"cod_obs\":\"\""), 12,
                "\"cod_obs\":\"  OBSERVACION-LARGA \"");
  order.replace(order.find("\"texto_obs\":\"\""), 14,
                "\"texto_obs\":\"Tocar timbre\"");
  // The answer carries the seller's next number, code "1", and a message that ends in a blank.
  const std::string accepted =
      Reply("9001", "0000000504", "1", "Grabacion exitosa 0000000504 ");
  // Raw keeps the headers, so the gzip encoding can be checked before Json inflates the body.
  std::string raw = Raw(order);
  EXPECT_NE(raw.find("Content-Encoding: gzip"), std::string::npos) << raw;
  EXPECT_EQ(Json(order), accepted);

  const std::string where = " FROM PDAENCA WHERE NUDO='0000000504'";
  // ENDO comes back padded to its column width. HORAINI is the shop's hora_grabacion and HORAFIN
  // the server clock. LINEAS counts the one line sent.
  EXPECT_EQ(Scalar("SELECT TIDO+'/'+ENDO+'/'+SUDO+'/'+KOFUDO+'/'+"
                   "RTRIM(NOKOEN)+'/'+HORAINI+'/'+HORAFIN+'/'+POSICION+'/'+"
                   "EMPRESA+'/'+VALIDO+'/'+CAST(LINEAS AS VARCHAR)" +
                   where),
            "NVV/76111111     /CAS/V01/Supermercado El Sol Ltda./08:55:00  /"
            "09:00:00  /-33.45,-70.66/01/S/1");
  // Totals come from the lines: 6 × 1400 = 8400 net, 8400 × 0.19 = 1596 VAT, 9996 gross. FEER is
  // the fecha_entrega put in above.
  EXPECT_EQ(Scalar("SELECT CAST(VANEDO AS VARCHAR)+'/'+CAST(VAIVDO AS "
                   "VARCHAR)+'/'+CAST(VABRDO AS VARCHAR)+'/'+"
                   "CONVERT(VARCHAR(10),FEEMDO,112)+'/'+"
                   "CONVERT(VARCHAR(10),FEER,112)+'/'+"
                   "COALESCE(CONVERT(VARCHAR(10),FECULTSIN,112),'null')" +
                   where),
            "8400/1596/9996/20261211/20261215/null");
  EXPECT_EQ(Scalar("SELECT VERSION+'/'+OBS+'/'+OBSCARAC+'/'+MOVILOBS+'/'+"
                   "RETIRADOR+'/'+NUMOCC+'/'+CAST(SINDEU AS VARCHAR)+'/'+"
                   "COALESCE(MODALIDAD,'null')+COALESCE(ESTULTSIN,'null')" +
                   where),
            "Tienda \xD1u\xF1oa+1|2/(Tienda \xD1u\xF1oa+1|2 : 09:00:00)/"
            "OBSERVACIO/Tocar timbre/Juan O'Higgi/OC-77/0/nullnull");
  // RLUDPR 10 and the units UN/CJ come from the product, not from the request.
  EXPECT_EQ(
      Scalar("SELECT CAST(NULIDO AS VARCHAR)+'/'+SULIDO+'/'+BOSULIDO+"
             "'/'+KOFULIDO+'/'+RTRIM(KOPR)+'/'+TIPR+'/'+RTRIM(NOKOPR)+"
             "'/'+CAST(RLUDPR AS VARCHAR)+'/'+UD01PR+UD02PR FROM PDADETA"),
      "1/CAS/B01/V01/ARR001/FPN/Arroz grado 1 1 kg/10/UNCJ");
  // CAPRCO2 is the quantity in the second unit: 6 / 10 = 0.6.
  EXPECT_EQ(Scalar("SELECT RTRIM(UDTRPR)+'/'+CAST(CAPRCO1 AS VARCHAR)+'/'+"
                   "CAST(CAPRCO2 AS VARCHAR)+'/'+CAST(PPPRNE AS VARCHAR)+'/'+"
                   "CAST(POIVLI AS VARCHAR)+'/'+CAST(VANELI AS VARCHAR) "
                   "FROM PDADETA"),
            "1/6/0.6/1400/19/8400");
  EXPECT_EQ(Scalar("SELECT KOLTPR+'/'+CONVERT(VARCHAR(10),FEEMLI,112)+'/'+"
                   "TIPOLECTO+'/'+VALIDO FROM PDADETA"),
            "01P/20261211/WEB   /S");
  // The request as received, without envelope; the request row with the
  // number; the position under the seller; the sender's registration.
  EXPECT_EQ(Scalar("SELECT LINEA FROM PDALINEA"), order.substr(0, 500));
  // HORA is the server time padded to the column, not the shop's 08:55:00.
  EXPECT_EQ(Scalar("SELECT KOFU+'/'+UUID+'/'+NUDO+'/'+HORA FROM PDAUUID"),
            "V01/9001/0000000504/09:00:00  ");
  EXPECT_EQ(Scalar("SELECT MAQUINA+'/'+VENDEDOR+'/'+POSICION FROM PDAGPS"),
            "WEB-SHOP-01/V01/-33.45,-70.66");
  EXPECT_EQ(Count("VENDEDORYNOTA WHERE VENDEDOR='V01' AND "
                  "NUMERONVV='0000000504'"),
            "1");

  // Sent again, with or without envelope, as text or number uuid: the same
  // answer and nothing written.
  const std::string written = Written();
  // Resent behind the envelope, as first sent.
  EXPECT_EQ(Json(order), accepted);
  // The same order with no envelope: only URL-encoded after validator3=.
  std::string bare =
      testing::Get(port_, "/getJSON?validator3=" + testing::UrlEncode(order));
  std::string text;
  // As in JsonOf, the closing CR LF is dropped before inflating.
  ASSERT_TRUE(testing::Gunzip(
      testing::Body(bare).substr(0, testing::Body(bare).size() - 2), &text));
  EXPECT_EQ(text, accepted);
  std::string numeric = order;
  // The first quoted "9001" is the uuid, since "uuid" precedes every other member. Dropping its
  // quotes (6 characters) sends it as a JSON number.
  numeric.replace(numeric.find("\"9001\""), 6, "9001");
  EXPECT_EQ(Json(numeric), accepted);
  EXPECT_EQ(Written(), written);
}

// Each refusal must leave every staged table at the demo's own counts.
TEST_F(WebOrderTest, RefusalsWriteNothing) {
  struct Case {
    std::string ini_key, ini_value, order, reply;
  };
  // These refusals still report the seller's next number. The missing-member refusals below report
  // an empty one.
  const std::vector<Case> cases = {
      {"Validar por Montos", "true", Order("11", {{"ARR001", 6, 1400}}),
       Reply("11", "0000000504", "0",
             "Monto neto fuera de rango permitido (Min:0 y Max:0)")},
      {"Validar Credito", "1",
       Order("12", {{"ARR001", 6, 1400}}, "V01", "77222222"),
       Reply("12", "0000000504", "0", "superado credito total")},
      {"Validar Credito", "2",
       Order("13", {{"ARR001", 1, 1400}, {"NOPE01", 1, 10}}),
       Reply("13", "0000000504", "0",
             "Transaccion Deshecha Codigo de producto no existe")},
  };
  for (const Case& c : cases) {
    // The running server is stopped and dropped before Start writes WebSrv32.ini with the one
    // changed setting and starts another.
    server_->Stop();
    server_.reset();
    Start(Settings(c.ini_key, c.ini_value));
    EXPECT_EQ(Json(c.order), c.reply) << c.ini_key;
    EXPECT_EQ(Written(), kUntouched) << c.ini_key;
  }
  // A missing member and an empty line list are named.
  std::string no_customer = Order("14", {{"ARR001", 1, 1400}});
  // Renaming the key (13 characters with its quotes) leaves the order without cod_entidad, while
  // the rest stays valid.
  no_customer.replace(no_customer.find("\"cod_entidad\""), 13,
                      "\"cod_entidadX\"");
  EXPECT_EQ(Json(no_customer),
            Reply("14", "", "0",
                  "Dato requerido ausente o invalido: datos.cod_entidad"));
  // An empty line list is refused the same way as an absent member.
  EXPECT_EQ(
      Json(Order("15", {})),
      Reply("15", "", "0", "Dato requerido ausente o invalido: datos.lineas"));
  EXPECT_EQ(Written(), kUntouched);
}

TEST_F(WebOrderTest, StockPolicies) {
  // LEC001: 24 in the listed warehouses; ARR001: 560.
  const std::vector<WebLine> one_short = {{"ARR001", 2, 1000},
                                          {"LEC001", 30, 900}};
  // LEC001 is ordered 30 with 24 in stock, so its line reports 24 − 30 = −6. ARR001 has enough and
  // is never listed.
  const std::string short_line = StockLine("2", "LEC001", "-6");
  {
    SCOPED_TRACE("policy 1");
    server_->Stop();
    server_.reset();
    Start(Settings("Problemas de Stock", "1"));
    // Policy 1 refuses the whole order and writes nothing, though it names the number.
    EXPECT_EQ(
        Json(Order("21", one_short)),
        Reply("21", "0000000504", "0", " PROBLEMAS DE STOCK", short_line));
    EXPECT_EQ(Written(), kUntouched);
    // A blocked customer is named.
    EXPECT_EQ(Json(Order("22", one_short, "V01", "78333333")),
              Reply("22", "0000000504", "0",
                    "( CLIENTE BLOQUEADO ) PROBLEMAS DE STOCK", short_line));
    EXPECT_EQ(Written(), kUntouched);
  }
  {
    SCOPED_TRACE("policy 2");
    server_->Stop();
    server_.reset();
    Start(Settings("Problemas de Stock", "2"));
    // Policy 2 accepts with the warning line, and both lines stay accepted.
    EXPECT_EQ(Json(Order("23", one_short)),
              Reply("23", "0000000504", "1", "Grabacion exitosa 0000000504 ",
                    short_line));
    EXPECT_EQ(Count("PDADETA WHERE VALIDO='S'"), "2");
  }
  {
    SCOPED_TRACE("policy 4");
    server_->Stop();
    server_.reset();
    Start(Settings("Problemas de Stock", "4"));
    // Policy 4 also accepts with the warning, but only the lines with stock keep VALIDO 'S'.
    EXPECT_EQ(Json(Order("24", one_short)),
              Reply("24", "0000000504", "1", "Grabacion exitosa 0000000504 ",
                    short_line));
    // The short line is left out, and no longer counts as accepted.
    EXPECT_EQ(Scalar("SELECT RTRIM(KOPR)+':'+RTRIM(VALIDO) FROM PDADETA WHERE "
                     "KOPR='LEC001'"),
              "LEC001:");
    EXPECT_EQ(Scalar("SELECT VALIDO FROM PDADETA WHERE KOPR='ARR001'"), "S");
    // Every line short: nothing accepted, nothing left.
    const std::string before = Written();
    // Order 24 took 504, so this one is answered with 505, code "0", an empty message and nothing
    // written.
    EXPECT_EQ(
        Json(Order("25", {{"LEC001", 30, 900}})),
        Reply("25", "0000000505", "0", "", StockLine("1", "LEC001", "-6")));
    EXPECT_EQ(Written(), before);
  }
}

TEST_F(WebOrderTest, LongOrderIsSplitByThePrintedForm) {
  // A detail area of 3 lines holds 2 (one is kept free).
  ASSERT_EQ(Exec("UPDATE MAEEFT SET INILADLCE=20, FINLADLCE=23 WHERE "
                 "TIDO='NVV'"),
            "");
  std::vector<WebLine> lines;
  for (const char* product :
       {"ARR001", "ACE001", "AZU001", "BEB001", "FID001"}) {
    lines.push_back({product, 1, 1000});
  }
  // Five lines in parts of 2, 2 and 1 take 505, 506 and 507. The answer gives the last part's
  // number, while the message still names 504.
  EXPECT_EQ(Json(Order("31", lines)),
            Reply("31", "0000000507", "1", "Grabacion exitosa 0000000504 "));
  // The whole order stays under 504 with it and its five lines marked 'd'. Only the parts are
  // accepted.
  EXPECT_EQ(Scalar("SELECT VALIDO FROM PDAENCA WHERE NUDO='0000000504'"), "d");
  EXPECT_EQ(Count("PDADETA WHERE NUDO='0000000504' AND VALIDO='d'"), "5");
  // The parts: their own numbers, lines and amounts, accepted.
  EXPECT_EQ(Scalar("SELECT NUDO+'/'+CAST(LINEAS AS VARCHAR)+'/'+"
                   "CAST(VANEDO AS VARCHAR)+'/'+CAST(VABRDO AS VARCHAR)+'/'+"
                   "VALIDO FROM PDAENCA WHERE NUDO='0000000507'"),
            "0000000507/1/1000/1190/S");
  EXPECT_EQ(Scalar("SELECT CAST(VANEDO AS VARCHAR)+'/'+CAST(VAIVDO AS VARCHAR)"
                   "+'/'+CAST(LINEAS AS VARCHAR) FROM PDAENCA WHERE "
                   "NUDO='0000000505'"),
            "2000/380/2");
  // The second part holds the third and fourth lines sent.
  EXPECT_EQ(Scalar("SELECT MIN(RTRIM(KOPR))+MAX(RTRIM(KOPR)) FROM PDADETA "
                   "WHERE NUDO='0000000506' AND VALIDO='S'"),
            "AZU001BEB001");
  // Each of the four numbers is registered to the seller.
  EXPECT_EQ(Count("VENDEDORYNOTA WHERE VENDEDOR='V01' AND NUMERONVV IN "
                  "('0000000504','0000000505','0000000506','0000000507')"),
            "4");
  // The uuid row points to the last part, which is the number a resend answers with.
  EXPECT_EQ(Scalar("SELECT NUDO FROM PDAUUID"), "0000000507");
  // Resent: the first answer byte for byte, nothing written.
  const std::string written = Written();
  EXPECT_EQ(Json(Order("31", lines)),
            Reply("31", "0000000507", "1", "Grabacion exitosa 0000000504 "));
  EXPECT_EQ(Written(), written);
}

// Numbering is the seller's, whichever device or shop sends.
TEST_F(WebOrderTest, UnacceptedUploadIsReplacedAndSenderOwnsTheNumber) {
  // A device's header for V01's next number, never completed.
  ASSERT_EQ(Exec("INSERT INTO PDAENCA (TIDO, NUDO, ENDO, SUENDO, KOFUDO, "
                 "LINEAS, VALIDO, EMPRESA) VALUES ('NVV', '0000000504', "
                 "'76111111', '', 'V01', 2, '', '01')"),
            "");
  // The unfinished header with number 504 is replaced rather than kept beside the new one: one
  // header remains, accepted.
  EXPECT_EQ(Json(Order("41", {{"ARR001", 1, 1000}})),
            Reply("41", "0000000504", "1", "Grabacion exitosa 0000000504 "));
  EXPECT_EQ(Count("PDAENCA"), "1");
  EXPECT_EQ(Scalar("SELECT VALIDO FROM PDAENCA"), "S");
  std::string log;
  ASSERT_TRUE(
      testsupport::ReadFileBytes(dir_.File("Comandos_con_error.txt"), &log));
  // The replacement is logged as a repeated NVV.
  EXPECT_NE(log.find("NVV repetida"), std::string::npos);

  // V02 sends for seller V01: V02's numbering and registration, V01 on the
  // document.
  EXPECT_EQ(Json(Order("42", {{"ARR001", 1, 1000}}, "V02")),
            Reply("42", "N000000011", "1", "Grabacion exitosa N000000011 "));
  EXPECT_EQ(Scalar("SELECT KOFUDO FROM PDAENCA WHERE NUDO='N000000011'"),
            "V01");
  EXPECT_EQ(Count("VENDEDORYNOTA WHERE VENDEDOR='V02' AND "
                  "NUMERONVV='N000000011'"),
            "1");
  // The uuid row belongs to the sender, V02.
  EXPECT_EQ(Scalar("SELECT KOFU FROM PDAUUID WHERE UUID='42'"), "V02");
}

// Each pair of threads shares a uuid: i / 2 gives 50, 50, 51, 51, 52, 52.
TEST_F(WebOrderTest, ConcurrentResendsRecordEachOrderOnce) {
  // Three orders of one sender, each sent twice at once.
  std::vector<std::string> replies(6);
  std::vector<std::thread> clients;
  for (int i = 0; i < 6; ++i) {
    // Each thread writes only its own slot of replies, and all are joined before any slot is read.
    clients.emplace_back([this, i, &replies] {
      replies[i] =
          Json(Order(std::to_string(50 + i / 2), {{"ARR001", 1, 1000}}));
    });
  }
  for (std::thread& t : clients) t.join();
  for (int i = 0; i < 6; ++i) {
    EXPECT_NE(replies[i].find("\"codigo\":\"1\""), std::string::npos)
        << replies[i];
  }
  // Both sends of a pair must get the identical answer, whichever was staged first.
  for (int i = 0; i < 6; i += 2) EXPECT_EQ(replies[i], replies[i + 1]);
  EXPECT_EQ(Count("PDAENCA WHERE VALIDO='S'"), "3");
  EXPECT_EQ(Count("PDAUUID"), "3");
  // Three distinct numbers show that no two orders shared one and no resend took another.
  EXPECT_EQ(Scalar("SELECT COUNT(DISTINCT NUDO) FROM PDAENCA"), "3");
  EXPECT_EQ(Count("VENDEDORYNOTA WHERE VENDEDOR='V01' AND NUMERONVV IN "
                  "('0000000504','0000000505','0000000506')"),
            "3");
}

}  // namespace
}  // namespace kelmar
