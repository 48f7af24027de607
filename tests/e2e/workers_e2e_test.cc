// Several workers against one embedded database: concurrent enveloped
// sign-ins all answer byte for byte, and the journal, the activity table
// and the event log keep exactly one whole entry per request.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/activity.h"
#include "e2e/demo_db.h"
#include "e2e/server_fixture.h"
#include "support/http_client.h"

namespace kelmar {
namespace {

using testing::Body;
using testing::Get;
using testing::TextReply;

constexpr int kClients = 16;
constexpr int kSignIns = 200;

class WorkersTest : public testing::ServedFolderTest {
 protected:
  void SetUp() override {
    dir_.Write("WebSrv32.ini",
               "[Conexion]\r\nODBC.DSN=sqlite:erp.db\r\n"
               "IP.ESCUCHA=127.0.0.1\r\nTRABAJADORES=4\r\n"
               "[SESION]\r\nSESION.MULTIPLE=SI\r\nEMPRESA=01\r\n"
               "SESION.LOGAUTOMATICO=SI\r\n"
               "[STOCK]\r\nBodegas del Stock teorico=B01,B02\r\n");
    ASSERT_TRUE(testsupport::CreateDemoDatabase(
                    dir_.File("erp.db"), testsupport::DemoData::kSeed, "")
                    .ok());
    StartServer("2026-12-11 09:00:00");
  }
};

// The time stamp that starts every log entry, "dd/mm/yyyy hh:mm:ss: ",
// with 9 for each digit.
constexpr std::string_view kStamp = "99/99/9999 99:99:99: ";

bool IsStamp(std::string_view text) {
  for (size_t i = 0; i < kStamp.size(); ++i) {
    bool digit = text[i] >= '0' && text[i] <= '9';
    if (kStamp[i] == '9' ? !digit : text[i] != kStamp[i]) return false;
  }
  return true;
}

TEST_F(WorkersTest, ConcurrentSignInsKeepEveryRowWhole) {
  ASSERT_EQ(Get(port_, "/getSQL?validator=000|PDA-7|V01"),
            TextReply("1|M\xE1quina exitosamente registrada|"));
  const std::string signin =
      "/getSQL?validator2=V01,PDA-7,-33.45,-70.66|001|PDA-7|V01|vend1|1.5.3|"
      "RUTA";
  const std::string expected =
      TextReply("1|correcto|RUTA|110000000|CAS|B02|01|B01,B02|");

  std::vector<std::thread> clients;
  std::vector<int> wrong(kClients, 0);
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      for (int i = c; i < kSignIns; i += kClients) {
        if (Get(port_, signin) != expected) ++wrong[c];
      }
    });
  }
  for (std::thread& t : clients) t.join();
  for (int c = 0; c < kClients; ++c) EXPECT_EQ(wrong[c], 0) << "client " << c;

  EXPECT_EQ(Body(Get(port_,
                     "/getSQL?cursor=SELECT+COUNT(*)+AS+N+FROM+PDALOG+WHERE+"
                     "ACCION='001'")),
            "N|\r\n" + std::to_string(kSignIns) + ".000000|\r\n\r\n");
  ASSERT_EQ(server_->Stop(), 0) << server_->err();

  // The activity table: whole fixed-width rows, one per sign-in.
  std::string table =
      dir_.Read("tmp/" + std::to_string(port_) + "/T0000001.DBF");
  ActivityRow sample;
  size_t record = ActivityTable::Record(sample).size() + 2;
  ASSERT_EQ(table.size() % record, 0u);
  int signin_rows = 0;
  for (size_t at = 0; at < table.size(); at += record) {
    EXPECT_EQ(table.substr(at + record - 2, 2), "\r\n") << "row at " << at;
    if (table.substr(at, record).find("validator=001|PDA-7|V01|") !=
        std::string::npos) {
      ++signin_rows;
    }
  }
  EXPECT_EQ(signin_rows, kSignIns);

  // The event log: every entry starts with its time stamp and ends with
  // its TAB and CR LF; no entry is cut into by another.
  std::string log = dir_.Read("web.txt");
  std::vector<size_t> starts;
  for (size_t at = 0; at + kStamp.size() <= log.size(); ++at) {
    if (IsStamp(std::string_view(log).substr(at, kStamp.size()))) {
      starts.push_back(at);
    }
  }
  ASSERT_FALSE(starts.empty());
  EXPECT_EQ(starts.front(), 0u);
  int request_entries = 0;
  for (size_t k = 0; k < starts.size(); ++k) {
    size_t end = k + 1 < starts.size() ? starts[k + 1] : log.size();
    std::string entry = log.substr(starts[k], end - starts[k]);
    EXPECT_EQ(entry.substr(entry.size() - 3), "\t\r\n") << entry;
    if (entry.find(": 127.0.0.1\tGET /getSQL?validator2=V01,PDA-7,") !=
        std::string::npos) {
      ++request_entries;
    }
  }
  EXPECT_EQ(request_entries, kSignIns);
}

}  // namespace
}  // namespace kelmar
