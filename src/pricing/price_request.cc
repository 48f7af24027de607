/*
 * Answers two mobile requests. CmdPidePrecio resolves the mode and the price list (the mode's or
 * the customer's), vets product, stock location and blocking, and prices both units through
 * PONEPRECIO and PONEDESC. It then writes a pipe-separated reply; each failure sets a failure
 * reply and returns at once. CmdPideRangoPrecio returns the bands of a product's range formula as
 * a table, each band evaluated at its midpoint. Both read the mode from CONFIEST and use the last
 * three characters of the list as the TABPRE key.
 */
#include "pricing/price_request.h"

#include <chrono>
#include <string>
#include <vector>

#include "core/config_values.h"
#include "core/conventions.h"
#include "db/cursor.h"
#include "db/encoders.h"
#include "db/record_array.h"
#include "db/sql_helpers.h"
#include "db/sql_log.h"
#include "orders/stock.h"
#include "platform/clock.h"
#include "platform/text1252.h"
#include "pricing/formula_data.h"
#include "pricing/price_list.h"
#include "pricing/ranges.h"
#include "pricing/rounding.h"

namespace kelmar {

namespace {

// Reads a PRECIO setting, trimmed and compared to "SI" regardless of case. IsOne instead needs
// exactly "1".
bool IsSi(const Context& ctx, const char* key) {
  return Upper1252(Trim(OBTIENEVALOR(ctx, "PRECIO", key))) == "SI";
}

bool IsOne(const Context& ctx, const char* key) {
  return Trim(OBTIENEVALOR(ctx, "PRECIO", key)) == "1";
}

// Leaves a note of a missing mode in the SQL log.
void ModeComment(MobileRequest& r, std::string_view what,
                 const std::string& mode) {
  // The note is the local time, the text, then "empresa->" company and "modalidad->" mode, sent as
  // a comment statement.
  std::string text = TimeText(r.ctx.clock->NowLocal());
  text.append(what);
  text.append(" empresa->").append(r.settings.empresa);
  text.append(" modalidad->").append(mode);
  EJECUTESQL(r.ctx, SqlCommentStatement(text));
}

// Trims only the right end, then keeps at most the last three characters. A list of three or fewer
// characters is returned whole.
std::string Last3(std::string_view list) {
  std::string t = TrimRight(list);
  return t.size() > 3 ? t.substr(t.size() - 3) : t;
}

struct Mode {
  std::string sucursal;
  std::string bodega;
  std::string lista;
  std::string kocarac;
};

// Company and mode are quoted by doubling quotes. `with_tabsu` adds TABSU through a LEFT JOIN, so
// a mode without a branch row still matches. A query error sets *r.error. When nothing is found
// the outputs stay as they were.
bool ReadMode(MobileRequest& r, const std::string& mode, bool with_tabsu,
              Mode* out) {
  std::string sql =
      "SELECT CONFIEST.ESUCURSAL,CONFIEST.EBODEGA,CONFIEST.ELISTAVEN,"
      "CONFIEST.KOCARAC";
  if (with_tabsu) sql += ",TABSU.IVADIFSU";
  sql += " FROM CONFIEST WITH ( NOLOCK ) ";
  if (with_tabsu) {
    sql +=
        "LEFT JOIN TABSU WITH ( NOLOCK ) ON TABSU.EMPRESA=CONFIEST.EMPRESA "
        "AND TABSU.KOSU=CONFIEST.ESUCURSAL ";
  }
  sql += "WHERE CONFIEST.EMPRESA='" + QuoteDoubled(r.settings.empresa) +
         "' AND CONFIEST.MODALIDAD='" + QuoteDoubled(mode) + "' ";
  RecordArray rows;
  bool found = false;
  std::string error;
  Cursor cursor = CREARCURSOR(r.ctx, &rows, sql, &found, &error);
  if (!error.empty()) *r.error = true;
  if (found) {
    out->sucursal = Trim(VCC(rows, "ESUCURSAL").text());
    out->bodega = Trim(VCC(rows, "EBODEGA").text());
    out->lista = Trim(VCC(rows, "ELISTAVEN").text());
    out->kocarac = Trim(VCC(rows, "KOCARAC").text());
  }
  LIBERACURSOR(cursor);
  return found;
}

struct Product {
  bool found = false;  // a MAEPR row with the company's MAEPREM row
  std::string ud01, ud02, divisible, divisible2, bloqueo, nmarca, mensaje;
  double iva = 0;
  double rlud = 0;
};

// The INNER JOIN on MAEPREM makes `found` require the company's row, while the LEFT JOIN keeps
// products without a MAEPROBS message. NMARCA stays untrimmed because its first character is used.
// A non-blank NMARCASUC in MRELUD for this company, mode and product replaces it.
Product ReadProduct(MobileRequest& r, const std::string& kopr,
                    const std::string& mode) {
  Product p;
  std::string k = QuoteDoubled(kopr);
  std::string sql =
      "SELECT MAEPR.UD01PR,MAEPR.UD02PR,MAEPR.POIVPR,MAEPR.RLUD,"
      "MAEPR.DIVISIBLE,MAEPR.DIVISIBLE2,MAEPR.BLOQUEAPR,MAEPR.NMARCA,"
      "MAEPROBS.MENSAJE01 FROM MAEPR WITH ( NOLOCK ) INNER JOIN MAEPREM WITH "
      "( NOLOCK ) ON MAEPREM.KOPR=MAEPR.KOPR AND MAEPREM.EMPRESA='" +
      QuoteDoubled(r.settings.empresa) +
      "' LEFT JOIN MAEPROBS WITH ( NOLOCK ) ON MAEPROBS.KOPR=MAEPR.KOPR "
      "WHERE MAEPR.KOPR='" +
      k + "' ";
  RecordArray rows;
  bool found = false;
  Cursor cursor = CREARCURSOR(r.ctx, &rows, sql, &found);
  p.found = found;
  if (found) {
    p.ud01 = Trim(VCC(rows, "UD01PR").text());
    p.ud02 = Trim(VCC(rows, "UD02PR").text());
    p.iva = VCC(rows, "POIVPR").number();
    p.rlud = VCC(rows, "RLUD").number();
    p.divisible = Trim(VCC(rows, "DIVISIBLE").text());
    p.divisible2 = Trim(VCC(rows, "DIVISIBLE2").text());
    p.bloqueo = Trim(VCC(rows, "BLOQUEAPR").text());
    p.nmarca = VCC(rows, "NMARCA").text();
    p.mensaje = Trim(VCC(rows, "MENSAJE01").text());
  }
  LIBERACURSOR(cursor);
  RecordArray relud;
  if (SEEKSQL(r.ctx, "MRELUD", &relud, {"EMPRESA", "MODALIDAD", "KOPR"},
              {Value(r.settings.empresa), Value(mode), Value(kopr)},
              "NMARCASUC")) {
    std::string suc = VCC(relud, "NMARCASUC").text();
    if (!Trim(suc).empty()) p.nmarca = suc;
  }
  return p;
}

// The product's additional tax: the first applicable row by KOIM.
bool ReadAdditionalTax(MobileRequest& r, const std::string& kopr, double* pct,
                       std::string* code) {
  // Only rows with POIM not 0 count. Unless tabimpr_sin_noaplicen is set, a NOAPLICEN mentioning
  // VENTAS in any case excludes the row. Ordering by KOIM decides which row is read. When nothing
  // is found, pct and code are untouched.
  std::string sql =
      "SELECT TABIMPR.KOIM,TABIM.POIM FROM TABIMPR WITH ( NOLOCK ) INNER "
      "JOIN TABIM WITH ( NOLOCK ) ON TABIM.KOIM=TABIMPR.KOIM WHERE "
      "TABIMPR.KOPR='" +
      QuoteDoubled(kopr) + "' AND TABIM.POIM<>0 ";
  if (!r.ctx.tabimpr_sin_noaplicen) {
    sql += "AND UPPER(COALESCE(TABIMPR.NOAPLICEN,'')) NOT LIKE '%VENTAS%' ";
  }
  sql += "ORDER BY TABIMPR.KOIM";
  RecordArray rows;
  bool found = false;
  Cursor cursor = CREARCURSOR(r.ctx, &rows, sql, &found);
  if (found) {
    *code = Trim(VCC(rows, "KOIM").text());
    *pct = VCC(rows, "POIM").number();
  }
  LIBERACURSOR(cursor);
  return found;
}

// The user's VALOR for that KOOP and TIPO in MAEUS, or 0 when there is none. The caller treats 0
// as no scaling.
double Autonomy(MobileRequest& r, const std::string& user) {
  RecordArray rows;
  if (!SEEKSQL(r.ctx, "MAEUS", &rows, {"KOUS", "KOOP", "TIPO"},
               {Value(user), Value("TO000006"), Value("1")}, "VALOR")) {
    return 0;
  }
  return VCC(rows, "VALOR").number();
}

}  // namespace

// The first row of kRows containing `c` wins, and row and column are 1-based. '\xD1' gives {10,
// 10}, and any other character not in the rows gives {1, 1}.
BrandPair NMARCAAPAR(char c) {
  static const char* const kRows[9] = {
      " ABCDE>W\xA1", "156789<X\xBF", "2FGHIJ_Y^", "3KLMNO-Z\\", "4PQRST(U#",
      "abcdef)V@",    "ghijkl[y|",    "mnopqr]z&", "stuvwx*+$"};
  for (int t = 0; t < 9; ++t) {
    size_t at = std::string_view(kRows[t]).find(c);
    if (c != '\0' && at != std::string_view::npos) {
      return {t + 1, static_cast<int>(at) + 1};
    }
  }
  if (c == '\xD1') return {10, 10};
  return {1, 1};
}

// Only the row number matters for treatment.
int BrandTreatment(char c) { return NMARCAAPAR(c).row; }

void CmdPidePrecio(MobileRequest& request) {
  MobileRequest& r = request;
  Context& ctx = r.ctx;
  ResetDateContext(ctx);
  const std::string token_mode = r.tokens.Get(2);
  // CMOD normalises the mode for queries; the raw token is kept for messages.
  const std::string mode = CMOD(token_mode);
  const std::string kopr = r.tokens.Get(3);
  const std::string unit_code = Trim(r.tokens.Get(4));
  const double quantity = VAL(r.tokens.Get(5));
  const std::string endo = r.tokens.Get(6);
  const std::string suendo = r.tokens.Get(7);
  std::string user = r.tokens.Get(8);

  int tipo_grabacion = static_cast<int>(
      VAL(OBTIENEVALOR(ctx, "GRABACION", "Tipo de Grabacion")));
  // A zero or unreadable setting counts as type 1.
  if (tipo_grabacion == 0) tipo_grabacion = 1;
  bool autonomia = IsSi(ctx, "Utilizar Autonomia de Vendedores");
  bool lista_modalidad = IsSi(ctx, "Utilizar Lista de Modalidad");

  Mode m;
  if (!ReadMode(r, mode, true, &m)) {
    ModeComment(r, " Modalidad no existe.", mode);
    *r.reply = FailureReply("Modalidad no existe " + token_mode);
    return;
  }
  // The mode's list is used when configured, when no customer was sent, or when KOCARAC is
  // "KOLTMOD". Otherwise the customer's non-blank LVEN overrides it, and the customer's KOFUEN
  // fills an empty user.
  bool use_mode_list =
      lista_modalidad || Trim(endo).empty() || m.kocarac == "KOLTMOD";
  std::string list = m.lista;
  if (use_mode_list) {
    if (list.empty()) {
      *r.reply = FailureReply("lista de precio de modalidad esta vacia");
      return;
    }
  } else {
    RecordArray en;
    if (!SEEKSQL(ctx, "MAEEN", &en, {"KOEN", "SUEN"},
                 {Value(endo), Value(suendo)},
                 "LVEN,DIPRVE,NUVECR,DIASVENCI,KOFUEN")) {
      *r.reply = FailureReply("Entidad/Sucursal no existe");
      return;
    }
    if (Trim(user).empty()) user = Trim(VCC(en, "KOFUEN").text());
    std::string lven = Trim(VCC(en, "LVEN").text());
    if (!lven.empty()) list = lven;
    // The customer's payment terms go into the context before any formula is evaluated.
    SetCustomerDueDates(ctx, VCC(en, "DIPRVE").number(),
                        VCC(en, "NUVECR").number(),
                        VCC(en, "DIASVENCI").number());
  }
  if (list.empty()) {
    *r.reply =
        FailureReply(use_mode_list ? "lista de precios vacia en modalidad"
                                   : "lista de precios vacia en modalidad y "
                                     "entidad");
    return;
  }
  std::string message;
  // PRECIOBODE vets the product for the branch, warehouse and list, and its message becomes the
  // failure reply.
  if (!PRECIOBODE(ctx, kopr, r.settings.empresa, m.sucursal, m.bodega, list,
                  &message, r.error)) {
    *r.reply = FailureReply(message);
    return;
  }
  {
    // Read as the ERP's price request does; no rule here depends on it.
    RecordArray tido;
    SEEKSQL(ctx, "TABTIDO", &tido, {"TIDO"}, {Value("NVV")}, "MEARDO");
  }
  double impuesto_pct = 0;
  std::string impuesto_code;
  // con_impuesto is true only when a tax row was found; otherwise impuesto_pct stays 0.
  bool con_impuesto = ReadAdditionalTax(r, kopr, &impuesto_pct, &impuesto_code);

  Product p = ReadProduct(r, kopr, mode);
  // Without the company's row the product has no VAT, unit ratio or units
  // here: priced anyway it would sell without tax. It is answered as a code
  // that exists nowhere, as the web catalogue leaves it out.
  if (!p.found) {
    *r.reply =
        FailureReply("Producto no figura en lista de Precio/Costo de la Linea");
    return;
  }
  // Only the values "V", "T" and "X" block the code.
  if (p.bloqueo == "V" || p.bloqueo == "T" || p.bloqueo == "X") {
    *r.reply = FailureReply("Codigo esta bloqueado");
    return;
  }
  // Unit 2 is chosen only when the two units differ and the asked code equals UD02PR. Any other
  // code, including an unknown one, prices unit 1.
  int unit = (p.ud01 != p.ud02 && unit_code == p.ud02) ? 2 : 1;
  // Only "N" is not divisible; blank or any other value reads "S".
  std::string div1 = p.divisible == "N" ? "N" : "S";
  std::string div2 = p.divisible2 == "N" ? "N" : "S";
  char brand = p.nmarca.empty() ? ' ' : p.nmarca[0];
  int treatment = BrandTreatment(brand);
  // An empty NMARCA is treated as a blank. Rows 4, 5 and 7 give indicator "2".
  std::string indicator =
      (treatment == 4 || treatment == 5 || treatment == 7) ? "2" : "0";

  AvailableStockQuery sq;
  sq.empresa = r.settings.empresa;
  sq.producto = kopr;
  sq.sucursal = m.sucursal;
  sq.bodega = m.bodega;
  sq.usuario = user;
  sq.tipo_grabacion = tipo_grabacion;
  AvailableStock stock = StockDisponible(ctx, sq, r.bodegas, r.error);

  // Both quantities come from RLUD. Unit 1 with quantity 12 and rlud 6 gives q2 = 2; unit 2 with
  // quantity 2 gives q1 = 12. With rlud 0, q2 is 0 for unit 1 and q1 is 0 for unit 2.
  double q1 = 0, q2 = 0;
  if (unit == 1) {
    q1 = quantity;
    q2 = p.rlud != 0 ? RoundHalfAway(quantity / p.rlud, 5) : 0;
  } else {
    q2 = quantity;
    q1 = RoundHalfAway(quantity * p.rlud, 5);
  }
  // Formulas see the list by its three-character key, the mode's branch and warehouse, and both
  // unit quantities.
  PricingKeys keys{kopr,    Last3(list), endo, "NVV",      "0000000001",
                   "00001", "",          "",   m.sucursal, m.bodega,
                   suendo,  q1,          q2};
  DocumentValues doc;
  doc.caprco1 = q1;
  doc.caprco2 = q2;
  FormulaDb data(ctx);
  FormulaEnv env = MakeFormulaEnv(ctx, &data);
  ListRow row = ReadListRow(ctx, &data, keys);
  UnitPrice units[2];
  PONEPRECIO(env, keys, row, p.iva, con_impuesto, impuesto_pct, doc, units);

  // Autonomy scales both maxima as a percentage: maximum 20 with VALOR 50 gives 10. A VALOR of 0,
  // or no user, leaves the list's maximum.
  double maximo[2] = {units[0].descuento_maximo, units[1].descuento_maximo};
  if (autonomia && !Trim(user).empty()) {
    double a = Autonomy(r, user);
    if (a != 0) {
      for (double& mx : maximo) mx = mx * a / 100;
    }
  }
  // Each chain restarts from its own base, so the four totals differ. The percentages do not
  // depend on the base, which is why net1.d serves for both units below.
  Discounts net1 = PONEDESC(env, keys, row, units[0].neto, doc);
  Discounts net2 = PONEDESC(env, keys, row, units[1].neto, doc);
  Discounts gross1 = PONEDESC(env, keys, row, units[0].bruto, doc);
  Discounts gross2 = PONEDESC(env, keys, row, units[1].bruto, doc);
  double remaining[2] = {RemainingDiscount(maximo[0], net1.d),
                         RemainingDiscount(maximo[1], net1.d)};
  double neto[2] = {units[0].neto, units[1].neto};
  double bruto[2] = {units[0].bruto, units[1].bruto};
  double d[4] = {net1.d[0], net1.d[1], net1.d[2], net1.d[3]};
  // When prices include discounts, each total is taken off its price and d is reported as 0. For
  // example, net 100 with 10% becomes 90. The remaining discounts still use the list's
  // percentages.
  if (IsOne(ctx, "Precio incluye Descuentos")) {
    neto[0] -= net1.total;
    neto[1] -= net2.total;
    bruto[0] -= gross1.total;
    bruto[1] -= gross2.total;
    for (double& x : d) x = 0;
  }
  const UnitPrice& asked = units[unit - 1];
  // Only the asked unit's maximum, rounded to 2 decimals, is checked for being negative.
  if (RoundHalfAway(maximo[unit - 1], 2) < 0) {
    *r.reply =
        FailureReply("Descuento maximo superado. Revise lista de Precio.");
    return;
  }
  // A price formula that broke is never a price of 0.
  if (!asked.evaluado || (IsOne(ctx, "Ingresar Precio") &&
                          RoundHalfAway(neto[unit - 1], 2) <= 0)) {
    *r.reply = FailureReply("Precio no puede ser menor o igual a cero.");
    return;
  }
  // Every number goes through PriceNumberText. The field order is fixed: unit 1 net, stock and
  // remaining, then the same for unit 2; the formula flag; d1 to d4; unit 1's tax; divisibility;
  // list; ratio; gross prices; indicator; VAT; gross discount totals; message.
  auto n = [](double x) { return PriceNumberText(x); };
  std::vector<std::string> fields = {
      n(neto[0]),
      n(stock.fisico1),
      n(stock.teorico1),
      n(remaining[0]),
      n(neto[1]),
      n(stock.fisico2),
      n(stock.teorico2),
      n(remaining[1]),
      units[0].calculado || units[1].calculado ? "1" : "0",
      n(d[0]),
      n(d[1]),
      n(d[2]),
      n(d[3]),
      n(units[0].impuesto),
      n(units[0].impuesto_pct),
      div1,
      div2,
      list,
      n(p.rlud),
      n(bruto[0]),
      n(bruto[1]),
      indicator,
      n(p.iva),
      n(gross1.total),
      n(gross2.total),
      p.mensaje};
  // The reply is "1", each field after a "|", and a closing "|".
  std::string reply = "1";
  for (const std::string& f : fields) reply += "|" + f;
  reply += "|";
  *r.reply = reply;
}

// Token order differs from CmdPidePrecio: the product comes before the mode. A customer is
// required here, and its non-blank LVEN replaces the mode's list.
void CmdPideRangoPrecio(MobileRequest& request) {
  MobileRequest& r = request;
  Context& ctx = r.ctx;
  ResetDateContext(ctx);
  const std::string kopr = r.tokens.Get(2);
  const std::string token_mode = r.tokens.Get(3);
  const std::string mode = CMOD(token_mode);
  const std::string endo = r.tokens.Get(4);
  const std::string suendo = r.tokens.Get(5);
  Mode m;
  if (!ReadMode(r, mode, false, &m)) {
    ModeComment(r, " modalidad no encontrada???", mode);
    *r.reply = FailureReply("Modalidad no existe <" + token_mode + ">");
    return;
  }
  RecordArray en;
  if (!SEEKSQL(ctx, "MAEEN", &en, {"KOEN", "SUEN"},
               {Value(endo), Value(suendo)}, "LVEN")) {
    *r.reply = FailureReply("Entidad/Sucursal no existe");
    return;
  }
  std::string list = m.lista;
  std::string lven = Trim(VCC(en, "LVEN").text());
  if (!lven.empty()) list = lven;
  std::string kolt = Last3(list);
  FormulaDb data(ctx);
  PriceRow row = data.ReadPriceRow(kopr, kolt);
  if (!row.found) {
    *r.reply =
        FailureReply("Producto <" + kopr +
                     "> no existe en esta lista de precios <" + kolt + ">");
    return;
  }
  // Only the unit 1 formula ECUACION is inspected, and it must hold both brackets.
  const Value* ecuacion = row.Get("ECUACION");
  std::string formula =
      ecuacion != nullptr && ecuacion->is_text() ? ecuacion->text() : "";
  if (formula.find('[') == std::string::npos ||
      formula.find(']') == std::string::npos) {
    *r.reply =
        FailureReply("El Producto <" + kopr + "> no posee ecuacion de rangos");
    return;
  }
  // The code SACAREDON separates is joined back with "#" onto each band's formula.
  FormulaParts parts = SACAREDON(formula);
  FormulaEnv env = MakeFormulaEnv(ctx, &data);
  MemoryTable table;
  table.names = {"Desde", "Hasta", "Precio"};
  table.samples = {Value(0), Value(0), Value(0)};
  table.widths = {10, 10, 10};
  std::string_view rest = parts.expression;
  // Each "]" closes one group, and text before its "[" is dropped. For "[1,9,x,f]", low is 1 and
  // high 9, and f is evaluated at 5. Groups with fewer than four parts keep price 0.
  while (true) {
    size_t close = rest.find(']');
    if (close == std::string_view::npos) break;
    std::string_view group = rest.substr(0, close);
    rest.remove_prefix(close + 1);
    size_t open = group.find('[');
    if (open != std::string_view::npos) group.remove_prefix(open + 1);
    std::vector<std::string_view> p = SplitText(group, ",");
    double low = VAL(p.size() > 0 ? p[0] : "");
    double high = VAL(p.size() > 1 ? p[1] : "");
    double price = 0;
    if (p.size() >= 4) {
      // A band that does not evaluate shows "-1", never a price of 0 that
      // the price request would refuse.
      double middle = (low + high) / 2;
      // Branch and warehouse are blank here, and both quantities are the band's midpoint.
      PricingKeys keys{kopr, kolt, endo, "NVV",  "0000000001", "00001", "",
                       "",   "",   "",   suendo, middle,       middle};
      DocumentValues doc;
      doc.caprco1 = doc.caprco2 = middle;
      FormulaResult band =
          RESUECUSQL(env, keys, std::string(p[3]) + "#" + parts.code, doc);
      price = band.evaluated ? band.value : kNotEvaluated;
    }
    // The band's price is rounded to 6 decimals; low and high stay as parsed.
    table.rows.push_back(
        {Value(low), Value(high), Value(RoundHalfAway(price, 6))});
  }
  // The table is written into the reply with "|" as separator, and r.json is passed along.
  GENERARESPUESTAARRAY(table, r.reply, "|", r.json);
}

}  // namespace kelmar
