/*
 * Lists and edits the PDAMAQ rows whose SISTEMA is empty or null. A GET reads them through a
 * cursor and renders one form holding every row plus five blank ones, its fields numbered by row
 * index, each stored row keeping its id and the values it was shown with in hidden fields. A POST
 * rebuilds the rows from those fields (RowsOf), MachineChanges compares sent values with shown
 * ones and yields an INSERT, UPDATE or DELETE for each changed row only, and MachinesPage runs
 * them between BEGIN and COMMIT on the console's connection, rolling back at the first failure.
 * After a save the list is read again so new rows show their ids.
 */
#include "admin/machines_page.h"

#include <cctype>
#include <cstdlib>

#include "admin/console_http.h"
#include "admin/routes.h"
#include "db/cursor.h"
#include "db/sql_helpers.h"
#include "db/sql_text.h"
#include "platform/text1252.h"

namespace kelmar {
namespace {

// The widths match the inputs' maxlength (3 and 50) and MachineChanges' error text; kEmptyRows
// blank rows are appended at every render for new devices.
constexpr size_t kUserWidth = 3;
constexpr size_t kMachineWidth = 50;
constexpr int kEmptyRows = 5;

std::string Html(std::string_view cp1252) {
  return HtmlEscape(Cp1252ToUtf8(cp1252));
}

// Texts reach SQL only as literals built by SqlLiteral; ids are inserted as raw text, which is why
// they must pass AllDigits.
std::string Quote(const std::string& text) { return SqlLiteral(Value(text)); }

bool AllDigits(const std::string& text) {
  // Empty text and texts over 18 characters are refused; 18 digits stay below the largest signed
  // 64-bit integer.
  if (text.empty() || text.size() > 18) return false;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

std::string ValueText(const Value& v) {
  // A numeric id is printed without its fraction, e.g. 42.0 gives "42"; a value that is neither
  // number nor text gives "", which Render treats as a row without id.
  if (v.is_number()) return std::to_string(static_cast<long long>(v.number()));
  return v.is_text() ? v.text() : std::string();
}

// The rows of this system, by id.
bool LoadRows(const Context& ctx, std::vector<MachineRow>* out,
              std::string* error) {
  RecordArray rows;
  bool found = false;
  Cursor c = CREARCURSOR(
      ctx, &rows,
      "SELECT IDPDAMAQ,USUARIO,MAQUINA FROM PDAMAQ WITH (NOLOCK) WHERE "
      "COALESCE(SISTEMA,'')='' ORDER BY IDPDAMAQ",
      &found, error);
  // False only when the cursor does not open, with the reason left in *error by CREARCURSOR; rows
  // are appended to *out, which is not cleared.
  if (!c.open()) return false;
  // found tells whether the first row was fetched; SKIPSQL returning 1 means the next row is now
  // in rows, any other value ends the loop.
  while (found) {
    MachineRow r;
    r.id = ValueText(VCC(rows, "IDPDAMAQ"));
    // The trimmed values are stored both as shown and as original, so a row the operator leaves
    // alone produces no statement.
    r.user = r.orig_user = Trim(ValueText(VCC(rows, "USUARIO")));
    r.machine = r.orig_machine = Trim(ValueText(VCC(rows, "MAQUINA")));
    out->push_back(std::move(r));
    found = SKIPSQL(c, &rows) == 1;
  }
  LIBERACURSOR(c);
  return true;
}

std::string Field(const ConsoleRequest& request, const std::string& name) {
  auto it = request.fields.find(name);
  return it == request.fields.end() ? std::string() : it->second;
}

std::vector<MachineRow> RowsOf(const ConsoleRequest& request) {
  std::vector<MachineRow> rows;
  // "filas" is the number of indexed rows the form holds (Render writes loaded plus blank rows).
  // It is clamped to 0..10000; a missing or non-numeric value gives no rows and hence no changes.
  long n = std::strtol(Field(request, "filas").c_str(), nullptr, 10);
  if (n < 0) n = 0;
  if (n > 10000) n = 10000;
  for (long i = 0; i < n; ++i) {
    std::string k = std::to_string(i);
    MachineRow r;
    r.id = Field(request, "id_" + k);
    // Fields arrive as UTF-8 and are turned back into code page 1252 and trimmed, so they compare
    // with LoadRows' values byte for byte. A missing "id_k" leaves the id empty and the row counts
    // as new.
    r.orig_user = Trim(Utf8ToCp1252(Field(request, "orig_usuario_" + k)));
    r.orig_machine = Trim(Utf8ToCp1252(Field(request, "orig_maquina_" + k)));
    r.user = Trim(Utf8ToCp1252(Field(request, "usuario_" + k)));
    r.machine = Trim(Utf8ToCp1252(Field(request, "maquina_" + k)));
    rows.push_back(std::move(r));
  }
  return rows;
}

std::string Render(const ConsoleRequest& request,
                   const std::vector<MachineRow>& rows,
                   const std::string& message_html) {
  // message_html is inserted as it is; callers escape it.
  std::string body = message_html;
  body +=
      "<form method=\"post\" action=\"/maquinas\"><input type=\"hidden\" "
      "name=\"csrf\" value=\"" +
      HtmlEscape(request.csrf) +
      "\"><input type=\"hidden\" name=\"filas\" value=\"" +
      std::to_string(rows.size() + kEmptyRows) +
      "\"><table id=\"maquinas\"><thead><tr><th>Usuario</th><th>N\xC3\xBAmero "
      "de M\xC3\xA1quina</th><th></th></tr></thead><tbody>\n";
  auto row_html = [&](size_t i, const MachineRow& r) {
    std::string k = std::to_string(i);
    std::string out = "<tr><td><input type=\"text\" name=\"usuario_" + k +
                      "\" maxlength=\"3\" size=\"4\" value=\"" + Html(r.user) +
                      "\"></td><td><input type=\"text\" name=\"maquina_" + k +
                      "\" maxlength=\"50\" size=\"40\" value=\"" +
                      Html(r.machine) + "\">";
    // Only stored rows get hidden fields; without "id_k" RowsOf reads the row as new. The delete
    // button is type "button" and does not submit the form.
    if (!r.id.empty()) {
      out += "<input type=\"hidden\" name=\"id_" + k + "\" value=\"" +
             HtmlEscape(r.id) +
             "\"><input type=\"hidden\" name=\"orig_usuario_" + k +
             "\" value=\"" + Html(r.orig_user) +
             "\"><input type=\"hidden\" name=\"orig_maquina_" + k +
             "\" value=\"" + Html(r.orig_machine) + "\">";
    }
    out +=
        "</td><td><button type=\"button\" data-accion=\"eliminar-fila\" "
        "title=\"Eliminar la maquina iluminada...\" data-pregunta=\"Desea "
        "borrar esta m\xC3\xA1quina de las v\xC3\xA1lidas instaladas?\">"
        "Eliminar m\xC3\xA1quina</button></td></tr>\n";
    return out;
  };
  // Blank rows are numbered after the loaded ones: 3 loaded rows give blank indices 3..7 and
  // "filas" 8.
  for (size_t i = 0; i < rows.size(); ++i) body += row_html(i, rows[i]);
  for (int e = 0; e < kEmptyRows; ++e) {
    body += row_html(rows.size() + e, MachineRow());
  }
  body +=
      "</tbody></table><div class=\"barra\"><button type=\"button\" "
      "data-accion=\"agregar-filas\">Agregar 5 filas</button><a "
      "class=\"boton\" href=\"/\">Salir</a><button type=\"submit\" "
      "name=\"guardar\" value=\"1\">Guardar</button></div></form>";
  return ConsoleLayout("M\xC3\xA1quinas registradas...", body);
}

}  // namespace

bool MachineChanges(const std::vector<MachineRow>& rows,
                    std::vector<std::string>* statements, std::string* error) {
  // Checks run per row in order (half filled, too long, bad id) and the first failing row stops
  // the scan with its 1-based number, index 0 being "Fila 1"; callers drop *statements on false.
  for (size_t i = 0; i < rows.size(); ++i) {
    const MachineRow& r = rows[i];
    std::string n = std::to_string(i + 1);
    if (r.user.empty() != r.machine.empty()) {
      *error =
          "Fila " + n + ": " +
          (r.user.empty() ? "falta el usuario" : "falta la m\xC3\xA1quina");
      return false;
    }
    // Lengths are counted in bytes of code page 1252 text, one byte per character.
    if (r.user.size() > kUserWidth || r.machine.size() > kMachineWidth) {
      *error = "Fila " + n +
               ": el usuario tiene hasta 3 caracteres y la "
               "m\xC3\xA1quina hasta 50";
      return false;
    }
    if (!r.id.empty() && !AllDigits(r.id)) {
      *error = "Fila " + n + ": identificador no v\xC3\xA1lido";
      return false;
    }
    // Decision per row: no id and both empty is an unused blank row and skipped; no id and filled
    // inserts with SISTEMA ''; an id with both emptied deletes; an id with changed values updates;
    // an id with unchanged values yields nothing. The SISTEMA condition keeps DELETE and UPDATE
    // off rows of other systems even when an id points at one.
    if (r.id.empty()) {
      if (r.user.empty()) continue;
      statements->push_back(
          "INSERT INTO PDAMAQ (MAQUINA,USUARIO,SISTEMA) VALUES (" +
          Quote(r.machine) + "," + Quote(r.user) + ",'')");
    } else if (r.user.empty()) {
      statements->push_back("DELETE FROM PDAMAQ WHERE IDPDAMAQ=" + r.id +
                            " AND COALESCE(SISTEMA,'')=''");
    } else if (r.user != r.orig_user || r.machine != r.orig_machine) {
      statements->push_back("UPDATE PDAMAQ SET USUARIO=" + Quote(r.user) +
                            ",MAQUINA=" + Quote(r.machine) +
                            " WHERE IDPDAMAQ=" + r.id +
                            " AND COALESCE(SISTEMA,'')=''");
    }
  }
  return true;
}

ConsoleResponse MachinesPage(ConsoleEnv& env, const ConsoleRequest& request) {
  const Context& ctx = *env.ctx;
  ConsoleResponse response;
  std::string error;
  if (request.method == "POST") {
    std::vector<MachineRow> rows = RowsOf(request);
    std::vector<std::string> statements;
    // A refused row is shown again with the operator's rows and status 400; no statement has run.
    if (!MachineChanges(rows, &statements, &error)) {
      response.status = 400;
      response.body = Render(
          request, rows, "<p class=\"error\">" + HtmlEscape(error) + "</p>");
      return response;
    }
    bool ok = EJECUTESQL(ctx, "BEGIN TRANSACTION", &error);
    // The loop stops at the first failing statement, leaving its reason in error.
    for (size_t i = 0; ok && i < statements.size(); ++i) {
      ok = EJECUTESQL(ctx, statements[i], &error);
    }
    if (ok) ok = EJECUTESQL(ctx, "COMMIT TRANSACTION", &error);
    if (!ok) {
      std::string text = "Transaccion Deshecha\n" + error;
      // When the rollback itself fails, the message shown is replaced by a fixed one.
      if (!EJECUTESQL(ctx, "ROLLBACK TRANSACTION")) {
        text = "ERROR.x AL INTENTAR DESHACER LA TRANSACCION\r\nROLLBACK 306";
      }
      ConsoleJournal(env, request.client_ip, "Maquinas: transaccion deshecha");
      response.status = 500;
      std::string html = HtmlEscape(Cp1252ToUtf8(text));
      // Escaping comes first so the inserted <br> tags survive; "\r\n" is replaced before "\n" so
      // each Windows line break becomes one <br> and no stray "\r" is left.
      html = ReplaceAllOf(html, "\r\n", "<br>");
      html = ReplaceAllOf(html, "\n", "<br>");
      // The operator's rows, not a fresh read, are shown again so the edits are not lost.
      response.body =
          Render(request, rows, "<p class=\"error\">" + html + "</p>");
      return response;
    }
    ConsoleJournal(env, request.client_ip,
                   "Maquinas grabadas (" + std::to_string(statements.size()) +
                       " cambios)");
    // Read again after the commit so inserted rows carry their new ids and the originals match
    // what is stored.
    std::vector<MachineRow> fresh;
    LoadRows(ctx, &fresh, &error);
    response.body = Render(request, fresh,
                           "<p class=\"ok\" id=\"resultado\">Su "
                           "configuraci\xC3\xB3n de maquinas/usarios ya fue "
                           "grabada</p>");
    return response;
  }
  std::vector<MachineRow> rows;
  // The GET path: a read failure gives a 500 page with the error and no form.
  if (!LoadRows(ctx, &rows, &error)) {
    response.status = 500;
    response.body = ConsoleLayout(
        "M\xC3\xA1quinas registradas...",
        "<p class=\"error\">" + HtmlEscape(Cp1252ToUtf8(error)) + "</p>");
    return response;
  }
  response.body = Render(request, rows, "");
  return response;
}

}  // namespace kelmar
