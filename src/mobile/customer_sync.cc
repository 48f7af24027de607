// Customers for devices: the paged synchronisation ("SCLI") with its count
// and all-customers forms, and the search by text and delivery weekday
// ("BCLI").
#include "mobile/frame.h"
#include "mobile/master_data.h"
#include "platform/text1252.h"

namespace kelmar {
namespace {

// Every token value placed between single quotes in the queries below passes through this, so a
// quote inside a code or search text is doubled rather than ending the literal.
std::string Q(std::string_view text) { return QuoteDoubled(text); }

// The seven day characters of DIACOBRA, blanks shown as "_".
std::string DiaCobra() {
  // Builds seven SUBSTRING pieces joined by six "+", one for each character position from 1 to 7,
  // and casts the result to CHAR(7); a DIACOBRA of "X X    " comes back as "X_X____". The trailing
  // comma lets RutaDias follow directly in the column list.
  std::string out = "CAST(";
  for (int day = 1; day <= 7; ++day) {
    if (day > 1) out += "+";
    out += "REPLACE(SUBSTRING(DIACOBRA," + std::to_string(day) + ",1),' ','_')";
  }
  return out + " AS CHAR(7) ) DIACOBRA,";
}

// The route numbers from Monday to Sunday joined by ",", 0 or NULL empty.
std::string RutaDias() {
  // The "+','+" separator goes before every day but the first, so the column always holds six
  // commas; with RUTALUN 3, RUTAMAR 0 and the rest NULL it reads "3,,,,,,".
  std::string out;
  for (const char* day : {"LUN", "MAR", "MIE", "JUE", "VIE", "SAB", "DOM"}) {
    if (!out.empty()) out += "+','+";
    out += "LTRIM(RTRIM(CASE WHEN COALESCE(RUTA" + std::string(day) +
           ",0)=0 THEN '' ELSE CAST(RUTA" + day + " AS VARCHAR(10)) END))";
  }
  return out + " AS RUTADIAS,";
}

// Everything after "SELECT [TOP n]": the columns and the joins.
std::string CustomerColumnsAndJoins() {
  // Shared by the all-customers and paged queries so both return the same columns in the same
  // order. KOLT is characters 6 to 8 of LVEN, and TIPODOCVEN is "FCV" when TIPORUC is '6' and
  // "BLV" otherwise. The city and commune tables are left-joined, so a customer without a matching
  // city or commune still returns a row, with NOKOCI or NOKOCM null.
  return "KOEN,NOKOEN,RTEN,coalesce(SUEN,'') as suc,substring(LVEN,6,3) as "
         "KOLT,rtrim(LVEN) as LVEN,ZOEN," +
         DiaCobra() + RutaDias() +
         "GPSLAT AS LATITUD,GPSLON AS LONGITUD, TIPOSUC,DIEN,NOKOCI,NOKOCM "
         ",CASE WHEN TIPORUC = '6' THEN 'FCV' ELSE 'BLV' END as TIPODOCVEN  "
         "FROM MAEEN WITH (NOLOCK)  LEFT JOIN TABCI WITH (NOLOCK) ON "
         "TABCI.KOPA=MAEEN.PAEN AND TABCI.KOCI=MAEEN.CIEN  LEFT JOIN TABCM "
         "WITH (NOLOCK) ON TABCM.KOPA=MAEEN.PAEN AND TABCM.KOCI=MAEEN.CIEN "
         "AND TABCM.KOCM=MAEEN.CMEN ";
}

const char* const kNotBlocked = " AND COALESCE(BLOQUEADO,0)=0 ";

}  // namespace

std::string CustomerSyncCountSql(const CustomerSyncInput& in) {
  // The seller's own customers of type C or A are grouped in parentheses, with the not-blocked
  // test inside unless blocked customers are included, so an OR added below widens the whole
  // condition and not only its last term.
  std::string sql =
      "SELECT count(*) AS CUANTOS  FROM MAEEN WITH (NOLOCK)  WHERE ( KOFUEN "
      "= '" +
      Q(in.seller) + "'  AND TIEN IN ('C','A') " +
      (in.include_blocked ? " ) " : " AND COALESCE(BLOQUEADO,0)=0 ) ");
  if (in.assignments) {
    // A customer assigned to the seller through TABFUEN is counted by this branch whatever its
    // type or blocked flag.
    sql +=
        " OR EXISTS ( SELECT * FROM TABFUEN WITH (NOLOCK) WHERE "
        "TABFUEN.KOFU='" +
        Q(in.seller) + "' AND TABFUEN.KOEN=MAEEN.KOEN ) ";
  }
  return sql;
}

std::string CustomerSyncAllSql(const CustomerSyncInput& in) {
  // Reads every customer of type C or A for any seller, with no page key and no TOP; only the
  // blocked setting narrows it.
  return "SELECT " + CustomerColumnsAndJoins() + " WHERE TIEN IN ('C','A') " +
         (in.include_blocked ? "" : kNotBlocked) + " ORDER BY KOEN,SUEN ";
}

std::string CustomerSyncPageSql(const CustomerSyncInput& in) {
  std::string sql = "SELECT TOP " + in.top + " " + CustomerColumnsAndJoins() +
                    " WHERE ( 1=1 ";
  // A seller of "*" drops the seller condition, so the page runs over every seller's customers.
  if (in.seller != "*") sql += " AND KOFUEN = '" + Q(in.seller) + "' ";
  sql += " AND TIEN IN ('C','A') ";
  if (!in.include_blocked) sql += kNotBlocked;
  // Resumes after the key of the last customer the device holds, in the same KOEN,SUEN order as
  // the ORDER BY, so consecutive pages neither skip nor repeat rows.
  sql += " AND KOEN+SUEN > '" + Q(in.key) + "' ) ";
  if (in.assignments) {
    // The assignment branch repeats the key test so assigned customers are paged in the same
    // order; it carries no type or blocked filter.
    sql += " OR EXISTS ( SELECT * FROM TABFUEN WITH (NOLOCK) WHERE KOFU='" +
           Q(in.seller) +
           "' AND TABFUEN.KOEN=MAEEN.KOEN AND MAEEN.KOEN+MAEEN.SUEN > '" +
           Q(in.key) + "' ) ";
  }
  return sql + " ORDER BY KOEN,SUEN ";
}

bool IsWeekdayToken(std::string_view token) {
  if (token == "TODOS") return true;
  std::string day = Upper1252(token);
  for (const char* suffix : {"LUN", "MAR", "MIE", "JUE", "VIE", "SAB", "DOM"}) {
    if (day == suffix) return true;
  }
  return false;
}

std::string CustomerSearchSql(const CustomerSearchInput& in) {
  std::string sql =
      " SELECT TOP " + in.top +
      " cli.KOEN as codigo,cli.NOKOEN as nombre,cli.RTEN as "
      "rut,coalesce(cli.SUEN, '') as sucursal ,substring(LVEN, 6, 3) as KOLT "
      ",rtrim(LVEN) as KOLTREAL  FROM MAEEN as cli WITH (NOLOCK)  LEFT JOIN "
      "TABZO as zona  WITH (NOLOCK) on cli.ZOEN = zona.KOZO  WHERE ( "
      "cli.KOFUEN = '" +
      Q(in.seller) + "' ";
  if (in.assignments) {
    sql +=
        " OR EXISTS ( SELECT * FROM TABFUEN WITH (NOLOCK) WHERE "
        "TABFUEN.KOFU='" +
        Q(in.seller) + "' AND TABFUEN.KOEN=cli.KOEN ) ";
  }
  // Closes the seller-or-assigned group so the weekday, search and blocked conditions that follow
  // apply to both kinds of customer.
  sql += " ) ";
  // The weekday is a column name: only a checked suffix gets here.
  if (in.weekday != "TODOS") sql += "AND zona.DESP_" + in.weekday + " = 'S'";
  if (!in.search.empty()) {
    const std::string s = Q(in.search);
    // The columns are uppercased but the search text is put in as sent; it is matched anywhere in
    // the name, code or RUT.
    sql += " and ( upper(cli.NOKOEN) like '%" + s +
           "%' or upper(cli.KOEN) like '%" + s +
           "%' or upper(cli.RTEN) like '%" + s + "%' ) ";
  }
  if (!in.include_blocked) sql += " AND COALESCE(cli.BLOQUEADO,0)=0 ";
  return sql + " ORDER BY cli.KOEN, cli.SUEN";
}

void CmdSincronizaClientes(MobileRequest& request) {
  const Tokens& t = request.tokens;
  const std::string form = Trim(t.Get(6));
  CustomerSyncInput in;
  in.seller = t.Get(3);
  in.key = CustomerKey(t.Get(4), t.Get(5));
  in.include_blocked = IncluirBloqueados(request.ctx);
  if (form == "todos") {
    // The all-customers form returns before the page size check and the assignment lookup, so
    // neither runs for it.
    AnswerQuery(request, CustomerSyncAllSql(in));
    return;
  }
  if (form != "contar") {
    std::optional<std::string> top = PageSize(t.Get(2));
    if (!top) {
      AnswerRefused(request);
      return;
    }
    in.top = *top;
  }
  // Looked up only for the count and page forms, after the page size has been accepted, so a
  // refused page runs no query.
  in.assignments = TieneAsignaciones(request.ctx, "TABFUEN", in.seller);
  AnswerQuery(request, form == "contar" ? CustomerSyncCountSql(in)
                                        : CustomerSyncPageSql(in));
}

void CmdBuscaClientes(MobileRequest& request) {
  const Tokens& t = request.tokens;
  std::optional<std::string> top = PageSize(t.Get(2));
  if (!top || !IsWeekdayToken(t.Get(5))) {
    AnswerRefused(request);
    return;
  }
  CustomerSearchInput in;
  in.top = *top;
  in.seller = t.Get(3);
  in.search = t.Get(4);
  in.weekday = t.Get(5);
  in.assignments = TieneAsignaciones(request.ctx, "TABFUEN", in.seller);
  in.include_blocked = IncluirBloqueados(request.ctx);
  AnswerQuery(request, CustomerSearchSql(in));
}

}  // namespace kelmar
