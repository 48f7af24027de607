// The helpers every master-data command shares, the small commands ("KOLT",
// "006", "ENTIDADALTER") and the zones.
#include "mobile/master_data.h"

#include "core/config_values.h"
#include "core/logs.h"
#include "db/cursor.h"
#include "db/encoders.h"
#include "db/record_array.h"
#include "db/sql_helpers.h"
#include "db/value.h"
#include "mobile/frame.h"
#include "platform/text1252.h"

namespace kelmar {
namespace {

std::string PadWithBlanks(std::string_view text, size_t width) {
  // Text longer than the width is kept whole and never cut: a 15-character code padded to 13 stays
  // 15 characters.
  std::string out(text);
  if (out.size() < width) out.append(width - out.size(), ' ');
  return out;
}

}  // namespace

std::string ListaPrecioPrincipal(const Context& ctx) {
  std::string list = OBTIENEVALOR(ctx, "PRECIO", "Lista de precio principal");
  return list.empty() ? "01P" : list;
}

bool IncluirBloqueados(const Context& ctx) {
  // Only the exact text "SI" turns this on; "si" or "SI " reads as off.
  return OBTIENEVALOR(ctx, "CREDITO", "Incluir bloqueados") == "SI";
}

bool TieneAsignaciones(Context& ctx, std::string_view table,
                       std::string_view seller) {
  RecordArray rows;
  bool found = false;
  // The table name is joined into the SQL unquoted; the callers shown pass only the fixed names
  // TABFUEN and TABFUPR. The query returns one row either way, holding 1 or 0 in EXISTE.
  Cursor cursor =
      CREARCURSOR(ctx, &rows,
                  "if exists (select * from " + std::string(table) +
                      " where KOFU='" + QuoteDoubled(seller) +
                      "' ) select 1 AS EXISTE else select 0 AS EXISTE;",
                  &found);
  // The value is read before the cursor is released, and a query that found no row counts as no
  // assignments.
  bool has = found && VCC(rows, "EXISTE").number() == 1;
  LIBERACURSOR(cursor);
  return has;
}

std::optional<std::string> PageSize(std::string_view token) {
  std::string size = Trim(token);
  // Empty text and more than 9 characters are refused: "  25 " gives "25", while "25a" and
  // "1234567890" give nullopt.
  if (size.empty() || size.size() > 9) return std::nullopt;
  for (char c : size) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  return size;
}

std::string CustomerKey(std::string_view code, std::string_view branch) {
  // Code "C1" and branch "01" give "C1" followed by 11 blanks, then "01" followed by 8 blanks, 23
  // characters in all.
  return PadWithBlanks(code, 13) + PadWithBlanks(branch, 10);
}

void AnswerQuery(MobileRequest& request, const std::string& sql, bool totals) {
  RecordArray rows;
  bool found = false;
  Cursor cursor = CREARCURSOR(request.ctx, &rows, sql, &found);
  // The totals flag reaches only the text encoding; JSON replies never carry it.
  if (request.json) {
    GENERARESPUESTAJSON(cursor, &rows, found, request.reply);
  } else {
    GENERARESPUESTA(cursor, &rows, found, request.reply, "|", totals);
  }
}

void AnswerRefused(MobileRequest& request) {
  *request.reply = request.json ? "{}" : "";
}

void CmdListaPrecioPrincipal(MobileRequest& request) {
  *request.reply = SuccessReply(ListaPrecioPrincipal(request.ctx));
}

void CmdCodigoAlternativo(MobileRequest& request) {
  const std::string& code = request.tokens.Get(2);
  RecordArray rows;
  // The code is looked up as KOPRAL in TABCODAL. When no row is found the device gets back the
  // code it sent, so a code without an alternative is answered as the product code itself.
  if (SEEKSQL(request.ctx, "TABCODAL", &rows, {"KOPRAL"}, {Value(code)}, "KOPR",
              true, request.error)) {
    *request.reply = SuccessReply(VCC(rows, "KOPR").text());
  } else {
    *request.reply = SuccessReply(code);
  }
}

void CmdEntidadAlter(MobileRequest& request) {
  std::string insert =
      "INSERT INTO PDAENTI " +
      CAMPOVALOR("ING", {{"IDENTI", Value(request.tokens.Get(2))},
                         {"KOEN", Value(request.tokens.Get(3))},
                         {"SUEN", Value(request.tokens.Get(4))}});
  std::string error;
  if (EJECUTESQL(request.ctx, insert, &error)) {
    *request.reply = SuccessReply("ok");
    return;
  }
  *request.reply = FailureReply(error);
  if (request.ctx.logs != nullptr) {
    request.ctx.logs->LOGFILE(
        "Comandos_con_error.txt",
        {LogValue(static_cast<long long>(insert.size())), insert, error});
  }
}

std::string ZoneSyncCountSql() {
  return "SELECT COUNT(*) AS CUANTOS  FROM TABZO WITH (NOLOCK) ";
}

std::string ZoneSyncPageSql(std::string_view top, std::string_view last_zone) {
  // "+ KOZO" is the zone code under a unary plus: the devices read the
  // first column by position, under the empty name the database gives it.
  return "SELECT TOP " + std::string(top) +
         "+ KOZO, DESP_LUN, DESP_MAR, DESP_MIE, DESP_JUE, DESP_VIE, "
         "DESP_SAB, DESP_DOM  FROM TABZO WITH (NOLOCK)  WHERE KOZO > '" +
         QuoteDoubled(last_zone) + "'  ORDER BY KOZO asc";
}

void CmdSincronizaZonas(MobileRequest& request) {
  // Token 4 "contar" asks for the zone count and needs no page size; otherwise token 2 is the page
  // size and token 3 the last zone code the device holds.
  if (Trim(request.tokens.Get(4)) == "contar") {
    AnswerQuery(request, ZoneSyncCountSql());
    return;
  }
  std::optional<std::string> top = PageSize(request.tokens.Get(2));
  if (!top) {
    AnswerRefused(request);
    return;
  }
  AnswerQuery(request, ZoneSyncPageSql(*top, request.tokens.Get(3)));
}

}  // namespace kelmar
