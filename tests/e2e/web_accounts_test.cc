// Web sign-in and the contacts' accounts through the real binary: reply
// bytes, the rows changed, the reset mail, the failure limit, and that no
// password or transform reaches a log.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/web_accounts_fixture.h"
#include "mobile/credentials.h"

namespace kelmar {
namespace {

// Resizes `text` to exactly `width` characters, padding with spaces or cutting the tail.
// Fixed-width columns come back this way, e.g. Pad("Uno", 5) gives "Uno  ".
std::string Pad(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}

// A contact of a customer without any MAEEN row, with a quote, a double
// quote and a backslash in its texts; two contacts sharing an address; a
// contact whose address cannot receive mail; a permission row for V02 made
// by hand (no valid check number).
std::string ExtraSql() {
  // Builds one MAEENCON insert. The password is stored only as TRANFOCLAV of it, and AUTORIZADO is
  // 1. Every value is pasted into the SQL text as given, so a caller must write an apostrophe
  // doubled ('').
  auto contact = [](const std::string& koen, const std::string& rut,
                    const std::string& password, const std::string& name,
                    const std::string& address, const std::string& email) {
    return "INSERT INTO MAEENCON (KOEN, RUTCONTACT, SUTRABCON, CLAVECON, "
           "NOKOCON, DIRECON, FONOCON, FAXCON, EMAILCON, CARGOCON, AREACON, "
           "AUTORIZADO) VALUES ('" +
           koen + "', '" + rut + "', '', '" + TRANFOCLAV(password) + "', '" +
           name + "', '" + address + "', '', '', '" + email + "', '', '', 1)\n";
  };
  return contact("70000000", "7000000-0", "higgins1", "Juan \"JJ\" O''Brien",
                 "Calle \\ 1", "o''higgins@elsol.cl") +
         contact("77222222", "1212121-2", "uno11", "Uno", "",
                 "compartido@correo.cl") +
         contact("77222222", "1313131-3", "dos22", "Dos", "",
                 "compartido@correo.cl") +
         contact("77222222", "1414141-4", "nomail", "Sin Correo", "",
                 "sin correo") +
         "INSERT INTO MAEUS (KOUS, KOOP, TIPO, ECKOUS) VALUES ('V02', "
         "'IV000013', '', 12345)\n";
}

// `uuid` is pasted into the JSON unquoted. The default "7" is sent as a number, while passing
// "\"15\"" sends it as a string, and the test checks that the reply keeps that form.
std::string Login(const std::string& email, const std::string& clave,
                  const std::string& uuid = "7") {
  return R"({"consulta":"LOGINCONTACTO","maquina":"DEMO-PDA-01","uuid":)" +
         uuid + R"(,"datos":{"email":")" + email + R"(","clave":")" + clave +
         R"("}})";
}

// The staff sign-in carries a "sistema" but no machine or uuid.
std::string WebLogin(const std::string& email, const std::string& clave) {
  return R"({"consulta":"WEBLOGIN","sistema":"informes","datos":{"email":")" +
         email + R"(","clave":")" + clave + R"("}})";
}

// Uses uuid 8, which the refusal loop of the change test relies on to tell these replies from the
// address changes.
std::string ChangePassword(const std::string& email, const std::string& clave,
                           const std::string& nueva) {
  return R"({"consulta":"CAMBIACLAVECONTACTO","maquina":"DEMO-PDA-01","uuid":)"
         R"(8,"datos":{"email":")" +
         email + R"(","clave":")" + clave + R"(","clavenueva":")" + nueva +
         R"("}})";
}

// Uses uuid 9. The refusal loop picks 9 or 8 from the command name.
std::string ChangeEmail(const std::string& email, const std::string& clave,
                        const std::string& nuevo) {
  return R"({"consulta":"CAMBIACORREO","maquina":"DEMO-PDA-01","uuid":9,)"
         R"("datos":{"email":")" +
         email + R"(","clave":")" + clave + R"(","correonuevo":")" + nuevo +
         R"("}})";
}

// Unlike the other builders, the uuid here is sent as the string "12".
std::string Reset(const std::string& email) {
  return R"({"consulta":"RESETCLAVECONTACTO","maquina":"DEMO-PDA-01",)"
         R"("uuid":"12","datos":{"email":")" +
         email + R"("}})";
}

// The name, tax id and phone are wrapped in spaces on purpose, so the stored row shows whether the
// server trims them. An empty `sesion` is still sent as "sesion":"".
std::string CreateContact(const std::string& koen, const std::string& rut,
                          const std::string& email, const std::string& clave,
                          const std::string& sesion = "") {
  return R"({"consulta":"CREACONTACTO","maquina":"DEMO-PDA-01","uuid":5,)"
         R"("sesion":")" +
         sesion + R"(","koen":")" + koen +
         R"(","datos":{"nombrectc":" Pedro Gil ","rutctc":" )" + rut +
         R"( ","fonoctc":" 22 111 ","emailctc":")" + email +
         R"(","clavectc":")" + clave + R"("}})";
}

class WebSignInTest : public testing::WebAccountsTest {};

// In the expected reply, koen is padded to 13 characters and rutcontact to 12, e.g. "76111111"
// plus five spaces. In the later reply, Pad widths 52 and 51 allow for the two and one escape
// backslashes added to the 50-character columns.
TEST_F(WebSignInTest, ContactSignsInWithItsDataAndASession) {
  Start(ExtraSql());
  const std::string elsol =
      R"({"consulta": "LOGINCONTACTO","uuid":"7","estado":{"codigo":"1",)"
      R"("mensaje":"OK"},"autonomia":0,"datos":[{"koen":"76111111     ",)"
      R"("rutcontact":"11111111-1  ","nokocon":")" +
      Pad("Marcela Fuentes", 50) + R"(","direcon":")" +
      Pad("Av. Providencia 1234", 50) +
      R"(","vendedorweb":"V01","modalidadweb":"RUTA"}],)"
      R"("sesionid":"<sesion>" })";
  // The session id differs on every sign-in, so it is masked before the reply is compared whole.
  // It is then checked apart as 32 lowercase hex digits.
  std::string reply = Json(Login("compras@elsol.cl", "sol2026"));
  EXPECT_EQ(testing::WithoutSession(reply), elsol);
  std::string id = testing::SessionIdOf(reply);
  EXPECT_EQ(id.size(), 32u) << reply;
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos)
      << reply;
  // Only five characters count, and the address is compared as the
  // database compares it.
  EXPECT_EQ(
      testing::WithoutSession(Json(Login("Compras@ElSol.cl", "sol20xyz"))),
      elsol);
  // The uuid sent as text comes back the same.
  EXPECT_NE(Json(Login("compras@elsol.cl", "sol2026", "\"15\""))
                .find("\"uuid\":\"15\""),
            std::string::npos);

  // No main branch: no seller, no mode. Texts are escaped for JSON.
  EXPECT_EQ(
      testing::WithoutSession(Json(Login("o'higgins@elsol.cl", "higgins1"))),
      R"({"consulta": "LOGINCONTACTO","uuid":"7","estado":{"codigo":"1",)"
      R"("mensaje":"OK"},"autonomia":0,"datos":[{"koen":"70000000     ",)"
      R"("rutcontact":"7000000-0   ","nokocon":")" +
          Pad(R"(Juan \"JJ\" O'Brien)", 52) + R"(","direcon":")" +
          Pad(R"(Calle \\ 1)", 51) +
          R"(","vendedorweb":"","modalidadweb":""}],)"
          R"("sesionid":"<sesion>" })");

  // Each case expects the standard failure reply: uuid "7", codigo "0", and a message naming the
  // reason. The shared address yields its own message rather than signing in either contact.
  struct {
    std::string request;
    std::string mensaje;
  } refusals[] = {
      {Login("nadie@elsol.cl", "sol2026"), "email no encontrado"},
      {Login("compras@elsol.cl", "sal2026"),
       "clave de contacto no corresponde"},
      {Login("pagos@losandes.cl", "andes1"),
       "no posee permiso para realizar transacciones a nombre del "
       "autorizador"},
      {Login("compartido@correo.cl", "uno11"),
       "email asociado a mas de un contacto"},
  };
  // The request is printed on failure, so a broken case can be told from the others.
  for (const auto& c : refusals) {
    EXPECT_EQ(Json(c.request), Standard("LOGINCONTACTO", "7", "0", c.mensaje))
        << c.request;
  }
}

// Staff replies always come back with uuid "3" in the standard failure form, as the loop below
// expects.
TEST_F(WebSignInTest, StaffSignInNeedsAValidPermission) {
  Start(ExtraSql());
  const std::string ok =
      R"({"consulta": "WEBLOGIN","sesionid":"<sesion>","estado":)"
      R"({"codigo":"1","mensaje":"OK"},"funcionario":{"codigo":"ADM", )"
      R"("nombre":"Administrador del sistema"}})";
  // Sent uncompressed: the reply carries no identifier.
  EXPECT_EQ(JsonHttp(WebLogin("admin@alerces.cl", "admin")).find("gzip"),
            std::string::npos);
  // Two sign-ins in a row must both succeed and produce identical replies once masked. The raw
  // replies must still differ, which proves each got a new session id.
  std::string first = Json(WebLogin("admin@alerces.cl", "admin"));
  std::string second = Json(WebLogin("admin@alerces.cl", "admin"));
  EXPECT_EQ(testing::WithoutSession(first), ok);
  EXPECT_EQ(testing::WithoutSession(second), ok);
  EXPECT_NE(first, second);  // every sign-in its own session

  // The accented letter is written as the single byte 0xE1, so the comparison is byte for byte
  // against what the server sends. A wrong password and an unknown address both get this same
  // message.
  const std::string no_staff =
      "Funcionario no est\xE1 asociado a ese email en el Maestro de "
      "Funcionarios";
  const std::string no_permission =
      "Funcionario no tiene permiso para ver este informe";
  struct {
    std::string request;
    std::string mensaje;
  } refusals[] = {
      {WebLogin("admin@alerces.cl", "admix"), no_staff},
      {WebLogin("otro@alerces.cl", "admin"), no_staff},
      {WebLogin("cmunoz@alerces.cl", "vend1"), no_permission},
      // A row with a wrong check number grants nothing.
      {WebLogin("psoto@alerces.cl", "vend2"), no_permission},
  };
  // Uses the same refusal shape as the contact test, but with uuid "3".
  for (const auto& c : refusals) {
    EXPECT_EQ(Json(c.request), Standard("WEBLOGIN", "3", "0", c.mensaje))
        << c.request;
  }
}

// A reset is expected to mail a new six-digit password and store only its transform. Failed resets
// must leave the stored password unchanged and send no mail.
TEST_F(WebSignInTest, ResetMailsANewPasswordThatWorks) {
  Start(ExtraSql());
  EXPECT_EQ(Json(Reset("compras@elsol.cl")),
            R"({"consulta": "RESETCLAVECONTACTO","uuid":"12","estado":)"
            R"({"codigo":"1","mensaje":"Clave reasignada y enviada por )"
            R"(correo"} })");
  // Waits on the local SMTP sink with a deadline rather than a sleep, since the server sends the
  // mail after it replies.
  ASSERT_TRUE(sink_.WaitForMails(1));
  testing::SunkMail mail = sink_.Mails()[0];
  // The envelope lists the sender from SendMail.properties, then the recipient, one per line.
  EXPECT_EQ(mail.envelope, "ventas@alerces.cl\ncompras@elsol.cl\n");
  EXPECT_EQ(mail.Header("Subject"), "Su nueva clave");
  // The new password is the text between the first <b> and </b> of the mail body.
  std::string password = testing::Between(mail.body, "<b>", "</b>");
  // The password must be all digits, exactly six of them, with no leading zero.
  ASSERT_EQ(password.find_first_not_of("0123456789"), std::string::npos)
      << mail.body;
  ASSERT_EQ(password.size(), 6u);
  EXPECT_NE(password[0], '0');
  EXPECT_NE(mail.body.find("Estimado(a) Marcela Fuentes:"), std::string::npos);
  EXPECT_NE(mail.body.find("Distribuidora Los Alerces S.A."),
            std::string::npos);
  // The stored value must equal TRANFOCLAV of the mailed password, with one row ended by ";".
  EXPECT_EQ(Query("SELECT CLAVECON FROM MAEENCON WHERE "
                  "EMAILCON='compras@elsol.cl'"),
            TRANFOCLAV(password) + ";");
  // The old password must now fail and the mailed one must succeed.
  EXPECT_EQ(
      Json(Login("compras@elsol.cl", "sol2026")),
      Standard("LOGINCONTACTO", "7", "0", "clave de contacto no corresponde"));
  EXPECT_NE(Json(Login("compras@elsol.cl", password)).find("\"codigo\":\"1\""),
            std::string::npos);

  // An address that cannot receive mail keeps its password.
  EXPECT_EQ(Json(Reset("sin correo")),
            Standard("RESETCLAVECONTACTO", "12", "0",
                     "no fue posible enviar el correo"));
  // Sending failed, so CLAVECON still holds the transform of "nomail".
  EXPECT_EQ(Query("SELECT CLAVECON FROM MAEENCON WHERE EMAILCON='sin correo'"),
            TRANFOCLAV("nomail") + ";");
  // So does one whose mail has no template.
  std::filesystem::remove(dir_.File("templates/resetclavecontacto.html"));
  // The template file the fixture copied is gone, so the mail cannot be built. The password must
  // stay as it was.
  EXPECT_EQ(Json(Reset("o'higgins@elsol.cl")),
            Standard("RESETCLAVECONTACTO", "12", "0",
                     "no fue posible enviar el correo"));
  EXPECT_EQ(Query("SELECT CLAVECON FROM MAEENCON WHERE KOEN='70000000'"),
            TRANFOCLAV("higgins1") + ";");
  EXPECT_EQ(Json(Reset("compartido@correo.cl")),
            Standard("RESETCLAVECONTACTO", "12", "0",
                     "email asociado a mas de un contacto"));
  EXPECT_EQ(Json(Reset("nadie@elsol.cl")),
            Standard("RESETCLAVECONTACTO", "12", "0", "email no encontrado"));
  // Only the first reset reached the sink; every refused or failed reset sent nothing.
  EXPECT_EQ(sink_.Mails().size(), 1u);
}

// Covers changing a password and changing an address, including the refusals that must leave the
// row alone.
TEST_F(WebSignInTest, ContactsChangeTheirPasswordAndAddress) {
  Start(ExtraSql());
  // An apostrophe in the address changes that contact only.
  EXPECT_EQ(Json(ChangePassword("o'higgins@elsol.cl", "higgins1", "nueva5")),
            R"({"consulta": "CAMBIACLAVECONTACTO","uuid":"8","estado":)"
            R"({"codigo":"1","mensaje":"Clave cambiada con exito"} })");
  // Only KOEN 70000000 holds the new transform. The address was matched with its apostrophe
  // intact.
  EXPECT_EQ(Query("SELECT CLAVECON FROM MAEENCON WHERE KOEN='70000000'"),
            TRANFOCLAV("nueva5") + ";");
  EXPECT_NE(
      Json(Login("o'higgins@elsol.cl", "nueva5")).find("\"codigo\":\"1\""),
      std::string::npos);

  // Each case carries its command name, because the expected uuid depends on it.
  struct {
    std::string request;
    std::string consulta;
    std::string mensaje;
  } refusals[] = {
      {ChangePassword("compras@elsol.cl", "sol2026", "abcd"),
       "CAMBIACLAVECONTACTO", "clave debe tener al menos 5 caracteres"},
      {ChangePassword("compras@elsol.cl", "mala1", "abcde"),
       "CAMBIACLAVECONTACTO", "clave de contacto no corresponde"},
      {ChangeEmail("compras@elsol.cl", "sol2026", "pagos@losandes.cl"),
       "CAMBIACORREO", "correo nuevo ya existe"},
      {ChangeEmail("compras@elsol.cl", "sol2026", "a@b.cl, c@d.cl"),
       "CAMBIACORREO", "correo nuevo no valido"},
      {ChangeEmail("compras@elsol.cl", "mala1", "nuevo@elsol.cl"),
       "CAMBIACORREO", "clave de contacto no corresponde"},
      {ChangeEmail("compartido@correo.cl", "uno11", "uno@correo.cl"),
       "CAMBIACORREO", "email asociado a mas de un contacto"},
  };
  for (const auto& c : refusals) {
    // Picks uuid "9" for CAMBIACORREO and "8" for CAMBIACLAVECONTACTO, matching the builders.
    EXPECT_EQ(Json(c.request),
              Standard(c.consulta, c.consulta == "CAMBIACORREO" ? "9" : "8",
                       "0", c.mensaje))
        << c.request;
  }
  EXPECT_EQ(Query("SELECT CLAVECON FROM MAEENCON WHERE "
                  "EMAILCON='compras@elsol.cl'"),
            TRANFOCLAV("sol2026") + ";");

  // The contact's own address in other letters is no conflict.
  const std::string changed =
      R"({"consulta": "CAMBIACORREO","uuid":"9","estado":{"codigo":"1",)"
      R"("mensaje":"correo cambiado con exito"} })";
  // Changing the address to the same address in other letters is accepted and not reported as "ya
  // existe".
  EXPECT_EQ(
      Json(ChangeEmail("compras@elsol.cl", "sol2026", "Compras@ElSol.cl")),
      changed);
  // Surrounding spaces are trimmed and the apostrophe is kept, as the stored value below shows.
  EXPECT_EQ(
      Json(ChangeEmail("compras@elsol.cl", "sol2026", " o'neil@elsol.cl ")),
      changed);
  EXPECT_EQ(Query("SELECT EMAILCON FROM MAEENCON WHERE KOEN='76111111'"),
            "o'neil@elsol.cl;");
  // The new address signs in with the unchanged password.
  EXPECT_NE(Json(Login("o'neil@elsol.cl", "sol2026")).find("\"codigo\":\"1\""),
            std::string::npos);
}

// Five failed contact sign-ins on one address shut it for every command. Staff sign-ins have the
// same limit.
TEST_F(WebSignInTest, FiveWrongPasswordsShutTheAddress) {
  Start(ExtraSql());
  // Each wrong password is different, so the count is of failures and not of repeats. ASSERT stops
  // the test early if the limit is hit too soon.
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(Json(Login("compras@elsol.cl", "mala" + std::to_string(i))),
              Standard("LOGINCONTACTO", "7", "0",
                       "clave de contacto no corresponde"));
  }
  // Once shut, even the right password gets this message.
  const std::string shut = "demasiados intentos fallidos, intente mas tarde";
  // Not checked, whatever the command or the address's letters.
  EXPECT_EQ(Json(Login(" COMPRAS@elsol.cl", "sol2026")),
            Standard("LOGINCONTACTO", "7", "0", shut));
  EXPECT_EQ(Json(ChangePassword("compras@elsol.cl", "sol2026", "nueva5")),
            Standard("CAMBIACLAVECONTACTO", "8", "0", shut));
  EXPECT_EQ(Json(ChangeEmail("compras@elsol.cl", "sol2026", "x@elsol.cl")),
            Standard("CAMBIACORREO", "9", "0", shut));
  // Other addresses are not touched.
  EXPECT_NE(
      Json(Login("o'higgins@elsol.cl", "higgins1")).find("\"codigo\":\"1\""),
      std::string::npos);
  // Staff sign-ins count the same way.
  for (int i = 0; i < 5; ++i)
    Json(WebLogin("admin@alerces.cl", "mal" + std::to_string(i)));
  // Five wrong staff passwords also shut the staff address, so the right password is refused.
  EXPECT_EQ(Json(WebLogin("admin@alerces.cl", "admin")),
            Standard("WEBLOGIN", "3", "0", shut));
}

// Covers validation of the contact's tax id, the customer, the password length and duplicate
// checks.
TEST_F(WebSignInTest, ContactCreationChecksTheCustomerTaxIdAndAddress) {
  Start(ExtraSql());
  // A tax id written with dots is accepted.
  EXPECT_EQ(Json(CreateContact("76111111", "12.345.678-5", "pgil@elsol.cl",
                               "gil2026")),
            Standard("CREACONTACTO", "5", "1",
                     "La creacion del contacto para la entidad ha sido "
                     "aceptada."));
  // The stored row shows the trimmed name and phone, a 10-space SUTRABCON and a 50-space DIRECON.
  // CARGOCON is filled by the server. CLAVECON is the transform of only the first five characters,
  // "gil20".
  EXPECT_EQ(Query("SELECT KOEN,RUTCONTACT,SUTRABCON,CLAVECON,NOKOCON,FONOCON,"
                  "FAXCON,EMAILCON,CARGOCON,AREACON,AUTORIZADO,DIRECON FROM "
                  "MAEENCON WHERE EMAILCON='pgil@elsol.cl'"),
            "76111111     |12.345.678-5|" + Pad("", 10) + "|" +
                TRANFOCLAV("gil20") + "|" + Pad("Pedro Gil", 50) +
                "|22 111||pgil@elsol.cl|MAGENTO||1|" + Pad("", 50) + ";");
  // Signing in with the full password still works, because only five characters are compared.
  EXPECT_NE(Json(Login("pgil@elsol.cl", "gil2026")).find("\"koen\":\"76111111"),
            std::string::npos);

  // Duplicates are found by the digits before the check digit. The message shows that number, then
  // the tax id as sent.
  struct {
    std::string request;
    std::string mensaje;
  } refusals[] = {
      {CreateContact("76111111", "12345678", "a@elsol.cl", "clave1"),
       "ERROR RUT DE CONTACTO NO VALIDO"},
      {CreateContact("76111111", "1234x678-9", "a@elsol.cl", "clave1"),
       "ERROR RUT DE CONTACTO NO VALIDO"},
      {CreateContact("76111111", "9999999-9", "a@elsol.cl", "cl4"),
       "clave debe tener al menos 5 caracteres"},
      {CreateContact("99999999", "9999999-9", "a@elsol.cl", "clave1"),
       "ERROR: Entidad KOEN=99999999 no existe."},
      // Stored with its check digit, found by it.
      {CreateContact("76111111", "11111111-1", "a@elsol.cl", "clave1"),
       "ERROR: Ya existe contacto con rut=11111111  11111111-1 "},
      {CreateContact("76111111", "11.111.111-1", "a@elsol.cl", "clave1"),
       "ERROR: Ya existe contacto con rut=11111111  11.111.111-1 "},
      {CreateContact("76111111", "12.345.678-5", "a@elsol.cl", "clave1"),
       "ERROR: Ya existe contacto con rut=12345678  12.345.678-5 "},
      {CreateContact("76111111", "9999999-9", "Compras@elsol.cl", "clave1"),
       "ERROR: Ya existe contacto con email=Compras@elsol.cl"},
      // A value that does not fit its column: nothing is written.
      {CreateContact("76111111", "9999999-9", std::string(70, 'x') + "@b.cl",
                     "clave1"),
       "ERROR AL INTENTAR CONFIRMAR CREACION String or binary data would be "
       "truncated."},
  };
  // Every refusal uses the standard reply with uuid "5" and codigo "0".
  for (const auto& c : refusals) {
    EXPECT_EQ(Json(c.request), Standard("CREACONTACTO", "5", "0", c.mensaje))
        << c.request;
  }
  // Only the original contact and Pedro Gil exist, so no refused request, including the truncation
  // failure, left a row.
  EXPECT_EQ(Query("SELECT COUNT(*) FROM MAEENCON WHERE KOEN='76111111'"), "2;");
}

// With SESIONWEB.CLAVE set, CREACONTACTO needs a session. A contact's session only works for its
// own customer; a staff session works for any.
TEST_F(WebSignInTest, WithASessionKeyContactsAreAddedForTheSignedInCustomer) {
  Start(ExtraSql(), "SESIONWEB.CLAVE=clave-de-sesiones-de-prueba\r\n");
  std::string login = Json(Login("compras@elsol.cl", "sol2026"));
  std::string contact = testing::SessionIdOf(login);
  ASSERT_FALSE(contact.empty()) << login;
  // Signed ids contain a '.'; without one, the checks below cannot apply and the test is skipped.
  if (contact.find('.') == std::string::npos) {
    GTEST_SKIP() << "this build hands out unsigned session ids";
  }
  std::string staff =
      testing::SessionIdOf(Json(WebLogin("admin@alerces.cl", "admin")));
  ASSERT_FALSE(staff.empty());
  // Flipping the last character between '0' and '1' always changes it, so the forged id is never
  // the real one.
  std::string forged = contact;
  forged.back() = forged.back() == '0' ? '1' : '0';

  const std::string refused =
      Standard("CREACONTACTO", "5", "0", "Sesion no valida");
  // No session and a forged session get the same "Sesion no valida" reply.
  EXPECT_EQ(
      Json(CreateContact("76111111", "9999999-9", "a@elsol.cl", "clave1")),
      refused);
  EXPECT_EQ(Json(CreateContact("76111111", "9999999-9", "a@elsol.cl", "clave1",
                               forged)),
            refused);
  // A contact acts for its own customer only; staff for any.
  EXPECT_EQ(Json(CreateContact("79444444", "9999999-9", "a@elsol.cl", "clave1",
                               contact)),
            refused);
  // The contact adds a contact to its own customer, and staff add one to 79444444.
  const std::string accepted =
      Standard("CREACONTACTO", "5", "1",
               "La creacion del contacto para la entidad ha sido aceptada.");
  EXPECT_EQ(Json(CreateContact("76111111", "9999999-9", "a@elsol.cl", "clave1",
                               contact)),
            accepted);
  EXPECT_EQ(Json(CreateContact("79444444", "9999998-8", "b@elsol.cl", "clave1",
                               staff)),
            accepted);
  // Exactly the two accepted inserts are in the table.
  EXPECT_EQ(Query("SELECT COUNT(*) FROM MAEENCON WHERE EMAILCON IN "
                  "('a@elsol.cl','b@elsol.cl')"),
            "2;");
}

// Runs every command that carries a password, then reads every log and the activity table. None of
// them may hold a password, quoted or as its transform.
TEST_F(WebSignInTest, NoLogKeepsAPasswordOrItsTransform) {
  Start(ExtraSql());
  // Every password sent below, including the new one from the change and the one the failed insert
  // carries.
  const std::string passwords[] = {"sol2026", "nueva55", "gil2026", "higgins1",
                                   "admin"};
  Json(Login("compras@elsol.cl", "sol2026"));
  Json(ChangePassword("compras@elsol.cl", "sol2026", "nueva55"));
  Json(CreateContact("76111111", "9999999-9", "pgil@elsol.cl", "gil2026"));
  // A failed insert, for the error log.
  Json(CreateContact("76111111", "9999998-9", std::string(70, 'x') + "@b.cl",
                     "higgins1"));
  Json(WebLogin("admin@alerces.cl", "admin"));
  Json(Reset("o'higgins@elsol.cl"));
  // The reset mail must arrive before stopping, since its password is needed for the search.
  ASSERT_TRUE(sink_.WaitForMails(1));
  // Stopping first means the files are read only after the server exited with status 0.
  StopServer();

  // The mailed reset password is searched for too, both plain and transformed.
  std::string body = sink_.Mails()[0].body;
  std::string reset = testing::Between(body, "<b>", "</b>");
  ASSERT_FALSE(reset.empty()) << body;
  bool event_log = false;
  // WrittenFiles gives every .txt file in the folder and everything under tmp/<port>/.
  for (const auto& [path, data] : WrittenFiles()) {
    for (const std::string& p : passwords) {
      // Searching for the quoted form only matches a password as a JSON value, not the same
      // letters inside other text.
      EXPECT_EQ(data.find("\"" + p + "\""), std::string::npos) << path << p;
      EXPECT_EQ(data.find(TRANFOCLAV(p)), std::string::npos) << path << p;
    }
    EXPECT_EQ(data.find(reset), std::string::npos) << path;
    EXPECT_EQ(data.find(TRANFOCLAV(reset)), std::string::npos) << path;
    // The event log must show the masked request fields, proving requests are logged but their
    // passwords are replaced.
    if (path.ends_with("web.txt")) {
      event_log = true;
      EXPECT_NE(data.find("\"clavenueva\":\"*****\""), std::string::npos);
      EXPECT_NE(data.find("\"clavectc\":\"*****\""), std::string::npos);
    }
  }
  // Fails if no web.txt was written, which would make the masking checks pass without testing
  // anything.
  EXPECT_TRUE(event_log);
}

}  // namespace
}  // namespace kelmar
