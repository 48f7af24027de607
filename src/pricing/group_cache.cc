/*
 * Keeps a mutex-guarded, time-limited copy of three small tables read through raw statements: the
 * Valor_propio constants from PNOMDIM, the list headers from TABPP keyed by upper-cased list code,
 * and the currency rates from TABMO. Each part records whether and when it was loaded. A call
 * within kGroupCacheLife of that moment is served from memory; otherwise the table is read again
 * outside the lock and swapped in whole. ReadTextRows turns any statement into upper-cased column
 * names and rows of optional texts, where a NULL cell stays empty.
 */
#include "pricing/group_cache.h"

#include <memory>

#include "core/conventions.h"
#include "db/db_logs.h"
#include "db/engine/connection.h"
#include "platform/text1252.h"

namespace kelmar {

namespace {

// An unknown column and a NULL cell both give an empty text, so callers cannot tell them apart.
std::string Cell(const TextRows& t, size_t row, std::string_view column) {
  int i = t.Index(column);
  if (i < 0 || !t.rows[row][i].has_value()) return {};
  return *t.rows[row][i];
}

}  // namespace

int TextRows::Index(std::string_view name) const {
  for (size_t i = 0; i < columns.size(); ++i) {
    // The match is exact and case-sensitive; ReadTextRows upper-cases the names, so callers pass
    // upper-case names.
    if (columns[i] == name) return static_cast<int>(i);
  }
  return -1;
}

bool ReadTextRows(Context& ctx, const std::string& sql, TextRows* out) {
  *out = TextRows();
  std::unique_ptr<Statement> st =
      ctx.odbc != nullptr ? ctx.odbc->NewStatement() : nullptr;
  if (st == nullptr) return false;
  LogSql(ctx, sql);
  if (!st->Execute(sql).ok()) return false;
  int n = st->ColumnCount();
  for (int i = 0; i < n; ++i) {
    out->columns.push_back(Upper1252(st->Column(i).name));
  }
  while (true) {
    bool has_row = false;
    // A fetch or cell error fails the whole read instead of returning a short result.
    if (!st->Fetch(&has_row).ok()) return false;
    if (!has_row) return true;
    std::vector<std::optional<std::string>> row(n);
    for (int i = 0; i < n; ++i) {
      std::string text;
      bool is_null = false;
      if (!st->GetText(i, &text, &is_null).ok()) return false;
      if (!is_null) row[i] = std::move(text);
    }
    out->rows.push_back(std::move(row));
  }
}

bool GroupPriceCache::Fresh(const Part& part, TimePoint now) const {
  // `now >= part.at` rejects a load time in the future, for example after the clock steps back, so
  // that part is read again.
  return part.loaded && now >= part.at && now - part.at < kGroupCacheLife;
}

std::vector<GroupConstant> GroupPriceCache::Constants(Context& ctx) {
  TimePoint now = ctx.clock->Now();
  {
    std::lock_guard<std::mutex> lock(mu_);
    // The copy is returned while the lock is held, so the caller keeps a consistent list after the
    // lock is released.
    if (Fresh(constants_part_, now)) return constants_;
  }
  TextRows t;
  std::vector<GroupConstant> read;
  if (!ReadTextRows(ctx,
                    "SELECT CODIGO,VALOR FROM PNOMDIM WITH ( NOLOCK ) WHERE "
                    "LTRIM(RTRIM(DEPENDENCI))='Valor_propio' ",
                    &t)) {
    // A failed read returns an empty list and leaves the old copy and its time untouched, so the
    // next call tries again.
    return read;
  }
  for (size_t r = 0; r < t.rows.size(); ++r) {
    GroupConstant k{Upper1252(Trim(Cell(t, r, "CODIGO"))),
                    VAL(Cell(t, r, "VALOR"))};
    // Blank codes are dropped, but duplicate codes are all kept.
    if (!k.code.empty()) read.push_back(std::move(k));
  }
  std::lock_guard<std::mutex> lock(mu_);
  constants_ = read;
  // The stored time was taken before the read, so the part's life counts from the start of the
  // call, not the end of the read.
  constants_part_ = {true, now};
  return read;
}

bool GroupPriceCache::LoadHeaders(Context& ctx) {
  TimePoint now = ctx.clock->Now();
  TextRows t;
  if (!ReadTextRows(ctx, "SELECT * FROM TABPP ", &t)) return false;
  std::map<std::string, ListHeader> read;
  for (size_t r = 0; r < t.rows.size(); ++r) {
    ListHeader h;
    h.tilt = Trim(Cell(t, r, "TILT"));
    h.kolt = Trim(Cell(t, r, "KOLT"));
    h.melt = Trim(Cell(t, r, "MELT"));
    h.molt = Trim(Cell(t, r, "MOLT"));
    h.timolt = Trim(Cell(t, r, "TIMOLT"));
    h.ecudef01ud = Trim(Cell(t, r, "ECUDEF01UD"));
    h.ecudef02ud = Trim(Cell(t, r, "ECUDEF02UD"));
    h.opera = Cell(t, r, "OPERA");
    // emplace keeps the first row of a duplicated list code.
    read.emplace(Upper1252(h.kolt), std::move(h));
  }
  std::lock_guard<std::mutex> lock(mu_);
  headers_ = std::move(read);
  headers_part_ = {true, now};
  return true;
}

bool GroupPriceCache::Header(Context& ctx, std::string_view kolt,
                             ListHeader* out) {
  std::string key = Upper1252(Trim(kolt));
  TimePoint now = ctx.clock->Now();
  {
    std::lock_guard<std::mutex> lock(mu_);
    // A fresh copy that lacks the list also falls through to a re-read, so a list added since the
    // last load is found before expiry; each such miss costs a full TABPP read.
    if (!Fresh(headers_part_, now)) {
      headers_part_.loaded = false;
    } else {
      auto it = headers_.find(key);
      if (it != headers_.end()) {
        *out = it->second;
        return true;
      }
    }
  }
  // Stale, never read, or a list the copy does not know yet: read once.
  if (!LoadHeaders(ctx)) return false;
  std::lock_guard<std::mutex> lock(mu_);
  auto it = headers_.find(key);
  // Still absent after a fresh read means the list is not in TABPP.
  if (it == headers_.end()) return false;
  *out = it->second;
  return true;
}

bool GroupPriceCache::Rate(Context& ctx, std::string_view currency,
                           double* rate) {
  std::string key = Upper1252(Trim(currency));
  TimePoint now = ctx.clock->Now();
  bool fresh = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Unlike Header, a fresh copy without the currency answers false at once instead of reading
    // TABMO again.
    fresh = Fresh(rates_part_, now);
    if (fresh) {
      auto it = rates_.find(key);
      if (it == rates_.end()) return false;
      *rate = it->second;
      return true;
    }
  }
  TextRows t;
  // Currencies whose TIMO is 'N' are left out, so asking for one of them fails.
  if (!ReadTextRows(ctx,
                    "SELECT * FROM TABMO  WITH ( NOLOCK ) WHERE TIMO <> 'N' "
                    "ORDER BY NOKOMO ",
                    &t)) {
    return false;
  }
  std::map<std::string, double> read;
  for (size_t r = 0; r < t.rows.size(); ++r) {
    // emplace keeps the first of a duplicated code in NOKOMO order.
    read.emplace(Upper1252(Trim(Cell(t, r, "KOMO"))), VAL(Cell(t, r, "VAMO")));
  }
  std::lock_guard<std::mutex> lock(mu_);
  rates_ = std::move(read);
  rates_part_ = {true, now};
  auto it = rates_.find(key);
  if (it == rates_.end()) return false;
  *rate = it->second;
  return true;
}

}  // namespace kelmar
