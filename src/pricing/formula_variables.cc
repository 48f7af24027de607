/*
 * Builds, at start-up, the sorted table of names a formula may use. LLENATABMACRO reads the
 * defined rows from PNOMDIM, runs the OPERA update on TABPP when some row lacks the mark, reads
 * TABPRE's column names, and hands both lists to FormulaVariables::Build. Build merges the defined
 * rows, the fixed built-ins and the TABPRE value columns into a map keyed by code. The first entry
 * of each code therefore wins, and the rows come out ordered for Find's binary search; Build also
 * fills the follow-able list.
 */
#include "pricing/formula_variables.h"

#include <algorithm>
#include <map>

#include "db/cursor.h"
#include "db/record_array.h"
#include "db/sql_helpers.h"
#include "platform/text1252.h"

namespace kelmar {

namespace {

// A variable present even when PNOMDIM omits it; `kind` is one of the 12-character kind constants.
struct BuiltIn {
  const char* code;
  const char* description;  // code page 1252
  const char* kind;
};

// Each entry yields to a PNOMDIM row with the same code, because store.emplace keeps the first
// insert.
constexpr BuiltIn kBuiltIns[] = {
    {"A_FABRICAR", "Cantidad que se fabricar\xe1", kKindValorOrden},
    {"VANEDO", "Valor neto documento comercial", kKindValorDocue},
    {"VABRDO", "Valor bruto documento comercial", kKindValorDocue},
    {"CAPRCO1", "Cantidad en documento comercial Ud1", kKindValorDocud},
    {"CAPRCO2", "Cantidad en documento comercial Ud2", kKindValorDocud},
    {"VANELI", "Valor neto l\xednea en documento comercial", kKindValorDocud},
    {"C_INSUMOS", "Costo insumos standard producto", kKindPorTabpp},
    {"C_MAQUINAS", "Costo de m\xe1quinas standard producto", kKindPorTabpp},
    {"C_M_OBRA", "Costo de mano de obra standard producto", kKindPorTabpp},
    {"C_FABRIC", "Costo de fabricaci\xf3n standard producto", kKindPorTabpp},
    {"PP01UD", "Precio/Costo producto Ud01", kKindPorTabpp},
    {"PP02UD", "Precio/Costo producto Ud02", kKindPorTabpp},
    {"MG01UD", "% Margen unidad 01", kKindPorTabpp},
    {"MG02UD", "% Margen unidad 02", kKindPorTabpp},
    {"DTMA01UD", "Dcto.m\xe1ximo primer nivel Ud01", kKindPorTabpp},
    {"DTMA02UD", "Dcto.m\xe1ximo primer nivel Ud02", kKindPorTabpp},
    {"PPUL01", "Precio \xfaltima compra Ud_01", kKindPorMaepr},
    {"PPUL02", "Precio \xfaltima compra Ud_02", kKindPorMaepr},
    {"PM", "Precio promedio ponderado", kKindPorMaepr},
    {"RLUD", "Relaci\xf3n de transformaci\xf3n entre Ud01, Ud02",
     kKindPorMaepr},
    {"STFI1", "Stock f\xedsico total Ud01", kKindPorMaepr},
    {"STFI2", "Stock f\xedsico total Ud02", kKindPorMaepr},
    {"CAMICO", "Cantidad m\xednima de Compra", kKindPorMaepr},
    {"TTREPR", "Tiempo de reposici\xf3n del producto", kKindPorMaepr},
    {"TAUL", "Tasa \xfaltima compra", kKindPorMaepr},
    {"LTSUBIC", "Volumen en Litros", kKindPorMaepr},
    {"PESOUBIC", "Peso del Producto", kKindPorMaepr},
};

// These names are always follow-able, listed ahead of the TABPRE value columns that Build appends.
constexpr const char* kFollowable[] = {
    "PP01UD", "PP02UD", "RLUD", "MG01UD", "MG02UD", "DTMA01UD", "DTMA02UD"};

}  // namespace

// Only rows whose OPERA does not yet start with XX are rewritten, and each rewritten row then
// starts with XX, so running the update again changes nothing.
const char kOperaMoveSql[] =
    "UPDATE TABPP SET OPERA='XX                          '+SUBSTRING(OPERA,"
    "25,95) WHERE SUBSTRING(OPERA,1,2)<>'XX' ";

// The kind is cut to at most 12 characters, then padded to exactly 12, so a trimmed "Por_tabpp"
// read from the table compares equal to kKindPorTabpp.
std::string PadKind(std::string_view kind) {
  return PadRight(kind.substr(0, 12), 12);
}

FormulaVariables FormulaVariables::Build(
    const std::vector<FormulaVariable>& defined,
    const std::vector<std::string>& tabpre_columns) {
  std::map<std::string, FormulaVariable> store;
  for (const FormulaVariable& v : defined) {
    FormulaVariable row = v;
    // Codes are trimmed before they serve as keys, and a code that is blank after trimming is
    // dropped.
    row.code = Trim(v.code);
    row.kind = PadKind(v.kind);
    if (row.code.empty()) continue;
    // emplace ignores a later duplicate, so the first PNOMDIM row of a code wins.
    store.emplace(row.code, row);
  }
  for (const BuiltIn& b : kBuiltIns) {
    store.emplace(b.code, FormulaVariable{b.code, b.description, b.kind, 0});
  }
  FormulaVariables table;
  table.tabpre_columns_ = tabpre_columns;
  for (const char* name : kFollowable) table.followable_.push_back(name);
  // Starting at index 28 and stepping by two takes every second column; with 32 columns that is
  // indexes 28 and 30. Each of these is follow-able even when a defined row already owns its code,
  // because the push_back does not depend on emplace succeeding.
  for (size_t i = 28; i < tabpre_columns.size(); i += 2) {
    std::string code = Trim(tabpre_columns[i]);
    store.emplace(code, FormulaVariable{code, code, kKindPorTabpp, 0});
    table.followable_.push_back(code);
  }
  // std::map iterates in ascending key order, so rows_ ends up sorted by code, as Find's
  // lower_bound requires.
  for (auto& [code, row] : store) table.rows_.push_back(std::move(row));
  return table;
}

const FormulaVariable* FormulaVariables::Find(std::string_view code) const {
  auto it = std::lower_bound(
      rows_.begin(), rows_.end(), code,
      [](const FormulaVariable& r, std::string_view c) { return r.code < c; });
  // lower_bound finds the first code not less than the query, and the exact compare rejects a
  // neighbour; the lookup is case-sensitive.
  if (it == rows_.end() || it->code != code) return nullptr;
  return &*it;
}

void LLENATABMACRO(Context& ctx, FormulaVariables* out,
                   const std::function<void(const std::string&)>& warn) {
  std::vector<FormulaVariable> defined;
  {
    RecordArray rows;
    bool found = false;
    std::string error;
    Cursor cursor =
        CREARCURSOR(ctx, &rows, "SELECT * FROM PNOMDIM ", &found, &error);
    // A failed read only warns: `defined` stays empty and the built-ins still fill the table.
    if (rows.empty() && !found) {
      warn("PNOMDIM no pudo leerse: " + error);
    }
    while (found) {
      defined.push_back(
          {Trim(VCC(rows, "CODIGO").text()), VCC(rows, "NOMBRE").text(),
           VCC(rows, "DEPENDENCI").text(), VCC(rows, "VALOR").number()});
      // Only a SKIPSQL result of 1 continues the loop; any other result ends it.
      found = SKIPSQL(cursor, &rows) == 1;
    }
    LIBERACURSOR(cursor);
  }
  // Moves the operation codes of lists not moved yet; a failure (a
  // read-only database, no TABPP) leaves them as they are.
  int64_t unmoved =
      CUENTAREGSQL(ctx, "TABPP", " WHERE SUBSTRING(OPERA,1,2)<>'XX' ");
  // A zero or negative count skips the update, so an already marked table is not rewritten.
  if (unmoved > 0 && !EJECUTESQL(ctx, kOperaMoveSql)) {
    warn("TABPP.OPERA no pudo actualizarse");
  }
  std::vector<std::string> columns;
  {
    RecordArray rows;
    bool found = false;
    std::string error;
    Cursor cursor =
        CREARCURSOR(ctx, &rows, "SELECT TOP 1 * FROM TABPRE WITH ( NOLOCK ) ",
                    &found, &error);
    if (rows.empty()) warn("TABPRE no pudo leerse: " + error);
    // Column order is kept because Build picks the value columns by position.
    for (const ColumnEntry& e : rows.entries()) columns.push_back(e.name);
    LIBERACURSOR(cursor);
  }
  *out = FormulaVariables::Build(defined, columns);
}

}  // namespace kelmar
