/*
 * Builds one context per worker. Every worker after the first gets its own connection, opened with
 * the base settings.
 */
#include "db/worker_contexts.h"

#include "db/startup_stage.h"

namespace kelmar {

Status WorkerContexts::Open(Context* base, int count) {
  std::vector<std::unique_ptr<Connection>> connections;
  std::vector<std::unique_ptr<Context>> contexts;
  std::vector<Context*> pointers = {base};
  for (int i = 1; i < count; ++i) {
    std::unique_ptr<Connection> connection;
    Status s = OpenDatabase(*base->inicio, base->clock, &connection);
    // On failure the partial lists are destroyed with the function, which closes any connections
    // already opened. The members stay as they were.
    if (!s.ok()) return s;
    auto ctx = std::make_unique<Context>(*base);
    ctx->odbc = connection.get();
    pointers.push_back(ctx.get());
    connections.push_back(std::move(connection));
    contexts.push_back(std::move(ctx));
  }
  connections_ = std::move(connections);
  contexts_ = std::move(contexts);
  pointers_ = std::move(pointers);
  return Status::OK();
}

}  // namespace kelmar
