// The web shop's sales order ("ENVIANVV"): one JSON request stages a whole
// order like a device upload (PDAENCA, PDADETA, the raw request in
// PDALINEA), numbers it by the sender's numbering, checks stock, accepts
// it, splits it when it is longer than the printed order form, and mails
// the confirmation.
//
// An order is recorded once, whatever the shop repeats or sends at once:
// - Everything the order writes (raw request, replacement of an earlier
//   unaccepted upload, header, lines, acceptance, split, the request's
//   PDAUUID row) is one transaction; any failure rolls all of it back.
// - The number is taken again inside the transaction after locking the
//   sender's PDAUUID and VENDEDORYNOTA rows, so two orders of one sender
//   never share a number.
// - A request whose ("usuario", "uuid") key row (jsonapi/request_keys.h)
//   holds the same "datos" is answered with the first reply, byte for
//   byte; other "datos" under the key are refused ("uuid ya utilizado con
//   otro pedido", empty "numero"). Either writes nothing (checked first,
//   and again under the transaction's locks). A row from before replies
//   were kept answers as then, from the accepted order it names. uuid 0,
//   empty or absent never counts.
// - Mails leave only after the commit.
//
// Threads: any worker, with its own context and connection.
#ifndef KELMAR_JSONAPI_WEB_ORDERS_H_
#define KELMAR_JSONAPI_WEB_ORDERS_H_

#include "jsonapi/json_frame.h"

namespace kelmar {

// "ENVIANVV". Standard replies with "numero" the order's number (the last
// part's for a split order): "1" "Grabacion exitosa " + number + " " +
// "( CLIENTE BLOQUEADO )" or nothing, with the stock problem lines; or
// "0" with the refusal or failure text.
void ENVIANVV(JsonRequest& r);

}  // namespace kelmar

#endif  // KELMAR_JSONAPI_WEB_ORDERS_H_
