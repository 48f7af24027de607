#include "jsonapi/command_table.h"

#include "jsonapi/web_accounts.h"
#include "jsonapi/web_entities.h"
#include "jsonapi/web_orders.h"
#include "jsonapi/web_payments.h"
#include "jsonapi/web_statements.h"

namespace kelmar {

namespace {

// In the protocol's order: a name is looked up from the top.
constexpr JsonCommandRow kTable[] = {
    {"ENVIAPAGO", "ENVIAPAGO", true, ENVIAPAGO},
    {"PIDELISTAPRECIO", "PIDELISTAPRECIO", true, nullptr},
    {"PIDELISTAPRECIOVIE", "PIDELISTAPRECIO", true, nullptr},
    {"P30", "P30", true, JsonP30},
    {"ENVIANVV", "ENVIANVV", true, ENVIANVV},
    {"CONSULTAPRODUCTO", "CONSULTAPRODUCTO", true, nullptr},
    {"RELACIONDOCUMENTOS", "RELACIONDOCUMENTOS", true, JsonRelacionDocumentos},
    {"CUENTAPRODUCTOS", "CONTARPRODUCTO", true, nullptr},
    {"DETALLEESTADOCUENTA", "DETALLEESTADOCUENTA", true,
     JsonDetalleEstadoCuenta},
    {"LOGINCONTACTO", "LOGINCONTACTO", true, &LOGINCONTACTO},
    {"WEBLOGIN", "WEBLOGIN", false, &WEBLOGIN},
    {"RESETCLAVECONTACTO", "RESETCLAVECONTACTO", true, &RESETCLAVECONTACTO},
    {"CAMBIACLAVECONTACTO", "CAMBIACLAVECONTACTO", true, &CAMBIACLAVECONTACTO},
    {"CREAENTIDAD", "CREAENTIDAD", true, &CREAENTIDAD},
    {"CREACONTACTO", "CREACONTACTO", true, &CREACONTACTO},
    {"CAMBIACORREO", "CAMBIACORREO", true, &CAMBIACORREO},
    {"DOCUMENTODESPACHO", "DOCUMENTODESPACHO", true, JsonDocumentoDespacho},
};

}  // namespace

std::span<const JsonCommandRow> JsonCommandTable() { return kTable; }

const JsonCommandRow* FindJsonCommand(std::string_view consulta) {
  for (const JsonCommandRow& row : kTable) {
    if (row.name == consulta && row.handler != nullptr) return &row;
  }
  return nullptr;
}

}  // namespace kelmar
