// kelmar-websrv: the composition root. It wires the layers together and
// hands their start-up stages to MAIN; core/ itself knows neither the
// database nor the HTTP layer.
#include <iostream>
#include <string>
#include <vector>

#include "core/startup.h"
#include "db/ensure_connection.h"
#include "db/startup_stage.h"
#include "http/processors.h"
#include "http/server.h"
#include "mobile/signin.h"
#include "mobile/wiring.h"
#include "platform/text1252.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  kelmar::StartupStages stages;
  // Stages join here as their layers land, in the start-up order:
  // load_formula_variables (pricing).

  // Owns the one database connection for the life of the process; table
  // creation failures are operator messages.
  kelmar::DatabaseStages database([](const std::string& text) {
    std::cerr << kelmar::Cp1252ToUtf8(text) << std::endl;
  });
  database.Fill(&stages);

  // The command processors the router calls; each is filled in here when
  // its layer lands (an empty one answers as an unhandled parameter).
  kelmar::Processors processors;
  kelmar::InstallDeviceProtocol(&processors);
  // A database connection lost by an earlier request is opened again before
  // the next command runs; while the database stays away the command runs
  // into its own failure reply.
  if (auto run = processors.validator) {
    processors.validator =
        [run](kelmar::Context& ctx, const std::string& command,
              std::string* answer, bool event_log, bool* error) {
          kelmar::EnsureConnection(ctx);
          run(ctx, command, answer, event_log, error);
        };
  }
  if (auto run = processors.validator_json) {
    processors.validator_json = [run](kelmar::Context& ctx,
                                      const std::string& command,
                                      std::string* answer, bool event_log,
                                      std::string* compression, bool* error) {
      kelmar::EnsureConnection(ctx);
      run(ctx, command, answer, event_log, compression, error);
    };
  }
  // Lives as long as the process: the permission checks keep company
  // "01"'s tax id here once read.
  kelmar::CompanyTaxIdCache tax_id_cache;
  stages.start_listener = [&](kelmar::Context& ctx, asio::io_context& io) {
    ctx.tax_id_cache = &tax_id_cache;
    return kelmar::SERVER(ctx, io, &processors);
  };
  return kelmar::MAIN(args, stages);
}
