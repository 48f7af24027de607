// Web customer and branch creation through the real binary: the new rows
// column by column against their template, the contact, the confirmation
// mail, and every refusal writing nothing.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "e2e/web_accounts_fixture.h"
#include "mobile/credentials.h"
#include "platform/text1252.h"

namespace kelmar {
namespace {

// The template with NULL texts; a customer whose code is taken under
// another tax id; a customer with branches only.
constexpr char kExtra[] = R"(
UPDATE MAEEN SET OBEN=NULL, SIEN=NULL WHERE KOEN='PLANTILLAWEB'
INSERT INTO MAEEN (KOEN, SUEN, TIPOSUC, RTEN, NOKOEN) VALUES ('72222222', '', 'P', '72222299', 'Codigo tomado')
INSERT INTO MAEEN (KOEN, SUEN, TIPOSUC, RTEN, NOKOEN) VALUES ('73333333', '001', 'S', '73333333', 'Solo sucursal')
)";

// Defaults form a valid new-customer request, and each test changes only the fields it is about.
// The blanks around nombre, email and emailctc are there so the customer test can check that the
// server trims them.
struct Request {
  std::string accion = "crearentidad";
  std::string koenini;  // sent when not empty
  std::string sucursal;
  std::string nombre = " Ana Rojas ";
  std::string rut = "7.654.321-0";
  std::string email = " ana@correo.cl ";
  std::string pais = "CHILE";
  std::string ciudad = "SCL";  // sent when not empty
  std::string rutctc = "7654321-0";
  std::string emailctc = " ana@correo.cl ";
  std::string clavectc = "ana2026";

  // Builds the request by plain concatenation with no escaping, so the fields must hold no quote
  // or backslash. The fixed fono, giro, direccion and comuna values also carry surrounding blanks,
  // which the customer test expects trimmed.
  std::string Json() const {
    std::string ent = R"({"sucursal":")" + sucursal + R"(","nombre":")" +
                      nombre + R"(","rut":")" + rut +
                      R"(","fono":" 22 333 ","email":")" + email +
                      R"(","giro":" Particular ","direccion":" Calle Uno 1 ",)"
                      R"("comuna":" PROVIDENCIA ","pais":")" +
                      pais + "\"";
    // Leaving ciudad out altogether is what the branch test relies on to expect an empty CIEN.
    if (!ciudad.empty()) ent += R"(,"ciudad":")" + ciudad + "\"";
    std::string top = R"({"consulta":"CREAENTIDAD","maquina":"DEMO-PDA-01",)"
                      R"("uuid":4,"accion":")" +
                      accion + "\"";
    // koenini names the customer whose main row a branch copies; new-customer requests leave it
    // out.
    if (!koenini.empty()) top += R"(,"koenini":")" + koenini + "\"";
    return top + R"(,"datos":{"entidad":)" + ent +
           R"(},"contacto":{"nombrectc":" Ana ","rutctc":")" + rutctc +
           R"(","fonoctc":" 9 ","emailctc":")" + emailctc +
           R"(","clavectc":")" + clavectc + R"("}}})";
  }
};

// Every confirmation mail body ends with this footer. Its accented letters are single bytes
// because bodies are compared byte for byte in the server's code page.
const std::string kFooter =
    "\r\n\r\n( Este documento fue generado autom\xE1ticamente desde el "
    "sistema KELMAR Vado-Evoluci\xF3n )\r\n";

class WebEntitiesTest : public testing::WebAccountsTest {
 protected:
  std::string Create(const Request& r) { return Json(r.Json()); }
  std::string Reply(const std::string& codigo, const std::string& mensaje) {
    // The "4" matches the uuid that Request::Json always sends.
    return Standard("CREAENTIDAD", "4", codigo, mensaje);
  }
  // Both counts joined into one string, taken before and after a call to show that nothing was
  // written to either table.
  std::string Counts() {
    return Query("SELECT COUNT(*) FROM MAEEN") +
           Query("SELECT COUNT(*) FROM MAEENCON");
  }

  // The new row against its template: every column but the identity and
  // `set` holds the template's value (texts padded to their width, so
  // compared without trailing blanks; a NULL text empty, a NULL number 0).
  void ExpectCopied(const std::map<std::string, std::string>& tpl,
                    const std::map<std::string, std::string>& row,
                    const std::set<std::string>& set) {
    // Stops the test if the row is missing, so that an empty map is not compared column by column.
    ASSERT_FALSE(row.empty());
    ASSERT_EQ(tpl.size(), row.size());
    for (const auto& [name, value] : tpl) {
      // IDMAEEN differs on every row, and the caller checks the `set` columns itself.
      if (name == "IDMAEEN" || set.count(name) != 0) continue;
      // NULL numbers read as 0.
      std::string blank = name == "GPSLAT" || name == "GPSLON" ? "0" : "";
      // For example, a NULL OBEN in the template expects "", while a NULL GPSLAT expects "0".
      std::string expected = value == "NULL" ? blank : TrimRight(value);
      EXPECT_EQ(TrimRight(row.at(name)), expected) << name;
    }
  }
};

// The columns the request fills in. Any column not listed, OBEN or KOFUWEB for example, must come
// from the template.
const std::set<std::string> kSetColumns = {
    "KOEN", "RTEN", "SUEN",       "TIPOSUC", "NOKOEN", "NOKOENAMP",
    "GIEN", "FOEN", "EMAILCOMER", "EMAIL",   "PAEN",   "CIEN",
    "CMEN", "DIEN", "FECREEN",    "ZOEN"};

// The tax id 7.654.321-0 gives KOEN "07654321": its digits without the check digit, zero-padded to
// eight and then blank-padded to the column width.
TEST_F(WebEntitiesTest, CustomerIsACopyOfTheTemplateWithItsContact) {
  Start(kExtra);
  EXPECT_EQ(Create(Request()),
            Reply("1", "La creacion de  entidad ha sido aceptada."));
  std::map<std::string, std::string> row =
      Row("SELECT * FROM MAEEN WHERE KOEN='07654321'");
  ExpectCopied(Row("SELECT * FROM MAEEN WHERE KOEN='PLANTILLAWEB'"), row,
               kSetColumns);
  // PAEN and CMEN keep the first three letters of the trimmed texts ("CHILE" gives "CHI", "
  // PROVIDENCIA " gives "PRO"). FECREEN keeps only the date, with the time zeroed.
  std::map<std::string, std::string> expected = {
      {"KOEN", "07654321     "},
      {"RTEN", "07654321  "},
      {"SUEN", "          "},
      {"TIPOSUC", "P"},
      {"NOKOEN", "Ana Rojas"},
      {"NOKOENAMP", ""},
      {"GIEN", "Particular"},
      {"FOEN", "22 333"},
      {"EMAILCOMER", "ana@correo.cl"},
      {"EMAIL", "ana@correo.cl"},
      {"PAEN", "CHI"},
      {"CIEN", "SCL"},
      {"CMEN", "PRO"},
      {"DIEN", "Calle Uno 1"},
      {"FECREEN", "2026-12-11 00:00:00.000"},
      {"ZOEN", ""},
      {"OBEN", ""},
  };
  // operator[] reads a missing column as empty. OBEN is checked here because the template's NULL
  // must come out as "".
  for (const auto& [name, value] : expected) {
    EXPECT_EQ(TrimRight(row[name]), TrimRight(value)) << name;
  }
  // CLAVECON holds TRANFOCLAV of "ana20", the first five characters of "ana2026". NOKOCON and
  // DIRECON are padded to 50 (3+47 and 11+39).
  EXPECT_EQ(Query("SELECT KOEN,RUTCONTACT,CLAVECON,NOKOCON,FONOCON,EMAILCON,"
                  "CARGOCON,AUTORIZADO,DIRECON FROM MAEENCON WHERE "
                  "KOEN='07654321'"),
            "07654321     |7654321-0   |" + TRANFOCLAV("ana20") + "|Ana" +
                std::string(47, ' ') +
                "|9|ana@correo.cl|MAGENTO|1|Calle Uno 1" +
                std::string(39, ' ') + ";");

  // The mail confirms the customer and carries no password.
  ASSERT_TRUE(sink_.WaitForMails(1));
  // Safe to index because WaitForMails(1) succeeded. The envelope lists the sender, then the
  // recipient, one per line.
  testing::SunkMail mail = sink_.Mails()[0];
  EXPECT_EQ(mail.envelope, "ventas@alerces.cl\nana@correo.cl\n");
  EXPECT_EQ(mail.Header("Subject"), "Correo Confirmacion KELMAR");
  EXPECT_EQ(mail.body,
            "Entidad confirmada: Ana Rojas\r\nFecha Confirmaci\xF3n: "
            "11/12/2026  Hora de Confirmaci\xF3n: 09:05\r\nFecha Solicitud: "
            "11/12/2026  Hora de Solicitud: 09:05\r\n" +
                kFooter);

  // The same tax id again.
  EXPECT_EQ(
      Create(Request()),
      Reply("0", "ERROR: Ya existe entidad con rut=07654321 7.654.321-0"));
}

// A branch copies the customer's own main row (SUEN empty), not the PLANTILLAWEB template.
TEST_F(WebEntitiesTest, BranchIsACopyOfTheCustomersMainRow) {
  Start(kExtra);
  // With emailctc and clavectc empty, creating the branch must add no contact row.
  std::string before = Query("SELECT COUNT(*) FROM MAEENCON");
  Request r;
  r.accion = "crearsucursal";
  r.koenini = "76111111";
  r.sucursal = "002";
  r.nombre = "El Sol Local Sur";
  r.rut = "76111111-6";
  r.ciudad = "";
  r.emailctc = "";
  r.clavectc = "";
  EXPECT_EQ(
      Create(r),
      Reply("1", "La creacion de sucursal para entidad ha sido aceptada."));
  std::map<std::string, std::string> row =
      Row("SELECT * FROM MAEEN WHERE KOEN='76111111' AND SUEN='002'");
  ExpectCopied(Row("SELECT * FROM MAEEN WHERE KOEN='76111111' AND SUEN=''"),
               row, kSetColumns);
  EXPECT_EQ(row["TIPOSUC"], "S");
  EXPECT_EQ(TrimRight(row["RTEN"]), "76111111");
  EXPECT_EQ(TrimRight(row["NOKOEN"]), "El Sol Local Sur");
  EXPECT_EQ(TrimRight(row["CIEN"]), "");
  // KOFUWEB is not among kSetColumns, so it comes from the main row unchanged.
  EXPECT_EQ(TrimRight(row["KOFUWEB"]), "V01");  // copied
  EXPECT_EQ(Query("SELECT COUNT(*) FROM MAEENCON"), before);

  // An existing branch: the insert fails and nothing is written.
  std::string counts = Counts();
  // Branch 001 already exists, and the database's duplicate-key message is passed back inside the
  // reply.
  r.sucursal = "001";
  EXPECT_EQ(
      Create(r),
      Reply("0",
            "ERROR AL INTENTAR CONFIRMAR CREACION Cannot insert duplicate "
            "key row in object 'dbo.MAEEN'. The duplicate key value is "
            "not allowed."));
  EXPECT_EQ(Counts(), counts);
  EXPECT_TRUE(sink_.Mails().empty());
}

// Each case is refused with code "0". Afterwards the tables are unchanged and no mail has gone
// out.
TEST_F(WebEntitiesTest, RefusalsWriteNothing) {
  Start(kExtra);
  std::string counts = Counts();
  // Starts from the valid defaults and applies a single change, so each refusal has one cause.
  auto with = [](auto change) {
    Request r;
    change(r);
    return r;
  };
  struct {
    Request request;
    std::string mensaje;
  } cases[] = {
      {with([](Request& r) { r.accion = "crearcliente"; }),
       "ERROR: accion no contemplada"},
      {with([](Request& r) { r.rut = "7654321"; }),
       "ERROR RUT DE ENTIDAD NO VALIDO"},
      {with([](Request& r) { r.rut = "123456789-0"; }),
       "ERROR RUT DE ENTIDAD NO VALIDO"},
      {with([](Request& r) { r.clavectc = "ana1"; }),
       "clave debe tener al menos 5 caracteres"},
      {with([](Request& r) {
         // No customer 99999999 exists to act as the template.
         r.accion = "crearsucursal";
         r.koenini = "99999999";
       }),
       "ERROR: Entidad plantilla KOEN=99999999 no existe."},
      {with([](Request& r) { r.rut = "76.111.111-6"; }),
       "ERROR: Ya existe entidad con rut=76111111 76.111.111-6"},
      {with([](Request& r) { r.rut = "72222222-K"; }),
       "ERROR: Ya existe entidad con koen=72222222"},
      {with([](Request& r) {
         // 73333333 has only branch 001 and no main row to copy.
         r.accion = "crearsucursal";
         r.koenini = "73333333";
       }),
       "ERROR ENTIDAD TEMPLATE NO EXISTE EN KELMAR, CORRIJA Y REINTENTE<br>"},
      {with([](Request& r) { r.emailctc = "compras@elsol.cl"; }),
       "ERROR: Ya existe contacto con email=compras@elsol.cl"},
      // The contact does not fit its row: the customer goes too.
      {with([](Request& r) { r.rutctc = "1234567890123-4"; }),
       "ERROR AL INTENTAR CONFIRMAR CREACION String or binary data would be "
       "truncated."},
  };
  for (const auto& c : cases) {
    // On failure, the request text is printed alongside the mismatch.
    EXPECT_EQ(Create(c.request), Reply("0", c.mensaje)) << c.request.Json();
  }
  EXPECT_EQ(Counts(), counts);
  EXPECT_TRUE(sink_.Mails().empty());
}

TEST_F(WebEntitiesTest, WithASessionKeyBranchesNeedTheCustomersSession) {
  // Adding a session key to the settings makes branch creation require a session.
  Start(kExtra, "SESIONWEB.CLAVE=clave-de-sesiones-de-prueba\r\n");
  std::string login =
      Json(R"({"consulta":"LOGINCONTACTO","maquina":"DEMO-PDA-01","uuid":1,)"
           R"("datos":{"email":"compras@elsol.cl","clave":"sol2026"}})");
  std::string session = testing::SessionIdOf(login);
  ASSERT_FALSE(session.empty()) << login;
  // Signed ids contain a '.'; without one, the check this test is about does not apply.
  if (session.find('.') == std::string::npos) {
    GTEST_SKIP() << "this build hands out unsigned session ids";
  }
  Request branch;
  branch.accion = "crearsucursal";
  branch.koenini = "76111111";
  branch.sucursal = "002";
  branch.rut = "76111111-6";
  EXPECT_EQ(Create(branch), Reply("0", "Sesion no valida"));
  std::string with_session = branch.Json();
  // Places the sesion field at the top level, just before "accion".
  with_session.insert(with_session.find("\"accion\""),
                      "\"sesion\":\"" + session + "\",");
  EXPECT_EQ(
      Json(with_session),
      Reply("1", "La creacion de sucursal para entidad ha sido aceptada."));
  // A new customer needs no session.
  EXPECT_EQ(Create(Request()),
            Reply("1", "La creacion de  entidad ha sido aceptada."));
}

TEST_F(WebEntitiesTest, BlankTemplateSettingNamesNoCustomer) {
  // With the template setting blank, the server looks up the customer NOEXISTE as its template and
  // reports that it does not exist.
  Start(kExtra, "ENTIDAD MAGENTO=\r\n");
  EXPECT_EQ(Create(Request()),
            Reply("0", "ERROR: Entidad plantilla KOEN=NOEXISTE no existe."));
}

}  // namespace
}  // namespace kelmar
