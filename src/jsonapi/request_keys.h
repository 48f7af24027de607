// Exactly once by the shop's key: the PDAUUID row that a writing web
// command (ENVIANVV, ENVIAPAGO) records with what it wrote, in the same
// transaction, and how a later request with the same (sender, key) is told
// apart.
//
// The row keeps a SHA-256 of the request's "datos" (members outside it,
// such as "num_envios", change between retries and do not count) and the
// reply text. A resend with the same "datos" is answered with that text,
// byte for byte, whatever happened since; the same key with other "datos"
// is another order or payment under a reused key and is refused.
//
// Rows recorded before the digest existed (DATOSSHA empty) are "legacy":
// the command decides as it did then. Rows without CONSULTA are orders'.
//
// Threads: no state; any worker with its own context and connection.
#ifndef KELMAR_JSONAPI_REQUEST_KEYS_H_
#define KELMAR_JSONAPI_REQUEST_KEYS_H_

#include <string>
#include <string_view>

#include "core/context.h"
#include "jsonapi/members.h"

namespace kelmar {

// SHA-256, as 64 lower-case hex digits, of "datos" written canonically
// (members sorted by name, no blanks, whole numbers as integers: 1.0 is 1).
// An absent "datos" digests as null.
std::string DatosDigest(const MemberReader& root);

struct KeyRow {
  enum Kind {
    kNew,     // no row: the request runs
    kSame,    // same "datos": answer `reply`
    kOther,   // other "datos": refuse, write nothing
    kLegacy,  // rows without a digest only
  };
  Kind kind = kNew;
  std::string reply;
};

// Reads the rows of (`kofu`, `key`) for command `consulta`, the key
// compared with letter case. With `locking`
// the read holds update and range locks to the end of the caller's
// transaction, so a concurrent copy of the request waits here until the
// first commits. Returns false when the query failed.
bool ReadKeyRow(const Context& ctx, std::string_view consulta,
                std::string_view kofu, std::string_view key,
                std::string_view digest, bool locking, KeyRow* row);

// What a command writes with its rows, inside its transaction.
struct KeyRecord {
  std::string_view consulta;
  std::string_view kofu;
  std::string_view uuid;  // as sent, trimmed
  std::string_view hora;  // hh:mm:ss
  std::string_view nudo;  // the order's number; empty for a payment
  std::string_view digest;
  std::string_view reply;
};

// "INSERT INTO PDAUUID ..." of `record`, every text quoted.
std::string KeyRowInsert(const KeyRecord& record);

}  // namespace kelmar

#endif  // KELMAR_JSONAPI_REQUEST_KEYS_H_
