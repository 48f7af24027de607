// The formula evaluator's data read from the ERP database of a request
// context, and the evaluation environment of a request.
//
// Threads: one FormulaDb per request (it uses the context's connection);
// the environment only points at read-only shared data.
#ifndef KELMAR_PRICING_FORMULA_DATA_H_
#define KELMAR_PRICING_FORMULA_DATA_H_

#include <string>

#include "core/context.h"
#include "pricing/formula.h"

namespace kelmar {

class FormulaDb : public FormulaData {
 public:
  explicit FormulaDb(Context& ctx) : ctx_(ctx) {}
  PriceRow ReadPriceRow(std::string_view product,
                        std::string_view list) override;
  bool ReadProductValues(std::string_view product,
                         std::array<double, 5>* values) override;
  std::string ReadCustomerZone(std::string_view customer,
                               std::string_view branch) override;
  bool QueryResult(const std::string& sql, double* resul) override;

 private:
  Context& ctx_;
};

// The environment of an evaluation in `ctx`: its variables table (an
// empty one when none is loaded), company, decimals, today and now from
// its clock, and the date context ctx.paso (dd/mm/yyyy texts; an empty or
// unreadable one counts as today).
FormulaEnv MakeFormulaEnv(Context& ctx, FormulaData* data);

// Sets ctx.paso to today for issue, first and last due date.
void ResetDateContext(Context& ctx);

// SUMAMESALCLIENTE: the last instalment's due date: `first` plus `more`
// times the customer's days between instalments (30 when 0).
std::chrono::sys_days SUMAMESALCLIENTE(std::chrono::sys_days first, int more,
                                       double dias);

// A customer's due dates over a reset context: a non-zero `diprve` moves
// the first and last due date to today plus it; a non-zero `nuvecr` sets
// the instalments and the last due date by SUMAMESALCLIENTE. Values past
// the calendar's reach are ignored.
void SetCustomerDueDates(Context& ctx, double diprve, double nuvecr,
                         double diasvenci);

}  // namespace kelmar

#endif  // KELMAR_PRICING_FORMULA_DATA_H_
