// kelmar-websrv: the composition root. It wires the layers together and
// hands their start-up stages to MAIN; core/ itself knows neither the
// database nor the HTTP layer.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "admin/console_server.h"
#include "command_line.h"
#include "core/mailer.h"
#include "core/request_metrics.h"
#include "core/settings.h"
#include "core/startup.h"
#include "core/throttle.h"
#include "db/engine/connection.h"
#include "db/startup_stage.h"
#include "db/worker_contexts.h"
#include "http/processors.h"
#include "http/secrets.h"
#include "http/server.h"
#include "jsonapi/web_session.h"
#include "jsonapi/wiring.h"
#include "mobile/signin.h"
#include "mobile/wiring.h"
#include "orders/authorisation.h"
#include "platform/text1252.h"
#include "pricing/formula_variables.h"
#include "pricing/group_cache.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  if (int code = kelmar::InformativeOption(args, std::cout); code >= 0) {
    return code;
  }
  kelmar::StartupStages stages;
  // Stages join here as their layers land, in the start-up order.

  // No log keeps a password or a session token, whoever writes the line.
  stages.log_mask = [](std::string_view text) {
    return kelmar::MaskSecrets(text);
  };

  // Owns the start-up database connection (the first worker's) for the
  // life of the process; table creation failures are operator messages.
  kelmar::DatabaseStages database([](const std::string& text) {
    std::cerr << kelmar::Cp1252ToUtf8(text) << std::endl;
  });
  database.Fill(&stages);

  // The formula variables, read-only once loaded; every worker's context
  // points at them.
  kelmar::FormulaVariables tabmacro;
  // The group price engine's constants, list headers and rates, shared by
  // every worker.
  kelmar::GroupPriceCache group_prices;
  stages.load_formula_variables = [&](kelmar::Context& ctx) {
    kelmar::LLENATABMACRO(ctx, &tabmacro, [](const std::string& text) {
      std::cerr << kelmar::Cp1252ToUtf8(text) << std::endl;
    });
    ctx.tabmacro = &tabmacro;
    ctx.group_prices = &group_prices;
    return kelmar::Status::OK();
  };

  // The command processors the router calls; each is filled in here when
  // its layer lands (an empty one answers as an unhandled parameter).
  kelmar::Processors processors;
  kelmar::InstallDeviceProtocol(&processors);
  kelmar::InstallJsonProtocol(&processors);
  // Lives as long as the process: the permission checks keep company
  // "01"'s tax id here once read.
  kelmar::CompanyTaxIdCache tax_id_cache;
  // Process-wide: wrong passwords per user and client address.
  std::unique_ptr<kelmar::FailureThrottle> signin_throttle;
  // The mail worker. It writes to the logs, which MAIN owns, so it is
  // stopped when serving ends (mails queued by then get a bounded last
  // chance to leave); later mails are refused and logged.
  std::unique_ptr<kelmar::Mailer> mailer;
  // The device listener's counters and message area, read by the console.
  kelmar::RequestMetrics metrics;
  // The admin console: its own thread and database connection, started
  // once the devices are served; it stops first, while the logs and the
  // settings it reads still live.
  std::unique_ptr<kelmar::Connection> console_connection;
  kelmar::Context console_ctx;
  std::unique_ptr<kelmar::ConsoleServer> console;
  stages.start_console = [&](kelmar::Context& ctx, std::ostream& out,
                             std::ostream& err) {
    kelmar::ConsoleSettings settings = kelmar::ReadConsoleSettings(ctx);
    if (settings.port == 0) return;
    auto warn = [&err](const std::string& text) {
      err << "ATENCION: " << kelmar::Cp1252ToUtf8(text) << std::endl;
    };
    kelmar::Status s =
        kelmar::OpenDatabase(*ctx.inicio, ctx.clock, &console_connection);
    if (!s.ok()) {
      warn("Consola no disponible: " + s.message());
      return;
    }
    console_ctx = ctx;
    console_ctx.odbc = console_connection.get();
    kelmar::ConsoleEnv env;
    env.ctx = &console_ctx;
    env.workdir = ctx.inicio->cDir;
    std::string ini = ctx.inicio->cIniFile;
    if (ini.size() < 13 || ini.compare(ini.size() - 13, 13, "/WebSrv32.ini")) {
      env.config_file = ini;
    }
    console = std::make_unique<kelmar::ConsoleServer>(env, settings);
    std::vector<std::string> warnings;
    s = console->Start(&warnings);
    for (const std::string& w : warnings) warn(w);
    if (!s.ok()) {
      console.reset();
      warn("Consola no disponible: " + s.message());
      return;
    }
    out << "Consola : " << console->url() << std::endl;
  };
  stages.after_serving = [&](kelmar::Context&) {
    if (console) console->Stop();
    if (mailer) mailer->Stop();
  };
  // One context and database connection per worker thread; they outlive
  // the listener, which stops its workers before it goes.
  kelmar::WorkerContexts workers;
  stages.start_listener = [&](kelmar::Context& ctx, asio::io_context& io) {
    ctx.tax_id_cache = &tax_id_cache;
    ctx.metrics = &metrics;
    signin_throttle = std::make_unique<kelmar::FailureThrottle>(ctx.clock);
    ctx.signin_throttle = signin_throttle.get();
    mailer = std::make_unique<kelmar::Mailer>(ctx.logs, ctx.clock);
    ctx.mailer = mailer.get();
    kelmar::WarnUnsignedAuthorisationLinks(ctx);
    kelmar::WarnOpenWebSessions(ctx);
    // The workers' contexts are copies: what they share is set above.
    kelmar::Status s =
        workers.Open(&ctx, kelmar::ReadWebServerSettings(ctx).workers);
    if (!s.ok()) return s;
    return kelmar::SERVER(ctx, io, &processors, nullptr, workers.contexts());
  };
  stages.finish_requests = kelmar::FinishRequests;
  return kelmar::MAIN(args, stages);
}
