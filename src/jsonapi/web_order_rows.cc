// The web order's members and the staging rows built from them.
#include "jsonapi/web_order_rows.h"

#include <string>
#include <vector>

#include "core/conventions.h"
#include "db/sql_text.h"
#include "mobile/frame.h"
#include "orders/order_upload.h"
#include "platform/text1252.h"

namespace kelmar {
namespace {

// Trims before cutting so leading spaces don't use up the width, then trims again so a cut ending
// in spaces loses them; e.g. "  AB  CD " with width 3 gives "AB  CD", then "AB ", then "AB".
std::string Cut(std::string_view text, size_t width) {
  return Trim(Trim(text).substr(0, width));
}

}  // namespace

// Reads the top level, then the "datos" object, then each "lineas" item, appending lines in the
// order sent. The caller matches o->lines[i] to its product row by index and numbers the line i+1.
void ReadWebOrder(JsonRequest& r, WebOrder* o) {
  MemberReader& root = r.root;
  o->usuario = root.Text("usuario");
  // An absent "uuid" is stored as "0". A sent " ab " becomes "ab".
  o->uuid = Trim(root.OptionalText("uuid").value_or("0"));
  // Required, not used further.
  root.Text("fec_ultimo_envio");
  root.Text("hora_ultimo_envio");
  root.Text("num_envios");
  MemberReader d = root.Object("datos");
  o->endo = d.Text("cod_entidad");
  o->suendo = d.Text("suc_entidad");
  o->sudo = d.Text("suc_pedido");
  // The value is discarded, but reading it makes the member required. FEEMDO is taken from the
  // server's clock instead.
  d.Text("fecha_grabacion");
  o->hora = d.Text("hora_grabacion");
  o->funcionario = d.Text("funcionario");
  o->iva = d.Amount("iva");
  o->neto = d.Amount("neto");
  o->bruto = d.Amount("bruto");
  o->num_lineas = d.Number("num_lineas");
  o->modalidad = CMOD(d.Text("modalidad"));
  o->gps = d.Text("gps");
  o->sinc_precio = d.Text("sinc_precio");
  o->fecha_sinc = d.Text("fecha_sinc");
  o->hora_sinc = d.Text("hora_sinc");
  o->lapso = d.Text("lapso");
  o->tiempo_conexion = d.Text("tiempo_conexion");
  o->total_bytes = d.Text("total_bytes");
  o->cod_obs = d.Text("cod_obs");
  o->texto_obs = d.Text("texto_obs");
  o->cod_evento = d.Text("cod_evento");
  o->texto_evento = d.Text("texto_evento");
  o->fecha_entrega = d.Text("fecha_entrega");
  o->version = d.OptionalText("version");
  o->retirador = d.OptionalText("retirador");
  o->numero_occ = d.OptionalText("numero_occ");
  for (MemberReader& item : d.List("lineas", true)) {
    WebOrderLine line;
    // Read only so that the member is required; NULIDO comes from the line's position, not from
    // this value.
    item.Text("num_linea");
    line.vendedor = item.Text("vendedor");
    line.kopr = item.Text("cod_producto");
    line.id_unidad = Trim(item.Text("id_unidad"));
    line.cantidad = item.Quantity("cantidad");
    line.neto_lista = item.Amount("valor_neto_lista");
    line.lista = item.Text("cod_lista_precio");
    line.neto_unit = item.Amount("valor_neto_unit");
    line.bruto_unit = item.Amount("valor_bruto_unit");
    line.neto_linea = item.Amount("valor_neto_linea");
    line.bruto_linea = item.Amount("valor_bruto_linea");
    // desc1..desc4 fill dcto[0..3] in order, and WebLineInsert writes them to DCTO1..DCTO4.
    line.dcto[0] = item.Number("desc1");
    line.dcto[1] = item.Number("desc2");
    line.dcto[2] = item.Number("desc3");
    line.dcto[3] = item.Number("desc4");
    line.dctomax = item.Number("desc_maximo");
    item.Text("modalidad");
    line.dctoven = item.Number("descven");
    line.captura = item.Text("captura");
    // Both stay empty when absent. The caller uses the line's own branch and warehouse only when
    // both are present.
    line.sucursal = item.OptionalText("suc_pedido");
    line.bodega = item.OptionalText("bodega");
    o->lines.push_back(std::move(line));
  }
}

Value YmdDate(std::string_view text) { return StagedDate(text); }

std::vector<FieldValue> WebHeaderPairs(const WebOrder& o,
                                       std::string_view number,
                                       std::string_view empresa,
                                       std::string_view nokoen,
                                       const LocalTime& now) {
  // TIDO is always "NVV". FEEMDO is the server's date, not the sent recording date. HORAINI and
  // HORAFIN both take the sent "hora_grabacion".
  std::vector<FieldValue> p = {
      {"TIDO", Value("NVV")},
      {"NUDO", Value(number)},
      {"ENDO", Value(o.endo)},
      {"SUENDO", Value(o.suendo)},
      {"SUDO", Value(o.sudo)},
      {"FEEMDO", Value(DateOf(now))},
      // Decision: the seller of the document is "funcionario"; "usuario"
      // (who sends) owns the numbering and the registration.
      {"KOFUDO", Value(o.funcionario)},
      {"VAIVDO", Value(o.iva)},
      {"VANEDO", Value(o.neto)},
      {"VABRDO", Value(o.bruto)},
      {"LINEAS", Value(o.num_lineas)},
      {"SINDEU", Value(false)},
      {"HORAINI", Value(o.hora)},
      {"HORAFIN", Value(o.hora)},
      {"POSICION", Value(o.gps)},
      {"NOKOEN", Value(nokoen)},
  };
  // Adds the column only for a non-empty text, so an unsent value leaves the column out of the
  // insert instead of storing an empty string.
  auto optional = [&](const char* name, const std::string& text) {
    if (!text.empty()) p.emplace_back(name, Value(text));
  };
  optional("ESTULTSIN", o.sinc_precio);
  // Goes through YmdDate rather than the lambda, so a non-empty text that is not a date is stored
  // as NULL.
  if (!o.fecha_sinc.empty()) p.emplace_back("FECULTSIN", YmdDate(o.fecha_sinc));
  optional("HORULTSIN", o.hora_sinc);
  optional("TPOGRAB", o.lapso);
  optional("TPOPROTRA", o.tiempo_conexion);
  // The code decides whether both columns go in. texto_obs is added even when it is empty. For
  // example, a cod_obs of " 12345678901 " is stored as "1234567890".
  if (!o.cod_obs.empty()) {
    p.emplace_back("OBSCARAC", Value(Cut(o.cod_obs, 10)));
    p.emplace_back("MOVILOBS", Value(Cut(o.texto_obs, 50)));
  }
  if (!o.cod_evento.empty()) {
    p.emplace_back("EVENCARAC", Value(Cut(o.cod_evento, 10)));
    p.emplace_back("MOVILEVEN", Value(Cut(o.texto_evento, 50)));
  }
  // FEER as sent when it is a date; a text that is none is NULL.
  if (!o.fecha_entrega.empty()) {
    p.emplace_back("FEER", YmdDate(o.fecha_entrega));
  }
  optional("TOTBYTES", o.total_bytes);
  p.emplace_back("EMPRESA", Value(empresa));
  // VERSION is always present and is empty when "version" is absent. OBS tells the two cases apart
  // by presence alone. Version "2.1" gives "(2.1 : <time>)", while a sent but empty version gives
  // "( : <time>)".
  std::string version = Trim(o.version.value_or(""));
  p.emplace_back("VERSION", Value(version));
  p.emplace_back("OBS", Value(o.version.has_value()
                                  ? "(" + version + " : " + TimeText(now) + ")"
                                  : "(Kelmar Movil : " + TimeText(now) + " )"));
  // RETIRADOR and NUMOCC are added only when sent and non-empty, cut to 12 and 40 characters.
  if (o.retirador.has_value() && !o.retirador->empty()) {
    p.emplace_back("RETIRADOR", Value(Cut(*o.retirador, 12)));
  }
  if (o.numero_occ.has_value() && !o.numero_occ->empty()) {
    p.emplace_back("NUMOCC", Value(Cut(*o.numero_occ, 40)));
  }
  return p;
}

std::string WebLineInsert(const HeaderKeys& h, int nulido,
                          const WebOrderLine& line, const ProductRow& product,
                          std::string_view sucursal, std::string_view bodega) {
  // Decision: a ratio RLUD of 0 converts as 1 (RLUDPR keeps the value
  // read), so no division by zero reaches the row.
  double rlud = product.rlud == 0 ? 1 : product.rlud;
  std::vector<FieldValue> p = {
      {"IDPDAENCA", Value(h.id)},
      {"TIDO", Value(h.tido)},
      {"NUDO", Value(h.nudo)},
      {"ENDO", Value(h.endo)},
      {"SUENDO", Value(h.suendo)},
      {"NULIDO", Value(nulido)},
      {"SULIDO", Value(sucursal)},
      {"BOSULIDO", Value(bodega)},
      {"KOFULIDO", Value(line.vendedor)},
      {"KOPR", Value(line.kopr)},
      {"TIPR", Value(product.tipr)},
      {"NOKOPR", Value(product.nokopr)},
      {"RLUDPR", Value(product.rlud)},
      {"UD01PR", Value(product.ud01pr)},
      {"UD02PR", Value(product.ud02pr)},
  };
  // When id_unidad is "1", the quantity is in the first unit and the second is derived by
  // dividing. For cantidad 24 and rlud 12, CAPRCO1 is 24 and CAPRCO2 is 2. In every other case the
  // quantity is in the second unit: 2 gives CAPRCO1 24, and UDTRPR keeps the id as sent.
  if (line.id_unidad == "1") {
    p.emplace_back("UDTRPR", Value("1"));
    p.emplace_back("CAPRCO1", Value(line.cantidad));
    p.emplace_back("CAPRCO2", Value(line.cantidad / rlud));
  } else {
    p.emplace_back("CAPRCO2", Value(line.cantidad));
    p.emplace_back("CAPRCO1", Value(line.cantidad * rlud));
    p.emplace_back("UDTRPR", Value(line.id_unidad));
  }
  // Keeps the last three characters. "LP0012" becomes "012", and a list code of three characters
  // or fewer is kept whole.
  std::string lista = line.lista.size() > 3
                          ? line.lista.substr(line.lista.size() - 3)
                          : line.lista;
  // FEEMLI copies the staged header's FEEMDO value, so every line carries the header's date as it
  // was read back.
  p.insert(p.end(), {{"PPPRNELT", Value(line.neto_lista)},
                     {"PPPRNE", Value(line.neto_unit)},
                     {"PPPRBR", Value(line.bruto_unit)},
                     {"POIVLI", Value(product.poivpr)},
                     {"VANELI", Value(line.neto_linea)},
                     {"VABRLI", Value(line.bruto_linea)},
                     {"KOLTPR", Value(lista)},
                     {"FEEMLI", h.feemdo},
                     {"DCTO1", Value(line.dcto[0])},
                     {"DCTO2", Value(line.dcto[1])},
                     {"DCTO3", Value(line.dcto[2])},
                     {"DCTO4", Value(line.dcto[3])},
                     {"DCTOMAX", Value(line.dctomax)},
                     {"DCTOVEN", Value(line.dctoven)},
                     {"TIPOLECTO", Value(line.captura)},
                     {"VALIDO", Value("s")}});
  return "INSERT INTO PDADETA " + CAMPOVALOR("ING", p);
}

}  // namespace kelmar
