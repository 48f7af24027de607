// The portals' account and document queries of the JSON protocol: P30
// (pending documents with overdue amounts), DETALLEESTADOCUENTA (credit
// used and authorised per kind), RELACIONDOCUMENTOS (a document's chain
// with lines and payments; web_documents.cc) and DOCUMENTODESPACHO (the
// dispatch view of a document or a work order; web_documents.cc).
//
// Each reads the top-level "sesion" (jsonapi/web_session.h) after its
// members: a staff session, or none while SESIONWEB.CLAVE is empty, reads
// every customer; a contact's session its own customer only. Any other
// answers "Sesion no valida" and reads nothing. A contact asking for another
// customer's document is told "Documento no existe" (RELACIONDOCUMENTOS,
// whose relations to other customers' documents are dropped too) or gets
// the not-found entry (DOCUMENTODESPACHO), so a portal cannot tell a
// foreign document from a missing one.
//
// Decisions:
// - A failed query answers the command's standard reply with "codigo" "0"
//   and "error al consultar datos" (HTTP 200, no error flag), never "{}",
//   zeros or missing lines that a portal would show as the truth. The
//   credit check counts: its failure is not "no debt".
// - P30's query ends " ORDER BY EDO.TIDO,EDO.NUDO ", so the list keeps one
//   order on every engine.
// - Numbers the portals read in the plain fixed form use FixedForm (six
//   decimals, at least 17 positions, wider when needed), computed values
//   such as "impuestos" too. RELACIONDOCUMENTOS' "kopr" is written like
//   "nulido": encoded, as read.
// - DOCUMENTODESPACHO: "tido" trimmed must be ODD, FCV or GDV exactly (a
//   substring test of "ODD_FCV_GDV" would pass "", "CV" or "V_G"). A
//   document not found shows exactly the members the portals expect for it
//   ("tido", "nudo", "endo" "n/e", "suendo", "feemdo", "hora", "valorbruto"
//   0, "lineas" []); an empty pair from the work order's outer joins is
//   shown that way without a lookup.
// - Every text of the command-specific objects is JSON-escaped after its
//   HTMLENCODE for the members the portals read as encoded.
//
// Threads: any worker, on its own context and connection; no shared state.
#ifndef KELMAR_JSONAPI_WEB_STATEMENTS_H_
#define KELMAR_JSONAPI_WEB_STATEMENTS_H_

#include <string>
#include <string_view>

#include "core/conventions.h"
#include "jsonapi/json_frame.h"

namespace kelmar {

// The command handlers ("datos" members: P30 "cliente";
// DETALLEESTADOCUENTA "entidad", "sucursal"; RELACIONDOCUMENTOS and
// DOCUMENTODESPACHO "tido", "nudo").
void P30(JsonRequest& request);
void DETALLEESTADOCUENTA(JsonRequest& request);
void RELACIONDOCUMENTOS(JsonRequest& request);
void DOCUMENTODESPACHO(JsonRequest& request);

// P30's query: the pending documents of `cliente` in company `empresa` up
// to `today`, TOTAL rounded to `decimals`. Both codes enter between quotes
// with their quotes doubled.
std::string P30Query(std::string_view empresa, std::string_view cliente,
                     const Date& today, int decimals);

// The plain fixed form: six decimals, right-aligned in 17 positions, wider
// when needed ("       119.000000"); -0 is written as 0, a value that is not
// finite as 0.
std::string FixedForm(double value);

// Shared by the two files of this family.
namespace web_statements_internal {

// The standard reply for a failed query.
void FailedQuery(JsonRequest& request);

}  // namespace web_statements_internal

}  // namespace kelmar

#endif  // KELMAR_JSONAPI_WEB_STATEMENTS_H_
