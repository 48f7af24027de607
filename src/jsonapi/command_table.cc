/*
 * Holds the JSON protocol's fixed command rows and answers name lookups against them. Each row
 * pairs the name a request's "consulta" must match with the name replies carry, whether the
 * sending installation is checked, and the handler. JsonCommandTable hands out the whole constant
 * array, and FindJsonCommand picks one row by a linear scan from the top.
 */
#include "jsonapi/command_table.h"

#include "jsonapi/web_accounts.h"
#include "jsonapi/web_catalogue.h"
#include "jsonapi/web_entities.h"
#include "jsonapi/web_orders.h"
#include "jsonapi/web_payments.h"
#include "jsonapi/web_price_list.h"
#include "jsonapi/web_statements.h"

namespace kelmar {

namespace {

// In the protocol's order: a name is looked up from the top.
constexpr JsonCommandRow kTable[] = {
    {"ENVIAPAGO", "ENVIAPAGO", true, ENVIAPAGO},
    {"PIDELISTAPRECIO", "PIDELISTAPRECIO", true, PIDELISTAPRECIO},
    {"PIDELISTAPRECIOVIE", "PIDELISTAPRECIO", true, PIDELISTAPRECIOVIE},
    {"P30", "P30", true, P30},
    {"ENVIANVV", "ENVIANVV", true, ENVIANVV},
    {"CONSULTAPRODUCTO", "CONSULTAPRODUCTO", true, CONSULTAPRODUCTO},
    {"RELACIONDOCUMENTOS", "RELACIONDOCUMENTOS", true, RELACIONDOCUMENTOS},
    {"CUENTAPRODUCTOS", "CONTARPRODUCTO", true, CUENTAPRODUCTOS},
    {"DETALLEESTADOCUENTA", "DETALLEESTADOCUENTA", true, DETALLEESTADOCUENTA},
    {"LOGINCONTACTO", "LOGINCONTACTO", true, LOGINCONTACTO},
    {"WEBLOGIN", "WEBLOGIN", false, WEBLOGIN},
    {"RESETCLAVECONTACTO", "RESETCLAVECONTACTO", true, RESETCLAVECONTACTO},
    {"CAMBIACLAVECONTACTO", "CAMBIACLAVECONTACTO", true, CAMBIACLAVECONTACTO},
    {"CREAENTIDAD", "CREAENTIDAD", true, CREAENTIDAD},
    {"CREACONTACTO", "CREACONTACTO", true, CREACONTACTO},
    {"CAMBIACORREO", "CAMBIACORREO", true, CAMBIACORREO},
    {"DOCUMENTODESPACHO", "DOCUMENTODESPACHO", true, DOCUMENTODESPACHO},
};

}  // namespace

std::span<const JsonCommandRow> JsonCommandTable() { return kTable; }

const JsonCommandRow* FindJsonCommand(std::string_view consulta) {
  for (const JsonCommandRow& row : kTable) {
    // A row with a null handler is passed over, so its name reads as unknown. If names repeat, the
    // first row with a handler wins. PIDELISTAPRECIOVIE matches by its own name but replies as
    // PIDELISTAPRECIO.
    if (row.name == consulta && row.handler != nullptr) return &row;
  }
  return nullptr;
}

}  // namespace kelmar
