// The settings page's "Numeraciones" tab: each active seller with the number
// the next order starts from and its prefix, as the number request derives
// them (orders/numbering.h), and the administrator's new starting points.
//
// A save writes, for every changed row, the seller's old "nmbr-fixed" row
// turned into "nmbr-histo" and a new "nmbr-fixed" row with the number and
// prefix, all in one transaction that also re-checks each number: either
// every changed seller gets its new starting point or none does.
//
// Threads: the console's thread, on the console's own connection.
#ifndef KELMAR_ADMIN_NUMBERING_TABLE_H_
#define KELMAR_ADMIN_NUMBERING_TABLE_H_

#include <map>
#include <string>
#include <vector>

#include "admin/console_page.h"
#include "core/context.h"

namespace kelmar {

// Every row of `sql` with the named columns as text (code page 1252), for
// the page's lists. False with *error when the statement fails.
bool ReadTextRows(Context& ctx, const std::string& sql,
                  const std::vector<std::string>& columns,
                  std::vector<std::vector<std::string>>* out,
                  std::string* error);

// The greatest number shown for a seller whose rows hold only empty numbers.
// (Ten zeros: the number field is ten characters wide.)
inline constexpr char kEmptyGreatestNumber[] = "0000000000";

struct SellerNumbering {
  std::string code;    // TABFU.KOFU as read
  std::string name;    // TABFU.NOKOFU
  std::string number;  // 10 characters; blanks when the seller has no row
  std::string prefix;  // 10 characters
};

// The active sellers of "SELECT KOFU,NOKOFU FROM TABFU ... WHERE INACTIVO=0
// ORDER BY KOFU", each with its number and prefix: with a "nmbr-fixed" row
// whose PREFIJO is not empty, ULTIMONUMEROCONPREFIJO(code, prefix) and that
// prefix; else VALCARNUDO(greatest NUMERONVV, 10), kEmptyGreatestNumber
// when that number is empty, or 10 blanks without rows. False with *error
// when the sellers cannot be read.
bool LoadSellerNumbering(Context& ctx, std::vector<SellerNumbering>* rows,
                         std::string* error);

// Why `number` (already VALCARNUDO'd) cannot start `seller`'s numbering:
// "El número N ya fue usado por este vendedor en preventas, no puede
// reutilizarlo" when VENDEDORYNOTA holds it for the seller (checked first),
// "El número N ya fue usado en el sistema, no puede reutilizarlo" when
// MAEEDO holds an "NVV" of `company` with it; empty when free. A failed
// lookup refuses too, with the driver's text.
std::string NumberRefusal(Context& ctx, const std::string& seller,
                          const std::string& number,
                          const std::string& company);

// One row as posted by the tab.
struct NumberingEdit {
  std::string code;    // trimmed seller code
  std::string number;  // as typed (code page 1252)
  std::string prefix;  // as typed (code page 1252)
};

// The rows of a posted form: parallel lists "nv_codigo", "nv_numero",
// "nv_prefijo" (UTF-8), converted; a row whose text cannot be stored is
// reported in *errors by its index.
std::vector<NumberingEdit> PostedNumbering(
    const ConsoleRequest& request, std::map<size_t, std::string>* errors);

struct NumberingResult {
  bool changed = false;  // some row differed from the database
  bool saved = false;    // and every changed row was written
  std::string message;   // for the page (UTF-8); empty when nothing changed
  std::map<std::string, std::string> row_errors;  // seller code -> reason
};

// "Actualizar numeraciones ": compares `edits` with the sellers' current
// numbering; for each changed row the number is VALCARNUDO(typed, 10) (the
// current one when only the prefix changed). Widths and NumberRefusal are
// checked, then every changed row's update and insert run in one
// transaction that checks each number again; any refusal or failure rolls
// all back and names the seller and the reason. Literals have their quotes
// doubled.
NumberingResult SaveNumbering(Context& ctx, const std::string& company,
                              const std::vector<NumberingEdit>& edits);

// The tab's fieldset (UTF-8): columns "Cod.", "Vendedor", "Numeración",
// "Prefijo" with editable number and prefix, and the button "Actualizar
// numeraciones " posting the page's form to /configuracion/numeraciones.
// `rows` as loaded, or with the typed values after a refused save.
std::string RenderNumberingTab(const std::vector<SellerNumbering>& rows,
                               const std::map<std::string, std::string>& errors,
                               const std::string& message);

}  // namespace kelmar

#endif  // KELMAR_ADMIN_NUMBERING_TABLE_H_
