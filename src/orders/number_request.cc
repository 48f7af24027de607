// "002", "DANUMERODOC": the next order number and the device configuration.
#include <string>
#include <vector>

#include "core/config_values.h"
#include "core/conventions.h"
#include "db/record_array.h"
#include "db/sql_helpers.h"
#include "db/value.h"
#include "mobile/frame.h"
#include "orders/numbering.h"

namespace kelmar {
namespace {

// A setting that is empty is sent as "---" rather than as an empty field.
std::string OrDashes(std::string value) {
  return value.empty() ? std::string("---") : value;
}

std::string SiNo(const std::string& value) {
  // Anything other than exactly "SI", including "si" or empty text, becomes "NO".
  return value == "SI" ? "SI" : "NO";
}

}  // namespace

void CmdDaNumeroDoc(MobileRequest& request) {
  Context& ctx = request.ctx;
  const std::string& seller = request.tokens.Get(3);
  // Token 2, the mode, changes nothing in the reply.

  RecordArray tabfu;
  // A seller with no TABFU row and a failed lookup give the same failure; request.error is passed
  // so the lookup can flag the failure.
  if (!SEEKSQL(ctx, "TABFU", &tabfu, {"KOFU"}, {Value(seller)},
               "KOFU,MODALIDAD", true, request.error)) {
    *request.reply = FailureReply("Usuario no existe");
    return;
  }
  std::string recording = OBTIENEVALOR(ctx, "GRABACION", "Tipo de Grabacion");
  // An empty setting counts as 1 and fails. Only a value that VAL reads as 2 gets past this check.
  if ((recording.empty() ? 1 : VAL(recording)) != 2) {
    *request.reply = FailureReply(
        "Revisar WebServer la configuracion de grabacion directa tipo Kelmar "
        "ya no esto disponible, debe seleccionar Preventa. ");
    return;
  }
  // With locking false, the number is only proposed and not reserved; two devices may get the same
  // one.
  std::string number = PROXIMONUMERO(ctx, seller, false, request.error);
  if (number.empty()) {
    *request.reply = FailureReply("Numeracion del vendedor agotada");
    return;
  }
  std::string meardo = "N";
  {
    RecordArray tabtido;
    // MEARDO keeps its "N" default when the NVV row is missing or the lookup fails.
    if (SEEKSQL(ctx, "TABTIDO", &tabtido, {"TIDO"}, {Value("NVV")}, "MEARDO",
                true, request.error)) {
      meardo = VCC(tabtido, "MEARDO").text();
    }
  }
  int max_lines = MAXLINDOC(ctx, "NVV", request.error);

  auto get = [&ctx](const char* section, const char* key) {
    return OBTIENEVALOR(ctx, section, key);
  };
  std::string fecha_entrega = SiNo(get("SESION", "FECHA DE ENTREGA"));
  std::string montos = get("MONTOS", "Validar por Montos");
  // This is a substring test: "SI", "true" and "1" match, and so do pieces such as "I" or "_t".
  bool check_amounts =
      !montos.empty() &&
      std::string_view("SI_true_1").find(montos) != std::string_view::npos;
  std::string minimo = "0";
  std::string maximo = "0";
  // The minimum and maximum are read only when the check is on; otherwise both stay "0".
  if (check_amounts) {
    minimo = get("MONTOS", "Minimo");
    maximo = get("MONTOS", "Maximo");
    if (minimo.empty()) minimo = "0";
    if (maximo.empty()) maximo = "0";
  }
  // A plain substring search, so seller "12" is also found in a list that holds "123".
  bool among =
      get("GPS", "Algunos vendedores").find(seller) != std::string::npos;

  // The list order is the reply's field order, and the field numbers in numbering.h count from
  // here. Inserting or moving an entry shifts every later field.
  const std::vector<std::string> fields = {
      number,
      meardo,
      NumberText(max_lines),
      get("STOCK", "Problemas de Stock"),
      get("STOCK", "Aviso Stock"),
      get("PRECIO", "Ingresar Precio"),
      get("PRECIO", "Texto Ingresar Precio"),
      get("PRECIO", "Descuentos se validan contra maximo"),
      get("PRECIO", "Texto Descuentos se validan"),
      get("STOCK", "Tipo de Stock"),
      OrDashes(get("SESION", "DOC. CON OBSERVACION")),
      get("SESION", "TIPO DE OBSERVACION"),
      get("CREDITO", "Validar Credito"),
      fecha_entrega,
      get("PRECIO", "Utilizar Autonomia de Vendedores"),
      get("GPS", "Activo") == "SI" ? "1" : "0",
      get("GPS", "Tipo de captura") == "2" ? "2" : "1",
      OrDashes(get("GPS", "Hora inicio")),
      OrDashes(get("GPS", "Hora termino")),
      OrDashes(get("GPS", "Lapso entre lecturas")),
      OrDashes(get("GPS", "Unidad de tiempo")),
      get("GPS", "Que vendedores") == "2" ? "2" : "1",
      among ? "1" : "0",
      get("PRECIO", "Precio incluye Descuentos"),
      SiNo(get("PRECIO", "Utilizar Lista de Modalidad")),
      NumberText(request.settings.iva),
      "solicita_evento=" + SiNo(get("SESION", "CON EVENTO")),
      "solicita_occ=" + SiNo(get("SESION", "CON ORDEN DE COMPRA")),
      "solicita_retirador=" + SiNo(get("SESION", "CON RETIRADOR")),
      "solicita_fecha_entrega=" + fecha_entrega,
      check_amounts ? "1" : "0",
      minimo,
      maximo,
  };
  std::string reply = "1|";
  for (const std::string& field : fields) {
    reply += field;
    reply += '|';
  }
  // Each field already ends with "|", so this closes the reply with "||". A last field of "500"
  // ends the reply with "500||".
  reply += '|';
  *request.reply = std::move(reply);
}

}  // namespace kelmar
