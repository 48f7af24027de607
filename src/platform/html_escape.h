// Escaping of values written into HTML pages (the remote authorisation
// pages and mails, the admin console).
//
// Thread-safe: a pure function.
#ifndef KELMAR_PLATFORM_HTML_ESCAPE_H_
#define KELMAR_PLATFORM_HTML_ESCAPE_H_

#include <string>
#include <string_view>

namespace kelmar {

// `text` with & < > " ' turned into entities (&amp; &lt; &gt; &quot;
// &#39;), safe in element content and in quoted attributes. Other bytes,
// whatever their encoding, pass unchanged.
std::string HtmlEscape(std::string_view text);

}  // namespace kelmar

#endif  // KELMAR_PLATFORM_HTML_ESCAPE_H_
