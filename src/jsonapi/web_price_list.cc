/*
 * Builds the web price list for two commands, PIDELISTAPRECIO and PIDELISTAPRECIOVIE. Both read
 * the same "datos" members and resolve the mode. They choose a price list, either the mode's or
 * the customer's LVEN, and set the customer's due-date context. They then take the seller's
 * autonomy and stock expressions and page products by KOPR from "kopr_desde". Each reply is
 * ListHead, then one WebListProductJson object per product, then "] }". PIDELISTAPRECIO stages
 * rows in the connection's temp tables #SUMDETA and #PEDIDOS and prices them from one group
 * lookup; PIDELISTAPRECIOVIE queries directly and resolves each product's prices one by one.
 */
#include "jsonapi/web_price_list.h"

#include <algorithm>
#include <cstdio>

#include "core/config_values.h"
#include "core/conventions.h"
#include "db/cursor.h"
#include "db/encoders_text.h"
#include "db/record_array.h"
#include "db/sql_helpers.h"
#include "db/sql_text.h"
#include "jsonapi/json_text.h"
#include "jsonapi/web_catalogue.h"
#include "mobile/frame.h"
#include "mobile/reports.h"
#include "orders/stock.h"
#include "platform/text1252.h"
#include "pricing/formula_data.h"
#include "pricing/group_prices.h"
#include "pricing/rounding.h"

namespace kelmar {

namespace {

// Refuse sets r.consulta to this name and ListHead writes it, so PIDELISTAPRECIOVIE's replies also
// carry "PIDELISTAPRECIO".
constexpr char kName[] = "PIDELISTAPRECIO";
constexpr char kQueryFailed[] = "error al consultar datos";

// Doubles quotes for values spliced into SQL string literals below.
std::string Q(std::string_view v) { return QuoteDoubled(v); }

// The word "vacio", after trimming, stands for no customer or branch; it is tested apart from an
// empty value.
bool IsVacio(std::string_view v) { return Trim(v) == "vacio"; }

// A PRECIO setting counts only when it reads "SI" after trimming and Upper1252, so " si" also
// counts.
bool SettingSi(const Context& ctx, const char* key) {
  return Upper1252(Trim(OBTIENEVALOR(ctx, "PRECIO", key))) == "SI";
}

// What both commands read from "datos".
struct ListRequest {
  std::string koen, suen, desde, top, modalidad, vendedor, op;
};

// Reads every member first and then reports r.Invalid(); on false the callers return without
// writing a reply of their own.
bool ReadListRequest(JsonRequest& r, ListRequest* q) {
  MemberReader datos = r.root.Object("datos");
  q->koen = datos.Text("koen");
  q->suen = datos.Text("suen");
  q->desde = datos.Text("kopr_desde");
  q->top = PageSize(r, datos);
  q->modalidad = datos.Text("modalidad");
  q->vendedor = datos.Text("vendedor");
  q->op = MAP_GE(datos);
  return !r.Invalid();
}

// The seller's autonomy: 100 unless the setting asks for the seller's
// right, whose VALOR 0 or absence also means 100.
double Autonomy(JsonRequest& r, const std::string& vendedor) {
  // Examples: setting not "SI" gives 100; blank seller gives 100; a MAEUS row with VALOR 40 gives
  // 40, VALOR 0 gives 100. A failed lookup sets the error flag but still answers 100.
  if (!SettingSi(r.ctx, "Utilizar Autonomia de Vendedores") ||
      Trim(vendedor).empty()) {
    return 100;
  }
  RecordArray rows;
  bool error = false;
  if (!SEEKSQL(r.ctx, "MAEUS", &rows, {"KOUS", "KOOP", "TIPO"},
               {Value(vendedor), Value("TO000006"), Value("1")}, "VALOR", true,
               &error)) {
    if (error) *r.error = true;
    return 100;
  }
  double v = VCC(rows, "VALOR").number();
  return v == 0 ? 100 : v;
}

// Correlated subquery on the outer MAEPR and MAEST rows: ordered quantity in unit 1 or 2 of valid
// PDADETA lines for this product in the stock row's warehouse. It ends with a comma because the
// next column follows.
std::string Reservation(int unit) {
  std::string u = std::to_string(unit);
  return "(SELECT SUM(COALESCE(CAPRCO" + u +
         ",0)) FROM PDADETA WITH (NOLOCK) WHERE PDADETA.KOPR=MAEPR.KOPR AND "
         "PDADETA.BOSULIDO=MAEST.KOBO AND VALIDO='S') AS RESERVA" +
         u + ",";
}

// The columns both pages read, from the tax column to the message.
std::string PageColumns(const Context& ctx, const StockExpressions& e) {
  // TaxColumn's text is followed directly by STFI1, so it must bring its own separator; MENSAJE is
  // the last column, so the caller adds a comma before any further one.
  return TaxColumn(ctx) + "MAEST.STFI1 AS FISICO1,(" + e[0] + ") AS TEORICO1," +
         Reservation(1) + "MAEST.STFI2 AS FISICO2,(" + e[1] + ") AS TEORICO2," +
         Reservation(2) + "LTRIM(RTRIM(MAEPROBS.MENSAJE01)) AS MENSAJE ";
}

std::string StockJoin(const JsonRequest& r, const WebMode& m) {
  // Inner join, so a product without a MAEST row for the mode's company, branch and warehouse is
  // left out. PIDELISTAPRECIOVIE appends "AND available > 0" to this ON clause.
  return " INNER JOIN MAEST    WITH (NOLOCK) ON MAEST.EMPRESA='" +
         Q(r.settings.empresa) + "' AND MAEST.KOSU='" + Q(m.sucursal) +
         "' and MAEST.KOBO='" + Q(m.bodega) + "' AND MAEST.KOPR=MAEPR.KOPR ";
}

// A database number as read; nothing (a NULL) counts as 0.
Value DbNumber(const Value& v) { return v.is_number() ? v : Value(0); }

// A page row's product fields (prices and discounts are the caller's).
WebListProduct ReadProduct(RecordArray& row) {
  WebListProduct p;
  p.kopr = VCC(row, "KOPR").text();
  p.rlud = DbNumber(VCC(row, "RLUD"));
  p.mensaje = VCC(row, "MENSAJE").text();
  p.poivpr = DbNumber(VCC(row, "POIVPR"));
  p.poimpr = DbNumber(VCC(row, "POIMPR"));
  p.unidad[0] = VCC(row, "UD01PR").text();
  p.unidad[1] = VCC(row, "UD02PR").text();
  // Any DIVISIBLE other than "N", including empty or NULL, is sent as "S".
  p.divisible[0] = Trim(VCC(row, "DIVISIBLE").text()) == "N" ? "N" : "S";
  p.divisible[1] = Trim(VCC(row, "DIVISIBLE2").text()) == "N" ? "N" : "S";
  for (int u = 0; u < 2; ++u) {
    std::string n = std::to_string(u + 1);
    p.fisico[u] = DbNumber(VCC(row, "FISICO" + n));
    // A difference of database numbers keeps their decimals.
    const Value& teorico = VCC(row, "TEORICO" + n);
    const Value& reserva = VCC(row, "RESERVA" + n);
    // Example: TEORICO 12.5 with one decimal minus RESERVA 3 with none gives 9.5 with one decimal.
    p.teorico[u] =
        Value::Number(teorico.number() - reserva.number(),
                      std::max(teorico.decimals(), reserva.decimals()));
  }
  return p;
}

std::string ListHead(const JsonRequest& r, double autonomia,
                     const std::string& code) {
  return std::string("{\"consulta\": \"") + kName + "\",\"uuid\":\"" +
         r.UuidEcho() +
         "\",\"estado\":\"1\",\"mensaje\":\"cc-cc-cj\",\"autonomia\":" +
         NACSB(autonomia) + ",\"nombre\":\"" + JsonEscape(code) +
         "\",\"datos\":[";
}

std::string Ranges(const std::vector<PriceRange>& ranges) {
  return "[" + TOKENRANGO(ranges) + "]";
}

void Refuse(JsonRequest& r, std::string_view message) {
  r.consulta = kName;
  r.Standard("", "0", message);
}

}  // namespace

// Discounts are grouped by runs of equal tag1, so one name that appears in two separate runs is
// written twice. Within a run, a formula 0..kOpenRangeMax with value 0 is skipped, and a run left
// with no formulas is dropped. For example, [A 0..open 0, A 1..10 5, B 0..open 0] yields only A
// with the single formula 1..10.
std::string WebListProductJson(const WebListProduct& p, bool with_e) {
  std::string d;
  size_t i = 0;
  const auto& all = p.descuentos;
  while (i < all.size()) {
    size_t j = i;
    std::string formulas;
    for (; j < all.size() && all[j].tag1 == all[i].tag1; ++j) {
      const PriceRange& f = all[j];
      if (f.minimo == 0 && f.maximo == kOpenRangeMax && f.valor == 0) continue;
      if (!formulas.empty()) formulas += ',';
      formulas += "{\"min\":" + NACSB(f.minimo) +
                  ",\"max\":" + NACSB(f.maximo) + ",\"f\":" + NACSB(f.valor);
      // With with_e, "e" is 1 for a negative value, else 0.
      if (with_e)
        formulas += std::string(",\"e\":") + (f.valor < 0 ? "1" : "0");
      formulas += "}";
    }
    if (!formulas.empty()) {
      if (!d.empty()) d += ',';
      d += "{\"nombre\":\"" + JsonEscape(all[i].tag1) + "\",\"tipo\":\"" +
           JsonEscape(all[i].tag2) + "\",\"formulas\":[" + formulas + "]}";
    }
    i = j;
  }
  // Product code and message are HTML-encoded, while discount names are JSON-escaped.
  // tieneecuacion is always 0.
  std::string out = "{\"kopr\":\"" + HTMLENCODE(Trim(p.kopr)) +
                    "\",\"rtu\":" + NACSB(p.rlud) + ",\"mensaje\":\"" +
                    HTMLENCODE(Trim(p.mensaje)) +
                    "\",\"tieneecuacion\":0,\"porciva\":" + NACSB(p.poivpr) +
                    ",\"porcimp\":" + NACSB(p.poimpr) + ",\"descuentos\":[" +
                    d + "],\"venderen\":" + std::to_string(p.venderen) +
                    ",\"unidades\":[";
  for (int u = 0; u < 2; ++u) {
    if (u > 0) out += ',';
    // ranges[u] holds the unit's net prices and ranges[2 + u] its largest discounts.
    out += "{\"nombre\":\"" + HTMLENCODE(p.unidad[u]) + "\",\"divisible\":\"" +
           p.divisible[u] + "\",\"stockfisico\":" + NACSB(p.fisico[u]) +
           ",\"stockteorico\":" + NACSB(p.teorico[u]) +
           ",\"porcdescmax\":" + Ranges(p.ranges[2 + u]) +
           ",\"prunneto\":" + Ranges(p.ranges[u]) + "}";
  }
  return out + "]}";
}

void PIDELISTAPRECIO(JsonRequest& r) {
  Context& ctx = r.ctx;
  ListRequest q;
  if (!ReadListRequest(r, &q)) return;
  WebMode m;
  if (!ReadWebMode(r, q.modalidad, kName, &m)) return;
  // The mode's list is used when the setting says so, when the mode's characteristic is KOLTMOD,
  // or when there is no customer. Otherwise the customer's LVEN replaces it when LVEN is not
  // blank.
  bool mode_list = SettingSi(ctx, "Utilizar Lista de Modalidad") ||
                   m.kocarac == "KOLTMOD" || q.koen.empty() || IsVacio(q.koen);
  std::string list = m.lista;
  RecordArray en;
  bool customer = false;
  if (!mode_list) {
    bool by_type = Trim(q.suen).empty() || IsVacio(q.suen);
    // A blank or "vacio" branch looks the customer up by its TIPOSUC "P" row; otherwise by the
    // given branch.
    customer = by_type ? SEEKSQL(ctx, "MAEEN", &en, {"KOEN", "TIPOSUC"},
                                 {Value(q.koen), Value("P")},
                                 "LVEN,DIPRVE,NUVECR,DIASVENCI")
                       : SEEKSQL(ctx, "MAEEN", &en, {"KOEN", "SUEN"},
                                 {Value(q.koen), Value(q.suen)},
                                 "LVEN,DIPRVE,NUVECR,DIASVENCI");
    if (!customer) return Refuse(r, "No se encuentra la entidad");
    std::string lven = Trim(VCC(en, "LVEN").text());
    if (!lven.empty()) list = lven;
  }
  if (list.empty()) {
    return Refuse(
        r,
        "No es posible determinar la lista de precio a utilizar en la "
        "modalidad");
  }
  ResetDateContext(ctx);
  // customer is true only when MAEEN was read, so due dates come only from a found row.
  if (customer && !IsVacio(q.koen) && !IsVacio(q.suen)) {
    SetCustomerDueDates(ctx, VCC(en, "DIPRVE").number(),
                        VCC(en, "NUVECR").number(),
                        VCC(en, "DIASVENCI").number());
  }
  double autonomia = Autonomy(r, q.vendedor);
  StockExpressions e = ENTREGASTOCK(ctx, q.vendedor, "MAEST");
  // Temp tables from an earlier request on this connection are dropped first; the results are
  // ignored because the drop fails when a table is absent.
  EJECUTESQL(ctx, "DROP TABLE #SUMDETA");
  EJECUTESQL(ctx, "DROP TABLE #PEDIDOS");
  std::string code = ListCode(list);
  std::string empresa = Q(r.settings.empresa);
  std::string sumdeta =
      "SELECT PDADETA.KOPR,SUM(PDADETA.CAPRCO1) AS VENTAS  INTO #SUMDETA FROM "
      "PDADETA WITH (NOLOCK) WHERE PDADETA.VALIDO = 'S' AND ";
  // VENTAS sums unit-1 quantity of valid order lines per product, over the mode's warehouse or the
  // warehouse list in r.bodegas.
  if (UsaUnaBodega(r.bodegas, m.bodega)) {
    sumdeta += "PDADETA.BOSULIDO = '" + Q(m.bodega) + "' GROUP BY KOPR ";
  } else {
    sumdeta += "PDADETA.BOSULIDO IN " + r.bodegas.list + " GROUP BY KOPR ";
  }
  // Products are kept only while e[0] minus VENTAS is above 0; theoretical 10 with VENTAS 10 drops
  // the product. The page takes q.top rows with KOPR compared to "kopr_desde" by q.op.
  std::string page =
      " SELECT TOP " + q.top +
      " MAEPR.KOPR,MAEPR.RLUD,MAEPR.POIVPR,MAEPR.NUIMPR,MAEPR.UD01PR,"
      "MAEPR.UD02PR,MAEPR.DIVISIBLE,MAEPR.DIVISIBLE2,MAEPR.NMARCA,"
      "MAEPR.NOKOPR," +
      PageColumns(ctx, e) +
      ", (SELECT TOP 1 NMARCASUC FROM MRELUD r WHERE r.EMPRESA = '" + empresa +
      "' AND r.MODALIDAD = '" + Q(m.mode) +
      "' and r.KOPR = MAEPR.KOPR) as NMARCASUC " +
      " INTO #PEDIDOS FROM MAEPR WITH (NOLOCK) " +
      CompanyJoin(r.settings.empresa) +
      " INNER JOIN TABPRE WITH (NOLOCK) ON TABPRE.KOPR = MAEPR.KOPR and "
      "TABPRE.KOLT ='" +
      Q(code) + "' " + StockJoin(r, m) +
      " LEFT OUTER JOIN #SUMDETA ON #SUMDETA.KOPR = MAEPR.KOPR " +
      " LEFT  JOIN MAEPROBS WITH (NOLOCK) ON MAEPROBS.KOPR=MAEPR.KOPR " +
      " WHERE MAEPR.KOPR" + q.op + "'" + Q(q.desde) + "' " + " AND (" + e[0] +
      "-" + " COALESCE(#SUMDETA.VENTAS,0) ) > 0 " + SellableConditions() +
      " ORDER BY MAEPR.KOPR ASC ";
  // A refusal here may leave #SUMDETA behind; the next request's drops clear it.
  if (!EJECUTESQL(ctx, sumdeta) || !EJECUTESQL(ctx, page)) {
    return Refuse(r, kQueryFailed);
  }
  std::vector<WebListProduct> products;
  RecordArray rows;
  bool found = false;
  std::string error;
  Cursor c = CREARCURSOR(ctx, &rows, "SELECT * FROM #PEDIDOS ", &found, &error);
  // Rows are read until SKIPSQL stops returning 1; a read failure is only seen after the cursor is
  // released.
  while (found) {
    WebListProduct p = ReadProduct(rows);
    std::string marca = VCC(rows, "NMARCASUC").text();
    // The mode's MRELUD brand wins, and a blank one falls back to the product's NMARCA.
    if (Trim(marca).empty()) marca = VCC(rows, "NMARCA").text();
    p.venderen = VenderEn(marca, true);
    products.push_back(std::move(p));
    found = SKIPSQL(c, &rows) == 1;
  }
  LIBERACURSOR(c);
  if (!error.empty()) return Refuse(r, kQueryFailed);
  GroupPrices prices;
  // One group-price load for the list and customer serves every product. Discounts are appended in
  // discount_names order, which sets the group order in WebListProductJson.
  TODOPRECIOYDESCGRUPO(ctx, &prices, code, q.koen);
  std::string out = ListHead(r, autonomia, code);
  for (size_t i = 0; i < products.size(); ++i) {
    WebListProduct& p = products[i];
    std::string kopr = TrimRight(p.kopr);
    p.ranges = IMITAPRECIO(prices, kopr);
    for (const std::string& name : prices.discount_names) {
      RangeList d = IMITADESC(prices, name, kopr);
      p.descuentos.insert(p.descuentos.end(), d.begin(), d.end());
    }
    if (i > 0) out += ',';
    out += WebListProductJson(p, true);
  }
  *r.reply = out + "] }";
}

void PIDELISTAPRECIOVIE(JsonRequest& r) {
  Context& ctx = r.ctx;
  ListRequest q;
  if (!ReadListRequest(r, &q)) return;
  WebMode m;
  if (!ReadWebMode(r, q.modalidad, kName, &m)) return;
  bool mode_list = SettingSi(ctx, "Utilizar Lista de Modalidad");
  // given is true even when koen or suen is empty, so only "vacio" in either skips the customer
  // lookup.
  bool given = !IsVacio(q.koen) && !IsVacio(q.suen);
  RecordArray en;
  std::string lven;
  if (given) {
    bool error = false;
    if (!SEEKSQL(ctx, "MAEEN", &en, {"KOEN", "SUEN"},
                 {Value(q.koen), Value(q.suen)}, "LVEN,DIPRVE,NUVECR,DIASVENCI",
                 true, &error)) {
      if (error) *r.error = true;
      return Refuse(r, "Entidad/Sucursal no existe");
    }
    // With the setting on and an empty mode list, a found customer is refused here, while one not
    // given continues with an empty list.
    if (mode_list && m.lista.empty()) {
      return Refuse(r, "Lista de Precios de modalidad esta vacia");
    }
    lven = Trim(VCC(en, "LVEN").text());
  }
  bool both_vacio = IsVacio(q.koen) && IsVacio(q.suen);
  // Example: customer given, setting off, LVEN "02" gives "02"; both "vacio", or LVEN blank, falls
  // back to the mode's list.
  std::string list = both_vacio || mode_list || lven.empty() ? m.lista : lven;
  std::string code = ListCode(list);
  ResetDateContext(ctx);
  if (given) {
    SetCustomerDueDates(ctx, VCC(en, "DIPRVE").number(),
                        VCC(en, "NUVECR").number(),
                        VCC(en, "DIASVENCI").number());
  }
  double autonomia = Autonomy(r, q.vendedor);
  StockExpressions e = ENTREGASTOCK(ctx, q.vendedor, "MAEST");
  // Several warehouses subtract valid unit-1 order lines across the whole r.bodegas list.
  std::string available =
      UsaUnaBodega(r.bodegas, m.bodega)
          ? AvailableStockSingle(e, m.bodega)
          : "(" + e[0] + "-" + "coalesce((SELECT SUM(PDADETA.CAPRCO1) " +
                " FROM PDADETA WITH (NOLOCK) " +
                " WHERE PDADETA.KOPR=MAEPR.KOPR " +
                " AND PDADETA.BOSULIDO in " + r.bodegas.list + " " +
                " AND PDADETA.VALIDO='S'),0)) ";
  std::string out = ListHead(r, autonomia, code);
  // Unless RecordingType is 2, the reply is the head with an empty product array, after autonomy
  // and stock have already been read.
  if (RecordingType(ctx) != 2) {
    *r.reply = out + "] }";
    return;
  }
  std::string page =
      " SELECT TOP " + q.top +
      " MAEPR.KOPR,MAEPR.RLUD,MAEPR.POIVPR,MAEPR.NUIMPR,MAEPR.UD01PR,"
      "MAEPR.UD02PR,MAEPR.DIVISIBLE,MAEPR.DIVISIBLE2,MAEPR.NMARCA," +
      PageColumns(ctx, e) + " FROM MAEPR WITH (NOLOCK) " +
      CompanyJoin(r.settings.empresa) + StockJoin(r, m) + "AND " + available +
      " > 0 " +
      " LEFT  JOIN MAEPROBS WITH (NOLOCK) ON MAEPROBS.KOPR=MAEPR.KOPR " +
      " WHERE MAEPR.KOPR" + q.op + "'" + Q(q.desde) + "' " +
      SellableConditions() + InListCondition(code) +
      " ORDER BY MAEPR.KOPR ASC ";
  struct Item {
    WebListProduct p;
    double nuimpr;
  };
  std::vector<Item> items;
  RecordArray rows;
  bool found = false;
  std::string error;
  Cursor c = CREARCURSOR(ctx, &rows, page, &found, &error);
  while (found) {
    WebListProduct p = ReadProduct(rows);
    p.venderen = VenderEn(VCC(rows, "NMARCA").text(), false);
    items.push_back({std::move(p), VCC(rows, "NUIMPR").number()});
    found = SKIPSQL(c, &rows) == 1;
  }
  LIBERACURSOR(c);
  if (!error.empty()) return Refuse(r, kQueryFailed);
  for (size_t i = 0; i < items.size(); ++i) {
    WebListProduct& p = items[i].p;
    PricingKeys keys{TrimRight(p.kopr),
                     code,
                     q.koen,
                     "NVV",
                     "0000000001",
                     "00001",
                     "",
                     "",
                     m.sucursal,
                     m.bodega,
                     q.suen,
                     0,
                     0};
    // Taxes apply only when NUIMPR is above 0 and POIMPR is nonzero.
    bool con_impuesto = items[i].nuimpr > 0 && p.poimpr.number() != 0;
    ProductPriceRanges priced =
        RESUELVEPRECIOYDESC(ctx, keys, p.poivpr.number(), con_impuesto,
                            p.poimpr.number(), p.rlud.number());
    p.ranges = priced.prices;
    for (const RangeList& group : priced.discounts) {
      p.descuentos.insert(p.descuentos.end(), group.begin(), group.end());
    }
    if (i > 0) out += ',';
    out += WebListProductJson(p, false);
  }
  *r.reply = out + "] }";
}

}  // namespace kelmar
