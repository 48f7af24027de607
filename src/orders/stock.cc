/*
 * Builds the SQL expressions for stock in each unit and uses them to read a product's available
 * stock, or the stock behind each line of a staged order. ENTREGASTOCK chooses the expression
 * pair: the NVV formula decoded by DECODSTOCKPARADOCU when the user has the formula restriction,
 * otherwise physical or theoretical stock per the [STOCK] setting. StockDisponible reads one
 * warehouse, or sums a warehouse list, and for recording type 2 subtracts accepted staged
 * quantities. OrderStockCheck runs one query per staged order and also sums the accepted staged
 * quantities per product. Every function works through the given context and keeps no shared
 * state.
 */
#include "orders/stock.h"

#include "core/config_values.h"
#include "core/logs.h"
#include "db/cursor.h"
#include "db/record_array.h"
#include "db/sql_helpers.h"
#include "db/sql_text.h"
#include "db/value.h"
#include "mobile/signin.h"
#include "platform/text1252.h"

namespace kelmar {
namespace {

// The code letters of a stock formula and the MAEST columns they stand for,
// first and second unit, in the order they are replaced.
struct StockCode {
  char letter;
  const char* unit1;
  const char* unit2;
};
// Letters are replaced one pass at a time, in this order, by lower-case column names. Later passes
// look for upper-case letters, so they cannot rewrite a name already inserted, and the result is
// upper-cased at the end. For example, "A-B" becomes "stfi1-B", then "stfi1-stdv1", then
// "STFI1-STDV1".
constexpr StockCode kStockCodes[] = {
    {'A', "stfi1", "stfi2"},           {'B', "stdv1", "stdv2"},
    {'C', "stocnv1", "stocnv2"},       {'D', "stdv1c", "stdv2c"},
    {'E', "stocnv1c", "stocnv2c"},     {'F', "despnofac1", "despnofac2"},
    {'G', "recenofac1", "recenofac2"}, {'H', "presalcli1", "presalcli2"},
    {'I', "presdepro1", "presdepro2"}, {'J', "consalcli1", "consalcli2"},
    {'K', "consdepro1", "consdepro2"}, {'L', "devengncv1", "devengncv2"},
    {'M', "devengncc1", "devengncc2"}, {'N', "devsinncv1", "devsinncv2"},
    {'O', "devsinncc1", "devsinncc2"}, {'P', "stenfab1", "stenfab2"},
    {'Q', "streqfab1", "streqfab2"},
};

// The theoretical stock: each column with the sign it enters with. STTR has
// no code letter.
struct SignedColumn {
  char sign;
  const char* unit1;
  const char* unit2;
};
// Twelve columns in all. The first column's sign is never written, so unit 1 starts
// "COALESCE(STFI1,0)-COALESCE(STDV1,0)". Formulas cannot reach STTR.
constexpr SignedColumn kTheoretical[] = {
    {'+', "STFI1", "STFI2"},           {'-', "STDV1", "STDV2"},
    {'-', "STOCNV1", "STOCNV2"},       {'+', "STDV1C", "STDV2C"},
    {'+', "STOCNV1C", "STOCNV2C"},     {'+', "STTR1", "STTR2"},
    {'+', "PRESALCLI1", "PRESALCLI2"}, {'+', "CONSALCLI1", "CONSALCLI2"},
    {'-', "PRESDEPRO1", "PRESDEPRO2"}, {'-', "CONSDEPRO1", "CONSDEPRO2"},
    {'+', "STENFAB1", "STENFAB2"},     {'-', "STREQFAB1", "STREQFAB2"},
};

// "MAEST" gives "MAEST.", and an empty alias leaves columns unqualified.
std::string Prefix(std::string_view alias) {
  return alias.empty() ? std::string() : std::string(alias) + ".";
}

std::string ReplaceAll(std::string text, std::string_view from,
                       std::string_view to) {
  size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    // Moves past the inserted text, so a replacement that contains `from` is not scanned again.
    at += to.size();
  }
  return text;
}

// The NVV stock formula, upper-cased and trimmed; empty when the read fails.
std::string NvvFormula(Context& ctx) {
  RecordArray rows;
  bool found = false;
  // When TABTIDO holds no NVV row, or the read fails, the formula is empty and ENTREGASTOCK falls
  // back to the setting.
  Cursor cursor = CREARCURSOR(
      ctx, &rows,
      "SELECT TOP 1 STOCK FROM TABTIDO WITH (NOLOCK) WHERE TIDO='NVV' ",
      &found);
  std::string formula =
      found ? Trim(Upper1252(VCC(rows, "STOCK").text())) : std::string();
  LIBERACURSOR(cursor);
  return formula;
}

double Number(RecordArray& rows, std::string_view name) {
  return VCC(rows, name).number();
}

void LogFailedQuery(const Context& ctx, const std::string& sql) {
  if (ctx.logs == nullptr) return;
  ctx.logs->LOGFILE("Comandos_con_error.txt",
                    {LogValue(static_cast<long long>(sql.size())), sql,
                     "consulta de stock fallida"});
}

}  // namespace

StockExpressions PhysicalStock(std::string_view alias) {
  std::string p = Prefix(alias);
  return {"COALESCE(" + p + "STFI1,0)", "COALESCE(" + p + "STFI2,0)"};
}

StockExpressions TheoreticalStock(std::string_view alias) {
  std::string p = Prefix(alias);
  StockExpressions result;
  for (int unit = 0; unit < 2; ++unit) {
    std::string& out = result[unit];
    for (const SignedColumn& column : kTheoretical) {
      // Omitting the separator before the first term keeps the expression from starting with an
      // operator.
      if (!out.empty()) out += column.sign;
      out += "COALESCE(";
      out += p;
      out += unit == 0 ? column.unit1 : column.unit2;
      out += ",0)";
    }
  }
  return result;
}

// The mode argument is ignored. With an alias, each column is first wrapped in @@ and ## markers,
// and those are expanded only after all letter passes, so letters in the alias or in COALESCE are
// never replaced. With "MAEST", "A" becomes "COALESCE(MAEST.STFI1,0)". Without an alias, columns
// stay bare and nulls are not replaced.
StockExpressions DECODSTOCKPARADOCU(std::string_view formula, int /*mode*/,
                                    std::string_view alias) {
  StockExpressions result = {std::string(formula), std::string(formula)};
  const bool with_alias = !alias.empty();
  for (const StockCode& code : kStockCodes) {
    const std::string letter(1, code.letter);
    for (int unit = 0; unit < 2; ++unit) {
      std::string column = unit == 0 ? code.unit1 : code.unit2;
      result[unit] = ReplaceAll(std::move(result[unit]), letter,
                                with_alias ? "@@" + column + "##" : column);
    }
  }
  for (std::string& expression : result) {
    if (with_alias) {
      expression = ReplaceAll(std::move(expression), "@@",
                              "COALESCE(" + std::string(alias) + ".");
      expression = ReplaceAll(std::move(expression), "##", ",0)");
    }
    expression = Upper1252(expression);
  }
  return result;
}

StockExpressions ENTREGASTOCK(Context& ctx, std::string_view user,
                              std::string_view alias) {
  std::string tipo = OBTIENEVALOR(ctx, "STOCK", "Tipo de Stock");
  std::string formula = NvvFormula(ctx);
  // The formula applies only when it is non-empty, a user is given, and that user carries the
  // restriction. Otherwise "1" means physical stock, and any other value, including empty, means
  // theoretical.
  if (!formula.empty() && !user.empty() &&
      EXISTERESTRICCION(ctx, user, kStockFormulaRestriction)) {
    return DECODSTOCKPARADOCU(formula, 2, alias);
  }
  if (tipo == "1") return PhysicalStock(alias);
  return TheoreticalStock(alias);
}

// The code is searched between apostrophes, so "1" does not match inside "'01'"; "01" becomes
// "'01'" and is found in "('01','02')".
bool BodegaEnLista(const StockWarehouses& warehouses,
                   std::string_view warehouse) {
  std::string quoted = "'";
  quoted += QuoteDoubled(Trim(warehouse));
  quoted += '\'';
  return warehouses.list.find(quoted) != std::string::npos;
}

bool UsaUnaBodega(const StockWarehouses& warehouses,
                  std::string_view warehouse) {
  // The stock is read from one warehouse when single is set, or when the warehouse is missing from
  // the list.
  return warehouses.single || !BodegaEnLista(warehouses, warehouse);
}

AvailableStock StockDisponible(Context& ctx, const AvailableStockQuery& query,
                               const StockWarehouses& warehouses, bool* error) {
  AvailableStock stock;
  // The alias matches the table that both queries below read.
  StockExpressions e = ENTREGASTOCK(ctx, query.usuario, "MAEST");
  const bool one = UsaUnaBodega(warehouses, query.bodega);
  if (one) {
    RecordArray rows;
    bool failed = false;
    // SEEKSQL is false both when no row exists and when the read fails. Only `failed` separates
    // the two: a missing row leaves zeros, while a failure zeroes everything and sets *error.
    if (SEEKSQL(ctx, "MAEST", &rows, {"EMPRESA", "KOSU", "KOBO", "KOPR"},
                {Value(query.empresa), Value(query.sucursal),
                 Value(query.bodega), Value(query.producto)},
                "STFI1 AS FISICO1,(" + e[0] +
                    ") AS TEORICO1,STFI2 AS "
                    "FISICO2,(" +
                    e[1] + ") AS TEORICO2",
                true, &failed)) {
      stock = {Number(rows, "FISICO1"), Number(rows, "TEORICO1"),
               Number(rows, "FISICO2"), Number(rows, "TEORICO2")};
    }
    if (failed) {
      if (error != nullptr) *error = true;
      return AvailableStock{};
    }
  } else {
    RecordArray rows;
    bool found = false;
    // The list text goes into the statement as it stands, as the SQL IN list.
    Cursor cursor = CREARCURSOR(
        ctx, &rows,
        "SELECT SUM(STFI1) AS FISICO1,SUM(" + e[0] +
            ") AS TEORICO1,SUM(STFI2) AS FISICO2,SUM(" + e[1] +
            ") AS TEORICO2 FROM MAEST WITH ( NOLOCK ) WHERE MAEST.EMPRESA = " +
            SqlLiteral(Value(query.empresa)) +
            " AND MAEST.KOPR = " + SqlLiteral(Value(query.producto)) +
            " AND  MAEST.KOBO IN " + warehouses.list,
        &found);
    // Captured before LIBERACURSOR releases the cursor.
    const bool cursor_ok = cursor.open();
    if (found) {
      stock = {Number(rows, "FISICO1"), Number(rows, "TEORICO1"),
               Number(rows, "FISICO2"), Number(rows, "TEORICO2")};
    }
    LIBERACURSOR(cursor);
    if (!cursor_ok) {
      if (error != nullptr) *error = true;
      return AvailableStock{};
    }
  }
  // Only the theoretical figures drop. Physical stock is left as read.
  if (query.tipo_grabacion == 2) {
    // The pre-sales of the warehouses whose stock was read: the mode's
    // warehouse alone when its stock was read alone.
    std::string where =
        one ? " AND BOSULIDO=" + SqlLiteral(Value(query.bodega)) + " "
            : " AND BOSULIDO IN " + warehouses.list;
    RecordArray rows;
    bool found = false;
    Cursor cursor = CREARCURSOR(
        ctx, &rows,
        "SELECT SUM(COALESCE(CAPRCO1,0)) AS CAPRCO1,SUM(COALESCE(CAPRCO2,0)) "
        "AS CAPRCO2  FROM PDADETA WITH (NOLOCK)   WHERE KOPR=" +
            SqlLiteral(Value(query.producto)) + " " + where +
            " AND VALIDO='S' ",
        &found);
    // When the pre-sales query itself fails, the whole result is zeroed and *error is set, because
    // stock without its pre-sales would be too high.
    if (found) {
      stock.teorico1 -= Number(rows, "CAPRCO1");
      stock.teorico2 -= Number(rows, "CAPRCO2");
    } else if (!cursor.open()) {
      // Without the pre-sales the figure would overstate what is left.
      stock = AvailableStock{};
      if (error != nullptr) *error = true;
    }
    LIBERACURSOR(cursor);
  }
  return stock;
}

// The single form joins MAEST on each line's own branch and warehouse. The LEFT JOIN keeps lines
// that have no stock row. The list form sums stock over every listed warehouse. Both forms add the
// accepted staged quantities (UPPER(VALIDO)='S', so "s" visits count) for the product in the same
// warehouses.
std::string OrderStockCheckSql(int64_t idpdaenca,
                               const StockExpressions& expressions, bool single,
                               const StockWarehouses& warehouses) {
  const std::string id = std::to_string(idpdaenca);
  if (single) {
    return "SELECT PDADETA.KOPR,PDADETA.UDTRPR,PDADETA.NULIDO," +
           expressions[0] + " AS TEORICO1," + expressions[1] +
           " AS TEORICO2,"
           "(SELECT SUM(COALESCE(CAPRCO1,0)) AS CAPRCO1 FROM PDADETA AS X "
           "WITH (NOLOCK) WHERE X.KOPR=PDADETA.KOPR AND "
           "X.BOSULIDO=PDADETA.BOSULIDO AND UPPER(X.VALIDO)='S') AS SUMACO1,"
           "(SELECT SUM(COALESCE(CAPRCO2,0)) AS CAPRCO2 FROM PDADETA AS X "
           "WITH (NOLOCK) WHERE X.KOPR=PDADETA.KOPR AND "
           "X.BOSULIDO=PDADETA.BOSULIDO AND UPPER(X.VALIDO)='S') AS SUMACO2 "
           " FROM PDADETA WITH (NOLOCK)   LEFT JOIN MAEST WITH (NOLOCK) ON "
           "PDADETA.SULIDO=MAEST.KOSU AND PDADETA.BOSULIDO=MAEST.KOBO AND "
           "PDADETA.KOPR=MAEST.KOPR  WHERE IDPDAENCA=" +
           id;
  }
  const std::string& list = warehouses.list;
  return "SELECT PDADETA.KOPR,PDADETA.UDTRPR,PDADETA.NULIDO,(SELECT SUM(" +
         expressions[0] +
         ") FROM MAEST  WITH (NOLOCK) WHERE MAEST.KOPR = PDADETA.KOPR AND "
         "MAEST.KOBO IN " +
         list + ") AS TEORICO1,(SELECT SUM(" + expressions[1] +
         ") FROM MAEST  WITH (NOLOCK) WHERE MAEST.KOPR = PDADETA.KOPR AND "
         "MAEST.KOBO IN " +
         list +
         ") AS TEORICO2,(SELECT SUM(COALESCE(CAPRCO1,0)) AS CAPRCO1 FROM "
         "PDADETA AS X WITH (NOLOCK)  WHERE X.KOPR=PDADETA.KOPR AND "
         "X.BOSULIDO in " +
         list +
         " AND UPPER(X.VALIDO)='S') AS SUMACO1,(SELECT "
         "SUM(COALESCE(CAPRCO2,0)) AS CAPRCO2 FROM PDADETA AS X WITH (NOLOCK) "
         " WHERE X.KOPR=PDADETA.KOPR AND X.BOSULIDO in " +
         list +
         " AND UPPER(X.VALIDO)='S') AS SUMACO2 FROM PDADETA WITH (NOLOCK)   "
         "WHERE IDPDAENCA=" +
         id;
}

bool OrderStockCheck(Context& ctx, int64_t idpdaenca,
                     const StockExpressions& expressions, bool single,
                     const StockWarehouses& warehouses,
                     std::vector<OrderStockLine>* lines) {
  // Cleared first, so a failed query leaves the list empty.
  lines->clear();
  std::string sql =
      OrderStockCheckSql(idpdaenca, expressions, single, warehouses);
  RecordArray rows;
  bool found = false;
  Cursor cursor = CREARCURSOR(ctx, &rows, sql, &found);
  if (!cursor.open()) {
    LogFailedQuery(ctx, sql);
    return false;
  }
  for (bool more = found; more; more = SKIPSQL(cursor, &rows) > 0) {
    OrderStockLine line;
    line.kopr = VCC(rows, "KOPR").text();
    line.udtrpr = VCC(rows, "UDTRPR").text();
    // NULIDO is a float in the staging table: its number as text.
    const Value& nulido = VCC(rows, "NULIDO");
    // Renders a numeric NULIDO with NACSB, so the number comes out as text without the
    // floating-point form.
    line.nulido = nulido.is_number() ? NACSB(nulido) : nulido.text();
    line.teorico1 = Number(rows, "TEORICO1");
    line.teorico2 = Number(rows, "TEORICO2");
    line.sumaco1 = Number(rows, "SUMACO1");
    line.sumaco2 = Number(rows, "SUMACO2");
    lines->push_back(std::move(line));
  }
  LIBERACURSOR(cursor);
  return true;
}

bool PRECIOBODE(Context& ctx, std::string_view producto,
                std::string_view empresa, std::string_view sucursal,
                std::string_view bodega, std::string_view lista,
                std::string* message, bool* error) {
  // Only the last three characters of the list code are used as KOLT: "TABPP01P" gives "01P", and
  // a code of three characters or fewer is used whole.
  std::string_view kolt =
      lista.size() > 3 ? lista.substr(lista.size() - 3) : lista;
  RecordArray tabpre;
  // The first failing check sets *message and stops. A database failure is signalled through
  // *error by SEEKSQL.
  if (!SEEKSQL(ctx, "TABPRE", &tabpre, {"KOPR", "KOLT"},
               {Value(producto), Value(kolt)}, "KOPR", true, error)) {
    *message = "Producto no figura en lista de Precio/Costo de la Linea";
    return false;
  }
  RecordArray tabbopr;
  if (!SEEKSQL(
          ctx, "TABBOPR", &tabbopr, {"EMPRESA", "KOSU", "KOBO", "KOPR"},
          {Value(empresa), Value(sucursal), Value(bodega), Value(producto)},
          "KOPR", true, error)) {
    *message =
        "Producto no asignado a esta sucursal/bodega indicada en la modalidad";
    return false;
  }
  return true;
}

}  // namespace kelmar
