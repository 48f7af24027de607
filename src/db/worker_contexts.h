// The contexts of the worker threads: one per worker, each a copy of the
// start-up context with a database connection of its own, so that requests
// on different workers never share a connection (a connection, like its
// statements, is used by one thread at a time).
#ifndef KELMAR_DB_WORKER_CONTEXTS_H_
#define KELMAR_DB_WORKER_CONTEXTS_H_

#include <memory>
#include <vector>

#include "core/context.h"
#include "db/engine/connection.h"
#include "platform/status.h"

namespace kelmar {

class WorkerContexts {
 public:
  WorkerContexts() = default;
  WorkerContexts(const WorkerContexts&) = delete;
  WorkerContexts& operator=(const WorkerContexts&) = delete;

  // Makes `count` contexts (at least one). The first worker serves on
  // `base` itself and its connection; every further one gets a copy of
  // `base` with a connection opened with the same settings (OpenDatabase).
  // `base` must outlive this object. Called once, at start, before any
  // worker runs. On failure returns the connection's stop message and
  // keeps nothing.
  Status Open(Context* base, int count);

  // The contexts, the first being `base`. Each is used by one worker thread
  // only; what they point to besides the connection is shared.
  const std::vector<Context*>& contexts() const { return pointers_; }

 private:
  std::vector<std::unique_ptr<Connection>> connections_;
  std::vector<std::unique_ptr<Context>> contexts_;
  std::vector<Context*> pointers_;
};

}  // namespace kelmar

#endif  // KELMAR_DB_WORKER_CONTEXTS_H_
