#include "db/engine/embedded/functions.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "db/engine/embedded/functions_internal.h"
#include "db/engine/embedded/tsql_lexer.h"

namespace kelmar {
namespace tsql_fn {
namespace {

// SQLite calls these from C: nothing may be thrown through it. The only
// exception possible is running out of memory on a huge value.
template <void (*F)(sqlite3_context*, int, Args)>
void Guarded(sqlite3_context* ctx, int argc, Args argv) {
  try {
    F(ctx, argc, argv);
  } catch (...) {
    sqlite3_result_error_nomem(ctx);
  }
}

// COLUMNPROPERTY(id, column, property) for 'IsIdentity' and 'AllowsNull':
// 1 or 0, NULL for an unknown table, column or property, as the server
// answers. `id` is what OBJECT_ID gives here (the table's name). A column
// is an identity when it alone is the table's key and declared "integer",
// which is how IDENTITY columns are created in this engine.
void ColumnProperty(sqlite3_context* ctx, int, Args argv) {
  if (AnyNull(3, argv)) {
    sqlite3_result_null(ctx);
    return;
  }
  std::string table = AsText(argv[0]);
  std::string column = AsciiLower(AsText(argv[1]));
  std::string property = AsciiLower(AsText(argv[2]));
  if (property != "isidentity" && property != "allowsnull") {
    sqlite3_result_null(ctx);
    return;
  }
  std::string quoted = "\"";
  for (char c : table) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  quoted += '"';
  sqlite3* db = sqlite3_context_db_handle(ctx);
  sqlite3_stmt* st = nullptr;
  std::string sql = "PRAGMA table_info(" + quoted + ")";
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    sqlite3_finalize(st);
    sqlite3_result_null(ctx);
    return;
  }
  int keys = 0;
  bool found = false;
  bool not_null = false;
  bool integer_key = false;
  while (sqlite3_step(st) == SQLITE_ROW) {
    const char* name =
        reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
    const char* type =
        reinterpret_cast<const char*>(sqlite3_column_text(st, 2));
    int key = sqlite3_column_int(st, 5);
    if (key > 0) ++keys;
    if (name == nullptr || AsciiLower(name) != column) continue;
    found = true;
    not_null = sqlite3_column_int(st, 3) != 0;
    integer_key = key > 0 && type != nullptr && AsciiLower(type) == "integer";
  }
  sqlite3_finalize(st);
  if (!found) {
    sqlite3_result_null(ctx);
    return;
  }
  if (property == "allowsnull") {
    sqlite3_result_int(ctx, not_null || integer_key ? 0 : 1);
  } else {
    sqlite3_result_int(ctx, integer_key && keys == 1 ? 1 : 0);
  }
}

// tsql_viewcheck(cond): 1 when a row written through a view WITH CHECK
// OPTION still qualifies under the view's filter; otherwise the statement
// fails with the server's message. Registered as not deterministic so that
// SQLite never hoists a constant condition out of the rows it guards: a
// statement that touches no row must not fail.
void ViewCheck(sqlite3_context* ctx, int, Args argv) {
  sqlite3_value* v = argv[0];
  bool yes =
      sqlite3_value_type(v) != SQLITE_NULL && sqlite3_value_double(v) != 0.0;
  if (!yes) {
    ResultError(ctx, kViewCheckMessage);
    return;
  }
  sqlite3_result_int(ctx, 1);
}

struct Registration {
  const char* name;
  int args;
  void (*fn)(sqlite3_context*, int, sqlite3_value**);
  bool deterministic;
};

constexpr Registration kFunctions[] = {
    {"tsql_getdate", 0, Guarded<GetDate>, false},
    {"tsql_convert", 2, Guarded<Convert>, true},
    {"tsql_convert", 3, Guarded<Convert>, true},
    {"tsql_add", 2, Guarded<Add>, true},
    {"tsql_div", 2, Guarded<Div>, true},
    {"tsql_mod", 2, Guarded<Mod>, true},
    // The operators the rewriter writes `+`, `/` and `%` with; the calls
    // above stay for views stored before.
    {"->", 2, Guarded<Add>, true},
    {"->>", 2, Guarded<Div>, true},
    {"regexp", 2, Guarded<Mod>, true},
    {"tsql_len", 1, Guarded<Len>, true},
    {"tsql_charindex", 2, Guarded<CharIndex>, true},
    {"tsql_charindex", 3, Guarded<CharIndex>, true},
    {"tsql_left", 2, Guarded<Left>, true},
    {"tsql_right", 2, Guarded<Right>, true},
    {"tsql_substring", 3, Guarded<Substring>, true},
    {"tsql_ltrim", 1, Guarded<LTrim>, true},
    {"tsql_rtrim", 1, Guarded<RTrim>, true},
    {"tsql_upper", 1, Guarded<UpperFn>, true},
    {"tsql_lower", 1, Guarded<LowerFn>, true},
    {"tsql_replace", 3, Guarded<Replace>, true},
    {"tsql_round", 2, Guarded<Round>, true},
    {"tsql_round", 3, Guarded<Round>, true},
    {"tsql_year", 1, Guarded<Year>, true},
    {"tsql_month", 1, Guarded<Month>, true},
    {"tsql_day", 1, Guarded<Day>, true},
    {"tsql_isnull", 2, Guarded<IsNullFn>, true},
    {"tsql_datediff", 3, Guarded<DateDiff>, true},
    {"tsql_dateadd", 3, Guarded<DateAdd>, true},
    {"tsql_pad", 2, Guarded<Pad>, true},
    {"tsql_checklen", 2, Guarded<CheckLen>, true},
    {"tsql_columnproperty", 3, Guarded<ColumnProperty>, false},
    {"tsql_viewcheck", 1, Guarded<ViewCheck>, false},
};

}  // namespace
}  // namespace tsql_fn

using tsql_fn::kFunctions;
using tsql_fn::Registration;

Status RegisterTsqlFunctions(sqlite3* db, Clock* clock) {
  for (const Registration& r : kFunctions) {
    int flags = SQLITE_UTF8;
    if (r.deterministic) flags |= SQLITE_DETERMINISTIC;
    int rc = sqlite3_create_function_v2(db, r.name, r.args, flags, clock, r.fn,
                                        nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
      return Status::Error(std::string("cannot register ") + r.name + ": " +
                           sqlite3_errmsg(db));
    }
  }
  return Status::OK();
}

}  // namespace kelmar
