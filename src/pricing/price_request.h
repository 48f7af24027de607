// The device's price requests: "003" (price, discounts, remaining discount
// and stock of one product for a customer) and "I05"/"J05" (a product's
// prices by quantity range).
//
// Settings are read at every request; the date context of the formulas
// (ctx.paso) starts at today for every request.
//
// Decisions kept here:
// - A price formula that does not evaluate (or comes out at 1e15 or more)
//   refuses "Precio no puede ser menor o igual a cero."; in the band table
//   such a band shows "-1".
// - A product without its company's MAEPREM row has no VAT, unit ratio or
//   units to price by: "003" refuses it as a code that exists nowhere
//   ("Producto no figura en lista de Precio/Costo de la Linea"). Safe on
//   several workers at
// once: each request uses its own context and connection.
#ifndef KELMAR_PRICING_PRICE_REQUEST_H_
#define KELMAR_PRICING_PRICE_REQUEST_H_

#include <string_view>

#include "mobile/command_table.h"

namespace kelmar {

void CmdPidePrecio(MobileRequest& request);
void CmdPideRangoPrecio(MobileRequest& request);

// NMARCAAPAR: the two numbers the ERP encodes in a brand character
// (TABLANMARCA: nine rows of nine characters, and "\xD1" as row and column
// 10); {1, 1} when the character is not in the table.
struct BrandPair {
  int row = 1;
  int column = 1;
};
BrandPair NMARCAAPAR(char c);

// The treatment number the ERP encodes in a brand character (its row).
int BrandTreatment(char c);

}  // namespace kelmar

#endif  // KELMAR_PRICING_PRICE_REQUEST_H_
