// The HTTP clients web shops really use, run as they are against the real
// binary: each sends one order (a small script per client, or curl's own
// options) and must get the accepted answer, with the order recorded once
// and whole. Each client writes its body its own way: curl URL-encodes a
// file and may ask for "100 Continue", Python's http.client sends larger
// bodies in their own segment, Node without a length sends chunks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/demo_db.h"
#include "e2e/server_fixture.h"
#include "e2e/web_order_json.h"
#include "support/json_client.h"

namespace kelmar {
namespace {

using namespace std::chrono_literals;
using testing::ServerProcess;

// The first executable `name` on PATH; "" when there is none.
std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    start = end + 1;
  }
  return "";
}

std::string ClientScript(const std::string& name) {
  return std::string(KELMAR_SOURCE_DIR) + "/tests/e2e/clients/" + name;
}

struct ClientCase {
  const char* name;     // the test's name
  const char* program;  // looked up on PATH
  int lines;            // of the order sent
  // The program's arguments; "{PORT}", "{ENVELOPE}" (the file holding the
  // text after "validator3=") and "{REPLY}" (where the reply body goes)
  // are filled in. The program prints the status code.
  std::vector<std::string> args;
};

void PrintTo(const ClientCase& c, std::ostream* os) { *os << c.name; }

const std::vector<ClientCase>& Cases() {
  static const std::vector<ClientCase> cases = {
      {"CurlPostDataUrlencode",
       "curl",
       300,
       {"-sS", "--max-time", "60", "-o", "{REPLY}", "-w", "%{http_code}",
        "--data-urlencode", "validator3@{ENVELOPE}",
        "http://127.0.0.1:{PORT}/getJSON"}},
      {"CurlGet",
       "curl",
       300,
       {"-sS", "--max-time", "60", "-G", "-o", "{REPLY}", "-w", "%{http_code}",
        "--data-urlencode", "validator3@{ENVELOPE}",
        "http://127.0.0.1:{PORT}/getJSON"}},
      // About 3.5 and 7 KB: the body leaves after the header, in its own
      // send().
      {"PythonHttpClient3K",
       "python3",
       5,
       {"send.py", "http.client", "{PORT}", "{ENVELOPE}", "{REPLY}"}},
      {"PythonHttpClient8K",
       "python3",
       12,
       {"send.py", "http.client", "{PORT}", "{ENVELOPE}", "{REPLY}"}},
      {"PythonHttpClient40K",
       "python3",
       75,
       {"send.py", "http.client", "{PORT}", "{ENVELOPE}", "{REPLY}"}},
      {"PythonUrllib",
       "python3",
       60,
       {"send.py", "urllib", "{PORT}", "{ENVELOPE}", "{REPLY}"}},
      {"NodeChunked",
       "node",
       60,
       {"send.js", "chunked", "{PORT}", "{ENVELOPE}", "{REPLY}"}},
      {"NodeContentLength",
       "node",
       60,
       {"send.js", "length", "{PORT}", "{ENVELOPE}", "{REPLY}"}},
  };
  return cases;
}

class WebClientTest : public testing::ServedFolderTest,
                      public ::testing::WithParamInterface<ClientCase> {
 protected:
  void SetUp() override {
    dir_.Write("WebSrv32.ini", testsupport::DemoSettingsWithoutPort());
    Status s = testsupport::CreateDemoDatabase(dir_.File("erp.db"),
                                               testsupport::DemoData::kSeed);
    ASSERT_TRUE(s.ok()) << s.message();
    ASSERT_EQ(
        testsupport::ExecIn(dir_.File("erp.db"), testing::kWholeOrderForm), "");
    StartServer("2026-12-11 09:00:00");
    if (HasFatalFailure()) return;
    // The server creates its own tables at start.
    ASSERT_EQ(testsupport::ExecIn(dir_.File("erp.db"),
                                  "INSERT INTO PDAMAQ (USUARIO, MAQUINA) "
                                  "VALUES ('V01', 'WEB-SHOP-01')"),
              "");
  }
};

TEST_P(WebClientTest, SendsOneWholeOrder) {
  const ClientCase& c = GetParam();
  // Node is "nodejs" on older Debian releases.
  std::string program = FindProgram(c.program);
  if (program.empty() && std::string(c.program) == "node") {
    program = FindProgram("nodejs");
  }
  if (program.empty()) GTEST_SKIP() << c.program << " not installed";

  const std::string uuid = std::string("77") + std::to_string(c.lines);
  dir_.Write("envelope.txt",
             testing::ShopEnvelope(testing::ManyLineOrder(uuid, c.lines)));
  ServerProcess::Options o;
  o.path = program;
  o.workdir = dir_.path();
  for (std::string arg : c.args) {
    auto put = [&arg](const std::string& key, const std::string& value) {
      size_t at = arg.find(key);
      if (at != std::string::npos) arg.replace(at, key.size(), value);
    };
    put("{PORT}", std::to_string(port_));
    put("{ENVELOPE}", dir_.File("envelope.txt"));
    put("{REPLY}", dir_.File("reply.bin"));
    if (arg == "send.py" || arg == "send.js") arg = ClientScript(arg);
    o.args.push_back(arg);
  }
  ServerProcess client(o);
  ASSERT_TRUE(client.Start());
  ASSERT_EQ(client.WaitForExit(90s), 0) << client.err();
  EXPECT_EQ(client.out().substr(0, 3), "200") << client.out() << client.err();

  std::string body;
  ASSERT_TRUE(testsupport::ReadFileBytes(dir_.File("reply.bin"), &body));
  if (body.size() >= 2 && body.compare(body.size() - 2, 2, "\r\n") == 0) {
    body.resize(body.size() - 2);
  }
  std::string numero;
  const std::string n = std::to_string(c.lines);
  EXPECT_EQ(testing::RecordedOrder(dir_.File("erp.db"), uuid, &numero),
            "1/1/" + n + "/" + n + "/1");
  EXPECT_EQ(testing::InflatedBody(body),
            testing::AcceptedOrderReply(uuid, numero));
}

INSTANTIATE_TEST_SUITE_P(Clients, WebClientTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<ClientCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace kelmar
