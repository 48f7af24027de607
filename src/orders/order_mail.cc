/*
 * Builds the order confirmation text and mails it. ReadOrderCustomer reads the MAEEN record;
 * ARMAEDODDOORIGINAL reads the staged header and lines in one cursor and formats them in
 * fixed-width columns with PictureThousands and PictureFixed; DEBEENVIARCORREOS reads the
 * customer, stops there when mail is off, looks up the seller's addresses in TABFU, builds the
 * text once and queues one mail per non-empty address.
 */
#include "orders/order_mail.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "core/conventions.h"
#include "core/settings.h"
#include "db/cursor.h"
#include "db/record_array.h"
#include "db/sql_helpers.h"
#include "orders/notice_mail.h"
#include "platform/clock.h"
#include "platform/text1252.h"

namespace kelmar {
namespace {

const std::string kRule(90, '=');

// Right-aligns in `width` characters; text too long becomes all "*" so columns keep their width,
// e.g. Fit("1,234", 7) is "  1,234".
std::string Fit(std::string text, int width) {
  if (static_cast<int>(text.size()) > width) return std::string(width, '*');
  return std::string(width - text.size(), ' ') + text;
}

// The id is joined into the SQL text, so only digits are allowed, 18 at most.
bool WholeNumber(std::string_view text) {
  if (text.empty() || text.size() > 18) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

// Rounds to the nearest whole number and groups digits from the right; the sign is added after
// grouping so it never gets a comma, but it counts toward the width.
std::string PictureThousands(double value, int width) {
  long long n = std::llround(value);
  bool negative = n < 0;
  std::string digits = std::to_string(negative ? -n : n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before each digit with a multiple of three digits after it: 1234568 gives
    // "1,234,568".
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  if (negative) out.insert(out.begin(), '-');
  return Fit(out, width);
}

std::string PictureFixed(double value, int width, int decimals,
                         bool zero_blank) {
  double scale = std::pow(10.0, decimals);
  // Example: 3.14159 with 2 decimals scales to 314.159, rounds to 314 and gives "3.14", which Fit
  // makes " 3.14" in width 5.
  double rounded = std::round(value * scale) / scale;
  if (zero_blank && rounded == 0) return std::string(width, ' ');
  char buf[64];
  // A rounded -0.0 compares equal to 0 and is printed as 0, so -0.001 gives "0.00" instead of
  // "-0.00".
  std::snprintf(buf, sizeof buf, "%.*f", decimals, rounded == 0 ? 0 : rounded);
  return Fit(buf, width);
}

OrderCustomer ReadOrderCustomer(const Context& ctx, std::string_view koen,
                                std::string_view suen, bool* error) {
  OrderCustomer customer;
  RecordArray rows;
  // Found only when a row matches both KOEN and SUEN.
  customer.found = SEEKSQL(ctx, "MAEEN", &rows, {"KOEN", "SUEN"},
                           {Value(std::string(koen)), Value(std::string(suen))},
                           "BLOQUEADO,EMAILCOMER", true, error);
  if (customer.found) {
    Value b = VCC(rows, "BLOQUEADO");
    // BLOQUEADO may come back logical or numeric; any nonzero number counts as blocked.
    customer.bloqueado = b.is_logical() ? b.logical() : b.number() != 0;
    customer.emailcomer = Trim(VCC(rows, "EMAILCOMER").text());
  }
  return customer;
}

void ARMAEDODDOORIGINAL(const Context& ctx, std::string_view id,
                        std::string* text, bool accepted_only) {
  auto add = [text](std::string_view line) {
    text->append(line);
    text->append("\r\n");
  };
  add(kRule);
  std::string trimmed = Trim(id);
  // An id that is not all digits skips the query, leaving only the rules and the notice.
  if (WholeNumber(trimmed)) {
    RecordArray rows;
    bool found = false;
    // Lines are joined to their header and, by LEFT JOIN, to the seller's name, so a missing
    // seller still lists the order; lines come in NULIDO order.
    Cursor cursor = CREARCURSOR(
        ctx, &rows,
        "SELECT KOFULIDO,BOSULIDO,KOPR AS KOPRCT,NOKOPR,CAPRCO1,CAPRCO2,"
        "PPPRBR,VABRLI,UDTRPR,UD01PR,UD02PR,DCTO1,DCTO2,DCTO3,DCTO4,KOLTPR,"
        "PDAENCA.ENDO,PDAENCA.SUENDO,FEEMDO,NOKOEN,VABRDO,LINEAS,KOFUDO,"
        "NOKOFU  FROM PDADETA WITH (NOLOCK)  INNER JOIN PDAENCA WITH "
        "(NOLOCK) ON PDAENCA.IDPDAENCA=PDADETA.IDPDAENCA  LEFT JOIN TABFU "
        "WITH (NOLOCK) ON TABFU.KOFU=PDAENCA.KOFUDO  WHERE "
        "PDAENCA.IDPDAENCA=" +
            trimmed + (accepted_only ? " AND PDADETA.VALIDO='S'" : "") +
            " ORDER BY NULIDO ",
        &found);
    if (found) {
      // The header fields are read from the first row; the join repeats them on every row.
      std::string entidad = "Entidad   : " + VCC(rows, "ENDO").text();
      std::string sucursal = Trim(VCC(rows, "SUENDO").text());
      if (!sucursal.empty()) entidad += " Sucursal : " + sucursal;
      std::string razon =
          "Razon Soc.: " + TrimRight(VCC(rows, "NOKOEN").text());
      // The emission date is FEEMDO, but the time is the current local time.
      std::string emision = "F.Emision : " + DTOC(VCC(rows, "FEEMDO").date()) +
                            " " + TimeText(ctx.clock->NowLocal());
      double total = VCC(rows, "VABRDO").number();
      std::string vendedor = "Vendedor  : " + VCC(rows, "KOFUDO").text() + " " +
                             TrimRight(VCC(rows, "NOKOFU").text());
      double count = VCC(rows, "LINEAS").number();
      // The lines are written after the header block, whose count and total
      // depend on them when only the accepted lines are listed.
      std::vector<std::string> lines;
      double accepted_total = 0;
      // The first row is already loaded; SKIPSQL moves to the next and the loop stops when it
      // returns zero.
      for (bool more = true; more; more = SKIPSQL(cursor, &rows) > 0) {
        bool first_unit = Trim(VCC(rows, "UDTRPR").text()) == "1";
        double cantidad = first_unit ? VCC(rows, "CAPRCO1").number()
                                     : VCC(rows, "CAPRCO2").number();
        std::string unidad = first_unit ? VCC(rows, "UD01PR").text()
                                        : VCC(rows, "UD02PR").text();
        std::string line = VCC(rows, "BOSULIDO").text();
        line += " ";
        line += VCC(rows, "KOPRCT").text();
        line += " TABPP";
        line += VCC(rows, "KOLTPR").text();
        line += " ";
        line += PictureFixed(cantidad, 10, 3, true);
        line += " ";
        line += unidad;
        line += " ";
        line += PictureThousands(VCC(rows, "PPPRBR").number(), 11);
        for (const char* d : {"DCTO1", "DCTO2", "DCTO3", "DCTO4"}) {
          line += " ";
          line += PictureFixed(VCC(rows, d).number(), 5, 2);
        }
        line += " ";
        double vabrli = VCC(rows, "VABRLI").number();
        accepted_total += vabrli;
        line += PictureThousands(vabrli, 11);
        lines.push_back(std::move(line));
        lines.push_back("    " + TrimRight(VCC(rows, "NOKOPR").text()));
      }
      if (accepted_only) {
        total = accepted_total;
        // Each order line adds two entries, so half the entry count is the line count.
        count = static_cast<double>(lines.size() / 2);
      }
      add(entidad);
      add(razon);
      add(emision);
      add("Total $   : " + Trim(PictureThousands(total, 11)));
      add(vendedor);
      add("Lineas    : " + Trim(PictureThousands(count, 3)));
      add(kRule);
      add("BOD CODIGO/DESCRI LIST.PRE --CANTIDAD UD --PRECIO/BR DCTO1 DCTO2 "
          "DCTO3 DCTO4 --SUBTOT/BR");
      for (const std::string& line : lines) add(line);
    }
    // The cursor is released whether or not rows were found.
    LIBERACURSOR(cursor);
  }
  add(kRule);
  add("");
  add("");
  add("> ----------- REVISE LA SITUACION DE ESTE DOCUMENTO --------------");
  add("> Este correo fue generado autom\xE1ticamente desde el sub-sistema   ");
  add("> Kelmar M\xF3vil de KELMAR Vado-Evoluci\xF3n.                         "
      " ");
  add(">-----------------------------------------------------------------");
}

OrderCustomer DEBEENVIARCORREOS(const Context& ctx, std::string_view id,
                                std::string_view numero, std::string_view koen,
                                std::string_view suen,
                                std::string_view vendedor, bool accepted_only) {
  // The customer is read before the mail switch is checked, so the caller gets the blocked flag
  // even when no mail is sent.
  OrderCustomer customer = ReadOrderCustomer(ctx, koen, suen);
  if (ctx.inicio == nullptr || !ctx.inicio->ActivoCorreo()) return customer;
  RecordArray seller;
  std::string email, emailsup;
  // A failed or empty seller lookup leaves both seller addresses empty and only the customer can
  // be mailed.
  if (SEEKSQL(ctx, "TABFU", &seller, {"KOFU"}, {Value(std::string(vendedor))},
              "EMAIL,EMAILSUP")) {
    email = Trim(VCC(seller, "EMAIL").text());
    emailsup = Trim(VCC(seller, "EMAILSUP").text());
  }
  std::string text = "Grabacion exitosa " + std::string(numero) + " ";
  ARMAEDODDOORIGINAL(ctx, id, &text, accepted_only);
  // The same text goes to each address in turn.
  for (const std::string& to : {customer.emailcomer, email, emailsup}) {
    if (!to.empty()) ENVIARCORREOAVISOBLAT(ctx, to, "Correo KELMAR", text);
  }
  return customer;
}

}  // namespace kelmar
