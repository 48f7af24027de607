// The web shop's product catalogue: one page of products without prices
// (CONSULTAPRODUCTO), how many there are (CUENTAPRODUCTOS), and what the
// price list commands (jsonapi/web_price_list.h) share with them: the
// mode lookup, the product filter, the tax column and the selling unit.
//
// Paging is by product code: "kopr_desde", "ge" (MAP_GE) and "top", in
// ascending code. Every value that enters SQL text between quotes has its
// quotes doubled; "top" and "stk_minimo" enter unquoted only once they
// read as numbers.
//
// Decisions kept here:
// - Both commands always use the mode's price list: an empty ELISTAVEN
//   refuses whatever "Utilizar Lista de Modalidad" says.
// - "imagen" is IDIMAGEN as a whole number, ".", MIMETYPE trimmed
//   ("2.jpg"), not encoded.
// - CONSULTAPRODUCTO's stock over the stock warehouse list is a sum over
//   the listed warehouses (a subquery), so a product stocked in several of
//   them is listed once.
// - A failed page or count answers "error al consultar datos" (codigo
//   "0"); CUENTAPRODUCTOS keeps its count object with "cantidad" "0".
//
// Threads: handlers run on the calling worker's context and connection
// and keep no state.
#ifndef KELMAR_JSONAPI_WEB_CATALOGUE_H_
#define KELMAR_JSONAPI_WEB_CATALOGUE_H_

#include <string>
#include <string_view>

#include "jsonapi/json_frame.h"
#include "orders/stock.h"

namespace kelmar {

void CONSULTAPRODUCTO(JsonRequest& r);
void CUENTAPRODUCTOS(JsonRequest& r);

// The mode row of CONFIEST (texts trimmed).
struct WebMode {
  std::string mode;  // as CMOD gave it
  std::string sucursal;
  std::string bodega;
  std::string lista;
  std::string kocarac;
};

// The mode lookup with the error flag. When the mode is missing: runs the
// SQL-log comment "-- " + time + " modalidad no encontrada??? empresa->" +
// company + " modalidad->" + mode, sets the standard reply named `name`
// with "Modalidad no existe " + the mode as sent, and returns false.
bool ReadWebMode(JsonRequest& r, std::string_view sent, std::string_view name,
                 WebMode* out);

// The list code: the last three characters of the trimmed list.
std::string ListCode(std::string_view list);

// The join with MAEPREM for the company, then the blocked and hidden
// conditions (" AND ..."), which on an inner join's ON read as in WHERE.
std::string CompanyJoin(std::string_view empresa);
// The blocked and hidden conditions, each " AND ...".
std::string SellableConditions();
// " AND EXISTS ( ... TABPRE ... ) " for the list code.
std::string InListCondition(std::string_view list_code);
// The POIMPR column: the product's first tax that is not 0, leaving out
// taxes marked as not for sales when TABIMPR has NOAPLICEN.
std::string TaxColumn(const Context& ctx);

// The available stock of unit 1 (stock expression less accepted staged
// lines) in the single form: one warehouse.
std::string AvailableStockSingle(const StockExpressions& e,
                                 std::string_view warehouse);

// "top" as a page size: a whole number from 0 to [PRECIO] "Maximo de
// productos por pagina" (default 10000); else the member is refused.
std::string PageSize(JsonRequest& r, MemberReader& datos);

// The selling-unit code "venderen" of a treatment character: `web_list`
// for PIDELISTAPRECIO (1 for treatments 2, 3, 6; 0 for 1, 8, 9; else 2),
// otherwise PIDELISTAPRECIOVIE's (2 for 4, 5, 7; else 1). The treatment's
// digit is the first character of its TTOPRODUCTO text (treatment 10 is
// "1"); an empty or unknown character is row 1.
int VenderEn(std::string_view nmarca, bool web_list);

// TTOPRODUCTO: the ERP's ten unit treatments, "1. ..." to "10.Utilizar ...".
extern const char* const kTtoProducto[10];

}  // namespace kelmar

#endif  // KELMAR_JSONAPI_WEB_CATALOGUE_H_
