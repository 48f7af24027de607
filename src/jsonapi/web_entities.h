// CREAENTIDAD: a web shop registers a customer ("accion" "crearentidad",
// with its first web contact) or a branch of one ("crearsucursal", for the
// customer "koenini") in the ERP, each a copy of a template MAEEN row: the
// customer of [Conexion] ENTIDAD MAGENTO ("NOEXISTE" when blank), or the
// main row of "koenini". Template values are copied as the lookup holds
// them (texts padded, a NULL text empty, a NULL date NULL), bar the
// columns the request sets.
//
// Decisions and departures from the shop's older server:
// - Another "accion" is refused ("ERROR: accion no contemplada") instead
//   of adding a branch to the template customer.
// - "crearsucursal" needs a session that may act for "koenini"
//   (web_session.h); "crearentidad" stays open to anonymous shoppers.
// - The tax id follows the web-shop rule (CustomerCodeOfTaxId): dots
//   dropped, 1 to 8 digits before the "-", else "ERROR RUT DE ENTIDAD NO
//   VALIDO", checked once the members are read.
// - The contact's password must have five characters or more, and a
//   non-empty "emailctc" another contact uses is refused ("ERROR: Ya
//   existe contacto con email=" + address), checked inside the creating
//   transaction.
// - The confirmation mail ends after the "Fecha Solicitud" line: the
//   password it used to carry (the code's first six digits) was neither
//   the contact's password nor secret. "Fecha Solicitud" is the arrival
//   time of the request.
//
// Threads: any worker; the rows are written in one transaction on the
// worker's own connection, and the mail is queued after the commit.
#ifndef KELMAR_JSONAPI_WEB_ENTITIES_H_
#define KELMAR_JSONAPI_WEB_ENTITIES_H_

#include "jsonapi/json_frame.h"

namespace kelmar {

void CREAENTIDAD(JsonRequest& request);

}  // namespace kelmar

#endif  // KELMAR_JSONAPI_WEB_ENTITIES_H_
