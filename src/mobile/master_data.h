// Master data for devices: the main price list ("KOLT"), alternative codes
// ("006"), the devices' own customer numbers ("ENTIDADALTER"), the paged
// synchronisation of products, customers and zones ("SPROD", "SCLI",
// "SZON") and the searches ("BPROD", "BCLI"), each answered in text or, for
// the J codes, in JSON.
//
// Every value from a token that enters SQL between quotes has its quotes
// doubled; a page size follows TOP unquoted, so it must be 1 to 9 digits
// (after trimming) or the command answers the failed-query reply (empty
// text, or "{}" in JSON) without running SQL. Settings are read at every
// use. Handlers keep no state: several workers may run them at once, each
// with its own context and connection.
#ifndef KELMAR_MOBILE_MASTER_DATA_H_
#define KELMAR_MOBILE_MASTER_DATA_H_

#include <optional>
#include <string>
#include <string_view>

#include "core/context.h"
#include "mobile/command_table.h"
#include "orders/stock.h"

namespace kelmar {

// [PRECIO] "Lista de precio principal", "01P" when empty.
std::string ListaPrecioPrincipal(const Context& ctx);

// [CREDITO] "Incluir bloqueados" is exactly "SI".
bool IncluirBloqueados(const Context& ctx);

// The seller has rows in `table` (TABFUPR for products, TABFUEN for
// customers), by the "if exists ... AS EXISTE" query. A failed query reads
// as no assignments.
bool TieneAsignaciones(Context& ctx, std::string_view table,
                       std::string_view seller);

// A page size as it may follow TOP: 1 to 9 digits once trimmed; nullopt
// otherwise.
std::optional<std::string> PageSize(std::string_view token);

// The customer key of the paging: code padded with blanks to 13, branch to
// 10, neither ever cut.
std::string CustomerKey(std::string_view code, std::string_view branch);

// The queries, as pure functions of their inputs so their text can be
// pinned. Token values come raw; the builders double their quotes.
struct ProductSyncInput {
  std::string top;  // a checked page size
  bool stock_filter = false;
  std::string last_code;  // token 5
  std::string branch;     // token 6
  std::string warehouse;  // token 7
  std::string seller;     // token 9
  std::string empresa;
  std::string main_list;
  bool assignments = false;
  bool one_warehouse = true;
  std::string warehouse_list;    // an SQL IN list, used unchanged
  std::string stock_expression;  // S: unit 1 over MAEST
};
std::string ProductSyncCountSql(const ProductSyncInput& in);
std::string ProductSyncPageSql(const ProductSyncInput& in);

struct ProductSearchInput {
  std::string top;
  bool stock_filter = false;
  std::string search;            // token 5
  std::string branch;            // token 6
  std::string warehouse;         // token 7
  std::string price_list;        // token 8
  bool family_filter = false;    // token 9 is "true"
  bool by_super_family = false;  // token 10 is "familia"
  std::string family;            // token 11
  std::string seller;            // token 12
  bool assignments = false;
  bool one_warehouse = true;
  std::string warehouse_list;
  std::string stock_expression;
};
std::string ProductSearchSql(const ProductSearchInput& in);

struct CustomerSyncInput {
  std::string top;
  std::string seller;  // token 3, "*" for every seller (page form only)
  std::string key;     // CustomerKey of tokens 4 and 5
  bool include_blocked = false;
  bool assignments = false;
};
std::string CustomerSyncCountSql(const CustomerSyncInput& in);
std::string CustomerSyncAllSql(const CustomerSyncInput& in);
std::string CustomerSyncPageSql(const CustomerSyncInput& in);

struct CustomerSearchInput {
  std::string top;
  std::string seller;   // token 3
  std::string search;   // token 4
  std::string weekday;  // token 5: "TODOS" or a checked weekday suffix
  bool include_blocked = false;
  bool assignments = false;
};
std::string CustomerSearchSql(const CustomerSearchInput& in);

// Token 5 of BCLI: "TODOS" or a weekday suffix of the zone table's
// columns, in any letter case.
bool IsWeekdayToken(std::string_view token);

std::string ZoneSyncCountSql();
std::string ZoneSyncPageSql(std::string_view top, std::string_view last_zone);

// The query "SPROD" runs for `request` (reading the settings and the
// seller's assignments and stock expressions on the way), or nullopt when
// its page size is refused.
std::optional<std::string> ProductSyncSql(MobileRequest& request);

// Command handlers.
void CmdListaPrecioPrincipal(MobileRequest& request);  // "KOLT"
void CmdCodigoAlternativo(MobileRequest& request);     // "006"
void CmdEntidadAlter(MobileRequest& request);          // "ENTIDADALTER"
void CmdSincronizaProductos(MobileRequest& request);   // "SPROD", "JSPROD"
void CmdSincronizaClientes(MobileRequest& request);    // "SCLI", "JSCLI"
void CmdSincronizaZonas(MobileRequest& request);       // "SZON", "JSZON"
void CmdBuscaProductos(MobileRequest& request);        // "BPROD", "JBPROD"
void CmdBuscaClientes(MobileRequest& request);         // "BCLI", "JBCLI"

// The table reply of a query: its rows through GENERARESPUESTA ("|", with
// a totals row when `totals`) or, for a JSON code, GENERARESPUESTAJSON
// (never totals). A failed query gives the empty result of the encoding.
void AnswerQuery(MobileRequest& request, const std::string& sql,
                 bool totals = false);

// The reply of a query that was refused before running: the empty body, or
// "{}" in JSON.
void AnswerRefused(MobileRequest& request);

}  // namespace kelmar

#endif  // KELMAR_MOBILE_MASTER_DATA_H_
