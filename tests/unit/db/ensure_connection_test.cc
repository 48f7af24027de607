/*
 * Tests EnsureConnection, which leaves a usable connection alone and reopens a lost one on a
 * back-off schedule timed by the Context clock. Failures and recoveries are written to the
 * connection log with the DSN password masked. FlakyConnection scripts the outcome of each reopen.
 * The fixture wires a TInicio whose DSN and password contain a known secret, so the log can be
 * searched for it. The file also covers the helpers behind EnsureConnection: ReopenBackoffMs gives
 * the wait after n failures, WithoutPassword gives the DSN as logged, and LockWaitMs reads the
 * lock wait from the ini.
 */
#include "db/ensure_connection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <memory>
#include <string>

#include "core/context.h"
#include "core/logs.h"
#include "core/settings.h"
#include "db/startup_stage.h"
#include "platform/clock.h"
#include "support/fake_connection.h"
#include "support/temp_dir.h"

namespace kelmar {
namespace {

using std::chrono::milliseconds;

// A connection that is lost until a scripted reopen succeeds.
class FlakyConnection : public testing::FakeConnection {
 public:
  bool lost = false;
  std::deque<bool> reopen_results;  // past the last one: success
  int reopens = 0;
  bool cheap = false;

  bool Lost() const override { return lost; }
  bool ReopenIsCheap() const override { return cheap; }
  Status Reopen() override {
    ++reopens;
    // Each Reopen consumes the front scripted result, in order. Once the script is empty, every
    // reopen succeeds.
    bool ok = reopen_results.empty() || reopen_results.front();
    if (!reopen_results.empty()) reopen_results.pop_front();
    // A failed reopen keeps the connection lost, so the next EnsureConnection still sees it as
    // needing a reopen.
    lost = !ok;
    return ok ? Status::OK() : Status::Error("servidor no responde");
  }
};

class EnsureConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // TInicio reads its ini from the temp directory. The DSN and credentials are then overwritten,
    // so the test knows which password must never reach the log.
    inicio_ = std::make_unique<TInicio>("8080/", dir_.path(), "WebSrv32.ini",
                                        &clock_);
    inicio_->cDsn = "DRIVER={FreeTDS};Server=db;pwd=secreto;Database=erp";
    inicio_->cUser = "sa";
    inicio_->cPassword = "secreto";
    ctx_.inicio = inicio_.get();
    ctx_.odbc = &db_;
    ctx_.clock = &clock_;
    ctx_.logs = &logs_;
  }

  void Advance(milliseconds ms) { clock_.Set(clock_.Now() + ms); }
  std::string Log() { return dir_.Read(kConnectionLog); }

  FixedClock clock_{LocalTime{2026, 12, 11, 10, 0, 0}};
  testing::TempDir dir_;
  // Logs writes into the temp directory, where Log() reads kConnectionLog back.
  Logs logs_{&clock_, dir_.path()};
  std::unique_ptr<TInicio> inicio_;
  FlakyConnection db_;
  Context ctx_;
};

TEST_F(EnsureConnectionTest, UsableConnectionIsLeftAlone) {
  EXPECT_TRUE(EnsureConnection(ctx_));
  EXPECT_EQ(db_.reopens, 0);
  EXPECT_FALSE(dir_.Exists(kConnectionLog));
}

// One try per request at most, spaced by a growing back-off; a request in
// between does not wait and is not logged.
TEST_F(EnsureConnectionTest, RetriesWithBackoffAndLogsWithoutPassword) {
  db_.lost = true;
  db_.reopen_results = {false, false, true};

  // The first try fails at once and makes failure 1. A 250 ms back-off starts, so the next call
  // makes no try.
  EXPECT_FALSE(EnsureConnection(ctx_));
  EXPECT_EQ(db_.reopens, 1);
  EXPECT_FALSE(EnsureConnection(ctx_));
  EXPECT_EQ(db_.reopens, 1) << "inside the back-off";

  // At 250 ms the second try fails and makes failure 2, which means a 500 ms wait. At 499 ms there
  // is no try; at 500 ms the third scripted result succeeds.
  Advance(milliseconds(250));
  EXPECT_FALSE(EnsureConnection(ctx_));
  EXPECT_EQ(db_.reopens, 2);
  Advance(milliseconds(499));
  EXPECT_FALSE(EnsureConnection(ctx_));
  EXPECT_EQ(db_.reopens, 2) << "the second wait is longer";
  Advance(milliseconds(1));
  EXPECT_TRUE(EnsureConnection(ctx_));
  EXPECT_EQ(db_.reopens, 3);
  // A success sets the failure count back to zero, so the next loss starts again at the first
  // step.
  EXPECT_EQ(db_.reopen_schedule.failures, 0);

  std::string log = Log();
  // The failed try is logged with the password value replaced by ***** and with the failure count
  // 1 after the server's message.
  EXPECT_NE(log.find("Fallo de conexion: Al intentar conectar a base de "
                     "datos...\tDSN : DRIVER={FreeTDS};Server=db;pwd=*****;"
                     "Database=erp\tUSR : sa\tservidor no responde\t1\t"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Conexion restablecida con la base de datos\t"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("secreto"), std::string::npos) << log;

  // A later loss starts the back-off from the beginning.
  db_.lost = true;
  // A single failed try followed by only 250 ms proves that the wait restarted at its first step,
  // not at the 1000 ms the old count would give.
  db_.reopen_results = {false};
  EXPECT_FALSE(EnsureConnection(ctx_));
  Advance(milliseconds(250));
  EXPECT_TRUE(EnsureConnection(ctx_));
}

// The embedded engine may open its file again by itself between requests.
TEST_F(EnsureConnectionTest, HealedByItselfResetsTheBackoff) {
  db_.lost = true;
  db_.reopen_results = {false};
  EXPECT_FALSE(EnsureConnection(ctx_));
  // The connection reports usable again without a Reopen. EnsureConnection still logs the recovery
  // and clears the failure count.
  db_.lost = false;
  EXPECT_TRUE(EnsureConnection(ctx_));
  EXPECT_EQ(db_.reopen_schedule.failures, 0);
  EXPECT_NE(Log().find("Conexion restablecida"), std::string::npos);
}

// An embedded file put back serves the next request, not the one after
// the back-off; the log still gets a line per back-off step, not per try.
TEST_F(EnsureConnectionTest, CheapReopenTriesEveryTimeAndLogsAtTheBackoff) {
  db_.cheap = true;
  db_.lost = true;
  // Trace of the four calls. The first call fails, counts 1 and is logged. The second call, still
  // inside 250 ms, fails but the count stays 1 and nothing is logged. After 250 ms the third call
  // fails, counts 2 and is logged. The fourth call succeeds inside the 500 ms wait.
  db_.reopen_results = {false, false, false, true};

  EXPECT_FALSE(EnsureConnection(ctx_));
  EXPECT_FALSE(EnsureConnection(ctx_));
  EXPECT_EQ(db_.reopens, 2);
  EXPECT_EQ(db_.reopen_schedule.failures, 1) << "the try inside the back-off";
  Advance(milliseconds(250));
  EXPECT_FALSE(EnsureConnection(ctx_));
  EXPECT_EQ(db_.reopen_schedule.failures, 2);
  EXPECT_TRUE(EnsureConnection(ctx_)) << "inside the back-off, healed";
  EXPECT_EQ(db_.reopens, 4);

  std::string log = Log();
  // Counts the failure lines in the log: three reopens failed, but only the two that ended a
  // back-off step were logged.
  size_t failures = 0;
  for (size_t at = log.find("Fallo de conexion"); at != std::string::npos;
       at = log.find("Fallo de conexion", at + 1))
    ++failures;
  EXPECT_EQ(failures, 2u) << log;
  EXPECT_NE(log.find("Conexion restablecida"), std::string::npos) << log;
}

// Each case doubles from 250 ms: 7 failures give 250 × 2^6 = 16000. 8 failures would give 32000,
// which is held at 30000.
TEST(ReopenBackoffTest, DoublesUpToThirtySeconds) {
  struct Case {
    int failures;
    int64_t ms;
  } cases[] = {{0, 0},     {1, 250},   {2, 500},    {3, 1000},
               {7, 16000}, {8, 30000}, {100, 30000}};
  for (const Case& c : cases)
    EXPECT_EQ(ReopenBackoffMs(c.failures), c.ms) << c.failures;
}

// Keys match without regard to case (PWD, Pwd) but only as whole key names, so APPPWD is kept. An
// empty value is still masked. A DSN with no key=value pairs is returned unchanged.
TEST(WithoutPasswordTest, MasksEveryPasswordValue) {
  struct Case {
    const char* dsn;
    const char* shown;
  } cases[] = {
      {"ERP", "ERP"},
      {"DRIVER={x};PWD=abc;UID=u", "DRIVER={x};PWD=*****;UID=u"},
      {"Driver={x};Pwd=abc", "Driver={x};Pwd=*****"},
      {"DRIVER={x};APPPWD=keep;PWD=", "DRIVER={x};APPPWD=keep;PWD=*****"},
  };
  for (const Case& c : cases) EXPECT_EQ(WithoutPassword(c.dsn), c.shown);
}

// BLOQUEO.SEGUNDOS is read in seconds and returned in ms, fractions included: "0.2" gives 200. A
// missing, empty, non-numeric or negative value gives 5000, while "0" is kept as 0.
TEST(LockWaitTest, ReadsSecondsWithDefault) {
  FixedClock clock{LocalTime{2026, 12, 11, 10, 0, 0}};
  testing::TempDir dir;
  struct Case {
    const char* value;
    int ms;
  } cases[] = {{nullptr, 5000}, {"", 5000},  {"2", 2000}, {"0.2", 200},
               {"0", 0},        {"x", 5000}, {"-1", 5000}};
  for (const Case& c : cases) {
    // The ini is rewritten before each fresh TInicio reads it. The nullptr case writes a
    // [Conexion] section without the key.
    dir.Write("WebSrv32.ini",
              c.value == nullptr
                  ? "[Conexion]\r\nODBC.DSN=sqlite:erp.db\r\n"
                  : std::string("[Conexion]\r\nBLOQUEO.SEGUNDOS=") + c.value +
                        "\r\n");
    TInicio inicio("8080/", dir.path(), "WebSrv32.ini", &clock);
    EXPECT_EQ(LockWaitMs(inicio), c.ms) << (c.value ? c.value : "(none)");
  }
}

}  // namespace
}  // namespace kelmar
