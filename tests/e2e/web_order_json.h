// Web orders ("ENVIANVV") of any length for the demo company, as a shop
// sends them, for tests of large requests through real clients and
// proxies. The demo's printed form holds 10 lines; a test that wants a
// long order kept whole (one document) gives the form no detail area with
// kWholeOrderForm.
//
// Thread-safe: pure functions.
#ifndef KELMAR_TESTS_E2E_WEB_ORDER_JSON_H_
#define KELMAR_TESTS_E2E_WEB_ORDER_JSON_H_

#include <string>

#include "e2e/demo_db.h"
#include "support/json_client.h"

namespace kelmar::testing {

// The registered shop machine the orders come from; a test inserts it into
// PDAMAQ (user V01) before sending.
inline constexpr char kShopMachine[] = "WEB-SHOP-01";

// Run on the demo database: orders are no longer split by the printed form.
inline constexpr char kWholeOrderForm[] =
    "UPDATE MAEEFT SET LDEFDET='N' WHERE TIDO='NVV'";

// An ENVIANVV request of seller V01 for customer 76111111 with `lines`
// lines (num_linea 1..lines), quantity 1 at 1000 each. The products take
// turns among five with enough stock in the listed warehouses for two
// 300-line orders, so that no stock line enters the reply. No blank
// anywhere, so any form encoder gives the same text.
inline std::string ManyLineOrder(const std::string& uuid, int lines) {
  static const char* const kProducts[] = {"ARR001", "ACE001", "AZU001",
                                          "BEB001", "FID001"};
  std::string list;
  for (int i = 1; i <= lines; ++i) {
    if (i > 1) list += ",";
    list += "{\"num_linea\":" + std::to_string(i) +
            ",\"vendedor\":\"V01\",\"cod_producto\":\"" + kProducts[i % 5] +
            "\",\"id_unidad\":1,\"cantidad\":1,\"valor_neto_lista\":1000,"
            "\"cod_lista_precio\":\"TABPP01P\",\"valor_neto_unit\":1000,"
            "\"valor_bruto_unit\":1190,\"valor_neto_linea\":1000,"
            "\"valor_bruto_linea\":1190,\"desc1\":0,\"desc2\":0,\"desc3\":0,"
            "\"desc4\":0,\"desc_maximo\":0,\"modalidad\":\"VTA\","
            "\"descven\":0,\"captura\":\"WEB\"}";
  }
  const std::string net = std::to_string(1000 * lines);
  const std::string vat = std::to_string(190 * lines);
  const std::string gross = std::to_string(1190 * lines);
  return "{\"consulta\":\"ENVIANVV\",\"uuid\":\"" + uuid + "\",\"maquina\":\"" +
         kShopMachine +
         "\",\"usuario\":\"V01\",\"fec_ultimo_envio\":\"\","
         "\"hora_ultimo_envio\":\"\",\"num_envios\":1,\"datos\":{"
         "\"cod_entidad\":\"76111111\",\"suc_entidad\":\"\","
         "\"suc_pedido\":\"CAS\",\"fecha_grabacion\":\"20261211\","
         "\"hora_grabacion\":\"08:55:00\",\"funcionario\":\"V01\",\"iva\":" +
         vat + ",\"neto\":" + net + ",\"bruto\":" + gross +
         ",\"num_lineas\":" + std::to_string(lines) +
         ",\"modalidad\":\"VTA\",\"gps\":\"\",\"sinc_precio\":\"\","
         "\"fecha_sinc\":\"\",\"hora_sinc\":\"\",\"lapso\":\"\","
         "\"tiempo_conexion\":\"\",\"total_bytes\":\"\",\"cod_obs\":\"\","
         "\"texto_obs\":\"\",\"cod_evento\":\"\",\"texto_evento\":\"\","
         "\"fecha_entrega\":\"\",\"lineas\":[" +
         list + "]}}";
}

// What a shop puts after "validator3=": the envelope naming the machine,
// then the JSON text (not yet encoded).
inline std::string ShopEnvelope(const std::string& json) {
  return std::string(",") + kShopMachine + ",0,0|" + json;
}

// The form body of a POST of `json`: "validator3=" and the encoded
// envelope.
inline std::string ShopFormBody(const std::string& json) {
  return "validator3=" + UrlEncode(ShopEnvelope(json));
}

// The answer to an accepted order `uuid` recorded as `numero`.
inline std::string AcceptedOrderReply(const std::string& uuid,
                                      const std::string& numero) {
  return "{\"consulta\":\"ENVIANVV\",\"uuid\":\"" + uuid + "\",\"numero\":\"" +
         numero + "\",\"estado\":{\"codigo\":\"1\",\"mensaje\":\"" +
         "Grabacion exitosa " + numero + " \"},\"lineas\":[]}";
}

// How order `uuid` stands in the database at `path`, as
// "requests/documents/lines/accepted lines/registrations": "1/1/N/N/1" for
// one whole accepted order of N lines. Sets *numero to its number.
inline std::string RecordedOrder(const std::string& path,
                                 const std::string& uuid, std::string* numero) {
  using testsupport::ScalarIn;
  *numero =
      ScalarIn(path, "SELECT MAX(NUDO) FROM PDAUUID WHERE UUID='" + uuid + "'");
  const std::string nudo = "NUDO='" + *numero + "'";
  return ScalarIn(path,
                  "SELECT COUNT(*) FROM PDAUUID WHERE UUID='" + uuid + "'") +
         "/" + ScalarIn(path, "SELECT COUNT(*) FROM PDAENCA WHERE " + nudo) +
         "/" +
         ScalarIn(path, "SELECT MAX(LINEAS) FROM PDAENCA WHERE " + nudo +
                            " AND VALIDO='S'") +
         "/" +
         ScalarIn(path, "SELECT COUNT(*) FROM PDADETA WHERE " + nudo +
                            " AND VALIDO='S'") +
         "/" +
         ScalarIn(path,
                  "SELECT COUNT(*) FROM VENDEDORYNOTA WHERE VENDEDOR='V01' "
                  "AND NUMERONVV='" +
                      *numero + "'");
}

}  // namespace kelmar::testing

#endif  // KELMAR_TESTS_E2E_WEB_ORDER_JSON_H_
