/*
 * Builds the query that looks up a dispatch guide and derives its status from journal rows, and
 * answers the two device commands for guides. CmdGuiaDespachoBuscar runs GuideLookupSql through a
 * cursor and formats the result with GENERARESPUESTA. CmdGuiaDespachoOperacion only validates its
 * tokens with IsGuideMark and echoes them back. MarkLine builds the exact LINEA text of a mark, so
 * it and IsGuideMark must keep the same code|number|operation| shape.
 */
#include "orders/guides.h"

#include "db/cursor.h"
#include "db/encoders.h"
#include "db/record_array.h"
#include "db/sql_text.h"
#include "mobile/frame.h"
#include "platform/text1252.h"

namespace kelmar {
namespace {

// The journal line of a mark sent with `code`, as an SQL literal.
std::string MarkLine(std::string_view code, std::string_view number,
                     std::string_view operation) {
  // The trailing "|" matches a command text that ends right after the operation, for example code
  // GDOP, number 123 and operation ACEPTADA give the literal of GDOP|123|ACEPTADA|.
  return SqlLiteral(Value(std::string(code) + "|" + std::string(number) + "|" +
                          std::string(operation) + "|"));
}

// The condition that `operation` was marked, with either code.
std::string MarkedAs(std::string_view number, std::string_view operation) {
  // A journal line matches only by equality with one of these two texts, so a line with any extra
  // text after the operation is not a mark.
  return "pda.LINEA = " + MarkLine("GDOP", number, operation) +
         " or pda.LINEA = " +
         MarkLine("GUIADESPACHOOPERACION", number, operation);
}

bool IsGuideNumber(std::string_view number) {
  // The length limit matches the number width: "A12" passes, while "A-12" or an 11-character text
  // fails.
  if (number.empty() || number.size() > 10) return false;
  for (char c : number) {
    bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                 (c >= 'a' && c <= 'z');
    if (!alnum) return false;
  }
  return true;
}

}  // namespace

std::string GuideLookupSql(std::string_view number, std::string_view company) {
  const std::string accepted = MarkedAs(number, "ACEPTADA");
  const std::string rejected = MarkedAs(number, "RECHAZADA");
  // The join and the CASE repeat the same two conditions. The join keeps only mark rows of this
  // guide, and top 1 with the ascending order lets the earliest mark decide the status. When there
  // is no mark, the left join gives NULL LINEA, so neither WHEN holds and the status is 'ACTIVA'.
  return " select top 1 edo.NUDO as numguia, cli.NOKOEN as nomcliente, "
         "edo.VANEDO as montoguia, convert(varchar, edo.FEEMDO, 103) as "
         "fechaguia,(case  when " +
         accepted + "  then 'ACEPTADA'  when " + rejected +
         " then 'RECHAZADA'  else 'ACTIVA'  end) as status  from MAEEDO edo "
         "WITH (NOLOCK)  left join MAEEN cli  WITH (NOLOCK) on edo.ENDO = "
         "cli.KOEN and edo.SUENDO = cli.SUEN  left join PDALOG pda  WITH "
         "(NOLOCK) on pda.ACCION in ('GDOP', 'GUIADESPACHOOPERACION')  and ( " +
         accepted + " or " + rejected +
         " ) where edo.TIDO = 'GDV'  and edo.NUDO = " +
         SqlLiteral(Value(number)) +
         "  and edo.EMPRESA = " + SqlLiteral(Value(company)) +
         "  order by pda.FECHA asc, pda.HORAGRAB asc, pda.IDPDALOG asc ";
}

void CmdGuiaDespachoBuscar(MobileRequest& request) {
  RecordArray rows;
  bool found = false;
  std::string message;
  // Token 2 enters the query only as a quoted literal, and the company comes from the context, so
  // a device finds only guides of its own company.
  Cursor cursor =
      CREARCURSOR(request.ctx, &rows,
                  GuideLookupSql(request.tokens.Get(2), request.ctx.empresa),
                  &found, &message);
  if (!cursor.open()) {
    *request.error = true;
    // The columns of the reply all the same, as for a guide not found.
    *request.reply = "NUMGUIA|NOMCLIENTE|MONTOGUIA|FECHAGUIA|STATUS|";
    return;
  }
  GENERARESPUESTA(cursor, &rows, found, request.reply, "|");
}

bool IsGuideMark(std::string_view number, std::string_view operation,
                 size_t token_count, std::string_view last_token) {
  // The letter case is folded with the 1252 upper-casing, so "aceptada" passes, but the reply
  // still echoes token 3 as it was received.
  std::string op = Upper1252(operation);
  return token_count == 4 && last_token.empty() && IsGuideNumber(number) &&
         (op == "ACEPTADA" || op == "RECHAZADA");
}

void CmdGuiaDespachoOperacion(MobileRequest& request) {
  const Tokens& t = request.tokens;
  // Exactly four tokens with an empty fourth mirror the journal line the lookup compares against.
  // Any extra token means no lookup would ever match.
  if (!IsGuideMark(t.Get(2), t.Get(3), t.size(), t.Get(4))) {
    *request.reply = FailureReply("operacion no valida");
    return;
  }
  *request.reply = StatusReply("1", {t.Get(1), t.Get(2), t.Get(3)});
}

}  // namespace kelmar
