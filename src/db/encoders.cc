/*
 * Turns query results into reply text, either delimited device-protocol lines or JSON, and builds
 * the JSON API's standard envelope. Each Value is turned into text by a per-format helper chosen
 * by the value's kind. The cursor encoders take the first row as already fetched when `found` is
 * set. They read each row with VCT, move on with SKIPSQL until it returns 0, and call LIBERACURSOR
 * on every path, including the no-rows early return. GENERARESPUESTAARRAY instead walks a
 * MemoryTable and never touches a cursor.
 */
#include "db/encoders.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/conventions.h"
#include "db/encoders_text.h"
#include "db/sql_text.h"
#include "platform/text1252.h"

namespace kelmar {
namespace {

// NumberText may write a comma as decimal point; replacing every "," with "." gives the dotted
// form that delimited and JSON replies share.
std::string NumberDot(const Value& v) {
  return ReplaceAllOf(NumberText(v.number(), v.decimals()), ",", ".");
}

// Text of a value in GENERARESPUESTA's rows.
std::string RespuestaValueText(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kText:
      return ReplaceAllOf(v.text(), "\"", "&#34;");
    case Value::Kind::kNumber:
      return NumberDot(v);
    case Value::Kind::kDate: {
      std::string d = DTOC(v.date());
      // Keeps the first two characters of DTOC's text and the two that follow its first separator,
      // dropping the rest.
      return d.substr(0, 2) + "/" + d.substr(3, 2);
    }
    case Value::Kind::kLogical:
      return v.logical() ? "1" : "0";
    case Value::Kind::kNil:
      break;
  }
  return std::string();
}

// Type code for the in-memory table. It is judged from a sample value, since a MemoryTable carries
// no column descriptions. A nil or text sample falls through to `width`.
std::string TypeCode(const Value& v, int width) {
  if (v.is_date()) return "5";
  if (v.is_number()) return "11";
  return std::to_string(width);
}

// A cursor column's code comes from the statement's description of it,
// never from a value: devices read fields by position, so the type line of
// a reply must not change with the rows (or their absence).
std::string TypeCode(const ColumnEntry& column) {
  if (column.type_letter == 'D') return "5";
  if (column.type_letter == 'N') return "11";
  return std::to_string(column.width);
}

// "1,234.5": the number with its significant decimals (at most three) and
// its whole part grouped by thousands.
std::string GroupedNumber(double n) {
  // Drops the sign before grouping so that "-" never counts as a digit. Grouping starts a comma
  // wherever the digits left to write are a multiple of three. For example, "1234567" becomes
  // "1,234,567".
  std::string text = Trim(NUMSINDEC(n));
  std::string sign;
  if (!text.empty() && text[0] == '-') {
    sign = "-";
    text.erase(0, 1);
  }
  size_t dot = text.find('.');
  std::string whole = text.substr(0, dot);
  std::string rest = dot == std::string::npos ? "" : text.substr(dot);
  std::string grouped;
  for (size_t i = 0; i < whole.size(); ++i) {
    if (i > 0 && (whole.size() - i) % 3 == 0) grouped += ',';
    grouped += whole[i];
  }
  return sign + grouped + rest;
}

std::string ArrayValueText(const Value& v) {
  if (v.is_number()) return GroupedNumber(v.number());
  return RespuestaValueText(v);
}

std::string JsonMember(const std::string& name, const std::string& value) {
  return "\"" + name + "\":\"" + HTMLENCODE(Trim(value)) + "\"";
}

// One JSON object of the current row of `rows` (every value read).
std::string JsonObject(RecordArray* rows) {
  // Reads the current row's values into `rows` before any entry is used. Both JSON cursor encoders
  // rely on this call for every row, including the first.
  VCT(*rows);
  std::string obj = "{";
  for (size_t i = 0; i < rows->size(); ++i) {
    if (i > 0) obj += ",";
    // Only the value is trimmed and HTML-encoded; the column name is written as stored.
    obj += JsonMember(rows->entry(i).name, JsonValueText(rows->entry(i).value));
  }
  return obj + "}";
}

}  // namespace

std::string CursorValueText(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kText:
      return v.text();
    case Value::Kind::kNumber:
      return NumberText(v.number(), v.decimals());
    case Value::Kind::kDate:
      return DTOS(v.date());
    case Value::Kind::kLogical:
      return v.logical() ? "1" : "0";
    case Value::Kind::kNil:
      break;
  }
  return std::string();
}

std::string JsonValueText(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kText:
      return v.text();
    case Value::Kind::kNumber:
      return NumberDot(v);
    case Value::Kind::kDate:
      // An empty date is sent as an empty string, not passed through DTOS.
      return v.date().empty() ? std::string() : DTOS(v.date());
    case Value::Kind::kLogical:
      return v.logical() ? "true" : "false";
    case Value::Kind::kNil:
      break;
  }
  return std::string();
}

std::string TotalText(double total) {
  // Sums of six-decimal values are rounded back to micro-units first, so
  // 10.00 + 2.05 is 12.05 and not 12.0499999.
  long long micro = std::llround(total * 1e6);
  // Negating in unsigned arithmetic avoids signed overflow for the most negative micro value.
  unsigned long long abs_micro =
      micro < 0 ? 0ULL - static_cast<unsigned long long>(micro)
                : static_cast<unsigned long long>(micro);
  unsigned long long whole = abs_micro / 1000000;
  // Keeps two decimals by truncation. For example, -7.5 gives micro -7500000; 500000 / 10000 is
  // 50, so the result is "-7.50". For 12.059, 59000 / 10000 is 5, so the result is "12.05".
  unsigned long long cents = (abs_micro % 1000000) / 10000;
  std::string out = micro < 0 ? "-" : "";
  out += std::to_string(whole);
  out += ".";
  if (cents < 10) out += "0";
  out += std::to_string(cents);
  return out;
}

void GENERARESPUESTA(Cursor& cursor, RecordArray* rows, bool found,
                     std::string* reply, std::string_view sep, bool totals) {
  size_t n = rows->size();
  // Fills the first row before the names loop, so the loop below must skip its own read once.
  if (found) VCT(*rows);
  std::string first;
  for (size_t i = 0; i < n; ++i) {
    first += rows->entry(i).name;
    first += sep;
  }
  if (totals) {
    for (size_t i = 0; i < n; ++i) {
      // Uses the column's description, so the header is the same whether or not rows follow.
      first += TypeCode(rows->entry(i));
      first += sep;
    }
  }
  // Without rows the reply is only the names (and type codes) line, with no CR LF.
  if (!found) {
    *reply = first;
    LIBERACURSOR(cursor);
    return;
  }
  std::vector<double> sums(n, 0.0);
  std::string body = "\r\n";
  bool more = true;
  bool first_row = true;
  while (more) {
    // The first row was read above; reading it twice would ask the driver
    // for data it has already handed over.
    if (!first_row) VCT(*rows);
    first_row = false;
    for (size_t i = 0; i < n; ++i) {
      const Value& v = rows->entry(i).value;
      body += RespuestaValueText(v);
      body += sep;
      // Sums only values whose kind is number, per column index. A nil in a number column adds
      // nothing.
      if (totals && v.is_number()) sums[i] += v.number();
    }
    body += "\r\n";
    // SKIPSQL returning 0 ends the loop; the rows already written stay in `body`.
    more = SKIPSQL(cursor, rows) != 0;
  }
  if (totals) {
    std::string line;
    for (size_t i = 0; i < n; ++i) {
      char kind = rows->entry(i).type_letter;
      if (kind == 'N') {
        line += TotalText(sums[i]);
      } else if (kind == 'D') {
        line += ">>>>>";
      } else {
        // A text column's totals cell is as many '>' as its width. A negative width is clamped to
        // none.
        line += std::string(
            static_cast<size_t>(std::max(0, rows->entry(i).width)), '>');
      }
      line += sep;
    }
    *reply = first + "\r\n" + line + "\r\n" + body;
  } else {
    *reply = first + body;
  }
  LIBERACURSOR(cursor);
}

void GENERARESPUESTAARRAY(const MemoryTable& table, std::string* reply,
                          std::string_view sep, bool json) {
  size_t n = table.names.size();
  // Rows shorter than `names` read as nil values, which encode as empty text.
  auto cell = [&](const std::vector<Value>& row, size_t i) {
    return i < row.size() ? row[i] : Value();
  };
  if (json) {
    std::string out = "[";
    for (size_t r = 0; r < table.rows.size(); ++r) {
      if (r > 0) out += ",";
      out += "{";
      for (size_t i = 0; i < n; ++i) {
        if (i > 0) out += ",";
        out +=
            JsonMember(table.names[i], JsonValueText(cell(table.rows[r], i)));
      }
      out += "}";
    }
    *reply = FinishJson(out + "]");
    return;
  }
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += table.names[i];
    out += sep;
  }
  for (size_t i = 0; i < n; ++i) {
    // Missing samples or widths fall back to a nil sample and width 0, so the code becomes "0".
    Value sample = i < table.samples.size() ? table.samples[i] : Value();
    int width = i < table.widths.size() ? table.widths[i] : 0;
    out += TypeCode(sample, width);
    out += sep;
  }
  out += "\r\n";
  for (const auto& row : table.rows) {
    for (size_t i = 0; i < n; ++i) {
      out += ArrayValueText(cell(row, i));
      out += sep;
    }
    out += "\r\n";
  }
  *reply = out;
}

void GENERARESPUESTAJSON(Cursor& cursor, RecordArray* rows, bool found,
                         std::string* reply, std::string_view /*sep*/) {
  if (!found) {
    *reply = "{}";
    LIBERACURSOR(cursor);
    return;
  }
  std::string out = "[";
  bool first = true;
  // A do-while is used because `found` guarantees a current row. JsonObject reads it, and SKIPSQL
  // then fetches the next one.
  do {
    if (!first) out += ",";
    first = false;
    out += JsonObject(rows);
  } while (SKIPSQL(cursor, rows) != 0);
  *reply = FinishJson(out + "]");
  LIBERACURSOR(cursor);
}

void GENRESPREGJSON(Cursor& cursor, RecordArray* rows, bool found,
                    std::string* reply, bool totals,
                    std::string_view list_name) {
  if (!found) {
    *reply = "{}";
    LIBERACURSOR(cursor);
    return;
  }
  size_t n = rows->size();
  std::vector<double> sums(n, 0.0);
  std::string objects;
  bool first = true;
  do {
    if (!first) objects += ",";
    first = false;
    objects += JsonObject(rows);
    if (totals) {
      for (size_t i = 0; i < n; ++i) {
        if (rows->entry(i).type_letter == 'N') {
          // Reads the value JsonObject has just fetched for this row. Only columns described as
          // 'N' are summed.
          sums[i] += rows->entry(i).value.number();
        }
      }
    }
  } while (SKIPSQL(cursor, rows) != 0);
  std::string out;
  if (!list_name.empty()) {
    out = " \"" + std::string(list_name) + "\": [" + objects + "]";
  } else {
    out = "[" + objects + "]";
  }
  if (totals && !out.empty()) {
    std::string members;
    for (size_t i = 0; i < n; ++i) {
      if (rows->entry(i).type_letter != 'N') continue;
      if (!members.empty()) members += ",";
      // A totals object holds one member per 'N' column, in column order. Each member is named
      // after its column and holds TotalText's two-decimal text.
      members += JsonMember(rows->entry(i).name, TotalText(sums[i]));
    }
    out += ",\"Totales\": [{" + members + "}]";
  }
  *reply = FinishJson(out);
  LIBERACURSOR(cursor);
}

std::string RESPUESTAV3(std::string_view consulta, double uuid,
                        std::string_view numero, std::string_view codigo,
                        std::string_view mensaje, std::string_view lineas) {
  char id[64];
  // "%.0f" writes the id as a whole number rounded to no decimals, without an exponent, before the
  // text overload builds the reply.
  std::snprintf(id, sizeof(id), "%.0f", uuid);
  return RESPUESTAV3(consulta, std::string_view(id), numero, codigo, mensaje,
                     lineas);
}

std::string RESPUESTAV3(std::string_view consulta, std::string_view uuid,
                        std::string_view numero, std::string_view codigo,
                        std::string_view mensaje, std::string_view lineas) {
  // Plain concatenation in a fixed member order. Every argument is inserted verbatim, so quotes
  // and backslashes must already be escaped by the caller.
  std::string out = "{\"consulta\":\"";
  out += consulta;
  out += "\",\"uuid\":\"";
  out += uuid;
  out += "\",\"numero\":\"";
  out += numero;
  out += "\",\"estado\":{\"codigo\":\"";
  out += codigo;
  out += "\",\"mensaje\":\"";
  out += mensaje;
  out += "\"},\"lineas\":[";
  out += lineas;
  out += "]}";
  return out;
}

}  // namespace kelmar
