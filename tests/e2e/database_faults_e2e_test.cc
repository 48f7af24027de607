// The real binary when its embedded database goes away, is locked by
// another connection or cannot be written: devices get the failure
// replies of a database that is not available (of their commands' own for
// a lock held too long), the logs say why, nothing crashes, and service comes
// back without a restart once the database does.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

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

// What an operator may do to the live database file, with orders
// acknowledged before and during it: nothing acknowledged is lost and no
// order number is handed out twice.
enum class FileOp {
  kMovedAndBack,     // mv within the file system, and back
  kOtherFileSystem,  // mv to another file system (a copy), and back
  kCopyOfItself,     // cp erp.db x; mv x erp.db
  kDeleted,          // rm erp.db; the kept copy is put back at a restart
  kOlderBackup,      // mv backup.db erp.db while running
};

constexpr char kOrderHeader[] =
    "004|PDA-7|NVV|%s|76111111||CAS||V01|7600|40000|47600|1|RUTA|09:10:00|"
    "09:14:30|-33.45,-70.66||||||OBS|||||";
constexpr char kOrderLine[] =
    "|1|CAS|B02|V01|ACE001|2|2|14000|TABPP02P|14000|16660|19|28000|33320|0|0|"
    "0|0|0|||0|MAN";

class DatabaseFileOpsTest : public DatabaseFaultsTest {
 protected:
  void SetUp() override {
    Prepare();
    dir_.Write("WebSrv32.ini", testsupport::DemoSettingsWithoutPort());
    StartServer("2026-12-11 09:00:00");
    ASSERT_EQ(Device(kRegister), kRegistered);
  }

  // Takes the next number ("002") and sends a one-line order under it;
  // the number when the server acknowledged it, else empty.
  std::string Order() {
    std::string next = Device("002|RUTA|V01");
    last_ = next;
    if (next.rfind("1|", 0) != 0 || next.size() < 12) return "";
    std::string number = next.substr(2, 10);
    char header[512];
    std::snprintf(header, sizeof header, kOrderHeader, number.c_str());
    std::string staged = Device(Escaped(header));
    last_ = staged;
    if (staged.rfind("1|", 0) != 0) return "";
    std::string id = staged.substr(2, staged.find('|', 2) - 2);
    std::string accepted = Device("005-2|" + id + kOrderLine);
    last_ = accepted;
    if (accepted.rfind("1|Grabacion exitosa " + number, 0) != 0) return "";
    return number;
  }

  static std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text)
      out += c == ' ' ? std::string("%20") : std::string(1, c);
    return out;
  }

  // The numbers of the accepted orders in the file at `path`.
  std::string Accepted(const std::string& path) {
    std::unique_ptr<Connection> db;
    if (!OpenEmbeddedConnection(path, &clock_, &db).ok()) return "<no file>";
    return Sql(db.get(),
               "SELECT NUDO FROM PDAENCA WHERE VALIDO = 'S' AND KOFUDO = 'V01' "
               "ORDER BY NUDO");
  }

  void Restart() {
    ASSERT_EQ(server_->Stop(), 0) << server_->err();
    server_.reset();
    StartServer("2026-12-11 09:00:00");
  }

  // Copies kept beside the path, without their logs.
  std::vector<std::string> Kept() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
      std::string n = e.path().filename();
      if (n.rfind("erp.db.retenido-", 0) == 0 && !n.ends_with("-wal"))
        names.push_back(n);
    }
    return names;
  }

  std::string last_;  // the last reply of Order()
};

int Shell(const std::string& command) { return std::system(command.c_str()); }

TEST_F(DatabaseFileOpsTest, EveryFileOperationKeepsAcknowledgedOrders) {
  // The table's rows run in turn on one server, each after the previous
  // row's file came back.
  const struct {
    const char* name;
    FileOp op;
  } rows[] = {
      {"moved within the file system and back", FileOp::kMovedAndBack},
      {"moved to another file system and back", FileOp::kOtherFileSystem},
      {"replaced by a copy of itself", FileOp::kCopyOfItself},
      {"deleted", FileOp::kDeleted},
      {"replaced by an older backup", FileOp::kOlderBackup},
  };
  const std::string db = dir_.File("erp.db");
  std::string acknowledged;  // "NUDO|\n" per acknowledged order
  auto order = [&] {
    std::string n = Order();
    if (!n.empty()) acknowledged += n + "|\n";
    return n;
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    for (int i = 0; i < 3; ++i) ASSERT_NE(order(), "") << last_;
    std::string backup;
    if (row.op == FileOp::kOlderBackup) {
      // A copy of the main file alone is an older state: the rows since
      // the last checkpoint live in the log. A clean stop then empties the
      // log into the file, which is no longer the backup's bytes.
      backup = dir_.File("backup.db");
      std::filesystem::copy_file(db, backup);
      Restart();
      ASSERT_NE(order(), "");
    }
    const std::string before = acknowledged;
    switch (row.op) {
      case FileOp::kMovedAndBack:
        ASSERT_EQ(Shell("mv " + db + " " + dir_.File("away.db")), 0);
        EXPECT_EQ(order(), "") << "acknowledged while away";
        ASSERT_EQ(Shell("mv " + dir_.File("away.db") + " " + db), 0);
        break;
      case FileOp::kOtherFileSystem: {
        struct stat here, shm;
        if (::stat("/dev/shm", &shm) != 0 ||
            ::stat(dir_.path().c_str(), &here) != 0 ||
            here.st_dev == shm.st_dev) {
          std::printf("row skipped: /dev/shm is not another file system\n");
          continue;
        }
        testing::TempDir other_fs_dir;  // for its unique name only
        const std::string away =
            "/dev/shm/" +
            std::filesystem::path(other_fs_dir.path()).filename().string() +
            ".db";
        ASSERT_EQ(Shell("mv " + db + " " + away), 0);
        EXPECT_EQ(order(), "") << "acknowledged while away";
        ASSERT_EQ(Shell("mv " + away + " " + db), 0);
        break;
      }
      case FileOp::kCopyOfItself:
        ASSERT_EQ(Shell("cp " + db + " " + dir_.File("copy.db") + " && mv " +
                        dir_.File("copy.db") + " " + db),
                  0);
        break;
      case FileOp::kDeleted: {
        ASSERT_EQ(Shell("rm " + db), 0);
        EXPECT_EQ(order(), "") << "acknowledged while deleted";
        EXPECT_EQ(order(), "");
        // At the stop the server keeps what it held beside the path; the
        // operator puts that copy (and its log) in place.
        ASSERT_EQ(server_->Stop(), 0) << server_->err();
        std::string err = server_->err();
        server_.reset();
        std::vector<std::string> kept = Kept();
        ASSERT_EQ(kept.size(), 1u) << err;
        EXPECT_NE(err.find(kept[0]), std::string::npos) << err;
        std::filesystem::remove(db + "-shm");
        std::filesystem::rename(dir_.File(kept[0]), db);
        std::filesystem::rename(dir_.File(kept[0] + "-wal"), db + "-wal");
        StartServer("2026-12-11 09:00:00");
        break;
      }
      case FileOp::kOlderBackup: {
        const std::string older = Accepted(backup);
        ASSERT_EQ(Shell("mv " + backup + " " + db), 0);
        EXPECT_EQ(order(), "") << "acknowledged on either file";
        EXPECT_EQ(Device("002|RUTA|V01").substr(0, 2), "0|");
        ASSERT_TRUE(server_->WaitForOutput("reemplazado por otro",
                                           std::chrono::seconds(5), true))
            << server_->err();
        std::string log = dir_.Read("0conexion.txt");
        EXPECT_NE(log.find("replaced by a different file"), std::string::npos)
            << log;
        // The orders acknowledged on the held file are kept for the
        // operator; a restart serves the backup as it is.
        std::vector<std::string> kept = Kept();
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(Accepted(dir_.File(kept[0])), acknowledged);
        Restart();
        EXPECT_EQ(Accepted(db), older);
        continue;
      }
    }
    EXPECT_EQ(acknowledged, before);
    // Service comes back (after a restart for the deleted file), with
    // every acknowledged order and a number never handed out before.
    std::string next = order();
    ASSERT_NE(next, "") << server_->err();
    EXPECT_EQ(before.find(next), std::string::npos) << next << " reused";
    EXPECT_EQ(Accepted(db), acknowledged);
  }
}

}  // namespace
}  // namespace kelmar
