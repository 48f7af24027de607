// The device reports: the menu ("I00"), a product's stock by warehouse
// ("I10"/"I11"), today's customers not yet served and served ("I20",
// "I21"), the customer sheet ("I24"), the day's orders and invoices ("I25",
// "I26"), a customer's unpaid documents and protested cheques ("I30",
// "I31"), every customer's balance ("I40"), a seller's month of invoicing
// ("I36") and day of documents ("I37"), and the journal of a seller's day
// ("RVTA"). Each "J" code runs its "I" twin's query and answers in JSON
// without totals; "J24" answers the text sheet.
//
// Every token that enters SQL between quotes has its quotes doubled; the
// year and month of "I36" enter unquoted and must be numbers once trimmed,
// else nothing runs and the failed-query reply is sent. "Today" comes from
// the context's clock and covers the whole day: a column compared with
// today is compared with the day's bounds, because some (LAHORA) carry a
// time of day.
//
// Threads: the handlers keep no state and may run on any worker at once,
// each with its own context and connection. "I40"'s temporary table
// belongs to the worker's own connection.
#ifndef KELMAR_MOBILE_REPORTS_H_
#define KELMAR_MOBILE_REPORTS_H_

#include <string>
#include <string_view>

#include "core/context.h"
#include "core/conventions.h"
#include "mobile/command_table.h"

namespace kelmar {

// [GRABACION] "Tipo de Grabacion", trimmed: empty or "1" is 1, "2" is 2,
// anything else 0 (neither).
int RecordingType(const Context& ctx);

// The day the reports look at, as SQL date literals, and the zone table's
// delivery column of its weekday ("DESP_LUN" .. "DESP_DOM").
struct ReportDay {
  std::string today;     // TRANFESQL of the date
  std::string tomorrow;  // the next calendar day
  std::string weekday_column;
};
ReportDay ReportDayOf(const Date& date);

// _CONVRUT: a tax id for display, " 7.654.321-6". The number (the trimmed
// part before the first "-", or the whole trimmed text) is right-aligned
// in 8 characters, keeping the last 8 of a longer number before a "-" and
// the first 8 of one without; the check digit is recomputed by modulo 11
// over the 8 characters (a blank or any non-digit counts 0), "K" for 10
// and "0" for 11. Empty text gives empty text.
std::string CONVRUT(std::string_view tax_id);

// One line of the customer sheet: `text` cut or padded to 60 characters,
// then "|" and CR LF. With `wrap`, a text longer than 60 characters gives a
// second line of its characters 61 to 120; the rest is dropped.
std::string SheetLine(std::string_view text, bool wrap = false);

// The credit picture "999,999,999,999", trimmed: rounded to whole units
// (half away from zero), thousands separated by ",", "-" before a negative;
// a number wider than the picture is written whole.
std::string CreditPicture(double amount);

// Command handlers, in protocol order.
void CmdInformesDisponibles(MobileRequest& request);  // "I00"
void CmdInformeStockUnaBod(MobileRequest& request);   // "I10", "J10"
void CmdInformeStockTodas(MobileRequest& request);    // "I11", "J11"
void CmdClientesNoAtendidos(MobileRequest& request);  // "I20", "J20"
void CmdClientesAtendidos(MobileRequest& request);    // "I21", "J21"
void CmdDatosCliente(MobileRequest& request);         // "I24", "J24"
void CmdEstadoNvvVendedor(MobileRequest& request);    // "I25", "J25"
void CmdEstadoNvvCliente(MobileRequest& request);     // "I26", "J26"
void CmdPendientesDePago(MobileRequest& request);     // "I30", "J30"
void CmdPendientesTotal(MobileRequest& request);      // "I40", "J40"
void CmdProtestosImpagos(MobileRequest& request);     // "I31", "J31"
void CmdMiFacturacion(MobileRequest& request);        // "I36", "J36"
void CmdMisDocumentos(MobileRequest& request);        // "I37", "J37"
void CmdReporteVentas(MobileRequest& request);        // "RVTA"

}  // namespace kelmar

#endif  // KELMAR_MOBILE_REPORTS_H_
