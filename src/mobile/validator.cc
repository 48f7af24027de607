#include "mobile/validator.h"

#include "db/fault_watch.h"
#include "http/decoders.h"
#include "mobile/command_table.h"
#include "mobile/frame.h"
#include "orders/authorisation_text.h"

namespace kelmar {
namespace {

// A command the database could not serve answers in its own form.
std::string DatabaseFailure(const CommandRow& row) {
  return row.html_page ? HTMLSOLOCONINFO(kDatabaseUnavailable)
                       : FailureReply(kDatabaseUnavailable);
}

}  // namespace

void VALIDATOR(Context& ctx, const std::string& command, std::string* answer,
               bool /*event_log*/, bool* error) {
  RunCommand(ctx, ReadMobileSettings(ctx), command, answer, error);
}

void RunCommand(Context& ctx, const MobileSettings& settings,
                const std::string& command, std::string* answer, bool* error) {
  bool unused_error = false;
  if (error == nullptr) error = &unused_error;
  Tokens tokens(LIMPIACADENA(command));
  const std::string& code = tokens.Get(1);
  bool json = false;
  const CommandRow* row = FindCommand(code, &json);
  if (row == nullptr) {
    // The code comes back to the client, which may read the reply as JSON
    // or as an HTML page: encoded, it cannot add members or markup there.
    // Codes of letters and digits come back as sent.
    *answer =
        FailureReply(" validator=" + HTMLENCODE(code) + " no contemplado");
    return;
  }
  MobileRequest request{
      ctx,  tokens, settings, BuildStockWarehouses(settings.bodegas_stock),
      json, answer, error,    command};
  FaultWatch watch(ctx);
  if (watch.unavailable()) {
    // Nothing could be looked up: the error flag says so, as for a lookup
    // that failed at the database.
    *error = true;
    *answer = DatabaseFailure(*row);
    return;
  }
  row->handler(request);
  if (watch.Failed()) *answer = DatabaseFailure(*row);
}

}  // namespace kelmar
