// The web payment ("ENVIAPAGO") against the real binary on the demo
// company: every staged column, both kinds of paid document, the keys the
// server gives PDAPAG, refusals that write nothing, resends, and a failing
// lookup answered with status 500.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/schema.h"
#include "e2e/web_orders_test.h"

namespace kelmar {
namespace {

constexpr char kNothing[] = "0/0/0/0/5/0/0/0";

class WebPaymentTest : public testing::WebShopTest {
 protected:
  // A staged order of 76111111 that a payment may name.
  void SetUp() override {
    Start(testsupport::DemoSettingsWithoutPort(),
          "INSERT INTO PDAENCA (TIDO, NUDO, ENDO, SUENDO, KOFUDO, LINEAS, "
          "VALIDO, EMPRESA, VABRDO) VALUES ('NVV', '0000000600', '76111111', "
          "'', 'V01', 1, 'S', '01', 2340)");
  }

  static std::string Payment(const std::string& uuid,
                             const std::string& documents,
                             const std::string& payments,
                             const std::string& vendedor = "V01",
                             const std::string& cliente = "76111111",
                             const std::string& extra = "") {
    return "{\"consulta\":\"ENVIAPAGO\",\"uuid\":\"" + uuid +
           "\",\"maquina\":\"WEB-SHOP-01\",\"datos\":{\"vendedor\":\"" +
           vendedor + "\",\"cliente\":\"" + cliente +
           "\",\"fecha\":\"20261211\",\"documentos\":[" + documents +
           "],\"pagos\":[" + payments + "]" + extra + "}}";
  }

  static std::string Reply(const std::string& uuid, const std::string& codigo,
                           const std::string& mensaje) {
    return "{\"consulta\":\"ENVIAPAGO\",\"uuid\":\"" + uuid +
           "\",\"numero\":\"\",\"estado\":{\"codigo\":\"" + codigo +
           "\",\"mensaje\":\"" + mensaje + "\"},\"lineas\":[]}";
  }

  // Counts of the staging tables, less the staged order of SetUp.
  std::string Staged() { return Count("PDAPAG") + "/" + Count("PDAPAGD"); }
};

const char kInvoice[] =
    "{\"tido\":\"FCV\",\"nudo\":\"0000001001\",\"abono\":40000}";
const char kOrder[] =
    "{\"tido\":\"NVV\",\"nudo\":\"0000000600\",\"abono\":2340}";
const char kCheque[] =
    "{\"tipo\":\"CHEQUE\",\"monto\":42340,\"banco\":\"BCH\",\"plaza\":\"001\","
    "\"cuenta\":\"12-345\",\"numero\":\"5001\",\"vencimiento\":\"20261231\"}";
const char kCash[] =
    "{\"tipo\":\"EFECTIVO\",\"monto\":1000,\"banco\":\"\",\"plaza\":\"\","
    "\"cuenta\":\"\",\"numero\":\"\"}";
const char kVoucher[] =
    "{\"tipo\":\"VALE\",\"monto\":500,\"banco\":\"X\",\"plaza\":\"Y\"}";

TEST_F(WebPaymentTest, PaymentIsStagedWithEveryColumnAndOnce) {
  const std::string payment =
      Payment("9002", std::string(kInvoice) + "," + kOrder,
              std::string(kCheque) + "," + kVoucher + "," + kCash);
  const std::string ok = Reply("9002", "1", "Grabacion exitosa");
  EXPECT_EQ(Json(payment), ok);
  // One row per recognised payment, keyed 1, 2 in payment order.
  EXPECT_EQ(Staged(), "2/2");
  EXPECT_EQ(
      Scalar("SELECT CAST(IDPDAPAG AS VARCHAR)+'/'+EMPRESA+'/'+VALIDO+'/'+"
             "RTRIM(YALEIDO)+'/'+RTRIM(IDDATO)+'/'+TIDP+'/'+RTRIM(ENDP)+'/'+"
             "RTRIM(EMDP)+'/'+SUEMDP+'/'+RTRIM(CUENTA)+'/'+RTRIM(NRODOCTO) "
             "FROM PDAPAG WHERE TIDP='CHV'"),
      "1/01/S//9002/CHV/76111111/BCH/001/12-345/5001");
  EXPECT_EQ(Scalar("SELECT CONVERT(VARCHAR(10),FEEMDP,112)+'/'+"
                   "CONVERT(VARCHAR(10),FEVEDP,112)+'/'+KOFUDP+'/'+"
                   "CAST(VADP AS VARCHAR)+'/'+RTRIM(MODP)+'/'+"
                   "CAST(TAMODP AS VARCHAR)+'/'+CAST(HORAGRAB AS VARCHAR)+'/'+"
                   "CONVERT(VARCHAR(10),LAHORA,112) FROM PDAPAG WHERE "
                   "TIDP='CHV'"),
            "20261211/20261231/V01/42340/$/1/32400/20261211");
  // Cash falls due on the payment's date.
  EXPECT_EQ(Scalar("SELECT CAST(IDPDAPAG AS VARCHAR)+'/'+"
                   "CONVERT(VARCHAR(10),FEVEDP,112)+'/'+CAST(VADP AS VARCHAR) "
                   "FROM PDAPAG WHERE TIDP='EFV'"),
            "2/20261211/1000");
  EXPECT_EQ(Scalar("SELECT CAST(JSON AS VARCHAR(8000)) FROM PDAPAG WHERE "
                   "TIDP='EFV'"),
            payment);
  EXPECT_EQ(Scalar("SELECT RTRIM(IDDATO)+'/'+CAST(VAASDP AS VARCHAR)+'/'+"
                   "RTRIM(ARCHIRST)+'/'+CAST(IDRST AS VARCHAR) FROM PDAPAGD "
                   "WHERE ARCHIRST='PDAENCA'"),
            "9002/2340/PDAENCA/1");
  EXPECT_EQ(Scalar("SELECT CAST(IDRST AS VARCHAR) FROM PDAPAGD WHERE "
                   "ARCHIRST='MAEEDO'"),
            Scalar("SELECT CAST(IDMAEEDO AS VARCHAR) FROM MAEEDO WHERE "
                   "TIDO='FCV' AND NUDO='0000001001'"));

  // Resent: the same answer, nothing written; another payment goes on
  // from the greatest key.
  EXPECT_EQ(Json(payment), ok);
  EXPECT_EQ(Staged(), "2/2");
  EXPECT_EQ(Json(Payment("9003", kInvoice, kCheque)),
            Reply("9003", "1", "Grabacion exitosa"));
  EXPECT_EQ(Scalar("SELECT MAX(IDPDAPAG) FROM PDAPAG"), "3");
}

TEST_F(WebPaymentTest, AnyKeyRecordsOncePerSellerAndRefusesAnotherPayment) {
  for (const std::string& uuid : std::vector<std::string>{
           "PAY-2026-0001", "3f2b8c1e-9a4d-4e7b-8c2f-1a2b3c4d5e6f",
           std::string(64, 'P')}) {
    SCOPED_TRACE(uuid);
    const std::string before = Staged();
    const std::string payment = Payment(uuid, kInvoice, kCheque);
    EXPECT_EQ(Json(payment), Reply(uuid, "1", "Grabacion exitosa"));
    const std::string written = Staged();
    EXPECT_NE(written, before);
    EXPECT_EQ(Count("PDAPAGD WHERE RTRIM(IDDATO)='" + uuid + "'"), "1");
    // Resent: the first answer, nothing written.
    EXPECT_EQ(Json(payment), Reply(uuid, "1", "Grabacion exitosa"));
    // Another payment under the same key: refused, nothing written.
    EXPECT_EQ(Json(Payment(uuid, kOrder, kCash)),
              Reply(uuid, "0", "uuid ya utilizado con otro pago"));
    EXPECT_EQ(Staged(), written);
  }
  // A key is the sender's: another seller's payment under it is recorded.
  // The key rows are the server's own, beside the ERP's PDAPAG.
  EXPECT_EQ(Json(Payment("PAY-2026-0001", kOrder, kCash, "V02")),
            Reply("PAY-2026-0001", "1", "Grabacion exitosa"));
  EXPECT_EQ(Count("PDAUUID WHERE CONSULTA='ENVIAPAGO'"), "4");
}

TEST_F(WebPaymentTest, PaymentRecordedBeforeKeyRowsIsNotRecordedAgain) {
  const std::string payment = Payment("9010", kInvoice, kCheque);
  ASSERT_EQ(Json(payment), Reply("9010", "1", "Grabacion exitosa"));
  // As an installation that recorded it before key rows existed holds it.
  ASSERT_EQ(Exec("DELETE FROM PDAUUID WHERE CONSULTA='ENVIAPAGO'"), "");
  const std::string written = Staged();
  EXPECT_EQ(Json(payment), Reply("9010", "1", "Grabacion exitosa"));
  EXPECT_EQ(Staged(), written);
}

TEST_F(WebPaymentTest, RefusalsWriteNothing) {
  struct Case {
    std::string payment, mensaje;
  };
  const std::vector<Case> cases = {
      {Payment("1", kInvoice, kCheque, " "),
       "Vendedor indicado en transaccion esta vacio"},
      {Payment("2", kInvoice, kCheque, "V01", ""),
       "Cliente indicado en transaccion esta vacio"},
      {Payment("3", kInvoice, kVoucher), "Monto indicado en pagos esta vacio"},
      {Payment("4", "", kCheque), "Monto abonado a documentos esta vacio"},
      {Payment("5", "", kCheque, "V01", "76111111", ",\"anticipo\":\"1\""),
       "Anticipo sin documentos no se registra"},
      {Payment("6", "{\"tido\":\"FCV\",\"nudo\":\"0000009999\",\"abono\":1}",
               kCheque),
       "Documento FCV-0000009999 no existe"},
      // Another customer's invoice is not this customer's.
      {Payment("7", kInvoice, kCheque, "V01", "77222222"),
       "Documento FCV-0000001001 no existe"},
      {Payment("8", kInvoice,
               "{\"tipo\":\"TARJETA\",\"monto\":1,\"banco\":\"ZZZ\","
               "\"plaza\":\"9\",\"cuenta\":\"\",\"numero\":\"\","
               "\"vencimiento\":\"20261231\"}"),
       "Emisor de documentos de pago ZZZ 9 no existe"},
  };
  for (const Case& c : cases) {
    std::string uuid = c.payment.substr(c.payment.find("\"uuid\":\"") + 8, 1);
    EXPECT_EQ(Json(c.payment), Reply(uuid, "0", c.mensaje));
  }
  EXPECT_EQ(Staged(), "0/0");
  // A cheque without its due date is named.
  EXPECT_EQ(Json(Payment("9", kInvoice,
                         "{\"tipo\":\"CHEQUE\",\"monto\":1,\"banco\":\"BCH\","
                         "\"plaza\":\"001\",\"cuenta\":\"\",\"numero\":\"\"}")),
            Reply("9", "0",
                  "Dato requerido ausente o invalido: "
                  "datos.pagos[0].vencimiento"));
  EXPECT_EQ(Staged(), "0/0");
}

TEST_F(WebPaymentTest, FailingIssuerLookupAnswers500) {
  ASSERT_EQ(Exec("DROP TABLE TABENDP"), "");
  EXPECT_EQ(Json(Payment("10", kInvoice, kCheque)), "<500>");
  // The body names the issuer that could not be checked.
  EXPECT_NE(testing::InflatedBody(
                testing::Body(Raw(Payment("10", kInvoice, kCheque))))
                .find("Emisor de documentos de pago BCH 001 no existe"),
            std::string::npos);
  EXPECT_EQ(Staged(), "0/0");
}

TEST_F(WebPaymentTest, AnIdentityKeyIsLeftToTheDatabase) {
  // An installation whose PDAPAG numbers its own rows, from 100: the start
  // probes it and the payment writes no key.
  server_->Stop();
  server_.reset();
  std::string creation = CreationStatement("PDAPAG");
  const std::string key = "[IDPDAPAG] int NOT NULL";
  ASSERT_NE(creation.find(key), std::string::npos);
  creation.replace(creation.find(key), key.size(),
                   "[IDPDAPAG] int IDENTITY (100, 1) NOT NULL");
  ASSERT_EQ(Exec("DROP TABLE PDAPAG"), "");
  ASSERT_EQ(Exec(creation), "");
  StartServer("2026-12-11 09:00:00");
  EXPECT_EQ(Json(Payment("11", kInvoice, std::string(kCheque) + "," + kCash)),
            Reply("11", "1", "Grabacion exitosa"));
  EXPECT_EQ(Scalar("SELECT CAST(MIN(IDPDAPAG) AS VARCHAR)+'-'+"
                   "CAST(MAX(IDPDAPAG) AS VARCHAR) FROM PDAPAG"),
            "100-101");
}

}  // namespace
}  // namespace kelmar
