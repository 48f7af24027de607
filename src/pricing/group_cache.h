// What the group price engine reads once for many requests: the formulas'
// constants, the price list headers and the exchange rates.
//
// The ERP's operators edit these while the server runs, so nothing is kept
// for the life of the process: each part is read again when older than
// kGroupCacheLife by the context's clock, and a list code missing from the
// headers reloads them once, so a new list is priced at once instead of
// as an empty list until a restart.
//
// Threads: one object serves every worker. A lock guards the stored parts
// only; the database is read without it, with the calling worker's context
// and connection (two workers may then both read, the later one's copy
// wins, which is harmless).
#ifndef KELMAR_PRICING_GROUP_CACHE_H_
#define KELMAR_PRICING_GROUP_CACHE_H_

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "platform/clock.h"
#include "pricing/group_functions.h"

namespace kelmar {

inline constexpr std::chrono::seconds kGroupCacheLife{120};

// A query's result as texts: column names upper-cased, NULL as nullopt.
struct TextRows {
  std::vector<std::string> columns;
  std::vector<std::vector<std::optional<std::string>>> rows;
  // The index of column `name` (upper case), or -1.
  int Index(std::string_view name) const;
};

// Runs `sql` on the context's connection (written to the SQL log) and
// reads every row. False when the statement fails.
bool ReadTextRows(Context& ctx, const std::string& sql, TextRows* out);

// A list header of TABPP, texts trimmed (OPERA as read).
struct ListHeader {
  std::string tilt;
  std::string kolt;
  std::string melt;
  std::string molt;
  std::string timolt;
  std::string ecudef01ud;
  std::string ecudef02ud;
  std::string opera;
};

class GroupPriceCache {
 public:
  GroupPriceCache() = default;

  // PNOMDIM rows whose trimmed DEPENDENCI is "Valor_propio". A failed read
  // gives none (and is tried again at the next call).
  std::vector<GroupConstant> Constants(Context& ctx);

  // The header of list `kolt` (trimmed); false when the list has none.
  bool Header(Context& ctx, std::string_view kolt, ListHeader* out);

  // VAMO of the currency KOMO (trimmed, any letter case) among the TABMO
  // rows with TIMO other than "N"; false when absent.
  bool Rate(Context& ctx, std::string_view currency, double* rate);

 private:
  using TimePoint = Clock::TimePoint;
  struct Part {
    bool loaded = false;
    TimePoint at{};
  };
  bool Fresh(const Part& part, TimePoint now) const;
  bool LoadHeaders(Context& ctx);

  std::mutex mu_;
  Part constants_part_;
  std::vector<GroupConstant> constants_;
  Part headers_part_;
  std::map<std::string, ListHeader> headers_;
  Part rates_part_;
  std::map<std::string, double> rates_;
};

}  // namespace kelmar

#endif  // KELMAR_PRICING_GROUP_CACHE_H_
