/*
 * Reads, checks and saves the sellers' order numbering shown on the "Numeraciones" tab of the
 * settings form. LoadSellerNumbering combines active sellers (TABFU) with VENDEDORYNOTA: a row
 * marked 'nmbr-fixed' supplies a prefix and a number from ULTIMONUMEROCONPREFIJO, otherwise the
 * seller's greatest NUMERONVV is shown. PostedNumbering turns the tab's parallel nv_* fields back
 * into edits; SaveNumbering compares them with a fresh load and, in one transaction, checks each
 * changed number with NumberRefusal, marks the seller's current 'nmbr-fixed' row 'nmbr-histo' and
 * inserts the new one. RenderNumberingTab draws the rows with errors keyed by trimmed seller code.
 */
#include "admin/numbering_table.h"

#include <map>

#include "admin/settings_form.h"
#include "db/cursor.h"
#include "db/record_array.h"
#include "db/sql_helpers.h"
#include "db/sql_text.h"
#include "orders/numbering.h"
#include "platform/text1252.h"

namespace kelmar {

namespace {

std::string Quoted(std::string_view text) {
  return SqlLiteral(Value(std::string(text)));
}

std::string Html(std::string_view cp1252) {
  return HtmlEscape(Cp1252ToUtf8(cp1252));
}

}  // namespace

// Runs sql and appends, for each row, the named columns as text to *out, which is not cleared. A
// cursor that does not open gives false with its message, or a fixed text when it gave none.
bool ReadTextRows(Context& ctx, const std::string& sql,
                  const std::vector<std::string>& columns,
                  std::vector<std::vector<std::string>>* out,
                  std::string* error) {
  RecordArray rows;
  bool found = false;
  std::string failure;
  Cursor cursor = CREARCURSOR(ctx, &rows, sql, &found, &failure);
  if (!cursor.open()) {
    *error = failure.empty() ? "no se pudo leer la base de datos" : failure;
    return false;
  }
  // found says whether the first row was fetched; each SKIPSQL above 0 brings the next one into
  // rows.
  for (bool more = found; more; more = SKIPSQL(cursor, &rows) > 0) {
    std::vector<std::string> row;
    for (const std::string& c : columns) row.push_back(VCC(rows, c).text());
    out->push_back(std::move(row));
  }
  LIBERACURSOR(cursor);
  return true;
}

bool LoadSellerNumbering(Context& ctx, std::vector<SellerNumbering>* rows,
                         std::string* error) {
  // Only active sellers, by code. Failing that read fails the load; the next two reads keep their
  // errors apart, so a failure there leaves sellers without prefix or number instead of stopping
  // the page.
  rows->clear();
  std::vector<std::vector<std::string>> sellers, fixed, greatest;
  if (!ReadTextRows(
          ctx,
          "SELECT KOFU,NOKOFU FROM TABFU WITH (NOLOCK) WHERE INACTIVO=0 "
          "ORDER BY KOFU",
          {"KOFU", "NOKOFU"}, &sellers, error)) {
    return false;
  }
  // Two reads for the whole table instead of two per seller.
  std::string ignored;
  ReadTextRows(ctx,
               "SELECT VENDEDOR,PREFIJO FROM VENDEDORYNOTA WITH (NOLOCK) WHERE "
               "NUMEROFCV='nmbr-fixed'",
               {"VENDEDOR", "PREFIJO"}, &fixed, &ignored);
  ReadTextRows(
      ctx,
      "SELECT VENDEDOR,MAX(NUMERONVV) AS NUMERO FROM VENDEDORYNOTA WITH "
      "(NOLOCK) GROUP BY VENDEDOR",
      {"VENDEDOR", "NUMERO"}, &greatest, &ignored);
  std::map<std::string, std::string> prefix_of, greatest_of;
  // Keys are trimmed codes so padded codes match; rows with a blank prefix are skipped, and
  // emplace keeps the first prefix read when a seller has several fixed rows.
  for (const auto& f : fixed) {
    std::string prefix = Trim(f[1]);
    if (!prefix.empty()) prefix_of.emplace(Trim(f[0]), prefix);
  }
  for (const auto& g : greatest) greatest_of[Trim(g[0])] = Trim(g[1]);

  // Per seller, a fixed prefix wins: the number comes from ULTIMONUMEROCONPREFIJO with that
  // prefix. Otherwise the greatest number goes through VALCARNUDO, or kEmptyGreatestNumber stands
  // in when it is empty; a seller found in neither keeps both empty. Both are then right-padded to
  // kNumberWidth.
  for (const auto& s : sellers) {
    SellerNumbering row;
    // Code and name stay untrimmed in the row; the code is trimmed for lookups and rendering.
    row.code = s[0];
    row.name = s[1];
    std::string code = Trim(s[0]);
    auto p = prefix_of.find(code);
    auto g = greatest_of.find(code);
    if (p != prefix_of.end()) {
      row.number = ULTIMONUMEROCONPREFIJO(ctx, code, p->second);
      row.prefix = p->second;
    } else if (g != greatest_of.end()) {
      row.number = g->second.empty() ? std::string(kEmptyGreatestNumber)
                                     : VALCARNUDO(g->second, kNumberWidth);
    }
    row.number = PadRight(row.number, kNumberWidth);
    row.prefix = PadRight(row.prefix, kNumberWidth);
    rows->push_back(std::move(row));
  }
  return true;
}

// Returns "" when the number is free, otherwise a UTF-8 reason. It checks this seller's
// VENDEDORYNOTA rows, then the company's NVV documents in MAEEDO; a read that fails also returns a
// reason, so the save stops rather than write an unchecked number.
std::string NumberRefusal(Context& ctx, const std::string& seller,
                          const std::string& number,
                          const std::string& company) {
  std::vector<std::vector<std::string>> found;
  std::string error;
  // Read without the no-lock hint: inside the save's transaction this sees
  // the rows written by it and waits for other writers.
  if (!ReadTextRows(
          ctx,
          "SELECT TOP 1 NUMERONVV FROM VENDEDORYNOTA WHERE VENDEDOR=" +
              Quoted(seller) + " AND NUMERONVV=" + Quoted(number),
          {"NUMERONVV"}, &found, &error)) {
    return "No se pudo comprobar el número " + Cp1252ToUtf8(number) + ": " +
           Cp1252ToUtf8(error);
  }
  if (!found.empty()) {
    return "El número " + Cp1252ToUtf8(number) +
           " ya fue usado por este vendedor en preventas, no puede "
           "reutilizarlo";
  }
  // found is still empty here, so any row now comes from this second read.
  if (!ReadTextRows(
          ctx,
          "SELECT TOP 1 NUDO FROM MAEEDO WITH (NOLOCK) WHERE EMPRESA=" +
              Quoted(company) + " AND TIDO='NVV' AND NUDO=" + Quoted(number),
          {"NUDO"}, &found, &error)) {
    return "No se pudo comprobar el número " + Cp1252ToUtf8(number) + ": " +
           Cp1252ToUtf8(error);
  }
  if (!found.empty()) {
    return "El número " + Cp1252ToUtf8(number) +
           " ya fue usado en el sistema, no puede reutilizarlo";
  }
  return "";
}

std::vector<NumberingEdit> PostedNumbering(
    const ConsoleRequest& request, std::map<size_t, std::string>* errors) {
  // Fields sent more than once arrive in request.lists; a form with a single seller sends each
  // field once, so it is looked up in request.fields as well.
  auto list = [&](const char* name) {
    auto it = request.lists.find(name);
    if (it != request.lists.end()) return it->second;
    auto one = request.fields.find(name);
    return one == request.fields.end() ? std::vector<std::string>()
                                       : std::vector<std::string>{one->second};
  };
  std::vector<std::string> codes = list("nv_codigo");
  std::vector<std::string> numbers = list("nv_numero");
  std::vector<std::string> prefixes = list("nv_prefijo");
  std::vector<NumberingEdit> edits;
  // Lists are matched by position and the codes decide the count; a shorter numbers or prefixes
  // list gives empty text. A value PostedText refuses records its reason under the row's index,
  // and the edit is still added.
  for (size_t i = 0; i < codes.size(); ++i) {
    NumberingEdit e;
    std::string reason;
    std::string number = i < numbers.size() ? numbers[i] : "";
    std::string prefix = i < prefixes.size() ? prefixes[i] : "";
    if (!PostedText(codes[i], &e.code, &reason) ||
        !PostedText(number, &e.number, &reason) ||
        !PostedText(prefix, &e.prefix, &reason)) {
      (*errors)[i] = reason;
    }
    e.code = Trim(e.code);
    edits.push_back(std::move(e));
  }
  return edits;
}

NumberingResult SaveNumbering(Context& ctx, const std::string& company,
                              const std::vector<NumberingEdit>& edits) {
  NumberingResult result;
  std::vector<SellerNumbering> current;
  std::string error;
  // Current values are read again here rather than taken from the form, so changes are judged
  // against the database.
  if (!LoadSellerNumbering(ctx, &current, &error)) {
    result.message = "No se pudo leer los vendedores: " + Cp1252ToUtf8(error);
    return result;
  }
  std::map<std::string, const SellerNumbering*> by_code;
  for (const SellerNumbering& s : current) by_code[Trim(s.code)] = &s;

  struct Change {
    std::string code;
    std::string number;
    std::string prefix;
  };
  std::vector<Change> changes;
  std::map<std::string, int> seen;
  for (const NumberingEdit& e : edits) {
    // A code seen twice marks the repeat; the first occurrence is still compared, but any row
    // error stops the save below.
    if (++seen[e.code] > 1) {
      result.row_errors[e.code] = "Vendedor repetido";
      continue;
    }
    auto it = by_code.find(e.code);
    if (it == by_code.end()) {
      result.row_errors[e.code] = "Vendedor inexistente o inactivo";
      continue;
    }
    const SellerNumbering& now = *it->second;
    bool number_changed = Trim(e.number) != Trim(now.number);
    bool prefix_changed = Trim(e.prefix) != Trim(now.prefix);
    // Rows equal to the stored ones, after trimming both sides, are skipped.
    if (!number_changed && !prefix_changed) continue;
    result.changed = true;
    // The change keeps the stored number unless the number was edited, in which case the posted
    // one passes through VALCARNUDO; the prefix is always the posted one, trimmed.
    Change c{e.code, Trim(now.number), Trim(e.prefix)};
    if (number_changed) c.number = VALCARNUDO(e.number, kNumberWidth);
    if (c.number.size() > kNumberWidth) {
      result.row_errors[e.code] = "La numeración admite hasta 10 caracteres";
    } else if (c.prefix.size() > kNumberWidth) {
      result.row_errors[e.code] = "El prefijo admite hasta 10 caracteres";
    } else {
      changes.push_back(std::move(c));
    }
  }
  // Any row error stops before anything is written, and every marked seller is reported at once.
  if (!result.row_errors.empty()) {
    result.message =
        "No se grabaron las numeraciones; corrija los vendedores marcados";
    return result;
  }
  // Nothing changed: saved stays false and the message empty.
  if (changes.empty()) return result;

  // Every check and write in one transaction: a refusal or a failed
  // statement takes back the rows already written for other sellers.
  auto fail = [&](const std::string& code, const std::string& reason) {
    // Rolls back, records the reason under the seller's code and returns a copy of result, so each
    // caller ends the save with "return fail(...)".
    EJECUTESQL(ctx, "ROLLBACK TRANSACTION");
    result.row_errors[code] = reason;
    result.message =
        "Existieron problemas al grabar numeración, corrija y "
        "reintente (vendedor " +
        Cp1252ToUtf8(code) + ": " + reason +
        "). No se grabó ninguna numeración.";
    return result;
  };
  if (!EJECUTESQL(ctx, "BEGIN TRANSACTION", &error)) {
    result.message =
        "Existieron problemas al grabar numeración, corrija y "
        "reintente (" +
        Cp1252ToUtf8(error) + ")";
    return result;
  }
  // Per change: the number is checked first, then the seller's current fixed row becomes history
  // and the new fixed row is inserted, so the earlier numbering stays in the table.
  for (const Change& c : changes) {
    std::string refusal = NumberRefusal(ctx, c.code, c.number, company);
    if (!refusal.empty()) return fail(c.code, refusal);
    std::string code = Quoted(c.code);
    if (!EJECUTESQL(ctx,
                    "UPDATE VENDEDORYNOTA SET NUMEROFCV='nmbr-histo' WHERE "
                    "VENDEDOR=" +
                        code + " AND NUMEROFCV='nmbr-fixed' ",
                    &error) ||
        !EJECUTESQL(ctx,
                    "INSERT INTO VENDEDORYNOTA (VENDEDOR,NUMERONVV,NUMEROFCV,"
                    "PREFIJO) VALUES (" +
                        code + "," + Quoted(c.number) + ",'nmbr-fixed'," +
                        Quoted(c.prefix) + ") ",
                    &error)) {
      return fail(c.code, Cp1252ToUtf8(error));
    }
  }
  if (!EJECUTESQL(ctx, "COMMIT TRANSACTION", &error)) {
    // A failed commit is reported against the first changed seller, the transaction being shared
    // by all of them.
    return fail(changes.front().code, Cp1252ToUtf8(error));
  }
  result.saved = true;
  result.message = "Numeraciones fueron grabadas con éxito";
  return result;
}

// errors are keyed by trimmed seller code, as SaveNumbering's row_errors are; message is already
// UTF-8 and only escaped, while the rows' code page 1252 texts are converted.
std::string RenderNumberingTab(const std::vector<SellerNumbering>& rows,
                               const std::map<std::string, std::string>& errors,
                               const std::string& message) {
  std::string out =
      "<fieldset class=\"pestana\" id=\"pestana-numeraciones\"><legend>"
      "Numeraciones</legend>\n";
  if (!message.empty()) {
    out += "<p class=\"mensaje\" title=\"ATENCION\">" + HtmlEscape(message) +
           "</p>\n";
  }
  out +=
      "<table class=\"numeraciones\"><tr><th>Cod.</th><th>Vendedor</th>"
      "<th>Numeración</th><th>Prefijo</th></tr>\n";
  for (const SellerNumbering& r : rows) {
    std::string code = Trim(r.code);
    bool prefixed = !Trim(r.prefix).empty();
    // Every row repeats the names nv_codigo, nv_numero and nv_prefijo, so the form posts them as
    // lists in row order for PostedNumbering. Only rows with a prefix get the data-pregunta
    // question.
    out +=
        "<tr><td>" + Html(code) +
        "<input type=\"hidden\" name=\"nv_codigo\" value=\"" + Html(code) +
        "\"></td><td>" + Html(r.name) +
        "</td><td><input type=\"text\" name=\"nv_numero\" maxlength=\"10\" "
        "value=\"" +
        Html(Trim(r.number)) + "\"" +
        (prefixed ? " data-pregunta=\"La numeración que se suguiere está "
                    "antecedida por el prefijo.&#13;&#10;Se desplegará una "
                    "numeración próxima de acuerdo a esta situación.&#13;&#10;"
                    "&#13;&#10;Desea cambiar manualmente la numeración?\""
                  : "") +
        "></td><td><input type=\"text\" name=\"nv_prefijo\" "
        "maxlength=\"10\" value=\"" +
        Html(Trim(r.prefix)) + "\">";
    auto e = errors.find(code);
    if (e != errors.end()) {
      out += " <span class=\"error\">" + HtmlEscape(e->second) + "</span>";
    }
    out += "</td></tr>\n";
  }
  // The fieldset has no form of its own; formaction makes this button post the enclosing form to
  // "/configuracion/numeraciones".
  out +=
      "</table>\n<p><button type=\"submit\" class=\"actualizar-numeraciones\" "
      "formaction=\"/configuracion/numeraciones\">Actualizar numeraciones "
      "</button></p>\n</fieldset>\n";
  return out;
}

}  // namespace kelmar
