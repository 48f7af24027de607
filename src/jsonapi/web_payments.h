// The web customer payment ("ENVIAPAGO"): one JSON request stages a
// payment (PDAPAG, one row per means of payment) and its allocation to the
// customer's documents (PDAPAGD, one row per document) for a reader outside
// this server, in one transaction.
//
// A payment is recorded once by the shop's key ("vendedor", uuid): its
// key row (jsonapi/request_keys.h, in PDAUUID, written in the payment's
// transaction) answers a resend with the first reply and refuses other
// "datos" under the key with "uuid ya utilizado con otro pago"; either
// writes nothing (checked first, and again under the transaction's locks).
// uuid 0, empty or absent never counts.
//
// Refused with "Dato requerido ausente o invalido: " + path before
// anything is read from or written to the database: a "fecha", or a
// cheque's or card's "vencimiento", that is no real yyyymmdd date; an
// "abono" or "monto" outside 0..kLargestValue (payments of an unknown
// "tipo" are ignored, unread). A failed issuer lookup answers the missing
// issuer's text with the error flag set.
//
// Threads: any worker, with its own context and connection.
#ifndef KELMAR_JSONAPI_WEB_PAYMENTS_H_
#define KELMAR_JSONAPI_WEB_PAYMENTS_H_

#include "jsonapi/json_frame.h"

namespace kelmar {

// "ENVIAPAGO". Standard replies with an empty "numero": "1" "Grabacion
// exitosa", or "0" with the refusal or failure text.
void ENVIAPAGO(JsonRequest& r);

}  // namespace kelmar

#endif  // KELMAR_JSONAPI_WEB_PAYMENTS_H_
