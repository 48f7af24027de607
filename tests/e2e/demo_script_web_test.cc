// The web requests demo/README.md documents (sign-in and contacts,
// accounts, orders and payments, price lists), sent to the server that
// scripts/demo.sh starts.
#include <gtest/gtest.h>

#include <string>

#include "e2e/demo_db.h"
#include "e2e/demo_script_fixture.h"
#include "e2e/web_accounts_fixture.h"
#include "jsonapi/web_session.h"
#include "support/gunzip.h"
#include "support/http_client.h"
#include "support/json_client.h"

namespace kelmar {
namespace {

using testing::DemoScriptTest;
using testing::FreeLoopbackPort;
using namespace std::chrono_literals;

// The web sign-in and contact requests that demo/README.md documents, with
// the demo's own mail server.
TEST_F(DemoScriptTest, DocumentedWebSignInAndContacts) {
  // Two free loopback ports are taken, one for the web server and one for the demo's mail server.
  // A 0 from FreeLoopbackPort counts as failure, and the two asserts below stop the test before
  // anything is started on it.
  int port = FreeLoopbackPort();
  int smtp_port = FreeLoopbackPort();
  ASSERT_NE(port, 0);
  ASSERT_NE(smtp_port, 0);
  // The mail port is passed to Demo as its third argument, so the password-reset and confirmation
  // mails counted by WaitForMails at the end go through that port. The other tests pass only the
  // web port.
  auto demo = Demo(port, BinDir(), smtp_port);
  ASSERT_TRUE(demo->Start());
  // Both ports must be listening within 30 seconds before any request is sent. On a timeout the
  // demo's captured stdout and stderr are added to the failure message, which is the only trace of
  // why the script did not come up.
  ASSERT_TRUE(demo->WaitForPort(port, 30s)) << demo->out() << demo->err();
  ASSERT_TRUE(demo->WaitForPort(smtp_port, 30s)) << demo->out() << demo->err();
  // Registers machine DEMO-PDA-01 with seller V01 before any JSON request names that machine. The
  // reply is not checked in this test; the next test repeats the step without the trailing '|'.
  testing::Get(port, "/getSQL?validator=000|DEMO-PDA-01|V01|");
  // Sends one JSON request as a GET to the target built by JsonTarget and returns comparable text.
  // A gzip body is inflated, and a plain body loses its trailing CRLF. The session id is then
  // replaced by "..." so that the fresh id of each run matches the "..." written in the expected
  // replies.
  auto json = [port](const std::string& request) {
    std::string body = testing::Body(
        testing::Get(port, testing::JsonTarget("DEMO-PDA-01", request)));
    std::string text;
    // rfind with position 0 is a prefix test for the two gzip magic bytes. When the prefix matches
    // but Gunzip fails, the else branch is skipped, so the raw compressed body is returned
    // unchanged and the comparison fails on it.
    if (body.rfind("\x1f\x8b", 0) == 0 && testing::Gunzip(body, &text)) {
      body = text;
    } else if (body.ends_with("\r\n")) {
      // Uncompressed replies end in CRLF. Dropping the last two bytes leaves only the JSON text
      // that the expected replies hold.
      body.resize(body.size() - 2);
    }
    return testing::WithoutSession(body, "...");
  };
  // Pads a field to a fixed width with spaces, as the server returns these name and address
  // columns. For example, a 15-character name resized to 50 gets 35 trailing spaces. A longer text
  // would be cut to the width instead.
  auto pad = [](std::string text, size_t width) {
    text.resize(width, ' ');
    return text;
  };
  // One request and the exact reply text it must produce. Replies are compared byte for byte, so
  // spacing such as the blank after "consulta": and the trailing spaces inside koen and rutcontact
  // must be kept as written.
  struct Case {
    std::string request;
    std::string reply;
  } cases
      [] =
          {
              {R"({"consulta":"LOGINCONTACTO","maquina":"DEMO-PDA-01","uuid":1,"datos":{"email":"compras@elsol.cl","clave":"sol2026"}})",
               R"({"consulta": "LOGINCONTACTO","uuid":"1","estado":{"codigo":"1","mensaje":"OK"},"autonomia":0,"datos":[{"koen":"76111111     ","rutcontact":"11111111-1  ","nokocon":")" +
                   pad("Marcela Fuentes", 50) + R"(","direcon":")" +
                   pad("Av. Providencia 1234", 50) +
                   R"(","vendedorweb":"V01","modalidadweb":"RUTA"}],"sesionid":"..." })"},
              {R"({"consulta":"LOGINCONTACTO","maquina":"DEMO-PDA-01","uuid":2,"datos":{"email":"pagos@losandes.cl","clave":"andes1"}})",
               R"({"consulta":"LOGINCONTACTO","uuid":"2","numero":"","estado":{"codigo":"0","mensaje":"no posee permiso para realizar transacciones a nombre del autorizador"},"lineas":[]})"},
              {R"({"consulta":"WEBLOGIN","sistema":"informes","datos":{"email":"admin@alerces.cl","clave":"admin"}})",
               R"({"consulta": "WEBLOGIN","sesionid":"...","estado":{"codigo":"1","mensaje":"OK"},"funcionario":{"codigo":"ADM", "nombre":"Administrador del sistema"}})"},
              {R"({"consulta":"RESETCLAVECONTACTO","maquina":"DEMO-PDA-01","uuid":3,"datos":{"email":"compras@elsol.cl"}})",
               R"({"consulta": "RESETCLAVECONTACTO","uuid":"3","estado":{"codigo":"1","mensaje":"Clave reasignada y enviada por correo"} })"},
              {R"({"consulta":"CAMBIACLAVECONTACTO","maquina":"DEMO-PDA-01","uuid":4,"datos":{"email":"pagos@losandes.cl","clave":"andes1","clavenueva":"andes2027"}})",
               R"({"consulta": "CAMBIACLAVECONTACTO","uuid":"4","estado":{"codigo":"1","mensaje":"Clave cambiada con exito"} })"},
              {R"({"consulta":"CAMBIACORREO","maquina":"DEMO-PDA-01","uuid":5,"datos":{"email":"pagos@losandes.cl","clave":"andes2027","correonuevo":"compras@elsol.cl"}})",
               R"({"consulta":"CAMBIACORREO","uuid":"5","numero":"","estado":{"codigo":"0","mensaje":"correo nuevo ya existe"},"lineas":[]})"},
              {R"({"consulta":"CREACONTACTO","maquina":"DEMO-PDA-01","uuid":6,"koen":"76111111","datos":{"nombrectc":"Pedro Gil","rutctc":"12345678-5","fonoctc":"22 345 6790","emailctc":"pgil@elsol.cl","clavectc":"gil2026"}})",
               R"({"consulta":"CREACONTACTO","uuid":"6","numero":"","estado":{"codigo":"1","mensaje":"La creacion del contacto para la entidad ha sido aceptada."},"lineas":[]})"},
              {R"({"consulta":"CREAENTIDAD","maquina":"DEMO-PDA-01","uuid":7,"accion":"crearentidad","datos":{"entidad":{"sucursal":"","nombre":"Ana Rojas","rut":"7654321-0","fono":"22 333 4444","email":"ana@correo.cl","giro":"Particular","direccion":"Calle Uno 1","comuna":"PRO","ciudad":"SCL","pais":"CHILE"},"contacto":{"nombrectc":"Ana Rojas","rutctc":"7654321-0","fonoctc":"22 333 4444","emailctc":"ana@correo.cl","clavectc":"ana2026"}}})",
               R"({"consulta":"CREAENTIDAD","uuid":"7","numero":"","estado":{"codigo":"1","mensaje":"La creacion de  entidad ha sido aceptada."},"lineas":[]})"},
              {R"({"consulta":"CREAENTIDAD","maquina":"DEMO-PDA-01","uuid":8,"accion":"crearsucursal","koenini":"76111111","datos":{"entidad":{"sucursal":"002","nombre":"Supermercado El Sol - Local Sur","rut":"76111111-6","fono":"22 345 6791","email":"sur@elsol.cl","giro":"Supermercado","direccion":"Gran Avenida 5000","comuna":"STG","pais":"CL"},"contacto":{"nombrectc":"","rutctc":"","fonoctc":"","emailctc":"","clavectc":""}}})",
               R"({"consulta":"CREAENTIDAD","uuid":"8","numero":"","estado":{"codigo":"1","mensaje":"La creacion de sucursal para entidad ha sido aceptada."},"lineas":[]})"},
          };
  // The cases run in order and depend on each other. The password change sets the second contact's
  // key that the later email-change request signs in with. That email change must be refused
  // because the first contact already uses the requested address. Reordering or dropping a case
  // changes later replies. A failure prints the request it came from.
  for (const Case& c : cases) {
    EXPECT_EQ(json(c.request), c.reply) << c.request;
  }
  // The crearsucursal case above must leave a MAEEN row for entity 76111111 with SUEN 002, and its
  // TIPOSUC column must read S. Scalar returns the single value of the query as text.
  EXPECT_EQ(Scalar("SELECT TIPOSUC FROM MAEEN WHERE KOEN='76111111' AND "
                   "SUEN='002'"),
            "S");
  // The reset password and the customer's confirmation.
  EXPECT_EQ(WaitForMails(*demo, 2), 2u);
  // Stop returns the demo's exit status, and it must be 0. stderr is printed on failure.
  EXPECT_EQ(demo->Stop(), 0) << demo->err();
}

// The web account requests that demo/README.md documents, open and then
// with SESIONWEB.CLAVE set.
TEST_F(DemoScriptTest, DocumentedWebAccounts) {
  int port = FreeLoopbackPort();
  ASSERT_NE(port, 0);
  // No mail port is given here, since none of these requests sends mail.
  auto demo = Demo(port, BinDir());
  ASSERT_TRUE(demo->Start());
  ASSERT_TRUE(demo->WaitForPort(port, 30s)) << demo->out() << demo->err();
  // Registers DEMO-PDA-01 with seller V01 so the account requests below can name that machine. The
  // reply is not checked.
  testing::Get(port, "/getSQL?validator=000|DEMO-PDA-01|V01");
  // Sends one JSON request as a GET and passes the body through InflatedBody. The comparisons
  // below are made on the text it returns.
  auto ask = [port](const std::string& json) {
    return testing::InflatedBody(testing::Body(
        testing::Get(port, testing::JsonTarget("DEMO-PDA-01", json))));
  };
  // The P30 account request for client 76111111. It is sent three times: open, refused once the
  // key is set, and accepted again with a signed session added.
  const std::string p30 =
      R"({"consulta":"P30","uuid":"1","maquina":"DEMO-PDA-01",)"
      R"("datos":{"cliente":"76111111"}})";
  // The expected P30 text starts with a space and has no enclosing braces, and it must match
  // exactly. The totals are the sums of the two rows: 84680 + (-4498) = 80182, 42340 + (-4498) =
  // 37842, and 0 + (-4498) = -4498. They are written with two decimals, while the rows use six.
  const std::string p30_reply =
      R"( "Deuda": [{"TD":"FCV","NUMERO":"0000001001","TOTAL":"84680.000000",)"
      R"("MON_VENCID":"42340.000000","SAL_VENCID":"0.000000","FEEMDO":)"
      R"("20261122","ESTADO":"Pendiente"},{"TD":"NCV","NUMERO":"0000000101",)"
      R"("TOTAL":"-4498.000000","MON_VENCID":"-4498.000000","SAL_VENCID":)"
      R"("-4498.000000","FEEMDO":"20261201","ESTADO":"Pendiente"}],)"
      R"("Totales": [{"TOTAL":"80182.00","MON_VENCID":"37842.00",)"
      R"("SAL_VENCID":"-4498.00"}])";
  // No SESIONWEB.CLAVE is set yet, so the request is answered without any session field.
  EXPECT_EQ(ask(p30), p30_reply);
  // The account detail for entity 77222222 must list these seven tipopago rows in this order. Used
  // and authorized amounts are written as bare integers, each followed by a space before the
  // closing brace.
  EXPECT_EQ(
      ask(R"({"consulta":"DETALLEESTADOCUENTA","uuid":"1","maquina":)"
          R"("DEMO-PDA-01","datos":{"entidad":"77222222","sucursal":""}})"),
      R"({"consulta": "DETALLEESTADOCUENTA","uuid":"1","estado":{"codigo":)"
      R"("1","mensaje":""},"autonomia":0,"datos":[{"tipopago":"CRTO",)"
      R"("montoutilizado":1009596,"montoautorizado":500000 },{"tipopago":)"
      R"("CRSD","montoutilizado":1009596,"montoautorizado":100000 },)"
      R"({"tipopago":"CRCH","montoutilizado":0,"montoautorizado":0 },)"
      R"({"tipopago":"CRLT","montoutilizado":0,"montoautorizado":0 },)"
      R"({"tipopago":"CRPA","montoutilizado":0,"montoautorizado":0 },)"
      R"({"tipopago":"VENC","montoutilizado":1009596,"montoautorizado":0 },)"
      R"({"tipopago":"ANTI","montoutilizado":0,"montoautorizado":0 } ] })");
  // The document chain starting from GDV 0000000301. Only the opening of the reply is compared
  // exactly; the rest is checked piece by piece below.
  std::string chain =
      ask(R"({"consulta":"RELACIONDOCUMENTOS","uuid":"1","maquina":)"
          R"("DEMO-PDA-01","datos":{"tido":"GDV","nudo":"0000000301"}})");
  // rfind at position 0 returns 0 only when chain starts with this prefix, so the chain must open
  // with NVV 0000000501. The full reply is printed on failure.
  EXPECT_EQ(
      chain.rfind(R"({"consulta": "RELACIONDOCUMENTOS","uuid":"1","estado":)"
                  R"({"codigo":"1","mensaje":""},"relaciones":[{ "documento":)"
                  R"({"tido":"NVV","nudo":"0000000501",)",
                  0),
      0u)
      << chain;
  // at carries over from one find to the next, so the pieces must appear in this order: GDV 301,
  // FCV 1001, its DEP payment of 42340 (value padded with spaces), NCV 101, then the closing "]
  // }". Each search starts where the previous piece began. The ASSERT stops at the first missing
  // piece and prints it with the whole chain.
  size_t at = 0;
  for (const char* piece : {R"("tido":"GDV","nudo":"0000000301")",
                            R"("tido":"FCV","nudo":"0000001001")",
                            R"("pagos":[{"tidp":"DEP","nudp":"0000000001",)",
                            R"("vaasdp":     42340.000000}])",
                            R"("tido":"NCV","nudo":"0000000101")", "] }"}) {
    at = chain.find(piece, at);
    ASSERT_NE(at, std::string::npos) << piece << "\n" << chain;
  }
  // The dispatch document for ODD 0000000010 must resolve to GDV 0000000302 for entity 78333333,
  // with one line of 48 units. valorbruto and cantidad are right-aligned with leading spaces, and
  // those spaces are part of the exact match.
  EXPECT_EQ(
      ask(R"({"consulta":"DOCUMENTODESPACHO","uuid":"1","maquina":)"
          R"("DEMO-PDA-01","datos":{"tido":"ODD","nudo":"0000000010"}})"),
      R"({"consulta": "DOCUMENTODESPACHO","uuid":"1","estado":{"codigo":)"
      R"("1","mensaje":"ppc"},"respuesta":[{ "documento":{"tido":"GDV",)"
      R"("nudo":"0000000302","endo":"78333333","suendo":"","nrorut":)"
      R"("78333333","razonsoc":"Ferreteria La Llave","feemdo":"20261203",)"
      R"("hora":"10:00","valorbruto":    107957.000000,"lineas":[{"kopr":)"
      R"("ACE001","nokopr":"Aceite vegetal 1 L","ud":"UN","cantidad":)"
      R"(        48.000000}]}}] })");

  // With the key set (read at each request) the token decides.
  std::string ini;
  // The current server settings are read as raw bytes so that only one setting changes when the
  // file is written back.
  ASSERT_TRUE(testsupport::ReadFileBytes(run_dir_ + "/WebSrv32.ini", &ini));
  // Rewrites the settings file in place with SESIONWEB.CLAVE set and all other settings kept. The
  // ofstream is a temporary, so it is flushed and closed at the end of this statement, before the
  // next request reads the file.
  std::ofstream(run_dir_ + "/WebSrv32.ini", std::ios::binary | std::ios::trunc)
      << testsupport::WithSetting(ini, "SESIONWEB.CLAVE",
                                  "una-clave-larga-y-secreta");
  // The same P30 request, with no session field, is now refused with codigo 0 and an empty lineas
  // list.
  EXPECT_EQ(ask(p30),
            R"({"consulta":"P30","uuid":"1","numero":"","estado":{"codigo":)"
            R"("0","mensaje":"Sesion no valida"},"lineas":[]})");
  // Signs a session with the same key just written to the settings file, for the same client
  // 76111111 that p30 asks about. The timestamp is built with FromLocalTime from a fixed
  // LocalTime.
  std::string token =
      SignWebSession("una-clave-larga-y-secreta", 'C', "76111111",
                     FromLocalTime(LocalTime{2026, 12, 11, 9, 0, 0, 0, 5}));
  // A copy of p30 gets a "sesion" member inserted just before "datos". p30 holds "datos" once, and
  // find would return npos if it were missing, which makes insert throw std::out_of_range.
  std::string with_session = p30;
  with_session.insert(with_session.find("\"datos\""),
                      "\"sesion\":\"" + token + "\",");
  // With a valid token the reply is identical to the one given before the key was set.
  EXPECT_EQ(ask(with_session), p30_reply);
  // The exit status is not checked here.
  demo->Stop();
}

// The web shop's order and payment of demo/README.md, each sent twice.
TEST_F(DemoScriptTest, DocumentedWebOrderAndPayment) {
  int port = FreeLoopbackPort();
  ASSERT_NE(port, 0);
  auto demo = Demo(port, BinDir());
  ASSERT_TRUE(demo->Start());
  ASSERT_TRUE(demo->WaitForPort(port, 30s)) << demo->out() << demo->err();
  // Registering WEB-SHOP-01 must succeed with status 1. The reply is compared byte for byte,
  // including its non-ASCII byte and the trailing CRLF.
  EXPECT_EQ(testing::Body(
                testing::Get(port, "/getSQL?validator=000|WEB-SHOP-01|V01")),
            "1|M\xE1quina exitosamente registrada|\r\n");
  // As demo/README.md shows them.
  const std::string order =
      R"({"consulta":"ENVIANVV","uuid":"9001","maquina":"WEB-SHOP-01","usuario":"V01","fec_ultimo_envio":"","hora_ultimo_envio":"","num_envios":1,"datos":{"cod_entidad":"76111111","suc_entidad":"","suc_pedido":"CAS","fecha_grabacion":"20261211","hora_grabacion":"09:00:00","funcionario":"V01","iva":1596,"neto":8400,"bruto":9996,"num_lineas":1,"modalidad":"VTA","gps":"","sinc_precio":"","fecha_sinc":"","hora_sinc":"","lapso":"","tiempo_conexion":"","total_bytes":"","cod_obs":"","texto_obs":"","cod_evento":"","texto_evento":"","fecha_entrega":"","lineas":[{"num_linea":1,"vendedor":"V01","cod_producto":"ARR001","id_unidad":1,"cantidad":6,"valor_neto_lista":1400,"cod_lista_precio":"TABPP01P","valor_neto_unit":1400,"valor_bruto_unit":1666,"valor_neto_linea":8400,"valor_bruto_linea":9996,"desc1":0,"desc2":0,"desc3":0,"desc4":0,"desc_maximo":0,"modalidad":"VTA","descven":0,"captura":"WEB"}]}})";
  // In the order above, 6 units at 1400 give a net of 8400. 19% of that is 1596 tax, for a gross
  // of 9996, and 1400 × 1.19 = 1666 per unit. This payment pays 42340 against FCV 0000001001 with
  // a single cheque for the same amount.
  const std::string payment =
      R"({"consulta":"ENVIAPAGO","uuid":"9002","maquina":"WEB-SHOP-01","datos":{"vendedor":"V01","cliente":"76111111","fecha":"20261211","documentos":[{"tido":"FCV","nudo":"0000001001","abono":42340}],"pagos":[{"tipo":"CHEQUE","monto":42340,"banco":"BCH","plaza":"001","cuenta":"12-345","numero":"5001","vencimiento":"20261231"}]}})";
  // request is a const reference to order or payment, which are declared earlier in the same scope
  // and so outlive cases.
  struct Case {
    const std::string& request;
    std::string reply;
  } cases[] = {
      {order,
       "{\"consulta\":\"ENVIANVV\",\"uuid\":\"9001\",\"numero\":"
       "\"0000000504\",\"estado\":{\"codigo\":\"1\",\"mensaje\":"
       "\"Grabacion exitosa 0000000504 \"},\"lineas\":[]}"},
      {payment,
       "{\"consulta\":\"ENVIAPAGO\",\"uuid\":\"9002\",\"numero\":\"\","
       "\"estado\":{\"codigo\":\"1\",\"mensaje\":\"Grabacion exitosa\"},"
       "\"lineas\":[]}"},
  };
  // Each request is sent twice with the same uuid. Both rounds must give the same reply, including
  // order number 0000000504, so a resend is answered without storing a new document. The counts
  // checked after Stop confirm this.
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      std::string body = testing::Body(
          testing::Get(port, testing::JsonTarget("WEB-SHOP-01", c.request)));
      // The body must hold at least two bytes, because the last two (the CRLF after the compressed
      // data) are cut off before Gunzip. With fewer bytes, size() - 2 would wrap around.
      ASSERT_GE(body.size(), 2u);
      std::string text;
      ASSERT_TRUE(testing::Gunzip(body.substr(0, body.size() - 2), &text));
      EXPECT_EQ(text, c.reply) << round;
    }
  }
  // The tables are counted after Stop. One PDAENCA row and one PDAPAG row remain after two rounds
  // of each request.
  EXPECT_EQ(demo->Stop(), 0) << demo->err();
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM PDAENCA"), "1");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM PDAPAG"), "1");
}

// The shop's orders of demo/README.md, posted as curl --data-urlencode
// posts them (header and a small body together), the second one twice.
TEST_F(DemoScriptTest, DocumentedShopOrdersByPost) {
  int port = FreeLoopbackPort();
  ASSERT_NE(port, 0);
  auto demo = Demo(port, BinDir());
  ASSERT_TRUE(demo->Start());
  ASSERT_TRUE(demo->WaitForPort(port, 30s)) << demo->out() << demo->err();
  EXPECT_EQ(testing::Body(
                testing::Get(port, "/getSQL?validator=000|WEB-SHOP-01|V01")),
            "1|M\xE1quina exitosamente registrada|\r\n");
  // Sends the JSON the way curl --data-urlencode does: a form body validator3=<encoded JSON>, with
  // headers and body written in one buffer by Ask. Content-Length is the byte length of the
  // encoded body. Failures are returned as "<not gzip>" plus the raw reply instead of asserting,
  // because ASSERT_* cannot be used in a lambda that returns a value. The EXPECT_EQ then shows the
  // raw text.
  auto post = [&](const std::string& json) {
    std::string body = "validator3=" + testing::UrlEncode(json);
    std::string reply = testing::Body(
        testing::Ask(port,
                     "POST /getJSON HTTP/1.1\r\nHost: localhost\r\n"
                     "Accept-Encoding: deflate, gzip\r\n"
                     "Content-Type: application/x-www-form-urlencoded\r\n"
                     "Content-Length: " +
                         std::to_string(body.size()) + "\r\n\r\n" + body));
    std::string text;
    // Replies shorter than two bytes are not trimmed, which avoids the size() - 2 wrap. The last
    // two bytes are dropped before inflating, as in the GET test.
    if (reply.size() < 2 ||
        !testing::Gunzip(reply.substr(0, reply.size() - 2), &text)) {
      return "<not gzip>" + reply;
    }
    return text;
  };
  // As demo/README.md shows them.
  const std::string order =
      R"({"consulta":"ENVIANVV","uuid":"9001","maquina":"WEB-SHOP-01","usuario":"V01","fec_ultimo_envio":"","hora_ultimo_envio":"","num_envios":1,"datos":{"cod_entidad":"76111111","suc_entidad":"","suc_pedido":"CAS","fecha_grabacion":"20261211","hora_grabacion":"09:00:00","funcionario":"V01","iva":1596,"neto":8400,"bruto":9996,"num_lineas":1,"modalidad":"VTA","gps":"","sinc_precio":"","fecha_sinc":"","hora_sinc":"","lapso":"","tiempo_conexion":"","total_bytes":"","cod_obs":"","texto_obs":"","cod_evento":"","texto_evento":"","fecha_entrega":"","lineas":[{"num_linea":1,"vendedor":"V01","cod_producto":"ARR001","id_unidad":1,"cantidad":6,"valor_neto_lista":1400,"cod_lista_precio":"TABPP01P","valor_neto_unit":1400,"valor_bruto_unit":1666,"valor_neto_linea":8400,"valor_bruto_linea":9996,"desc1":0,"desc2":0,"desc3":0,"desc4":0,"desc_maximo":0,"modalidad":"VTA","descven":0,"captura":"WEB"}]}})";
  // Identical to order except for its uuid, which is not numeric. It is stored as a second order
  // with its own number.
  const std::string shop_order =
      R"({"consulta":"ENVIANVV","uuid":"ORD-2026-0001","maquina":"WEB-SHOP-01","usuario":"V01","fec_ultimo_envio":"","hora_ultimo_envio":"","num_envios":1,"datos":{"cod_entidad":"76111111","suc_entidad":"","suc_pedido":"CAS","fecha_grabacion":"20261211","hora_grabacion":"09:00:00","funcionario":"V01","iva":1596,"neto":8400,"bruto":9996,"num_lineas":1,"modalidad":"VTA","gps":"","sinc_precio":"","fecha_sinc":"","hora_sinc":"","lapso":"","tiempo_conexion":"","total_bytes":"","cod_obs":"","texto_obs":"","cod_evento":"","texto_evento":"","fecha_entrega":"","lineas":[{"num_linea":1,"vendedor":"V01","cod_producto":"ARR001","id_unidad":1,"cantidad":6,"valor_neto_lista":1400,"cod_lista_precio":"TABPP01P","valor_neto_unit":1400,"valor_bruto_unit":1666,"valor_neto_linea":8400,"valor_bruto_linea":9996,"desc1":0,"desc2":0,"desc3":0,"desc4":0,"desc_maximo":0,"modalidad":"VTA","descven":0,"captura":"WEB"}]}})";
  // The first order gets number 0000000504, and the number is repeated in the mensaje text with a
  // trailing space.
  EXPECT_EQ(post(order),
            "{\"consulta\":\"ENVIANVV\",\"uuid\":\"9001\",\"numero\":"
            "\"0000000504\",\"estado\":{\"codigo\":\"1\",\"mensaje\":"
            "\"Grabacion exitosa 0000000504 \"},\"lineas\":[]}");
  // The second order gets the next number, 0000000505.
  const std::string shop_reply =
      "{\"consulta\":\"ENVIANVV\",\"uuid\":\"ORD-2026-0001\",\"numero\":"
      "\"0000000505\",\"estado\":{\"codigo\":\"1\",\"mensaje\":"
      "\"Grabacion exitosa 0000000505 \"},\"lineas\":[]}";
  // Sent twice, the shop order must get the same number both times, so the uuid identifies the
  // order and the second post stores nothing.
  EXPECT_EQ(post(shop_order), shop_reply);
  EXPECT_EQ(post(shop_order), shop_reply);
  EXPECT_EQ(demo->Stop(), 0) << demo->err();
  // Two orders were posted three times in all, but only two PDAENCA rows may exist.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM PDAENCA"), "2");
}

// Price list, product and product-count requests from DEMO-PDA-01. Each gzip reply is inflated and
// compared whole against its expected text.
TEST_F(DemoScriptTest, DocumentedWebPriceLists) {
  int port = FreeLoopbackPort();
  ASSERT_NE(port, 0);
  auto demo = Demo(port, BinDir());
  ASSERT_TRUE(demo->Start());
  ASSERT_TRUE(demo->WaitForPort(port, 30s)) << demo->out() << demo->err();
  // Registers DEMO-PDA-01 before the JSON requests; the reply is not checked.
  testing::Get(port, "/getSQL?validator=000|DEMO-PDA-01|V01");
  struct Case {
    // The request name. PIDELISTAPRECIOVIE is answered under the name PIDELISTAPRECIO, and
    // CUENTAPRODUCTOS under CONTARPRODUCTO. That reply reports a count of 9.
    const char* consulta;
    // JSON object text spliced as-is after "datos": in the request, so it must be valid JSON by
    // itself. top caps the rows: 7 for the price lists and 5 for the product lists. With
    // stk_minimo "100", the fifth product changes from CAF001 (96 units in the first list) to
    // FID001 (200 units).
    const char* datos;
    // Exact reply text. Characters such as % and accented letters appear as &#x..; entities, and
    // porcimp keeps formats like 20.500000. The VIE reply differs from the plain RUTA list in
    // venderen 1 and a BEB001 discount formula without "e". AZU001's UN unit alone has three
    // prunneto bands (0–9, 10–49 and 50–99999).
    const char* reply;
  } cases[] = {
      {"PIDELISTAPRECIO",
       "{\"koen\":\"76111111\",\"suen\":\"\",\"kopr_desde\":\"\",\"top\":\"7\","
       "\"modalidad\":\"VTA\",\"vendedor\":\"V01\"}",
       "{\"consulta\": "
       "\"PIDELISTAPRECIO\",\"uuid\":\"1\",\"estado\":\"1\",\"mensaje\":\"cc-"
       "cc-cj\",\"autonomia\":20,\"nombre\":\"01P\",\"datos\":[{\"kopr\":"
       "\"ACE001\",\"rtu\":12,\"mensaje\":\"\",\"tieneecuacion\":0,\"porciva\":"
       "19,\"porcimp\":0,\"descuentos\":[],\"venderen\":0,\"unidades\":[{"
       "\"nombre\":\"UN\",\"divisible\":\"S\",\"stockfisico\":240,"
       "\"stockteorico\":216,\"porcdescmax\":[{\"min\":0,\"max\":9999999999,"
       "\"f\":10,\"e\":0}],\"prunneto\":[{\"min\":0,\"max\":9999999999,\"f\":"
       "1890,\"e\":0}]},{\"nombre\":\"CJ\",\"divisible\":\"S\",\"stockfisico\":"
       "20,\"stockteorico\":18,\"porcdescmax\":[{\"min\":0,\"max\":9999999999,"
       "\"f\":10,\"e\":0}],\"prunneto\":[{\"min\":0,\"max\":9999999999,\"f\":"
       "21500,\"e\":0}]}]},{\"kopr\":\"ARR001\",\"rtu\":10,\"mensaje\":\"\","
       "\"tieneecuacion\":0,\"porciva\":19,\"porcimp\":0,\"descuentos\":[],"
       "\"venderen\":0,\"unidades\":[{\"nombre\":\"UN\",\"divisible\":\"S\","
       "\"stockfisico\":500,\"stockteorico\":500,\"porcdescmax\":[{\"min\":0,"
       "\"max\":9999999999,\"f\":10,\"e\":0}],\"prunneto\":[{\"min\":0,\"max\":"
       "9999999999,\"f\":1290,\"e\":0}]},{\"nombre\":\"CJ\",\"divisible\":"
       "\"S\",\"stockfisico\":50,\"stockteorico\":50,\"porcdescmax\":[{\"min\":"
       "0,\"max\":9999999999,\"f\":10,\"e\":0}],\"prunneto\":[{\"min\":0,"
       "\"max\":9999999999,\"f\":12500,\"e\":0}]}]},{\"kopr\":\"AZU001\","
       "\"rtu\":10,\"mensaje\":\"\",\"tieneecuacion\":0,\"porciva\":19,"
       "\"porcimp\":0,\"descuentos\":[],\"venderen\":0,\"unidades\":[{"
       "\"nombre\":\"UN\",\"divisible\":\"S\",\"stockfisico\":300,"
       "\"stockteorico\":270,\"porcdescmax\":[{\"min\":0,\"max\":9999999999,"
       "\"f\":10,\"e\":0}],\"prunneto\":[{\"min\":0,\"max\":9,\"f\":1085,\"e\":"
       "0},{\"min\":10,\"max\":49,\"f\":1045,\"e\":0},{\"min\":50,\"max\":"
       "99999,\"f\":985,\"e\":0}]},{\"nombre\":\"CJ\",\"divisible\":\"S\","
       "\"stockfisico\":30,\"stockteorico\":27,\"porcdescmax\":[{\"min\":0,"
       "\"max\":9999999999,\"f\":10,\"e\":0}],\"prunneto\":[{\"min\":0,\"max\":"
       "9999999999,\"f\":10500,\"e\":0}]}]},{\"kopr\":\"BEB001\",\"rtu\":6,"
       "\"mensaje\":\"\",\"tieneecuacion\":0,\"porciva\":19,\"porcimp\":18,"
       "\"descuentos\":[],\"venderen\":0,\"unidades\":[{\"nombre\":\"UN\","
       "\"divisible\":\"S\",\"stockfisico\":120,\"stockteorico\":120,"
       "\"porcdescmax\":[{\"min\":0,\"max\":9999999999,\"f\":10,\"e\":0}],"
       "\"prunneto\":[{\"min\":0,\"max\":9999999999,\"f\":1490,\"e\":0}]},{"
       "\"nombre\":\"PK\",\"divisible\":\"S\",\"stockfisico\":20,"
       "\"stockteorico\":20,\"porcdescmax\":[{\"min\":0,\"max\":9999999999,"
       "\"f\":10,\"e\":0}],\"prunneto\":[{\"min\":0,\"max\":9999999999,\"f\":"
       "8500,\"e\":0}]}]},{\"kopr\":\"CAF001\",\"rtu\":24,\"mensaje\":\"Oferta:"
       " 5&#x25; de descuento por "
       "caja\",\"tieneecuacion\":0,\"porciva\":19,\"porcimp\":0,\"descuentos\":"
       "[{\"nombre\":\"DSCTO1\",\"tipo\":\"DESCPORC\",\"formulas\":[{\"min\":0,"
       "\"max\":9999999999,\"f\":5,\"e\":0}]}],\"venderen\":0,\"unidades\":[{"
       "\"nombre\":\"UN\",\"divisible\":\"S\",\"stockfisico\":96,"
       "\"stockteorico\":96,\"porcdescmax\":[{\"min\":0,\"max\":9999999999,"
       "\"f\":10,\"e\":0}],\"prunneto\":[{\"min\":0,\"max\":9999999999,\"f\":"
       "3290,\"e\":0}]},{\"nombre\":\"CJ\",\"divisible\":\"S\",\"stockfisico\":"
       "4,\"stockteorico\":4,\"porcdescmax\":[{\"min\":0,\"max\":9999999999,"
       "\"f\":10,\"e\":0}],\"prunneto\":[{\"min\":0,\"max\":9999999999,\"f\":"
       "76000,\"e\":0}]}]},{\"kopr\":\"FID001\",\"rtu\":20,\"mensaje\":\"\","
       "\"tieneecuacion\":0,\"porciva\":19,\"porcimp\":0,\"descuentos\":[],"
       "\"venderen\":0,\"unidades\":[{\"nombre\":\"UN\",\"divisible\":\"S\","
       "\"stockfisico\":200,\"stockteorico\":200,\"porcdescmax\":[{\"min\":0,"
       "\"max\":9999999999,\"f\":10,\"e\":0}],\"prunneto\":[{\"min\":0,\"max\":"
       "9999999999,\"f\":935,\"e\":0}]},{\"nombre\":\"CJ\",\"divisible\":\"S\","
       "\"stockfisico\":10,\"stockteorico\":10,\"porcdescmax\":[{\"min\":0,"
       "\"max\":9999999999,\"f\":10,\"e\":0}],\"prunneto\":[{\"min\":0,\"max\":"
       "9999999999,\"f\":17500,\"e\":0}]}]},{\"kopr\":\"VIN001\",\"rtu\":12,"
       "\"mensaje\":\"\",\"tieneecuacion\":0,\"porciva\":19,\"porcimp\":20."
       "500000,"
       "\"descuentos\":[],\"venderen\":0,\"unidades\":[{\"nombre\":\"UN\","
       "\"divisible\":\"S\",\"stockfisico\":60,\"stockteorico\":60,"
       "\"porcdescmax\":[{\"min\":0,\"max\":9999999999,\"f\":10,\"e\":0}],"
       "\"prunneto\":[{\"min\":0,\"max\":9999999999,\"f\":4990,\"e\":0}]},{"
       "\"nombre\":\"CJ\",\"divisible\":\"S\",\"stockfisico\":5,"
       "\"stockteorico\":5,\"porcdescmax\":[{\"min\":0,\"max\":9999999999,"
       "\"f\":10,\"e\":0}],\"prunneto\":[{\"min\":0,\"max\":9999999999,\"f\":"
       "57000,\"e\":0}]}]}] }"},
      {"PIDELISTAPRECIO",
       "{\"koen\":\"79444444\",\"suen\":\"\",\"kopr_desde\":\"\",\"top\":\"7\","
       "\"modalidad\":\"RUTA\",\"vendedor\":\"V01\"}",
       "{\"consulta\": "
       "\"PIDELISTAPRECIO\",\"uuid\":\"1\",\"estado\":\"1\",\"mensaje\":\"cc-"
       "cc-cj\",\"autonomia\":20,\"nombre\":\"02P\",\"datos\":[{\"kopr\":"
       "\"ACE001\",\"rtu\":12,\"mensaje\":\"\",\"tieneecuacion\":0,\"porciva\":"
       "19,\"porcimp\":0,\"descuentos\":[],\"venderen\":0,\"unidades\":[{"
       "\"nombre\":\"UN\",\"divisible\":\"S\",\"stockfisico\":48,"
       "\"stockteorico\":48,\"porcdescmax\":[{\"min\":0,\"max\":9999999999,"
       "\"f\":10,\"e\":0}],\"prunneto\":[{\"min\":0,\"max\":9999999999,\"f\":"
       "1701,\"e\":0}]},{\"nombre\":\"CJ\",\"divisible\":\"S\",\"stockfisico\":"
       "4,\"stockteorico\":4,\"porcdescmax\":[{\"min\":0,\"max\":9999999999,"
       "\"f\":10,\"e\":0}],\"prunneto\":[{\"min\":0,\"max\":9999999999,\"f\":"
       "19350,\"e\":0}]}]},{\"kopr\":\"ARR001\",\"rtu\":10,\"mensaje\":\"\","
       "\"tieneecuacion\":0,\"porciva\":19,\"porcimp\":0,\"descuentos\":[],"
       "\"venderen\":0,\"unidades\":[{\"nombre\":\"UN\",\"divisible\":\"S\","
       "\"stockfisico\":60,\"stockteorico\":60,\"porcdescmax\":[{\"min\":0,"
       "\"max\":9999999999,\"f\":10,\"e\":0}],\"prunneto\":[{\"min\":0,\"max\":"
       "9999999999,\"f\":1100,\"e\":0}]},{\"nombre\":\"CJ\",\"divisible\":"
       "\"S\",\"stockfisico\":6,\"stockteorico\":6,\"porcdescmax\":[{\"min\":0,"
       "\"max\":9999999999,\"f\":10,\"e\":0}],\"prunneto\":[{\"min\":0,\"max\":"
       "9999999999,\"f\":11000,\"e\":0}]}]},{\"kopr\":\"BEB001\",\"rtu\":6,"
       "\"mensaje\":\"\",\"tieneecuacion\":0,\"porciva\":19,\"porcimp\":18,"
       "\"descuentos\":[{\"nombre\":\"DSCTO1\",\"tipo\":\"DESCPORC\","
       "\"formulas\":[{\"min\":0,\"max\":9999999999,\"f\":2,\"e\":0}]}],"
       "\"venderen\":0,\"unidades\":[{\"nombre\":\"UN\",\"divisible\":\"S\","
       "\"stockfisico\":36,\"stockteorico\":36,\"porcdescmax\":[{\"min\":0,"
       "\"max\":9999999999,\"f\":10,\"e\":0}],\"prunneto\":[{\"min\":0,\"max\":"
       "9999999999,\"f\":1341,\"e\":0}]},{\"nombre\":\"PK\",\"divisible\":"
       "\"S\",\"stockfisico\":6,\"stockteorico\":6,\"porcdescmax\":[{\"min\":0,"
       "\"max\":9999999999,\"f\":10,\"e\":0}],\"prunneto\":[{\"min\":0,\"max\":"
       "9999999999,\"f\":7650,\"e\":0}]}]},{\"kopr\":\"LEC001\",\"rtu\":12,"
       "\"mensaje\":\"Mantener refrigerada una vez "
       "abierta\",\"tieneecuacion\":0,\"porciva\":19,\"porcimp\":0,"
       "\"descuentos\":[],\"venderen\":0,\"unidades\":[{\"nombre\":\"UN\","
       "\"divisible\":\"S\",\"stockfisico\":24,\"stockteorico\":24,"
       "\"porcdescmax\":[{\"min\":0,\"max\":9999999999,\"f\":10,\"e\":0}],"
       "\"prunneto\":[{\"min\":0,\"max\":9999999999,\"f\":945,\"e\":0}]},{"
       "\"nombre\":\"CJ\",\"divisible\":\"N\",\"stockfisico\":2,"
       "\"stockteorico\":2,\"porcdescmax\":[{\"min\":0,\"max\":9999999999,"
       "\"f\":10,\"e\":0}],\"prunneto\":[{\"min\":0,\"max\":9999999999,\"f\":"
       "10800,\"e\":0}]}]}] }"},
      {"PIDELISTAPRECIOVIE",
       "{\"koen\":\"79444444\",\"suen\":\"\",\"kopr_desde\":\"\",\"top\":\"7\","
       "\"modalidad\":\"RUTA\",\"vendedor\":\"V01\"}",
       "{\"consulta\": "
       "\"PIDELISTAPRECIO\",\"uuid\":\"1\",\"estado\":\"1\",\"mensaje\":\"cc-"
       "cc-cj\",\"autonomia\":20,\"nombre\":\"02P\",\"datos\":[{\"kopr\":"
       "\"ACE001\",\"rtu\":12,\"mensaje\":\"\",\"tieneecuacion\":0,\"porciva\":"
       "19,\"porcimp\":0,\"descuentos\":[],\"venderen\":1,\"unidades\":[{"
       "\"nombre\":\"UN\",\"divisible\":\"S\",\"stockfisico\":48,"
       "\"stockteorico\":48,\"porcdescmax\":[{\"min\":0,\"max\":9999999999,"
       "\"f\":10,\"e\":0}],\"prunneto\":[{\"min\":0,\"max\":9999999999,\"f\":"
       "1701,\"e\":0}]},{\"nombre\":\"CJ\",\"divisible\":\"S\",\"stockfisico\":"
       "4,\"stockteorico\":4,\"porcdescmax\":[{\"min\":0,\"max\":9999999999,"
       "\"f\":10,\"e\":0}],\"prunneto\":[{\"min\":0,\"max\":9999999999,\"f\":"
       "19350,\"e\":0}]}]},{\"kopr\":\"ARR001\",\"rtu\":10,\"mensaje\":\"\","
       "\"tieneecuacion\":0,\"porciva\":19,\"porcimp\":0,\"descuentos\":[],"
       "\"venderen\":1,\"unidades\":[{\"nombre\":\"UN\",\"divisible\":\"S\","
       "\"stockfisico\":60,\"stockteorico\":60,\"porcdescmax\":[{\"min\":0,"
       "\"max\":9999999999,\"f\":10,\"e\":0}],\"prunneto\":[{\"min\":0,\"max\":"
       "9999999999,\"f\":1100,\"e\":0}]},{\"nombre\":\"CJ\",\"divisible\":"
       "\"S\",\"stockfisico\":6,\"stockteorico\":6,\"porcdescmax\":[{\"min\":0,"
       "\"max\":9999999999,\"f\":10,\"e\":0}],\"prunneto\":[{\"min\":0,\"max\":"
       "9999999999,\"f\":11000,\"e\":0}]}]},{\"kopr\":\"BEB001\",\"rtu\":6,"
       "\"mensaje\":\"\",\"tieneecuacion\":0,\"porciva\":19,\"porcimp\":18,"
       "\"descuentos\":[{\"nombre\":\"DSCTO1\",\"tipo\":\"DESCPORC\","
       "\"formulas\":[{\"min\":0,\"max\":9999999999,\"f\":2}]}],\"venderen\":1,"
       "\"unidades\":[{\"nombre\":\"UN\",\"divisible\":\"S\",\"stockfisico\":"
       "36,\"stockteorico\":36,\"porcdescmax\":[{\"min\":0,\"max\":9999999999,"
       "\"f\":10,\"e\":0}],\"prunneto\":[{\"min\":0,\"max\":9999999999,\"f\":"
       "1341,\"e\":0}]},{\"nombre\":\"PK\",\"divisible\":\"S\",\"stockfisico\":"
       "6,\"stockteorico\":6,\"porcdescmax\":[{\"min\":0,\"max\":9999999999,"
       "\"f\":10,\"e\":0}],\"prunneto\":[{\"min\":0,\"max\":9999999999,\"f\":"
       "7650,\"e\":0}]}]},{\"kopr\":\"LEC001\",\"rtu\":12,\"mensaje\":"
       "\"Mantener refrigerada una vez "
       "abierta\",\"tieneecuacion\":0,\"porciva\":19,\"porcimp\":0,"
       "\"descuentos\":[],\"venderen\":1,\"unidades\":[{\"nombre\":\"UN\","
       "\"divisible\":\"S\",\"stockfisico\":24,\"stockteorico\":24,"
       "\"porcdescmax\":[{\"min\":0,\"max\":9999999999,\"f\":10,\"e\":0}],"
       "\"prunneto\":[{\"min\":0,\"max\":9999999999,\"f\":945,\"e\":0}]},{"
       "\"nombre\":\"CJ\",\"divisible\":\"N\",\"stockfisico\":2,"
       "\"stockteorico\":2,\"porcdescmax\":[{\"min\":0,\"max\":9999999999,"
       "\"f\":10,\"e\":0}],\"prunneto\":[{\"min\":0,\"max\":9999999999,\"f\":"
       "10800,\"e\":0}]}]}] }"},
      {"CONSULTAPRODUCTO",
       "{\"kopr_desde\":\"\",\"top\":\"5\",\"modalidad\":\"VTA\",\"vendedor\":"
       "\"V01\",\"stk_minimo\":\"\"}",
       "{\"consulta\": "
       "\"CONSULTAPRODUCTO\",\"uuid\":\"1\",\"estado\":{\"codigo\":\"1\","
       "\"mensaje\":\"\"},\"autonomia\":0,\"datos\":[{\"kopr\":\"ACE001\","
       "\"nokopr\":\"Aceite vegetal 1 L\",\"ficha\":\"Aceite 100&#x25; "
       "vegetal.\",\"fmpr\":\"ALI\",\"pfpr\":\"ABA\",\"hfpr\":\"\",\"rubro\":"
       "\"COM\",\"marca\":\"ALR\",\"imagen\":[\"2.jpg\",\"1.png\"],\"rtu\":12,"
       "\"peso\":1,\"volumen\":1,\"unidades\":[{\"nombre\":\"UN\","
       "\"divisible\":\"S\"},{\"nombre\":\"CJ\",\"divisible\":\"S\"}],"
       "\"impuestos\":[{\"codigo\":\"__IVA__\",\"porcentaje\":19}]},{\"kopr\":"
       "\"ARR001\",\"nokopr\":\"Arroz grado 1 1 "
       "kg\",\"ficha\":\"\",\"fmpr\":\"ALI\",\"pfpr\":\"ABA\",\"hfpr\":\"\","
       "\"rubro\":\"COM\",\"marca\":\"ALR\",\"imagen\":[],\"rtu\":10,\"peso\":"
       "1,\"volumen\":1,\"unidades\":[{\"nombre\":\"UN\",\"divisible\":\"S\"},{"
       "\"nombre\":\"CJ\",\"divisible\":\"S\"}],\"impuestos\":[{\"codigo\":\"__"
       "IVA__\",\"porcentaje\":19}]},{\"kopr\":\"AZU001\",\"nokopr\":\"Az&#xfa;"
       "car 1 "
       "kg\",\"ficha\":\"\",\"fmpr\":\"ALI\",\"pfpr\":\"ABA\",\"hfpr\":\"\","
       "\"rubro\":\"COM\",\"marca\":\"ALR\",\"imagen\":[],\"rtu\":10,\"peso\":"
       "1,\"volumen\":1,\"unidades\":[{\"nombre\":\"UN\",\"divisible\":\"S\"},{"
       "\"nombre\":\"CJ\",\"divisible\":\"S\"}],\"impuestos\":[{\"codigo\":\"__"
       "IVA__\",\"porcentaje\":19}]},{\"kopr\":\"BEB001\",\"nokopr\":\"Bebida "
       "cola 1,5 "
       "L\",\"ficha\":\"\",\"fmpr\":\"BEB\",\"pfpr\":\"ABA\",\"hfpr\":\"\","
       "\"rubro\":\"COM\",\"marca\":\"ALR\",\"imagen\":[],\"rtu\":6,\"peso\":1,"
       "\"volumen\":1,\"unidades\":[{\"nombre\":\"UN\",\"divisible\":\"S\"},{"
       "\"nombre\":\"PK\",\"divisible\":\"S\"}],\"impuestos\":[{\"codigo\":\"__"
       "IVA__\",\"porcentaje\":19},{\"codigo\":\"BEB\",\"porcentaje\":18}]},{"
       "\"kopr\":\"CAF001\",\"nokopr\":\"Caf&#xe9; molido 250 "
       "g\",\"ficha\":\"Caf&#xe9; tostado y molido. Origen: "
       "Colombia.\",\"fmpr\":\"ALI\",\"pfpr\":\"ABA\",\"hfpr\":\"\",\"rubro\":"
       "\"COM\",\"marca\":\"ALR\",\"imagen\":[\"3.jpg\"],\"rtu\":24,\"peso\":1,"
       "\"volumen\":1,\"unidades\":[{\"nombre\":\"UN\",\"divisible\":\"S\"},{"
       "\"nombre\":\"CJ\",\"divisible\":\"S\"}],\"impuestos\":[{\"codigo\":\"__"
       "IVA__\",\"porcentaje\":19}]}] }"},
      {"CONSULTAPRODUCTO",
       "{\"kopr_desde\":\"\",\"top\":\"5\",\"modalidad\":\"VTA\",\"vendedor\":"
       "\"V01\",\"stk_minimo\":\"100\"}",
       "{\"consulta\": "
       "\"CONSULTAPRODUCTO\",\"uuid\":\"1\",\"estado\":{\"codigo\":\"1\","
       "\"mensaje\":\"\"},\"autonomia\":0,\"datos\":[{\"kopr\":\"ACE001\","
       "\"nokopr\":\"Aceite vegetal 1 L\",\"ficha\":\"Aceite 100&#x25; "
       "vegetal.\",\"fmpr\":\"ALI\",\"pfpr\":\"ABA\",\"hfpr\":\"\",\"rubro\":"
       "\"COM\",\"marca\":\"ALR\",\"imagen\":[\"2.jpg\",\"1.png\"],\"rtu\":12,"
       "\"peso\":1,\"volumen\":1,\"unidades\":[{\"nombre\":\"UN\","
       "\"divisible\":\"S\"},{\"nombre\":\"CJ\",\"divisible\":\"S\"}],"
       "\"impuestos\":[{\"codigo\":\"__IVA__\",\"porcentaje\":19}]},{\"kopr\":"
       "\"ARR001\",\"nokopr\":\"Arroz grado 1 1 "
       "kg\",\"ficha\":\"\",\"fmpr\":\"ALI\",\"pfpr\":\"ABA\",\"hfpr\":\"\","
       "\"rubro\":\"COM\",\"marca\":\"ALR\",\"imagen\":[],\"rtu\":10,\"peso\":"
       "1,\"volumen\":1,\"unidades\":[{\"nombre\":\"UN\",\"divisible\":\"S\"},{"
       "\"nombre\":\"CJ\",\"divisible\":\"S\"}],\"impuestos\":[{\"codigo\":\"__"
       "IVA__\",\"porcentaje\":19}]},{\"kopr\":\"AZU001\",\"nokopr\":\"Az&#xfa;"
       "car 1 "
       "kg\",\"ficha\":\"\",\"fmpr\":\"ALI\",\"pfpr\":\"ABA\",\"hfpr\":\"\","
       "\"rubro\":\"COM\",\"marca\":\"ALR\",\"imagen\":[],\"rtu\":10,\"peso\":"
       "1,\"volumen\":1,\"unidades\":[{\"nombre\":\"UN\",\"divisible\":\"S\"},{"
       "\"nombre\":\"CJ\",\"divisible\":\"S\"}],\"impuestos\":[{\"codigo\":\"__"
       "IVA__\",\"porcentaje\":19}]},{\"kopr\":\"BEB001\",\"nokopr\":\"Bebida "
       "cola 1,5 "
       "L\",\"ficha\":\"\",\"fmpr\":\"BEB\",\"pfpr\":\"ABA\",\"hfpr\":\"\","
       "\"rubro\":\"COM\",\"marca\":\"ALR\",\"imagen\":[],\"rtu\":6,\"peso\":1,"
       "\"volumen\":1,\"unidades\":[{\"nombre\":\"UN\",\"divisible\":\"S\"},{"
       "\"nombre\":\"PK\",\"divisible\":\"S\"}],\"impuestos\":[{\"codigo\":\"__"
       "IVA__\",\"porcentaje\":19},{\"codigo\":\"BEB\",\"porcentaje\":18}]},{"
       "\"kopr\":\"FID001\",\"nokopr\":\"Fideos spaghetti 400 "
       "g\",\"ficha\":\"\",\"fmpr\":\"ALI\",\"pfpr\":\"ABA\",\"hfpr\":\"\","
       "\"rubro\":\"COM\",\"marca\":\"ALR\",\"imagen\":[],\"rtu\":20,\"peso\":"
       "1,\"volumen\":1,\"unidades\":[{\"nombre\":\"UN\",\"divisible\":\"S\"},{"
       "\"nombre\":\"CJ\",\"divisible\":\"S\"}],\"impuestos\":[{\"codigo\":\"__"
       "IVA__\",\"porcentaje\":19}]}] }"},
      {"CUENTAPRODUCTOS", "{\"modalidad\":\"VTA\",\"vendedor\":\"V01\"}",
       "{\"consulta\": "
       "\"CONTARPRODUCTO\",\"uuid\":\"1\",\"estado\":{\"codigo\":\"1\","
       "\"mensaje\":\"\"},\"autonomia\":0,\"datos\":[{\"cantidad\":\"9\" }] }"},
  };
  // Builds each request with uuid "1" and machine DEMO-PDA-01. For example, CUENTAPRODUCTOS
  // becomes
  // {"consulta":"CUENTAPRODUCTOS","uuid":"1","maquina":"DEMO-PDA-01","datos":{"modalidad":"VTA","vendedor":"V01"}}.
  for (const Case& c : cases) {
    std::string request = std::string("{\"consulta\":\"") + c.consulta +
                          "\",\"uuid\":\"1\",\"maquina\":\"DEMO-PDA-01\","
                          "\"datos\":" +
                          c.datos + "}";
    std::string body;
    // The whole body is passed to Gunzip, and the test stops at the first reply that does not
    // inflate, naming the request.
    ASSERT_TRUE(
        testing::Gunzip(testing::Body(testing::Get(
                            port, testing::JsonTarget("DEMO-PDA-01", request))),
                        &body))
        << c.consulta;
    // On a mismatch both the request name and its datos are printed, since several cases share the
    // same consulta.
    EXPECT_EQ(body, c.reply) << c.consulta << " " << c.datos;
  }
  // The exit status is not checked here.
  demo->Stop();
}

}  // namespace
}  // namespace kelmar
