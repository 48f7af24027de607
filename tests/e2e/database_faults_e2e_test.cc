// The real binary when its embedded database goes away, is locked by
// another connection or cannot be written: devices get the failure
// replies of a database that is not available (of their commands' own for
// a lock held too long), the logs say why, nothing crashes, and service comes
// back without a restart once the database does.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "db/engine/connection.h"
#include "e2e/demo_db.h"
#include "e2e/server_fixture.h"
#include "platform/clock.h"
#include "support/http_client.h"
#include "support/temp_dir.h"

namespace kelmar {
namespace {

using testing::Body;
using testing::Get;

constexpr char kEnvelope[] = "/getSQL?validator2=V01,PDA-7,-33.45,-70.66|";
constexpr char kRegister[] = "000|PDA-7|V01";
constexpr char kSignIn[] = "001|PDA-7|V01|vend1|1.5.3|RUTA";
constexpr char kRegistered[] = "1|M\xE1quina exitosamente registrada|\r\n";
constexpr char kNotRegistered[] = "0|error al instalar maquina|\r\n";
constexpr char kSignedIn[] =
    "1|correcto|RUTA|110000000|CAS|B02|01|B01,B02|\r\n";
constexpr char kUnavailable[] = "0|base de datos no disponible|\r\n";
constexpr char kPing[] = "1|24.02.01.716|Distribuidora Los Alerces S.A.|\r\n";

std::string Settings(const std::string& extra = "") {
  return "[Conexion]\r\nODBC.DSN=sqlite:erp.db\r\nIP.ESCUCHA=127.0.0.1\r\n" +
         extra +
         "[SESION]\r\nSESION.MULTIPLE=SI\r\nEMPRESA=01\r\n"
         "[STOCK]\r\nBodegas del Stock teorico=B01,B02\r\n";
}

// Runs `sql` on the file at `path` with a connection of the test's own.
std::string Sql(Connection* db, const std::string& sql) {
  auto st = db->NewStatement();
  Status s = st->Execute(sql);
  if (!s.ok()) return "ERROR: " + s.message();
  std::string out;
  bool row = false;
  while (st->ColumnCount() > 0 && st->Fetch(&row).ok() && row) {
    for (int i = 0; i < st->ColumnCount(); ++i) {
      std::string v;
      bool null = false;
      st->GetText(i, &v, &null);
      out += v + "|";
    }
    out += "\n";
  }
  return out;
}

class DatabaseFaultsTest : public testing::ServedFolderTest {
 protected:
  void Prepare(const std::string& extra_settings = "") {
    dir_.Write("WebSrv32.ini", Settings(extra_settings));
    ASSERT_TRUE(testsupport::CreateDemoDatabase(
                    dir_.File("erp.db"), testsupport::DemoData::kSeed, "")
                    .ok());
  }

  std::unique_ptr<Connection> OpenOwn() {
    std::unique_ptr<Connection> db;
    EXPECT_TRUE(OpenEmbeddedConnection(dir_.File("erp.db"), &clock_, &db).ok());
    return db;
  }

  std::string Device(const std::string& command) {
    return Body(Get(port_, std::string(kEnvelope) + command));
  }

  FixedClock clock_{LocalTime{2026, 12, 11, 9, 0, 0, 0, 5}};
};

TEST_F(DatabaseFaultsTest, FileMovedAwayAndBack) {
  // The reopen is logged by a worker that meets the lost file a second
  // time: with more workers than the outage's three requests, none would.
  Prepare("TRABAJADORES=2\r\n");
  StartServer("2026-12-11 09:00:00");
  ASSERT_EQ(Device("PING"), kPing);

  const std::string db = dir_.File("erp.db"), away = dir_.File("away.db");
  ASSERT_EQ(std::rename(db.c_str(), away.c_str()), 0);
  EXPECT_EQ(Device(kRegister), kUnavailable);
  EXPECT_EQ(Device(kSignIn), kUnavailable);
  EXPECT_EQ(Device("PING"), kUnavailable);
  ASSERT_TRUE(server_->running());
  EXPECT_FALSE(dir_.Exists("erp.db")) << "no empty database in its place";

  ASSERT_EQ(std::rename(away.c_str(), db.c_str()), 0);
  EXPECT_EQ(Device(kRegister), kRegistered);
  EXPECT_EQ(Device(kSignIn), kSignedIn);

  // What was acknowledged is in the real file: the first PING's journal
  // row and the two after the file came back, nothing from the outage.
  ASSERT_EQ(server_->Stop(), 0) << server_->err();
  server_.reset();
  std::unique_ptr<Connection> own = OpenOwn();
  EXPECT_EQ(Sql(own.get(), "SELECT ACCION FROM PDALOG ORDER BY IDPDALOG"),
            "PING|\n000|\n001|\n");
  EXPECT_EQ(Sql(own.get(), "SELECT MAQUINA FROM PDAMAQ WHERE USUARIO='V01'"),
            "PDA-7|\n");
  std::string errors = dir_.Read("Comandos_con_error.txt");
  EXPECT_NE(errors.find("was moved, removed or replaced"), std::string::npos)
      << errors;
  std::string log = dir_.Read("0conexion.txt");
  EXPECT_NE(log.find("Fallo de conexion: Al intentar conectar a base de "
                     "datos...\tDSN : sqlite:erp.db\tUSR : \t"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Conexion restablecida"), std::string::npos) << log;
}

TEST_F(DatabaseFaultsTest, WriteLockHeldLongerThanTheWait) {
  Prepare("BLOQUEO.SEGUNDOS=0.2\r\n");
  StartServer("2026-12-11 09:00:00");
  std::unique_ptr<Connection> own = OpenOwn();
  ASSERT_EQ(Sql(own.get(), "BEGIN TRANSACTION UPDATE CONFIGP SET RAZON=RAZON"),
            "");

  EXPECT_EQ(Device(kRegister), kNotRegistered);
  // Readers do not wait for the lock.
  EXPECT_EQ(Body(Get(port_, "/getSQL?validator=PING")), kPing);

  ASSERT_EQ(Sql(own.get(), "COMMIT TRANSACTION"), "");
  EXPECT_EQ(Device(kRegister), kRegistered);
  EXPECT_EQ(Device(kSignIn), kSignedIn);
  std::string errors = dir_.Read("Comandos_con_error.txt");
  EXPECT_NE(errors.find("Lock request time out period exceeded: another "
                        "connection held the database's write lock for more "
                        "than 200 ms"),
            std::string::npos)
      << errors;
}

// Root writes whatever a file's mode says, so as root the server runs as
// an unprivileged user for this test, in a folder it owns.
TEST_F(DatabaseFaultsTest, ReadOnlyStartWarnsAndHealsWhenWritable) {
  Prepare();
  // A first run creates the server's tables while the file is writable.
  StartServer("2026-12-11 09:00:00");
  ASSERT_EQ(server_->Stop(), 0) << server_->err();
  server_.reset();

  const std::string db = dir_.File("erp.db");
  if (::geteuid() == 0) {
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(dir_.path()))
      ASSERT_EQ(::chown(entry.path().c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown(dir_.path().c_str(), 65534, 65534), 0);
  }
  ASSERT_EQ(::chmod(db.c_str(), 0444), 0);

  port_ = testing::FreeLoopbackPort();
  testing::ServerProcess::Options o =
      testing::ServerIn(dir_.path(), port_, "2026-12-11 09:00:00");
  if (::geteuid() == 0) {
    o.args.insert(o.args.begin(),
                  {"--reuid=65534", "--regid=65534", "--clear-groups", o.path});
    o.path = "/usr/bin/setpriv";
    if (!std::filesystem::exists(o.path)) GTEST_SKIP() << "no setpriv";
  }
  server_ = std::make_unique<testing::ServerProcess>(o);
  ASSERT_TRUE(server_->Start());
  ASSERT_TRUE(server_->WaitForPort(port_)) << server_->err();
  EXPECT_NE(server_->err().find("solo para lectura"), std::string::npos)
      << server_->err();

  EXPECT_EQ(Device("PING"), kPing);
  EXPECT_EQ(Device(kRegister), kUnavailable);
  ASSERT_EQ(::chmod(db.c_str(), 0644), 0);
  EXPECT_EQ(Device(kRegister), kRegistered);
  EXPECT_EQ(Device(kSignIn), kSignedIn);
}

}  // namespace
}  // namespace kelmar
