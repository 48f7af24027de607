/*
 * Checks Logs against a fixed clock and a temporary folder: the LOGFILE line format, the mask
 * applied to every text, and size-based rotation into time-stamped archives. It also covers the
 * numbered SQL files written by ESCRIBETXT, the lDebug and lMonitoreo switches, silent loss in an
 * unwritable folder, and pruning of old archives. Grow sets a file to an exact size so each limit
 * can be reached without writing data.
 */
#include "core/logs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/clock.h"
#include "support/temp_dir.h"

namespace kelmar {
namespace {

using testing::TempDir;

class LogsTest : public ::testing::Test {
 protected:
  // With the fixed clock, each line stamp is 05/03/2024 12:34:56 and each SQL time line is
  // 45296.78.
  LogsTest()
      : clock_(LocalTime{2024, 3, 5, 12, 34, 56, 789, 2}),
        logs_(&clock_, dir_.path()) {}

  // Empties or creates the file, then sets its length, so a test can place a log at an exact byte
  // count before its next write.
  void Grow(const std::string& name, uintmax_t size) {
    dir_.Write(name, "");
    std::filesystem::resize_file(dir_.File(name), size);  // sparse
  }

  TempDir dir_;
  FixedClock clock_;
  Logs logs_;
};

// Each value is followed by a tab and the line by CR LF. An embedded CR LF is written as is,
// booleans print as .T./.F. and dates as DD/MM/YYYY. A nullptr and an empty LogValue leave empty
// fields.
TEST_F(LogsTest, LineFormat) {
  logs_.LOGFILE("ELSE.txt", {"abc"});
  logs_.LOGFILE("ELSE.txt", {"two\r\nlines", 42, 2.5, true, false,
                             Date{2024, 1, 9}, nullptr, LogValue()});
  EXPECT_EQ(dir_.Read("ELSE.txt"),
            "05/03/2024 12:34:56: abc\t\r\n"
            "05/03/2024 12:34:56: two\r\nlines\t42\t2.5\t.T.\t.F.\t09/01/2024"
            "\t\t\t\r\n");
}

TEST_F(LogsTest, EveryTextPassesTheMask) {
  logs_.set_mask([](std::string_view text) {
    std::string out(text);
    if (size_t at = out.find("secret"); at != std::string::npos) {
      out.replace(at, 6, "*****");
    }
    return out;
  });
  logs_.lMonitoreo = true;
  logs_.LOGFILE("ELSE.txt", {"a secret", 42});
  logs_.Sql("SELECT 'secret'");
  logs_.Sql("SELECT 1");
  logs_.Sql("-- note with a secret");
  EXPECT_EQ(dir_.Read("ELSE.txt"), "05/03/2024 12:34:56: a *****\t42\t\r\n");
  // A statement the mask changed must not replay: it becomes a comment.
  EXPECT_EQ(dir_.Read("monitoreo_001.TXT"),
            "-- SELECT '*****'\r\ngo\r\n-- 45296.78\r\n"
            "SELECT 1\r\ngo\r\n-- 45296.78\r\n"
            "-- note with a *****\r\ngo\r\n-- 45296.78\r\n");
}

TEST_F(LogsTest, RotatesAboveTheLimitWhateverTheName) {
  logs_.set_rotate_bytes(100);
  // Rotation is checked before a write, and only for a size strictly above the limit.
  Grow("Comandos_con_error.txt", 100);  // at the limit: kept
  logs_.LOGFILE("Comandos_con_error.txt", {"x"});
  EXPECT_FALSE(dir_.Exists("web20240305_123456.txt"));

  logs_.LOGFILE("Comandos_con_error.txt", {"y"});  // now above it
  // The archive holds the 100 bytes plus the 25-byte "x" line: 21 bytes of stamp and colon-space,
  // the text, a tab and CR LF.
  EXPECT_EQ(std::filesystem::file_size(dir_.File("web20240305_123456.txt")),
            100u + 25u);
  EXPECT_EQ(dir_.Read("Comandos_con_error.txt"),
            "05/03/2024 12:34:56: y\t\r\n");

  // A second rotation within the same second keeps the first archive.
  Grow("Comandos_con_error.txt", 200);
  logs_.LOGFILE("Comandos_con_error.txt", {"z"});
  EXPECT_EQ(std::filesystem::file_size(dir_.File("web20240305_123456.txt")),
            125u);
  // The same-second archive name is taken, so _1 is appended.
  EXPECT_EQ(std::filesystem::file_size(dir_.File("web20240305_123456_1.txt")),
            200u);
}

TEST_F(LogsTest, RotationDefaultIsFiftyMillionBytes) {
  EXPECT_EQ(logs_.rotate_bytes(), 50000000);
  Grow("web.txt", 50000001);
  logs_.LOGFILE("web.txt", {"a"});
  EXPECT_TRUE(dir_.Exists("web20240305_123456.txt"));
  EXPECT_EQ(std::filesystem::file_size(dir_.File("web.txt")), 25u);
}

TEST_F(LogsTest, RotatedNameGoesIntoTheLogsOwnFolder) {
  std::filesystem::create_directory(dir_.File("sub"));
  logs_.set_rotate_bytes(1);
  Grow("sub/x.log", 2);
  logs_.LOGFILE(dir_.File("sub/x.log"), {"a"});
  // The archive is made beside the rotated file, not in the folder Logs was given.
  EXPECT_TRUE(dir_.Exists("sub/web20240305_123456.txt"));
}

TEST_F(LogsTest, SqlLogEntriesAndNumbering) {
  logs_.ESCRIBETXT("SELECT 1");
  EXPECT_EQ(dir_.Read("monitoreo_001.TXT"),
            "SELECT 1\r\ngo\r\n-- 45296.78\r\n");

  // With the last argument true, only the statement and its CR LF are written, without go or the
  // time line.
  logs_.ESCRIBETXT("SELECT 2", 1, Logs::kSqlFileLimit, true);
  EXPECT_EQ(dir_.Read("monitoreo_001.TXT"),
            "SELECT 1\r\ngo\r\n-- 45296.78\r\nSELECT 2\r\n");

  // 599,990 + 20 exceeds 600,000: the statement goes to the next file.
  Grow("monitoreo_001.TXT", 599990);
  logs_.ESCRIBETXT(std::string(20, 'x'));
  EXPECT_EQ(std::filesystem::file_size(dir_.File("monitoreo_001.TXT")),
            599990u);
  EXPECT_EQ(dir_.Read("monitoreo_002.TXT"),
            std::string(20, 'x') + "\r\ngo\r\n-- 45296.78\r\n");
  // The file in use is remembered: room made in an earlier file is not
  // looked for again. Exactly at the limit still fits.
  Grow("monitoreo_001.TXT", 10);
  Grow("monitoreo_002.TXT", 599990);
  logs_.ESCRIBETXT(std::string(10, 'y'));
  EXPECT_EQ(std::filesystem::file_size(dir_.File("monitoreo_002.TXT")),
            599990u + 10 + 19);
  EXPECT_EQ(std::filesystem::file_size(dir_.File("monitoreo_001.TXT")), 10u);
  // A text larger than the limit goes to the first file that does not
  // exist yet rather than looping.
  logs_.ESCRIBETXT(std::string(700000, 'z'));
  EXPECT_TRUE(dir_.Exists("monitoreo_003.TXT"));
}

TEST_F(LogsTest, SqlLogContinuesAfterTheFilesOfEarlierRuns) {
  // Earlier runs filled files 001 to 150; 001 was removed since. A new
  // process goes on in the last one, not back to 001.
  Grow("monitoreo_002.TXT", 10);
  Grow("monitoreo_150.TXT", 10);
  logs_.ESCRIBETXT("SELECT 1");
  EXPECT_FALSE(dir_.Exists("monitoreo_001.TXT"));
  // 10 existing bytes, 8 for the statement, 2 for its CR LF, 4 for go CR LF and 13 for the time
  // line.
  EXPECT_EQ(std::filesystem::file_size(dir_.File("monitoreo_150.TXT")),
            10u + 8 + 2 + 4 + 13);
}

// lDebug gates Event and lMonitoreo gates Sql. LOGFILE and ESCRIBETXT, used in the other tests,
// write with both switches off.
TEST_F(LogsTest, SwitchesGateTheEventAndSqlLogs) {
  logs_.cLogFile = dir_.File("web.txt");
  logs_.Event({"off"});
  logs_.Sql("SELECT off");
  EXPECT_FALSE(dir_.Exists("web.txt"));
  EXPECT_FALSE(dir_.Exists("monitoreo_001.TXT"));

  logs_.lDebug = true;
  logs_.lMonitoreo = true;
  logs_.Event({"on"});
  logs_.Sql("SELECT on");
  EXPECT_EQ(dir_.Read("web.txt"), "05/03/2024 12:34:56: on\t\r\n");
  EXPECT_EQ(dir_.Read("monitoreo_001.TXT"),
            "SELECT on\r\ngo\r\n-- 45296.78\r\n");

  logs_.cLogFile.clear();  // no listener yet: nothing is written
  logs_.Event({"again"});
  EXPECT_EQ(dir_.Read("web.txt"), "05/03/2024 12:34:56: on\t\r\n");
}

TEST_F(LogsTest, UnwritableFolderLosesTheLineSilently) {
  // The missing folder is not created, and both writes are dropped without an error.
  Logs nowhere(&clock_, dir_.File("missing/folder"));
  nowhere.LOGFILE("web.txt", {"lost"});
  nowhere.ESCRIBETXT("SELECT lost");
  EXPECT_FALSE(std::filesystem::exists(dir_.File("missing")));

  if (::geteuid() != 0) {  // root writes anywhere
    std::filesystem::create_directory(dir_.File("ro"));
    // Read and search only, so the owner cannot create files inside.
    std::filesystem::permissions(dir_.File("ro"),
                                 std::filesystem::perms::owner_read |
                                     std::filesystem::perms::owner_exec);
    Logs readonly(&clock_, dir_.File("ro"));
    readonly.LOGFILE("web.txt", {"lost"});
    EXPECT_FALSE(dir_.Exists("ro/web.txt"));
    std::filesystem::permissions(dir_.File("ro"),
                                 std::filesystem::perms::owner_all);
  }
}

// The two archives made today fill the limit of two, so both older archives go. web_notes.txt does
// not match the archive name and stays.
TEST_F(LogsTest, OnlyTheNewestArchivesAreKept) {
  logs_.set_rotate_bytes(1);
  logs_.set_archive_limit(2);
  dir_.Write("web20240101_000000.txt", "old");
  dir_.Write("web20240102_000000.txt", "older than today");
  dir_.Write("web_notes.txt", "not an archive");
  Grow("ELSE.txt", 2);
  logs_.LOGFILE("ELSE.txt", {"a"});  // archive of today
  Grow("ELSE.txt", 2);
  logs_.LOGFILE("ELSE.txt", {"b"});  // second archive of today
  EXPECT_FALSE(dir_.Exists("web20240101_000000.txt"));
  EXPECT_FALSE(dir_.Exists("web20240102_000000.txt"));
  EXPECT_TRUE(dir_.Exists("web20240305_123456.txt"));
  EXPECT_TRUE(dir_.Exists("web20240305_123456_1.txt"));
  EXPECT_TRUE(dir_.Exists("web_notes.txt"));
}

TEST_F(LogsTest, OnlyTheNewestFullSqlFilesAreKept) {
  logs_.set_archive_limit(2);
  Grow("monitoreo_001.TXT", 10);
  Grow("monitoreo_002.TXT", 10);
  Grow("monitoreo_003.TXT", 10);
  // 003 holds 10 bytes, and 10 + 8 exceeds the limit of 15, so 004 starts. With a limit of two,
  // 002 and 003 are kept beside 004 and 001 is removed.
  logs_.ESCRIBETXT("SELECT 1", 1, 15);  // 003 is full: 004 starts
  EXPECT_FALSE(dir_.Exists("monitoreo_001.TXT"));
  EXPECT_TRUE(dir_.Exists("monitoreo_002.TXT"));
  EXPECT_TRUE(dir_.Exists("monitoreo_003.TXT"));
  EXPECT_TRUE(dir_.Exists("monitoreo_004.TXT"));
}

}  // namespace
}  // namespace kelmar
