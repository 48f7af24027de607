// What the web shop's requests mean, over the real binary: text written in
// UTF-8 (as encodeURIComponent and rawurlencode percent-encode it) is
// staged as the code page 1252 the ERP reads, and amounts, quantities and
// dates that mean nothing are refused before anything is written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/web_orders_test.h"

namespace kelmar {
namespace {

using testing::WebLine;

constexpr char kNothing[] = "0/0/0/0/5/0/0/0";

class WebTextValuesTest : public testing::WebShopTest {
 protected:
  // An order of one line whose "retirador" is `name` (as JSON text).
  static std::string NamedOrder(const std::string& uuid,
                                const std::string& name) {
    return Order(uuid, {{"ARR001", 1, 1400}}, "V01", "76111111",
                 ",\"retirador\":\"" + name + "\"");
  }

  // The RETIRADOR of the latest staged order.
  std::string LastPickup() {
    return Scalar(
        "SELECT RETIRADOR FROM PDAENCA WHERE IDPDAENCA=(SELECT "
        "MAX(IDPDAENCA) FROM PDAENCA)");
  }

  // `json` sent by POST as a form, the way a browser's fetch or PHP's curl
  // sends it, with `content_type`.
  std::string Post(const std::string& json, const std::string& content_type) {
    std::string target = testing::JsonTarget("WEB-SHOP-01", json);
    std::string body = target.substr(target.find('?') + 1);
    return testing::Ask(
        port_, "POST /getJSON HTTP/1.0\r\nContent-Type: " + content_type +
                   "\r\nContent-Length: " + std::to_string(body.size()) +
                   "\r\n\r\n" + body);
  }

  // Sets [JSON] CODIFICACION; the server reads it at each request.
  void Charset(const std::string& value) {
    dir_.Write("WebSrv32.ini", testsupport::DemoSettingsWithoutPort() +
                                   "\n[JSON]\nCODIFICACION=" + value + "\n");
  }
};

TEST_F(WebTextValuesTest, TextIsStagedInCodePage1252HoweverItWasEncoded) {
  const std::string ok = "\"codigo\":\"1\"";
  // "José" by GET: UTF-8 (Jos%C3%A9, encodeURIComponent's form) and code
  // page 1252 (Jos%E9) are the same name.
  EXPECT_NE(Json(NamedOrder("1", "Jos\xC3\xA9")).find(ok), std::string::npos);
  EXPECT_EQ(LastPickup(), "Jos\xE9");
  EXPECT_NE(Json(NamedOrder("2", "Jos\xE9")).find(ok), std::string::npos);
  EXPECT_EQ(LastPickup(), "Jos\xE9");

  // By POST: a declared charset wins over guessing, and a character that
  // code page 1252 lacks becomes "?".
  struct Case {
    const char* what;
    std::string name, content_type, staged;
  } cases[] = {
      {"declared, euro and emoji", "\xE2\x82\xAC \xF0\x9F\x98\x80",
       "application/x-www-form-urlencoded; charset=UTF-8", "\x80 ?"},
      {"undeclared UTF-8",
       "Pe\xC3\xB1"
       "a",
       "application/x-www-form-urlencoded",
       "Pe\xF1"
       "a"},
      {"declared but 1252 bytes",
       "Pe\xF1"
       "a",
       "application/x-www-form-urlencoded; charset=utf-8",
       "Pe\xF1"
       "a"},
  };
  int uuid = 10;
  for (const Case& c : cases) {
    std::string reply =
        Post(NamedOrder(std::to_string(++uuid), c.name), c.content_type);
    EXPECT_NE(reply.find(" 200 "), std::string::npos) << c.what;
    EXPECT_EQ(LastPickup(), c.staged) << c.what;
  }

  // CODIFICACION=1252 takes every byte as it came; UTF-8 always converts.
  Charset("1252");
  EXPECT_NE(Json(NamedOrder("20", "Jos\xC3\xA9")).find(ok), std::string::npos);
  EXPECT_EQ(LastPickup(), "Jos\xC3\xA9");
  Charset("UTF-8");
  Post(NamedOrder("21", "\xC3\x89mile"), "application/x-www-form-urlencoded");
  EXPECT_EQ(LastPickup(), "\xC9mile");
}

TEST_F(WebTextValuesTest, ValuesThatMeanNothingAreRefusedAndNothingWritten) {
  const std::string payment_start =
      "{\"consulta\":\"ENVIAPAGO\",\"uuid\":\"7\",\"maquina\":\"WEB-SHOP-01\","
      "\"datos\":{\"vendedor\":\"V01\",\"cliente\":\"76111111\",\"fecha\":\"";
  // A payment of one invoice by one cheque, with the given date, "abono",
  // "monto" and due date.
  auto payment = [&](const std::string& fecha, const std::string& abono,
                     const std::string& monto, const std::string& due) {
    return payment_start + fecha +
           "\",\"documentos\":[{\"tido\":\"FCV\",\"nudo\":\"0000001001\","
           "\"abono\":" +
           abono + "}],\"pagos\":[{\"tipo\":\"CHEQUE\",\"monto\":" + monto +
           ",\"banco\":\"BCH\",\"plaza\":\"001\",\"cuenta\":\"1\","
           "\"numero\":\"5\",\"vencimiento\":\"" +
           due + "\"}]}}";
  };
  // An order of one line with one member's value replaced.
  auto order = [&](const std::string& member, const std::string& value) {
    std::string o = Order("8", {{"ARR001", 2, 1400}});
    size_t at = o.find("\"" + member + "\":");
    size_t start = at + member.size() + 3;
    size_t end = o.find_first_of(",}", start);
    return o.replace(start, end - start, value);
  };
  struct Case {
    std::string request, path;
  } cases[] = {
      {payment("20261331", "10", "10", "20261231"), "datos.fecha"},
      {payment("", "10", "10", "20261231"), "datos.fecha"},
      {payment("11/12/2026", "10", "10", "20261231"), "datos.fecha"},
      {payment("20261211", "10", "10", "20250229"),
       "datos.pagos[0].vencimiento"},
      {payment("20261211", "10", "-10", "20261231"), "datos.pagos[0].monto"},
      {payment("20261211", "10", "\"1e999\"", "20261231"),
       "datos.pagos[0].monto"},
      {payment("20261211", "10", "\"NaN\"", "20261231"),
       "datos.pagos[0].monto"},
      {payment("20261211", "10", "2e15", "20261231"), "datos.pagos[0].monto"},
      {payment("20261211", "-1", "10", "20261231"),
       "datos.documentos[0].abono"},
      {payment("20261211", "1e16", "10", "20261231"),
       "datos.documentos[0].abono"},
      {order("cantidad", "0"), "datos.lineas[0].cantidad"},
      {order("cantidad", "-2"), "datos.lineas[0].cantidad"},
      {order("cantidad", "\"1e999\""), "datos.lineas[0].cantidad"},
      {order("cantidad", "1000000000000001"), "datos.lineas[0].cantidad"},
      {order("valor_neto_unit", "-1400"), "datos.lineas[0].valor_neto_unit"},
      {order("valor_bruto_linea", "\"-inf\""),
       "datos.lineas[0].valor_bruto_linea"},
      {order("neto", "-2800"), "datos.neto"},
      {order("bruto", "5e15"), "datos.bruto"},
      {order("iva", "\"1e400\""), "datos.iva"},
  };
  for (const Case& c : cases) {
    std::string reply = Json(c.request);
    EXPECT_NE(reply.find("\"codigo\":\"0\",\"mensaje\":\"Dato requerido "
                         "ausente o invalido: " +
                         c.path + "\""),
              std::string::npos)
        << c.request << "\n"
        << reply;
    EXPECT_EQ(Written(), kNothing) << c.request;
  }
  // The edges themselves are values: an amount of 0 and of 1e15, a
  // quantity of 1e15 pass the check (and go on to the next one).
  EXPECT_EQ(
      Json(payment("20261211", "0", "1e15", "20261231")).find("Dato requerido"),
      std::string::npos);
  EXPECT_EQ(Json(order("cantidad", "1e15")).find("Dato requerido"),
            std::string::npos);
}

}  // namespace
}  // namespace kelmar
