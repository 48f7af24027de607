/*
 * Answers the web catalogue's product page and product count. Each command reads its "datos"
 * members and stops on a missing one. It then resolves the sales mode to a CONFIEST row (branch,
 * warehouse, price list) and refuses a mode without a list. The helpers return SQL fragments that
 * the commands join into one statement, and each quoted text passes through Q. CONSULTAPRODUCTO
 * reads its whole page before running the per-product statements for the data sheet, images and
 * taxes, and writes the reply as text with HTML-encoded values.
 */
#include "jsonapi/web_catalogue.h"

#include <cstdio>
#include <vector>

#include "core/config_values.h"
#include "core/conventions.h"
#include "db/cursor.h"
#include "db/encoders.h"
#include "db/encoders_text.h"
#include "db/record_array.h"
#include "db/sql_helpers.h"
#include "db/sql_log.h"
#include "db/sql_text.h"
#include "jsonapi/json_text.h"
#include "mobile/frame.h"
#include "platform/clock.h"
#include "platform/text1252.h"
#include "pricing/price_request.h"

namespace kelmar {

// Ten rows, indexed by the row NMARCAAPAR gives, less one; VenderEn reads only the first character
// of the chosen text.
const char* const kTtoProducto[10] = {
    "1. Solicitar unidad en que se har\xe1 la transacci\xf3n",
    "2. Comprar en 1era. Udad., Vender en 1era. Udad.",
    "3. Comprar en 2da.  Udad., Vender en 1era. Udad.",
    "4. Comprar en 1era. Udad., Vender en 2da.  Udad.",
    "5. Comprar en 2da.  Udad., Vender en 2da.  Udad.",
    "6. Solicitar Udad. si es compra, Vender en 1era. Udad.",
    "7. Solicitar Udad. si es compra, Vender en 2da.  Udad.",
    "8. Comprar en 1era. Udad., Solicitar Udad. si es venta",
    "9. Comprar en 2da.  Udad., Solicitar Udad. si es venta",
    "10.Utilizar la unidad indivisible (solo para RTU Constante)",
};

namespace {

// Page ceiling used when the [PRECIO] setting is absent or not a non-negative number.
constexpr double kDefaultMaxPage = 10000;

// Every text placed between single quotes in the statements below goes through this.
std::string Q(std::string_view v) { return QuoteDoubled(v); }

std::string Enc(std::string_view text) { return HTMLENCODE(Trim(text)); }

// "{"consulta": "NAME","uuid":"N","estado":{"codigo":"1","mensaje":""},
// "autonomia":0,"datos":[" — the head of the catalogue and count replies.
std::string CatalogueHead(const JsonRequest& r, std::string_view codigo,
                          std::string_view mensaje) {
  return "{\"consulta\": \"" + JsonEscape(r.consulta) + "\",\"uuid\":\"" +
         r.UuidEcho() + "\",\"estado\":{\"codigo\":\"" + std::string(codigo) +
         "\",\"mensaje\":\"" + JsonEscape(mensaje) +
         "\"},\"autonomia\":0,\"datos\":[";
}

// The unit's name is HTML-encoded as read; "divisible" is "N" only when the flag trims to "N", so
// a blank or any other flag gives "S".
std::string Unit(RecordArray& row, const char* name, const char* divisible) {
  return "{\"nombre\":\"" + HTMLENCODE(VCC(row, name).text()) +
         "\",\"divisible\":\"" +
         (Trim(VCC(row, divisible).text()) == "N" ? "N" : "S") + "\"}";
}

// The mode of a catalogue command and its list; false when refused.
bool CatalogueMode(JsonRequest& r, const std::string& sent,
                   std::string_view name, WebMode* mode) {
  if (!ReadWebMode(r, sent, name, mode)) return false;
  if (mode->lista.empty()) {
    // The command's name is set before the refusal so that the reply names it.
    r.consulta = std::string(name);
    r.Standard("", "0", "lista de precio vacia en la modalidad");
    return false;
  }
  return true;
}

// The catalogue's stock condition and columns for "stk_minimo".
std::string StockFilter(JsonRequest& r, const WebMode& m,
                        const std::string& vendedor, const std::string& minimo,
                        std::string* columns, std::string* join) {
  StockExpressions e = ENTREGASTOCK(r.ctx, vendedor, "MAEST");
  std::string empresa = Q(r.settings.empresa);
  // With one warehouse, its MAEST row is joined and both units' physical and theoretical stock
  // become columns; with several, columns and join stay empty and a subquery sums the stock
  // instead.
  if (UsaUnaBodega(r.bodegas, m.bodega)) {
    *columns = ",MAEST.STFI1 AS FISICO1,(" + e[0] + ") AS TEORICO1" +
               ",MAEST.STFI2 AS FISICO2,(" + e[1] + ") AS TEORICO2 ";
    *join = " INNER JOIN MAEST WITH (NOLOCK) ON MAEST.EMPRESA='" + empresa +
            "' AND MAEST.KOSU='" + Q(m.sucursal) + "' AND MAEST.KOBO='" +
            Q(m.bodega) + "' AND MAEST.KOPR=MAEPR.KOPR ";
    // minimo arrives already formatted by NumberText, so it goes into the statement unquoted.
    return " AND " + AvailableStockSingle(e, m.bodega) + " > " + minimo + " ";
  }
  // Summed over the listed warehouses: a join would list the product once
  // per warehouse.
  return " AND (COALESCE((SELECT SUM(" + e[0] +
         ") FROM MAEST WITH (NOLOCK) WHERE MAEST.EMPRESA='" + empresa +
         "' AND MAEST.KOBO in " + r.bodegas.list +
         " AND MAEST.KOPR=MAEPR.KOPR),0)-coalesce((SELECT "
         "SUM(PDADETA.CAPRCO1)  FROM PDADETA WITH (NOLOCK)  WHERE "
         "PDADETA.KOPR=MAEPR.KOPR  AND PDADETA.BOSULIDO in " +
         r.bodegas.list + "  AND PDADETA.VALIDO='S'),0)) > " + minimo + " ";
}

// The data sheet: each line trimmed and followed by a blank.
std::string Ficha(JsonRequest& r, const std::string& kopr) {
  std::string ficha;
  RecordArray rows;
  bool found = false;
  Cursor c = CREARCURSOR(r.ctx, &rows,
                         "SELECT FICHA  FROM MAEFICHD WITH (NOLOCK)  WHERE "
                         "KOPR='" +
                             Q(kopr) + "'  ORDER BY SEMILLA",
                         &found);
  // Example: lines "ab " and "cd" give "ab cd "; a product without rows gives an empty sheet.
  while (found) {
    ficha += Trim(VCC(rows, "FICHA").text()) + " ";
    found = SKIPSQL(c, &rows) == 1;
  }
  LIBERACURSOR(c);
  return ficha;
}

// The images' names, in their order.
std::string Images(JsonRequest& r, const std::string& kopr) {
  std::string out;
  RecordArray rows;
  bool found = false;
  Cursor c = CREARCURSOR(r.ctx, &rows,
                         "SELECT IDIMAGEN,MIMETYPE FROM MAEPRIMG WITH (NOLOCK) "
                         "WHERE KOPR='" +
                             Q(Trim(kopr)) + "' ORDER BY ORDEN",
                         &found);
  while (found) {
    if (!out.empty()) out += ',';
    char id[64];
    // IDIMAGEN is written without decimals: id 12 with MIMETYPE "jpg " gives "12.jpg".
    std::snprintf(id, sizeof id, "%.0f", VCC(rows, "IDIMAGEN").number());
    std::string name = id;
    name += '.';
    name += Trim(VCC(rows, "MIMETYPE").text());
    out += '"';
    out += JsonEscape(name);
    out += '"';
    found = SKIPSQL(c, &rows) == 1;
  }
  LIBERACURSOR(c);
  return out;
}

// VAT first, then the product's own taxes.
std::string Taxes(JsonRequest& r, const std::string& kopr, double poivpr,
                  double nuimpr) {
  std::string out;
  if (poivpr > 0) {
    // The VAT entry uses the fixed code "__IVA__" with the product's POIVPR percentage.
    out = "{\"codigo\":\"__IVA__\",\"porcentaje\":" + NACSB(poivpr) + "}";
  }
  // An NUIMPR of 0 or less means no other taxes, so no query runs.
  if (nuimpr <= 0) return out;
  std::string sql =
      "SELECT TABIM.KOIM,TABIM.POIM  FROM TABIMPR WITH (NOLOCK)  INNER JOIN "
      "TABIM WITH (NOLOCK) ON TABIM.KOIM=TABIMPR.KOIM  WHERE TABIMPR.KOPR='" +
      Q(kopr) + "' " + " AND TABIM.POIM<>0 ";
  // Unless the context's tabimpr_sin_noaplicen is set, taxes whose NOAPLICEN contains 'ventas' are
  // left out.
  if (!r.ctx.tabimpr_sin_noaplicen) {
    sql += " AND CHARINDEX('ventas',COALESCE(NOAPLICEN,''))=0 ";
  }
  RecordArray rows;
  bool found = false;
  Cursor c = CREARCURSOR(r.ctx, &rows, sql, &found);
  while (found) {
    // The comma goes only between entries, so a product without VAT starts its list with its first
    // tax.
    if (!out.empty()) out += ',';
    out += "{\"codigo\":\"" + Enc(VCC(rows, "KOIM").text()) +
           "\",\"porcentaje\":" + NACSB(VCC(rows, "POIM")) + "}";
    found = SKIPSQL(c, &rows) == 1;
  }
  LIBERACURSOR(c);
  return out;
}

}  // namespace

bool ReadWebMode(JsonRequest& r, std::string_view sent, std::string_view name,
                 WebMode* out) {
  // CMOD normalises the mode before the lookup, and the log line below shows the normalised value.
  out->mode = CMOD(sent);
  RecordArray rows;
  bool error = false;
  if (SEEKSQL(r.ctx, "CONFIEST", &rows, {"EMPRESA", "MODALIDAD"},
              {Value(r.settings.empresa), Value(out->mode)}, {}, true,
              &error)) {
    out->sucursal = Trim(VCC(rows, "ESUCURSAL").text());
    out->bodega = Trim(VCC(rows, "EBODEGA").text());
    out->lista = Trim(VCC(rows, "ELISTAVEN").text());
    out->kocarac = Trim(VCC(rows, "KOCARAC").text());
    return true;
  }
  // A failed query also raises the request's error flag; a mode that is simply absent does not.
  if (error) *r.error = true;
  std::string text = TimeText(r.ctx.clock->NowLocal()) +
                     " modalidad no encontrada??? empresa->" +
                     r.settings.empresa + " modalidad->" + out->mode;
  // The miss is sent as a comment statement carrying the local time, the company and the mode.
  EJECUTESQL(r.ctx, SqlCommentStatement(text));
  r.consulta = std::string(name);
  // The refusal repeats the mode as sent, not as normalised.
  r.Standard("", "0", "Modalidad no existe " + std::string(sent));
  return false;
}

std::string ListCode(std::string_view list) {
  std::string t = Trim(list);
  // Example: " WEB001" gives "001"; a code of three or fewer characters is used whole.
  return t.size() > 3 ? t.substr(t.size() - 3) : t;
}

std::string CompanyJoin(std::string_view empresa) {
  return " INNER JOIN MAEPREM WITH (NOLOCK) ON MAEPREM.KOPR=MAEPR.KOPR AND "
         "MAEPREM.EMPRESA='" +
         Q(empresa) + "' ";
}

std::string SellableConditions() {
  // COALESCE makes a null BLOQUEAPR or ATPR count as sellable.
  return " AND COALESCE(MAEPR.BLOQUEAPR,'') NOT IN ('V','T','X') "
         " AND COALESCE(MAEPR.ATPR,'') <> 'OCU' ";
}

std::string InListCondition(std::string_view list_code) {
  // Keeps only products with at least one TABPRE row in the list.
  return " AND EXISTS ( SELECT * FROM TABPRE WITH (NOLOCK) WHERE "
         "TABPRE.KOLT='" +
         Q(list_code) + "' AND TABPRE.KOPR=MAEPR.KOPR ) ";
}

std::string TaxColumn(const Context& ctx) {
  std::string s =
      "(SELECT TOP 1 POIM FROM TABIM WITH (NOLOCK) INNER JOIN TABIMPR WITH "
      "(NOLOCK) ON TABIMPR.KOPR=MAEPR.KOPR AND TABIMPR.KOIM=TABIM.KOIM WHERE "
      "TABIMPR.KOPR=MAEPR.KOPR AND POIM<>0 ";
  if (!ctx.tabimpr_sin_noaplicen) {
    s += " AND CHARINDEX('ventas',COALESCE(NOAPLICEN,''))=0 ";
  }
  // The fragment ends with a comma, so the caller must follow it with another column.
  return s + " ) AS POIMPR,";
}

std::string AvailableStockSingle(const StockExpressions& e,
                                 std::string_view warehouse) {
  // Available stock in one warehouse: e[0] minus the CAPRCO1 of valid PDADETA lines whose BOSULIDO
  // is that warehouse.
  return "(" + e[0] + "-" + "coalesce((SELECT SUM(PDADETA.CAPRCO1) " +
         " FROM PDADETA WITH (NOLOCK) " + " WHERE PDADETA.KOPR=MAEPR.KOPR " +
         " AND PDADETA.BOSULIDO='" + Q(warehouse) + "' " +
         " AND PDADETA.VALIDO='S'),0)) ";
}

std::string PageSize(JsonRequest& r, MemberReader& datos) {
  std::string top = Trim(datos.Text("top"));
  // datos.ok() reflects every member read so far through the shared record, so an earlier missing
  // member also gives an empty size, and the caller's r.Invalid() then stops.
  if (!datos.ok()) return {};
  double max = kDefaultMaxPage;
  std::string setting =
      Trim(OBTIENEVALOR(r.ctx, "PRECIO", "Maximo de productos por pagina"));
  // Example: a setting of "500" caps pages at 500, while "-1" or a non-number keeps 10000.
  if (IsNumberText(setting) && VAL(setting) >= 0) max = VAL(setting);
  // Only 1 to 9 plain digits pass, so "5.0", "-1" and an empty text are refused and VAL stays
  // below 10^9; "0" passes and gives TOP 0.
  bool digits = !top.empty() && top.size() <= 9 &&
                top.find_first_not_of("0123456789") == std::string::npos;
  if (!digits || VAL(top) > max) {
    datos.Refuse("top");
    return {};
  }
  return std::to_string(static_cast<long long>(VAL(top)));
}

int VenderEn(std::string_view nmarca, bool web_list) {
  // An empty nmarca is passed to NMARCAAPAR as a blank.
  char c = nmarca.empty() ? ' ' : nmarca[0];
  BrandPair pair = NMARCAAPAR(c);
  char digit = kTtoProducto[pair.row - 1][0];
  // With the web list, rows whose text starts with 2, 3 or 6 give 1, those starting with 1, 8 or 9
  // give 0, and the rest give 2. Otherwise 4, 5 and 7 give 2 and the rest give 1. Example: a text
  // starting with '3' gives 1 either way.
  if (web_list) {
    if (digit == '2' || digit == '3' || digit == '6') return 1;
    if (digit == '1' || digit == '8' || digit == '9') return 0;
    return 2;
  }
  return digit == '4' || digit == '5' || digit == '7' ? 2 : 1;
}

void CONSULTAPRODUCTO(JsonRequest& r) {
  MemberReader datos = r.root.Object("datos");
  std::string desde = datos.Text("kopr_desde");
  std::string top = PageSize(r, datos);
  std::string modalidad = datos.Text("modalidad");
  std::string vendedor = datos.Text("vendedor");
  // stk_minimo must be present, but an empty value means no stock filter; a value that is not a
  // number is refused.
  std::string minimo = Trim(datos.Text("stk_minimo"));
  if (!minimo.empty() && !IsNumberText(minimo)) datos.Refuse("stk_minimo");
  // With ">" the page starts after kopr_desde, and with ">=" it starts at it.
  std::string op = MAP_GE(datos);
  if (r.Invalid()) return;
  WebMode m;
  // The mode is resolved only once every member has been read without a refusal.
  if (!CatalogueMode(r, modalidad, "CONSULTAPRODUCTO", &m)) return;
  std::string columns, join, condition;
  if (!minimo.empty()) {
    condition =
        StockFilter(r, m, vendedor, NumberText(VAL(minimo)), &columns, &join);
  }
  std::string sql =
      " SELECT TOP " + top +
      " MAEPR.KOPR,MAEPR.NOKOPR,MAEPR.FMPR,MAEPR.PFPR,MAEPR.HFPR,MAEPR.UD01PR,"
      "MAEPR.UD02PR,MAEPR.DIVISIBLE,MAEPR.DIVISIBLE2,MAEPR.RLUD,"
      "MAEPR.POIVPR,MAEPR.RUPR,MAEPR.MRPR,MAEPR.PESOUBIC,MAEPR.LTSUBIC,"
      "MAEPR.NUIMPR" +
      columns + " FROM MAEPR WITH (NOLOCK) " + CompanyJoin(r.settings.empresa) +
      join + " WHERE MAEPR.KOPR " + op + "'" + Q(desde) + "' " +
      SellableConditions() + InListCondition(ListCode(m.lista)) + condition +
      " ORDER BY MAEPR.KOPR ASC ";
  RecordArray rows;
  bool found = false;
  std::string error;
  Cursor c = CREARCURSOR(r.ctx, &rows, sql, &found, &error);
  // On a failed query the cursor is still released, and only a generic message goes back.
  if (!error.empty()) {
    LIBERACURSOR(c);
    r.Standard("", "0", "error al consultar datos");
    return;
  }
  // The page is read whole first: the details' statements run on the same
  // connection.
  struct Item {
    std::string kopr, nokopr, fmpr, pfpr, hfpr, rupr, mrpr, units;
    double rlud, peso, volumen, poivpr, nuimpr;
  };
  std::vector<Item> items;
  while (found) {
    items.push_back({VCC(rows, "KOPR").text(), VCC(rows, "NOKOPR").text(),
                     VCC(rows, "FMPR").text(), VCC(rows, "PFPR").text(),
                     VCC(rows, "HFPR").text(), VCC(rows, "RUPR").text(),
                     VCC(rows, "MRPR").text(),
                     Unit(rows, "UD01PR", "DIVISIBLE") + "," +
                         Unit(rows, "UD02PR", "DIVISIBLE2"),
                     VCC(rows, "RLUD").number(), VCC(rows, "PESOUBIC").number(),
                     VCC(rows, "LTSUBIC").number(),
                     VCC(rows, "POIVPR").number(),
                     VCC(rows, "NUIMPR").number()});
    found = SKIPSQL(c, &rows) == 1;
  }
  LIBERACURSOR(c);
  std::string out = CatalogueHead(r, "1", "");
  for (size_t i = 0; i < items.size(); ++i) {
    const Item& it = items[i];
    if (i > 0) out += ',';
    // Ficha, Images and Taxes each run their own statement per product, so a page of N products
    // runs up to 3N more queries.
    out += "{\"kopr\":\"" + Enc(it.kopr) + "\",\"nokopr\":\"" + Enc(it.nokopr) +
           "\",\"ficha\":\"" + Enc(Ficha(r, it.kopr)) + "\",\"fmpr\":\"" +
           Enc(it.fmpr) + "\",\"pfpr\":\"" + Enc(it.pfpr) + "\",\"hfpr\":\"" +
           Enc(it.hfpr) + "\",\"rubro\":\"" + Enc(it.rupr) + "\",\"marca\":\"" +
           Enc(it.mrpr) + "\",\"imagen\":[" + Images(r, it.kopr) +
           "],\"rtu\":" + NACSB(it.rlud) + ",\"peso\":" + NACSB(it.peso) +
           ",\"volumen\":" + NACSB(it.volumen) + ",\"unidades\":[" + it.units +
           "],\"impuestos\":[" + Taxes(r, it.kopr, it.poivpr, it.nuimpr) + "]}";
  }
  *r.reply = out + "] }";
}

void CUENTAPRODUCTOS(JsonRequest& r) {
  MemberReader datos = r.root.Object("datos");
  std::string modalidad = datos.Text("modalidad");
  // vendedor is required even though the count does not use it.
  datos.Text("vendedor");
  if (r.Invalid()) return;
  WebMode m;
  if (!CatalogueMode(r, modalidad, "CUENTAPRODUCTOS", &m)) return;
  // With no WHERE, the " AND" conditions extend the inner join's ON clause, which filters the same
  // rows.
  std::string sql = " SELECT COUNT(*) AS CUANTOS  FROM MAEPR WITH (NOLOCK) " +
                    CompanyJoin(r.settings.empresa) + SellableConditions() +
                    InListCondition(ListCode(m.lista));
  RecordArray rows;
  bool found = false;
  std::string error;
  Cursor c = CREARCURSOR(r.ctx, &rows, sql, &found, &error);
  std::string count = found ? NACSB(VCC(rows, "CUANTOS")) : "0";
  LIBERACURSOR(c);
  // A count is reported only when a row came back and the driver gave no error; otherwise codigo
  // and cantidad are both "0".
  bool ok = found && error.empty();
  *r.reply =
      CatalogueHead(r, ok ? "1" : "0", ok ? "" : "error al consultar datos") +
      "{\"cantidad\":\"" + (ok ? count : "0") + "\" }] }";
}

}  // namespace kelmar
