// The order confirmation mails: when an uploaded order is accepted, the
// customer, the seller and the seller's supervisor get the order's lines
// by mail. The customer lookup stands apart from the sending, so the order
// upload can answer a blocked customer without mailing anybody.
//
// Threads: any worker; reads only, on the worker's own connection; mails
// are queued, never waited for.
#ifndef KELMAR_ORDERS_ORDER_MAIL_H_
#define KELMAR_ORDERS_ORDER_MAIL_H_

#include <string>
#include <string_view>

#include "core/context.h"

namespace kelmar {

// What the order upload needs of the customer's MAEEN record.
struct OrderCustomer {
  bool found = false;
  bool bloqueado = false;  // BLOQUEADO
  std::string emailcomer;  // EMAILCOMER, trimmed
};

// The customer's record (MAEEN by KOEN, SUEN). Sets *error when the lookup
// failed.
OrderCustomer ReadOrderCustomer(const Context& ctx, std::string_view koen,
                                std::string_view suen, bool* error = nullptr);

// ARMAEDODDOORIGINAL: appends the details of staged order `id` (a
// PDAENCA identity) to *text: a line of 90 "=", the header block and two
// lines per order line when the order has lines, then the closing line, two
// empty lines and the four-line notice. Every line ends in CR LF. An `id`
// that is not a whole number reads no rows.
// With `accepted_only` (an order accepted with lines left out) only the
// lines with VALIDO "S" are listed, and "Lineas" and "Total $" are their
// count and the sum of their VABRLI; otherwise those two are the header's
// LINEAS and VABRDO.
void ARMAEDODDOORIGINAL(const Context& ctx, std::string_view id,
                        std::string* text, bool accepted_only = false);

// DEBEENVIARCORREOS: reads the customer (ReadOrderCustomer); unless
// [MAIL] mail.activo is off, mails "Grabacion exitosa " + number + " " and
// the order's details with the subject "Correo KELMAR" to the customer's
// commercial address, the seller's and the supervisor's (TABFU EMAIL,
// EMAILSUP), each that is not empty, in that order (a field may hold
// several addresses, see ENVIACORREO). `accepted_only` as for
// ARMAEDODDOORIGINAL. Returns the customer's record either way.
OrderCustomer DEBEENVIARCORREOS(const Context& ctx, std::string_view id,
                                std::string_view numero, std::string_view koen,
                                std::string_view suen,
                                std::string_view vendedor,
                                bool accepted_only = false);

// The picture forms the details use: a whole number with thousands
// separators in `width` characters ("999,999,999" is 11), a fixed number
// of `decimals` in `width` characters ("99.99" is 5, "999999.999" is 10).
// A value too wide fills the width with "*". With `zero_blank` a zero is
// all blanks.
std::string PictureThousands(double value, int width);
std::string PictureFixed(double value, int width, int decimals,
                         bool zero_blank = false);

}  // namespace kelmar

#endif  // KELMAR_ORDERS_ORDER_MAIL_H_
