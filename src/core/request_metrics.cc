/*
 * Classifies raw device-listener requests by kind and keeps per-kind atomic counters, a duration
 * histogram and a nanosecond sum, which Prometheus renders as text exposition. KindOfRequest reads
 * the request line and, through ParamsOf, the parameter text a router would look at. Record
 * updates counters without a lock, while the message area, the lost-connection set and the last
 * storage fault share one mutex.
 */
#include "core/request_metrics.h"

#include <algorithm>
#include <cstdio>

namespace kelmar {
namespace {

bool StartsWith(std::string_view text, std::string_view prefix) {
  // substr clamps to the text, so a prefix longer than the text simply fails to match.
  return text.substr(0, prefix.size()) == prefix;
}

// The parameter text the router would look at: the query of the target, or
// the body of a POST without one; the path form "/getSQL/name/text" is
// "name=text".
std::string_view ParamsOf(std::string_view text, std::string* scratch) {
  // The target runs from the first '/' to the next blank; with no blank it runs to the end of the
  // text.
  size_t slash = text.find('/');
  if (slash == std::string_view::npos) return {};
  size_t blank = text.find(' ', slash);
  std::string_view target = text.substr(
      slash, blank == std::string_view::npos ? blank : blank - slash);
  if (StartsWith(target, "/getSQL/")) {
    *scratch = std::string(target.substr(8));
    size_t name_end = scratch->find('/');
    if (name_end != std::string::npos) (*scratch)[name_end] = '=';
    return *scratch;
  }
  size_t question = target.find('?');
  if (question != std::string_view::npos) return target.substr(question + 1);
  // No query: the body after the blank line, e.g. a POST whose body starts "validator="; with no
  // blank line the result is empty.
  size_t body = text.find("\r\n\r\n");
  return body == std::string_view::npos ? std::string_view()
                                        : text.substr(body + 4);
}

}  // namespace

const char* RequestKindName(RequestKind kind) {
  switch (kind) {
    case RequestKind::kDevice:
      return "device";
    case RequestKind::kJson:
      return "json";
    case RequestKind::kGateway:
      return "gateway";
    case RequestKind::kFile:
      return "file";
    case RequestKind::kOther:
      // kOther and any out-of-range value end as "other".
      break;
  }
  return "other";
}

RequestKind KindOfRequest(std::string_view text) {
  size_t line_end = text.find("\r\n");
  std::string_view line = text.substr(0, line_end);
  // "/getJSON" anywhere in the request line wins over the parameter checks below.
  if (line.find("/getJSON") != std::string_view::npos) {
    return RequestKind::kJson;
  }
  std::string scratch;
  std::string_view params = ParamsOf(text, &scratch);
  if (StartsWith(params, "validator=") || StartsWith(params, "validator2=")) {
    return RequestKind::kDevice;
  }
  if (StartsWith(params, "cursor=") || StartsWith(params, "cursor2=") ||
      StartsWith(params, "command=") || StartsWith(params, "command2=")) {
    return RequestKind::kGateway;
  }
  // Any GET left is a file, e.g. "GET /index.html" with no matching parameters.
  if (StartsWith(text, "GET ")) return RequestKind::kFile;
  return RequestKind::kOther;
}

RequestMetrics::RequestMetrics() : message_("SERVER WEB....") {}

void RequestMetrics::Record(RequestKind kind, std::chrono::nanoseconds elapsed,
                            bool error) {
  // The enum value indexes kinds_, so it must stay below kRequestKinds.
  PerKind& k = kinds_[static_cast<size_t>(kind)];
  k.total.fetch_add(1, std::memory_order_relaxed);
  if (error) k.errors.fetch_add(1, std::memory_order_relaxed);
  double seconds = std::chrono::duration<double>(elapsed).count();
  // Buckets count per interval, not cumulatively: 0.003 s lands only in the 0.005 bucket. Over 10
  // s lands in none and shows only through total, as +Inf.
  for (size_t i = 0; i < kDurationBuckets.size(); ++i) {
    if (seconds <= kDurationBuckets[i]) {
      k.buckets[i].fetch_add(1, std::memory_order_relaxed);
      break;
    }
  }
  // A negative duration adds 0 to the sum, though it was counted in the first bucket above.
  k.sum_ns.fetch_add(
      static_cast<uint64_t>(elapsed.count() < 0 ? 0 : elapsed.count()),
      std::memory_order_relaxed);
}

void RequestMetrics::SetMessage(std::string text) {
  std::lock_guard<std::mutex> lock(mutex_);
  message_ = std::move(text);
}

std::string RequestMetrics::message() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return message_;
}

void RequestMetrics::NoteConnection(const void* who, bool lost) {
  // Keyed by the worker's pointer: a repeated report changes nothing, and a later good request
  // removes the worker.
  std::lock_guard<std::mutex> lock(mutex_);
  if (lost) {
    lost_.insert(who);
  } else {
    lost_.erase(who);
  }
}

bool RequestMetrics::connections_up() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lost_.empty();
}

void RequestMetrics::NoteStorageFault(
    std::string reason, std::chrono::steady_clock::time_point at) {
  std::lock_guard<std::mutex> lock(mutex_);
  storage_fault_ = std::move(reason);
  storage_fault_at_ = at;
}

std::string RequestMetrics::RecentStorageFault(
    std::chrono::steady_clock::time_point now,
    std::chrono::steady_clock::duration window) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only the last fault is kept. Example: noted at t with a 60 s window, it is returned when asked
  // at t+30 s and empty at t+61 s.
  if (storage_fault_.empty() || now - storage_fault_at_ > window) return {};
  return storage_fault_;
}

uint64_t RequestMetrics::total(RequestKind kind) const {
  return kinds_[static_cast<size_t>(kind)].total.load();
}

uint64_t RequestMetrics::errors(RequestKind kind) const {
  return kinds_[static_cast<size_t>(kind)].errors.load();
}

std::string RequestMetrics::Prometheus(bool database_up) const {
  std::string out;
  // The label is left open, so bucket lines can append le before the closing brace.
  auto label = [](size_t i) {
    return std::string("{kind=\"") +
           RequestKindName(static_cast<RequestKind>(i)) + "\"";
  };
  out +=
      "# HELP kelmar_requests_total Requests with a complete header on the "
      "device listener.\n# TYPE kelmar_requests_total counter\n";
  for (size_t i = 0; i < kRequestKinds; ++i) {
    out += "kelmar_requests_total" + label(i) + "} " +
           std::to_string(kinds_[i].total.load()) + "\n";
  }
  out +=
      "# HELP kelmar_request_errors_total Requests not answered or answered "
      "with a failure status.\n# TYPE kelmar_request_errors_total counter\n";
  for (size_t i = 0; i < kRequestKinds; ++i) {
    out += "kelmar_request_errors_total" + label(i) + "} " +
           std::to_string(kinds_[i].errors.load()) + "\n";
  }
  out +=
      "# HELP kelmar_request_duration_seconds Time from a complete header to "
      "the answer.\n# TYPE kelmar_request_duration_seconds histogram\n";
  for (size_t i = 0; i < kRequestKinds; ++i) {
    const PerKind& k = kinds_[i];
    // Requests recorded while this runs may reach a bucket after the count
    // was read; capping keeps the buckets monotonic up to +Inf.
    uint64_t count = k.total.load();
    uint64_t cumulative = 0;
    for (size_t b = 0; b < kDurationBuckets.size(); ++b) {
      // Example: per-bucket counts 2, 0, 5 print as 2, 2, 7, each capped by count.
      cumulative += k.buckets[b].load();
      char bound[32];
      // %g prints the bounds as 0.001, 0.0025 up to 1, 2.5, 5 and 10.
      std::snprintf(bound, sizeof(bound), "%g", kDurationBuckets[b]);
      out += "kelmar_request_duration_seconds_bucket" + label(i) + ",le=\"" +
             bound + "\"} " + std::to_string(std::min(cumulative, count)) +
             "\n";
    }
    out += "kelmar_request_duration_seconds_bucket" + label(i) +
           ",le=\"+Inf\"} " + std::to_string(count) + "\n";
    char sum[64];
    // The sum is reported in seconds with nanosecond precision.
    std::snprintf(sum, sizeof(sum), "%.9f", k.sum_ns.load() / 1e9);
    out += "kelmar_request_duration_seconds_sum" + label(i) + "} " + sum + "\n";
    out += "kelmar_request_duration_seconds_count" + label(i) + "} " +
           std::to_string(count) + "\n";
  }
  out +=
      "# HELP kelmar_database_up 1 while every database connection is "
      "open.\n# TYPE kelmar_database_up gauge\n";
  out += std::string("kelmar_database_up ") + (database_up ? "1" : "0") + "\n";
  return out;
}

}  // namespace kelmar
