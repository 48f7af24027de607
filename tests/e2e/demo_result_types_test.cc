// The server's own queries describe their columns the same with rows and
// without: the demo serves the requests demo/README.md documents with the
// SQL log on, and every SELECT the log holds is described on the database
// the demo left and on an emptied copy of it. Devices read table replies by
// position and width, so no column may take its width from the data.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "db/engine/connection.h"
#include "e2e/demo_db.h"
#include "e2e/demo_script_fixture.h"
#include "e2e/server_process.h"
#include "platform/clock.h"
#include "support/describe_columns.h"
#include "support/http_client.h"

namespace kelmar {
namespace {

namespace fs = std::filesystem;
using testing::DemoScriptTest;
using testing::FreeLoopbackPort;
using namespace std::chrono_literals;

// The targets of the README's one-line curl requests.
std::vector<std::string> ReadmeTargets() {
  std::string readme;
  testsupport::ReadFileBytes(std::string(KELMAR_SOURCE_DIR) + "/demo/README.md",
                             &readme);
  std::vector<std::string> targets;
  std::istringstream lines(readme);
  const std::string head = "curl 'http://localhost:8080";
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(head, 0) != 0) continue;
    size_t end = line.find('\'', head.size());
    if (end != std::string::npos)
      targets.push_back(line.substr(head.size(), end - head.size()));
  }
  return targets;
}

// The SELECT statements of the SQL logs under `dir`, each once.
std::vector<std::string> LoggedSelects(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    if (name.rfind("monitoreo_", 0) != 0) continue;
    std::string text;
    testsupport::ReadFileBytes(e.path().string(), &text);
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      size_t b = line.find_first_not_of(' ');
      if (b == std::string::npos) continue;
      std::string head = line.substr(b, 7);
      for (char& c : head) c = static_cast<char>(std::toupper(c));
      if (head != "SELECT " && head != "WITH ") continue;
      if (std::find(out.begin(), out.end(), line) == out.end())
        out.push_back(line);
    }
  }
  return out;
}

TEST_F(DemoScriptTest, LoggedQueriesDescribeTheSameWithoutRows) {
  // The demo keeps a settings file that exists: this one logs the SQL.
  std::string ini;
  ASSERT_TRUE(testsupport::ReadFileBytes(
      std::string(KELMAR_SOURCE_DIR) + "/demo/program/WebSrv32.ini", &ini));
  size_t at = ini.find("SESION.LOGAUTOMATICO=NO");
  ASSERT_NE(at, std::string::npos);
  ini.replace(at, 23, "SESION.LOGAUTOMATICO=SI");
  fs::create_directories(run_dir_);
  std::ofstream(run_dir_ + "/WebSrv32.ini", std::ios::binary) << ini;

  int port = FreeLoopbackPort();
  ASSERT_NE(port, 0);
  {
    auto demo = Demo(port, BinDir());
    ASSERT_TRUE(demo->Start());
    ASSERT_TRUE(demo->WaitForPort(port, 30s)) << demo->out() << demo->err();
    std::vector<std::string> targets = ReadmeTargets();
    ASSERT_GT(targets.size(), 50u);
    for (const std::string& t : targets) testing::Get(port, t);
    demo->Stop();
  }
  std::vector<std::string> selects = LoggedSelects(run_dir_);
  ASSERT_GT(selects.size(), 40u);

  // The emptied copy: every table of the demo database without its rows.
  FixedClock clock(LocalTime{2026, 12, 11, 9, 0, 0, 0, 5});
  std::unique_ptr<Connection> full, empty;
  fs::copy_file(run_dir_ + "/erp.db", run_dir_ + "/empty.db");
  ASSERT_TRUE(OpenEmbeddedConnection(run_dir_ + "/erp.db", &clock, &full).ok());
  ASSERT_TRUE(
      OpenEmbeddedConnection(run_dir_ + "/empty.db", &clock, &empty).ok());
  {
    std::unique_ptr<Statement> st = empty->NewStatement();
    ASSERT_TRUE(st->Execute("SELECT TABLE_NAME FROM INFORMATION_SCHEMA.TABLES "
                            "WHERE TABLE_TYPE='BASE TABLE'")
                    .ok());
    std::vector<std::string> tables;
    bool row = false;
    while (st->Fetch(&row).ok() && row) {
      std::string name;
      bool null = false;
      ASSERT_TRUE(st->GetText(0, &name, &null).ok());
      tables.push_back(name);
    }
    for (const std::string& t : tables) {
      Status s = empty->NewStatement()->Execute("DELETE FROM [" + t + "]");
      ASSERT_TRUE(s.ok()) << t << ": " << s.message();
    }
  }
  int compared = 0;
  for (const std::string& sql : selects) {
    std::string with_rows, without;
    if (!testing::DescribeColumns(full.get(), sql, &with_rows) ||
        !testing::DescribeColumns(empty.get(), sql, &without))
      continue;
    ++compared;
    EXPECT_EQ(with_rows, without) << sql;
  }
  EXPECT_GT(compared, 40) << selects.size() << " logged";
}

}  // namespace
}  // namespace kelmar
