// "007", "GRABAOBSYEVEN": an observation and an event on an ERP document.
#include <string>
#include <vector>

#include "core/conventions.h"
#include "core/logs.h"
#include "db/db_logs.h"
#include "db/record_array.h"
#include "db/sql_helpers.h"
#include "db/sql_text.h"
#include "db/value.h"
#include "mobile/frame.h"
#include "orders/order_upload.h"
#include "platform/clock.h"
#include "platform/text1252.h"

namespace kelmar {
namespace {

// Cuts to `width` characters before trimming, so leading blanks count against the width: "  abc"
// with width 4 keeps "  ab" and returns "ab".
std::string Cut(std::string_view text, size_t width) {
  return Trim(text.substr(0, width));
}

}  // namespace

// The document is found by company, type (token 3) and number (token 4). The observation and the
// event are then written independently of each other, and the reply lists only the writes that
// succeeded.
void CmdGrabaObsYEven(MobileRequest& request) {
  Context& ctx = request.ctx;
  const Tokens& t = request.tokens;
  RecordArray maeedo;
  // An unknown document or a failed lookup answers before anything is written.
  if (!SEEKSQL(
          ctx, "MAEEDO", &maeedo, {"EMPRESA", "TIDO", "NUDO"},
          {Value(request.settings.empresa), Value(t.Get(3)), Value(t.Get(4))},
          "IDMAEEDO", true, request.error)) {
    *request.reply = FailureReply("ERROR AL ACTUALIZAR");
    return;
  }
  // The identity is read as a number and rendered once as text, for the SQL written by hand below.
  const double idmaeedo = VCC(maeedo, "IDMAEEDO").number();
  const std::string id = NumberText(idmaeedo);
  std::string done;
  // Token 5 is only a switch. An empty token 6 still writes, and so blanks an existing
  // observation.
  if (!t.Get(5).empty()) {
    const std::string obdo = Cut(t.Get(6), 250);
    // Insert-or-update runs as one batch. A new row gets empty CPDO and OCDO, while the update
    // touches only OBDO, so existing CPDO and OCDO values stay.
    std::string sql =
        "IF NOT EXISTS ( SELECT * FROM MAEEDOOB  WITH (NOLOCK) WHERE "
        "IDMAEEDO=" +
        id + " ) " + "   INSERT INTO MAEEDOOB " +
        CAMPOVALOR("ING", {{"IDMAEEDO", Value(idmaeedo)},
                           {"OBDO", Value(obdo)},
                           {"CPDO", Value("")},
                           {"OCDO", Value("")}}) +
        " ELSE " + "   UPDATE MAEEDOOB SET OBDO=" + SqlLiteral(Value(obdo)) +
        " WHERE MAEEDOOB.IDMAEEDO=" + id;
    std::string error;
    // A failed write is logged and left out of the reply, but the request still answers success.
    if (EJECUTESQL(ctx, sql, &error)) {
      done += "OBS/OK,";
    } else {
      LogFailedStatement(ctx, sql, error);
    }
  }
  if (!t.Get(7).empty()) {
    // FEVENTO takes its date from the local clock, while HORAGRAB takes the database server's
    // seconds, so the two can come from different clocks.
    ServerTime server = FEHORASER(ctx);
    std::string sql =
        "INSERT INTO MEVENTO " +
        CAMPOVALOR("ING", {{"ARCHIRVE", Value("MAEEDO")},
                           {"IDRVE", Value(idmaeedo)},
                           {"ARCHIRSE", Value("")},
                           {"IDRSE", Value(0)},
                           {"KOFU", Value(t.Get(2))},
                           {"FEVENTO", Value(DateOf(ctx.clock->NowLocal()))},
                           {"KOTABLA", Value("MOVIL-EVEN")},
                           {"KOCARAC", Value(Cut(t.Get(7), 10))},
                           {"NOKOCARAC", Value(Cut(t.Get(8), 50))},
                           {"HORAGRAB", Value(server.seconds)}});
    std::string error;
    if (EJECUTESQL(ctx, sql, &error)) {
      done += "EVEN/OK,";
    } else {
      LogFailedStatement(ctx, sql, error);
    }
  }
  // Drops the trailing comma: "OBS/OK,EVEN/OK," becomes "OBS/OK,EVEN/OK". When nothing was
  // written, the reply is a success with empty text.
  if (!done.empty()) done.pop_back();
  *request.reply = SuccessReply(done);
}

}  // namespace kelmar
