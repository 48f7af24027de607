// Counters of the device listener's requests, for the console's /metrics,
// and the message area of the console's home page ("SERVER WEB....").
//
// Thread-safe: every worker records its requests at once; the counters are
// atomics and the message and the lost-connection register take a short
// lock. One object serves the whole process.
#ifndef KELMAR_CORE_REQUEST_METRICS_H_
#define KELMAR_CORE_REQUEST_METRICS_H_

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace kelmar {

enum class RequestKind { kDevice, kJson, kGateway, kFile, kOther };
inline constexpr size_t kRequestKinds = 5;

// "device", "json", "gateway", "file" or "other".
const char* RequestKindName(RequestKind kind);

// The kind of a complete request as the device listener received it
// (request line, header and early body): "validator=" and "validator2="
// are devices, "/getJSON" the JSON family, "cursor=", "command=" (and their
// "2" forms) the SQL gateway, any other GET a file, the rest other.
RequestKind KindOfRequest(std::string_view text);

// The histogram's upper bounds in seconds, from 1 ms to 10 s.
inline constexpr std::array<double, 13> kDurationBuckets = {
    0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10};

class RequestMetrics {
 public:
  RequestMetrics();
  RequestMetrics(const RequestMetrics&) = delete;
  RequestMetrics& operator=(const RequestMetrics&) = delete;

  // Counts one answered (or dropped) request of `kind` that took `elapsed`;
  // `error` when it was not answered or answered with a failure status.
  void Record(RequestKind kind, std::chrono::nanoseconds elapsed, bool error);

  // The message area: "SERVER WEB...." until the router sets one (code
  // page 1252 text).
  void SetMessage(std::string text);
  std::string message() const;

  // A worker tells after each request whether its connection is lost;
  // `who` identifies the worker (its context).
  void NoteConnection(const void* who, bool lost);
  // True while no worker reported its connection lost.
  bool connections_up() const;

  // A worker's command was refused by the database for a storage reason
  // at `at` (`reason`: what /health says, such as "disco lleno").
  void NoteStorageFault(std::string reason,
                        std::chrono::steady_clock::time_point at =
                            std::chrono::steady_clock::now());
  // The reason of the last storage fault noted within `window` before
  // `now`, or empty. A fault stays news for a while: on SQL Server a full
  // log shows only in the writes it refuses.
  std::string RecentStorageFault(
      std::chrono::steady_clock::time_point now,
      std::chrono::steady_clock::duration window) const;

  uint64_t total(RequestKind kind) const;
  uint64_t errors(RequestKind kind) const;

  // The Prometheus text exposition of every counter, with
  // kelmar_database_up as `database_up`.
  std::string Prometheus(bool database_up) const;

 private:
  struct PerKind {
    std::atomic<uint64_t> total{0};
    std::atomic<uint64_t> errors{0};
    std::array<std::atomic<uint64_t>, kDurationBuckets.size()> buckets{};
    std::atomic<uint64_t> sum_ns{0};
  };

  std::array<PerKind, kRequestKinds> kinds_;
  mutable std::mutex mutex_;  // guards message_, lost_ and the fault
  std::string message_;
  std::set<const void*> lost_;
  std::string storage_fault_;
  std::chrono::steady_clock::time_point storage_fault_at_;
};

}  // namespace kelmar

#endif  // KELMAR_CORE_REQUEST_METRICS_H_
