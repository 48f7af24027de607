#include "jsonapi/request_keys.h"

#include <openssl/evp.h>

#include <cmath>
#include <cstdint>

#include "db/cursor.h"
#include "db/record_array.h"
#include "db/sql_helpers.h"
#include "db/sql_text.h"
#include "platform/text1252.h"

namespace kelmar {
namespace {

// `value` with every whole number written as an integer: a client that
// writes 1 as 1.0 on its retry (PHP's json_encode of a float) sends the
// same order.
nlohmann::json WholeNumbersAsIntegers(const nlohmann::json& value) {
  if (value.is_number_float()) {
    double d = value.get<double>();
    // Below 2^53 every whole double is exact as an integer.
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e15) {
      return static_cast<int64_t>(d);
    }
    return value;
  }
  if (value.is_number_unsigned()) {
    uint64_t u = value.get<uint64_t>();
    if (u <= static_cast<uint64_t>(INT64_MAX)) return static_cast<int64_t>(u);
    return value;
  }
  if (!value.is_structured()) return value;
  nlohmann::json out =
      value.is_array() ? nlohmann::json::array() : nlohmann::json::object();
  if (value.is_array()) {
    for (const nlohmann::json& item : value) {
      out.push_back(WholeNumbersAsIntegers(item));
    }
  } else {
    for (auto it = value.begin(); it != value.end(); ++it) {
      out[it.key()] = WholeNumbersAsIntegers(it.value());
    }
  }
  return out;
}

}  // namespace

std::string DatosDigest(const MemberReader& root) {
  const nlohmann::json* datos = root.Raw("datos");
  // nlohmann keeps members in a sorted map: dump() is canonical. The tree
  // came from valid UTF-8, so the replacement never applies; it only keeps
  // dump() from throwing.
  std::string text =
      datos == nullptr
          ? std::string("null")
          : WholeNumbersAsIntegers(*datos).dump(
                -1, ' ', false, nlohmann::json::error_handler_t::replace);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0x0f];
  }
  return hex;
}

bool ReadKeyRow(const Context& ctx, std::string_view consulta,
                std::string_view kofu, std::string_view key,
                std::string_view digest, bool locking, KeyRow* row) {
  *row = KeyRow{};
  std::string sql =
      std::string("SELECT UUID,DATOSSHA,RESPUESTA FROM PDAUUID") +
      (locking ? " WITH (UPDLOCK, HOLDLOCK)" : " WITH (NOLOCK)") +
      " WHERE KOFU=" + SqlLiteral(Value(kofu)) +
      " AND UUID=" + SqlLiteral(Value(key)) +
      " AND COALESCE(CONSULTA,'ENVIANVV')=" + SqlLiteral(Value(consulta)) +
      " ORDER BY IDUUID";
  RecordArray rows;
  bool found = false;
  Cursor cursor = CREARCURSOR(ctx, &rows, sql, &found);
  if (!cursor.open()) return false;
  bool legacy = false;
  for (bool more = found; more; more = SKIPSQL(cursor, &rows) > 0) {
    // The column compares without letter case; a shop's keys do not
    // ("ord-7" and "ORD-7" are two orders).
    if (Trim(VCC(rows, "UUID").text()) != key) continue;
    std::string stored = Trim(VCC(rows, "DATOSSHA").text());
    if (stored.empty()) {
      legacy = true;
      continue;
    }
    // The first row with a digest decides: later ones (a split order's
    // second row) repeat it.
    if (row->kind != KeyRow::kNew) continue;
    if (stored == digest) {
      row->kind = KeyRow::kSame;
      row->reply = VCC(rows, "RESPUESTA").text();
    } else {
      row->kind = KeyRow::kOther;
    }
  }
  LIBERACURSOR(cursor);
  if (row->kind == KeyRow::kNew && legacy) row->kind = KeyRow::kLegacy;
  return true;
}

std::string KeyRowInsert(const KeyRecord& r) {
  std::string sql =
      "INSERT INTO PDAUUID (KOFU,UUID,FECHA,HORA,NUDO,CONSULTA,DATOSSHA,"
      "RESPUESTA) VALUES (";
  sql.append(SqlLiteral(Value(r.kofu))).append(",");
  sql.append(SqlLiteral(Value(r.uuid))).append(",getdate(),");
  sql.append(SqlLiteral(Value(r.hora))).append(",");
  sql.append(r.nudo.empty() ? std::string("NULL") : SqlLiteral(Value(r.nudo)));
  sql.append(",").append(SqlLiteral(Value(r.consulta)));
  sql.append(",").append(SqlLiteral(Value(r.digest)));
  sql.append(",").append(SqlLiteral(Value(r.reply))).append(")");
  return sql;
}

}  // namespace kelmar
