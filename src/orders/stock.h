// Stock availability: the SQL expressions of a warehouse row's stock under
// the stock policy, the available stock of one product, the stock check of
// an uploaded order and the admissibility of a product for a branch,
// warehouse and price list.
//
// The server never writes stock; every routine here only reads. Settings
// are read at every call ([STOCK] "Tipo de Stock"), so an edit of the
// settings file applies to the next request. All routines are safe to call
// from several workers at once, each with its own context and connection:
// they keep no state between calls.
#ifndef KELMAR_ORDERS_STOCK_H_
#define KELMAR_ORDERS_STOCK_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "mobile/frame.h"

namespace kelmar {

// The restriction that makes the stock formula of document type "NVV" take
// precedence over the "Tipo de Stock" setting for a user.
inline constexpr char kStockFormulaRestriction[] = "NO000240";

// The stock of one MAEST row in the first and the second unit, as SQL
// expressions over that row's columns.
using StockExpressions = std::array<std::string, 2>;

// ENTREGASTOCK: the stock expressions for `user`, every column prefixed by
// `alias` and a point when an alias is given. A user holding the
// restriction gets the NVV formula of TABTIDO (upper-cased and trimmed)
// when it is not empty; otherwise "Tipo de Stock" "1" gives the physical
// stock, and any other value (2, empty, missing, unknown) the theoretical
// stock, which is the setting's default. A failed read of the formula or
// of the restriction counts as no formula.
StockExpressions ENTREGASTOCK(Context& ctx, std::string_view user,
                              std::string_view alias = {});

// The physical and theoretical expressions that ENTREGASTOCK chooses from.
StockExpressions PhysicalStock(std::string_view alias);
StockExpressions TheoreticalStock(std::string_view alias);

// DECODSTOCKPARADOCU: turns a stock formula (code letters A to Q joined by
// signs) into the two expressions. With an alias each letter becomes
// "COALESCE(alias.COLUMN,0)"; without one, the bare column name. Letters
// are replaced A to Q with the column names in lower case, so that no later
// letter matches inside an inserted name, and the alias is inserted only
// after all letters; the result is upper-cased. Other characters (signs,
// digits, blanks, letters past Q) stay as they are. Only mode 2 exists;
// `mode` is accepted for the callers' sake.
StockExpressions DECODSTOCKPARADOCU(std::string_view formula, int mode,
                                    std::string_view alias);

// A warehouse is in the stock warehouse list when its trimmed code between
// apostrophes occurs in the list text. `warehouses.single` is not looked at.
bool BodegaEnLista(const StockWarehouses& warehouses,
                   std::string_view warehouse);

// Whether stock is read from the one warehouse given rather than summed over
// the list: single-warehouse mode, or a warehouse missing from the list.
bool UsaUnaBodega(const StockWarehouses& warehouses,
                  std::string_view warehouse);

// The available stock of one product: physical and available in each unit.
struct AvailableStock {
  double fisico1 = 0;
  double teorico1 = 0;
  double fisico2 = 0;
  double teorico2 = 0;
};

struct AvailableStockQuery {
  std::string empresa;
  std::string producto;
  std::string sucursal;    // the mode's branch
  std::string bodega;      // the mode's warehouse
  std::string usuario;     // whose stock expressions count
  int tipo_grabacion = 1;  // [GRABACION] "Tipo de Grabacion"
};

// The stock of one product for a price request or a stock report. Read from
// the mode's warehouse alone when UsaUnaBodega, else summed over the listed
// warehouses of every branch of the company. With recording type 2 the
// accepted pre-sales (PDADETA, VALIDO "S") of the same warehouses are
// subtracted from the two theoretical figures; the physical ones stay. No
// stock row gives zeros; a failed query gives zeros (and sets *error when
// given).
AvailableStock StockDisponible(Context& ctx, const AvailableStockQuery& query,
                               const StockWarehouses& warehouses,
                               bool* error = nullptr);

// One staged line of an order with the stock it runs against.
struct OrderStockLine {
  std::string kopr;
  std::string udtrpr;
  std::string nulido;
  double teorico1 = 0;
  double teorico2 = 0;
  double sumaco1 = 0;  // accepted pre-sales of the product, first unit
  double sumaco2 = 0;
};

// The text of the order stock check of staged order `idpdaenca`: the
// single-warehouse form (each line's own branch and warehouse) when
// `single`, else the warehouse-list form over `warehouses.list`.
std::string OrderStockCheckSql(int64_t idpdaenca,
                               const StockExpressions& expressions, bool single,
                               const StockWarehouses& warehouses);

// Runs the order stock check and fills `lines` (one per staged line; a sum
// over no rows reads 0). Returns false when the query failed: the caller
// must not take that for an order without stock trouble. The failure is
// recorded in "Comandos_con_error.txt".
bool OrderStockCheck(Context& ctx, int64_t idpdaenca,
                     const StockExpressions& expressions, bool single,
                     const StockWarehouses& warehouses,
                     std::vector<OrderStockLine>* lines);

// PRECIOBODE: the product may be sold from that branch and warehouse with
// that price list. The list (by its last 3 characters) is checked first:
// "Producto no figura en lista de Precio/Costo de la Linea"; then the
// assignment in TABBOPR: "Producto no asignado a esta sucursal/bodega
// indicada en la modalidad". `message` is set only on false.
bool PRECIOBODE(Context& ctx, std::string_view producto,
                std::string_view empresa, std::string_view sucursal,
                std::string_view bodega, std::string_view lista,
                std::string* message, bool* error = nullptr);

}  // namespace kelmar

#endif  // KELMAR_ORDERS_STOCK_H_
