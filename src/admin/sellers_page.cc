/*
 * Builds the seller version report. kSellerReportSql gives, per seller, the journal line and date
 * of its latest PDALOG row with ACCION '001' (tagged 'V') and of its latest with ACCION '004'
 * (tagged 'S'). SellersPage reads every row into SellerLogRow, BuildSellerReport folds both tags
 * into one row per seller, and the page renders them as an HTML table inside ConsoleLayout.
 * Database text stays code page 1252 until it is written into the page, where it is converted to
 * UTF-8 and escaped.
 */
#include "admin/sellers_page.h"

#include "admin/console_http.h"
#include "core/conventions.h"
#include "db/cursor.h"
#include "platform/text1252.h"

namespace kelmar {

const char kSellerReportSql[] =
    "SELECT CAST('V' AS CHAR(1) ) AS OPCION,VENDEDOR,NOKOFU AS "
    "NOMBRE,(SELECT LINEA FROM PDALOG AS X WHERE "
    "X.IDPDALOG=MAX(P.IDPDALOG)) AS LINEA,(SELECT FECHA FROM PDALOG AS X "
    "WHERE X.IDPDALOG=MAX(P.IDPDALOG)) AS FECHA  FROM PDALOG AS P  WITH "
    "(NOLOCK)  LEFT JOIN TABFU  WITH (NOLOCK) ON TABFU.KOFU=P.VENDEDOR  "
    "WHERE P.ACCION='001'   GROUP BY P.VENDEDOR,NOKOFU UNION \r\n"
    "SELECT CAST('S' AS CHAR(1) ) AS OPCION,VENDEDOR,NOKOFU AS "
    "NOMBRE,(SELECT LINEA FROM PDALOG AS X WITH (NOLOCK) WHERE "
    "X.IDPDALOG=MAX(P.IDPDALOG)) AS LINEA,(SELECT FECHA FROM PDALOG AS X "
    "WITH (NOLOCK) WHERE X.IDPDALOG=MAX(P.IDPDALOG)) AS FECHA  FROM PDALOG "
    "AS P  WITH (NOLOCK)  LEFT JOIN TABFU  WITH (NOLOCK) ON "
    "TABFU.KOFU=P.VENDEDOR  WHERE P.ACCION='004'   GROUP BY "
    "P.VENDEDOR,NOKOFU ";

namespace {

// Field `n` (1-based) of a "|" list; empty when it has fewer.
std::string FieldOf(const std::string& line, size_t n) {
  // Skips n-1 bars: FieldOf("a|b|c", 2) starts at index 2 and stops at the bar at index 3, giving
  // "b". The last field runs to the end of the line, and n of 0 behaves like 1.
  size_t start = 0;
  for (size_t i = 1; i < n; ++i) {
    size_t bar = line.find('|', start);
    if (bar == std::string::npos) return std::string();
    start = bar + 1;
  }
  size_t bar = line.find('|', start);
  return line.substr(
      start, bar == std::string::npos ? std::string::npos : bar - start);
}

// A date as the list shows it: "dd/mm/yyyy hh:mm:ss" from a date value or
// the driver's "yyyy-mm-dd hh:mm:ss.mmm".
std::string DateText(const Value& v) {
  if (v.is_date()) return DTOC(v.date());
  if (!v.is_text()) return std::string();
  const std::string& t = v.text();
  // Driver text is rearranged by position: day from characters 8-9, month from 5-6, year from 0-3,
  // and the time from 11-18 only when there are at least 19 characters, which drops the
  // milliseconds. Other text is shown as it is.
  if (t.size() >= 10 && t[4] == '-' && t[7] == '-') {
    std::string out = t.substr(8, 2);
    out += '/';
    out.append(t, 5, 2);
    out += '/';
    out.append(t, 0, 4);
    if (t.size() >= 19) {
      out += ' ';
      out.append(t, 11, 8);
    }
    return out;
  }
  return t;
}

std::string Html(std::string_view cp1252) {
  return HtmlEscape(Cp1252ToUtf8(cp1252));
}

}  // namespace

std::vector<SellerReportRow> BuildSellerReport(
    const std::vector<SellerLogRow>& rows) {
  std::vector<SellerReportRow> out;
  for (const SellerLogRow& r : rows) {
    // Sellers are matched by trimmed code with a linear search, and the pointer is looked up again
    // for every input row, so growing `out` never leaves it dangling.
    std::string seller = Trim(r.vendedor);
    SellerReportRow* row = nullptr;
    for (SellerReportRow& o : out) {
      if (o.vendedor == seller) row = &o;
    }
    if (row == nullptr) {
      out.push_back(SellerReportRow());
      row = &out.back();
      row->vendedor = seller;
    }
    // The first non-empty trimmed name is kept. Any tag other than "V" is taken as an "S" row, and
    // a later row with the same tag overwrites the earlier one.
    if (row->nombre.empty()) row->nombre = Trim(r.nombre);
    if (Trim(r.opcion) == "V") {
      row->conexion = r.fecha;
      row->version = FieldOf(r.linea, 5);
    } else {
      row->grabacion = r.fecha;
      row->sincronia =
          FieldOf(r.linea, 18) == "1" ? "Sincronizado" : "NO SINCRONIZADO";
    }
  }
  return out;
}

ConsoleResponse SellersPage(ConsoleEnv& env, const ConsoleRequest&) {
  const Context& ctx = *env.ctx;
  RecordArray rows;
  bool found = false;
  std::string error;
  Cursor c = CREARCURSOR(ctx, &rows, kSellerReportSql, &found, &error);
  std::vector<SellerLogRow> log;
  // The loop ends when the cursor is not open or SKIPSQL returns anything but 1; LIBERACURSOR runs
  // either way.
  while (c.open() && found) {
    SellerLogRow r;
    r.opcion = VCC(rows, "OPCION").text();
    r.vendedor = VCC(rows, "VENDEDOR").text();
    r.nombre = VCC(rows, "NOMBRE").text();
    r.linea = VCC(rows, "LINEA").text();
    r.fecha = DateText(VCC(rows, "FECHA"));
    log.push_back(std::move(r));
    found = SKIPSQL(c, &rows) == 1;
  }
  LIBERACURSOR(c);
  std::string body;
  // A query error is shown, but the table is still rendered with whatever rows were read.
  if (!error.empty()) {
    body += "<p class=\"error\">" + Html(error) + "</p>";
  }
  body +=
      "<table id=\"vendedores\"><thead><tr><th>Vendedor</th><th>Nombre</th>"
      "<th>Ult.Conexi\xC3\xB3n</th><th>Versi\xC3\xB3n</th>"
      "<th>Ult.Grabaci\xC3\xB3n</th><th>Sincron\xC3\xAD"
      "a</th></tr></thead><tbody>\n";
  for (const SellerReportRow& r : BuildSellerReport(log)) {
    body += "<tr><td>" + Html(r.vendedor) + "</td><td>" + Html(r.nombre) +
            "</td><td>" + Html(r.conexion) + "</td><td>" + Html(r.version) +
            "</td><td>" + Html(r.grabacion) + "</td><td>" + Html(r.sincronia) +
            "</td></tr>\n";
  }
  body +=
      "</tbody></table><div class=\"barra\"><a class=\"boton\" "
      "href=\"/\">Salir</a></div>";
  ConsoleResponse response;
  response.body = ConsoleLayout(
      "Informe de Versi\xC3\xB3n y Sincron\xC3\xAD"
      "a por vendedor",
      body);
  return response;
}

}  // namespace kelmar
