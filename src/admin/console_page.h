// What a page of the admin console sees and answers. The console's server
// (console_server.h) reads the request, checks Host, Origin, the login
// session and the CSRF token, and hands the page only requests that passed;
// the page renders HTML or acts on a form.
//
// Threads: pages run on the console's own thread, one request at a time,
// with the console's own database connection.
#ifndef KELMAR_ADMIN_CONSOLE_PAGE_H_
#define KELMAR_ADMIN_CONSOLE_PAGE_H_

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/context.h"
#include "platform/html_escape.h"

namespace kelmar {

struct ConsoleRequest {
  std::string method;  // "GET" or "POST"
  std::string path;    // decoded, without the query
  // Query and form fields, decoded as UTF-8 (a field sent twice keeps
  // every value in `lists`, the first in `fields`).
  std::map<std::string, std::string> fields;
  std::map<std::string, std::vector<std::string>> lists;
  // The session's CSRF token, to be put in the hidden field "csrf" of every
  // form the page renders.
  std::string csrf;
  // The signed-in operator's client address (for Consola.txt).
  std::string client_ip;
};

struct ConsoleResponse {
  int status = 200;
  std::string content_type = "text/html; charset=utf-8";
  std::string body;
  // Extra headers (Location for a redirect after a POST).
  std::vector<std::pair<std::string, std::string>> headers;
};

// What the pages share: the console's own context (its own database
// connection, the shared settings object and logs) and the program files.
struct ConsoleEnv {
  Context* ctx = nullptr;
  // The folder of the settings file that saves write ("D=" folder), and
  // the "C=" file when the server was started with one (empty otherwise).
  std::string workdir;
  std::string config_file;
};

// The page frame: UTF-8 HTML with the console's style and script, `title`
// as heading, `body` inside.
std::string ConsoleLayout(std::string_view title, std::string_view body);

}  // namespace kelmar

#endif  // KELMAR_ADMIN_CONSOLE_PAGE_H_
