/*
 * Maps the device protocol's command codes to their handler functions in one static table, and
 * finds the row for a received code. CommandTable exposes the array as a span. FindCommand walks
 * it in table order and reports, through *json, whether the code matched the text form or the JSON
 * twin. Several rows reach the same handler: "VKM" and "JSONVKM" both call CmdVersionKelmarMovil,
 * one answered as text and the other as JSON. Rows ending in true mark handlers whose replies,
 * failures included, are HTML pages.
 */
#include "mobile/command_table.h"

#include <iterator>

#include "mobile/credit.h"
#include "mobile/master_data.h"
#include "mobile/positions.h"
#include "mobile/reports.h"
#include "mobile/signin.h"
#include "mobile/tasks.h"
#include "mobile/webshop_customer.h"
#include "orders/authorisation.h"
#include "orders/guides.h"
#include "orders/numbering.h"
#include "orders/order_upload.h"
#include "pricing/price_request.h"

namespace kelmar {
namespace {

// Protocol order. A command family adds its rows here when it lands.
const CommandRow kCommandTable[] = {
    {{"000", "VALIDARMAQUINA"}, {}, &CmdValidarMaquina},
    {{"001", "VALIDARCLAVE"}, {}, &CmdValidarClave},
    {{"ENTIDADALTER"}, {}, &CmdEntidadAlter},
    {{"MISTAREAS"}, {}, &CmdMisTareas},
    {{"INICIAGRABATAREA"}, {}, &CmdIniciaGrabaTarea},
    {{"GRABATAREADET"}, {}, &CmdGrabaTareaDet},
    {{"FINGRABATAREA"}, {}, &CmdFinGrabaTarea},
    {{"002", "DANUMERODOC"}, {}, &CmdDaNumeroDoc},
    {{"003", "PIDEPRECIO"}, {}, &CmdPidePrecio},
    {{"004", "GRABAENCABEZADO"}, {}, &CmdGrabaEncabezado},
    {{"005", "005-2", "GRABADETALLE"}, {}, &CmdGrabaDetalle},
    {{"006", "CODIGOALTERNATIVO"}, {}, &CmdCodigoAlternativo},
    {{"007", "GRABAOBSYEVEN"}, {}, &CmdGrabaObsYEven},
    {{"008", "ESTADODECUENTA"}, {}, &CmdEstadoDeCuenta},
    {{"I00", "INFORMESDISPONIBLES"}, {}, &CmdInformesDisponibles},
    {{"I05", "PIDERANGOPRECIO"}, {"J05"}, &CmdPideRangoPrecio},
    {{"I10", "INFORMESTOCKUNABOD"}, {"J10"}, &CmdInformeStockUnaBod},
    {{"I11"}, {"J11"}, &CmdInformeStockTodas},
    {{"I20", "INFORMECLIENTENOATENDIDOS"}, {"J20"}, &CmdClientesNoAtendidos},
    {{"I21", "INFORMECLIENTEATENDIDOS"}, {"J21"}, &CmdClientesAtendidos},
    {{"I24", "J24", "INFORMEDATOSCLI"}, {}, &CmdDatosCliente},
    {{"I25", "INFORMEESTADONVVCLI"}, {"J25"}, &CmdEstadoNvvVendedor},
    {{"I26"}, {"J26"}, &CmdEstadoNvvCliente},
    {{"I30", "PENDIENTESDEPAGO"}, {"J30"}, &CmdPendientesDePago},
    {{"I40", "PENDIENTESTOTAL"}, {"J40"}, &CmdPendientesTotal},
    {{"I31", "PROTESTOSIMPAGOS"}, {"J31"}, &CmdProtestosImpagos},
    {{"I36", "MIFACTURACION"}, {"J36"}, &CmdMiFacturacion},
    {{"I37", "MISDOCUMENTOS"}, {"J37"}, &CmdMisDocumentos},
    {{"VKM", "VERSIONKELMARMOVIL"}, {}, &CmdVersionKelmarMovil},
    {{"W300", "CREARCLIENTEMAGENTO"}, {}, &CmdCrearClienteMagento, true},
    {{"W100a"}, {}, &CmdAceptarEntidad, true},
    {{"W100r"}, {}, &CmdRechazarEntidad, true},
    {{"W1001"}, {}, &CmdFormularioEntidad, true},
    {{"W100", "WEBCONFIRMACION"}, {}, &CmdWebConfirmacion, true},
    {{"COORD", "COORDENADAS"}, {}, &CmdCoordenadas},
    {{"VWS", "VERSIONWEBSERVER"}, {}, &CmdVersionWebServer},
    {{"GPS", "POSICIONGPS"}, {}, &CmdPosicionGps},
    {{}, {"JSONVKM", "JSONVERSIONKELMARMOVIL"}, &CmdVersionKelmarMovil},
    {{"GDS", "GUIADESPACHOBUSCAR"}, {}, &CmdGuiaDespachoBuscar},
    {{"GDOP", "GUIADESPACHOOPERACION"}, {}, &CmdGuiaDespachoOperacion},
    {{"RVTA", "REPORTEVENTAS"}, {}, &CmdReporteVentas},
    {{"SPROD", "SINCRONIZAPRODUCTOS"}, {"JSPROD"}, &CmdSincronizaProductos},
    {{"SCLI", "SINCRONIZACLIENTES"}, {"JSCLI"}, &CmdSincronizaClientes},
    {{"SZON", "SINCRONIZAZONAS"}, {"JSZON"}, &CmdSincronizaZonas},
    {{"BPROD", "BUSCAPRODUCTOS"}, {"JBPROD"}, &CmdBuscaProductos},
    {{"BCLI", "BUSCACLIENTES"}, {"JBCLI"}, &CmdBuscaClientes},
    {{"KOLT", "LISTAPRECIOPRINCIPAL"}, {}, &CmdListaPrecioPrincipal},
    {{"PING"}, {}, &CmdPing},
};

}  // namespace

// The span views the static array directly, so it stays valid for the whole run and costs no copy.
std::span<const CommandRow> CommandTable() {
  return std::span<const CommandRow>(kCommandTable, std::size(kCommandTable));
}

// A linear scan, first match wins: each row's text codes are checked before its JSON codes, and
// row by row in table order.
const CommandRow* FindCommand(std::string_view code, bool* json) {
  for (const CommandRow& row : CommandTable()) {
    // "J24" sits among the text codes of the "I24" row, so it answers in text form with *json
    // false, unlike the other "J" codes.
    for (std::string_view c : row.codes) {
      // Unused slots hold empty views; skipping them keeps an empty `code` from matching any row,
      // so it yields null.
      if (!c.empty() && c == code) {
        *json = false;
        return &row;
      }
    }
    for (std::string_view c : row.json_codes) {
      if (!c.empty() && c == code) {
        *json = true;
        return &row;
      }
    }
  }
  // Codes are compared exactly, so "ping" does not find the "PING" row.
  return nullptr;
}

}  // namespace kelmar
