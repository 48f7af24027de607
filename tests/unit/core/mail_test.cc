// Outgoing mail: the message text, templates and recipients (pure), and the
// mail worker against a real SMTP server on loopback.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/logs.h"
#include "core/mail_message.h"
#include "core/mailer.h"
#include "core/settings.h"
#include "orders/notice_mail.h"
#include "platform/clock.h"
#include "support/smtp_sink.h"
#include "support/temp_dir.h"

namespace kelmar {
namespace {

using namespace std::chrono_literals;
using testing::SmtpSink;
using testing::SunkMail;
using testing::TempDir;

// Each row pairs an address with whether ValidRecipient accepts it. The rejected rows cover an
// empty string, a missing or doubled @, an empty local or domain part, an embedded blank, and a CR
// LF followed by a second RCPT command. They also cover comma- and semicolon-joined lists, angle
// brackets, and a local part of 250 characters.
TEST(MailMessageTest, Recipients) {
  struct Case {
    std::string address;
    bool ok;
  } cases[] = {
      {"ana@correo.cl", true},
      {"a.b+c@sub.dominio.cl", true},
      {"", false},
      {"sin-arroba", false},
      {"@correo.cl", false},
      {"ana@", false},
      {"a@b@c.cl", false},
      {"ana @correo.cl", false},
      {"ana@correo.cl\r\nRCPT TO:<x@y.cl>", false},
      {"ana@correo.cl,otro@correo.cl", false},
      {"ana@correo.cl;otro@correo.cl", false},
      {"<ana@correo.cl>", false},
      {std::string(250, 'a') + "@b.cl", false},
  };
  for (const Case& c : cases) {
    // The address is streamed into the failure message, so a failing row identifies itself.
    EXPECT_EQ(ValidRecipient(c.address), c.ok) << c.address;
  }
}

// SplitRecipients trims blanks around each part and drops empty parts, but validates nothing. A
// display name with brackets and a part holding CR LF both come back untouched, as single parts,
// leaving rejection to ValidRecipient.
TEST(MailMessageTest, RecipientFieldsSplitAtSemicolonsAndCommas) {
  using List = std::vector<std::string>;
  struct Case {
    const char* field;
    List parts;
  } cases[] = {
      {"ana@correo.cl", {"ana@correo.cl"}},
      {" compras@elsol.cl; gerencia@elsol.cl ",
       {"compras@elsol.cl", "gerencia@elsol.cl"}},
      {"a@b.cl,c@d.cl;;  ,e@f.cl;", {"a@b.cl", "c@d.cl", "e@f.cl"}},
      {"Ana <a@b.cl>", {"Ana <a@b.cl>"}},
      {"a@b.cl\r\nc@d.cl", {"a@b.cl\r\nc@d.cl"}},
      {" ; , ", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SplitRecipients(c.field), c.parts) << c.field;
  }
}

// "nombre" appears twice, and the output uses the first value. The "clave" value "{{nombre}}" is
// inserted literally, not expanded again. Values are trimmed, unknown names and an unclosed "{{"
// stay as written, and with true only the values are HTML-escaped, never the template text.
TEST(MailMessageTest, TemplateSubstitutesOncePerPlaceholder) {
  TemplatePairs pairs = {{"nombre", "  Ana <b>&  "},
                         {"clave", "{{nombre}}"},
                         {"nombre", "segundo"}};
  EXPECT_EQ(APPLYTEMPLATE("Hola {{nombre}}, clave {{clave}} {{otro}} {{", pairs,
                          false),
            "Hola Ana <b>&, clave {{nombre}} {{otro}} {{");
  EXPECT_EQ(APPLYTEMPLATE("<p>{{nombre}}</p>{{clave}}", pairs, true),
            "<p>Ana &lt;b&gt;&amp;</p>{{nombre}}");
  EXPECT_EQ(APPLYTEMPLATE("{{nombre}}", {}, false), "{{nombre}}");
  // An unknown name does not hide a placeholder that follows it.
  EXPECT_EQ(APPLYTEMPLATE("{{x{{nombre}}}}", pairs, false), "{{xAna <b>&}}");
}

// Non-ASCII bytes and "=" become =XX hex. A blank or tab at the end of a line is encoded so it
// survives transport, and a bare LF becomes CR LF. A leading "." becomes =2E, so a line holding a
// lone dot cannot end the SMTP data.
TEST(MailMessageTest, QuotedPrintableAndHeaderWords) {
  EXPECT_EQ(QuotedPrintable("Informaci\xF3n = lista \r\n.fin\nx\t"),
            "Informaci=F3n =3D lista=20\r\n=2Efin\r\nx=09");
  std::string long_line(100, 'a');
  std::string qp = QuotedPrintable(long_line);
  // A 100-character line becomes 75 characters, a soft break "=" with CR LF, then the remaining
  // 25, so no encoded line exceeds 76 characters.
  EXPECT_EQ(qp, std::string(75, 'a') + "=\r\n" + std::string(25, 'a'));
  // ASCII text passes through unchanged. Any other byte switches to an RFC 2047 Q-encoded word in
  // windows-1252, where CR and LF each become "_" and ":" becomes =3A, so the subject cannot start
  // a header of its own.
  EXPECT_EQ(HeaderWord("Correo KELMAR"), "Correo KELMAR");
  EXPECT_EQ(HeaderWord("Confirmaci\xF3n\r\nBcc: x"),
            "=?windows-1252?Q?Confirmaci=F3n__Bcc=3A_x?=");
}

TEST(MailMessageTest, OptionLineMasksThePassword) {
  MailSettings s;
  s.host = "smtp.correo.cl";
  s.port = "587";
  s.starttls = true;
  s.auth = true;
  s.user = "ventas";
  s.pass = "secreto";
  s.from = "ventas@alerces.cl";
  s.nombre = "Alerces";
  // The password is shown as "*****" instead of its value. Recipient and subject are trimmed, and
  // -starttls and -auth with -user and -pass appear only when those flags are set. The last
  // argument chooses text/html or text/plain for the body attachment.
  EXPECT_EQ(MailOptionLine(s, " ana@correo.cl ", " Asunto ", true),
            " -smtp smtp.correo.cl -port 587 -starttls  -auth -user ventas "
            "-pass ***** -f ventas@alerces.cl -name \"Alerces\"  -t "
            "ana@correo.cl -sub \"Asunto\"  -attach \"cuerpo\",text/html,i ");
  s.starttls = false;
  s.auth = false;
  EXPECT_EQ(MailOptionLine(s, "ana@correo.cl", "A", false),
            " -smtp smtp.correo.cl -port 587 -f ventas@alerces.cl -name "
            "\"Alerces\"  -t ana@correo.cl -sub \"A\"  -attach "
            "\"cuerpo\",text/plain,i ");
}

// A program folder with SendMail.properties pointing at `port`, the
// settings object, logs and a mail worker: what a request sees.
class MailWorkerTest : public ::testing::Test {
 protected:
  // The settings files must exist before TInicio is constructed, because the constructor reads
  // them. `extra` appends further keys to SendMail.properties.
  void Start(int port, const std::string& extra = "") {
    dir_.Write("WebSrv32.ini", "[Conexion]\r\n");
    dir_.Write("SendMail.properties",
               "[MAIL]\r\nmail.activo=true\r\nNombre=Distribuidora "
               "Los Alerces\r\nmail.from=ventas@alerces.cl\r\nmail.host="
               "127.0.0.1\r\nmail.host.starttls.port=" +
                   std::to_string(port) + "\r\n" + extra);
    inicio_ = std::make_unique<TInicio>("8080/", dir_.path(), "WebSrv32.ini",
                                        &clock_, "10.0.0.5");
    mailer_ = std::make_unique<Mailer>(&logs_, &clock_);
    mailer_->set_timeouts(5, 10);
    ctx_.inicio = inicio_.get();
    ctx_.logs = &logs_;
    ctx_.clock = &clock_;
    ctx_.mailer = mailer_.get();
    // Turns on the SQL log, which the tests search for the option line written for each send.
    logs_.lMonitoreo = true;
  }

  std::string ErrorLog() { return logs_dir_.Read(kMailErrorLog); }
  std::string SqlLog() { return logs_dir_.Read("monitoreo_001.TXT"); }
  // Waits up to 20 seconds for the worker to drain its queue. Callers assert on the result before
  // reading the sink or the logs.
  bool Idle() { return mailer_->WaitIdle(20s); }

  TempDir dir_;
  TempDir logs_dir_;
  FixedClock clock_{LocalTime{2026, 12, 11, 9, 30, 0}};
  // logs_ is declared after clock_ and logs_dir_ because its initializer uses both, and members
  // are built in declaration order.
  Logs logs_{&clock_, logs_dir_.path()};
  std::unique_ptr<TInicio> inicio_;
  std::unique_ptr<Mailer> mailer_;
  Context ctx_;
};

TEST_F(MailWorkerTest, NoticeAndTemplatesReachTheServer) {
  SmtpSink sink;
  ASSERT_TRUE(sink.ok()) << sink.err();
  Start(sink.port());
  std::filesystem::create_directories(dir_.File("templates"));
  dir_.Write("templates/resetclavecontacto.html",
             "<p>Hola {{nombre}}</p><p>Clave: {{clave}}</p>");
  dir_.Write("templates/resetclavecontacto.txt", "no: {{nombre}}");
  dir_.Write("templates/aviso.txt", "Hola {{nombre}}\r\n");

  // The recipient carries blanks; the envelope and To header below show it trimmed.
  EXPECT_EQ(ENVIARCORREOAVISOBLAT(ctx_, " ana@correo.cl ",
                                  "Confirmaci\xF3n de pedido",
                                  "L\xEDnea uno\r\nL\xEDnea dos"),
            MailStatus::kQueued);
  EXPECT_EQ(ENVIACORREO(ctx_, "ana@correo.cl", "Clave",
                        {{"nombre", "Ana & <Luis>"}, {"clave", "123456"}},
                        "resetclavecontacto"),
            MailStatus::kQueued);
  EXPECT_EQ(ENVIACORREO(ctx_, "ana@correo.cl", "Aviso",
                        {{"nombre", "Ana & <Luis>"}}, "aviso"),
            MailStatus::kQueued);
  // The settings dialog's test mail uses the settings as typed.
  MailSettings typed = MailSettings::From(*inicio_);
  // Only the copy changes. The test mail's From name below shows that SendTestMail uses the
  // settings passed to it, not those in inicio_.
  typed.nombre = "Prueba";
  EXPECT_EQ(SendTestMail(ctx_, typed, "ana@correo.cl"), MailStatus::kQueued);
  ASSERT_TRUE(Idle());
  std::vector<SunkMail> mails = sink.Mails();
  ASSERT_EQ(mails.size(), 4u);
  // mails[3] is the test mail: its From uses the typed name, and its subject and body opening are
  // fixed texts.
  EXPECT_EQ(mails[3].Header("From"), "\"Prueba\" <ventas@alerces.cl>");
  EXPECT_EQ(mails[3].Header("Subject"), "ASUNTO DE PRUEBA");
  EXPECT_EQ(mails[3].body.substr(0, 32),
            "ESTO ES UN CORREO DE PRUEBAS\r\n\r\n");

  const SunkMail& notice = mails[0];
  // The envelope lists MAIL FROM and then RCPT TO, one per line.
  EXPECT_EQ(notice.envelope, "ventas@alerces.cl\nana@correo.cl\n");
  EXPECT_EQ(notice.Header("From"),
            "\"Distribuidora Los Alerces\" <ventas@alerces.cl>");
  EXPECT_EQ(notice.Header("To"), "<ana@correo.cl>");
  EXPECT_EQ(notice.Header("Subject"),
            "=?windows-1252?Q?Confirmaci=F3n_de_pedido?=");
  EXPECT_EQ(notice.Header("Content-Type"), "text/plain; charset=windows-1252");
  EXPECT_EQ(notice.Header("Content-Transfer-Encoding"), "quoted-printable");
  EXPECT_FALSE(notice.Header("Date").empty());
  EXPECT_NE(notice.Header("Message-ID").find("@alerces.cl>"),
            std::string::npos);
  // Body lines end in CR LF, and a blank line and a fixed footer are appended.
  EXPECT_EQ(notice.body,
            "L\xEDnea uno\r\nL\xEDnea dos\r\n\r\n( Este documento fue generado "
            "autom\xE1ticamente desde el sistema KELMAR Vado-Evoluci\xF3n "
            ")\r\n");

  EXPECT_EQ(mails[1].Header("Content-Type"), "text/html; charset=windows-1252");
  // The template text is sent with a final CR LF added. The plain template already ended in CR LF,
  // so mails[2] ends with two.
  EXPECT_EQ(mails[1].body,
            "<p>Hola Ana &amp; &lt;Luis&gt;</p><p>Clave: 123456</p>\r\n");
  EXPECT_EQ(mails[2].Header("Content-Type"),
            "text/plain; charset=windows-1252");
  EXPECT_EQ(mails[2].body, "Hola Ana & <Luis>\r\n\r\n");
  EXPECT_EQ(ErrorLog(), "");
  // The option lines reach the SQL log as comments; bodies never do.
  EXPECT_NE(SqlLog().find("-- \x20-smtp 127.0.0.1 -port "), std::string::npos)
      << SqlLog();
  // "123456" appears only as a template value in a body, so its absence shows that bodies stay out
  // of the SQL log.
  EXPECT_EQ(SqlLog().find("123456"), std::string::npos);
}

TEST_F(MailWorkerTest, AuthenticationSendsUserAndPassword) {
  // The sink accepts only user kelmar with password secreto. Autenticacion, mail.user and
  // mail.pass supply both.
  SmtpSink sink("kelmar", "secreto");
  ASSERT_TRUE(sink.ok()) << sink.err();
  Start(sink.port(),
        "Autenticacion=true\r\nmail.user=kelmar\r\nmail.pass=secreto\r\n");
  EXPECT_EQ(ENVIACORREO(ctx_, "ana@correo.cl", "Con clave", "cuerpo"),
            MailStatus::kQueued);
  ASSERT_TRUE(Idle());
  EXPECT_EQ(sink.Mails().size(), 1u);
  EXPECT_EQ(ErrorLog(), "");

  // A wrong password is the server's refusal, logged.
  inicio_->cMailPassWord = "otra";
  // The changed password takes effect on the next send, so the mailer reads the settings for each
  // mail.
  EXPECT_EQ(ENVIACORREO(ctx_, "ana@correo.cl", "Clave mala", "cuerpo"),
            MailStatus::kQueued);
  ASSERT_TRUE(Idle());
  EXPECT_EQ(sink.Mails().size(), 1u);
  // Error log lines hold recipient, subject and reason separated by tabs, and a refusal includes
  // the server's reply code.
  EXPECT_NE(ErrorLog().find("ana@correo.cl\tClave mala\t"), std::string::npos)
      << ErrorLog();
  EXPECT_NE(ErrorLog().find("(SMTP 535)"), std::string::npos) << ErrorLog();
  std::string sql = SqlLog();
  // The SQL log shows the auth flags with the password masked; neither the old nor the new
  // password text may appear.
  EXPECT_NE(sql.find("-auth -user kelmar -pass *****"), std::string::npos);
  EXPECT_EQ(sql.find("secreto"), std::string::npos);
  EXPECT_EQ(sql.find("otra"), std::string::npos);
}

TEST_F(MailWorkerTest, MailsThatCannotGoOutAreLogged) {
  SmtpSink sink;
  ASSERT_TRUE(sink.ok()) << sink.err();
  // STARTTLS required but not offered: nothing goes out in clear.
  Start(sink.port(), "mail.host.starttls=true\r\n");
  EXPECT_EQ(ENVIACORREO(ctx_, "ana@correo.cl", "TLS", "cuerpo"),
            MailStatus::kQueued);
  ASSERT_TRUE(Idle());
  EXPECT_TRUE(sink.Mails().empty());
  EXPECT_NE(ErrorLog().find("ana@correo.cl\tTLS\t"), std::string::npos);

  // Refused before queuing: bad recipients, a missing template, no host.
  inicio_->lTLS = false;
  // Both parts of the field are invalid, so nothing is queued and each part is logged on its own
  // line.
  EXPECT_EQ(ENVIACORREO(ctx_, "a@@b.cl, c d@e.cl", "Dos", "x"),
            MailStatus::kBadRecipient);
  // The CR LF does not split the field, so the whole field is one invalid address. It is logged
  // with two blanks in place of the CR LF.
  EXPECT_EQ(ENVIACORREO(ctx_, "a@b.cl\r\nx@y.cl", "Tres", "x"),
            MailStatus::kBadRecipient);
  EXPECT_EQ(ENVIACORREO(ctx_, "a@b.cl", "Plantilla", {{"a", "b"}}, "nohay"),
            MailStatus::kMissingTemplate);
  // A name that leads outside the templates folder counts as a missing template.
  EXPECT_EQ(ENVIACORREO(ctx_, "a@b.cl", "Plantilla", {{"a", "b"}}, "../x"),
            MailStatus::kMissingTemplate);
  // A host made only of blanks counts as no host.
  inicio_->cHost = "   ";
  EXPECT_EQ(ENVIACORREO(ctx_, "a@b.cl", "Sin host", "x"), MailStatus::kNoHost);
  std::string log = ErrorLog();
  EXPECT_NE(log.find("a@@b.cl\tDos\tdestinatario no valido"),
            std::string::npos);
  EXPECT_NE(log.find("c d@e.cl\tDos\tdestinatario no valido"),
            std::string::npos);
  EXPECT_NE(log.find("a@b.cl  x@y.cl\tTres\tdestinatario no valido"),
            std::string::npos);
  EXPECT_NE(log.find("a@b.cl\tPlantilla\tplantilla no existe: nohay"),
            std::string::npos);
  EXPECT_NE(log.find("a@b.cl\tSin host\tservidor de correo no definido"),
            std::string::npos);
  ASSERT_TRUE(Idle());
  // None of the refusals reached the sink.
  EXPECT_TRUE(sink.Mails().empty());
}

TEST_F(MailWorkerTest, AFieldOfSeveralAddressesMailsEachValidOne) {
  SmtpSink sink;
  ASSERT_TRUE(sink.ok()) << sink.err();
  Start(sink.port());
  // Each valid address gets its own mail, with its own envelope and To header and an identical
  // body. The invalid part is logged alone and does not stop the others, and the call still
  // returns kQueued.
  EXPECT_EQ(ENVIARCORREOAVISOBLAT(
                ctx_, "compras@elsol.cl; sin-arroba , gerencia@elsol.cl;",
                "Varios", "texto"),
            MailStatus::kQueued);
  ASSERT_TRUE(Idle());
  std::vector<SunkMail> mails = sink.Mails();
  ASSERT_EQ(mails.size(), 2u);
  EXPECT_EQ(mails[0].envelope, "ventas@alerces.cl\ncompras@elsol.cl\n");
  EXPECT_EQ(mails[0].Header("To"), "<compras@elsol.cl>");
  EXPECT_EQ(mails[1].envelope, "ventas@alerces.cl\ngerencia@elsol.cl\n");
  EXPECT_EQ(mails[0].body, mails[1].body);
  // Only the invalid address is logged, on its own.
  EXPECT_EQ(ErrorLog().find("elsol"), std::string::npos) << ErrorLog();
  EXPECT_NE(ErrorLog().find("sin-arroba\tVarios\tdestinatario no valido"),
            std::string::npos);
}

TEST_F(MailWorkerTest, UnreachableServerDoesNotHoldTheCaller) {
  // A port nobody listens on: the mail is queued at once and its failure
  // logged by the worker.
  Start(testing::FreeLoopbackPort());
  // The refused connection happens in the worker, so the caller gets kQueued without waiting for
  // it.
  EXPECT_EQ(ENVIACORREO(ctx_, "ana@correo.cl", "Nadie", "x"),
            MailStatus::kQueued);
  ASSERT_TRUE(Idle());
  EXPECT_NE(ErrorLog().find("ana@correo.cl\tNadie\t"), std::string::npos);
}

TEST_F(MailWorkerTest, ShutdownIsBounded) {
  // A server that accepts connections but never greets holds a send until
  // shutdown gives it up; the queued mails behind it are logged too.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // With port 0 in addr, bind takes a free port, and getsockname reads it back for Start.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // listen lets the kernel complete connections into a backlog of 8, but nothing accepts or
  // writes, so a client waits for a greeting that never comes.
  ASSERT_EQ(::listen(fd, 8), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  Start(ntohs(addr.sin_port));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(
        ENVIACORREO(ctx_, "ana@correo.cl", "Mudo " + std::to_string(i), "x"),
        MailStatus::kQueued);
  }
  // Stop(100ms) gives up the stuck send and logs the mails still queued behind it, so all three
  // subjects reach the error log. After Stop, a new mail is refused with kStopped rather than
  // queued.
  mailer_->Stop(100ms);
  EXPECT_EQ(ENVIACORREO(ctx_, "ana@correo.cl", "Tarde", "x"),
            MailStatus::kStopped);
  std::string log = ErrorLog();
  for (int i = 0; i < 3; ++i) {
    EXPECT_NE(log.find("Mudo " + std::to_string(i)), std::string::npos) << log;
  }
  ::close(fd);
}

TEST(MailerTest, FullQueueRefuses) {
  TempDir dir;
  FixedClock clock(LocalTime{2026, 12, 11, 9, 30, 0});
  Logs logs(&clock, dir.path());
  // With 0 as the third argument, no mail fits: the first Enqueue gets kQueueFull and the refusal
  // is written to the mail error log in dir.
  Mailer mailer(&logs, &clock, 0);
  OutgoingMail mail;
  mail.settings.host = "127.0.0.1";
  mail.recipient = "ana@correo.cl";
  mail.subject = "Lleno";
  EXPECT_EQ(mailer.Enqueue(mail), MailStatus::kQueueFull);
  EXPECT_NE(dir.Read(kMailErrorLog).find("cola de correos llena"),
            std::string::npos);
}

}  // namespace
}  // namespace kelmar
