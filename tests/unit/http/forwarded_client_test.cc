// Which client a request counts under: the peer, or behind a listed proxy
// the last address of X-Forwarded-For.
#include "http/forwarded_client.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelmar {
namespace {

TEST(ForwardedClientTest, OnlyAListedProxyNamesTheClient) {
  const std::vector<std::string> proxies = {"10.0.0.9", "::1"};
  const std::string get = "GET /getSQL?validator=PING HTTP/1.0\r\n";
  struct {
    const char* peer;
    std::string request;
    const char* client;
  } cases[] = {
      // Spoofing: a header from an unlisted peer changes nothing.
      {"10.0.0.5", get + "X-Forwarded-For: 1.2.3.4\r\n\r\n", "10.0.0.5"},
      {"10.0.0.9", get + "X-Forwarded-For: 1.2.3.4\r\n\r\n", "1.2.3.4"},
      {"::1", get + "X-Forwarded-For: 1.2.3.4\r\n\r\n", "1.2.3.4"},
      // The proxy appends the address it saw; what comes before it is the
      // client's own word.
      {"10.0.0.9", get + "X-Forwarded-For: 203.0.113.7,  1.2.3.4 \r\n\r\n",
       "1.2.3.4"},
      {"10.0.0.9",
       get + "x-forwarded-for: 9.9.9.9\r\nHost: a\r\n"
             "X-FORWARDED-FOR: 5.6.7.8, 1.2.3.4\r\n\r\n",
       "1.2.3.4"},
      {"10.0.0.9", get + "X-Forwarded-For: 2001:DB8:0:0::1\r\n\r\n",
       "2001:db8::1"},
      {"10.0.0.9", get + "X-Forwarded-For: ::ffff:1.2.3.4\r\n\r\n", "1.2.3.4"},
      // Malformed or missing: counted under the proxy.
      {"10.0.0.9", get + "\r\n", "10.0.0.9"},
      {"10.0.0.9", get + "X-Forwarded-For:\r\n\r\n", "10.0.0.9"},
      {"10.0.0.9", get + "X-Forwarded-For: 1.2.3.4,\r\n\r\n", "10.0.0.9"},
      {"10.0.0.9", get + "X-Forwarded-For: 1.2.3.4:8080\r\n\r\n", "10.0.0.9"},
      {"10.0.0.9", get + "X-Forwarded-For: unknown\r\n\r\n", "10.0.0.9"},
      {"10.0.0.9", get + "X-Forwarded-For: 1.2.3\r\n\r\n", "10.0.0.9"},
      {"10.0.0.9", get + "X-Forwarded-For: 1.2.3.4 5.6.7.8\r\n\r\n",
       "10.0.0.9"},
      {"10.0.0.9", get + "X-Forwarded-For-X: 1.2.3.4\r\n\r\n", "10.0.0.9"},
      // Only header lines count: not the request line, not the body.
      {"10.0.0.9", "GET /?X-Forwarded-For: 1.2.3.4 HTTP/1.0\r\n\r\n",
       "10.0.0.9"},
      {"10.0.0.9", get + "\r\nX-Forwarded-For: 1.2.3.4\r\n", "10.0.0.9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ForwardedClient(c.request, c.peer, proxies), c.client)
        << c.peer << " " << c.request;
  }
}

}  // namespace
}  // namespace kelmar
