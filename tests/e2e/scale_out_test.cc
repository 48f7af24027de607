// Two copies of the server behind nginx on one embedded database: devices
// sign in and upload orders through nginx while one copy is stopped in the
// middle. Every order acknowledged is in the database exactly once and no
// client sees an error: the stopping copy finishes what it read and
// refuses the rest, which nginx passes to the survivor.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "db/engine/connection.h"
#include "e2e/demo_db.h"
#include "e2e/server_process.h"
#include "platform/clock.h"
#include "support/http_client.h"
#include "support/temp_dir.h"

namespace kelmar {
namespace {

using namespace std::chrono_literals;
using testing::Body;
using testing::Get;
using testing::ServerProcess;

// SetUp checks this path with access(X_OK) and skips the whole test when nginx is not executable
// there.
constexpr char kNginx[] = "/usr/sbin/nginx";
constexpr int kClients = 4;
// Four clients with six orders each make 24 orders, so the stop comes once 24/3 = 8 results,
// acknowledged or failed, are recorded.
constexpr int kOrdersPerClient = 6;
// One copy is stopped once this many orders are acknowledged.
constexpr int kStopAfter = kClients * kOrdersPerClient / 3;

// nginx in the foreground, one process, everything in `dir`: the upstream
// of both copies, a refused or failed connection passed to the other.
std::string NginxConf(const std::string& dir, int port, int a, int b) {
  // DIR, PORT, :A and :B are placeholders filled in below. Every temp, pid and log path sits under
  // dir. With max_fails=1, one failed connection takes a copy out for 30s, and proxy_next_upstream
  // error timeout sends the request on to the other copy.
  std::string conf =
      "daemon off;\nmaster_process off;\nworker_processes 1;\n"
      "pid DIR/nginx.pid;\nerror_log DIR/nginx-error.log warn;\n"
      "events { worker_connections 256; }\n"
      "http {\n  access_log off;\n"
      "  client_body_temp_path DIR/body;\n  proxy_temp_path DIR/proxy;\n"
      "  fastcgi_temp_path DIR/fastcgi;\n  uwsgi_temp_path DIR/uwsgi;\n"
      "  scgi_temp_path DIR/scgi;\n"
      "  upstream kelmar {\n"
      "    server 127.0.0.1:A max_fails=1 fail_timeout=30s;\n"
      "    server 127.0.0.1:B max_fails=1 fail_timeout=30s;\n  }\n"
      "  server {\n    listen 127.0.0.1:PORT;\n    location / {\n"
      "      proxy_pass http://kelmar;\n"
      "      proxy_next_upstream error timeout;\n"
      "      proxy_connect_timeout 5s;\n      proxy_read_timeout 60s;\n"
      "    }\n  }\n}\n";
  auto put = [&conf](const std::string& key, const std::string& value) {
    // Each pass searches again from the start, so every occurrence of the key is replaced, not
    // just the first.
    for (size_t at; (at = conf.find(key)) != std::string::npos;) {
      conf.replace(at, key.size(), value);
    }
  };
  put("DIR", dir);
  put("PORT", std::to_string(port));
  put(":A ", ":" + std::to_string(a) + " ");
  put(":B ", ":" + std::to_string(b) + " ");
  return conf;
}

std::string Escaped(const std::string& text) {
  std::string out;
  // Only blanks are encoded: "a b" becomes "a%20b", while bars, commas and colons pass through
  // unchanged.
  for (char c : text) out += c == ' ' ? std::string("%20") : std::string(1, c);
  return out;
}

class ScaleOutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access(kNginx, X_OK) != 0) GTEST_SKIP() << "nginx not installed";
    database_ = dir_.File("erp.db");
    Status s = testsupport::CreateDemoDatabase(database_,
                                               testsupport::DemoData::kSeed);
    ASSERT_TRUE(s.ok()) << s.message();
    std::string ini =
        testsupport::WithSetting(testsupport::DemoSettingsWithoutPort(),
                                 "ODBC.DSN", "sqlite:" + database_);
    ini = testsupport::WithSetting(ini, "SESION.MULTIPLE", "SI");
    // The event logs show which copy served what.
    ini = testsupport::WithSetting(ini, "SESION.LOGAUTOMATICO", "SI");
    // Both copies share the same ini and therefore the same database file. Each runs in its own
    // folder, a or b, on its own loopback port.
    for (int i = 0; i < 2; ++i) {
      std::string folder = dir_.File(i == 0 ? "a" : "b");
      ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
      dir_.Write(std::string(i == 0 ? "a" : "b") + "/WebSrv32.ini", ini);
      ports_[i] = testing::FreeLoopbackPort();
      copies_[i] = std::make_unique<ServerProcess>(
          testing::ServerIn(folder, ports_[i], "2026-12-11 09:00:00"));
      // One after the other: the first creates the server's tables.
      ASSERT_TRUE(copies_[i]->Start());
      ASSERT_TRUE(copies_[i]->WaitForPort(ports_[i])) << copies_[i]->err();
    }
    port_ = testing::FreeLoopbackPort();
    dir_.Write("nginx.conf",
               NginxConf(dir_.path(), port_, ports_[0], ports_[1]));
    ServerProcess::Options o;
    o.path = kNginx;
    // -p sets the prefix, -c the configuration and -e the error log, so nginx needs nothing from
    // its default directories.
    o.args = {"-p", dir_.path(),
              "-c", dir_.File("nginx.conf"),
              "-e", dir_.File("nginx-error.log")};
    nginx_ = std::make_unique<ServerProcess>(o);
    ASSERT_TRUE(nginx_->Start());
    ASSERT_TRUE(nginx_->WaitForPort(port_)) << nginx_->err();
  }

  // The body of a device request through nginx, without its final CR LF;
  // "HTTP <status line>" when nginx did not answer 200.
  std::string Ask(const std::string& query) {
    std::string reply = Get(port_, "/getSQL?" + Escaped(query));
    // Anything but a 200 answer is returned as its status line. For example, a 502 from nginx
    // yields "HTTP HTTP/1.1 502 Bad Gateway".
    if (reply.compare(0, 15, "HTTP/1.1 200 OK") != 0) {
      return "HTTP " + reply.substr(0, reply.find('\r'));
    }
    std::string body = Body(reply);
    // Only one trailing CR LF is removed; any other line ends in the body stay.
    if (body.size() >= 2 && body.compare(body.size() - 2, 2, "\r\n") == 0) {
      body.resize(body.size() - 2);
    }
    return body;
  }

  std::string Device(const std::string& command) {
    // The validator2 envelope puts the seller V01, machine PDA-1 and coordinates before the
    // bar-separated command.
    return Ask("validator2=V01,PDA-1,-33.45,-70.66|" + command);
  }

  // Uploads order `number` (a header and two lines); "" and the number
  // acknowledged, or what went wrong.
  std::string Order(const std::string& number, std::string* acknowledged) {
    std::string reply = Device(
        "004|PDA-1|NVV|" + number +
        "|76111111||CAS||V01|240|2400|2856|2|RUTA|09:10:00|09:14:30|||||||"
        "||||||");
    // A header reply such as "1|57|" carries the id that the server gave the order.
    if (reply.compare(0, 2, "1|") != 0) return "header: " + reply;
    // substr(2, size-3) drops the leading "1|" and the trailing bar, so "1|57|" yields "57".
    std::string id = reply.substr(2, reply.size() - 3);
    const char* products[] = {"ACE001", "ARR001"};
    for (int n = 1; n <= 2; ++n) {
      reply = Device(std::string(n == 2 ? "005-2|" : "005|") + id + "|" +
                     std::to_string(n) + "|CAS|B02|V01|" + products[n - 1] +
                     "|1|1|120|TABPP02P|120|142.8|19|120|142.8|0|0|0|0|0|||0|"
                     "MAN");
      if (n == 1 && reply != "1|ok|") return "line: " + reply;
    }
    const std::string accepted = "1|Grabacion exitosa ";
    if (reply.compare(0, accepted.size(), accepted) != 0) {
      return "last line: " + reply;
    }
    *acknowledged = reply.substr(accepted.size(), 10);
    return "";
  }

  std::string Scalar(const std::string& sql) {
    return testsupport::ScalarIn(database_, sql);
  }

  testing::TempDir dir_;
  std::string database_;
  int ports_[2] = {0, 0};
  int port_ = 0;
  // copies_[0] is the copy that gets SIGTERM midway; copies_[1] keeps serving until the end.
  std::unique_ptr<ServerProcess> copies_[2];
  std::unique_ptr<ServerProcess> nginx_;
};

TEST_F(ScaleOutTest, OneCopyStopsMidwayAndEveryAcknowledgedOrderIsKeptOnce) {
  // The machine is registered once before any client starts; all clients share PDA-1 and seller
  // V01.
  ASSERT_EQ(Ask("validator=000|PDA-1|V01"),
            "1|M\xE1quina exitosamente registrada|");

  std::mutex mu;
  std::condition_variable progress;
  std::vector<std::string> acknowledged, errors;
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      // A failed sign-in is recorded as an error, but that client still goes on to upload its
      // orders.
      std::string signin = Device("001|PDA-1|V01|vend1|1.5.3|RUTA");
      if (signin.compare(0, 11, "1|correcto|") != 0) {
        std::lock_guard<std::mutex> lock(mu);
        errors.push_back("sign-in: " + signin);
      }
      for (int i = 0; i < kOrdersPerClient; ++i) {
        // Client c's order i is 2000+100c+i padded to ten digits. For example, c=1, i=3 gives
        // "0000002103". The numbers are unique and stay within the range counted at the end.
        std::string number = std::to_string(2000 + c * 100 + i);
        number.insert(0, 10 - number.size(), '0');
        std::string ack;
        std::string error = Order(number, &ack);
        // Results are recorded and notified under the lock, so the waiting predicate always sees
        // both vectors consistently.
        std::lock_guard<std::mutex> lock(mu);
        if (error.empty()) {
          EXPECT_EQ(ack, number);
          acknowledged.push_back(ack);
        } else {
          errors.push_back(number + " " + error);
        }
        progress.notify_all();
      }
    });
  }
  {
    std::unique_lock<std::mutex> lock(mu);
    // A timeout only fails this expectation; the stop below still happens.
    EXPECT_TRUE(progress.wait_for(lock, 60s, [&] {
      return acknowledged.size() + errors.size() >=
             static_cast<size_t>(kStopAfter);
    }));
  }
  ::kill(copies_[0]->pid(), SIGTERM);
  // Exit code 0 within 30s is expected from the stopped copy.
  EXPECT_EQ(copies_[0]->WaitForExit(30s), 0) << copies_[0]->err();
  // Orders sent after the stop can only reach copy 1, by way of nginx.
  for (std::thread& t : clients) t.join();
  EXPECT_EQ(copies_[1]->Stop(), 0) << copies_[1]->err();

  EXPECT_TRUE(errors.empty())
      << errors.size() << " errors, first: " << errors.front();
  // Every one of the 24 orders must have ended in exactly one result.
  EXPECT_EQ(acknowledged.size() + errors.size(),
            static_cast<size_t>(kClients * kOrdersPerClient));
  for (const std::string& number : acknowledged) {
    // A count of 2 in either table would mean an order was saved twice, for example after being
    // resent to the survivor.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM VENDEDORYNOTA WHERE VENDEDOR='V01' "
                     "AND NUMERONVV='" +
                     number + "'"),
              "1")
        << number;
    EXPECT_EQ(
        Scalar("SELECT COUNT(*) FROM PDAENCA WHERE NUDO='" + number + "'"), "1")
        << number;
  }
  // Rows whose numbers were never acknowledged would push this range count above the number of
  // acknowledgements.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM VENDEDORYNOTA WHERE VENDEDOR='V01' "
                   "AND NUMERONVV>='0000002000' AND NUMERONVV<'0000003000'"),
            std::to_string(acknowledged.size()));
}

}  // namespace
}  // namespace kelmar
