// The nginx front README.md gives operators, taken from README.md itself at
// test time (so the documented block is the tested one), in front of two
// copies of the server on one embedded database: a 300-line web order by
// POST and another by GET pass through it whole, each recorded once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include "e2e/demo_db.h"
#include "e2e/server_process.h"
#include "e2e/web_order_json.h"
#include "support/http_client.h"
#include "support/json_client.h"
#include "support/temp_dir.h"

namespace kelmar {
namespace {

using namespace std::chrono_literals;
using testing::ServerProcess;

constexpr char kNginx[] = "/usr/sbin/nginx";
constexpr int kLines = 300;

// The ```nginx block that follows "An nginx front" in README.md; "" when
// README.md has none.
std::string ReadmeNginxBlock() {
  std::string readme;
  if (!testsupport::ReadFileBytes(std::string(KELMAR_SOURCE_DIR) + "/README.md",
                                  &readme)) {
    return "";
  }
  size_t intro = readme.find("An nginx front");
  if (intro == std::string::npos) return "";
  size_t fence = readme.find("```nginx\n", intro);
  if (fence == std::string::npos) return "";
  size_t start = fence + 9;
  size_t end = readme.find("\n```", start);
  if (end == std::string::npos) return "";
  return readme.substr(start, end - start + 1);
}

// `block` with its instances on ports `a` and `b` and its listener on
// 127.0.0.1:`port`; "" when one of the three was not found.
std::string OnPorts(std::string block, int a, int b, int port) {
  // Each text names exactly what README writes (a port followed by a blank
  // or ";"), so that 80 does not match 8081.
  const std::pair<std::string, std::string> swaps[] = {
      {"127.0.0.1:8081 ", "127.0.0.1:" + std::to_string(a) + " "},
      {"127.0.0.1:8082 ", "127.0.0.1:" + std::to_string(b) + " "},
      {"listen 80;", "listen 127.0.0.1:" + std::to_string(port) + ";"},
  };
  for (const auto& [from, to] : swaps) {
    size_t at = block.find(from);
    if (at == std::string::npos) return "";
    block.replace(at, from.size(), to);
  }
  return block;
}

// The least around `block` for nginx to run in the foreground, one
// process, everything in `dir`.
std::string NginxConf(const std::string& dir, const std::string& block) {
  return "daemon off;\nmaster_process off;\nworker_processes 1;\n"
         "pid " +
         dir + "/nginx.pid;\nerror_log " + dir +
         "/nginx-error.log warn;\n"
         "events { worker_connections 64; }\n"
         "http {\n  access_log off;\n"
         "  client_body_temp_path " +
         dir + "/body;\n  proxy_temp_path " + dir +
         "/proxy;\n"
         "  fastcgi_temp_path " +
         dir + "/fastcgi;\n  uwsgi_temp_path " + dir +
         "/uwsgi;\n"
         "  scgi_temp_path " +
         dir + "/scgi;\n" + block + "}\n";
}

// The JSON of a reply that came through nginx; "<status line>" when
// nginx did not answer 200.
std::string JsonOf(const std::string& reply) {
  if (reply.compare(0, 15, "HTTP/1.1 200 OK") != 0) {
    return "<" + reply.substr(0, reply.find('\r')) + ">";
  }
  std::string body = testing::Body(reply);
  if (body.size() >= 2 && body.compare(body.size() - 2, 2, "\r\n") == 0) {
    body.resize(body.size() - 2);
  }
  return testing::InflatedBody(body);
}

class NginxFrontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access(kNginx, X_OK) != 0) GTEST_SKIP() << "nginx not installed";
    database_ = dir_.File("erp.db");
    Status s = testsupport::CreateDemoDatabase(database_,
                                               testsupport::DemoData::kSeed);
    ASSERT_TRUE(s.ok()) << s.message();
    ASSERT_EQ(testsupport::ExecIn(database_, testing::kWholeOrderForm), "");
    std::string ini =
        testsupport::WithSetting(testsupport::DemoSettingsWithoutPort(),
                                 "ODBC.DSN", "sqlite:" + database_);
    ini = testsupport::WithSetting(ini, "SESION.MULTIPLE", "SI");
    for (int i = 0; i < 2; ++i) {
      const std::string name = i == 0 ? "a" : "b";
      ASSERT_EQ(::mkdir(dir_.File(name).c_str(), 0755), 0);
      dir_.Write(name + "/WebSrv32.ini", ini);
      ports_[i] = testing::FreeLoopbackPort();
      copies_[i] = std::make_unique<ServerProcess>(
          testing::ServerIn(dir_.File(name), ports_[i], "2026-12-11 09:00:00"));
      // One after the other: the first creates the server's tables.
      ASSERT_TRUE(copies_[i]->Start());
      ASSERT_TRUE(copies_[i]->WaitForPort(ports_[i])) << copies_[i]->err();
    }
    ASSERT_EQ(testsupport::ExecIn(database_,
                                  "INSERT INTO PDAMAQ (USUARIO, MAQUINA) "
                                  "VALUES ('V01', 'WEB-SHOP-01')"),
              "");

    const std::string block = ReadmeNginxBlock();
    ASSERT_NE(block, "") << "no ```nginx block after \"An nginx front\"";
    port_ = testing::FreeLoopbackPort();
    const std::string placed = OnPorts(block, ports_[0], ports_[1], port_);
    ASSERT_NE(placed, "") << "ports 8081, 8082 or 80 not found in\n" << block;
    dir_.Write("nginx.conf", NginxConf(dir_.path(), placed));
    ServerProcess::Options o;
    o.path = kNginx;
    o.args = {"-p", dir_.path(),
              "-c", dir_.File("nginx.conf"),
              "-e", dir_.File("nginx-error.log")};
    nginx_ = std::make_unique<ServerProcess>(o);
    ASSERT_TRUE(nginx_->Start());
    ASSERT_TRUE(nginx_->WaitForPort(port_)) << nginx_->err();
  }

  void TearDown() override {
    if (nginx_) nginx_->Stop();
    for (auto& copy : copies_) {
      if (copy) {
        EXPECT_EQ(copy->Stop(), 0) << copy->err();
      }
    }
  }

  std::string NginxLog() {
    std::string log;
    testsupport::ReadFileBytes(dir_.File("nginx-error.log"), &log);
    return log;
  }

  // The reply to `form` POSTed to /getJSON through nginx.
  std::string Post(const std::string& form) {
    return testing::Ask(port_,
                        "POST /getJSON HTTP/1.1\r\nHost: shop.example\r\n"
                        "Content-Type: application/x-www-form-urlencoded\r\n"
                        "Content-Length: " +
                            std::to_string(form.size()) +
                            "\r\nConnection: close\r\n\r\n" + form);
  }

  testing::TempDir dir_;
  std::string database_;
  int ports_[2] = {0, 0};
  int port_ = 0;
  std::unique_ptr<ServerProcess> copies_[2];
  std::unique_ptr<ServerProcess> nginx_;
};

TEST_F(NginxFrontTest, LargeOrdersPassWholeByPostAndByGet) {
  const std::string n = std::to_string(kLines);
  std::string numero;

  std::string reply =
      Post(testing::ShopFormBody(testing::ManyLineOrder("8801", kLines)));
  EXPECT_EQ(testing::RecordedOrder(database_, "8801", &numero),
            "1/1/" + n + "/" + n + "/1")
      << NginxLog();
  EXPECT_EQ(JsonOf(reply), testing::AcceptedOrderReply("8801", numero));

  const std::string target = testing::JsonTarget(
      testing::kShopMachine, testing::ManyLineOrder("8802", kLines));
  // Well past nginx's default 8 KB request line.
  EXPECT_GT(target.size(), 100u * 1024);
  reply = testing::Ask(port_, "GET " + target +
                                  " HTTP/1.1\r\nHost: shop.example\r\n"
                                  "Connection: close\r\n\r\n");
  EXPECT_EQ(testing::RecordedOrder(database_, "8802", &numero),
            "1/1/" + n + "/" + n + "/1")
      << NginxLog();
  EXPECT_EQ(JsonOf(reply), testing::AcceptedOrderReply("8802", numero));
}

TEST_F(NginxFrontTest, BodyOverNginxDefaultMegabyteReachesTheServer) {
  // An order carrying 1.5 MB the server ignores (a member outside "datos"):
  // nginx refuses bodies over 1 MB unless told otherwise.
  std::string order = testing::ManyLineOrder("8803", 10);
  order.insert(1, "\"relleno\":\"" + std::string(1536 * 1024, 'x') + "\",");
  std::string numero;
  std::string reply = Post(testing::ShopFormBody(order));
  EXPECT_EQ(testing::RecordedOrder(database_, "8803", &numero), "1/1/10/10/1")
      << NginxLog();
  EXPECT_EQ(JsonOf(reply), testing::AcceptedOrderReply("8803", numero));
}

}  // namespace
}  // namespace kelmar
