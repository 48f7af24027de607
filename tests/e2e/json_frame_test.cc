// The JSON protocol's frame through the real binary: what every command
// shares (name lookup, installation check, uuid echo, gzip answers) and
// requests that are not usable at all.
#include <gtest/gtest.h>

#include <string>

#include "e2e/demo_db.h"
#include "e2e/server_fixture.h"
#include "http/framing.h"
#include "support/gunzip.h"
#include "support/http_client.h"
#include "support/json_client.h"

namespace kelmar {
namespace {

using testing::Body;
using testing::Get;

std::string Header(const std::string& reply) {
  return reply.substr(0, reply.find("\r\n\r\n") + 4);
}

class JsonFrameTest : public testing::ServedFolderTest {
 protected:
  void SetUp() override {
    dir_.Write("WebSrv32.ini", testsupport::DemoSettingsWithoutPort());
    ASSERT_TRUE(testsupport::CreateDemoDatabase(dir_.File("erp.db"),
                                                testsupport::DemoData::kSeed)
                    .ok());
    StartServer("2026-12-11 09:00:00");
    ASSERT_EQ(Body(Get(port_, "/getSQL?validator=000|WEB-SHOP-01|V01")),
              "1|M\xE1quina exitosamente registrada|\r\n");
  }

  // The whole HTTP reply to `json` sent with an envelope.
  std::string Send(const std::string& json, const std::string& tail = "") {
    return Get(port_, testing::JsonTarget("WEB-SHOP-01", json) + tail);
  }

  // The reply body, inflated when the reply says it is gzip.
  std::string Ask(const std::string& json, const std::string& tail = "") {
    std::string reply = Send(json, tail);
    std::string body = Body(reply);
    std::string text;
    if (reply.find("Content-Encoding: gzip") != std::string::npos) {
      EXPECT_TRUE(testing::Gunzip(body, &text)) << reply;
      return text;
    }
    return body;
  }
};

std::string Unknown(const std::string& token) {
  return "{\"consulta\":\"" + token +
         "\",\"uuid\":\"0\",\"numero\":\"\",\"estado\":{\"codigo\":\"0\","
         "\"mensaje\":\"validator3 no contemplado\"},\"lineas\":[]}";
}

TEST_F(JsonFrameTest, UnusableRequestsAreAnsweredAndTheServerGoesOn) {
  const std::string deep = std::string(10000, '[') + std::string(10000, ']');
  const std::string cases[] = {
      R"({"consulta":"p30","uuid":5,"maquina":"WEB-SHOP-01"})",
      "{no json",
      "[1,2]",
      "{\"consulta\":\"P30\",\"x\":" + deep + "}",
  };
  for (const std::string& json : cases) {
    SCOPED_TRACE(json.substr(0, 40));
    std::string reply = Send(json);
    EXPECT_EQ(reply.find("Content-Encoding"), std::string::npos);
    // The token is the request text as cleaned, escaped.
    EXPECT_NE(Body(reply).find(
                  "\"uuid\":\"0\",\"numero\":\"\",\"estado\":{\"codigo\":"
                  "\"0\",\"mensaje\":\"validator3 no contemplado\"}"),
              std::string::npos)
        << reply;
  }
  // Unknown commands go out plain, framed like every text answer.
  EXPECT_EQ(Ask("[1,2]"), Unknown("[1,2]") + "\r\n");
  // The server still answers a normal request.
  EXPECT_EQ(Ask(R"({"consulta":"P30","uuid":1,"maquina":"WEB-SHOP-01",)"
                R"("datos":{"cliente":"99999999"}})"),
            "{}");
}

TEST_F(JsonFrameTest, MachineUuidAndMissingMembers) {
  const std::string standard_tail =
      "\"numero\":\"\",\"estado\":{\"codigo\":\"0\",\"mensaje\":\"";
  struct Case {
    std::string json;
    std::string reply;
  };
  const Case cases[] = {
      {R"({"consulta":"P30","uuid":"15","maquina":"OTRA","datos":{}})",
       "{\"consulta\":\"P30\",\"uuid\":\"15\"," + standard_tail +
           "Maquina no registrada\"},\"lineas\":[]}"},
      {R"({"consulta":"P30","uuid":15,"maquina":"OTRA","datos":{}})",
       "{\"consulta\":\"P30\",\"uuid\":\"15\"," + standard_tail +
           "Maquina no registrada\"},\"lineas\":[]}"},
      {R"({"consulta":"P30","uuid":15,"datos":{}})",
       "{\"consulta\":\"P30\",\"uuid\":\"15\"," + standard_tail +
           "Dato requerido ausente o invalido: maquina\"},\"lineas\":[]}"},
      {R"({"consulta":"P30","maquina":"WEB-SHOP-01","datos":{"cliente":7}})",
       "{}"},
      // A text uuid is the shop's key, echoed as sent.
      {R"({"consulta":"P30","uuid":"x","maquina":"WEB-SHOP-01","datos":[]})",
       "{\"consulta\":\"P30\",\"uuid\":\"x\"," + standard_tail +
           "Dato requerido ausente o invalido: datos\"},\"lineas\":[]}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(Ask(c.json), c.reply);
  }
}

TEST_F(JsonFrameTest, KnownCommandsAnswerGzipOfTheExactLength) {
  const std::string json =
      R"({"consulta":"P30","uuid":9,"maquina":"OTRA","datos":{}})";
  // A browser's cache breaker after the object is not part of it.
  std::string reply = Send(json, "&_=1700000000");
  std::string header = Header(reply);
  EXPECT_EQ(header.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << header;
  EXPECT_NE(header.find("Content-Encoding: gzip\r\n"), std::string::npos);
  std::string body = Body(reply);
  ASSERT_GE(body.size(), 2u);
  std::string stream = body.substr(0, body.size() - 2);
  EXPECT_NE(header.find(ContentLengthLine(stream.size()) + "\r\n"),
            std::string::npos)
      << header;
  std::string text;
  ASSERT_TRUE(testing::Gunzip(stream, &text));
  EXPECT_EQ(text,
            "{\"consulta\":\"P30\",\"uuid\":\"9\",\"numero\":\"\",\"estado\":{"
            "\"codigo\":\"0\",\"mensaje\":\"Maquina no registrada\"},"
            "\"lineas\":[]}");
}

}  // namespace
}  // namespace kelmar
