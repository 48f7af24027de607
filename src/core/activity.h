// The activity table: one row per handled request, for the operator's list.
//
// Rows are appended to a file of fixed-width records (the widths below,
// then CR LF) that this process holds open under an exclusive lock until it
// ends; the next start of the server deletes it. The most recent rows are
// also kept in memory, a bounded window, for the console that shows them.
//
// Thread-safe: rows may be appended from every worker at once. Each row is
// written whole and gets its number under the table's lock, so the file
// holds the rows in the order of their numbers. The file is capped: a row
// that would take it past max_bytes() first starts the next table (its path
// given by the roll-over callback) and deletes the full one.
#ifndef KELMAR_CORE_ACTIVITY_H_
#define KELMAR_CORE_ACTIVITY_H_

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/conventions.h"
#include "platform/status.h"

namespace kelmar {

struct ActivityRow {
  Date fecha;            // date of the row
  std::string hora;      // "hh:mm:ss", up to 20
  int64_t socket = 0;    // client connection handle; 0 for server rows
  std::string vendedor;  // seller code, up to 3
  std::string clienip;   // client IP address, up to 20
  std::string dato;      // the request's parameter text, up to 2000
};

// Field widths of the stored record.
inline constexpr size_t kHoraWidth = 20;
inline constexpr size_t kSocketWidth = 13;
inline constexpr size_t kVendedorWidth = 3;
inline constexpr size_t kClienipWidth = 20;
inline constexpr size_t kDatoWidth = 2000;

class ActivityTable {
 public:
  // Rows kept in memory.
  static constexpr size_t kWindow = 1000;
  // Default cap of the table file.
  static constexpr int64_t kMaxBytes = 64LL * 1024 * 1024;

  ActivityTable() = default;
  ActivityTable(const ActivityTable&) = delete;
  ActivityTable& operator=(const ActivityTable&) = delete;
  ~ActivityTable();

  // Creates (or empties) the table file at `path` and holds it open with
  // an exclusive lock. Fails when the file cannot be opened or another
  // process holds it.
  Status Create(const std::string& path);

  // Appends `row`, cutting each text to its field width, and returns its
  // number (1 for the first row since creation). The row is kept in the
  // memory window even when the file cannot be written.
  uint64_t Append(ActivityRow row);

  // The last rows appended, oldest first, at most kWindow (a copy).
  std::deque<ActivityRow> recent() const;
  // Appends to *rows the rows of the memory window numbered above `after`,
  // oldest first, and returns the number of the last row (0 when none):
  // one snapshot, so a reader that passes the result back as `after` misses
  // no row still in the window and sees none twice.
  uint64_t RecentAfter(uint64_t after, std::vector<ActivityRow>* rows) const;
  // Rows appended since creation.
  uint64_t count() const;
  std::string path() const;
  bool is_open() const;

  // The cap of the table file ([SESION] ACTIVIDAD.MB); at least one row.
  // Set before rows are appended from several threads.
  void set_max_bytes(int64_t bytes) { max_bytes_ = bytes; }
  int64_t max_bytes() const { return max_bytes_; }
  // Gives the path of the next table when the current one is full; called
  // under the table's lock. Without one, a full table is emptied instead.
  std::function<std::string()> next_table;

  // The stored form of one row (without the CR LF).
  static std::string Record(const ActivityRow& row);

 private:
  void RollOver();

  mutable std::mutex mutex_;  // guards everything below
  int fd_ = -1;
  std::string path_;
  int64_t size_ = 0;  // bytes in the table file
  int64_t max_bytes_ = kMaxBytes;
  std::deque<ActivityRow> recent_;
  uint64_t count_ = 0;
};

}  // namespace kelmar

#endif  // KELMAR_CORE_ACTIVITY_H_
