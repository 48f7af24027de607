// "/vendedores": each seller's last sign-in with the device program's
// version and last upload with its synchronisation flag, from the device
// journal PDALOG.
//
// Threads: the console's thread, on the console's own connection.
#ifndef KELMAR_ADMIN_SELLERS_PAGE_H_
#define KELMAR_ADMIN_SELLERS_PAGE_H_

#include <string>
#include <vector>

#include "admin/console_page.h"

namespace kelmar {

// The report's query, as the desktop report ran it.
extern const char kSellerReportSql[];

// A row of the query (code page 1252).
struct SellerLogRow {
  std::string opcion;  // "V": last sign-in; "S": last upload
  std::string vendedor, nombre, linea, fecha;
};

// A row of the report.
struct SellerReportRow {
  std::string vendedor, nombre;
  std::string conexion, version;     // from the "V" row
  std::string grabacion, sincronia;  // from the "S" row
};

// One row per seller in the order of its first query row: the "V" row's
// date and fifth "|" field, the "S" row's date and "Sincronizado" when its
// eighteenth field is "1", else "NO SINCRONIZADO"; empty without the row.
std::vector<SellerReportRow> BuildSellerReport(
    const std::vector<SellerLogRow>& rows);

ConsoleResponse SellersPage(ConsoleEnv& env, const ConsoleRequest& request);

}  // namespace kelmar

#endif  // KELMAR_ADMIN_SELLERS_PAGE_H_
