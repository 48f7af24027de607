#include "core/logs.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/clock.h"
#include "platform/files.h"

namespace kelmar {
namespace {

bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(),
                                   [](char c) { return c >= '0' && c <= '9'; });
}

// "web" + yyyymmdd + "_" + hhmmss, optionally "_" + n, + ".txt": the names
// LOGFILE gives its archives. Their names sort in the order they were made.
bool IsArchiveName(std::string_view name) {
  if (name.size() < 22 || name.substr(0, 3) != "web" ||
      name.substr(name.size() - 4) != ".txt") {
    return false;
  }
  std::string_view stem = name.substr(3, name.size() - 7);
  if (!AllDigits(stem.substr(0, 8)) || stem[8] != '_' ||
      !AllDigits(stem.substr(9, 6))) {
    return false;
  }
  stem.remove_prefix(15);
  return stem.empty() || (stem[0] == '_' && AllDigits(stem.substr(1)));
}

// The number of "monitoreo_NNN.TXT", or -1.
int SqlFileNumber(std::string_view name) {
  constexpr std::string_view kHead = "monitoreo_", kTail = ".TXT";
  if (name.size() <= kHead.size() + kTail.size() ||
      name.substr(0, kHead.size()) != kHead ||
      name.substr(name.size() - kTail.size()) != kTail) {
    return -1;
  }
  std::string_view digits =
      name.substr(kHead.size(), name.size() - kHead.size() - kTail.size());
  if (!AllDigits(digits) || digits.size() > 9) return -1;
  return std::atoi(std::string(digits).c_str());
}

// Sort key of an archive name: its stamp, then its second-within-a-second
// number (absent counts as 0).
std::pair<std::string, int> ArchiveKey(const std::string& name) {
  std::string stamp = name.substr(3, 15);
  int n = 0;
  if (name.size() > 22) n = std::atoi(name.substr(19).c_str());
  return {stamp, n};
}

}  // namespace

Logs::Logs(Clock* clock, std::string folder)
    : clock_(clock), folder_(std::move(folder)) {}

std::string Logs::folder() const {
  return folder_.empty() ? CurrentDir() : folder_;
}

std::string Logs::PathOf(const std::string& file) const {
  return JoinPath(folder(), file);  // an absolute name stays as it is
}

void Logs::LOGFILE(const std::string& file,
                   std::initializer_list<LogValue> values) {
  LOGFILE(file, std::vector<LogValue>(values));
}

void Logs::LOGFILE(const std::string& file,
                   const std::vector<LogValue>& values) {
  if (file.empty()) return;
  LocalTime now = clock_->NowLocal();
  std::string line = DTOC(DateOf(now)) + " " + TimeText(now) + ": ";
  for (const LogValue& v : values) {
    line += mask_ ? mask_(v.text()) : v.text();
    line += '\t';
  }
  line += "\r\n";

  std::string path = PathOf(file);
  std::lock_guard<std::mutex> lock(mutex_);
  if (FileSize(path) > rotate_bytes_) {
    char stamp[32];
    std::snprintf(stamp, sizeof(stamp), "web%04d%02d%02d_%02d%02d%02d.txt",
                  now.year, now.month, now.day, now.hour, now.minute,
                  now.second);
    std::string target = DirPart(path) + stamp;
    std::string base = target.substr(0, target.size() - 4);  // no ".txt"
    // Two rotations within one second would overwrite the first archive;
    // keep it by numbering the second.
    for (int n = 1; FileExists(target) && n < 1000; ++n) {
      target = base + "_" + std::to_string(n) + ".txt";
    }
    if (RenameFile(path, target)) PruneArchives(DirPart(path));
  }
  AppendToFile(path, line);  // a lost line is not reported
}

void Logs::PruneArchives(const std::string& dir) {
  std::vector<std::string> archives;
  for (std::string& name : ListFiles(dir)) {
    if (IsArchiveName(name)) archives.push_back(std::move(name));
  }
  if (archives.size() <= static_cast<size_t>(archive_limit_)) return;
  std::sort(archives.begin(), archives.end(),
            [](const std::string& a, const std::string& b) {
              return ArchiveKey(a) < ArchiveKey(b);
            });
  size_t excess = archives.size() - static_cast<size_t>(archive_limit_);
  for (size_t i = 0; i < excess; ++i) RemoveFile(JoinPath(dir, archives[i]));
}

std::string Logs::SqlFileName(int number) const {
  char name[32];
  std::snprintf(name, sizeof(name), "monitoreo_%03d.TXT", number);
  return PathOf(name);
}

void Logs::PruneSqlFiles(int current) {
  for (const std::string& name : ListFiles(folder())) {
    int n = SqlFileNumber(name);
    if (n >= 0 && n < current - archive_limit_) {
      RemoveFile(PathOf(name));
    }
  }
}

void Logs::ESCRIBETXT(const std::string& text, int first_number, size_t limit,
                      bool end_marker) {
  int first = first_number < 0 ? 0 : first_number;
  std::string entry = text + "\r\n";
  if (!end_marker) {
    entry += "go\r\n-- " + SecondsText(clock_->NowLocal()) + "\r\n";
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (sql_number_ < first) {
    // Once per process (or after a lower first number): continue after
    // the files earlier runs filled, without visiting each of them again.
    sql_number_ = first;
    for (const std::string& name : ListFiles(folder())) {
      sql_number_ = std::max(sql_number_, SqlFileNumber(name));
    }
  }
  int start = sql_number_;
  std::string path;
  for (;;) {
    path = SqlFileName(sql_number_);
    int64_t size = FileSize(path);
    if (size < 0 || static_cast<uint64_t>(size) + text.size() <= limit) break;
    ++sql_number_;
  }
  if (sql_number_ != start) PruneSqlFiles(sql_number_);
  AppendToFile(path, entry);
}

void Logs::Event(std::initializer_list<LogValue> values) {
  if (lDebug && !cLogFile.empty()) LOGFILE(cLogFile, values);
}

void Logs::Sql(const std::string& text) {
  if (!lMonitoreo) return;
  if (!mask_) return ESCRIBETXT(text);
  std::string masked = mask_(text);
  if (masked == text) return ESCRIBETXT(text);
  // Decoding may have brought line breaks back; the entry stays one line.
  for (char& c : masked) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  ESCRIBETXT(masked.starts_with("-- ") ? masked : "-- " + masked);
}

}  // namespace kelmar
