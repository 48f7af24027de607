// Which client a request is counted under for the per-client limits
// (connections with an incomplete header, requests running and waiting).
//
// A client is the peer's address. Behind a proxy every request comes from
// the proxy's address, which would make all of its clients one client; so
// for a peer listed as a proxy the client is the last address of the
// request's X-Forwarded-For header: the one the proxy itself appended
// (nginx's $proxy_add_x_forwarded_for), the only one it vouches for.
// Anything before it was written by the client and could be anything.
// From a peer that is not listed the header is ignored, or any client
// could pose as many.
#ifndef KELMAR_HTTP_FORWARDED_CLIENT_H_
#define KELMAR_HTTP_FORWARDED_CLIENT_H_

#include <string>
#include <string_view>
#include <vector>

namespace kelmar {

// The client of a request whose text (request line, header lines, blank
// line, perhaps some body) is `request` and whose peer is `peer`. Returns
// `peer` unless `proxies` holds it and the header carries an address: the
// last item of the last "X-Forwarded-For" line (name in any case), an IPv4
// or IPv6 address in its canonical text (an IPv4 address mapped into IPv6
// is shown as IPv4, as peers are). A last item that is empty or not an
// address (a port added, "unknown", garbage) counts the request under the
// proxy.
std::string ForwardedClient(std::string_view request, const std::string& peer,
                            const std::vector<std::string>& proxies);

// The canonical text of an IPv4 or IPv6 address, or "" when `text` is not
// one.
std::string CanonicalAddress(std::string_view text);

}  // namespace kelmar

#endif  // KELMAR_HTTP_FORWARDED_CLIENT_H_
