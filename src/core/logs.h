// The plain-text log files and their two switches.
//
// LOGFILE writes time-stamped lines of values, with size rotation; it
// serves the event log ("web.txt", switch lDebug) and the always-on files
// ("Comandos_con_error.txt", "ELSE.txt", "0unsoported.txt",
// "0nosedonde_html.txt"). ESCRIBETXT writes the SQL log, numbered script
// files "monitoreo_NNN.TXT" (switch lMonitoreo).
//
// File names without a folder are relative to the Logs object's folder
// (the process's current folder unless told otherwise). Logging never
// stops a request: a file that cannot be opened or written loses the entry
// silently.
//
// Thread-safe: one Logs object serves every worker. Each LOGFILE line and
// each ESCRIBETXT entry is written whole under the object's lock, so lines
// of different threads never interleave, a rotation happens once, and all
// threads share the current SQL log file. The switches may be flipped from
// any thread; cLogFile is set at start, before requests are served, and
// only read afterwards.
//
// Disk use is bounded: at most archive_limit() rotated archives are kept in
// a log folder, and at most that many full SQL log files before the current
// one; older ones are deleted when a new one is started.
#ifndef KELMAR_CORE_LOGS_H_
#define KELMAR_CORE_LOGS_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "core/conventions.h"

namespace kelmar {

class Clock;

// One value of a log line, written in its text form: text unchanged
// (line breaks included), numbers without leading blanks, dates as
// "dd/mm/yyyy", logical values as ".T." or ".F.", nothing as empty text.
class LogValue {
 public:
  LogValue() = default;  // nothing
  LogValue(std::nullptr_t) {}
  LogValue(const char* text) : text_(text == nullptr ? "" : text) {}
  LogValue(std::string text) : text_(std::move(text)) {}
  LogValue(std::string_view text) : text_(text) {}
  LogValue(bool value) : text_(LogicalText(value)) {}
  LogValue(int value) : text_(std::to_string(value)) {}
  LogValue(long value) : text_(std::to_string(value)) {}
  LogValue(long long value) : text_(std::to_string(value)) {}
  LogValue(unsigned value) : text_(std::to_string(value)) {}
  LogValue(unsigned long value) : text_(std::to_string(value)) {}
  LogValue(unsigned long long value) : text_(std::to_string(value)) {}
  LogValue(double value) : text_(NumberText(value)) {}
  LogValue(const Date& date) : text_(DTOC(date)) {}

  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

class Logs {
 public:
  // Size above which LOGFILE renames a log before writing.
  static constexpr int64_t kRotateBytes = 50000000;
  // Size limit of one SQL log file.
  static constexpr size_t kSqlFileLimit = 600000;
  // Rotated archives (and full SQL log files) kept by default.
  static constexpr int kArchiveLimit = 20;

  // `clock` is not owned and must outlive the object. An empty `folder`
  // means the process's current folder at the time of each write.
  explicit Logs(Clock* clock, std::string folder = "");

  Logs(const Logs&) = delete;
  Logs& operator=(const Logs&) = delete;

  // The two switches; both start off.
  std::atomic<bool> lDebug = false;      // event log
  std::atomic<bool> lMonitoreo = false;  // SQL log
  // The event log file; set when the listener starts ("web.txt" in the
  // folder). The event log is written only when lDebug is on and this is
  // not empty.
  std::string cLogFile;

  // The folder of relative log names, never empty ("" resolves to the
  // current folder).
  std::string folder() const;

  // Appends one line to `file`: "dd/mm/yyyy hh:mm:ss: ", each value's text
  // followed by a TAB, then CR LF. When the file is larger than
  // rotate_bytes() it is first renamed to "web" + "yyyymmdd_hhmmss" + ".txt"
  // in its own folder (whatever its name) and a new file is started; then
  // the oldest archives of that folder beyond archive_limit() are deleted.
  void LOGFILE(const std::string& file, std::initializer_list<LogValue> values);
  void LOGFILE(const std::string& file, const std::vector<LogValue>& values);

  // Appends one entry to the SQL log: `text`, CR LF, and unless
  // `end_marker` is on, "go", CR LF, "-- " + seconds since midnight with
  // two decimals, CR LF. The entry goes to "monitoreo_NNN.TXT" (NNN from
  // `first_number`, 3 digits with leading zeros, more when needed), moving
  // to the next number while the file exists and its length plus the
  // length of `text` exceeds `limit`. The file in use is remembered: the
  // first entry starts at the highest-numbered file present (not below
  // `first_number`), later ones stat only that file and move on only when
  // it is full. Moving on deletes full files beyond archive_limit().
  void ESCRIBETXT(const std::string& text, int first_number = 1,
                  size_t limit = kSqlFileLimit, bool end_marker = false);

  // The event log entry: LOGFILE(cLogFile, values) when lDebug is on and
  // cLogFile is not empty.
  void Event(std::initializer_list<LogValue> values);

  // The SQL log entry: ESCRIBETXT(text) when lMonitoreo is on.
  void Sql(const std::string& text);

  // Path of a log name: names without a folder go into folder().
  std::string PathOf(const std::string& file) const;

  int64_t rotate_bytes() const { return rotate_bytes_; }
  // For tests: rotate at a smaller size. Set before requests are served.
  void set_rotate_bytes(int64_t bytes) { rotate_bytes_ = bytes; }

  // Archives kept per folder ([SESION] LOG.ARCHIVOS); at least 1. Set at
  // start, before requests are served.
  int archive_limit() const { return archive_limit_; }
  void set_archive_limit(int limit) { archive_limit_ = limit < 1 ? 1 : limit; }

  Clock* clock() const { return clock_; }

  // The mask every text written passes through: each text value of a
  // LOGFILE line, and each SQL log entry, which is written as a "-- "
  // comment line when the mask changed it (a masked statement must not
  // replay). The composition root sets the secrets rule (http/secrets.h)
  // here, so no writer can forget it; none: texts are written as given.
  // Set at start, before requests are served.
  using TextMask = std::function<std::string(std::string_view)>;
  void set_mask(TextMask mask) { mask_ = std::move(mask); }

 private:
  void PruneArchives(const std::string& dir);
  void PruneSqlFiles(int current);
  std::string SqlFileName(int number) const;

  Clock* clock_;
  std::string folder_;
  int64_t rotate_bytes_ = kRotateBytes;
  int archive_limit_ = kArchiveLimit;
  TextMask mask_;
  std::mutex mutex_;     // guards the files and sql_number_
  int sql_number_ = -1;  // SQL log file in use; -1 before the first entry
};

}  // namespace kelmar

#endif  // KELMAR_CORE_LOGS_H_
