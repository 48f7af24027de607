#include "jsonapi/command_table.h"

#include "jsonapi/web_catalogue.h"
#include "jsonapi/web_price_list.h"

namespace kelmar {

namespace {

// In the protocol's order: a name is looked up from the top.
constexpr JsonCommandRow kTable[] = {
    {"ENVIAPAGO", "ENVIAPAGO", true, nullptr},
    {"PIDELISTAPRECIO", "PIDELISTAPRECIO", true, PIDELISTAPRECIO},
    {"PIDELISTAPRECIOVIE", "PIDELISTAPRECIO", true, PIDELISTAPRECIOVIE},
    {"P30", "P30", true, nullptr},
    {"ENVIANVV", "ENVIANVV", true, nullptr},
    {"CONSULTAPRODUCTO", "CONSULTAPRODUCTO", true, CONSULTAPRODUCTO},
    {"RELACIONDOCUMENTOS", "RELACIONDOCUMENTOS", true, nullptr},
    {"CUENTAPRODUCTOS", "CONTARPRODUCTO", true, CUENTAPRODUCTOS},
    {"DETALLEESTADOCUENTA", "DETALLEESTADOCUENTA", true, nullptr},
    {"LOGINCONTACTO", "LOGINCONTACTO", true, nullptr},
    {"WEBLOGIN", "WEBLOGIN", false, nullptr},
    {"RESETCLAVECONTACTO", "RESETCLAVECONTACTO", true, nullptr},
    {"CAMBIACLAVECONTACTO", "CAMBIACLAVECONTACTO", true, nullptr},
    {"CREAENTIDAD", "CREAENTIDAD", true, nullptr},
    {"CREACONTACTO", "CREACONTACTO", true, nullptr},
    {"CAMBIACORREO", "CAMBIACORREO", true, nullptr},
    {"DOCUMENTODESPACHO", "DOCUMENTODESPACHO", true, nullptr},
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
