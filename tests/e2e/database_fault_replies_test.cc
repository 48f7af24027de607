// What the real binary answers when its database cannot serve: gone,
// read-only or on a full disk. Every command the database fails answers its
// own failure form with one text, reads go on while only writes are
// refused, nothing is journalled while the file is gone, no reply names the
// file, and the console's /health says 503 with the reason.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "db/engine/connection.h"
#include "e2e/demo_db.h"
#include "e2e/server_process.h"
#include "platform/clock.h"
#include "support/http_client.h"
#include "support/json_client.h"
#include "support/temp_dir.h"

namespace kelmar {
namespace {

using testing::Body;
using testing::Get;

constexpr char kNow[] = "2026-12-11 09:00:00";
constexpr char kEnvelope[] = "/getSQL?validator2=V01,PDA-7,-33.45,-70.66|";
constexpr char kRegistered[] = "1|M\xE1quina exitosamente registrada|\r\n";
constexpr char kPing[] = "1|24.02.01.716|Distribuidora Los Alerces S.A.|\r\n";
constexpr char kPingReply[] = "1|24.02.01.716|Distribuidora Los Alerces S.A.|";
constexpr char kUnavailable[] = "0|base de datos no disponible|";

// The JSON commands' standard reply refusing `consulta` with uuid 9.
std::string JsonUnavailable(const std::string& consulta) {
  return "{\"consulta\":\"" + consulta +
         "\",\"uuid\":\"9\",\"numero\":\"\",\"estado\":{\"codigo\":\"0\","
         "\"mensaje\":\"base de datos no disponible\"},\"lineas\":[]}";
}

constexpr char kP30[] = R"({"consulta":"P30","uuid":"9","maquina":"PDA-7",)"
                        R"("datos":{"cliente":"76111111"}})";
constexpr char kPasswordChange[] =
    R"({"consulta":"CAMBIACLAVECONTACTO","maquina":"PDA-7","uuid":9,)"
    R"("datos":{"email":"pagos@losandes.cl","clave":"andes1",)"
    R"("clavenueva":"andes2027"}})";

enum class Fault { kGone, kReadOnly, kFull };

// One request and what it must get under a fault. `reply` "=" means the
// same bytes as before the fault (a read that goes on).
struct Case {
  Fault fault;
  const char* what;
  std::string target;
  int status;
  std::string reply;
};

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {Fault::kGone, "device write", std::string(kEnvelope) + "000|PDA-7|V01",
       200, kUnavailable},
      {Fault::kGone, "device numbering", std::string(kEnvelope) + "002|V01",
       200, kUnavailable},
      {Fault::kGone, "device PING", std::string(kEnvelope) + "PING", 200,
       kUnavailable},
      {Fault::kGone, "JSON PING", "/getJSON?validator=PING", 500,
       "[{ \"campo001\": \"0\",  \"campo002\": \"base de datos no "
       "disponible\" }]"},
      {Fault::kGone, "JSON read", testing::JsonTarget("PDA-7", kP30), 500,
       JsonUnavailable("P30")},
      {Fault::kGone, "gateway cursor", "/getSQL?cursor=SELECT+1+AS+UNO", 200,
       "0 data|base de datos no disponible"},
      {Fault::kGone, "gateway JSON cursor", "/getJSON?cursor=SELECT+1+AS+UNO",
       200, "{\"error\":\"base de datos no disponible\"}"},
      {Fault::kReadOnly, "device write",
       std::string(kEnvelope) + "000|PDA-8|V01", 200, kUnavailable},
      {Fault::kReadOnly, "device read", std::string(kEnvelope) + "PING", 200,
       kPingReply},
      {Fault::kReadOnly, "JSON write",
       testing::JsonTarget("PDA-7", kPasswordChange), 200,
       JsonUnavailable("CAMBIACLAVECONTACTO")},
      {Fault::kReadOnly, "JSON read", testing::JsonTarget("PDA-7", kP30), 200,
       "="},
      // A write small enough for the log's room already taken may still
      // succeed on a full disk (and says so); a new registration needs more.
      {Fault::kFull, "device write", "/getSQL?validator=000|PDA-8|V01", 200,
       kUnavailable},
      {Fault::kFull, "device read", std::string(kEnvelope) + "PING", 200,
       kPingReply},
      {Fault::kFull, "JSON read", testing::JsonTarget("PDA-7", kP30), 200, "="},
  };
  return cases;
}

struct Reply {
  int status = 0;
  std::string body;  // inflated when zipped
};

// The status and the body without the CR LF that ends every answer,
// inflated when zipped.
Reply Request(int port, const std::string& target) {
  std::string raw = Get(port, target);
  Reply r;
  if (raw.size() > 12) r.status = std::atoi(raw.substr(9, 3).c_str());
  std::string body = Body(raw);
  if (body.size() >= 2 && body.compare(body.size() - 2, 2, "\r\n") == 0)
    body.resize(body.size() - 2);
  r.body = testing::InflatedBody(body);
  return r;
}

class DatabaseFaultRepliesTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (server_ && server_->running()) {
      EXPECT_EQ(server_->Stop(), 0) << server_->err();
    }
    server_.reset();
    if (!mounted_.empty()) ::umount2(mounted_.c_str(), MNT_DETACH);
  }

  // The settings with the database at `db` (relative to the folder) and
  // one worker, so that one connection meets the fault.
  void Prepare(const std::string& db) {
    dir_.Write("WebSrv32.ini",
               "[Conexion]\r\nODBC.DSN=sqlite:" + db +
                   "\r\nIP.ESCUCHA=127.0.0.1\r\nTRABAJADORES=1\r\n"
                   "[SESION]\r\nSESION.MULTIPLE=SI\r\nEMPRESA=01\r\n"
                   "[STOCK]\r\nBodegas del Stock teorico=B01,B02\r\n");
    ASSERT_TRUE(testsupport::CreateDemoDatabase(
                    dir_.File(db), testsupport::DemoData::kSeed, "")
                    .ok());
  }

  // Starts the server with the console on a free port; as `uid` when not 0.
  void Start(uid_t uid = 0) {
    port_ = testing::FreeLoopbackPort();
    console_ = testing::FreeLoopbackPort();
    testing::ServerProcess::Options o =
        testing::ServerIn(dir_.path(), port_, kNow);
    o.env.emplace_back("KELMAR_CONSOLA_PUERTO", std::to_string(console_));
    if (uid != 0) {
      o.args.insert(o.args.begin(), {"--reuid=" + std::to_string(uid),
                                     "--regid=" + std::to_string(uid),
                                     "--clear-groups", o.path});
      o.path = "/usr/bin/setpriv";
    }
    server_ = std::make_unique<testing::ServerProcess>(o);
    ASSERT_TRUE(server_->Start());
    ASSERT_TRUE(server_->WaitForPort(port_)) << server_->err();
    // The console opens its own connection after the device port is up.
    ASSERT_TRUE(server_->WaitForOutput("Consola : ")) << server_->out();
  }

  void Stop() {
    ASSERT_EQ(server_->Stop(), 0) << server_->err();
    server_.reset();
  }

  Reply Health() {
    std::string raw =
        testing::Ask(console_, "GET /health HTTP/1.1\r\nHost: 127.0.0.1:" +
                                   std::to_string(console_) + "\r\n\r\n");
    Reply r;
    if (raw.size() > 12) r.status = std::atoi(raw.substr(9, 3).c_str());
    r.body = Body(raw);
    return r;
  }

  // Runs the table's cases of `fault`; `before` holds the replies of the
  // reads asked before the fault.
  void RunCases(Fault fault, const std::vector<Reply>& before) {
    size_t i = 0;
    for (const Case& c : Cases()) {
      if (c.fault != fault) continue;
      SCOPED_TRACE(c.what);
      if (fault == Fault::kFull) Fill();
      Reply r = Request(port_, c.target);
      EXPECT_EQ(r.status, c.status) << r.body;
      if (c.reply == "=") {
        ASSERT_LT(i, before.size());
        EXPECT_EQ(r.body, before[i].body);
        EXPECT_NE(r.body.find("\"Deuda\""), std::string::npos) << r.body;
      } else {
        EXPECT_EQ(r.body, c.reply);
      }
      EXPECT_EQ(r.body.find(dir_.path()), std::string::npos) << r.body;
      if (c.reply == "=") ++i;
    }
  }

  // The replies of the fault's reads while all is well.
  std::vector<Reply> ReadsBefore(Fault fault) {
    std::vector<Reply> out;
    for (const Case& c : Cases())
      if (c.fault == fault && c.reply == "=")
        out.push_back(Request(port_, c.target));
    return out;
  }

  // Takes every block left on the small filesystem (at most its size),
  // including what a failed write gave back.
  void Fill() {
    int fd = ::open(filler_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    ASSERT_GE(fd, 0);
    std::string block(64 * 1024, 'x');
    for (int i = 0; i < 16 * 16 + 1; ++i)
      if (::write(fd, block.data(), block.size()) <= 0) break;
    for (int i = 0; i < 64 * 1024 && ::write(fd, block.data(), 1) > 0; ++i) {
    }
    ::close(fd);
  }

  std::string Device(const std::string& command) {
    return Body(Get(port_, std::string(kEnvelope) + command));
  }

  long long Journal(const std::string& db) {
    std::unique_ptr<Connection> conn;
    FixedClock clock(LocalTime{2026, 12, 11, 9, 0, 0, 0, 5});
    EXPECT_TRUE(OpenEmbeddedConnection(dir_.File(db), &clock, &conn).ok());
    auto st = conn->NewStatement();
    bool row = false, null = false;
    std::string n;
    if (!st->Execute("SELECT COUNT(*) FROM PDALOG").ok() ||
        !st->Fetch(&row).ok() || !row || !st->GetText(0, &n, &null).ok())
      return -1;
    return std::atoll(n.c_str());
  }

  testing::TempDir dir_;
  int port_ = 0;
  int console_ = 0;
  std::string mounted_;
  std::string filler_;
  std::unique_ptr<testing::ServerProcess> server_;
};

TEST_F(DatabaseFaultRepliesTest, DatabaseGone) {
  Prepare("erp.db");
  Start();
  ASSERT_EQ(Device("000|PDA-7|V01"), kRegistered);
  EXPECT_EQ(Health().status, 200);
  const std::string db = dir_.File("erp.db"), away = dir_.File("away.db");
  Stop();
  long long journal = Journal("erp.db");
  Start();

  ASSERT_EQ(std::rename(db.c_str(), away.c_str()), 0);
  RunCases(Fault::kGone, {});
  Reply health = Health();
  EXPECT_EQ(health.status, 503);
  EXPECT_NE(health.body.find("\"status\":\"error\",\"reason\":\"base de "
                             "datos no disponible\""),
            std::string::npos)
      << health.body;

  // Back in place, it serves again, and nothing of the outage reached it.
  ASSERT_EQ(std::rename(away.c_str(), db.c_str()), 0);
  EXPECT_EQ(Device("PING"), kPing);
  EXPECT_EQ(Health().status, 200);
  Stop();
  EXPECT_EQ(Journal("erp.db"), journal + 1) << "only the PING after";
}

// Root writes whatever a file's mode says, so as root the server runs as
// an unprivileged user here, in a folder it owns.
TEST_F(DatabaseFaultRepliesTest, DatabaseReadOnly) {
  Prepare("erp.db");
  Start();  // creates the server's tables while the file may be written
  ASSERT_EQ(Device("000|PDA-7|V01"), kRegistered);
  std::vector<Reply> before = ReadsBefore(Fault::kReadOnly);
  Stop();

  uid_t uid = 0;
  if (::geteuid() == 0) {
    if (!std::filesystem::exists("/usr/bin/setpriv")) GTEST_SKIP() << "setpriv";
    uid = 65534;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(dir_.path()))
      ASSERT_EQ(::chown(entry.path().c_str(), uid, uid), 0);
    ASSERT_EQ(::chown(dir_.path().c_str(), uid, uid), 0);
  }
  ASSERT_EQ(::chmod(dir_.File("erp.db").c_str(), 0444), 0);
  Start(uid);
  RunCases(Fault::kReadOnly, before);
  Reply health = Health();
  EXPECT_EQ(health.status, 503);
  EXPECT_NE(health.body.find("\"reason\":\"base de datos solo para lectura\""),
            std::string::npos)
      << health.body;
  std::string errors = dir_.Read("Comandos_con_error.txt");
  EXPECT_NE(errors.find(dir_.path()), std::string::npos)
      << "the log keeps the file's path: " << errors;
}

// The database on a small filesystem of its own, filled up while the
// server runs.
TEST_F(DatabaseFaultRepliesTest, DiskFull) {
  const std::string disk = dir_.File("disco");
  std::filesystem::create_directory(disk);
  if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=16m") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno)
                 << "): the full disk is not tried";
  }
  mounted_ = disk;
  Prepare("disco/erp.db");
  Start();
  ASSERT_EQ(Device("000|PDA-7|V01"), kRegistered);
  std::vector<Reply> before = ReadsBefore(Fault::kFull);
  EXPECT_EQ(Health().status, 200);

  filler_ = disk + "/relleno";
  RunCases(Fault::kFull, before);
  Reply health = Health();
  EXPECT_EQ(health.status, 503);
  EXPECT_NE(health.body.find("\"reason\":\"disco lleno\""), std::string::npos)
      << health.body;

  // Room again: writes go on and /health is well.
  ASSERT_EQ(::unlink(filler_.c_str()), 0);
  EXPECT_EQ(Device("000|PDA-8|V01"), kRegistered);
  EXPECT_EQ(Health().status, 200) << Health().body;
}

}  // namespace
}  // namespace kelmar
