// A metamorphic fuzzer for the embedded engine, shared by the bounded test
// (metamorphic_fuzz_test.cc) and the long-running tool
// (bench/engine_metamorphic_fuzz.cc).
//
// Each round builds random tables (text with mixed case, trailing blanks,
// accents, empty strings and NULLs; numbers; dates; bits; with and without
// keys) and random T-SQL queries of the shapes the server sends, then checks
// oracles that need no second database. SQL Server returns the same rows
// whatever plan it picks, so:
//   - partitioning: Q's rows are those of Q WHERE p, Q WHERE NOT p and Q
//     WHERE p is unknown, as a multiset;
//   - a non-optimising reference: COUNT(*) WHERE p equals SUM(CASE WHEN p
//     THEN 1 ELSE 0 END) over the same rows;
//   - plan independence: the same rows with and without ORDER BY (which
//     must also sort as the collation does), with the join's tables swapped,
//     and with and without indexes;
//   - collation: t1 = t2 answers as UPPER(RTRIM(t1)) = UPPER(RTRIM(t2)) and
//     as this file's own case- and blank-blind comparison of the values;
//   - dates: a datetime column compared with one date written in two of the
//     forms the server reads ('20240101', '2024-01-01T00:00:00', {d ...})
//     selects the same rows;
//   - description: a result's columns (name, type, size, decimals,
//     nullability) describe the same for Q and its WHERE 1=0 twin, for
//     plain columns and for random text and number expressions.
// A check whose queries fail (a conversion the random text cannot make) is
// skipped, not failed. Deterministic by seed.
#ifndef KELMAR_TESTS_UNIT_ENGINE_EMBEDDED_METAMORPHIC_H_
#define KELMAR_TESTS_UNIT_ENGINE_EMBEDDED_METAMORPHIC_H_

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "db/engine/connection.h"
#include "db/engine/embedded/collation.h"
#include "platform/clock.h"
#include "platform/text1252.h"
#include "support/describe_columns.h"

// GCC 12 warns falsely on "literal" + std::string (its bug 105329); this
// file builds much SQL that way.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

namespace kelmar {
namespace metamorphic {

struct Stats {
  long rounds = 0;
  long checks = 0;
  long skipped = 0;  // checks whose queries failed
};

namespace internal {

enum Kind { kText, kNumber, kDate, kBit };

struct Column {
  std::string name;  // qualified: T0.c1
  Kind kind;
};

struct Table {
  std::string name;
  std::vector<std::string> names;  // unqualified column names
  std::vector<Kind> kinds;
  std::vector<std::string> types;
};

// Texts that collide under the collation in every way it folds: case,
// trailing blanks, accents kept apart, the empty string.
inline const std::vector<std::string>& Texts() {
  static const std::vector<std::string> t = {
      "a",   "A",     "a  ", "\xE1", "\xC1", "b",    "B ", "",
      " ",   "ab",    "aB ", "\xF1", "\xD1", "n",    "N",  "z",
      "Z",   " a",    "a b", "o",    "\xF6", "\xD6", "ae", "_",
      "abc", "ABC  ", "%",   "y",    "\xFD", "[",    "1",  "10"};
  return t;
}

inline std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// Equality under the server's case-insensitive, accent-sensitive collation
// for the texts above: letter case and trailing blanks do not count.
inline std::string Fold(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return Lower1252(s);
}

class Gen {
 public:
  explicit Gen(uint32_t seed) : rng_(seed) {}

  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool Chance(int percent) { return Pick(100) < percent; }
  template <typename T>
  const T& OneOf(const std::vector<T>& v) {
    return v[Pick(static_cast<int>(v.size()))];
  }

  // CREATE TABLE and INSERT statements for `n` tables T0..T(n-1).
  std::vector<std::string> Schema(int n, std::vector<Table>* tables) {
    static const std::vector<std::pair<std::string, Kind>> types = {
        {"char(3)", kText},         {"char(1)", kText},  {"varchar(5)", kText},
        {"nvarchar(4)", kText},     {"int", kNumber},    {"float", kNumber},
        {"decimal(10,2)", kNumber}, {"datetime", kDate}, {"bit", kBit}};
    std::vector<std::string> sql;
    for (int t = 0; t < n; ++t) {
      Table tab;
      tab.name = "T" + std::to_string(t);
      int cols = 2 + Pick(3);
      std::string create = "CREATE TABLE " + tab.name + " (";
      int key = Chance(40) ? Pick(cols) : -1;
      for (int c = 0; c < cols; ++c) {
        // The first two columns are text so that joins have text to match.
        const auto& ty = c < 2 ? types[Pick(4)] : OneOf(types);
        tab.names.push_back("c" + std::to_string(c));
        tab.kinds.push_back(ty.second);
        tab.types.push_back(ty.first);
        create += (c ? ", " : "") + tab.names.back() + " " + ty.first;
        if (c == key) create += " NOT NULL PRIMARY KEY";
      }
      sql.push_back(create + ")");
      int rows = Pick(9);
      for (int r = 0; r < rows; ++r) {
        std::string values;
        for (int c = 0; c < cols; ++c) {
          if (c) values += ",";
          values += c == key ? Value(tab.kinds[c], false) : Value(tab.kinds[c]);
        }
        // A duplicate key fails, as on the server: the round goes on.
        sql.push_back("INSERT INTO " + tab.name + " VALUES (" + values + ")");
      }
      tables->push_back(std::move(tab));
    }
    return sql;
  }

  std::string Value(Kind k, bool nullable = true) {
    if (nullable && Chance(15)) return "NULL";
    switch (k) {
      case kText:
        return (Chance(20) ? "N" : "") + Quote(OneOf(Texts()));
      case kNumber: {
        static const std::vector<std::string> n = {"0",   "1",     "-1", "2",
                                                   "2.5", "-0.25", "10", "3"};
        return OneOf(n);
      }
      case kDate: {
        static const std::vector<std::string> d = {
            "'2024-01-01'", "'2024-01-01 10:00:00'", "'2023-12-31'",
            "'2024-02-29 23:59:59.997'"};
        return OneOf(d);
      }
      case kBit:
        return Chance(50) ? "1" : "0";
    }
    return "NULL";
  }

  // Columns visible in a FROM over `tables`.
  void SetScope(const std::vector<const Table*>& tables) {
    scope_.clear();
    for (const Table* t : tables)
      for (size_t c = 0; c < t->names.size(); ++c)
        scope_.push_back({t->name + "." + t->names[c], t->kinds[c]});
  }

  std::string ColumnOf(Kind k) {
    std::vector<const Column*> m;
    for (const Column& c : scope_)
      if (c.kind == k) m.push_back(&c);
    if (m.empty()) return std::string();
    return m[Pick(static_cast<int>(m.size()))]->name;
  }

  std::string Text(int depth) {
    std::string col = ColumnOf(kText);
    int choice = depth <= 0 ? Pick(2) : Pick(14);
    switch (choice) {
      case 0:
        if (!col.empty()) return col;
        [[fallthrough]];
      case 1:
        return Quote(OneOf(Texts()));
      case 2:
        return Text(depth - 1) + " + " + Text(depth - 1);
      case 3:
        return "UPPER(" + Text(depth - 1) + ")";
      case 4:
        return "LOWER(" + Text(depth - 1) + ")";
      case 5:
        return "LTRIM(" + Text(depth - 1) + ")";
      case 6:
        return "RTRIM(" + Text(depth - 1) + ")";
      case 7:
        return "SUBSTRING(" + Text(depth - 1) + ",1,2)";
      case 8:
        return "ISNULL(" + Text(depth - 1) + "," + Quote(OneOf(Texts())) + ")";
      case 9:
        return "CASE WHEN " + Pred(depth - 1) + " THEN " + Text(depth - 1) +
               " ELSE " + Text(depth - 1) + " END";
      case 10:
        return "CONVERT(varchar(10), " + Text(depth - 1) + ")";
      case 11:
        return "COALESCE(" + Text(depth - 1) + "," + Text(depth - 1) + ")";
      case 12:
        return "(SELECT MAX(Q.c1) FROM T0 AS Q WHERE Q.c0 <> " +
               Quote(OneOf(Texts())) + ")";
      default:
        return "LEFT(" + Text(depth - 1) + ",1)";
    }
  }

  std::string Number(int depth) {
    std::string col = ColumnOf(kNumber);
    int choice = depth <= 0 ? Pick(2) : Pick(7);
    switch (choice) {
      case 0:
        if (!col.empty()) return col;
        [[fallthrough]];
      case 1:
        return Value(kNumber, false);
      case 2:
        return Number(depth - 1) + " + " + Number(depth - 1);
      case 3:
        return Number(depth - 1) + " - - " + Number(depth - 1);
      case 4:
        return Number(depth - 1) + " * " + Number(depth - 1);
      case 5:
        return "ISNULL(" + Number(depth - 1) + ",0)";
      default:
        return "CASE WHEN " + Pred(depth - 1) + " THEN " + Number(depth - 1) +
               " ELSE " + Number(depth - 1) + " END";
    }
  }

  // A date compared with a datetime column, written in two different forms
  // the server reads alike, as the two sides of `d`'s comparison.
  std::pair<std::string, std::string> DateComparison(const std::string& d) {
    static const std::vector<std::vector<std::string>> dates = {
        {"'2024-01-01'", "'20240101'", "{d '2024-01-01'}",
         "'2024-01-01T00:00:00'", "'2024-01-01 00:00:00.000'", "'01/01/2024'"},
        {"'2024-01-01 10:00:00'", "'20240101 10:00'", "'2024-01-01T10:00:00'",
         "{ts '2024-01-01 10:00:00'}", "'2024-01-01 10:00:00.000'"},
        {"'2023-12-31'", "'20231231'", "{d '2023-12-31'}", "'31/12/2023'",
         "'2023-12-31T00:00:00.000'"},
        {"'2024-02-29 23:59:59.997'", "'20240229 23:59:59.997'",
         "'2024-02-29T23:59:59.997'", "{ts '2024-02-29 23:59:59.997'}"}};
    const std::vector<std::string>& forms = OneOf(dates);
    int i = Pick(static_cast<int>(forms.size()));
    int j = (i + 1 + Pick(static_cast<int>(forms.size()) - 1)) %
            static_cast<int>(forms.size());
    const std::string& other = OneOf(OneOf(dates));
    switch (Pick(4)) {
      case 0: {
        std::string op = Compare();
        return {d + op + forms[i], d + op + forms[j]};
      }
      case 1: {
        std::string op = Compare();
        return {forms[i] + op + d, forms[j] + op + d};
      }
      case 2:
        return {d + " BETWEEN " + forms[i] + " AND " + other,
                d + " BETWEEN " + forms[j] + " AND " + other};
      default:
        return {d + " IN (" + other + ", " + forms[i] + ")",
                d + " IN (" + other + ", " + forms[j] + ")"};
    }
  }

  std::string Compare() {
    static const std::vector<std::string> ops = {"=", "<>", "<",
                                                 ">", "<=", ">="};
    return " " + OneOf(ops) + " ";
  }

  std::string Pred(int depth) {
    int choice = depth <= 0 ? Pick(6) : Pick(15);
    switch (choice) {
      case 0:
      case 1:
        return Text(depth - 1) + Compare() + Text(depth - 1);
      case 2:
        return Number(depth - 1) + Compare() + Number(depth - 1);
      case 3: {
        static const std::vector<std::string> like = {
            "'a%'",    "'%b'", "'_'", "'A_'", "'%\xE1%'",
            "'[ab]%'", "''",   "'%'", "'a'"};
        return Text(depth - 1) + " LIKE " + OneOf(like);
      }
      case 4:
        return Text(depth - 1) + " IS NULL";
      case 5: {
        std::string d = ColumnOf(kDate);
        if (!d.empty()) return d + Compare() + ColumnOf(kDate);
        return Number(depth - 1) + " IS NOT NULL";
      }
      case 6:
        return "(" + Pred(depth - 1) + " AND " + Pred(depth - 1) + ")";
      case 7:
        return "(" + Pred(depth - 1) + " OR " + Pred(depth - 1) + ")";
      case 8:
        return "NOT (" + Pred(depth - 1) + ")";
      case 9:
        return Text(depth - 1) + " IN (" + Quote(OneOf(Texts())) + "," +
               Quote(OneOf(Texts())) + ")";
      case 10:
        return Number(depth - 1) + " BETWEEN " + Number(depth - 1) + " AND " +
               Number(depth - 1);
      case 11:
        return Text(depth - 1) + " BETWEEN " + Quote(OneOf(Texts())) + " AND " +
               Quote(OneOf(Texts()));
      case 12: {
        std::string b = ColumnOf(kBit);
        if (!b.empty()) return b + " = " + (Chance(50) ? "1" : "0");
        return Text(depth - 1) + " IS NOT NULL";
      }
      case 14:
        return Text(depth - 1) + (Chance(30) ? " NOT" : "") +
               " IN (SELECT Q.c1 FROM T0 AS Q WHERE Q.c1 IS NOT NULL)";
      default: {
        // A correlated subquery on the first table.
        std::string t = ColumnOf(kText);
        if (t.empty()) return "1=1";
        return std::string(Chance(30) ? "NOT " : "") +
               "EXISTS (SELECT 1 FROM T0 AS Q WHERE Q.c0 = " + t + ")";
      }
    }
  }

 private:
  std::mt19937 rng_;
  std::vector<Column> scope_;
};

// A query Q as its parts, so that the oracles can vary them.
struct Query {
  std::string select;   // "SELECT [DISTINCT] a, b"
  std::string from;     // "FROM ..." without WHERE
  std::string swapped;  // the same FROM with the tables' order swapped, or ""
  std::string where;    // base condition, or ""
  std::string group;    // "GROUP BY ...", or ""
  std::string order;    // "ORDER BY <first column>" for the sort check
  bool normalize = false;  // DISTINCT/GROUP BY: which of equal texts shows
                           // is the engine's choice
  bool first_is_text = false;

  std::string Where(const std::string& p) const {
    if (where.empty()) return p.empty() ? "" : " WHERE " + p;
    return " WHERE " + where + (p.empty() ? "" : " AND (" + p + ")");
  }
  std::string Sql(const std::string& p = "", bool swap = false) const {
    return select + " " + (swap ? swapped : from) + Where(p) +
           (group.empty() ? "" : " " + group);
  }
};

inline Query MakeQuery(Gen& g, const std::vector<Table>& tables) {
  Query q;
  const Table& a = tables[0];
  const Table& b = tables[1 % tables.size()];
  std::vector<const Table*> scope = {&a};
  int shape = tables.size() > 1 ? g.Pick(6) : 0;
  std::string on =
      a.name + ".c0 = " + b.name + "." + (g.Chance(50) ? "c0" : "c1");
  switch (shape) {
    case 0:
      q.from = "FROM " + a.name;
      break;
    case 1:
    case 2: {
      scope.push_back(&b);
      g.SetScope(scope);
      std::string cond = on;
      if (g.Chance(40)) cond += " AND " + g.Pred(1);
      if (shape == 1) {
        q.from = "FROM " + a.name + " INNER JOIN " + b.name + " ON " + cond;
        q.swapped = "FROM " + b.name + " INNER JOIN " + a.name + " ON " + cond;
      } else {
        q.from = "FROM " + a.name + " LEFT JOIN " + b.name + " ON " + cond;
        q.swapped = "FROM " + b.name + " RIGHT JOIN " + a.name + " ON " + cond;
      }
      break;
    }
    case 5:
      scope.push_back(&b);
      q.from = "FROM " + a.name + " FULL OUTER JOIN " + b.name + " ON " + on;
      q.swapped = "FROM " + b.name + " FULL OUTER JOIN " + a.name + " ON " + on;
      break;
    case 3:
      scope.push_back(&b);
      q.from = "FROM " + a.name + ", " + b.name;
      q.swapped = "FROM " + b.name + ", " + a.name;
      q.where = on;
      break;
    default: {
      const Table& c = tables[2 % tables.size()];
      scope.push_back(&b);
      if (&c != &a && &c != &b) scope.push_back(&c);
      g.SetScope(scope);
      q.from = "FROM " + a.name + " LEFT JOIN " + b.name + " ON " + on +
               " INNER JOIN " + c.name + " ON " + c.name + ".c0 = " + a.name +
               ".c1";
      if (g.Chance(50)) q.from += " AND " + g.Pred(0);
      break;
    }
  }
  g.SetScope(scope);
  if (q.where.empty() && g.Chance(30)) q.where = g.Pred(1);
  // Two to three columns of the tables in scope.
  std::vector<std::string> cols;
  std::vector<Kind> kinds;
  for (const Table* t : scope)
    for (size_t c = 0; c < t->names.size(); ++c) {
      cols.push_back(t->name + "." + t->names[c]);
      kinds.push_back(t->kinds[c]);
    }
  std::vector<std::string> chosen;
  int n = 1 + g.Pick(3);
  for (int i = 0; i < n; ++i) {
    int k = g.Pick(static_cast<int>(cols.size()));
    chosen.push_back(cols[k]);
    if (i == 0) q.first_is_text = kinds[k] == kText;
  }
  std::string list;
  for (const std::string& c : chosen) list += (list.empty() ? "" : ", ") + c;
  int form = g.Pick(6);
  if (form == 0) {
    q.select = "SELECT DISTINCT " + list;
    q.normalize = true;
  } else if (form == 1) {
    q.select = "SELECT " + list + ", COUNT(*) AS N";
    q.group = "GROUP BY " + list;
    if (g.Chance(40)) {
      q.group += g.Chance(50) ? " HAVING COUNT(*) > 1"
                              : " HAVING MAX(" + chosen[0] + ") IS NOT NULL";
    }
    q.normalize = true;
  } else if (form == 2) {
    q.select = "SELECT TOP 100 " + list;
  } else {
    q.select = "SELECT " + list;
  }
  q.order = "ORDER BY " + chosen[0];
  return q;
}

// Rows of one result, each "v|v|" with NULL as "\x01"; empty on success
// with no result. Returns false when the statement fails.
inline bool Rows(Connection* conn, const std::string& sql,
                 std::vector<std::vector<std::string>>* rows,
                 std::string* error) {
  rows->clear();
  // KELMAR_FUZZ_TRACE=1 shows every statement a round sends, to replay it.
  static const bool trace = std::getenv("KELMAR_FUZZ_TRACE") != nullptr;
  if (trace) std::fprintf(stderr, "%s\ngo\n", sql.c_str());
  std::unique_ptr<Statement> st = conn->NewStatement();
  Status s = st->Execute(sql);
  if (!s.ok()) {
    *error = s.message();
    return false;
  }
  bool has = false;
  while (st->Fetch(&has).ok() && has) {
    std::vector<std::string> row;
    for (int i = 0; i < st->ColumnCount(); ++i) {
      std::string v;
      bool null = false;
      if (!st->GetText(i, &v, &null).ok()) return false;
      row.push_back(null ? std::string("\x01") : v);
    }
    rows->push_back(std::move(row));
  }
  return true;
}

inline std::string Show(const std::vector<std::vector<std::string>>& rows) {
  std::string out;
  for (const auto& r : rows) {
    for (const std::string& v : r) out += (v == "\x01" ? "NULL" : v) + "|";
    out += "\n";
  }
  return out;
}

inline std::vector<std::string> Multiset(
    const std::vector<std::vector<std::string>>& rows, bool normalize) {
  std::vector<std::string> out;
  for (const auto& r : rows) {
    std::string line;
    for (const std::string& v : r) line += (normalize ? Fold(v) : v) + "|";
    out.push_back(line);
  }
  std::sort(out.begin(), out.end());
  return out;
}

class Round {
 public:
  Round(uint32_t seed, Stats* stats) : gen_(seed), seed_(seed), stats_(stats) {}

  // Runs one round of `queries` queries. False on the first oracle that
  // fails, with the repro in *failure.
  bool Run(int queries, std::string* failure) {
    FixedClock clock(Clock::TimePoint{});
    std::unique_ptr<Connection> conn;
    if (!OpenEmbeddedConnection(":memory:", &clock, &conn).ok()) {
      *failure = "cannot open the engine";
      return false;
    }
    conn_ = conn.get();
    std::vector<Table> tables;
    std::vector<std::string> schema = gen_.Schema(1 + gen_.Pick(3), &tables);
    std::string ignored;
    std::vector<std::vector<std::string>> rows;
    for (const std::string& s : schema) {
      Rows(conn_, s, &rows, &ignored);
      script_ += s + "\n";
    }
    std::vector<Query> qs;
    std::vector<std::vector<std::string>> before;
    for (int i = 0; i < queries; ++i) {
      Query q = MakeQuery(gen_, tables);
      if (!Check(q, failure)) return false;
      std::vector<std::vector<std::string>> r;
      std::string e;
      if (!Rows(conn_, q.Sql(), &r, &e)) continue;
      qs.push_back(q);
      before.push_back(Multiset(r, q.normalize));
    }
    // The same queries once indexes exist.
    for (const Table& t : tables) {
      std::string cols = t.names[gen_.Pick(static_cast<int>(t.names.size()))];
      if (gen_.Chance(50)) cols += ", " + t.names[0];
      std::string ix =
          "CREATE INDEX IX_" + t.name + " ON " + t.name + " (" + cols + ")";
      Rows(conn_, ix, &rows, &ignored);
      script_ += ix + "\n";
    }
    for (size_t i = 0; i < qs.size(); ++i) {
      std::vector<std::vector<std::string>> r;
      std::string e;
      ++stats_->checks;
      if (!Rows(conn_, qs[i].Sql(), &r, &e)) {
        ++stats_->skipped;
        continue;
      }
      if (Multiset(r, qs[i].normalize) != before[i])
        return Fail("rows differ once indexes exist", qs[i].Sql(), failure);
    }
    ++stats_->rounds;
    return true;
  }

 private:
  bool Fail(const std::string& oracle, const std::string& detail,
            std::string* failure) {
    *failure = "seed " + std::to_string(seed_) + ": " + oracle + "\n" + detail +
               "\n-- schema:\n" + script_;
    return false;
  }

  // The oracles on one query.
  bool Check(const Query& q, std::string* failure) {
    std::vector<std::vector<std::string>> all, part, r;
    std::string e;
    ++stats_->checks;
    if (!Rows(conn_, q.Sql(), &all, &e)) {
      ++stats_->skipped;
      return true;
    }
    std::vector<std::string> base = Multiset(all, q.normalize);
    std::string p = gen_.Pred(2);

    // Partitioning (not for grouped queries: a group splits across parts).
    if (q.group.empty() && q.select.find("DISTINCT") == std::string::npos) {
      ++stats_->checks;
      const std::string variants[] = {
          p, "NOT (" + p + ")",
          "CASE WHEN " + p + " OR NOT (" + p + ") THEN 0 ELSE 1 END = 1"};
      bool ok = true;
      for (const std::string& v : variants) {
        if (!Rows(conn_, q.Sql(v), &r, &e)) {
          ok = false;
          break;
        }
        part.insert(part.end(), r.begin(), r.end());
      }
      if (!ok) {
        ++stats_->skipped;
      } else if (Multiset(part, false) != base) {
        return Fail("partitioning",
                    q.Sql() + "\n-- p: " + p + "\n-- all:\n" + Show(all) +
                        "-- parts:\n" + Show(part),
                    failure);
      }
    }

    // COUNT(*) against a sum that the planner cannot optimise.
    {
      ++stats_->checks;
      std::string count = "SELECT COUNT(*) " + q.from + q.Where(p);
      std::string sum = "SELECT ISNULL(SUM(CASE WHEN " + p +
                        " THEN 1 ELSE 0 END),0) " + q.from + q.Where("");
      std::vector<std::vector<std::string>> c, s;
      if (!Rows(conn_, count, &c, &e) || !Rows(conn_, sum, &s, &e)) {
        ++stats_->skipped;
      } else if (c != s) {
        return Fail("count against sum",
                    count + "\n" + sum + "\n-- " + Show(c) + "-- " + Show(s),
                    failure);
      }
    }

    // ORDER BY: same rows, sorted by the collation.
    {
      ++stats_->checks;
      if (!Rows(conn_, q.Sql() + " " + q.order, &r, &e)) {
        ++stats_->skipped;
      } else if (Multiset(r, q.normalize) != base) {
        return Fail("rows differ with ORDER BY", q.Sql() + " " + q.order,
                    failure);
      } else if (q.first_is_text) {
        for (size_t i = 1; i < r.size(); ++i) {
          const std::string& x = r[i - 1][0];
          const std::string& y = r[i][0];
          if (y == "\x01" ? x != "\x01"
                          : x != "\x01" && CompareText1252(x, y) > 0)
            return Fail("ORDER BY out of order",
                        q.Sql() + " " + q.order + "\n" + Show(r), failure);
        }
      }
    }

    // The join's tables swapped.
    if (!q.swapped.empty()) {
      ++stats_->checks;
      if (!Rows(conn_, q.Sql("", true), &r, &e)) {
        ++stats_->skipped;
      } else if (Multiset(r, q.normalize) != base) {
        return Fail("rows differ with the tables swapped",
                    q.Sql() + "\n" + q.Sql("", true) + "\n-- before:\n" +
                        Show(all) + "-- swapped:\n" + Show(r),
                    failure);
      }
    }

    // Description: the same with rows and without.
    {
      std::string exprs = "SELECT " + gen_.Text(2) + " AS X, " +
                          gen_.Number(2) + " AS Y, " + gen_.Text(1) + " " +
                          q.from;
      const std::string pairs[][2] = {
          {q.Sql(), q.Sql("1=0")},
          {exprs + q.Where(""), exprs + q.Where("1=0")}};
      for (const auto& pair : pairs) {
        ++stats_->checks;
        std::string with_rows, without;
        if (!testing::DescribeColumns(conn_, pair[0], &with_rows, &e) ||
            !testing::DescribeColumns(conn_, pair[1], &without, &e)) {
          ++stats_->skipped;
        } else if (with_rows != without) {
          return Fail("description differs without rows",
                      pair[0] + "\n" + pair[1] + "\n-- with rows:\n" +
                          with_rows + "-- without:\n" + without,
                      failure);
        }
      }
    }

    // Collation: equality of two texts.
    {
      ++stats_->checks;
      std::string t1 = gen_.Text(2), t2 = gen_.Text(1);
      std::string sql = "SELECT " + t1 + ", " + t2 + ", CASE WHEN " + t1 +
                        " = " + t2 +
                        " THEN 1 ELSE 0 END, CASE WHEN UPPER(RTRIM(" + t1 +
                        ")) = UPPER(RTRIM(" + t2 + ")) THEN 1 ELSE 0 END " +
                        q.from + q.Where("");
      if (!Rows(conn_, sql, &r, &e)) {
        ++stats_->skipped;
      } else {
        for (const auto& row : r) {
          bool null = row[0] == "\x01" || row[1] == "\x01";
          bool same = !null && Fold(row[0]) == Fold(row[1]);
          if (row[2] != row[3] || row[2] != (same ? "1" : "0"))
            return Fail("text equality", sql + "\n" + Show(r), failure);
        }
      }
    }

    // Dates: one date in two forms selects the same rows.
    if (std::string d = gen_.ColumnOf(kDate); !d.empty()) {
      ++stats_->checks;
      auto [a, b] = gen_.DateComparison(d);
      std::vector<std::vector<std::string>> ra, rb;
      if (!Rows(conn_, q.Sql(a), &ra, &e) || !Rows(conn_, q.Sql(b), &rb, &e)) {
        ++stats_->skipped;
      } else if (Multiset(ra, false) != Multiset(rb, false)) {
        return Fail("one date in two forms",
                    q.Sql(a) + "\n" + q.Sql(b) + "\n-- first:\n" + Show(ra) +
                        "-- second:\n" + Show(rb),
                    failure);
      }
    }
    return true;
  }

  Gen gen_;
  uint32_t seed_;
  Stats* stats_;
  Connection* conn_ = nullptr;
  std::string script_;
};

}  // namespace internal

// Runs rounds from `seed` on (seed, seed+1, ...) until `rounds` have run or
// `deadline` passes. False on the first failure, described in *failure.
inline bool Run(uint32_t seed, long rounds,
                std::chrono::steady_clock::time_point deadline, Stats* stats,
                std::string* failure) {
  for (long i = 0; i < rounds; ++i) {
    if (std::chrono::steady_clock::now() > deadline) break;
    internal::Round round(seed + static_cast<uint32_t>(i), stats);
    if (!round.Run(8, failure)) return false;
  }
  return true;
}

}  // namespace metamorphic
}  // namespace kelmar

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#endif  // KELMAR_TESTS_UNIT_ENGINE_EMBEDDED_METAMORPHIC_H_
