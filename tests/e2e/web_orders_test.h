// What the web order and payment tests share: a server on the demo
// company with the shop WEB-SHOP-01 registered, JSON requests sent as the
// shop sends them (URL-encoded after "validator3=" and an envelope) and
// their gzip answers read back, and one-value queries of the database.
#ifndef KELMAR_TESTS_E2E_WEB_ORDERS_TEST_H_
#define KELMAR_TESTS_E2E_WEB_ORDERS_TEST_H_

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "db/engine/connection.h"
#include "e2e/demo_db.h"
#include "e2e/server_fixture.h"
#include "platform/clock.h"
#include "support/gunzip.h"
#include "support/http_client.h"
#include "support/json_client.h"

namespace kelmar::testing {

// One order line: product, quantity in the first unit, net unit price.
struct WebLine {
  std::string product;
  double quantity = 1;
  double price = 1000;
};

class WebShopTest : public ServedFolderTest {
 protected:
  void SetUp() override { Start(testsupport::DemoSettingsWithoutPort()); }

  void Start(const std::string& ini, const std::string& sql = "") {
    dir_.Write("WebSrv32.ini", ini);
    Status s = testsupport::CreateDemoDatabase(dir_.File("erp.db"),
                                               testsupport::DemoData::kSeed);
    ASSERT_TRUE(s.ok()) << s.message();
    StartServer("2026-12-11 09:00:00");
    ASSERT_EQ(Exec("INSERT INTO PDAMAQ (USUARIO, MAQUINA) VALUES ('V01', "
                   "'WEB-SHOP-01')\n" +
                   sql),
              "");
  }

  std::string Settings(const std::string& key, const std::string& value) {
    return testsupport::WithSetting(testsupport::DemoSettingsWithoutPort(), key,
                                    value);
  }

  // The whole HTTP answer to `json` sent behind an envelope.
  std::string Raw(const std::string& json) {
    return Get(port_, JsonTarget("WEB-SHOP-01", json));
  }

  // The JSON text of the answer: inflated when gzip, else the body
  // without its closing CR LF. "<500>" for an error status.
  std::string Json(const std::string& json) { return JsonOf(Raw(json)); }

  // The JSON text of a whole HTTP answer, as Json gives it.
  static std::string JsonOf(const std::string& reply) {
    if (reply.find(" 500 ") != std::string::npos &&
        reply.find(" 500 ") < reply.find("\r\n")) {
      return "<500>";
    }
    std::string body = Body(reply);
    if (body.size() >= 2 && body.compare(body.size() - 2, 2, "\r\n") == 0) {
      body.resize(body.size() - 2);
    }
    if (reply.find("Content-Encoding: gzip") == std::string::npos &&
        reply.find("Content-encoding: gzip") == std::string::npos) {
      return body;
    }
    std::string text;
    if (!Gunzip(body, &text)) return "<not gzip>";
    return text;
  }

  // An ENVIANVV request of V01 for 76111111 in mode VTA; `extra` is put at
  // the end of "datos" (",\"version\":\"x\"").
  static std::string Order(const std::string& uuid,
                           const std::vector<WebLine>& lines,
                           const std::string& usuario = "V01",
                           const std::string& customer = "76111111",
                           const std::string& extra = "") {
    double net = 0;
    std::string list;
    for (size_t i = 0; i < lines.size(); ++i) {
      const WebLine& l = lines[i];
      double line_net = l.quantity * l.price;
      net += line_net;
      if (i > 0) list += ",";
      list += "{\"num_linea\":" + std::to_string(i + 1) +
              ",\"vendedor\":\"V01\",\"cod_producto\":\"" + l.product +
              "\",\"id_unidad\":1,\"cantidad\":" + Num(l.quantity) +
              ",\"valor_neto_lista\":" + Num(l.price) +
              ",\"cod_lista_precio\":\"TABPP01P\",\"valor_neto_unit\":" +
              Num(l.price) + ",\"valor_bruto_unit\":" + Num(l.price * 1.19) +
              ",\"valor_neto_linea\":" + Num(line_net) +
              ",\"valor_bruto_linea\":" + Num(line_net * 1.19) +
              ",\"desc1\":0,\"desc2\":0,\"desc3\":0,\"desc4\":0,"
              "\"desc_maximo\":0,\"modalidad\":\"VTA\",\"descven\":0,"
              "\"captura\":\"WEB\"}";
    }
    double vat = net * 0.19;
    return "{\"consulta\":\"ENVIANVV\",\"uuid\":\"" + uuid +
           "\",\"maquina\":\"WEB-SHOP-01\",\"usuario\":\"" + usuario +
           "\",\"fec_ultimo_envio\":\"\",\"hora_ultimo_envio\":\"\","
           "\"num_envios\":1,\"datos\":{\"cod_entidad\":\"" +
           customer +
           "\",\"suc_entidad\":\"\",\"suc_pedido\":\"CAS\","
           "\"fecha_grabacion\":\"20261211\",\"hora_grabacion\":\"08:55:00\","
           "\"funcionario\":\"V01\",\"iva\":" +
           Num(vat) + ",\"neto\":" + Num(net) + ",\"bruto\":" + Num(net + vat) +
           ",\"num_lineas\":" + std::to_string(lines.size()) +
           ",\"modalidad\":\"VTA\",\"gps\":\"\",\"sinc_precio\":\"\","
           "\"fecha_sinc\":\"\",\"hora_sinc\":\"\",\"lapso\":\"\","
           "\"tiempo_conexion\":\"\",\"total_bytes\":\"\",\"cod_obs\":\"\","
           "\"texto_obs\":\"\",\"cod_evento\":\"\",\"texto_evento\":\"\","
           "\"fecha_entrega\":\"\",\"lineas\":[" +
           list + "]" + extra + "}}";
  }

  static std::string Num(double v) {
    char text[64];
    std::snprintf(text, sizeof(text), "%.10g", v);
    return text;
  }

  // The standard reply of ENVIANVV.
  static std::string Reply(const std::string& uuid, const std::string& numero,
                           const std::string& codigo,
                           const std::string& mensaje,
                           const std::string& lineas = "") {
    return "{\"consulta\":\"ENVIANVV\",\"uuid\":\"" + uuid +
           "\",\"numero\":\"" + numero + "\",\"estado\":{\"codigo\":\"" +
           codigo + "\",\"mensaje\":\"" + mensaje + "\"},\"lineas\":[" +
           lineas + "]}";
  }

  static std::string StockLine(const std::string& linea,
                               const std::string& code,
                               const std::string& stock) {
    return "{\"linea\":\"" + linea + "\",\"estado\":{\"codigo\":\"" + code +
           "\",\"mensaje\":\"Stock:" + stock + "\"}}";
  }

  // Runs `sql` on the database beside the server; the error text or "".
  std::string Exec(const std::string& sql) {
    FixedClock clock(LocalTime{2026, 12, 11, 9, 0, 0, 0, 5});
    std::unique_ptr<Connection> connection;
    Status s = OpenEmbeddedConnection(dir_.File("erp.db"), &clock, &connection);
    if (s.ok()) s = connection->NewStatement()->Execute(sql);
    return s.ok() ? "" : s.message();
  }

  // The first column of the first row of `sql`, as text.
  std::string Scalar(const std::string& sql) {
    return testsupport::ScalarIn(dir_.File("erp.db"), sql);
  }

  std::string Count(const std::string& from_where) {
    return Scalar("SELECT COUNT(*) FROM " + from_where);
  }

  // Row counts of every table an order or a payment writes, as one text.
  std::string Written() {
    return Count("PDAENCA") + "/" + Count("PDADETA") + "/" + Count("PDALINEA") +
           "/" + Count("PDAUUID") + "/" + Count("VENDEDORYNOTA") + "/" +
           Count("PDAGPS") + "/" + Count("PDAPAG") + "/" + Count("PDAPAGD");
  }
};

}  // namespace kelmar::testing

#endif  // KELMAR_TESTS_E2E_WEB_ORDERS_TEST_H_
