// Whole requests through the real binary, sent the ways HTTP clients send
// them: the body with the header or after it, in pieces, in chunks, after
// "100 Continue", small and large; and what is refused before anything
// runs. The order in each body is whole JSON only when every byte arrived,
// so an accepted order proves the body was read whole.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/web_orders_test.h"
#include "support/http_client.h"
#include "support/json_client.h"

namespace kelmar {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackClient;
using testing::WebLine;

class HttpFramingTest : public testing::WebShopTest {
 protected:
  // What a shop POSTs: the order URL-encoded behind "validator3=" and the
  // envelope, as Raw sends it in the target.
  static std::string PostBody(const std::string& json) {
    return "validator3=" + testing::UrlEncode(",WEB-SHOP-01,0,0|" + json);
  }

  // An order of `lines` lines, padded outside "datos" to at least
  // `at_least` bytes of body.
  static std::string PaddedOrder(const std::string& uuid, size_t lines,
                                 size_t at_least = 0) {
    std::vector<WebLine> list(lines, WebLine{"ARR001", 1, 1400});
    std::string order = Order(uuid, list);
    size_t size = PostBody(order).size();
    if (size < at_least) {
      order.replace(order.find("\"num_envios\":1,"), 15,
                    "\"num_envios\":1,\"relleno\":\"" +
                        std::string(at_least - size, 'r') + "\",");
    }
    return order;
  }

  static std::string Accepted(const std::string& uuid, int number) {
    char numero[16];
    std::snprintf(numero, sizeof(numero), "%010d", number);
    return Reply(uuid, numero, "1",
                 std::string("Grabacion exitosa ") + numero + " ");
  }
};

const char kContinueLine[] = "HTTP/1.1 100 Continue\r\n\r\n";

std::string Header(const std::string& first, const std::string& lines) {
  return first + "\r\nHost: 127.0.0.1\r\n" +
         "Content-Type: application/x-www-form-urlencoded\r\n" + lines + "\r\n";
}

std::string LengthLine(size_t n) {
  return "Content-Length: " + std::to_string(n) + "\r\n";
}

TEST_F(HttpFramingTest, BodiesAreReadWholeHoweverTheyArrive) {
  using Send = std::function<std::string(int port, const std::string& body)>;
  const std::string post = "POST /getJSON HTTP/1.0";
  struct Case {
    const char* name;
    size_t lines;
    size_t at_least;
    Send send;
  };
  const std::vector<Case> cases = {
      {"in the header's segment", 1, 0,
       [&](int port, const std::string& body) {
         return testing::Ask(port,
                             Header(post, LengthLine(body.size())) + body);
       }},
      {"in a later segment after 500 ms", 1, 0,
       [&](int port, const std::string& body) {
         LoopbackClient c(port);
         c.Send(Header(post, LengthLine(body.size())));
         std::this_thread::sleep_for(500ms);  // the client's pace, not a sync
         c.Send(body);
         return c.ReadAll();
       }},
      {"in 1-byte pieces", 1, 0,
       [&](int port, const std::string& body) {
         LoopbackClient c(port);
         c.NoDelay();
         for (char b : Header(post, LengthLine(body.size())) + body) {
           c.Send(std::string(1, b));
         }
         return c.ReadAll();
       }},
      {"chunked, with an extension and a trailer", 1, 5000,
       [&](int port, const std::string& body) {
         LoopbackClient c(port);
         c.Send(Header("POST /getJSON HTTP/1.1",
                       "Transfer-Encoding: chunked\r\n"));
         for (size_t at = 0; at < body.size(); at += 1000) {
           std::string piece = body.substr(at, 1000);
           char size[32];
           std::snprintf(size, sizeof(size), "%zx%s\r\n", piece.size(),
                         at == 0 ? ";parte=1" : "");
           c.Send(size + piece + "\r\n");
         }
         c.Send("0\r\nX-Fin: 1\r\n\r\n");
         return c.ReadAll();
       }},
      {"after 100 Continue", 1, 0,
       [&](int port, const std::string& body) {
         LoopbackClient c(port);
         c.Send(Header("POST /getJSON HTTP/1.1",
                       "Expect: 100-continue\r\n" + LengthLine(body.size())));
         std::string interim = c.ReadSome();
         if (interim != kContinueLine) return "interim: " + interim;
         c.Send(body);
         return c.ReadAll();
       }},
      {"by GET with a body", 1, 0,
       [&](int port, const std::string& body) {
         return testing::Ask(
             port,
             Header("GET /getJSON HTTP/1.1", LengthLine(body.size())) + body);
       }},
      // Within one printed form, so the order is not split.
      {"20 KB", 5, 20 * 1024,
       [&](int port, const std::string& body) {
         return testing::Ask(port,
                             Header(post, LengthLine(body.size())) + body);
       }},
      {"2 MB", 1, 2 * 1024 * 1024,
       [&](int port, const std::string& body) {
         return testing::Ask(port,
                             Header(post, LengthLine(body.size())) + body);
       }},
  };
  int number = 504;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    std::string uuid = std::to_string(31 + i);
    std::string body = PostBody(PaddedOrder(uuid, c.lines, c.at_least));
    EXPECT_GE(body.size(), c.at_least);
    std::string reply = c.send(port_, body);
    EXPECT_EQ(reply.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << reply.substr(0, 80);
    EXPECT_EQ(JsonOf(reply), Accepted(uuid, number++));
  }
  EXPECT_EQ(Count("PDAENCA"), std::to_string(cases.size()));
}

TEST_F(HttpFramingTest, OrderOfHundredsOfKilobytesFitsByGet) {
  // What a 300-line order weighs in a target.
  std::string order = PaddedOrder("41", 1, 200 * 1024);
  EXPECT_EQ(Json(order), Accepted("41", 504));
}

TEST_F(HttpFramingTest, OversizedRequestsAreRefusedAndNothingRuns) {
  const char k413[] =
      "HTTP/1.0 413 Request Entity Too Large\r\n"
      "Content-length:          0\r\n\r\n";
  const char k431[] =
      "HTTP/1.0 431 Request Header Fields Too Large\r\n"
      "Content-length:          0\r\n\r\n";
  const std::string body = PostBody(PaddedOrder("51", 1));
  // Announced over 8 MiB: refused before the body is sent, even when
  // the client waits for 100 Continue.
  EXPECT_EQ(testing::Ask(port_, Header("POST /getJSON HTTP/1.0",
                                       LengthLine(8 * 1024 * 1024 + 1))),
            k413);
  EXPECT_EQ(testing::Ask(port_, Header("POST /getJSON HTTP/1.1",
                                       "Expect: 100-continue\r\n" +
                                           LengthLine(8 * 1024 * 1024 + 1))),
            k413);
  // Chunks over 8 MiB: refused at the size line that passes it.
  EXPECT_EQ(testing::Ask(port_, Header("POST /getJSON HTTP/1.1",
                                       "Transfer-Encoding: chunked\r\n") +
                                    "800001\r\n" + body),
            k413);
  // A header over 1 MiB.
  EXPECT_EQ(testing::Ask(port_, "GET /getJSON?" + body + " HTTP/1.0\r\n" +
                                    "X-Relleno: " +
                                    std::string(1024 * 1024, 'x') + "\r\n\r\n"),
            k431);
  EXPECT_EQ(Count("PDAENCA"), "0");
  EXPECT_EQ(Count("PDALINEA"), "0");
  std::string log = dir_.Read("0descartadas.txt");
  EXPECT_NE(log.find("cuerpo demasiado largo"), std::string::npos) << log;
  EXPECT_NE(log.find("cabecera demasiado larga"), std::string::npos) << log;
}

TEST_F(HttpFramingTest, PreflightIsAnsweredOnAnyTarget) {
  const std::string expected =
      "HTTP/1.0 204 No Content\r\n"
      "Server: Kelmar WebServer 1.0\r\n"
      "Access-Control-Allow-Methods: POST, GET, OPTIONS\r\n"
      "Access-Control-Allow-Origin: *\r\n"
      "Access-Control-Allow-Headers: Content-Type\r\n"
      "Access-Control-Max-Age: 600\r\n"
      "\r\n";
  for (const char* target : {"/getJSON", "/getSQL?validator=PING", "/"}) {
    EXPECT_EQ(testing::Ask(port_, std::string("OPTIONS ") + target +
                                      " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                      "Origin: https://tienda.example\r\n"
                                      "Access-Control-Request-Method: POST\r\n"
                                      "Access-Control-Request-Headers: "
                                      "content-type\r\n\r\n"),
              expected)
        << target;
  }
  EXPECT_EQ(Count("PDALINEA"), "0");
}

}  // namespace
}  // namespace kelmar
