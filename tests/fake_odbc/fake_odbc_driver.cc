// A minimal ODBC driver for tests, loaded by the unixODBC driver manager
// through "DRIVER=<path of this library>;STATE=<file>". The file stands for
// the database server: while it holds "down", connecting fails with
// SQLSTATE 08001 and every statement with 08S01, as a real driver reports
// a server that went away; otherwise statements succeed without results.
#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <fstream>
#include <string>

namespace {

// The last error recorded on a handle. An empty state means there is no record, which
// SQLGetDiagRec and SQLGetDiagField both check. Fail overwrites it and nothing here clears it.
struct Diag {
  std::string state;
  std::string text;
};

struct Env {
  Diag diag;
};
// state_file is set by SQLDriverConnect from the STATE= value. It is read afresh on each connect
// and statement, so a test can rewrite the file between calls to take the fake server down or
// bring it back up.
struct Dbc {
  std::string state_file;
  Diag diag;
};
// dbc is the connection handle given to SQLAllocHandle as input, so SQLExecDirect can read that
// connection's state file.
struct Stmt {
  Dbc* dbc;
  Diag diag;
};

// Reads the first whitespace-separated word of the state file. A missing or empty file, or an
// empty path, yields an empty word and so counts as up.
bool Down(const Dbc* dbc) {
  std::ifstream in(dbc->state_file);
  std::string word;
  in >> word;
  return word == "down";
}

// Finds a handle's diagnostic by the handle type the caller passes. A null handle or an unknown
// type gives nullptr, which callers turn into SQL_NO_DATA or SQL_ERROR.
Diag* DiagOf(SQLSMALLINT type, SQLHANDLE handle) {
  if (handle == nullptr) return nullptr;
  switch (type) {
    case SQL_HANDLE_ENV:
      return &static_cast<Env*>(handle)->diag;
    case SQL_HANDLE_DBC:
      return &static_cast<Dbc*>(handle)->diag;
    case SQL_HANDLE_STMT:
      return &static_cast<Stmt*>(handle)->diag;
    default:
      return nullptr;
  }
}

// Records the SQLSTATE and message on the handle, so the caller's next diagnostic query finds
// them.
SQLRETURN Fail(Diag* d, const char* state, const char* text) {
  d->state = state;
  d->text = text;
  return SQL_ERROR;
}

// Reports the full length of s even when the copy is cut short, and writes at most room-1 bytes
// plus a terminator. For example, "03.00" into room 4 gives "03." with *length 5.
void CopyOut(const std::string& s, SQLCHAR* out, SQLSMALLINT room,
             SQLSMALLINT* length) {
  if (length) *length = static_cast<SQLSMALLINT>(s.size());
  if (out && room > 0) {
    size_t n = std::min<size_t>(s.size(), static_cast<size_t>(room) - 1);
    std::memcpy(out, s.data(), n);
    out[n] = 0;
  }
}

}  // namespace

extern "C" {

// For a statement, input is its connection handle and is kept as Stmt::dbc. Each handle lives
// until SQLFreeHandle is called with the same type.
SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input,
                                 SQLHANDLE* output) {
  switch (type) {
    case SQL_HANDLE_ENV:
      *output = new Env;
      return SQL_SUCCESS;
    case SQL_HANDLE_DBC:
      *output = new Dbc;
      return SQL_SUCCESS;
    case SQL_HANDLE_STMT:
      *output = new Stmt{static_cast<Dbc*>(input), {}};
      return SQL_SUCCESS;
    default:
      return SQL_ERROR;
  }
}

SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle) {
  switch (type) {
    case SQL_HANDLE_ENV:
      delete static_cast<Env*>(handle);
      return SQL_SUCCESS;
    case SQL_HANDLE_DBC:
      delete static_cast<Dbc*>(handle);
      return SQL_SUCCESS;
    case SQL_HANDLE_STMT:
      delete static_cast<Stmt*>(handle);
      return SQL_SUCCESS;
    default:
      return SQL_ERROR;
  }
}

SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER) {
  return SQL_SUCCESS;
}

// Reports ODBC 3 behaviour whatever attribute is asked for.
SQLRETURN SQL_API SQLGetEnvAttr(SQLHENV, SQLINTEGER, SQLPOINTER value,
                                SQLINTEGER, SQLINTEGER*) {
  if (value) *static_cast<SQLINTEGER*>(value) = SQL_OV_ODBC3;
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC, SQLINTEGER, SQLPOINTER,
                                    SQLINTEGER) {
  return SQL_SUCCESS;
}

// Every connection attribute reads as 0.
SQLRETURN SQL_API SQLGetConnectAttr(SQLHDBC, SQLINTEGER, SQLPOINTER value,
                                    SQLINTEGER, SQLINTEGER*) {
  if (value) *static_cast<SQLUINTEGER*>(value) = 0;
  return SQL_SUCCESS;
}

// The state path is the STATE= value up to the next ';' or the end, so "DRIVER=x;STATE=/t/s;"
// gives "/t/s". The connection string is echoed back unchanged before the state is checked, so the
// output is filled even when the server is down.
SQLRETURN SQL_API SQLDriverConnect(SQLHDBC hdbc, SQLHWND, SQLCHAR* in,
                                   SQLSMALLINT in_length, SQLCHAR* out,
                                   SQLSMALLINT out_room,
                                   SQLSMALLINT* out_length, SQLUSMALLINT) {
  Dbc* dbc = static_cast<Dbc*>(hdbc);
  std::string text = in_length == SQL_NTS
                         ? std::string(reinterpret_cast<char*>(in))
                         : std::string(reinterpret_cast<char*>(in),
                                       static_cast<size_t>(in_length));
  size_t at = text.find("STATE=");
  if (at != std::string::npos) {
    size_t end = text.find(';', at);
    // at + 6 skips past "STATE=".
    dbc->state_file = text.substr(
        at + 6, end == std::string::npos ? std::string::npos : end - at - 6);
  }
  CopyOut(text, out, out_room, out_length);
  if (Down(dbc))
    return Fail(&dbc->diag, "08001", "[fake] the server is not reachable");
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLDisconnect(SQLHDBC) { return SQL_SUCCESS; }

// A down server fails with 08S01 before the word "syntax" is checked. "syntax" makes statements
// fail with 42000 while connecting still succeeds, since Down matches only "down".
SQLRETURN SQL_API SQLExecDirect(SQLHSTMT hstmt, SQLCHAR*, SQLINTEGER) {
  Stmt* st = static_cast<Stmt*>(hstmt);
  if (Down(st->dbc))
    return Fail(&st->diag, "08S01", "[fake] Communication link failure");
  if (st->dbc->state_file.empty() == false) {
    std::ifstream in(st->dbc->state_file);
    std::string word;
    in >> word;
    if (word == "syntax")
      return Fail(&st->diag, "42000", "[fake] Incorrect syntax");
  }
  return SQL_SUCCESS;
}

// No statement yields columns, so a successful statement never has a result set.
SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT, SQLSMALLINT* count) {
  *count = 0;
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLMoreResults(SQLHSTMT) { return SQL_NO_DATA; }

SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT, SQLUSMALLINT) { return SQL_SUCCESS; }

SQLRETURN SQL_API SQLEndTran(SQLSMALLINT, SQLHANDLE, SQLSMALLINT) {
  return SQL_SUCCESS;
}

// Only record 1 exists, and only after Fail has set a state. The SQLSTATE is copied as 6 bytes:
// five characters and the terminator.
SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT type, SQLHANDLE handle,
                                SQLSMALLINT record, SQLCHAR* state,
                                SQLINTEGER* native, SQLCHAR* text,
                                SQLSMALLINT room, SQLSMALLINT* length) {
  Diag* d = DiagOf(type, handle);
  if (d == nullptr || record != 1 || d->state.empty()) return SQL_NO_DATA;
  if (state) std::memcpy(state, d->state.c_str(), 6);
  if (native) *native = 0;
  CopyOut(d->text, text, room, length);
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLGetDiagField(SQLSMALLINT type, SQLHANDLE handle,
                                  SQLSMALLINT record, SQLSMALLINT field,
                                  SQLPOINTER value, SQLSMALLINT room,
                                  SQLSMALLINT* length) {
  Diag* d = DiagOf(type, handle);
  if (d == nullptr) return SQL_ERROR;
  // Record 0 with SQL_DIAG_NUMBER gives the count of records, 0 or 1.
  if (record == 0 && field == SQL_DIAG_NUMBER) {
    *static_cast<SQLINTEGER*>(value) = d->state.empty() ? 0 : 1;
    return SQL_SUCCESS;
  }
  if (record != 1 || d->state.empty()) return SQL_NO_DATA;
  switch (field) {
    case SQL_DIAG_SQLSTATE:
      CopyOut(d->state, static_cast<SQLCHAR*>(value), room, length);
      return SQL_SUCCESS;
    case SQL_DIAG_MESSAGE_TEXT:
      CopyOut(d->text, static_cast<SQLCHAR*>(value), room, length);
      return SQL_SUCCESS;
    case SQL_DIAG_NATIVE:
      *static_cast<SQLINTEGER*>(value) = 0;
      return SQL_SUCCESS;
    default:
      return SQL_NO_DATA;
  }
}

// Cursors are preserved across commit and rollback. Any other info type reads as 0 when the buffer
// has room for an SQLUINTEGER, and still succeeds otherwise.
SQLRETURN SQL_API SQLGetInfo(SQLHDBC, SQLUSMALLINT type, SQLPOINTER value,
                             SQLSMALLINT room, SQLSMALLINT* length) {
  switch (type) {
    case SQL_DRIVER_ODBC_VER:
      CopyOut("03.00", static_cast<SQLCHAR*>(value), room, length);
      return SQL_SUCCESS;
    case SQL_CURSOR_COMMIT_BEHAVIOR:
    case SQL_CURSOR_ROLLBACK_BEHAVIOR:
      *static_cast<SQLUSMALLINT*>(value) = SQL_CB_PRESERVE;
      return SQL_SUCCESS;
    default:
      if (value && room >= static_cast<SQLSMALLINT>(sizeof(SQLUINTEGER)))
        *static_cast<SQLUINTEGER*>(value) = 0;
      return SQL_SUCCESS;
  }
}

}  // extern "C"
