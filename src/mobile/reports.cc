// The device reports' queries and replies. The customer sheet lives in
// report_sheet.cc.
#include "mobile/reports.h"

#include <chrono>

#include "core/config_values.h"
#include "db/cursor.h"
#include "db/encoders.h"
#include "db/record_array.h"
#include "db/sql_helpers.h"
#include "db/sql_log.h"
#include "db/sql_text.h"
#include "mobile/frame.h"
#include "mobile/master_data.h"
#include "orders/stock.h"
#include "platform/clock.h"
#include "platform/text1252.h"

namespace kelmar {
namespace {

// Doubles single quotes in text that is spliced between quotes into SQL.
std::string Q(std::string_view text) { return QuoteDoubled(text); }

// The sales document types of the receivable reports.
constexpr char kTypes[] =
    "('FCV','BSV','BLV','FDV','NCV','FEV','FXV','FYV','FZV','FVT','FDB','NCB',"
    "'FVL','FVX','FDX','NCX','NEV')";
// The same without receipts ("BSV"), where receipts are handled apart.
constexpr char kTypesButReceipts[] =
    "('FCV','xxx','BLV','FDV','NCV','FEV','FXV','FYV','FZV','FVT','FDB','NCB',"
    "'FVL','FVX','FDX','NCX','NEV')";
// Credit notes count negative.
constexpr char kSign[] =
    "( CASE WHEN EDO.TIDO IN ('NCV','NCB','NEV','NCX','NCC') THEN -1.0 ELSE "
    "1.0 END )";

// A context that carries its own clock decides what "today" is; otherwise the system clock's local
// time does.
ReportDay Today(const Context& ctx) {
  Clock* clock = ctx.clock != nullptr ? ctx.clock : SystemClock();
  return ReportDayOf(DateOf(clock->NowLocal()));
}

// "col = today" over the whole day: LAHORA carries a time of day.
std::string OnDay(std::string_view column, const ReportDay& day) {
  // The range is half-open. OnDay("FEEMDO", day) gives "FEEMDO>=" + today + " AND FEEMDO<" +
  // tomorrow, so any time during the day matches and midnight of the next day does not.
  std::string col(column);
  return col + ">=" + day.today + " AND " + col + "<" + day.tomorrow;
}

// DEF_REDON right-aligned in 10 characters.
std::string Rounding(const Context& ctx) {
  // ctx.def_redon is the ROUND precision applied to the receivable reports' amounts.
  return PadLeft(std::to_string(ctx.def_redon), 10);
}

// The earliest issue date the receivable reports look at.
std::string Since1990() { return TRANFESQL(Date{1990, 1, 1}); }

// O: the overdue balance of the document EDO by the end of today.
std::string Overdue(const ReportDay& day) {
  // Sums three parts. The first is the unpaid remainder of the document's MAEVEN instalments due
  // before tomorrow. The second is the whole open balance of a receipt issued before tomorrow. The
  // third is the whole open balance of any other listed type that has no instalments, is neither
  // paid ("C") nor annulled ("N"), and has its last due date before tomorrow. A document can fall
  // in at most one of the last two parts.
  return "( COALESCE( ( SELECT SUM(VEN.VAVE-VEN.VAABVE)  FROM MAEVEN AS VEN "
         "WITH ( NOLOCK )  WHERE EDO.IDMAEEDO=VEN.IDMAEEDO  AND VEN.FEVE<" +
         day.tomorrow + "),0)" +
         " + ( CASE WHEN EDO.TIDO='BSV' AND EDO.FEEMDO <" + day.tomorrow +
         " THEN EDO.VABRDO-EDO.VAABDO " + " ELSE 0.0 END )" +
         " + ( CASE WHEN EDO.TIDO IN " + kTypesButReceipts +
         " AND EDO.ESPGDO<>'C' AND EDO.ESDO<>'N' " + " AND EDO.FEULVEDO<" +
         day.tomorrow +
         " AND NOT EXISTS (SELECT * FROM MAEVEN WITH (NOLOCK) WHERE "
         "MAEVEN.IDMAEEDO=EDO.IDMAEEDO) THEN EDO.VABRDO-EDO.VAABDO " +
         " ELSE 0.0 END ) )";
}

// The reply of a query that could not be built: a failed query's.
void AnswerFailed(MobileRequest& request) {
  *request.reply = request.json ? "{}" : "";
}

// Tokens 2, 3 and 4 are the product, the mode and the seller; the company comes from the settings.
void StockReport(MobileRequest& request, bool all_warehouses) {
  Context& ctx = request.ctx;
  const Tokens& t = request.tokens;
  const std::string& product = t.Get(2);
  const std::string& mode = t.Get(3);
  const std::string& seller = t.Get(4);
  const std::string& company = request.settings.empresa;
  RecordArray confiest;
  // The mode must exist in CONFIEST for the company, since it supplies the branch and warehouse
  // used by the single-warehouse filter.
  if (!SEEKSQL(ctx, "CONFIEST", &confiest, {"EMPRESA", "MODALIDAD"},
               {Value(company), Value(CMOD(mode))}, {}, true, request.error)) {
    // Uses the context's clock when it has one, as Today does.
    Clock* clock = ctx.clock != nullptr ? ctx.clock : SystemClock();
    // The comment statement blanks line breaks, so a mode cannot end it.
    EJECUTESQL(ctx,
               SqlCommentStatement(TimeText(clock->NowLocal()) +
                                   " modalidad no encontrada??? empresa->" +
                                   company + " modalidad->" + mode));
    *request.reply = FailureReply("Modalidad no existe " + mode);
    return;
  }
  std::string branch = VCC(confiest, "ESUCURSAL").text();
  std::string warehouse = VCC(confiest, "EBODEGA").text();
  // The first string ENTREGASTOCK returns is spliced into the SELECT as an SQL expression over
  // MAEST and becomes TEORICO.
  std::string stock = ENTREGASTOCK(ctx, seller, "MAEST")[0];
  std::string pending;
  // With recording type 2, the valid PDADETA quantities of this product at each row's own
  // warehouse (BOSULIDO = MAEST.KOBO) are subtracted. The coalesce makes a warehouse with no such
  // rows subtract 0.
  if (RecordingType(ctx) == 2) {
    pending =
        "-coalesce((SELECT SUM(CAPRCO1) AS CAPRCO1 FROM PDADETA WITH "
        "(NOLOCK) WHERE KOPR='" +
        Q(product) + "' AND BOSULIDO= MAEST.KOBO AND VALIDO='S'),0)";
  }
  std::string filter;
  // With all_warehouses no filter is added, so every branch and warehouse of the company that
  // holds the product is listed.
  if (!all_warehouses) {
    // For one warehouse, the filter is the mode's branch and warehouse. Otherwise the request's
    // warehouse list text is inserted as it stands into the IN clause.
    if (UsaUnaBodega(request.bodegas, warehouse)) {
      filter = " AND KOSU='" + Q(branch) + "' AND KOBO='" + Q(warehouse) + "' ";
    } else {
      filter = " AND KOBO in " + request.bodegas.list + " ";
    }
  }
  AnswerQuery(
      request,
      "SELECT MAEST.KOSU AS SUCURSAL,MAEST.KOBO AS BODEGA,MAEST.STFI1 AS "
      "FISICO,((" +
          stock + ")" + pending + ") AS TEORICO " +
          " FROM MAEST WITH (NOLOCK)  " + " WHERE EMPRESA='" + Q(company) +
          "' " + filter + " AND KOPR='" + Q(product) + "' " +
          " ORDER BY EMPRESA,KOSU,KOBO,KOPR ");
}

// The day's orders and invoices; `by_customer` for "I26"/"J26".
void OrdersOfTheDay(MobileRequest& request, bool by_customer) {
  // Token 2 is the seller code, or the customer code when by_customer is set.
  const std::string& code = request.tokens.Get(2);
  const std::string company = Q(request.settings.empresa);
  ReportDay day = Today(request.ctx);
  switch (RecordingType(request.ctx)) {
    // Type 1: orders and invoices both come from MAEEDO and are counted and summed per type on
    // their issue date.
    case 1:
      AnswerQuery(
          request,
          " SELECT TIDO,COUNT(*) AS CANT,SUM(VANEDO) AS NETO,SUM(VABRDO) "
          "AS BRUTO FROM MAEEDO WITH (NOLOCK)   WHERE EMPRESA='" +
              company + "' " + (by_customer ? " AND ENDO='" : " AND KOFUDO='") +
              Q(code) + "' " + " AND TIDO IN ('NVV','FCV') " + " AND " +
              OnDay("FEEMDO", day) + " GROUP BY TIDO  ORDER BY TIDO");
      return;
    // Type 2: valid orders come from PDAENCA on their issue date, and the company's invoices come
    // from MAEEDO on LAHORA. A UNION takes its column names from its first half, so the count
    // column is named NVV on every row.
    case 2: {
      // A customer code is looked for as the customer of both halves.
      const std::string who = by_customer ? "ENDO" : "KOFUDO";
      AnswerQuery(
          request,
          "SELECT TIDO, COUNT(*) AS NVV,SUM(VANEDO) AS NETO,SUM(VABRDO) AS "
          "BRUTO  FROM PDAENCA WITH (NOLOCK)   WHERE " +
              who + "='" + Q(code) + "' " + " AND TIDO='NVV' " + " AND " +
              OnDay("FEEMDO", day) + " AND VALIDO='S'" + " GROUP BY TIDO " +
              " UNION " + " SELECT TIDO,COUNT(*) AS FCV," +
              "SUM(VANEDO) AS NETO," + "SUM(VABRDO) AS BRUTO " +
              " FROM MAEEDO WITH (NOLOCK)  " + " WHERE TIDO='FCV' " + " AND " +
              OnDay("LAHORA", day) + " AND EMPRESA='" + company + "' " +
              " AND " + who + "='" + Q(code) + "' " +
              " GROUP BY TIDO  ORDER BY TIDO",
          true);
      return;
    }
    default:
      return;  // no query for this recording type: no reply
  }
}

}  // namespace

int RecordingType(const Context& ctx) {
  // Trimming makes a value such as " 2 " count as type 2.
  std::string type = Trim(OBTIENEVALOR(ctx, "GRABACION", "Tipo de Grabacion"));
  if (type.empty() || type == "1") return 1;
  if (type == "2") return 2;
  return 0;
}

ReportDay ReportDayOf(const Date& date) {
  namespace chr = std::chrono;
  // The date goes through std::chrono so that adding a day carries over the ends of months and
  // years.
  chr::sys_days today{chr::year_month_day{
      chr::year{date.year}, chr::month{static_cast<unsigned>(date.month)},
      chr::day{static_cast<unsigned>(date.day)}}};
  // The last day of a month gives the first day of the next month, and year_month_day takes care
  // of whether February has 29 days.
  chr::year_month_day next{today + chr::days{1}};
  static constexpr std::string_view kNames[] = {"DOM", "LUN", "MAR", "MIE",
                                                "JUE", "VIE", "SAB"};
  ReportDay day;
  day.today = TRANFESQL(date);
  day.tomorrow =
      TRANFESQL(Date{static_cast<int>(next.year()),
                     static_cast<int>(static_cast<unsigned>(next.month())),
                     static_cast<int>(static_cast<unsigned>(next.day()))});
  // c_encoding() runs from 0 for Sunday to 6 for Saturday, which is why kNames begins with "DOM".
  day.weekday_column =
      "DESP_" + std::string(kNames[chr::weekday{today}.c_encoding()]);
  return day;
}

void CmdInformesDisponibles(MobileRequest& request) {
  // Each row holds the menu title, the report code, the prompt label and the comma-separated
  // fields the device asks for.
  static constexpr std::string_view kMenu[][4] = {
      {"Rangos de Precio (Ud1)", "I05",
       "Codigo:", "KOPR,MODALIDAD,ENDO,SUENDO"},
      {"Mis pedidos del dia", "I25", "Usuario:", "KOFU"},
      {"Datos del cliente", "I24", "Cliente:", "ENDO,SUENDO"},
      {"Clientes atendidos hoy (FCV-NVV)", "I21", "Usuario:", "KOFU"},
      {"Clientes NO atendidos hoy (max:100)", "I20", "Usuario:", "KOFU"},
      {"Pendientes de pago del cliente", "I30", "Cliente:", "ENDO"},
      {"Protestos pend.de pago del cliente", "I31", "Cliente:", "ENDO"},
      {"Consulta de Stock (Bod.Actual)", "I10",
       "Codigo:", "KOPR,MODALIDAD,KOFU"},
      {"Consulta de Stock (Todas las Bod.)", "I11",
       "Codigo:", "KOPR,MODALIDAD,KOFU"},
      {"Facturacion del periodo", "I36", "Usuario:", "KOFU,A\xD1O,MES"},
      {"Ventas Clientes hoy (max:100)", "I37", "Usuario:", "KOFU"},
  };
  // The header row names the four columns. Each value below it is followed by "|", each row ends
  // with CR LF, and an empty line ends the reply.
  std::string reply = "Informe|codigo|nombre_campo|campos|\r\n";
  for (const auto& line : kMenu) {
    for (std::string_view value : line) {
      reply += value;
      reply += '|';
    }
    reply += "\r\n";
  }
  reply += "\r\n";
  *request.reply = std::move(reply);
}

void CmdInformeStockUnaBod(MobileRequest& request) {
  StockReport(request, false);
}

void CmdInformeStockTodas(MobileRequest& request) {
  StockReport(request, true);
}

void CmdClientesNoAtendidos(MobileRequest& request) {
  // Token 2 is the seller. Both cases list up to 100 of the seller's customers whose zone has
  // today's delivery column set to 'S'.
  const std::string seller = Q(request.tokens.Get(2));
  const std::string company = Q(request.settings.empresa);
  ReportDay day = Today(request.ctx);
  // A NULL branch reads as the empty branch: in a NOT IN, one NULL would
  // make the test unknown for every customer.
  switch (RecordingType(request.ctx)) {
    // Type 1: a customer is left out when it has any MAEEDO document issued today for its branch,
    // of any type and any company.
    case 1:
      AnswerQuery(
          request,
          "SELECT DISTINCT top 100 LEFT(NOKOEN,30) AS RAZON  FROM MAEEN "
          "WITH (NOLOCK)   INNER JOIN TABZO  WITH (NOLOCK) ON "
          "TABZO.KOZO=MAEEN.ZOEN  WHERE MAEEN.KOFUEN='" +
              seller + "' " + " AND TABZO." + day.weekday_column + "='S' " +
              " AND NOT EXISTS ( SELECT * FROM MAEEDO AS X  WITH (NOLOCK) "
              "WHERE X.ENDO=MAEEN.KOEN AND COALESCE(X.SUENDO,'')="
              "COALESCE(MAEEN.SUEN,'') AND " +
              OnDay("X.FEEMDO", day) + " )  ORDER BY RAZON");
      return;
    // Type 2: a customer is left out when its code and branch appear among this seller's orders in
    // PDAENCA today or the company's invoices in MAEEDO today. The ":" keeps code and branch
    // apart, so "AB"+"C" and "A"+"BC" stay different. The derived table is joined back to MAEEN to
    // get the name.
    case 2:
      AnswerQuery(
          request,
          "SELECT DISTINCT top 100 LEFT(MAEEN.NOKOEN,30) AS CLIENTE  FROM ( "
          "SELECT KOEN, SUEN  FROM MAEEN WITH (NOLOCK)  INNER JOIN TABZO WITH "
          "(NOLOCK) ON TABZO.KOZO=MAEEN.ZOEN  WHERE MAEEN.KOFUEN='" +
              seller + "' " + " AND TABZO." + day.weekday_column + "='S' " +
              " AND KOEN+':'+COALESCE(SUEN,'') NOT IN ( SELECT "
              "ENDO+':'+COALESCE(SUENDO,'') AS A  FROM PDAENCA WITH (NOLOCK) "
              " WHERE KOFUDO='" +
              seller + "'  AND TIDO='NVV'  AND " + OnDay("FEEMDO", day) +
              " UNION  SELECT ENDO+':'+COALESCE(SUENDO,'') AS A  FROM MAEEDO "
              "WITH (NOLOCK)  WHERE TIDO='FCV'  AND " +
              OnDay("LAHORA", day) + " AND EMPRESA='" + company +
              "'  AND KOFUDO='" + seller + "' ) ) AS X, MAEEN WITH (NOLOCK) " +
              " WHERE X.KOEN=MAEEN.KOEN AND COALESCE(X.SUEN,'')="
              "COALESCE(MAEEN.SUEN,'')  ORDER BY CLIENTE");
      return;
    default:
      return;
  }
}

void CmdClientesAtendidos(MobileRequest& request) {
  const std::string seller = Q(request.tokens.Get(2));
  const std::string company = Q(request.settings.empresa);
  ReportDay day = Today(request.ctx);
  switch (RecordingType(request.ctx)) {
    // Type 1: gives one row per customer name and document type, counting and summing today's FCV
    // and NVV documents of the company.
    case 1:
      AnswerQuery(
          request,
          "SELECT DISTINCT top 100 LEFT(MAEEN.NOKOEN,30) AS CLIENTE, "
          "X.TIDO,COUNT(*) AS CUANTOS,SUM(X.VANEDO) AS NETO, "
          "SUM(X.VABRDO) AS BRUTO  FROM MAEEN WITH (NOLOCK)   INNER JOIN "
          "MAEEDO AS X  WITH (NOLOCK) ON X.ENDO=MAEEN.KOEN AND "
          "COALESCE(X.SUENDO,'')=COALESCE(MAEEN.SUEN,'') AND " +
              OnDay("X.FEEMDO", day) + " WHERE MAEEN.KOFUEN='" + seller + "' " +
              " AND X.TIDO IN ('FCV','NVV') " + " AND X.EMPRESA = '" + company +
              "' " + " GROUP BY MAEEN.NOKOEN,X.TIDO " + " ORDER BY CLIENTE");
      return;
    // Type 2: the inner union groups valid PDAENCA orders by issue date and company invoices by
    // LAHORA, per customer, branch and type. The branch is COALESCEd to '' inside the union so the
    // join can compare it with COALESCE(C.SUEN,'').
    case 2:
      AnswerQuery(
          request,
          "SELECT DISTINCT TOP 100 LEFT(C.NOKOEN, 30) AS CLIENTE, X.TIDO, "
          "X.CUANTOS, X.NETO, X.BRUTO  FROM ( SELECT DISTINCT P.ENDO AS "
          "CLIENTE , COALESCE(P.SUENDO,'') AS SUCURSAL,P.TIDO AS TIDO, "
          "COUNT(*) AS CUANTOS, SUM(P.VANEDO) AS NETO,SUM(P.VABRDO) AS BRUTO "
          " FROM PDAENCA P WITH (NOLOCK)  WHERE P.TIDO = 'NVV' AND " +
              OnDay("P.FEEMDO", day) + " AND P.KOFUDO = '" + seller +
              "' AND P.VALIDO='S' " + " GROUP BY P.ENDO,P.SUENDO,P.TIDO " +
              " UNION " +
              " SELECT DISTINCT  M.ENDO AS CLIENTE, COALESCE(M.SUENDO,'') AS "
              "SUCURSAL, M.TIDO AS TIDO, COUNT(*) AS CUANTOS, SUM(M.VANEDO) "
              "AS NETO,SUM(M.VABRDO) AS BRUTO " +
              " FROM MAEEDO M WITH (NOLOCK) " +
              " WHERE M.TIDO = 'FCV' AND M.EMPRESA = '" + company + "' AND " +
              OnDay("M.LAHORA", day) + " AND M.KOFUDO = '" + seller + "' " +
              " GROUP BY M.ENDO , M.SUENDO, M.TIDO ) as X " +
              " INNER JOIN MAEEN AS C  WITH (NOLOCK) ON C.KOEN = X.CLIENTE "
              "AND COALESCE(C.SUEN,'') = X.SUCURSAL " +
              " ORDER BY CLIENTE ");
      return;
    default:
      return;
  }
}

void CmdEstadoNvvVendedor(MobileRequest& request) {
  OrdersOfTheDay(request, false);
}

void CmdEstadoNvvCliente(MobileRequest& request) {
  OrdersOfTheDay(request, true);
}

// Token 2 is the customer. Every amount is multiplied by kSign, so credit notes come out negative.
// Only pending, non-annulled documents issued from 1990 up to today are listed.
void CmdPendientesDePago(MobileRequest& request) {
  const Context& ctx = request.ctx;
  ReportDay day = Today(ctx);
  AnswerQuery(
      request,
      "SELECT EDO.TIDO AS TD,EDO.NUDO AS NUMERO,ROUND( (EDO.VABRDO)*" +
          std::string(kSign) + "," + Rounding(ctx) + ") AS TOTAL," +
          "(EDO.VABRDO-EDO.VAABDO)" + "*" + kSign + "    AS MON_VENCID," +
          Overdue(day) + "*" + kSign + "    AS SAL_VENCID," +
          "EDO.FEEMDO   AS EMISION," + "EDO.FEULVEDO AS ULT_VENC," + "( CASE " +
          " WHEN EDO.ESDO='N'   THEN 'Anulado'   " +
          " WHEN EDO.ESPGDO='P' THEN 'Pendiente' " +
          " WHEN EDO.ESPGDO='C' THEN 'Pagado'    " + " ELSE ' ? ? ? ' " +
          " END ) AS ESTADO " + " FROM MAEEDO EDO WITH ( NOLOCK ) " +
          " INNER JOIN MAEEN EN WITH (NOLOCK) ON EN.KOEN=EDO.ENDO AND "
          "EN.SUEN=EDO.SUENDO " +
          " WHERE EDO.EMPRESA='" + Q(request.settings.empresa) + "' " +
          " AND EDO.TIDO IN " + kTypes + " AND EDO.FEEMDO>=" + Since1990() +
          " AND EDO.FEEMDO<" + day.tomorrow + " " + " AND EDO.ENDO = '" +
          Q(request.tokens.Get(2)) + "' " + " AND EDO.ESDO<>'N' " +
          " AND EDO.ESPGDO='P'  ORDER BY EDO.FEEMDO, EDO.TIDO, EDO.NUDO",
      true);
}

void CmdPendientesTotal(MobileRequest& request) {
  const Context& ctx = request.ctx;
  ReportDay day = Today(ctx);
  // The table is the worker's own (its connection's); a leftover of an
  // earlier request on the same connection goes first.
  EJECUTESQL(ctx, "DROP TABLE #PASOSALDO");
  // Builds one row per pending, non-annulled document of customers of type 'C' or 'A', taking the
  // name from their principal branch (TIPOSUC='P'). The signed amounts match those of
  // CmdPendientesDePago.
  EJECUTESQL(
      ctx,
      "SELECT EDO.ENDO AS CLIENTE,EN.NOKOEN,EN.EMAILCOMER,(ROUND((EDO.VABRDO)"
      "*" +
          std::string(kSign) + "," + Rounding(ctx) + ")) AS TOTAL," + "( " +
          "(EDO.VABRDO-EDO.VAABDO)" + "*" + kSign + " ) AS MON_VENCID," + "( " +
          Overdue(day) + "*" + kSign + " ) AS SAL_VENCID " +
          " INTO #PASOSALDO " + " FROM MAEEDO EDO WITH ( NOLOCK ) " +
          " LEFT JOIN MAEEN EN WITH (NOLOCK) ON EN.KOEN=EDO.ENDO AND "
          "EN.TIPOSUC='P' " +
          " WHERE EDO.EMPRESA='" + Q(request.settings.empresa) + "' " +
          " AND EDO.TIDO IN " + kTypes + " AND EDO.FEEMDO>=" + Since1990() +
          " AND EDO.FEEMDO<" + day.tomorrow + " " +
          " AND EN.TIEN IN ('C','A') " + " AND EDO.ESDO<>'N' " +
          " AND EDO.ESPGDO='P' ");
  // Sums the document rows per customer, name and commercial email, ordered by customer.
  AnswerQuery(
      request,
      "SELECT CLIENTE,NOKOEN,EMAILCOMER,SUM(TOTAL) AS TOTAL,SUM(MON_VENCID) "
      "AS MON_VENCID,SUM(SAL_VENCID) AS SAL_VENCID  FROM #PASOSALDO WITH "
      "(NOLOCK)  GROUP BY CLIENTE,NOKOEN,EMAILCOMER  ORDER BY CLIENTE",
      true);
}

void CmdProtestosImpagos(MobileRequest& request) {
  const Context& ctx = request.ctx;
  // Lists pending CDOCCOE documents of type 'chv' with SIMILSISTE='V' for the customer in token 2.
  // Total, payments and balance are each rounded to DEF_REDON places, and no sign is applied.
  AnswerQuery(
      request,
      "SELECT EDO.TIDO AS TD,EDO.NUDO AS NUMERO,ROUND(EDO.VABRDO," +
          Rounding(ctx) + ") AS TOTAL," + "ROUND(EDO.VAABDO," + Rounding(ctx) +
          ") AS ABONOS," + "ROUND(EDO.VABRDO-EDO.VAABDO," + Rounding(ctx) +
          ") AS SALDO," + "EDO.FEEMDO AS EMISION," + "EDO.FEVEDO AS ULT_VENC," +
          "EDO.GLOSA AS GLOSA " + " FROM CDOCCOE EDO WITH ( NOLOCK ) " +
          " INNER JOIN MAEEN EN WITH (NOLOCK) ON EN.KOEN=EDO.ENDO AND "
          "EN.SUEN=EDO.SUENDO " +
          " WHERE EDO.EMPRESA='" + Q(request.settings.empresa) + "' " +
          " AND EDO.TIDO='chv' " + " AND EDO.ENDO = '" +
          Q(request.tokens.Get(2)) + "' " + " AND EDO.ESPGDO='P' " +
          " AND EDO.SIMILSISTE='V'  ORDER BY EDO.FEEMDO, EDO.NUDO",
      true);
}

void CmdMiFacturacion(MobileRequest& request) {
  const Tokens& t = request.tokens;
  // Tokens 3 and 4 are the year and the month. Trimming first lets surrounding blanks pass the
  // number test. Token 2 is the seller.
  std::string year = Trim(t.Get(3));
  std::string month = Trim(t.Get(4));
  // Both go into the SQL unquoted.
  if (!IsNumberText(year) || !IsNumberText(month)) {
    AnswerFailed(request);
    return;
  }
  // Sums VABRLI of the seller's document lines (KOFULIDO) per document type, over headers issued
  // in that year and month.
  AnswerQuery(request,
              "SELECT MAEDDO.TIDO AS DOCUM, SUM(MAEDDO.VABRLI) AS MONTO  FROM "
              "MAEDDO WITH (NOLOCK)  INNER JOIN MAEEDO WITH (NOLOCK) ON "
              "MAEEDO.IDMAEEDO=MAEDDO.IDMAEEDO  WHERE MAEDDO.KOFULIDO='" +
                  Q(t.Get(2)) + "' " + " AND YEAR(MAEEDO.FEEMDO) = " + year +
                  " AND MONTH(MAEEDO.FEEMDO) = " + month +
                  " AND MAEEDO.TIDO IN " + kTypes + " GROUP BY MAEDDO.TIDO " +
                  " ORDER BY MAEDDO.TIDO ");
}

void CmdMisDocumentos(MobileRequest& request) {
  ReportDay day = Today(request.ctx);
  // Uses EXISTS instead of a join, so a header with several of the seller's lines is counted once
  // and its VABRDO added once. It covers today's documents of the company, of every type.
  AnswerQuery(
      request,
      "SELECT TIDO AS DOCUM,COUNT(*) AS CANT, SUM(VABRDO) AS MONTO  FROM "
      "MAEEDO WITH (NOLOCK)  WHERE EXISTS ( SELECT * FROM MAEDDO WITH "
      "(NOLOCK) WHERE MAEEDO.IDMAEEDO=MAEDDO.IDMAEEDO AND "
      "MAEDDO.KOFULIDO='" +
          Q(request.tokens.Get(2)) + "' ) " + " AND " + OnDay("FEEMDO", day) +
          " AND EMPRESA='" + Q(request.settings.empresa) + "' " +
          " GROUP BY TIDO " + " ORDER BY TIDO ");
}

void CmdReporteVentas(MobileRequest& request) {
  const Tokens& t = request.tokens;
  // Token 2 is the seller, and token 3 is a date text read with SQL Server style 105 (dd-mm-yyyy).
  // FECHA must equal that converted date exactly. The LEFT JOIN keeps journal rows whose seller is
  // missing from TABFU, with a NULL name.
  AnswerQuery(
      request,
      "SELECT pda.IDPDALOG as id, convert(varchar, pda.FECHA, 105) as "
      "fecha, pda.HORAGRAB as horarnd, pda.VENDEDOR as codigovendedor, "
      "v.NOKOFU as vendedor, pda.ACCION, pda.LINEA  FROM  PDALOG AS pda "
      "WITH (NOLOCK)  LEFT JOIN TABFU AS v  WITH (NOLOCK)  ON pda.VENDEDOR "
      "= v.KOFU  WHERE pda.VENDEDOR='" +
          Q(t.Get(2)) + "' " + " and pda.FECHA = convert(datetime, '" +
          Q(t.Get(3)) + "', 105) " +
          " and pda.ACCION IN ('005','005-2','004','003' ) " +
          " ORDER BY pda.IDPDALOG asc, pda.HORAGRAB asc ");
}

}  // namespace kelmar
