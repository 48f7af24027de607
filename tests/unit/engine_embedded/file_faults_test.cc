// The embedded engine when its file is not what it was at open: moved away
// and back, replaced, read-only, or locked by another connection.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "db/engine/connection.h"
#include "platform/clock.h"
#include "support/temp_dir.h"
#include "unit/engine_embedded/embedded_test_util.h"

namespace kelmar {
namespace {

bool IsError(const std::string& r) { return r.rfind("ERROR", 0) == 0; }

class FileFaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.File("erp.db");
    conn_ = Open(path_);
    ASSERT_NE(conn_, nullptr);
    ASSERT_FALSE(IsError(Q("CREATE TABLE T (N int NOT NULL)")));
    ASSERT_FALSE(IsError(Q("INSERT INTO T VALUES (1)")));
  }

  std::unique_ptr<Connection> Open(const std::string& path,
                                   int busy_timeout_ms = 5000) {
    std::unique_ptr<Connection> c;
    EmbeddedOptions options;
    options.busy_timeout_ms = busy_timeout_ms;
    Status s = OpenEmbeddedConnection(path, &clock_, &c, options);
    EXPECT_TRUE(s.ok()) << s.message();
    return c;
  }

  std::string Q(const std::string& sql) { return Query(conn_.get(), sql); }

  // The rows of T as another connection sees them in the file at `path`.
  std::string RowsIn(const std::string& path) {
    std::unique_ptr<Connection> other = Open(path);
    return other ? Query(other.get(), "SELECT N FROM T ORDER BY N") : "";
  }

  // The copies kept beside the path of files that left it.
  std::vector<std::string> Kept() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
      std::string n = e.path().filename();
      if (n.rfind("erp.db.retenido-", 0) == 0 && !n.ends_with("-wal") &&
          !n.ends_with("-shm"))
        names.push_back(n);
    }
    return names;
  }

  testing::TempDir dir_;
  FixedClock clock_{TestNow()};
  std::string path_;
  std::unique_ptr<Connection> conn_;
};

TEST_F(FileFaultsTest, MovedAwayRefusesWritesAndHealsWhenBack) {
  const std::string away = dir_.File("away.db");
  ASSERT_EQ(std::rename(path_.c_str(), away.c_str()), 0);

  // Neither a plain write nor a transaction lands in the file that is gone.
  std::string r = Q("INSERT INTO T VALUES (2)");
  EXPECT_NE(r.find("was moved, removed or replaced"), std::string::npos) << r;
  EXPECT_TRUE(conn_->Lost());
  r = Q("BEGIN TRANSACTION INSERT INTO T VALUES (3) COMMIT TRANSACTION");
  EXPECT_TRUE(IsError(r)) << r;
  EXPECT_FALSE(dir_.Exists("erp.db")) << "no empty file is made in its place";
  EXPECT_FALSE(conn_->Reopen().ok());

  ASSERT_EQ(std::rename(away.c_str(), path_.c_str()), 0);
  EXPECT_EQ(Q("INSERT INTO T VALUES (4)"), "");
  EXPECT_FALSE(conn_->Lost());
  EXPECT_EQ(Q("SELECT N FROM T ORDER BY N"), "N|\n1|\n4|");
  conn_.reset();
  EXPECT_EQ(RowsIn(path_), "N|\n1|\n4|");
}

TEST_F(FileFaultsTest, MovedDuringTransactionIsNotCommitted) {
  ASSERT_EQ(Q("BEGIN TRANSACTION INSERT INTO T VALUES (2)"), "");
  const std::string away = dir_.File("away.db");
  ASSERT_EQ(std::rename(path_.c_str(), away.c_str()), 0);
  std::string r = Q("COMMIT TRANSACTION");
  EXPECT_NE(r.find("was moved, removed or replaced"), std::string::npos) << r;
  ASSERT_EQ(std::rename(away.c_str(), path_.c_str()), 0);
  EXPECT_EQ(Q("SELECT N FROM T ORDER BY N"), "N|\n1|");
}

void CopyOver(const std::string& from, const std::string& to) {
  std::filesystem::copy_file(from, to,
                             std::filesystem::copy_options::overwrite_existing);
}

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The ways the file leaves its path and comes back with the same bytes. A
// move across file systems is a copy and an unlink; mv writes the copy in
// place, so for a while the path names the first part of it.
enum class Way { kMovedAndBack, kOtherFileSystemAndBack, kCopyOfItself };

TEST_F(FileFaultsTest, FileComingBackKeepsEveryCommittedRow) {
  const struct {
    const char* name;
    Way way;
  } cases[] = {
      {"moved within the file system and back", Way::kMovedAndBack},
      {"moved to another file system and back", Way::kOtherFileSystemAndBack},
      {"replaced by a copy of itself", Way::kCopyOfItself},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    conn_.reset();
    for (const char* suffix : {"", "-wal", "-shm"})
      std::filesystem::remove(path_ + suffix);
    conn_ = Open(path_);
    ASSERT_EQ(Q("CREATE TABLE T (N int NOT NULL) INSERT INTO T VALUES (1)"),
              "");
    // A second worker's connection to the same file.
    std::unique_ptr<Connection> other = Open(path_);
    ASSERT_EQ(Query(other.get(), "INSERT INTO T VALUES (2)"), "");

    const std::string aside = dir_.File("aside.db");
    if (c.way == Way::kMovedAndBack) {
      ASSERT_EQ(std::rename(path_.c_str(), aside.c_str()), 0);
    } else {
      CopyOver(path_, aside);
      if (c.way == Way::kCopyOfItself) {
        ASSERT_EQ(std::rename(aside.c_str(), path_.c_str()), 0);
      } else {
        std::filesystem::remove(path_);
      }
    }
    if (c.way != Way::kCopyOfItself) {
      // Nothing is acknowledged while the file is away.
      std::string r = Q("INSERT INTO T VALUES (3)");
      EXPECT_NE(r.find("was moved, removed or replaced"), std::string::npos)
          << r;
      EXPECT_TRUE(IsError(Query(other.get(), "SELECT N FROM T")));
      EXPECT_TRUE(conn_->Lost());
    }
    if (c.way == Way::kMovedAndBack) {
      ASSERT_EQ(std::rename(aside.c_str(), path_.c_str()), 0);
    } else if (c.way == Way::kOtherFileSystemAndBack) {
      std::string bytes = Bytes(aside);
      std::ofstream(path_, std::ios::binary)
          .write(bytes.data(), static_cast<std::streamsize>(bytes.size() / 2));
      EXPECT_TRUE(IsError(Q("INSERT INTO T VALUES (3)")));
      Status partial = conn_->Reopen();
      EXPECT_FALSE(partial.ok());
      EXPECT_EQ(partial.message().find("different"), std::string::npos)
          << "a copy still arriving is not another database";
      CopyOver(aside, path_);
    }
    EXPECT_EQ(Q("INSERT INTO T VALUES (4)"), "");
    EXPECT_FALSE(conn_->Lost());
    EXPECT_EQ(Query(other.get(), "INSERT INTO T VALUES (5)"), "");
    EXPECT_EQ(Q("SELECT N FROM T ORDER BY N"), "N|\n1|\n2|\n4|\n5|");
    other.reset();
    conn_.reset();
    EXPECT_EQ(RowsIn(path_), "N|\n1|\n2|\n4|\n5|");
    std::filesystem::remove(aside);
  }
}

// The last connection to close while its file is away must not empty the
// log into the file that is gone, nor delete the log at the path: both
// belong to the file that comes back.
TEST_F(FileFaultsTest, ClosingWhileAwayKeepsTheLogAndACopy) {
  std::unique_ptr<Connection> other = Open(path_);
  ASSERT_EQ(Query(other.get(), "INSERT INTO T VALUES (2)"), "");
  const std::string aside = dir_.File("aside.db");
  CopyOver(path_, aside);
  std::filesystem::remove(path_);
  EXPECT_TRUE(IsError(Q("SELECT N FROM T")));
  other.reset();
  conn_.reset();

  EXPECT_TRUE(dir_.Exists("erp.db-wal"));
  std::vector<std::string> kept = Kept();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(RowsIn(dir_.File(kept[0])), "N|\n1|\n2|");
  // A start while the file is away does not create a new one that would
  // replay the log left at the path.
  std::unique_ptr<Connection> fresh;
  Status st = OpenEmbeddedConnection(path_, &clock_, &fresh);
  EXPECT_FALSE(st.ok());
  EXPECT_NE(st.message().find("log"), std::string::npos) << st.message();
  EXPECT_FALSE(dir_.Exists("erp.db"));
  CopyOver(aside, path_);
  EXPECT_EQ(RowsIn(path_), "N|\n1|\n2|");
}

// Another database put in place while open (an older backup): neither
// file is served on silently. The held rows are kept beside the path with
// their log, and a new start serves the other file as it is.
TEST_F(FileFaultsTest, ReplacedByAnotherDatabaseStopsService) {
  std::unique_ptr<Connection> other = Open(path_);
  ASSERT_EQ(Query(other.get(), "INSERT INTO T VALUES (2)"), "");
  const std::string backup = dir_.File("backup.db");
  {
    std::unique_ptr<Connection> c = Open(backup);
    ASSERT_EQ(Query(c.get(),
                    "CREATE TABLE T (N int NOT NULL) "
                    "INSERT INTO T VALUES (10)"),
              "");
  }
  ASSERT_EQ(std::rename(backup.c_str(), path_.c_str()), 0);

  std::string r = Q("INSERT INTO T VALUES (11)");
  EXPECT_NE(r.find("replaced by a different file"), std::string::npos) << r;
  EXPECT_TRUE(IsError(Query(other.get(), "SELECT N FROM T")));
  EXPECT_TRUE(conn_->Lost());
  EXPECT_TRUE(other->Lost());
  Status reopen = conn_->Reopen();
  EXPECT_NE(reopen.message().find("restarted"), std::string::npos)
      << reopen.message();
  EXPECT_EQ(conn_->Refusal(), reopen.message());
  EXPECT_FALSE(dir_.Exists("erp.db-wal")) << "the held log left the path";

  other.reset();
  conn_.reset();
  std::vector<std::string> kept = Kept();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(RowsIn(dir_.File(kept[0])), "N|\n1|\n2|");
  EXPECT_EQ(RowsIn(path_), "N|\n10|");
}

// A copy of itself in place of the file closes every handle; the work a
// connection had open on the old one (a temporary table) is gone, so its
// next batch fails instead of running on without it.
TEST_F(FileFaultsTest, ReplacedByACopyWhileHoldingTempTables) {
  ASSERT_EQ(Q("CREATE TABLE #W (N int)"), "");
  const std::string copy = dir_.File("copy.db");
  CopyOver(path_, copy);
  ASSERT_EQ(std::rename(copy.c_str(), path_.c_str()), 0);
  EXPECT_TRUE(IsError(Q("INSERT INTO #W VALUES (1)")));
  EXPECT_EQ(Q("INSERT INTO T VALUES (12)"), "");
  EXPECT_FALSE(conn_->Lost());
  EXPECT_EQ(Q("SELECT N FROM T ORDER BY N"), "N|\n1|\n12|");
}

// A writer waits for another connection's write lock up to its busy
// time-out and then fails with a clear message; readers never wait.
TEST_F(FileFaultsTest, WriteLockHeldPastTheTimeOut) {
  std::unique_ptr<Connection> quick = Open(path_, 50);
  ASSERT_EQ(Q("BEGIN TRANSACTION INSERT INTO T VALUES (2)"), "");

  EXPECT_EQ(Query(quick.get(), "SELECT N FROM T"), "N|\n1|");
  for (const char* write :
       {"INSERT INTO T VALUES (3)",
        "BEGIN TRANSACTION INSERT INTO T VALUES (3) COMMIT TRANSACTION"}) {
    std::string r = Query(quick.get(), write);
    EXPECT_NE(r.find("Lock request time out period exceeded"),
              std::string::npos)
        << write << "\n"
        << r;
    EXPECT_NE(r.find("50 ms"), std::string::npos) << r;
  }
  EXPECT_FALSE(quick->Lost()) << "a lock is not a lost connection";

  ASSERT_EQ(Q("COMMIT TRANSACTION"), "");
  EXPECT_EQ(Query(quick.get(), "INSERT INTO T VALUES (3)"), "");
  EXPECT_EQ(Query(quick.get(), "SELECT N FROM T ORDER BY N"), "N|\n1|\n2|\n3|");
}

// A transaction takes the write lock when it begins, so a writer that read
// first cannot be refused at its first write because another connection
// wrote in between.
TEST_F(FileFaultsTest, TransactionsTakeTheWriteLockAtBegin) {
  std::unique_ptr<Connection> quick = Open(path_, 50);
  ASSERT_EQ(Q("BEGIN TRANSACTION SELECT COUNT(*) AS C FROM T"), "C|\n1|");
  std::string r = Query(quick.get(), "INSERT INTO T VALUES (5)");
  EXPECT_NE(r.find("Lock request time out"), std::string::npos) << r;
  EXPECT_EQ(Q("INSERT INTO T VALUES (2) COMMIT TRANSACTION"), "");
  EXPECT_EQ(Q("SELECT N FROM T ORDER BY N"), "N|\n1|\n2|");
}

// Root writes to any file whatever its mode, so the read-only case runs in
// a child process that drops to an unprivileged user first (as root) and
// works in a folder of its own.
std::string ReadOnlyScenario() {
  if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
    return "cannot drop privileges";
  char pattern[] = "/tmp/kelmar-ro-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return "no folder";
  const std::string dir = pattern;
  const std::string path = dir + "/erp.db";
  FixedClock clock{TestNow()};
  std::string fault;
  auto expect = [&](bool ok, const std::string& what) {
    if (!ok && fault.empty()) fault = what;
  };
  {
    std::unique_ptr<Connection> c;
    expect(OpenEmbeddedConnection(path, &clock, &c).ok(), "create");
    if (c) {
      expect(Query(c.get(), "CREATE TABLE T (N int) INSERT INTO T VALUES (1)")
                 .empty(),
             "fill");
    }
  }
  ::chmod(path.c_str(), 0444);
  std::unique_ptr<Connection> c;
  expect(OpenEmbeddedConnection(path, &clock, &c).ok(), "open read-only");
  // Another worker's connection that only reads: it holds the log's index
  // read-only too, and must not keep the file read-only once writable.
  std::unique_ptr<Connection> reader;
  expect(OpenEmbeddedConnection(path, &clock, &reader).ok(), "open reader");
  if (c && reader) {
    expect(c->ReadOnly(), "ReadOnly() at open");
    expect(Query(c.get(), "SELECT N FROM T") == "N|\n1|", "read");
    std::string r = Query(c.get(), "INSERT INTO T VALUES (2)");
    expect(r.find("cannot be written") != std::string::npos, "write: " + r);
    expect(c->Lost(), "Lost() after a refused write");
    ::chmod(path.c_str(), 0644);
    r = Query(c.get(), "INSERT INTO T VALUES (3)");
    expect(r.empty(), "write after chmod: " + r);
    expect(!c->ReadOnly() && !c->Lost(), "healed");
    expect(Query(c.get(), "SELECT N FROM T ORDER BY N") == "N|\n1|\n3|",
           "rows");
    expect(Query(reader.get(), "SELECT N FROM T ORDER BY N") == "N|\n1|\n3|",
           "reader's rows");
    expect(reader->Probe().ok() && !reader->ReadOnly(), "reader healed");
    StorageFault fault_seen = StorageFault::kReadOnly;
    expect(
        reader->CheckStorage(&fault_seen) && fault_seen == StorageFault::kNone,
        "storage check after the heal");
  }
  reader.reset();
  c.reset();
  std::filesystem::remove_all(dir);
  return fault;
}

TEST(FileFaultsReadOnlyTest, RefusedWriteHealsOnceWritable) {
  EXPECT_EXIT(
      {
        std::string fault = ReadOnlyScenario();
        std::fprintf(stderr, "%s\n", fault.c_str());
        std::fflush(stderr);
        // Without the leak check at exit: after the change of user the
        // process cannot be traced by it.
        ::_exit(fault.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kelmar
