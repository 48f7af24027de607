// SQLite's messages in the words SQL Server uses for the same failures, so
// that the layers above read the same texts from either backend.
#include <string>
#include <utility>

#include "db/engine/embedded/embedded_internal.h"

namespace kelmar {
namespace embedded {
namespace {

// Failure keeps at most this many bytes of a message; anything longer loses its tail.
constexpr size_t kMaxMessage = 256;

std::string StripSchema(std::string name) {
  // Both prefixes are tried in turn, so "main.orders" gives "orders" and "main.temp.x" gives "x".
  if (name.rfind("main.", 0) == 0) name.erase(0, 5);
  if (name.rfind("temp.", 0) == 0) name.erase(0, 5);
  return name;
}

}  // namespace

Status Failure(std::string message) {
  if (message.size() > kMaxMessage) message.resize(kMaxMessage);
  return Status::Error(std::move(message));
}

// Each branch tests for one of SQLite's message prefixes at position zero (rfind from 0) and
// rebuilds the rest in the server's wording.
std::string ServerMessage(const std::string& m) {
  auto after = [&](const char* prefix) -> std::string {
    return m.substr(std::string(prefix).size());
  };
  if (m.rfind("no such table: ", 0) == 0)
    return "Invalid object name '" + StripSchema(after("no such table: ")) +
           "'.";
  if (m.rfind("no such view: ", 0) == 0)
    return "Cannot drop the view '" + StripSchema(after("no such view: ")) +
           "', because it does not exist or you do not have permission.";
  if (m.rfind("no such column: ", 0) == 0) {
    std::string c = after("no such column: ");
    // A dotted name such as "o.total" is a qualified reference, which the server reports as an
    // unbound multi-part identifier rather than an invalid column.
    if (c.find('.') != std::string::npos)
      return "The multi-part identifier \"" + c + "\" could not be bound.";
    return "Invalid column name '" + c + "'.";
  }
  if (m.rfind("UNIQUE constraint failed: ", 0) == 0) {
    std::string c = after("UNIQUE constraint failed: ");
    // Only the text before the first dot is kept as the table, so "users.email" gives "users".
    std::string table = c.substr(0, c.find('.'));
    return "Cannot insert duplicate key row in object 'dbo." + table +
           "'. The duplicate key value is not allowed.";
  }
  if (m.rfind("NOT NULL constraint failed: ", 0) == 0) {
    std::string c = after("NOT NULL constraint failed: ");
    size_t dot = c.find('.');
    std::string table = c.substr(0, dot);
    // With no dot the whole text serves as both table and column.
    std::string column = dot == std::string::npos ? c : c.substr(dot + 1);
    return "Cannot insert the value NULL into column '" + column +
           "', table '" + table +
           "'; column does not allow nulls. INSERT fails.";
  }
  if (m.rfind("table ", 0) == 0 &&
      m.find(" already exists") != std::string::npos) {
    // Offset 6 skips "table "; for 'table "t1" already exists' this yields "\"t1\"", and the next
    // line drops the first and last characters when it opens with a quote.
    std::string t = m.substr(6, m.find(" already exists") - 6);
    if (t.size() > 1 && t.front() == '"') t = t.substr(1, t.size() - 2);
    return "There is already an object named '" + t + "' in the database.";
  }
  if (m.rfind("index ", 0) == 0 &&
      m.find(" already exists") != std::string::npos) {
    std::string ix = m.substr(6, m.find(" already exists") - 6);
    size_t dot = ix.find('.');
    // With no dot the table name is left empty.
    std::string table = dot == std::string::npos ? "" : ix.substr(0, dot);
    std::string name = dot == std::string::npos ? ix : ix.substr(dot + 1);
    return "The operation failed because an index or statistics with name '" +
           name + "' already exists on table '" + table + "'.";
  }
  if (m.rfind("near \"", 0) == 0 &&
      m.find("\": syntax error") != std::string::npos) {
    // 'near "FROM": syntax error' becomes "Incorrect syntax near 'FROM'."
    return "Incorrect syntax near '" +
           m.substr(6, m.find("\": syntax error") - 6) + "'.";
  }
  if (m.rfind("no such function: ", 0) == 0) {
    std::string f = after("no such function: ");
    // A name such as "tsql_foo" is reported as "foo".
    if (f.rfind("tsql_", 0) == 0) f.erase(0, 5);
    return "'" + f + "' is not a recognized built-in function name.";
  }
  // Any message matching no prefix passes through unchanged.
  return m;
}

}  // namespace embedded
}  // namespace kelmar
