// The settings page on an embedded database and real files: what a save
// writes and refuses, the stale page, the test mail, and the sellers'
// numbering (derivation, checks and one transaction).
#include "admin/settings_page.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <memory>

#include "admin/numbering_table.h"
#include "admin/settings_file.h"
#include "core/context.h"
#include "core/logs.h"
#include "core/settings.h"
#include "db/engine/connection.h"
#include "db/sql_helpers.h"
#include "platform/clock.h"
#include "platform/ini.h"
#include "platform/text1252.h"
#include "support/smtp_sink.h"
#include "support/temp_dir.h"
#include "unit/admin/form_post.h"

namespace kelmar {
namespace {

using testing::FormPost;
using testing::TempDir;

// True when part occurs anywhere in text.
bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Each test gets a fresh temporary folder holding the embedded database, the INI files and the
// log. The context and the console environment point at that folder.
class SettingsPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The database file lives in the test's folder, so it goes when TempDir is removed.
    ASSERT_TRUE(
        OpenEmbeddedConnection(dir_.File("erp.db"), &clock_, &db_).ok());
    // ctx_ only borrows the connection; db_ keeps ownership.
    ctx_.odbc = db_.get();
    ctx_.clock = &clock_;
    ctx_.logs = &logs_;
    ctx_.workdir = dir_.path();
    // Company 01 decides which warehouses the page lists and which orders count in the used-number
    // check.
    ctx_.empresa = "01";
    env_.ctx = &ctx_;
    env_.workdir = dir_.path();
    // Each table carries only the columns the page reads.
    Sql("CREATE TABLE CONFIGP (EMPRESA char(2) NOT NULL, RAZON varchar(50) "
        "NULL)");
    Sql("INSERT INTO CONFIGP VALUES ('01','Kelmar Demo')");
    // A name with markup, to check that company names are escaped.
    Sql("INSERT INTO CONFIGP VALUES ('02','Otra <b>S.A.</b>')");
    Sql("CREATE TABLE TABTIDO (TIDO char(3) NOT NULL, NOTIDO varchar(50))");
    Sql("INSERT INTO TABTIDO VALUES ('NVV','NOTA DE VENTA')");
    Sql("CREATE TABLE TABBO (EMPRESA char(2) NOT NULL, KOSU char(3) NOT NULL,"
        " KOBO char(3) NOT NULL, NOKOBO varchar(50) NULL)");
    // One warehouse per company; only company 01's may appear on the page.
    Sql("INSERT INTO TABBO VALUES ('01','S01','B01','Central')");
    Sql("INSERT INTO TABBO VALUES ('02','S01','B09','Otra empresa')");
    // KOFU wider than VENDEDORYNOTA's VENDEDOR: seller "V0007" passes every
    // check and its insert fails, as a failing driver would.
    Sql("CREATE TABLE TABFU (KOFU varchar(5) NOT NULL, NOKOFU varchar(50) "
        "NULL, INACTIVO bit NOT NULL DEFAULT (0))");
    // The primary key pairs seller and number, so reusing a number for a seller fails at insert.
    // NUMEROFCV holds the row kind and PREFIJO the prefix.
    Sql("CREATE TABLE VENDEDORYNOTA (VENDEDOR char(3) NOT NULL, NUMERONVV "
        "char(10) NOT NULL, NUMEROFCV char(10) NULL, PREFIJO char(10) NULL, "
        "CONSTRAINT PK_VENDEDORYNOTA PRIMARY KEY (VENDEDOR, NUMERONVV))");
    // Issued documents, which the used-number check reads by company and type.
    Sql("CREATE TABLE MAEEDO (EMPRESA char(2) NOT NULL, TIDO char(3) NOT "
        "NULL, NUDO char(10) NOT NULL)");
  }

  // An ASSERT inside a helper only leaves the helper. A failed statement marks the test failed,
  // but the test runs on.
  void Sql(const std::string& sql) {
    std::string error;
    ASSERT_TRUE(EJECUTESQL(ctx_, sql, &error)) << sql << "\n" << error;
  }
  // Values are pasted into the SQL text, so test data must contain no quote.
  void Seller(const std::string& code, const std::string& name,
              int inactive = 0) {
    Sql("INSERT INTO TABFU (KOFU,NOKOFU,INACTIVO) VALUES ('" + code + "','" +
        name + "'," + std::to_string(inactive) + ")");
  }
  void Number(const std::string& seller, const std::string& number,
              const std::string& kind = "", const std::string& prefix = "") {
    // An empty kind is stored as NULL, while an empty prefix is stored as an empty string.
    Sql("INSERT INTO VENDEDORYNOTA VALUES ('" + seller + "','" + number + "'," +
        (kind.empty() ? "NULL" : "'" + kind + "'") + ",'" + prefix + "')");
  }
  // VENDEDORYNOTA as "seller|number|kind|prefix" lines, sorted.
  std::string Numbers() {
    std::vector<std::vector<std::string>> rows;
    std::string error;
    // COALESCE turns a NULL kind into an empty field, and ORDER BY keeps the output stable.
    ReadTextRows(ctx_,
                 "SELECT VENDEDOR,NUMERONVV,COALESCE(NUMEROFCV,'') AS K,"
                 "PREFIJO FROM VENDEDORYNOTA ORDER BY VENDEDOR,NUMERONVV",
                 {"VENDEDOR", "NUMERONVV", "K", "PREFIJO"}, &rows, &error);
    std::string out;
    for (const auto& r : rows) {
      // Trim drops the char padding, so an empty number reads back as nothing.
      out += Trim(r[0]) + "|" + Trim(r[1]) + "|" + Trim(r[2]) + "|" +
             Trim(r[3]) + "\n";
    }
    return out;
  }

  // The request carries the token "token", the same default FormPost::Request sends. Posts built
  // from this page therefore carry a matching token.
  ConsoleResponse Get(const std::string& path = "/configuracion") {
    ConsoleRequest r;
    r.method = "GET";
    r.path = path;
    r.csrf = "token";
    // Each save's session values are recorded in saved_, so tests can check whether the save ran
    // and with what.
    return SettingsPage(
        env_, r, [this](const SavedSessionValues& s) { saved_.push_back(s); });
  }
  ConsoleResponse Post(const FormPost& form,
                       const std::string& path = "/configuracion") {
    return SettingsPage(
        env_, form.Request(path),
        [this](const SavedSessionValues& s) { saved_.push_back(s); });
  }

  // Declaration order matters. dir_ and clock_ are built before logs_, which uses both, and db_ is
  // destroyed before dir_ removes its file.
  TempDir dir_;
  FixedClock clock_{LocalTime{2026, 12, 11, 9, 0, 0, 0, 5}};
  Logs logs_{&clock_, dir_.path()};
  std::unique_ptr<Connection> db_;
  Context ctx_;
  ConsoleEnv env_;
  std::vector<SavedSessionValues> saved_;
};

// Lines the form does not manage: a comment, a database password, a console key hash and a whole
// foreign section.
constexpr char kForeign[] =
    "; maintained by hand\r\n"
    "[Conexion]\r\n"
    "ODBC.DSN=sqlite:erp.db\r\n"
    "ODBC.PASSWORD=db-secret\r\n"
    "CONSOLA.CLAVE=pbkdf2-sha256$600000$c2FsdA==$aGFzaA==\r\n"
    "[PRUEBAS]\r\n"
    "Tiempo INKEY=0\r\n"
    "[STOCK]\r\n"
    "Aviso Stock=viejo\r\n";

TEST_F(SettingsPageTest, PageCarriesTokenAndVersionButNoPassword) {
  dir_.Write("WebSrv32.ini", kForeign);
  dir_.Write("SendMail.properties", "[MAIL]\r\nmail.pass=mail-secret\r\n");
  ConsoleResponse r = Get();
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(Contains(r.body,
                       "<input type=\"hidden\" name=\"csrf\" "
                       "value=\"token\">"));
  // The version hashes three texts: the settings file twice, then the mail file. FilesHash keeps
  // the boundaries between texts, so moving text from one file to another changes it.
  std::string version =
      FilesHash({kForeign, kForeign, "[MAIL]\r\nmail.pass=mail-secret\r\n"});
  EXPECT_TRUE(Contains(r.body, "name=\"version\" value=\"" + version + "\""));
  EXPECT_FALSE(Contains(r.body, "db-secret"));
  EXPECT_FALSE(Contains(r.body, "mail-secret"));
  // The console key hash stays off the page as well.
  EXPECT_FALSE(Contains(r.body, "pbkdf2"));
  EXPECT_FALSE(Contains(r.body, "<b>S.A.</b>"));  // names are escaped
  EXPECT_TRUE(Contains(r.body, "01 Kelmar Demo"));
  EXPECT_TRUE(Contains(r.body, "B01 Central"));  // the company's warehouses
  // B09 belongs to company 02.
  EXPECT_FALSE(Contains(r.body, "B09"));
  EXPECT_TRUE(Contains(r.body, "Guardar la configuraci\xC3\xB3n"));
  // Unknown subpaths answer 404.
  EXPECT_EQ(Get("/configuracion/otra").status, 404);
}

TEST_F(SettingsPageTest, SaveWritesOneWholeFileKeepingForeignLinesAndMode) {
  dir_.Write("WebSrv32.ini", kForeign);
  // A mode other than the default checks that the rewrite keeps it.
  ASSERT_EQ(::chmod(dir_.File("WebSrv32.ini").c_str(), 0640), 0);
  FormPost form(Get().body);
  form.Set("aviso_stock", "Nuevo aviso");
  form.Set("empresa", "02");
  ConsoleResponse r = Post(form);
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(Contains(r.body, "Su configuraci\xC3\xB3n fue grabada"));
  // A company change applies at once and asks for no restart.
  EXPECT_FALSE(Contains(r.body, "Existen cambios"));
  // The callback ran once with the new company, and the context switched at once.
  ASSERT_EQ(saved_.size(), 1u);
  EXPECT_EQ(saved_[0].empresa, "02");
  EXPECT_EQ(ctx_.empresa, "02");

  std::string text = dir_.Read("WebSrv32.ini");
  // The foreign head comes back byte for byte at the start of the file.
  EXPECT_EQ(
      text.find("; maintained by hand\r\n[Conexion]\r\n"
                "ODBC.DSN=sqlite:erp.db\r\nODBC.PASSWORD=db-secret\r\n"
                "CONSOLA.CLAVE=pbkdf2-sha256$600000$c2FsdA==$aGFzaA==\r\n"),
      0u)
      << text;
  // The edited key changes in place, inside its own section, after the foreign one.
  EXPECT_TRUE(Contains(text,
                       "[PRUEBAS]\r\nTiempo INKEY=0\r\n[STOCK]\r\n"
                       "Aviso Stock=Nuevo aviso\r\n"));
  EXPECT_EQ(ReadProfileString(dir_.File("WebSrv32.ini"), "SESION", "Empresa"),
            "02");
  struct stat st;
  ASSERT_EQ(::stat(dir_.File("WebSrv32.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // The log names the keys, never their values.
  std::string log = dir_.Read("Consola.txt");
  EXPECT_TRUE(Contains(log, "Aviso Stock")) << log;
  EXPECT_FALSE(Contains(log, "Nuevo aviso"));

  // The page after the save carries the new version: saving again works,
  // and a connection change asks for a restart.
  FormPost again(r.body);
  // This second save is possible only because the page after a save carries the new version. The
  // DSN edit then brings up the restart notice.
  again.Set("odbc_dsn", "otra");
  r = Post(again);
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(Contains(r.body,
                       "Existen cambios en la configuraci\xC3\xB3n "
                       "principal de conexi\xC3\xB3n.<br>"));
  // The password was never on the page, yet it survives the second save.
  EXPECT_EQ(
      ReadProfileString(dir_.File("WebSrv32.ini"), "Conexion", "ODBC.PASSWORD"),
      "db-secret");
}

TEST_F(SettingsPageTest, APortEditSurvivesTheNextSave) {
  dir_.Write("WebSrv32.ini", "[Conexion]\r\nIP.PUERTO=8080/\r\n");
  // The server runs on port 9090/ while the file says 8080/.
  TInicio inicio("9090/", dir_.path(), "WebSrv32.ini", &clock_, "127.0.0.1");
  // Reset at the end, because inicio is a local and ctx_ outlives the test body.
  ctx_.inicio = &inicio;
  FormPost form(Get().body);
  // The form shows the file's port, not the running one.
  EXPECT_EQ(form.Get("ip_puerto"), "8080/");
  form.Set("ip_puerto", "8081/");
  ConsoleResponse r = Post(form);
  EXPECT_TRUE(Contains(r.body, "Puerto en uso : 9090/"));
  EXPECT_TRUE(Contains(r.body, "Existen cambios"));
  // The running port is not written back over the edit.
  r = Post(FormPost(r.body));
  EXPECT_EQ(r.status, 200);
  // Posting the page again kept the edited 8081/.
  EXPECT_EQ(
      ReadProfileString(dir_.File("WebSrv32.ini"), "Conexion", "IP.PUERTO"),
      "8081/");
  ctx_.inicio = nullptr;
}

TEST_F(SettingsPageTest, StalePageAndRefusedFormWriteNothing) {
  dir_.Write("WebSrv32.ini", kForeign);
  FormPost form(Get().body);
  form.Set("aviso_stock", "desde el navegador");

  // Another writer changes the file between GET and POST, so the page's version no longer matches.
  std::string edited = std::string(kForeign) + "[GPS]\r\nActivo=SI\r\n";
  dir_.Write("WebSrv32.ini", edited);
  ConsoleResponse r = Post(form);
  // The answer is 409, and neither file is touched.
  EXPECT_EQ(r.status, 409);
  EXPECT_TRUE(Contains(r.body,
                       "La configuraci\xC3\xB3n cambi\xC3\xB3 desde "
                       "que abri\xC3\xB3 esta p\xC3\xA1gina; "
                       "rev\xC3\xADsela y grabe de nuevo"));
  EXPECT_EQ(dir_.Read("WebSrv32.ini"), edited);
  EXPECT_FALSE(dir_.Exists("SendMail.properties"));

  // The 409 page renders the file as it is now, with its new version, so a post built from it is
  // not stale.
  FormPost fresh(r.body);  // the page now shows the file as it is
  // A line break that would add a section and a key, plus a bad port: both errors come back in one
  // answer.
  fresh.Set("aviso_stock", "uno\r\n[Conexion]\r\nODBC.DSN=x");
  fresh.Set("mail_port", "25x");
  r = Post(fresh);
  EXPECT_EQ(r.status, 422);
  EXPECT_TRUE(Contains(r.body, "id=\"error-aviso_stock\""));
  EXPECT_TRUE(Contains(r.body, "id=\"error-mail_port\""));
  EXPECT_EQ(dir_.Read("WebSrv32.ini"), edited);
  // Nothing was saved, so the session callback never ran.
  EXPECT_TRUE(saved_.empty());
}

TEST_F(SettingsPageTest, FailedWriteIsReportedAndLeavesTheFile) {
  dir_.Write("WebSrv32.ini", kForeign);
  FormPost form(Get().body);
  form.Set("aviso_stock", "Nuevo aviso");
  // With the signal ignored, going over the size limit makes the write return an error instead of
  // ending the process.
  std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  // 64 bytes is less than the text being written, so the write stops part way.
  small.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The limit is restored right after the post, before any assertion or log writes more.
  ConsoleResponse r = Post(form);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_EQ(r.status, 500);
  EXPECT_TRUE(Contains(r.body,
                       "No se grab\xC3\xB3 la configuraci\xC3\xB3n: "
                       "no se pudo escribir"));
  EXPECT_FALSE(Contains(r.body, "fue grabada"));
  EXPECT_EQ(dir_.Read("WebSrv32.ini"), kForeign);
}

TEST_F(SettingsPageTest, TestMailUsesTheTypedSettingsAndSavesNothing) {
  // A local SMTP server that records what it receives.
  testing::SmtpSink sink;
  ASSERT_TRUE(sink.ok()) << sink.err();
  dir_.Write("WebSrv32.ini", kForeign);
  FormPost form(Get().body);
  form.Set("mail_host", "127.0.0.1");
  form.Set("mail_port", std::to_string(sink.port()));
  form.Set("mail_from", "kelmar@empresa.cl");
  form.Set("mail_nombre", "Servidor");
  form.Set("destinatario", "ana@correo.cl");
  form.Set("aviso_stock", "tecleado");
  // The test-mail path uses the typed mail settings without saving any of them.
  ConsoleResponse r = Post(form, "/configuracion/correo-prueba");
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(Contains(r.body, "Correo de prueba enviado a ana@correo.cl"))
      << r.body;
  ASSERT_TRUE(sink.WaitForMails(1));
  testing::SunkMail mail = sink.Mails()[0];
  EXPECT_EQ(mail.Header("Subject"), "ASUNTO DE PRUEBA");
  // The envelope lists the sender, then the recipient, one per line.
  EXPECT_EQ(mail.envelope, "kelmar@empresa.cl\nana@correo.cl\n");
  EXPECT_EQ(mail.body.find("ESTO ES UN CORREO DE PRUEBAS\r\n\r\n"), 0u);
  // Nothing saved; what was typed is still on the page.
  EXPECT_FALSE(dir_.Exists("SendMail.properties"));
  EXPECT_EQ(dir_.Read("WebSrv32.ini"), kForeign);
  // The typed values are rendered back.
  EXPECT_TRUE(Contains(r.body, "value=\"tecleado\""));
  EXPECT_TRUE(Contains(r.body, "value=\"127.0.0.1\""));

  // An unreachable server is reported with its reason.
  FormPost down(r.body);
  // A loopback port with nothing listening, so the connection fails.
  down.Set("mail_port", std::to_string(testing::FreeLoopbackPort()));
  down.Set("destinatario", "ana@correo.cl");
  r = Post(down, "/configuracion/correo-prueba");
  EXPECT_TRUE(Contains(r.body, "No se pudo enviar el correo de prueba: "))
      << r.body;
  EXPECT_TRUE(Contains(r.body, "connect")) << r.body;
  // The sink still holds only the first mail.
  EXPECT_EQ(sink.Mails().size(), 1u);
  // The failed mail is logged with its subject.
  EXPECT_TRUE(Contains(dir_.Read("Correos_con_error.txt"), "ASUNTO DE PRUEBA"));

  FormPost bad(r.body);
  // Two addresses are refused with 422.
  bad.Set("destinatario", "a@b.cl, c@d.cl");
  r = Post(bad, "/configuracion/correo-prueba");
  EXPECT_EQ(r.status, 422);
  EXPECT_TRUE(Contains(r.body, "id=\"error-destinatario\""));
}

TEST_F(SettingsPageTest, SellerNumbersAreDerivedFromTheirRows) {
  Seller("V01", "Ana");
  Seller("V02", "Luis");
  Seller("V03", "Eva");
  Seller("V04", "Noe");
  // Inactive, so left out: five rows for six sellers.
  Seller("V05", "Baja", 1);
  Seller("V06", "Sol");
  Number("V01", "A000000044");
  Number("V01", "A000000045");
  Number("V01", "0000000900");
  Number("V01", "A000000001", "nmbr-fixed", "A");
  Number("V02", "0000000123");
  Number("V02", "0000000200");
  Number("V03", "", "nmbr-fixed");
  Number("V06", "0000000007", "nmbr-fixed", "");
  std::vector<SellerNumbering> rows;
  std::string error;
  ASSERT_TRUE(LoadSellerNumbering(ctx_, &rows, &error)) << error;
  ASSERT_EQ(rows.size(), 5u);
  // Numbers and prefixes are expected at a fixed width of ten characters, padded.
  struct Want {
    const char* code;
    const char* number;
    const char* prefix;
  } want[] = {
      {"V01", "A000000045", "A         "}, {"V02", "0000000200", "          "},
      {"V03", "0000000000", "          "}, {"V04", "          ", "          "},
      {"V06", "0000000007", "          "},
  };
  // V01 gets A000000045, above both 0000000900 and its fixed row's A000000001, with prefix A. V02
  // gets the higher of 123 and 200. V03's empty fixed row gives ten zeros, V04 with no rows gives
  // ten spaces, and V06 keeps its fixed 0000000007.
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(Trim(rows[i].code), want[i].code);
    EXPECT_EQ(rows[i].number, want[i].number) << want[i].code;
    EXPECT_EQ(rows[i].prefix, want[i].prefix) << want[i].code;
  }
  // The GPS tab ticks the sellers listed in "Algunos vendedores".
  dir_.Write("WebSrv32.ini", "[GPS]\r\nAlgunos vendedores=V02;V06;\r\n");
  // A ticked seller has checked after its value; an unticked one goes straight on to its data
  // attribute.
  std::string body = Get().body;
  EXPECT_TRUE(Contains(body, "name=\"vendedores\" value=\"V02\" checked"));
  EXPECT_TRUE(Contains(body, "name=\"vendedores\" value=\"V01\" data"));
}

// Sets the number typed in row `index` of the numbering tab.
void SetRow(FormPost* form, size_t index, const std::string& number) {
  // Counts nv_numero pairs. seen++ compares before counting, so index 1 selects the second row's
  // number.
  size_t seen = 0;
  for (auto& [name, value] : form->pairs) {
    if (name == "nv_numero" && seen++ == index) value = number;
  }
}

TEST_F(SettingsPageTest, NumberingSavesThroughThePage) {
  Seller("V01", "Ana");
  Seller("V02", "Luis");
  // V02 has a history row 200 and a fixed row 150.
  Number("V02", "0000000200");
  Number("V02", "0000000150", "nmbr-fixed");
  FormPost form(Get().body);
  // The rows post in page order: V01 then V02.
  EXPECT_EQ(form.Get("nv_codigo"), "V01");
  FormPost edited = form;
  // Rows post as parallel lists matched by position. V01 gets an empty number and prefix B; V02
  // gets number 300 and no prefix.
  edited.Remove("nv_numero");
  edited.Remove("nv_prefijo");
  edited.Add("nv_numero", "");
  edited.Add("nv_numero", "300");
  edited.Add("nv_prefijo", "B");
  edited.Add("nv_prefijo", "");
  ConsoleResponse r = Post(edited, "/configuracion/numeraciones");
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(
      Contains(r.body, "Numeraciones fueron grabadas con \xC3\xA9xito"));
  // V02's old fixed row 150 became history, and the new 300 is stored zero-padded as fixed. V01's
  // row keeps an empty number.
  EXPECT_EQ(Numbers(),
            "V01||nmbr-fixed|B\n"
            "V02|0000000150|nmbr-histo|\n"
            "V02|0000000200||\n"
            "V02|0000000300|nmbr-fixed|\n");
  // The same number again meets the used-number check, not the key.
  FormPost again(Get().body);
  // Row 1 is V02, typing 300 again.
  SetRow(&again, 1, "300");
  r = Post(again, "/configuracion/numeraciones");
  // The used-number check refuses it before any insert could hit the primary key.
  EXPECT_EQ(r.status, 422);
  EXPECT_TRUE(Contains(r.body,
                       "El n\xC3\xBAmero 0000000300 ya fue usado por "
                       "este vendedor en preventas"));
  // Nothing changed: nothing written, no message.
  r = Post(FormPost(Get().body), "/configuracion/numeraciones");
  EXPECT_EQ(r.status, 200);
  EXPECT_FALSE(Contains(r.body, "Numeraciones fueron"));
  // The rows are unchanged.
  EXPECT_EQ(Numbers(),
            "V01||nmbr-fixed|B\n"
            "V02|0000000150|nmbr-histo|\n"
            "V02|0000000200||\n"
            "V02|0000000300|nmbr-fixed|\n");
}

TEST_F(SettingsPageTest, UsedNumbersAreRefusedSellerFirst) {
  Seller("V02", "Luis");
  Number("V02", "0000000123");
  // Orders of company 01, another company's order, and an invoice.
  Sql("INSERT INTO MAEEDO VALUES ('01','NVV','0000000123')");
  Sql("INSERT INTO MAEEDO VALUES ('01','NVV','0000000777')");
  Sql("INSERT INTO MAEEDO VALUES ('02','NVV','0000000888')");
  Sql("INSERT INTO MAEEDO VALUES ('01','FCV','0000000999')");
  struct Case {
    const char* number;
    const char* refusal;
  } cases[] = {
      {"0000000123",
       "El n\xC3\xBAmero 0000000123 ya fue usado por este vendedor en "
       "preventas, no puede reutilizarlo"},
      {"0000000777",
       "El n\xC3\xBAmero 0000000777 ya fue usado en el sistema, no puede "
       "reutilizarlo"},
      {"0000000888", ""},  // another company's order
      {"0000000999", ""},  // not an order
  };
  for (const Case& c : cases) {
    // 123 is both in the seller's own rows and in MAEEDO; the seller's message comes first.
    EXPECT_EQ(NumberRefusal(ctx_, "V02", c.number, "01"), c.refusal);
  }
  ConsoleRequest r;
  r.method = "GET";
  r.path = "/configuracion/numero-usado";
  // The short 777 is padded to 0000000777 before the check.
  r.fields = {{"vendedor", "V02"}, {"numero", "777"}};
  EXPECT_EQ(SettingsPage(env_, r).body,
            "El n\xC3\xBAmero 0000000777 ya fue usado en el sistema, no "
            "puede reutilizarlo");
}

TEST_F(SettingsPageTest, ANumberingSaveWithOneFailingRowWritesNothing) {
  Seller("V01", "Ana");
  // Five characters fit TABFU but not VENDEDOR char(3), so only the insert fails.
  Seller("V0007", "Ancho");
  Number("V01", "0000000010", "nmbr-fixed");
  std::string before = Numbers();
  // Each row is seller, number, prefix.
  NumberingResult result =
      SaveNumbering(ctx_, "01", {{"V01", "500", "C"}, {"V0007", "600", ""}});
  // There was something to save, but nothing was saved.
  EXPECT_TRUE(result.changed);
  EXPECT_FALSE(result.saved);
  EXPECT_TRUE(Contains(result.message, "vendedor V0007"));
  // The driver's reason is passed on in the message.
  EXPECT_TRUE(Contains(result.message, "truncated")) << result.message;
  EXPECT_EQ(result.row_errors.count("V0007"), 1u);
  // V01's update and insert were taken back with it.
  EXPECT_EQ(Numbers(), before);

  // A seller posted twice (a forged form) is refused.
  result = SaveNumbering(ctx_, "01", {{"V01", "500", ""}, {"V01", "600", ""}});
  // Nothing is written.
  EXPECT_FALSE(result.saved);
  EXPECT_EQ(Numbers(), before);

  // Widths are checked before anything runs.
  result = SaveNumbering(ctx_, "01", {{"V01", "ABCDEFGH123", ""}});
  // Eleven characters exceed NUMERONVV's ten, so the row is refused before any statement runs.
  EXPECT_FALSE(result.saved);
  EXPECT_EQ(result.row_errors.count("V01"), 1u);
  EXPECT_EQ(Numbers(), before);

  // A quote is written as data.
  result = SaveNumbering(ctx_, "01", {{"V01", "500", "O'K"}});
  // The prefix O'K is stored as typed.
  EXPECT_TRUE(result.saved) << result.message;
  EXPECT_TRUE(Contains(Numbers(), "V01|0000000500|nmbr-fixed|O'K\n"));
}

}  // namespace
}  // namespace kelmar
