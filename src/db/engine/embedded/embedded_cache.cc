// The connection's caches: translations of batches keyed by their shape
// (text literals lifted out as parameters), and prepared SQLite statements
// keyed by their text, both forgotten when the tables change.
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "db/engine/embedded/embedded_internal.h"
#include "db/engine/embedded/tsql_lexer.h"

namespace kelmar {
namespace embedded {
namespace {

constexpr size_t kMaxCachedTranslations = 2048;
constexpr size_t kMaxCachedStatements = 256;
// Texts longer than this are not kept in the caches: a few huge batches
// must not hold on to memory.
constexpr size_t kMaxCachedText = 64 * 1024;
// SQLite binds at most 32766 parameters; long IN lists keep their literals.
constexpr size_t kMaxLiftedLiterals = 2000;

}  // namespace

// The translation of `sql`, from the cache when a statement of the same
// shape (differing only in text literals) ran before. `params` receives
// the literals the translation's "?N" stand for.
Status EmbeddedConnection::Translate(
    std::string_view sql, std::shared_ptr<const std::vector<TsqlStep>>* out,
    std::vector<std::string>* params, bool lift_literals) {
  std::string key;
  if (!lift_literals || !ParameterizeTsql(sql, &key, params) ||
      params->size() > kMaxLiftedLiterals) {
    key.assign(sql);
    params->clear();
  }
  // A translation that read the catalog is current only while no other
  // connection changed the tables; one that did not (plain SELECTs) stays
  // valid, as SQLite prepares its statement again by itself.
  bool checked = false;
  for (;;) {
    auto it = programs_.find(key);
    bool literal_key = false;
    if (it == programs_.end() && !params->empty()) {
      it = programs_.find(std::string(sql));
      literal_key = it != programs_.end();
    }
    if (it == programs_.end()) break;
    if (it->second.used_catalog && !checked) {
      checked = true;
      if (NoticeOtherConnections()) continue;
    }
    if (literal_key) params->clear();
    *out = it->second.steps;
    return Status::OK();
  }
  if (!checked) NoticeOtherConnections();
  auto steps = std::make_shared<std::vector<TsqlStep>>();
  catalog_used_ = false;
  bool needs_literals = false;
  Status st = TranslateTsql(key, this, steps.get(), &needs_literals);
  if (st.ok() && needs_literals) {
    key.assign(sql);
    params->clear();
    steps->clear();
    st = TranslateTsql(key, this, steps.get(), nullptr);
  }
  if (!st.ok()) return Failure(st.message());
  *out = steps;
  // A statement on a table that did not exist yet is translated again
  // when it runs; remembering it would hide the table once created.
  if (HasDeferred(*steps) || key.size() > kMaxCachedText) return Status::OK();
  if (programs_.size() >= kMaxCachedTranslations) programs_.clear();
  programs_[key] = Program{steps, catalog_used_};
  *out = steps;
  return Status::OK();
}

bool EmbeddedConnection::HasDeferred(const std::vector<TsqlStep>& steps) {
  for (const TsqlStep& s : steps) {
    if (s.kind == TsqlStep::kDeferred || HasDeferred(s.then_steps) ||
        HasDeferred(s.else_steps))
      return true;
  }
  return false;
}

// Another process (a second server on the same file, kelmar-sql) may
// have changed the tables since this connection last looked. True when
// it did and what depended on them was forgotten.
bool EmbeddedConnection::NoticeOtherConnections() {
  sqlite3_stmt* st = nullptr;
  if (!Prepare("PRAGMA schema_version", &st).ok()) return false;
  bool changed = false;
  if (sqlite3_step(st) == SQLITE_ROW) {
    sqlite3_int64 version = sqlite3_column_int64(st, 0);
    if (version != schema_version_) {
      changed = schema_version_ >= 0;
      schema_version_ = version;
    }
  }
  sqlite3_reset(st);
  if (changed) SchemaChanged();
  return changed;
}

// Tables changed: forget what depended on their columns.
void EmbeddedConnection::SchemaChanged() {
  catalog_.clear();
  for (auto it = programs_.begin(); it != programs_.end();) {
    it = it->second.used_catalog ? programs_.erase(it) : std::next(it);
  }
}

Status EmbeddedConnection::Prepare(const std::string& sql, sqlite3_stmt** out) {
  auto it = statements_.find(sql);
  if (it != statements_.end()) {
    *out = it->second;
    return Status::OK();
  }
  const char* tail = nullptr;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &st,
                         &tail) != SQLITE_OK) {
    sqlite3_finalize(st);
    return Failure(ServerMessage(sqlite3_errmsg(db_)));
  }
  if (!st) return Failure("Incorrect syntax near ';'.");
  if (sql.size() > kMaxCachedText) {
    // Kept only until the next oversized statement replaces it.
    sqlite3_finalize(oversized_);
    oversized_ = st;
    *out = st;
    return Status::OK();
  }
  if (statements_.size() >= kMaxCachedStatements) {
    for (auto& [text, s] : statements_) sqlite3_finalize(s);
    statements_.clear();
  }
  statements_[sql] = st;
  *out = st;
  return Status::OK();
}

// Binds the current batch's literals to the "?N" parameters of `st`.
Status EmbeddedConnection::Bind(sqlite3_stmt* st) {
  int count = sqlite3_bind_parameter_count(st);
  for (int k = 1; k <= count; ++k) {
    // "?3" alone makes slots 1 and 2 exist too, without names.
    const char* name = sqlite3_bind_parameter_name(st, k);
    if (!name) continue;
    size_t index = std::strtoul(name + 1, nullptr, 10);
    if (!params_ || index == 0 || index > params_->size()) {
      sqlite3_reset(st);
      return Failure("Incorrect syntax near '?'.");
    }
    const std::string& v = (*params_)[index - 1];
    sqlite3_bind_text(st, k, v.data(), static_cast<int>(v.size()),
                      SQLITE_STATIC);
  }
  return Status::OK();
}
}  // namespace embedded
}  // namespace kelmar
