/*
 * Builds the console's home page and the JSON it is refreshed with, from shared state only: the
 * start line from the settings, the two log switches, the request-metrics message and the activity
 * table. HomePage renders every activity row still in memory, newest first, and stores the table's
 * last sequence number in data-ultimo. ActivityApi answers a poll with the rows after the number
 * it is given, oldest first, plus a new last number to send next time. Toggle flips one of the two
 * shared switches on a POST, journals the new state and redirects to "/".
 */
#include "admin/home_page.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "admin/console_http.h"
#include "admin/routes.h"
#include "core/activity.h"
#include "core/logs.h"
#include "core/request_metrics.h"
#include "core/settings.h"
#include "jsonapi/json_text.h"
#include "platform/text1252.h"

namespace kelmar {
namespace {

// The program's texts are code page 1252; they are converted to UTF-8 before escaping so the page
// carries UTF-8 throughout.
std::string Html(std::string_view cp1252) {
  return HtmlEscape(Cp1252ToUtf8(cp1252));
}

std::string OnOff(bool on) { return on ? "ON" : "OFF"; }

// The five cells in the order of the table's header and of each JSON row; HomePage and ActivityApi
// both use this, so a polled row matches a rendered one. The detail is trimmed on the right only,
// keeping its leading spaces.
std::vector<std::string> Cells(const ActivityRow& row) {
  return {DTOC(row.fecha), Trim(row.hora), Trim(row.vendedor),
          Trim(row.clienip), TrimRight(row.dato)};
}

// Every POST form carries the request's CSRF token as field "csrf"; the server checks it before
// any page's handler runs.
std::string CsrfField(const ConsoleRequest& request) {
  return "<input type=\"hidden\" name=\"csrf\" value=\"" +
         HtmlEscape(request.csrf) + "\">";
}

// A button in its own POST form.
std::string ActionButton(const ConsoleRequest& request, std::string_view action,
                         std::string_view id, std::string_view label,
                         std::string_view tooltip, std::string_view question) {
  // The confirmation question goes, escaped, into data-pregunta. The action and id are inserted
  // without escaping, so callers pass fixed literals only.
  std::string out = "<form method=\"post\" action=\"" + std::string(action) +
                    "\" data-pregunta=\"" + HtmlEscape(question) + "\">" +
                    CsrfField(request) + "<button type=\"submit\"";
  // An empty id leaves the attribute out.
  if (!id.empty()) out += " id=\"" + std::string(id) + "\"";
  out += " title=\"" + HtmlEscape(tooltip) + "\">" + HtmlEscape(label) +
         "</button></form>";
  return out;
}

ConsoleResponse Toggle(ConsoleEnv& env, const ConsoleRequest& request,
                       std::atomic<bool>& flag, const char* name) {
  // Only a POST flips the switch; a GET, such as a typed link or a reload, gets 405 and changes
  // nothing.
  if (request.method != "POST") return ConsoleError(405, "Use el botón.");
  bool on = !flag.load();
  flag = on;
  // Journaled with the client's address as, for example, "Log de SQL : ON"; the redirect makes a
  // reload fetch "/" instead of repeating the POST.
  ConsoleJournal(env, request.client_ip, std::string(name) + " : " + OnOff(on));
  return ConsoleRedirect("/");
}

}  // namespace

ConsoleResponse HomePage(ConsoleEnv& env, const ConsoleRequest& request) {
  Context& ctx = *env.ctx;
  const TInicio& ini = *ctx.inicio;
  // Both switches are read once, so the buttons' questions and the status line on this page agree.
  bool sql = ctx.logs->lMonitoreo;
  bool events = ctx.logs->lDebug;
  std::string body;
  body += "<p id=\"inicio\">" +
          Html("Puerto " + ini.cIpPuerto + " / " + ini.cRazonSocial +
               " / ( Ver." + ini.Version + " " + DTOC(ini.UltFecha) + " )") +
          "</p>\n";
  body += "<div class=\"barra\">";
  body += ActionButton(request, "/salir", "salir", "Salir...", "Salir...",
                       "Desea detener el servidor web?");
  body +=
      ActionButton(request, "/log-eventos", "boton-eventos",
                   "Activar/desactivar log de eventos en el WebServer...",
                   "Activar/desactivar log de eventos en el WebServer...",
                   std::string("Desea ") + (events ? "desactivar" : "activar") +
                       " el log de eventos?");
  body +=
      ActionButton(request, "/log-sql", "boton-sql",
                   "Activar/desactivar log de consultas SQL (F7)...",
                   "Activar/desactivar log de consultas SQL (F7)...",
                   std::string("Desea ") + (sql ? "desactivar" : "activar") +
                       " el log de consultas SQL? (F7)");
  body +=
      "<a class=\"boton\" href=\"/configuracion\" title=\"Configurar el "
      "servidor...\">Configurar el servidor...</a>"
      "<a class=\"boton\" href=\"/maquinas\" title=\"M\xC3\xA1quinas "
      "autorizadas para trabajar...\">M\xC3\xA1quinas autorizadas para "
      "trabajar...</a>"
      "<a class=\"boton\" href=\"/vendedores\" title=\"Vendedores y "
      "sincronicaci\xC3\xB3n...\">Vendedores y sincronicaci\xC3\xB3n...</a>";
  body += "</div>\n";
  std::string message =
      ctx.metrics != nullptr ? ctx.metrics->message() : "SERVER WEB....";
  body += "<div class=\"estado\"><span class=\"mensaje\" id=\"mensaje\">" +
          Html(message) +
          "</span><span id=\"log-sql\">Log de SQL : " + OnOff(sql) +
          "</span><span id=\"log-eventos\">Log de Eventos : " + OnOff(events) +
          "</span><span id=\"puerto\">Puerto : " + Html(Trim(ini.cIpPuerto)) +
          "</span></div>\n";

  std::vector<ActivityRow> rows;
  // After 0 means every row still in memory; the returned number is what the page's first poll
  // sends back as "desde".
  uint64_t last = ctx.inicio->activity().RecentAfter(0, &rows);
  body += "<table id=\"actividad\" data-ultimo=\"" + std::to_string(last) +
          "\"><thead><tr><th>Fecha</th><th>Hora</th><th>Vendedor</th>"
          "<th>IP-Cliente</th><th>Detalle</th></tr></thead><tbody>\n";
  // RecentAfter yields oldest first, so walking it backwards puts the newest row at the top.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    body += "<tr>";
    for (const std::string& cell : Cells(*it)) {
      body += "<td>" + Html(cell) + "</td>";
    }
    body += "</tr>\n";
  }
  body += "</tbody></table>";
  ConsoleResponse r;
  r.body = ConsoleLayout("Servidor Web Kelmar", body);
  return r;
}

ConsoleResponse ActivityApi(ConsoleEnv& env, const ConsoleRequest& request) {
  Context& ctx = *env.ctx;
  uint64_t after = 0;
  auto it = request.fields.find("desde");
  if (it != request.fields.end()) {
    // A missing "desde" stays 0 and returns everything; strtoull stops at the first non-digit, so
    // "12ab" reads as 12 and "abc" as 0.
    after = std::strtoull(it->second.c_str(), nullptr, 10);
  }
  std::vector<ActivityRow> rows;
  uint64_t last = ctx.inicio->activity().RecentAfter(after, &rows);
  std::string message =
      ctx.metrics != nullptr ? ctx.metrics->message() : "SERVER WEB....";
  // Each text goes code page 1252 → UTF-8 → JSON escape, then into quotes.
  auto text = [](std::string_view cp1252) {
    std::string quoted(1, '"');
    quoted += JsonEscape(Cp1252ToUtf8(cp1252));
    quoted += '"';
    return quoted;
  };
  // "sql" and "eventos" carry the same whole labels as the home page's spans, e.g. "Log de SQL :
  // OFF".
  std::string out =
      "{\"ultimo\":" + std::to_string(last) + ",\"mensaje\":" + text(message) +
      ",\"sql\":" + text("Log de SQL : " + OnOff(ctx.logs->lMonitoreo)) +
      ",\"eventos\":" + text("Log de Eventos : " + OnOff(ctx.logs->lDebug)) +
      ",\"filas\":[";
  // Rows stay in RecentAfter's order (oldest first), each an array of the five Cells strings.
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) out += ",";
    out += "[";
    std::vector<std::string> cells = Cells(rows[i]);
    for (size_t k = 0; k < cells.size(); ++k) {
      if (k > 0) out += ",";
      out += text(cells[k]);
    }
    out += "]";
  }
  out += "]}";
  ConsoleResponse r;
  r.content_type = "application/json; charset=utf-8";
  r.body = std::move(out);
  return r;
}

ConsoleResponse SqlLogToggle(ConsoleEnv& env, const ConsoleRequest& request) {
  // The flags live in ctx->logs, shared by every worker, so the change takes effect for requests
  // already being served.
  return Toggle(env, request, env.ctx->logs->lMonitoreo, "Log de SQL");
}

ConsoleResponse EventLogToggle(ConsoleEnv& env, const ConsoleRequest& request) {
  return Toggle(env, request, env.ctx->logs->lDebug, "Log de Eventos");
}

}  // namespace kelmar
