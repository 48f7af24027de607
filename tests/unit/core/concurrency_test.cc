// The process-wide writers under several threads at once: log lines and
// activity rows stay whole, nothing is lost, and activity rows are stored
// in the order of their numbers. Bounded: a few threads, a few hundred
// writes each.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/logs.h"
#include "core/settings.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/text1252.h"
#include "support/temp_dir.h"

namespace kelmar {
namespace {

using testing::TempDir;

constexpr int kThreads = 4;
constexpr int kPerThread = 300;

// Splits at CR LF; the text after the last one must be empty.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t at = text.find("\r\n"); at != std::string::npos;
       at = text.find("\r\n", start)) {
    lines.push_back(text.substr(start, at - start));
    start = at + 2;
  }
  EXPECT_EQ(start, text.size()) << "a line without its end";
  return lines;
}

void RunThreads(const std::function<void(int)>& work) {
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(work, t);
  for (std::thread& th : threads) th.join();
}

TEST(ConcurrencyTest, LogLinesAndSqlEntriesStayWholeAndRotateOnce) {
  TempDir dir;
  FixedClock clock(LocalTime{2024, 3, 5, 12, 34, 56, 0, 2});
  Logs logs(&clock, dir.path());
  logs.lDebug = true;
  logs.lMonitoreo = true;
  logs.cLogFile = "web.txt";
  // Small enough that the event log rotates while the threads write.
  logs.set_rotate_bytes(40000);
  logs.set_archive_limit(1000);
  RunThreads([&](int t) {
    // A long value makes an interleaved write easy to see.
    std::string pad(100, static_cast<char>('a' + t));
    for (int i = 0; i < kPerThread; ++i) {
      std::string id = std::to_string(t) + "-" + std::to_string(i);
      logs.Event({id, pad});
      logs.LOGFILE("0descartadas.txt", {id});
      logs.Sql("SELECT '" + id + pad + "'");
    }
  });

  // Every event line, current file and archives together, is whole and
  // appears exactly once.
  std::map<std::string, int> seen;
  std::string all = dir.Read("web.txt");
  int archives = 0;
  for (const std::string& name : ListFiles(dir.path())) {
    if (name.rfind("web2024", 0) == 0) {
      all += dir.Read(name);
      ++archives;
    }
  }
  EXPECT_GE(archives, 1);
  for (const std::string& line : Lines(all)) {
    std::istringstream in(line.substr(21));  // after the time stamp
    std::string id, pad;
    std::getline(in, id, '\t');
    std::getline(in, pad, '\t');
    ASSERT_EQ(pad.size(), 100u) << line;
    EXPECT_EQ(pad, std::string(100, pad[0])) << line;
    ++seen[id];
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kPerThread));
  for (const auto& [id, n] : seen) EXPECT_EQ(n, 1) << id;

  EXPECT_EQ(Lines(dir.Read("0descartadas.txt")).size(),
            static_cast<size_t>(kThreads * kPerThread));
  // SQL entries: statement, "go", time line, in threes.
  std::vector<std::string> sql = Lines(dir.Read("monitoreo_001.TXT"));
  ASSERT_EQ(sql.size(), static_cast<size_t>(3 * kThreads * kPerThread));
  for (size_t i = 0; i < sql.size(); i += 3) {
    EXPECT_EQ(sql[i].rfind("SELECT '", 0), 0u) << sql[i];
    EXPECT_EQ(sql[i + 1], "go");
    EXPECT_EQ(sql[i + 2].rfind("-- ", 0), 0u);
  }
}

TEST(ConcurrencyTest, ActivityRowsStayWholeAndInTheOrderOfTheirNumbers) {
  TempDir dir;
  FixedClock clock(LocalTime{2024, 3, 5, 8, 9, 10, 0, 2});
  TInicio inicio("8080/", dir.path(), "WebSrv32.ini", &clock, "10.0.0.5");
  ASSERT_TRUE(inicio.status().ok());
  std::atomic<int> refreshed = 0;
  inicio.on_activity = [&refreshed] { ++refreshed; };
  RunThreads([&](int t) {
    ActivityClient client{t, "10.0.0." + std::to_string(t)};
    for (int i = 0; i < kPerThread; ++i) {
      inicio.Graba(&client, std::to_string(t) + "-" + std::to_string(i),
                   "V0" + std::to_string(t));
    }
  });
  const size_t total = kThreads * kPerThread;
  EXPECT_EQ(inicio.activity().count(), total);
  EXPECT_EQ(refreshed.load(), static_cast<int>(total));
  EXPECT_EQ(inicio.activity().recent().size(), ActivityTable::kWindow);

  // Each stored row is whole (its fields agree with one another) and each
  // thread's rows appear in the order that thread appended them.
  std::vector<std::string> rows =
      Lines(dir.Read("tmp/8080/" + inicio.dbf + ".DBF"));
  ASSERT_EQ(rows.size(), total);
  std::vector<int> next(kThreads, 0);
  for (const std::string& r : rows) {
    ASSERT_EQ(r.size(), 8u + 20 + 13 + 3 + 20 + 2000) << r.substr(0, 80);
    int socket = std::stoi(r.substr(28, 13));
    ASSERT_GE(socket, 0);
    ASSERT_LT(socket, kThreads);
    EXPECT_EQ(r.substr(41, 3), "V0" + std::to_string(socket));
    EXPECT_EQ(Trim(r.substr(44, 20)), "10.0.0." + std::to_string(socket));
    EXPECT_EQ(Trim(r.substr(64)),
              std::to_string(socket) + "-" + std::to_string(next[socket]));
    ++next[socket];
  }
  // The memory window ends with the last row stored.
  EXPECT_EQ(inicio.activity().recent().back().dato,
            Trim(rows.back().substr(64)));
}

TEST(ConcurrencyTest, ActivityNumbersFollowTheStoredOrder) {
  TempDir dir;
  ActivityTable table;
  ASSERT_TRUE(table.Create(dir.File("T.DBF")).ok());
  std::vector<std::vector<uint64_t>> numbers(kThreads);
  RunThreads([&](int t) {
    for (int i = 0; i < kPerThread; ++i) {
      ActivityRow row;
      row.dato = std::to_string(t) + "-" + std::to_string(i);
      numbers[t].push_back(table.Append(row));
    }
  });
  // Row number n is the n-th row of the file.
  std::vector<std::string> rows = Lines(dir.Read("T.DBF"));
  ASSERT_EQ(rows.size(), static_cast<size_t>(kThreads * kPerThread));
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kPerThread; ++i) {
      uint64_t n = numbers[t][i];
      ASSERT_GE(n, 1u);
      ASSERT_LE(n, rows.size());
      EXPECT_EQ(Trim(rows[n - 1].substr(64)),
                std::to_string(t) + "-" + std::to_string(i));
    }
  }
}

}  // namespace
}  // namespace kelmar
