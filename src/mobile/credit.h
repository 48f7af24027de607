// The customer credit check, the debt summary behind it, the document-type
// families they use, the device command "008" and the document relation
// walk of the JSON API.
//
// Customer codes are used as received: requests and the ERP are both code
// page 1252. (Sound change: no OEM-to-ANSI conversion of the code for the
// debt queries; converting it there alone found a customer "PEÑA" in MAEEN
// but none of its debts.)
//
// Threads: every routine may run on any worker with its own context and
// connection; they share no state.
#ifndef KELMAR_MOBILE_CREDIT_H_
#define KELMAR_MOBILE_CREDIT_H_

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "db/value.h"
#include "mobile/command_table.h"

namespace kelmar {

// CADDOCSQL: the members of the known document families ("FCV", "NCC",
// "NCV") among `families`, in family order, each quoted, joined by "," and
// enclosed as " (" + members + ") "; empty text when none is known.
std::string CADDOCSQL(const std::vector<std::string>& families);

// CADPAGSQL: the same for payment families ("DPCL"), with `extra` codes
// appended after the members (quotes doubled); empty text when the result
// would have no member.
std::string CADPAGSQL(const std::vector<std::string>& families,
                      const std::vector<std::string>& extra = {});

// CADDOCPRG: the members of the known document families, each followed by
// "_", for a containment test ("NCV_NCX_NCZ_NEV_NCE_").
std::string CADDOCPRG(const std::vector<std::string>& families);

// The four credit flags of [CREDITO] "Cual Credito": flag i is on when
// character i is "1".
//
// Decision: a setting shorter than four characters (absent included) has
// its missing flags off; only "1" is on; characters past the fourth are
// ignored.
std::array<bool, 4> CreditFlags(std::string_view setting);

// The six amounts of TRAEDEUDA: D1 unpaid documents, D2 overdue
// instalments, D3 cheques and deposits not cashed, D4 bills of exchange,
// D5 promissory notes, D6 advance payments not applied.
struct Debt {
  std::array<double, 6> d{};
  // A query whose flag was on failed: the amounts cannot be trusted.
  bool failed = false;
};

// TRAEDEUDA: the debt summary of `customer` in the context's company, with
// `days_of_grace` before an instalment counts as overdue ("today" from
// ctx.clock). An amount whose flag is off is 0 and its query is not run.
// Amounts in currency "E" use the current "US$" value, others the row's
// TAMODO; credit notes (the NCV and NCC families) count negative.
//
// Sound changes: the customer and company enter SQL with their quotes
// doubled (pasted as is, a quote in a code broke the queries, which read as
// "no debt", and the debtor passed); a query that fails sets `failed` and
// is logged in "Comandos_con_error.txt" with its length, the statement and
// the driver's message (counting it as 0 would let the debtor pass).
//
// Besides its five queries, the current "US$" value is read on its own
// only when the unpaid-documents query was not run or had no row and a
// receivable in currency "E" needs it.
Debt TRAEDEUDA(Context& ctx, std::string_view customer, double days_of_grace,
               const std::array<bool, 4>& flags);

// REVISACUENTACORRIENTE: whether `customer`/`branch` may take an order of
// `amount`. Empty text when the account is in order, otherwise the problem:
// "Entidad no Existe", or the last of the four tests that holds, in order:
// "problemas deuda vencida+sin documentar+NVV por grabar", "problemas deuda
// vencida", "problemas deuda doc. de pago", "superado credito total".
// `seller` is not used. `figures`, when given, receives CRTO, CRSD, CRCH,
// CRLT, CRPA, D1..D6 (all 0 for an unknown customer). A failed lookup sets
// *error. The flags come from [CREDITO] "Cual Credito" at each call, read
// by CreditFlags (a short setting has its missing flags off).
//
// Sound change: when a debt query fails the result is "problemas al
// consultar deuda" and *error is set, so callers refuse the order instead
// of letting a debtor pass.
std::string REVISACUENTACORRIENTE(Context& ctx, std::string_view seller,
                                  std::string_view customer,
                                  std::string_view branch, double amount,
                                  std::vector<double>* figures = nullptr,
                                  bool* error = nullptr);

// One document of CONSRELAC: a line's ids, link and codes, and its header's
// date, time and totals, as read.
struct RelatedDocument {
  Value idmaeedo, idmaeddo, archirst, idrst, tido, nudo, endo, suendo;
  Value feemdo, horagrab, vabrdo, vaimdo, vaivdo, vanedo;
};

// One application of a payment document to a related document.
struct RelatedPayment {
  Value archirst, idrst, feasdp, vaasdp, tidp, nudp, endp, feemdp;
};

struct DocumentRelations {
  std::vector<RelatedDocument> documents;  // sorted by IDMAEEDO
  std::vector<RelatedPayment> payments;    // in the documents' order
  // A query failed: the lists are incomplete and must not be shown as the
  // document's relations.
  bool failed = false;
};

// CONSRELAC: the documents related to document `id` through their lines
// (made from its lines, or its lines made from theirs), followed in two
// forward and backward passes, each document once, sorted by IDMAEEDO, and
// the payments applied to each. A document without lines, or an unknown
// one, gives two empty lists; an IDMAEEDO that is NULL or 0 is no document.
//
// Sound change: an id that is not a number runs nothing and gives two
// empty lists (it would be pasted into the SQL unquoted).
DocumentRelations CONSRELAC(Context& ctx, std::string_view id);

// "008", "ESTADODECUENTA": tokens 2 seller, 3 customer, 4 branch, 5 amount.
// Success "Cliente sin Problemas" when the check is empty, else failure
// with its text. [CREDITO] "Validar Credito" is not consulted.
void CmdEstadoDeCuenta(MobileRequest& request);

}  // namespace kelmar

#endif  // KELMAR_MOBILE_CREDIT_H_
