// The customer sheet ("I24", "J24"): fixed-width text sized for the
// device's screen, and the tax id layout it shows.
#include <cmath>
#include <cstdio>

#include "db/cursor.h"
#include "db/record_array.h"
#include "mobile/frame.h"
#include "mobile/reports.h"
#include "platform/text1252.h"

namespace kelmar {
namespace {

// Width of every sheet line before its "|" ending; SheetLine cuts and pads text to it.
constexpr size_t kWidth = 60;

}  // namespace

std::string CONVRUT(std::string_view tax_id) {
  if (tax_id.empty()) return std::string();
  // Only the first "-" splits the text: anything after it, including a check digit the caller
  // supplied, is ignored and the digit is recomputed.
  size_t dash = tax_id.find('-');
  std::string number;
  if (dash != std::string_view::npos) {
    // Right-aligned: a longer number keeps its last 8 characters.
    number = Trim(tax_id.substr(0, dash));
    if (number.size() > 8) number = number.substr(number.size() - 8);
  } else {
    number = Trim(tax_id);
    if (number.size() > 8) number.resize(8);
  }
  // A number shorter than 8 characters gets leading blanks, which add 0 to the sum and stay in the
  // result, as in " 7.654.321-6".
  number = PadLeft(number, 8);
  static constexpr int kWeights[8] = {3, 2, 7, 6, 5, 4, 3, 2};
  int sum = 0;
  for (size_t i = 0; i < 8; ++i) {
    char c = number[i];
    if (c >= '0' && c <= '9') sum += (c - '0') * kWeights[i];
  }
  // sum % 11 lies in 0..10, so digit lies in 1..11. For "12345678" the products are
  // 3+4+21+24+25+24+21+16 = 138, 138 % 11 = 6, so digit is 5 and the result is "12.345.678-5".
  int digit = 11 - sum % 11;
  std::string check = digit == 10 ? "K"
                      : digit == 11
                          ? "0"
                          : std::string(1, static_cast<char>('0' + digit));
  // The 8 characters are split into groups of 2, 3 and 3.
  return number.substr(0, 2) + "." + number.substr(2, 3) + "." +
         number.substr(5, 3) + "-" + check;
}

std::string SheetLine(std::string_view text, bool wrap) {
  std::string out = PadRight(text.substr(0, kWidth), kWidth) + "|\r\n";
  // The test text.size() > kWidth makes the second substr start inside the text, so it cannot
  // throw.
  if (wrap && text.size() > kWidth) {
    out += PadRight(text.substr(kWidth, kWidth), kWidth) + "|\r\n";
  }
  return out;
}

std::string CreditPicture(double amount) {
  double whole = std::round(amount);  // half away from zero
  bool negative = whole < 0;
  char digits[64];
  // Printing the absolute value keeps the sign out of the digits. -0.4 rounds to -0.0, which is
  // not below zero, so it prints "0" with no sign.
  std::snprintf(digits, sizeof digits, "%.0f", std::fabs(whole));
  std::string plain = digits;
  std::string grouped;
  for (size_t i = 0; i < plain.size(); ++i) {
    // A comma goes before each digit that has a multiple of 3 digits after it. "1234567" gets one
    // before "2" (6 left) and one before "5" (3 left), giving "1,234,567".
    if (i > 0 && (plain.size() - i) % 3 == 0) grouped += ',';
    grouped += plain[i];
  }
  return (negative ? "-" : "") + grouped;
}

void CmdDatosCliente(MobileRequest& request) {
  const Tokens& t = request.tokens;
  RecordArray rows;
  bool found = false;
  // Tokens 2 and 3 are the customer code and branch, and only the first matching row is read.
  Cursor cursor = CREARCURSOR(
      request.ctx, &rows,
      "SELECT TOP 1 RTEN,SUEN,NOKOEN,DIEN,GIEN,CIEN,CMEN,CPEN,FOEN,FAEN,LVEN,"
      "RUEN,OBEN,EMAIL,EMAILCOMER,NOKOCI,NOKOCM,CRTO  FROM MAEEN WITH "
      "(NOLOCK)  LEFT JOIN TABCI  WITH (NOLOCK) ON "
      "MAEEN.PAEN+MAEEN.CIEN=TABCI.KOPA+TABCI.KOCI  LEFT JOIN TABCM  WITH "
      "(NOLOCK) ON "
      "MAEEN.PAEN+MAEEN.CIEN+MAEEN.CMEN=TABCM.KOPA+TABCM.KOCI+TABCM.KOCM  "
      "WHERE KOEN='" +
          QuoteDoubled(t.Get(2)) + "' AND SUEN='" + QuoteDoubled(t.Get(3)) +
          "'",
      &found);
  // A customer not found, or a failed query, gives the sheet's labels with
  // empty values.
  auto text = [&](const char* name) {
    return found ? Trim(VCC(rows, name).text()) : std::string();
  };
  std::string nokoen = text("NOKOEN"), suen = text("SUEN"), rten = text("RTEN"),
              gien = text("GIEN"), dien = text("DIEN"), nokoci = text("NOKOCI"),
              nokocm = text("NOKOCM"), foen = text("FOEN"), faen = text("FAEN"),
              cpen = text("CPEN"), ruen = text("RUEN"), oben = text("OBEN"),
              email = text("EMAIL"), emailcomer = text("EMAILCOMER");
  double crto = found ? VCC(rows, "CRTO").number() : 0;
  // Every value was already copied into strings, so nothing reads the rows after the cursor is
  // released.
  LIBERACURSOR(cursor);

  // The title line ends with "|60|" instead of the single "|" that SheetLine writes.
  std::string sheet = PadRight("Datos del Cliente", kWidth) + "|60|\r\n";
  sheet += SheetLine("Cliente:" + nokoen);
  // The branch line is the only one left out when its value is empty; every other label is written
  // even with no value.
  if (!suen.empty()) sheet += SheetLine("Sucursal:" + suen);
  // An empty RTEN gives "Rut:" alone, because CONVRUT returns empty text.
  sheet += SheetLine("Rut:" + CONVRUT(rten));
  sheet += SheetLine("Giro:" + gien);
  sheet += SheetLine("Dir:" + dien, true);
  sheet += SheetLine("Ciudad:" + nokoci);
  sheet += SheetLine("Comuna:" + nokocm);
  sheet += SheetLine("Fono/Fax:" + foen + "/" + faen);
  sheet += SheetLine("Cond.Pago:" + cpen);
  sheet += SheetLine("Rubro:" + ruen);
  sheet += SheetLine("Obs:" + oben, true);
  sheet += SheetLine("Email:" + email, true);
  sheet += SheetLine("Email Comer.:" + emailcomer, true);
  sheet += SheetLine("Cred.Total:" + CreditPicture(crto));
  // An empty CR LF line closes the sheet.
  sheet += "\r\n";
  *request.reply = std::move(sheet);
}

}  // namespace kelmar
