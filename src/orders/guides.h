// Dispatch guides (ERP documents of type "GDV"): a driver's device looks a
// guide up ("GDS") and marks it accepted or rejected at delivery ("GDOP").
// The server keeps no table of its own for the marks: a mark is the
// journal row (PDALOG) that the router writes for an envelope request
// ("validator2="), with ACCION the command and LINEA the command text, and
// the lookup reads the status back from the journal.
//
// Threads: the commands may run on several workers at once; they share no
// state and write nothing themselves.
#ifndef KELMAR_ORDERS_GUIDES_H_
#define KELMAR_ORDERS_GUIDES_H_

#include <string>
#include <string_view>

#include "mobile/command_table.h"

namespace kelmar {

// The lookup query of guide `number` in company `company`: columns
// numguia, nomcliente, montoguia, fechaguia (dd/mm/yyyy) and status
// ("ACEPTADA" or "RECHAZADA" from the earliest mark, else "ACTIVA").
//
// Sound changes: the number and company enter SQL with their quotes
// doubled (as written, "x' or '1'='1" showed any document); only the
// company's own guide is found; the earliest mark is chosen by FECHA, then
// HORAGRAB, then IDPDALOG (FECHA holds only the date, so same-day marks
// tied); marks sent with the long code "GUIADESPACHOOPERACION" count as
// well as "GDOP".
std::string GuideLookupSql(std::string_view number, std::string_view company);

// "GDS", "GUIADESPACHOBUSCAR": token 2 the guide number. The table reply of
// GENERARESPUESTA: "NUMGUIA|NOMCLIENTE|MONTOGUIA|FECHAGUIA|STATUS|" alone
// when there is no such guide, else followed by CR LF and the guide's line.
void CmdGuiaDespachoBuscar(MobileRequest& request);

// Whether `text` (the decoded command text) is a mark the lookup finds:
// exactly code|number|operation| with the number 1 to 10 ASCII letters or
// digits and the operation "ACEPTADA" or "RECHAZADA" in any letter case
// (the journal is compared without regard to case).
bool IsGuideMark(std::string_view number, std::string_view operation,
                 size_t token_count, std::string_view last_token);

// "GDOP", "GUIADESPACHOOPERACION": tokens 2 the guide number, 3 the
// operation. "1|" + the code as received + "|" + number + "|" + operation
// + "|"; writes nothing.
//
// Sound change: it answers success only for a mark the lookup finds (see
// IsGuideMark), else "0|operacion no valida|", so a device is never told a
// mark was taken that no lookup will show. Sent through "validator=", the
// request is not journaled and so marks nothing, whatever the reply.
void CmdGuiaDespachoOperacion(MobileRequest& request);

}  // namespace kelmar

#endif  // KELMAR_ORDERS_GUIDES_H_
