// Fair service over the real binary: one client holding its two turns with
// slow requests (cell lookups whose locator hangs until the test lets it
// go) neither stalls another client nor gets a third request run before
// one of its own has ended.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "e2e/demo_db.h"
#include "e2e/server_fixture.h"
#include "support/http_client.h"

namespace kelmar {
namespace {

using namespace std::chrono_literals;
using testing::Body;
using testing::LoopbackClient;

// Notes each start and end in calls.txt and answers only once the file
// "release" exists (bounded, like the server's own limit).
constexpr char kHungLocator[] = R"(#!/bin/sh
echo "start $4" >> calls.txt
i=0
while [ ! -f release ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done
echo "end $4" >> calls.txt
echo '-20#-60'
)";

class ClientTurnsE2eTest : public testing::ServedFolderTest {
 protected:
  // Starts the server with `conexion` added to [Conexion].
  void Start(const std::string& conexion) {
    std::string ini =
        testsupport::DemoSettingsWithoutPort() + "Localizador segundos=30\n";
    ini.insert(ini.find('\n', ini.find("[Conexion]")) + 1, conexion);
    dir_.Write("WebSrv32.ini", ini);
    dir_.Write("CellIdGPS", kHungLocator);
    std::filesystem::permissions(dir_.File("CellIdGPS"),
                                 std::filesystem::perms::owner_all);
    for (const char* left :
         {"calls.txt", "release", "erp.db", "erp.db-wal", "erp.db-shm"}) {
      std::filesystem::remove(dir_.File(left));
    }
    ASSERT_TRUE(testsupport::CreateDemoDatabase(
                    dir_.File("erp.db"), testsupport::DemoData::kSeed, "")
                    .ok());
    port_ = testing::FreeLoopbackPort();
    testing::ServerProcess::Options options =
        testing::ServerIn(dir_.path(), port_, "2026-12-11 09:00:00");
    // Also in the suite's one-worker run: the point is several workers.
    options.env.emplace_back("KELMAR_TRABAJADORES", "4");
    server_ = std::make_unique<testing::ServerProcess>(options);
    ASSERT_TRUE(server_->Start());
    ASSERT_TRUE(server_->WaitForPort(port_)) << server_->err();
  }

  void TearDown() override {
    dir_.Write("release", "");
    ServedFolderTest::TearDown();
  }

  // Waits (bounded) until calls.txt holds `n` lines.
  bool Calls(size_t n) {
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (Lines() >= n) return true;
      std::this_thread::sleep_for(10ms);  // polling interval
    }
    return false;
  }
  size_t Lines() {
    std::string calls = dir_.Read("calls.txt");
    size_t n = 0;
    for (char c : calls) n += c == '\n';
    return n;
  }
};

std::string Coord(const std::string& cell, const std::string& header) {
  return "GET /getSQL?validator=COORD|730|01|1020|" + cell + " HTTP/1.0\r\n" +
         header + "\r\n";
}

// The other client is another address, or, behind a listed proxy, another
// forwarded address from the proxy's own.
TEST_F(ClientTurnsE2eTest, OtherClientIsServedWhileTheThirdRequestWaits) {
  struct {
    const char* conexion;
    const char* heavy_header;
    const char* other_from;
    const char* other_header;
  } cases[] = {
      {"", "", "127.0.0.2", ""},
      {"PROXIES=127.0.0.1\n", "X-Forwarded-For: 10.0.0.1\r\n", "127.0.0.1",
       "X-Forwarded-For: 10.0.0.2\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.conexion);
    Start(c.conexion);
    LoopbackClient a1(port_), a2(port_), a3(port_);
    a1.Send(Coord("2001", c.heavy_header));
    a2.Send(Coord("2002", c.heavy_header));
    ASSERT_TRUE(Calls(2)) << server_->err();
    a3.Send(Coord("2003", c.heavy_header));

    // Another client's PING is answered while the first holds its turns.
    LoopbackClient b(port_, c.other_from);
    b.Send(std::string("GET /getSQL?validator=PING HTTP/1.0\r\n") +
           c.other_header + "\r\n");
    EXPECT_EQ(Body(b.ReadAll()),
              "1|24.02.01.716|Distribuidora Los Alerces S.A.|\r\n");
    // The third lookup has not started: it waits for a turn, not a worker.
    EXPECT_EQ(dir_.Read("calls.txt").find("2003"), std::string::npos);

    dir_.Write("release", "");
    for (LoopbackClient* client : {&a1, &a2, &a3}) {
      EXPECT_EQ(Body(client->ReadAll()), "1|-20,-60|\r\n");
    }
    // The third started only after one of the first two had ended.
    std::string calls = dir_.Read("calls.txt");
    size_t third = calls.find("start 2003");
    ASSERT_NE(third, std::string::npos) << calls;
    EXPECT_LT(calls.find("end 200"), third) << calls;
    ASSERT_EQ(server_->Stop(), 0) << server_->err();
    server_.reset();
  }
}

}  // namespace
}  // namespace kelmar
