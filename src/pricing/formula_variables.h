// The formula variables table (TABMACRO): every name a price formula may
// use, with the kind that says where its value comes from.
//
// Built once at start-up (LLENATABMACRO) and read-only afterwards, so any
// number of workers may read it at once without a lock.
#ifndef KELMAR_PRICING_FORMULA_VARIABLES_H_
#define KELMAR_PRICING_FORMULA_VARIABLES_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "platform/status.h"

namespace kelmar {

// Kinds, 12 characters wide as the table stores them.
inline constexpr char kKindValorPropio[] = "Valor_propio";
inline constexpr char kKindPorProducto[] = "Por_producto";
inline constexpr char kKindPorEntidad[] = "Por_entidad ";
inline constexpr char kKindPorTabpp[] = "Por_tabpp   ";
inline constexpr char kKindPorBodega[] = "Por_bodega  ";
inline constexpr char kKindPorMaepr[] = "Por_maepr   ";
inline constexpr char kKindValorDocue[] = "Valor_docue ";
inline constexpr char kKindValorDocud[] = "Valor_docud ";
inline constexpr char kKindValorOrden[] = "Valor_orden ";
inline constexpr char kKindPorMaeddo[] = "Por_maeddo  ";
inline constexpr char kKindPorZona[] = "Por_zona    ";
inline constexpr char kKindPorSuccomu[] = "Por_succomu ";
inline constexpr char kKindPorProdoper[] = "Por_prodoper";

struct FormulaVariable {
  std::string code;         // trimmed
  std::string description;  // as read
  std::string kind;         // padded (or cut) to 12 characters
  double value = 0;         // only for "Valor_propio"
};

class FormulaVariables {
 public:
  FormulaVariables() = default;

  // Builds the table: the `defined` rows (PNOMDIM; the first of a code
  // wins), the built-in variables whose codes they do not define, and a
  // "Por_tabpp" variable for every second TABPRE column from the 29th
  // (`tabpre_columns` in declared order) not defined yet. Sorted by code.
  // The follow-able names are PP01UD, PP02UD, RLUD, MG01UD, MG02UD,
  // DTMA01UD, DTMA02UD and those value columns.
  static FormulaVariables Build(const std::vector<FormulaVariable>& defined,
                                const std::vector<std::string>& tabpre_columns);

  // Exact lookup of a code; null when absent.
  const FormulaVariable* Find(std::string_view code) const;

  const std::vector<FormulaVariable>& rows() const { return rows_; }
  const std::vector<std::string>& followable() const { return followable_; }
  // TABPRE's columns in declared order (as read at start).
  const std::vector<std::string>& tabpre_columns() const {
    return tabpre_columns_;
  }

 private:
  std::vector<FormulaVariable> rows_;
  std::vector<std::string> followable_;
  std::vector<std::string> tabpre_columns_;
};

// The 12-character form of a kind.
std::string PadKind(std::string_view kind);

// The UPDATE that moves the operation codes of TABPP.OPERA from position
// 25 to 29 on the rows not moved yet.
extern const char kOperaMoveSql[];

// LLENATABMACRO: reads PNOMDIM and TABPRE's columns and moves TABPP.OPERA
// when some row lacks the "XX" mark, then builds `*out`. A table that
// cannot be read counts as empty and `warn` is told; the start goes on.
// Start-up only (one thread).
void LLENATABMACRO(Context& ctx, FormulaVariables* out,
                   const std::function<void(const std::string&)>& warn);

}  // namespace kelmar

#endif  // KELMAR_PRICING_FORMULA_VARIABLES_H_
