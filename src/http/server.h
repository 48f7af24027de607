// SERVER: creates and starts the HTTP listener from the settings.
#ifndef KELMAR_HTTP_SERVER_H_
#define KELMAR_HTTP_SERVER_H_

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/context.h"
#include "http/processors.h"
#include "http/web_server.h"
#include "platform/status.h"

namespace asio {
class io_context;
}

namespace kelmar {

// The listener's settings: from the settings object (Version, cRoot, cDir,
// nTiempoEspera) and from [Conexion] of its settings file:
//   "IP.ESCUCHA"   address to listen on; empty: every local address.
//   "SQL.CLIENTES" addresses allowed to use the SQL gateway, separated by
//                  ",", ";" or blanks; empty: every client.
//   "CABECERA.SEGUNDOS" (30), "CABECERA.BYTES" (1048576),
//   "CUERPO.BYTES" (8388608), "INACTIVIDAD.SEGUNDOS" (60): the request's
//                  time limit, the header and body size limits and the
//                  idle limit of unanswered or stalled connections.
//   "CONEXIONES.POR.CLIENTE" (32): connections one client may hold while
//                  their header is incomplete.
//   "SOLICITUDES.POR.CLIENTE" (2): requests one client may have running;
//                  the next ones wait their turn (ClientTurns).
//   "PROXIES"      addresses of proxies whose X-Forwarded-For names the
//                  client (http/forwarded_client.h), separated like
//                  SQL.CLIENTES; items that are not addresses are ignored.
//   "TRABAJADORES" worker threads (DefaultWorkers; at most kMaxWorkers).
//                  The environment variable KELMAR_TRABAJADORES, when set,
//                  takes its place.
// A limit that is not a positive whole number keeps its default.
WebServerSettings ReadWebServerSettings(const Context& ctx);

inline constexpr int kMaxWorkers = 256;

// Workers when none are set: 4 per core, at least 8, at most kMaxWorkers.
int DefaultWorkers(unsigned cores);

// The leading number of a port text such as "8080/"; 0 when there is none.
int PortOf(const std::string& ip_puerto);

// Creates the listener for ctx.inicio->cIpPuerto with the web folder
// cRoot (relative to the working folder) and starts it on `io`, after
// raising the process's descriptor limit to its hard limit. The listener
// gets a new process-wide ConnectionSlots (settings().slots), which further
// listeners or workers of the process are to share. The
// listener belongs to `io` and is closed when `io` shuts down, before the
// sockets' services go; *server (when given) may use it until then.
// `processors` is not owned and must outlive `io`. `workers` are the
// contexts of the worker threads (see TWebServer); empty: one worker on
// `ctx`.
Status SERVER(Context& ctx, asio::io_context& io, const Processors* processors,
              TWebServer** server = nullptr,
              const std::vector<Context*>& workers = {});

// The graceful stop of the listener SERVER started on `io`: see
// TWebServer::FinishRequests. Returns the requests still unfinished after
// `limit` (also logged in "0descartadas.txt"); empty when there is no
// listener. Called on the thread that ran `io`, after it stopped.
std::vector<std::string> FinishRequests(Context& ctx, asio::io_context& io,
                                        std::chrono::milliseconds limit);

}  // namespace kelmar

#endif  // KELMAR_HTTP_SERVER_H_
