/*
 * Implements the database side of formula evaluation over a request Context. FormulaDb answers the
 * four FormulaData reads with SEEKSQL lookups on TABPRE, MAEPR and MAEEN, and runs the final query
 * through a raw statement. MakeFormulaEnv builds a FormulaEnv from the context's variables table,
 * clock and date context. The date context lives in ctx.paso as dd/mm/yyyy texts: ResetDateContext
 * sets all three dates to today, and SetCustomerDueDates then moves the due dates. A caller
 * therefore resets before applying a customer's terms, and builds the environment afterwards so
 * those dates reach an evaluation.
 */
#include "pricing/formula_data.h"

#include <cmath>
#include <cstdio>
#include <memory>

#include "core/conventions.h"
#include "db/db_logs.h"
#include "db/engine/connection.h"
#include "db/record_array.h"
#include "db/sql_helpers.h"
#include "platform/clock.h"
#include "platform/text1252.h"

namespace kelmar {

namespace {

// Today's calendar date from the context clock's local time, with hour, minute and second dropped.
std::chrono::sys_days Today(const Context& ctx) {
  LocalTime t = ctx.clock->NowLocal();
  return std::chrono::sys_days(std::chrono::year(t.year) /
                               std::chrono::month(t.month) /
                               std::chrono::day(t.day));
}

// An empty or unreadable text fails ReadShortDate and so yields `fallback`, which is today in
// MakeFormulaEnv.
std::chrono::sys_days DateOr(std::string_view text,
                             std::chrono::sys_days fallback) {
  std::chrono::sys_days day;
  return ReadShortDate(text, &day) ? day : fallback;
}

// Day and month are zero-padded to two digits and the year to four, the form ctx.paso stores and
// DateOr reads back.
std::string LongDate(std::chrono::sys_days day) {
  std::chrono::year_month_day ymd(day);
  char buf[16];
  std::snprintf(
      buf, sizeof buf, "%02u/%02u/%04d", static_cast<unsigned>(ymd.day()),
      static_cast<unsigned>(ymd.month()), static_cast<int>(ymd.year()));
  return buf;
}

}  // namespace

PriceRow FormulaDb::ReadPriceRow(std::string_view product,
                                 std::string_view list) {
  PriceRow row;
  RecordArray rows;
  // `found` is whatever SEEKSQL returns, but the columns are copied either way, so a product
  // missing from the list still gets the list's column names.
  row.found = SEEKSQL(ctx_, "TABPRE", &rows, {"KOPR", "KOLT"},
                      {Value(product), Value(list)});
  for (size_t i = 0; i < rows.size(); ++i) {
    const ColumnEntry& e = rows.entry(i);
    Value v = e.value;
    // Text values lose trailing blanks, so fixed-width columns substitute into a formula without
    // padding.
    if (v.is_text()) v = Value(TrimRight(v.text()));
    row.columns.push_back({e.name, v});
  }
  return row;
}

bool FormulaDb::ReadProductValues(std::string_view product,
                                  std::array<double, 5>* values) {
  RecordArray rows;
  // Only the five columns the array holds are selected, and the order of `names` below fixes the
  // index each value lands at.
  if (!SEEKSQL(ctx_, "MAEPR", &rows, {"KOPR"}, {Value(product)},
               "RLUD,CAMICO,TTREPR,LTSUBIC,PESOUBIC")) {
    return false;
  }
  const char* names[] = {"RLUD", "CAMICO", "TTREPR", "LTSUBIC", "PESOUBIC"};
  for (size_t i = 0; i < 5; ++i) (*values)[i] = VCC(rows, names[i]).number();
  return true;
}

std::string FormulaDb::ReadCustomerZone(std::string_view customer,
                                        std::string_view branch) {
  RecordArray rows;
  if (!SEEKSQL(ctx_, "MAEEN", &rows, {"KOEN", "SUEN"},
               {Value(customer), Value(branch)}, "ZOEN")) {
    return {};
  }
  // Trimmed, so a zone stored with padding still matches.
  return Trim(VCC(rows, "ZOEN").text());
}

bool FormulaDb::QueryResult(const std::string& sql, double* resul) {
  // Read directly: a record array shows NULL as 0, and a NULL result (a
  // division by zero on some engines) must not price at 0.
  std::unique_ptr<Statement> statement =
      ctx_.odbc != nullptr ? ctx_.odbc->NewStatement() : nullptr;
  // Without a connection or a statement there is no result.
  if (statement == nullptr) return false;
  LogSql(ctx_, sql);
  bool has_row = false;
  if (!statement->Execute(sql).ok() || statement->ColumnCount() < 1 ||
      !statement->Fetch(&has_row).ok() || !has_row) {
    return false;
  }
  std::string text;
  bool is_null = true;
  // A text that does not read as a number fails here instead of becoming a value.
  if (!statement->GetText(0, &text, &is_null).ok() || is_null ||
      !IsNumberText(text)) {
    return false;
  }
  *resul = VAL(text);
  // A text that parses to infinity or NaN also counts as a failure.
  return std::isfinite(*resul);
}

FormulaEnv MakeFormulaEnv(Context& ctx, FormulaData* data) {
  static const FormulaVariables kEmpty;
  FormulaEnv env;
  // A context with no loaded table gets one shared empty table, so env.vars is never null; as a
  // function static it is built once.
  env.vars = ctx.tabmacro != nullptr ? ctx.tabmacro : &kEmpty;
  env.data = data;
  env.empresa = ctx.empresa;
  env.def_redon = ctx.def_redon;
  env.today = Today(ctx);
  LocalTime t = ctx.clock->NowLocal();
  // Seconds since midnight; for example, 14:05:30 gives 14*3600 + 5*60 + 30 = 50730.
  env.now_seconds = t.hour * 3600 + t.minute * 60 + t.second;
  env.feemdo = DateOr(ctx.paso.feemdo, env.today);
  env.fe01vedo = DateOr(ctx.paso.fe01vedo, env.today);
  env.feulvedo = DateOr(ctx.paso.feulvedo, env.today);
  return env;
}

void ResetDateContext(Context& ctx) {
  std::string today = LongDate(Today(ctx));
  ctx.paso.feemdo = today;
  ctx.paso.fe01vedo = today;
  ctx.paso.feulvedo = today;
  ctx.paso.nuvedo = 0;
}

std::chrono::sys_days SUMAMESALCLIENTE(std::chrono::sys_days first, int more,
                                       double dias) {
  // A zero spacing means 30 days, so `more` = 2 lands 60 days after `first`; the product is
  // truncated to whole days.
  if (dias == 0) dias = 30;
  return first + std::chrono::days(static_cast<int>(more * dias));
}

void SetCustomerDueDates(Context& ctx, double diprve, double nuvecr,
                         double diasvenci) {
  std::chrono::sys_days first = Today(ctx);
  // The first due date starts at today, and when `diprve` is zero or out of bounds it stays today,
  // which the instalment branch below still uses.
  if (diprve != 0 && diprve > -10000 && diprve < 10000) {
    first += std::chrono::days(static_cast<int>(diprve));
    ctx.paso.fe01vedo = LongDate(first);
    ctx.paso.feulvedo = ctx.paso.fe01vedo;
  }
  // The last of `nuvecr` instalments falls nuvecr-1 spacings after the first. For example, 3
  // instalments 30 days apart with `diprve` 10 end at today+10+60 = today+70.
  if (nuvecr != 0 && nuvecr > -1000 && nuvecr < 1000 && diasvenci > -10000 &&
      diasvenci < 10000) {
    ctx.paso.nuvedo = nuvecr;
    ctx.paso.feulvedo = LongDate(
        SUMAMESALCLIENTE(first, static_cast<int>(nuvecr) - 1, diasvenci));
  }
}

}  // namespace kelmar
