// What the real binary writes down and lets through when a client is
// hostile: the SQL log replays only what ran, passwords reach no file,
// guessing is throttled, the SQL gateway runs one query only, the activity
// table stays bounded, and journals made before positions kept decimals are
// widened.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "db/engine/connection.h"
#include "e2e/demo_db.h"
#include "e2e/server_fixture.h"
#include "mobile/credentials.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "support/http_client.h"
#include "support/temp_dir.h"

namespace kelmar {
namespace {

using testing::Get;

// The reply text, without the line end the framing adds.
std::string Answer(int port, const std::string& target) {
  std::string body = testing::Body(Get(port, target));
  if (body.size() >= 2 && body.ends_with("\r\n")) body.resize(body.size() - 2);
  return body;
}

constexpr char kSignIn[] = "/getSQL?validator=001|PDA-7|V01|vend1|1.5.3|RUTA";
constexpr char kSignedIn[] = "1|correcto|RUTA|110000000|CAS|B02|01|B01,B02|";
constexpr char kWrongPassword[] = "0|no coincide usuario/clave|";

class SecurityLogsTest : public testing::ServedFolderTest {
 protected:
  // The demo company, the logs on from the start, the gateway for this
  // machine only; `extra` adds lines to [SESION].
  void Start(const std::string& extra = "",
             const std::string& clients = "SQL.CLIENTES=127.0.0.1\r\n") {
    dir_.Write("WebSrv32.ini",
               "[Conexion]\r\nODBC.DSN=sqlite:erp.db\r\n"
               "IP.ESCUCHA=127.0.0.1\r\n" +
                   clients +
                   "[SESION]\r\nSESION.MULTIPLE=SI\r\nEMPRESA=01\r\n"
                   "SESION.LOGAUTOMATICO=SI\r\n" +
                   extra + "[STOCK]\r\nBodegas del Stock teorico=B01,B02\r\n");
    if (!FileExists(dir_.File("erp.db"))) {
      ASSERT_TRUE(testsupport::CreateDemoDatabase(
                      dir_.File("erp.db"), testsupport::DemoData::kSeed, "")
                      .ok());
    }
    StartServer("2026-12-11 09:00:00");
  }

  void StopServer() {
    ASSERT_EQ(server_->Stop(), 0) << server_->err();
    server_.reset();
  }

  // Runs a statement on the database file beside the server.
  std::string Query(const std::string& sql) {
    std::unique_ptr<Connection> db;
    FixedClock clock(LocalTime{2026, 12, 11, 9, 0, 0, 0, 5});
    EXPECT_TRUE(OpenEmbeddedConnection(dir_.File("erp.db"), &clock, &db).ok());
    auto st = db->NewStatement();
    if (!st->Execute(sql).ok()) return "error";
    bool row = false;
    std::string out, v;
    bool null = false;
    while (st->Fetch(&row).ok() && row) {
      st->GetText(0, &v, &null);
      out += v + "|";
    }
    return out;
  }

  // Every file the server wrote in its folder and temporary folder.
  std::vector<std::string> WrittenFiles() {
    std::vector<std::string> files;
    for (const std::string& name : ListFiles(dir_.path())) {
      if (name.find(".txt") != std::string::npos ||
          name.find(".TXT") != std::string::npos) {
        files.push_back(dir_.File(name));
      }
    }
    std::string tmp = dir_.File("tmp/" + std::to_string(port_) + "/");
    for (const std::string& name : ListFiles(tmp)) {
      files.push_back(tmp + name);
    }
    return files;
  }

  static std::string Read(const std::string& path) {
    std::string data;
    ReadWholeFile(path, &data);
    return data;
  }
};

TEST_F(SecurityLogsTest, SqlLogReplaysExactlyWhatRan) {
  Start();
  ASSERT_EQ(Answer(port_, "/getSQL?validator=000|PDA-7|V01"),
            "1|M\xE1quina exitosamente registrada|");
  // A token that tries to end the batch in the SQL log and start one of its
  // own there.
  Get(port_, "/getSQL?validator=000|X%0D%0Ago%0D%0ADELETE+FROM+PDAMAQ+--|V01");
  ASSERT_EQ(Answer(port_, kSignIn), kSignedIn);
  StopServer();
  ASSERT_EQ(Query("SELECT COUNT(*) FROM PDAMAQ"), "2|");

  std::string log = Read(dir_.File("monitoreo_001.TXT"));
  EXPECT_EQ(log.find("\r\nDELETE"), std::string::npos) << log;
  // The password lookup is a comment with the transform masked.
  EXPECT_EQ(log.find(TRANFOCLAV("vend1")), std::string::npos) << log;
  EXPECT_NE(log.find("\r\n-- SELECT TOP 1 KOFU,IDTABFU FROM TABFU"),
            std::string::npos)
      << log;

  // Replayed, the log runs the same statements again: both registrations
  // are inserted a second time and nothing is deleted.
  std::string out = dir_.File("replay.out");
  std::string command = std::string(KELMAR_SQL_PATH) +
                        " sqlite:" + dir_.File("erp.db") + " " +
                        dir_.File("monitoreo_001.TXT") + " > " + out + " 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << Read(out);
  EXPECT_EQ(Query("SELECT COUNT(*) FROM PDAMAQ"), "4|");
  EXPECT_EQ(Query("SELECT COUNT(*) FROM PDAMAQ WHERE MAQUINA='PDA-7'"), "2|");
}

TEST_F(SecurityLogsTest, NoFileKeepsASignInPassword) {
  Start();
  Get(port_, "/getSQL?validator=000|PDA-7|V01");
  // The same sign-in in every form a client can send it.
  for (std::string target :
       {std::string(kSignIn),
        std::string("/getSQL?validator=%30%30%31|PDA-7|V01|vend1|1.5.3|RUTA"),
        std::string("/getSQL?validator2=V01,PDA-7,0,0|%30%30%31%7CPDA-7%7CV01%"
                    "7Cvend1%7C1.5.3%7CRUTA"),
        std::string("/getJSON?validator=001%7CPDA-7%7CV01%7Cvend1%7C1.5.3%"
                    "7CRUTA")}) {
    EXPECT_NE(Answer(port_, target).find("correcto"), std::string::npos)
        << target;
  }
  // Answered as an unknown parameter: ELSE.txt.
  Get(port_, "/getSQL?xvalidator=001|PDA-7|V01|vend1|1.5.3|RUTA");
  // A seller code longer than the journal's column: the journal insert
  // fails and goes to Comandos_con_error.txt.
  Get(port_,
      "/getSQL?validator2=VVVVVVVV,PDA-7,0,0|001|PDA-7|V01|vend1|1.5.3|RUTA");

  std::string journal =
      Answer(port_, "/getSQL?cursor=SELECT+ACCION,LINEA+FROM+PDALOG");
  EXPECT_EQ(journal.find("vend1"), std::string::npos) << journal;
  EXPECT_NE(journal.find("001|PDA-7|V01|*****|1.5.3|RUTA"), std::string::npos)
      << journal;
  StopServer();

  std::vector<std::string> files = WrittenFiles();
  for (const char* expected : {"web.txt", "ELSE.txt", "Comandos_con_error.txt",
                               "monitoreo_001.TXT", ".DBF"}) {
    bool found = false;
    for (const std::string& f : files) {
      found = found || f.find(expected) != std::string::npos;
    }
    EXPECT_TRUE(found) << expected;
  }
  for (const std::string& f : files) {
    std::string data = Read(f);
    EXPECT_EQ(data.find("vend1"), std::string::npos) << f;
    EXPECT_EQ(data.find(TRANFOCLAV("vend1")), std::string::npos) << f;
  }
}

TEST_F(SecurityLogsTest, WrongPasswordsShutTheUserAtThisAddress) {
  Start();
  Get(port_, "/getSQL?validator=000|PDA-7|V01");
  Get(port_, "/getSQL?validator=000|PDA-7|V02");
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(Answer(port_, "/getSQL?validator=001|PDA-7|V01|guess" +
                                std::to_string(i) + "|1.5.3|RUTA"),
              kWrongPassword);
  }
  // The right password is no longer checked for this user and address,
  // whatever the user's letter case.
  EXPECT_EQ(Answer(port_, kSignIn), kWrongPassword);
  EXPECT_EQ(Answer(port_, "/getSQL?validator=001|PDA-7|v01|vend1|1.5.3|"),
            kWrongPassword);
  // Another user from the same address is not affected.
  EXPECT_NE(Answer(port_, "/getSQL?validator=001|PDA-7|V02|vend2|1.5.3|VTA")
                .find("correcto"),
            std::string::npos);
  EXPECT_NE(Read(dir_.File("0descartadas.txt"))
                .find("inicio de sesion bloqueado por claves erradas\tV01\t"
                      "127.0.0.1\t5\t"),
            std::string::npos);
}

TEST_F(SecurityLogsTest, ShortWindowFromSettingsEndsTheShutTime) {
  // Two attempts shut the pair; a minute later it opens again (the clock
  // runs from KELMAR_NOW, so the test waits for nothing: it only checks the
  // setting is read).
  Start("CLAVE.INTENTOS=2\r\nCLAVE.MINUTOS=1\r\n");
  Get(port_, "/getSQL?validator=000|PDA-7|V01");
  Get(port_, "/getSQL?validator=001|PDA-7|V01|x|1.5.3|RUTA");
  EXPECT_EQ(Answer(port_, kSignIn), kSignedIn);  // a success resets
  Get(port_, "/getSQL?validator=001|PDA-7|V01|x|1.5.3|RUTA");
  Get(port_, "/getSQL?validator=001|PDA-7|V01|y|1.5.3|RUTA");
  EXPECT_EQ(Answer(port_, kSignIn), kWrongPassword);
  EXPECT_NE(Read(dir_.File("0descartadas.txt")).find("127.0.0.1\t1\t"),
            std::string::npos);
}

TEST_F(SecurityLogsTest, GatewayCommandRunsOneQueryOnly) {
  Start();
  EXPECT_EQ(Answer(port_,
                   "/getSQL?command=SELECT+1%3B+UPDATE+CONFIGP+SET+"
                   "RAZON%3D'x'"),
            "0|");
  EXPECT_EQ(Answer(port_,
                   "/getSQL?command=SELECT+1+UPDATE+CONFIGP+SET+"
                   "RAZON%3D'x'"),
            "0|");
  EXPECT_EQ(Answer(port_, "/getSQL?command=SELECT+*+INTO+COPIA+FROM+CONFIGP"),
            "0|");
  EXPECT_EQ(Answer(port_, "/getSQL?command=SELECT+1"), "1|ok");
  StopServer();
  EXPECT_EQ(Query("SELECT RAZON FROM CONFIGP WHERE EMPRESA='01'"),
            "Distribuidora Los Alerces S.A.|");
  EXPECT_EQ(Query("SELECT COUNT(*) FROM COPIA"), "error");
}

TEST_F(SecurityLogsTest, OpenGatewayIsWarnedAtStart) {
  Start("", "");
  ASSERT_EQ(server_->Stop(), 0);
  EXPECT_NE(server_->err().find("SQL.CLIENTES est\xC3\xA1 vac\xC3\xADo: el "
                                "acceso SQL (cursor=, command=, sqldata=) "
                                "queda abierto a todos los clientes"),
            std::string::npos)
      << server_->err();
  server_.reset();
}

TEST_F(SecurityLogsTest, ActivityTableIsCapped) {
  Start("ACTIVIDAD.MB=1\r\n");
  std::string tmp = "tmp/" + std::to_string(port_) + "/";
  ASSERT_TRUE(dir_.Exists(tmp + "T0000001.DBF"));
  // 507 rows of 2,066 bytes fit in 1 MB; the start wrote one.
  for (int i = 0; i < 510; ++i) Get(port_, "/getSQL?validator=PING");
  EXPECT_FALSE(dir_.Exists(tmp + "T0000001.DBF"));
  ASSERT_TRUE(dir_.Exists(tmp + "T0000002.DBF"));
  EXPECT_EQ(Read(dir_.File(tmp + "T0000002.DBF")).size(), 4u * 2066);
}

TEST_F(SecurityLogsTest, OldJournalIsWidenedToKeepPositions) {
  ASSERT_TRUE(testsupport::CreateDemoDatabase(dir_.File("erp.db"),
                                              testsupport::DemoData::kSeed, "")
                  .ok());
  Query(
      "CREATE TABLE PDALOG (IDPDALOG int IDENTITY (1, 1) NOT NULL, "
      "VENDEDOR char(3) NOT NULL, MAQUINA varchar(50) NOT NULL, "
      "FECHA datetime NULL, HORAGRAB int NULL, LATITUD decimal NULL, "
      "LONGITUD decimal NULL, ACCION varchar(50) NULL, "
      "LINEA varchar(1000) NULL)");
  Start();
  Get(port_, "/getSQL?validator2=V01,PDA-7,-33.456789,-70.654321|PING");
  EXPECT_EQ(Answer(port_,
                   "/getSQL?cursor=SELECT+LATITUD,LONGITUD+FROM+"
                   "PDALOG"),
            "LATITUD|LONGITUD|\r\n-33.456789|-70.654321|\r\n");
}

}  // namespace
}  // namespace kelmar
