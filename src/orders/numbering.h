// Sales-order numbers per seller, and the number request of devices ("002").
//
// A number is 10 characters: an optional prefix and a zero-filled counter
// (0000000123, A000000045). Nothing here keeps a counter or writes a row:
// the next number is derived at each call from the seller's rows in
// VENDEDORYNOTA (registrations of accepted orders and the administrator's
// "nmbr-fixed"/"nmbr-histo" starting points). A number handed out is not
// reserved; the table's primary key refuses a second order with it at
// acceptance.
//
// Threads: every routine may run on any worker, each with its own context
// and connection; they share no state.
#ifndef KELMAR_ORDERS_NUMBERING_H_
#define KELMAR_ORDERS_NUMBERING_H_

#include <string>
#include <string_view>

#include "core/context.h"
#include "mobile/command_table.h"

namespace kelmar {

// The longest number VENDEDORYNOTA holds.
inline constexpr size_t kNumberWidth = 10;

// VALSGTECAR: the next number. The trailing run of digits is the counter;
// it is increased by one at its own width, zero-filled ("0000000009" gives
// "0000000010", "AB12" gives "AB13"). Text without a trailing digit comes
// back unchanged.
//
// Decision: a full counter never wraps to zeros nor turns into asterisks;
// it grows a digit ("AB99" gives "AB100", "9999999999" gives
// "10000000000"). Whether the result still fits a number is the caller's
// business (see PROXIMONUMERO).
std::string VALSGTECAR(std::string_view number);

// VALCARNUDO: the trimmed number brought to `width` by zero-filling its
// counter after the prefix ("A45" at 10 gives "A000000045", "123" gives
// "0000000123"). Trimmed text without a trailing digit comes back as is.
//
// Decisions: a digit is never dropped: a prefix plus significant digits
// wider than `width` come back at that length ("ABCDEFGH123" at 10 stays);
// surplus leading zeros go ("A00000000045" gives "A000000045"). No tone is
// sounded for text without digits.
std::string VALCARNUDO(std::string_view number, size_t width);

// ULTIMONUMEROCONPREFIJO: the seller's greatest number that begins with the
// trimmed prefix, or the prefix followed by zeros, cut to 10 characters
// ("A" gives "A000000000"), when there is none.
//
// Sound changes: the prefix matches literally ("%", "_" and "[" are no
// wildcards) and enters SQL, like the seller, with its quotes doubled; the
// greatest is chosen after bringing every candidate to 10 characters with
// VALCARNUDO, so a stored short "A45" counts as A000000045 (compared as
// text, "A45" would lose to "A000000044" and the branch would hand out a
// number already used). `locking` drops the no-lock hint from every read
// here, the MAX query included, so a caller inside a transaction sees the
// rows it wrote and waits for other writers' rows: two web orders of one
// seller split in concurrent transactions must not take the same number.
std::string ULTIMONUMEROCONPREFIJO(Context& ctx, std::string_view seller,
                                   std::string_view prefix,
                                   bool locking = false);

// PROXIMONUMERO: the seller's next number. With a "nmbr-fixed" row whose
// prefix is not empty: VALSGTECAR(ULTIMONUMEROCONPREFIJO(seller, prefix)).
// Otherwise VALSGTECAR of the seller's greatest number (every kind of row
// counts), or "0000000001" when the seller has none. `locking` as above:
// the device request passes false, an order split inside a transaction
// true. A failed lookup sets *error (when given) and reads as no row.
//
// Decision: a next number longer than 10 characters, or without trailing
// digits (a prefix of 10 letters), is no number: the result is empty text,
// which callers report as an exhausted numbering.
//
// Sound changes: the seller enters SQL with its quotes doubled (pasted
// as is, a quote broke the query, which read as "no rows" and restarted
// the seller at 0000000001); the greatest number is chosen after bringing
// each candidate to 10 characters with VALCARNUDO (compared as stored, a
// short "123" sorts above "0000000200" and the seller would get 0000000124
// again, refused at acceptance).
std::string PROXIMONUMERO(Context& ctx, std::string_view seller,
                          bool locking = false, bool* error = nullptr);

// DAMENUMEROPARAGRABAR: with recording type 2, sets *number to the seller's
// next number from the greatest-number branch of PROXIMONUMERO (the prefix
// is not consulted). `company` and `modality` are not used. Returns whether
// a number was set.
//
// Decisions: any other recording type, and an exhausted numbering, set
// *number to empty text and return false.
bool DAMENUMEROPARAGRABAR(Context& ctx, std::string_view company,
                          int recording_type, std::string_view seller,
                          std::string_view modality, std::string* number,
                          bool locking = false);

// MAXLINDOC: how many lines fit on the printed form of a document type: the
// MAEEFT row of the type with an empty format code, when its LDEFDET holds
// "S", gives the whole part of (FINLADLCE - INILADLCE) / (LADOCE / NULIDO),
// minus one. Without such a row or detail area, 999999.
//
// Decision: LADOCE or NULIDO zero or NULL, or a result below 1, mean no
// usable detail area: 999999.
int MAXLINDOC(Context& ctx, std::string_view document_type,
              bool* error = nullptr);

// "002", "DANUMERODOC": token 2 the mode (changes nothing in the reply),
// token 3 the seller. Failure "Usuario no existe" for a seller not in TABFU
// (checked first); the "Revisar WebServer ..." failure when [GRABACION]
// "Tipo de Grabacion" is not 2 (empty reads 1); otherwise success with the
// next number, MEARDO of "NVV", MAXLINDOC("NVV") and the order-taking
// settings, 34 fields each followed by "|", then one more "|".
//
// Decisions:
// - Settings are read with OBTIENEVALOR at each request, trimmed, and sent
//   as stored: an absent key gives an empty field (the settings object's
//   defaults do not apply here). The only fallbacks are the reply's own:
//   "---", "0", "NO", "1", and MEARDO "N" when TABTIDO lacks "NVV".
// - The VAT rate (field 27) is written by NumberText (19 gives "19").
// - Fields 15, 17, 26 and 28 to 31 compare the setting exactly with "SI";
//   field 32 is "1" when the non-empty value occurs, letter case counting,
//   in "SI_true_1"; field 24 looks for token 3, as received, within
//   [GPS] "Algunos vendedores".
// - An exhausted numbering (PROXIMONUMERO gives empty text) answers
//   failure "Numeracion del vendedor agotada".
void CmdDaNumeroDoc(MobileRequest& request);

}  // namespace kelmar

#endif  // KELMAR_ORDERS_NUMBERING_H_
