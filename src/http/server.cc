#include "http/server.h"

#include <sys/resource.h>

#include <algorithm>
#include <asio.hpp>
#include <cctype>
#include <cstdlib>
#include <thread>

#include "core/settings.h"
#include "http/forwarded_client.h"
#include "platform/files.h"
#include "platform/ini.h"
#include "platform/text1252.h"

namespace kelmar {
namespace {

// A positive whole number, or `fallback`.
long long PositiveOr(const std::string& text, long long fallback) {
  if (text.empty() || text.size() > 12) return fallback;
  long long n = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return fallback;
    n = n * 10 + (c - '0');
  }
  return n > 0 ? n : fallback;
}

// Owns the listener on behalf of the io_context, so that the listener is
// closed while the io_context's socket services still exist, whatever the
// order in which the caller's objects go.
class ListenerOwner : public asio::execution_context::service {
 public:
  using key_type = ListenerOwner;
  static asio::execution_context::id id;
  explicit ListenerOwner(asio::execution_context& owner)
      : asio::execution_context::service(owner) {}
  std::unique_ptr<TWebServer> server;

 private:
  void shutdown() override { server.reset(); }
};

asio::execution_context::id ListenerOwner::id;

// The items of a list of addresses separated by ",", ";" or blanks.
std::vector<std::string> AddressList(const std::string& text) {
  std::vector<std::string> items;
  std::string item;
  for (size_t i = 0; i <= text.size(); ++i) {
    char c = i < text.size() ? text[i] : ',';
    if (c == ',' || c == ';' || c == ' ' || c == '\t') {
      if (!item.empty()) items.push_back(item);
      item.clear();
    } else {
      item += c;
    }
  }
  return items;
}

}  // namespace

int DefaultWorkers(unsigned cores) {
  // A request spends most of its time waiting on the database (against SQL
  // Server, on the network), not on a core: a worker per core left clients
  // queueing while the cores idled.
  long long n = 4LL * (cores > 0 ? cores : 1);
  return static_cast<int>(std::clamp<long long>(n, 8, kMaxWorkers));
}

int PortOf(const std::string& ip_puerto) {
  std::string t = TrimSpace(ip_puerto);
  long long n = 0;
  size_t i = 0;
  while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])) &&
         n <= 65535) {
    n = n * 10 + (t[i] - '0');
    ++i;
  }
  return n > 65535 ? 0 : static_cast<int>(n);
}

WebServerSettings ReadWebServerSettings(const Context& ctx) {
  WebServerSettings s;
  if (ctx.inicio == nullptr) return s;
  const TInicio& ini = *ctx.inicio;
  s.version = ini.Version;
  s.root = ini.cRoot.empty() ? "www" : ini.cRoot;
  s.dir = ini.cDir;
  s.tiempo_espera = ini.nTiempoEspera;
  auto read = [&](const char* key) {
    return TrimSpace(ReadProfileString(ini.cIniFile, "Conexion", key));
  };
  s.bind_address = read("IP.ESCUCHA");
  s.sql_clients = AddressList(read("SQL.CLIENTES"));
  for (const std::string& proxy : AddressList(read("PROXIES"))) {
    // Compared with the peer's address as the listener writes it.
    std::string canonical = CanonicalAddress(proxy);
    if (!canonical.empty()) s.proxies.push_back(canonical);
  }
  s.header_timeout =
      std::chrono::seconds(PositiveOr(read("CABECERA.SEGUNDOS"), 30));
  s.header_limit =
      static_cast<size_t>(PositiveOr(read("CABECERA.BYTES"), 1024 * 1024));
  s.body_limit =
      static_cast<size_t>(PositiveOr(read("CUERPO.BYTES"), 8 * 1024 * 1024));
  s.idle_timeout =
      std::chrono::seconds(PositiveOr(read("INACTIVIDAD.SEGUNDOS"), 60));
  s.per_client =
      static_cast<size_t>(PositiveOr(read("CONEXIONES.POR.CLIENTE"), 32));
  s.requests_per_client =
      static_cast<size_t>(PositiveOr(read("SOLICITUDES.POR.CLIENTE"), 2));
  unsigned cores = std::thread::hardware_concurrency();
  std::string workers = read("TRABAJADORES");
  // Tests run the whole end-to-end suite once more with one worker.
  if (const char* forced = std::getenv("KELMAR_TRABAJADORES")) {
    workers = forced;
  }
  s.workers = static_cast<int>(std::min<long long>(
      PositiveOr(workers, DefaultWorkers(cores)), kMaxWorkers));
  return s;
}

Status SERVER(Context& ctx, asio::io_context& io, const Processors* processors,
              TWebServer** server, const std::vector<Context*>& workers) {
  if (ctx.inicio == nullptr) return Status::Error("SERVER: sin configuracion");
  // Every connection costs a descriptor: allow as many as the system lets
  // this process have, so the per-client cap, not the default soft limit,
  // decides who waits.
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 &&
      limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
  WebServerSettings settings = ReadWebServerSettings(ctx);
  settings.slots = std::make_shared<ConnectionSlots>(settings.per_client);
  std::string workdir = ctx.workdir.empty() ? CurrentDir() : ctx.workdir;
  auto web = std::make_unique<TWebServer>(
      &ctx, processors, PortOf(ctx.inicio->cIpPuerto), settings, workers);
  web->cDefPath = JoinPath(workdir, settings.root);
  Status s = web->Activate(io);
  if (!s.ok()) return s;
  ListenerOwner& owner = asio::has_service<ListenerOwner>(io)
                             ? asio::use_service<ListenerOwner>(io)
                             : asio::make_service<ListenerOwner>(io);
  if (server != nullptr) *server = web.get();
  owner.server = std::move(web);
  return Status::OK();
}

std::vector<std::string> FinishRequests(Context&, asio::io_context& io,
                                        std::chrono::milliseconds limit) {
  if (!asio::has_service<ListenerOwner>(io)) return {};
  ListenerOwner& owner = asio::use_service<ListenerOwner>(io);
  if (!owner.server) return {};
  return owner.server->FinishRequests(limit);
}

}  // namespace kelmar
