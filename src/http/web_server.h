// TWebServer: the server's network face. One listening TCP socket, one
// connection per client, a reader that collects a request (its header and
// the body the header announces), and the router that answers it in HTTP/1.0
// (one request per connection, closed by the server after the reply).
//
// Threads: the io_context handed to Activate only accepts; requests are
// served by worker threads, each with a context (and so a database
// connection) of its own, given at construction. The router (OnRead and
// what it calls) runs on a worker and may run on several workers at once:
// it keeps no per-request state in members, and what it shares (logs,
// activity table, settings) is safe for that.
#ifndef KELMAR_HTTP_WEB_SERVER_H_
#define KELMAR_HTTP_WEB_SERVER_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/context.h"
#include "http/connection_slots.h"
#include "http/html_merge.h"
#include "http/processors.h"
#include "http/web_folder.h"
#include "platform/status.h"

namespace asio {
class io_context;
}

namespace kelmar {

// Values the listener takes from the settings when it starts.
struct WebServerSettings {
  std::string version = "24.02.01.716";  // Version
  std::string root = "www";              // cRoot: folder of static files
  std::string dir;                       // cDir: program folder
  int tiempo_espera = 0;     // nTiempoEspera, seconds, when no settings object
  std::string bind_address;  // empty: every local address
  // Addresses allowed to use the SQL gateway; empty: every client.
  std::vector<std::string> sql_clients;
  // A request (header and body) not complete after this long is dropped
  // and its connection closed. A header larger than header_limit bytes is
  // refused with 431, a body larger than body_limit with 413
  // (http/request_framing.h).
  std::chrono::milliseconds header_timeout{30000};
  size_t header_limit = 1024 * 1024;
  size_t body_limit = 8 * 1024 * 1024;
  // Worker threads serving requests ("TRABAJADORES"); each needs a context
  // with a database connection of its own.
  int workers = 1;
  // A connection left open without an answer, or whose reply makes no
  // progress, is closed after this long.
  std::chrono::milliseconds idle_timeout{60000};
  // How many connections one client address may hold while their header
  // is incomplete (used when `slots` is null).
  size_t per_client = 32;
  // How many requests one client may have running; the next ones wait, in
  // the order they arrived, at most ClientTurns::kMaxWaiting of them, and
  // a request beyond those is dropped.
  size_t requests_per_client = 2;
  // Peers whose X-Forwarded-For names the client (http/forwarded_client.h),
  // in canonical text.
  std::vector<std::string> proxies;
  // The process-wide register of incomplete headers. Every listener and
  // worker of the process shares one, so the per-client cap holds for the
  // process; null: the server makes its own with `per_client`.
  std::shared_ptr<ConnectionSlots> slots;
};

// A request as the reader hands it to the router.
struct HttpRequest {
  std::string text;       // request line, header, blank line, body
  std::string client_ip;  // peer address
  int64_t socket = 0;     // connection handle (nSocket)
  // The serving worker's context; null means the server's own.
  Context* ctx = nullptr;
  // cCookie: the request's cookie text, set by OnRead.
  std::string cookie;
};

// What the router asks of the connection after a request.
struct HttpReply {
  enum class Action {
    kLeaveOpen,  // no answer; the client may close or send again
    kClose,      // close without answer
    kSend,       // send `data`, then `file_size` bytes of `file`, then close
  };
  Action action = Action::kLeaveOpen;
  std::string data;
  // A static file to send after `data`: already opened (inside the web
  // folder), sent from its start in pieces, never read whole.
  UniqueFd file;
  uint64_t file_size = 0;
  std::string file_name;  // the file's path, for logs and tests
};

// Files are sent in pieces of this size.
inline constexpr size_t kFilePiece = 30000;

class TWebServer {
 public:
  // `ctx` and `processors` are not owned and must outlive the server.
  // `port` 0 lets the system choose. `workers` holds one context per worker
  // thread, each with its own database connection (not owned, must outlive
  // the server); empty means one worker serving on `ctx`.
  TWebServer(Context* ctx, const Processors* processors, int port,
             WebServerSettings settings,
             std::vector<Context*> workers = std::vector<Context*>());
  ~TWebServer();
  TWebServer(const TWebServer&) = delete;
  TWebServer& operator=(const TWebServer&) = delete;

  // Binds and starts listening with the system's largest backlog, accepting
  // on `io`, and starts the worker threads. Fails when the address or port
  // cannot be bound.
  Status Activate(asio::io_context& io);
  // The port actually bound (after Activate).
  int port() const;
  // Stops accepting, stops and joins the workers (a request in progress
  // ends first) and closes every open connection. Not to be called on a
  // worker.
  void Close();
  // The graceful stop: stops accepting, closes the connections that have
  // not sent a whole request header, and waits until every request already
  // read is answered and sent (or its connection is gone), at most
  // `limit`. Returns one line per request still unfinished then (empty:
  // all done; Close may follow at once). Not to be called on a worker nor
  // while the accepting io_context runs.
  std::vector<std::string> FinishRequests(std::chrono::milliseconds limit);

  // The reader's steps after a complete header: cookie, event log entry,
  // dispatch to OnGet or OnPost, or nothing for other methods.
  // Thread-safe: called by every worker.
  HttpReply OnRead(const HttpRequest& request);
  HttpReply OnGet(const HttpRequest& request, std::string text);
  HttpReply OnPost(const HttpRequest& request, std::string text);
  // A GET of an absolute "http:" address: logged, not answered.
  HttpReply OnProxyRequest(const std::string& text);

  // The template merger with this request's values.
  std::string HtmlMerge(const std::string& page, const std::string& parameters,
                        const HttpRequest& request,
                        const std::string& query = std::string());

  // The pause before JSON answers when nTiempoEspera is set; a seam so
  // tests need not wait. Defaults to sleeping the thread.
  std::function<void(int seconds)> wait;
  // CLIENTIP()/SERVERIP() sources for templates; SERVERIP defaults to the
  // host's address.
  std::function<std::string()> server_ip;

  // Members kept under the names clients and templates know them by. The
  // event log switch and file (lDebug, cLogFile) live in the context's Logs,
  // where the console toggles them; oInicio is the context's settings.
  std::string cDefPage = "default.htm";
  std::string cDefPath = "www";
  std::string cHtmlError;
  std::string cHeaderEstandar;
  std::string cHeaderTxt;
  std::string cHeaderJson;
  std::string cHeaderJsonGZip;
  // Set by the first "validator3=" request and never reset.
  std::atomic<bool> lEsJSONGZip{false};
  // Counts compressed answers, from 1 to 999,999,999 and round again.
  std::atomic<int64_t> nNumero{0};

  const WebServerSettings& settings() const { return settings_; }
  Context* context() const { return ctx_; }

 private:
  class Net;

  HttpReply ServeStatic(const HttpRequest& request, const std::string& text);
  HttpReply DefaultPage(const HttpRequest& request);
  HttpReply JsonFamily(const HttpRequest& request, const std::string& text,
                       std::string params);
  bool SqlClientAllowed(const std::string& ip) const;
  // The console's message area: "OnPost()... " + the first `shown`
  // characters of the parameter text + "...".
  void ShowMessage(const HttpRequest& request, const std::string& params,
                   size_t shown);
  // The context a request runs on: its worker's.
  Context& Ctx(const HttpRequest& request) const {
    return request.ctx != nullptr ? *request.ctx : *ctx_;
  }
  bool EventLogOn() const;
  void Event(std::vector<std::string> values);
  void LogTo(const std::string& file, std::vector<std::string> values);
  void Graba(const HttpRequest& request, const std::string& detail,
             const std::string& seller);

  Context* ctx_;
  const Processors* processors_;
  int requested_port_;
  WebServerSettings settings_;
  std::vector<Context*> workers_;
  std::unique_ptr<Net> net_;
};

}  // namespace kelmar

#endif  // KELMAR_HTTP_WEB_SERVER_H_
