/*
 * Writes TWebServer's event log, its named log files and its activity rows, all through the
 * worker-independent server context. Event writes only when Logs exists, lDebug is on and cLogFile
 * is set; LogTo hands the line to Logs; Graba stores a request's row with its detail masked.
 */
#include "http/web_server.h"

#include "core/logs.h"
#include "core/settings.h"
#include "http/secrets.h"

namespace kelmar {

bool TWebServer::EventLogOn() const {
  return ctx_->logs != nullptr && ctx_->logs->lDebug;
}

void TWebServer::Event(std::vector<std::string> values) {
  // An empty cLogFile silences events even while lDebug is on.
  if (ctx_->logs == nullptr || !ctx_->logs->lDebug ||
      ctx_->logs->cLogFile.empty()) {
    return;
  }
  LogTo(ctx_->logs->cLogFile, std::move(values));
}

void TWebServer::LogTo(const std::string& file,
                       std::vector<std::string> values) {
  if (ctx_->logs == nullptr) return;
  // Secrets are masked by the logs themselves (Logs::set_mask), for these
  // lines and every other writer's.
  std::vector<LogValue> line(values.begin(), values.end());
  ctx_->logs->LOGFILE(file, line);
}

void TWebServer::Graba(const HttpRequest& request, const std::string& detail,
                       const std::string& seller) {
  if (ctx_->inicio == nullptr) return;
  ActivityClient client;
  client.socket = request.socket;
  client.ip = request.client_ip;
  // Only the detail is masked; the socket handle and peer address go in as they are.
  ctx_->inicio->Graba(&client, MaskSecrets(detail), seller);
}

}  // namespace kelmar
