/*
 * Decides which address a request counts under. ForwardedClient returns the peer unless the peer
 * is a listed proxy. In that case it scans the header lines for X-Forwarded-For and normalises the
 * last item of the last such line with CanonicalAddress. Any item that does not parse falls back
 * to the peer.
 */
#include "http/forwarded_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>

#include "platform/text1252.h"

namespace kelmar {

std::string CanonicalAddress(std::string_view text) {
  // Text of INET6_ADDRSTRLEN characters or more cannot be an address that fits the output buffer,
  // so it is rejected before parsing, like empty text.
  if (text.empty() || text.size() >= INET6_ADDRSTRLEN) return std::string();
  std::string s(text);
  char out[INET6_ADDRSTRLEN] = {0};
  in_addr v4{};
  if (::inet_pton(AF_INET, s.c_str(), &v4) == 1) {
    ::inet_ntop(AF_INET, &v4, out, sizeof(out));
    return out;
  }
  in6_addr v6{};
  if (::inet_pton(AF_INET6, s.c_str(), &v6) == 1) {
    // An IPv6 text of ::ffff: followed by an IPv4 address returns just the IPv4 form, matching how
    // peers are written.
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
      ::inet_ntop(AF_INET, &v6.s6_addr[12], out, sizeof(out));
    } else {
      ::inet_ntop(AF_INET6, &v6, out, sizeof(out));
    }
    return out;
  }
  return std::string();
}

std::string ForwardedClient(std::string_view request, const std::string& peer,
                            const std::vector<std::string>& proxies) {
  if (std::find(proxies.begin(), proxies.end(), peer) == proxies.end()) {
    return peer;
  }
  size_t end = request.find("\r\n\r\n");
  std::string_view header =
      request.substr(0, end == std::string_view::npos ? request.size() : end);
  // The last line wins: a second X-Forwarded-For continues the first, and
  // the proxy's own address is the last item of the whole list.
  std::string_view last;
  bool found = false;
  // Scanning begins after the first CR LF, so the request line is never read as a header line.
  size_t at = header.find("\r\n");
  while (at != std::string_view::npos) {
    size_t start = at + 2;
    size_t next = header.find("\r\n", start);
    std::string_view line = header.substr(start, next == std::string_view::npos
                                                     ? header.size() - start
                                                     : next - start);
    size_t colon = line.find(':');
    if (colon != std::string_view::npos &&
        EqualsNoCase1252(line.substr(0, colon), "X-Forwarded-For")) {
      std::string_view value = line.substr(colon + 1);
      // Only the item after the last comma is kept: the value " x, y " gives "y".
      size_t comma = value.rfind(',');
      last = TrimBlanks(
          comma == std::string_view::npos ? value : value.substr(comma + 1));
      found = true;
    }
    at = next;
  }
  if (!found) return peer;
  std::string client = CanonicalAddress(last);
  return client.empty() ? peer : client;
}

}  // namespace kelmar
