/*
 * Works out how much a customer owes across the ERP's documents and payment documents, decides
 * whether a new order still fits the customer's credit lines, and walks the chain of documents
 * linked through their lines. Fixed family tables expand family codes into type codes, written
 * either as SQL IN lists or as an underscore-joined string for substring tests. TRAEDEUDA runs up
 * to five queries, each gated by one of four flags, and adds the rows into six amounts, marking
 * any query that fails. REVISACUENTACORRIENTE reads the limits from MAEEN, calls TRAEDEUDA and
 * compares limits, debt and order amount. CONSRELAC seeds a list from the document's own line,
 * grows it with forward and backward links, then gathers the payments applied to each document.
 */
#include "mobile/credit.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/config_values.h"
#include "core/conventions.h"
#include "db/cursor.h"
#include "db/record_array.h"
#include "db/sql_helpers.h"
#include "db/sql_text.h"
#include "mobile/frame.h"
#include "platform/clock.h"
#include "platform/text1252.h"

namespace kelmar {
namespace {

// A family code and the document or payment type codes it stands for.
struct Family {
  std::string_view code;
  std::vector<std::string_view> members;
};

const std::vector<Family>& DocumentFamilies() {
  // Built on first use and never destroyed, so the table stays usable even while other statics are
  // being torn down at exit.
  static const auto* const kFamilies = new std::vector<Family>{
      {"FCV",
       {"BLV", "BSV", "FCV", "FDB", "FDV", "FDX", "FDZ", "FEV", "FVL", "FVT",
        "FVX", "FVZ", "RIN", "ESC", "FEE"}},
      {"NCC", {"NCC", "NCB"}},
      {"NCV", {"NCV", "NCX", "NCZ", "NEV", "NCE"}},
  };
  return *kFamilies;
}

const std::vector<Family>& PaymentFamilies() {
  static const auto* const kFamilies = new std::vector<Family>{
      {"DPCL",
       {"ATB", "CHV", "CPV", "CRV", "DEP", "EFV", "LTV", "PAV", "RBV", "RGV",
        "RIV", "TJV", "VUE"}},
  };
  return *kFamilies;
}

// The members of the known families among `families`, in the order asked.
std::vector<std::string> Members(const std::vector<Family>& known,
                                 const std::vector<std::string>& families) {
  std::vector<std::string> out;
  // Unknown family codes add nothing; a family asked twice is expanded twice, so {"NCC","NCC"}
  // gives NCC,NCB,NCC,NCB.
  for (const std::string& code : families) {
    for (const Family& f : known) {
      if (f.code == code)
        out.insert(out.end(), f.members.begin(), f.members.end());
    }
  }
  return out;
}

// Each member passes through SqlLiteral, so quotes inside a code are doubled; {"NCC","NCB"} gives
// " (" then the two literals, comma-joined, then ") ".
std::string SqlList(const std::vector<std::string>& members) {
  if (members.empty()) return std::string();
  std::string list = " (";
  for (size_t i = 0; i < members.size(); ++i) {
    if (i > 0) list += ',';
    list += SqlLiteral(Value(members[i]));
  }
  list += ") ";
  return list;
}

// Rounds to two decimals, halves away from zero as std::round does: 10.126 becomes 10.13.
double Round2(double value) { return std::round(value * 100) / 100; }

// Arithmetic on sys_days crosses month and year ends correctly; the cast truncates a fractional
// `days`, so 2.9 days counts as 2.
Date DaysBefore(const Date& today, double days) {
  namespace chr = std::chrono;
  chr::sys_days when{chr::year_month_day{
      chr::year{today.year}, chr::month{static_cast<unsigned>(today.month)},
      chr::day{static_cast<unsigned>(today.day)}}};
  when -= chr::days{static_cast<long>(days)};
  chr::year_month_day ymd{when};
  return Date{static_cast<int>(ymd.year()),
              static_cast<int>(static_cast<unsigned>(ymd.month())),
              static_cast<int>(static_cast<unsigned>(ymd.day()))};
}

// The amount a document row still owes, in national currency: VABRDO less
// what was paid and withheld, converted at `rate` for a foreign currency,
// negative for a credit note.
double Unpaid(RecordArray& rows, double rate, const std::string& credit_notes) {
  // Gross and paid are rounded to cents separately after conversion: gross 100, paid 30, rate
  // 950.5 gives 95050 - 28515 = 66535; in "N" currency the same row owes 70.
  double gross = VCC(rows, "VABRDO").number();
  double paid = VCC(rows, "VAABDO").number() + VCC(rows, "VAIVARET").number();
  double owed = Trim(VCC(rows, "TIMODO").text()) == "N"
                    ? gross - paid
                    : Round2(gross * rate) - Round2(paid * rate);
  std::string tido = Trim(VCC(rows, "TIDO").text());
  // A substring test against the CADDOCPRG string: TIDO "NCV" is found in "NCV_NCX_..." and the
  // amount is negated.
  if (!tido.empty() && credit_notes.find(tido) != std::string::npos) {
    owed = -owed;
  }
  return owed;
}

// VCC into a value kept after the cursor moves on.
Value Read(RecordArray& rows, const char* name) { return VCC(rows, name); }

// The three relation queries name their columns alike, whatever the alias.
RelatedDocument ReadDocument(RecordArray& rows) {
  RelatedDocument doc;
  doc.idmaeedo = Read(rows, "IDMAEEDO");
  doc.idmaeddo = Read(rows, "IDMAEDDO");
  doc.archirst = Read(rows, "ARCHIRST");
  doc.idrst = Read(rows, "IDRST");
  doc.tido = Read(rows, "TIDO");
  doc.nudo = Read(rows, "NUDO");
  doc.endo = Read(rows, "ENDO");
  doc.suendo = Read(rows, "SUENDO");
  doc.feemdo = Read(rows, "FEEMDO");
  doc.horagrab = Read(rows, "HORAGRAB");
  doc.vabrdo = Read(rows, "VABRDO");
  doc.vaimdo = Read(rows, "VAIMDO");
  doc.vaivdo = Read(rows, "VAIVDO");
  doc.vanedo = Read(rows, "VANEDO");
  return doc;
}

// NULL (no continuation) and 0 both mean no document.
bool IsDocument(const Value& id) {
  // A text id goes through VAL, so a text "0" counts as no document, just like a numeric 0.
  return id.is_text() ? VAL(id.text()) != 0 : id.number() != 0;
}

}  // namespace

std::string CADDOCSQL(const std::vector<std::string>& families) {
  return SqlList(Members(DocumentFamilies(), families));
}

std::string CADPAGSQL(const std::vector<std::string>& families,
                      const std::vector<std::string>& extra) {
  std::vector<std::string> members = Members(PaymentFamilies(), families);
  // The extras are appended unfiltered, even when no family is known, so an empty family list with
  // extra {"X"} still yields a one-member list.
  members.insert(members.end(), extra.begin(), extra.end());
  return SqlList(members);
}

std::string CADDOCPRG(const std::vector<std::string>& families) {
  std::string out;
  // {"NCV","NCC"} gives "NCV_NCX_NCZ_NEV_NCE_NCC_NCB_".
  for (const std::string& m : Members(DocumentFamilies(), families)) {
    out += m;
    out += '_';
  }
  return out;
}

std::array<bool, 4> CreditFlags(std::string_view setting) {
  std::array<bool, 4> flags{};
  // "1011" turns on flags 0, 2 and 3; "10" turns on flag 0 only; an empty setting turns on none.
  for (size_t i = 0; i < flags.size() && i < setting.size(); ++i) {
    flags[i] = setting[i] == '1';
  }
  return flags;
}

Debt TRAEDEUDA(Context& ctx, std::string_view customer, double days_of_grace,
               const std::array<bool, 4>& flags) {
  Debt debt;
  // The code is used as received, without a character-set conversion: the
  // MAEEN lookup uses it so, and both sides are code page 1252. Codes enter
  // the SQL with their quotes doubled.
  const std::string cust = SqlLiteral(Value(customer));
  const std::string company = SqlLiteral(Value(ctx.empresa));
  const std::string f = CADDOCSQL({"FCV", "NCC"});
  const std::string p = CADPAGSQL({"DPCL"});
  const std::string credit_notes = CADDOCPRG({"NCV", "NCC"});
  // A debt that cannot be read must refuse the order rather than count as
  // none.
  auto run = [&](const std::string& sql, auto row) {
    if (!ForEachRow(ctx, sql, row)) debt.failed = true;
  };
  // The current "US$" value, as the first query reads it. Only when that
  // query was not run or had no row, and an "E" row of the other
  // receivables needs it, is the same subquery run on its own.
  bool have_dollar = false;
  double dollar = 0;
  // The dollar value is read at most once per call; once have_dollar is set, even by a subquery
  // with no row, 0 is used and the query is not repeated.
  auto dollar_value = [&]() {
    if (!have_dollar) {
      run("SELECT TOP 1 VAMO FROM TABMO WHERE KOMO='US$'",
          [&](RecordArray& rows) {
            // The inner guard keeps the first row's value if the subquery were to return more than
            // one row.
            if (!have_dollar) dollar = VCC(rows, "VAMO").number();
            have_dollar = true;
          });
      have_dollar = true;
    }
    return dollar;
  };
  auto rate_of = [&](RecordArray& rows) {
    // Rows in currency "E" are converted at the shared dollar value; every other row uses its own
    // TAMODO rate.
    return Trim(VCC(rows, "TIMODO").text()) == "E"
               ? dollar_value()
               : VCC(rows, "TAMODO").number();
  };

  if (flags[0]) {
    // Flag 0, unpaid sales documents and credit notes from MAEEDO. Each row carries the dollar
    // value as TASAVIGE, so the first row seeds it before rate_of is used and no separate query is
    // needed.
    run("SELECT EDO.TIDO, EDO.MODO, EDO.TIMODO, EDO.TAMODO, EDO.ESPGDO, "
        "EDO.FEULVEDO, ROUND(EDO.VABRDO,2) AS VABRDO, ROUND(EDO.VAABDO,2) AS "
        "VAABDO,ROUND(EDO.VAIVARET,2) AS VAIVARET, ROUND(EDO.VAIVDO,2) AS "
        "VAIVDO, ROUND(EDO.VANEDO,2) AS VANEDO, ( SELECT TOP 1 VAMO FROM "
        "TABMO WHERE KOMO='US$' ) AS TASAVIGE  FROM MAEEDO AS EDO WITH "
        "(NOLOCK)  WHERE EDO.ENDO=" +
            cust + " AND EDO.TIDO IN " + f + " AND EDO.ESPGDO = 'P' " +
            " AND EDO.NUDONODEFI = 0 " + " AND EDO.EMPRESA = " + company + " " +
            " ORDER BY EDO.TIDO,EDO.NUDO ",
        [&](RecordArray& rows) {
          if (!have_dollar) {
            dollar = VCC(rows, "TASAVIGE").number();
            have_dollar = true;
          }
          debt.d[0] += Unpaid(rows, rate_of(rows), credit_notes);
        });
  }
  if (flags[1]) {
    // The context's clock is preferred so "today" can be fixed; the system clock is used
    // otherwise.
    Clock* clock = ctx.clock != nullptr ? ctx.clock : SystemClock();
    Date today = DateOf(clock->NowLocal());
    // Flag 1: a single SUM row of unpaid instalment balances due on or before today minus the days
    // of grace.
    run("SELECT SUM(ROUND(VEN.VAVE,2)-ROUND(VEN.VAABVE,2)) AS SALDOVEN  FROM "
        "MAEEDO AS EDO WITH (NOLOCK)  INNER JOIN MAEVEN AS VEN ON "
        "VEN.IDMAEEDO=EDO.IDMAEEDO  AND VEN.FEVE<=" +
            TRANFESQL(DaysBefore(today, days_of_grace)) +
            " AND VEN.ESPGVE=' ' " + " WHERE EDO.ENDO=" + cust + " " +
            " AND EDO.TIDO IN " + f + " AND EDO.EMPRESA = " + company + " " +
            " AND EDO.ESPGDO = 'P' " + " AND EDO.NUDONODEFI = 0 ",
        [&](RecordArray& rows) {
          debt.d[1] += VCC(rows, "SALDOVEN").number();
        });
  }
  if (flags[2]) {
    // Flag 2: payment documents pending or in process; the pending amount is VAASDP less VAABDP.
    run("SELECT DPCE.IDMAEDPCE,DPCE.EMPRESA,DPCE.TIDP, DPCE.NUDP, DPCE.ENDP, "
        "DPCE.EMDP, DPCE.SUEMDP, DPCE.CUDP,       DPCE.NUCUDP, DPCE.FEEMDP, "
        "DPCE.FEVEDP, DPCE.MODP, DPCE.TIMODP, DPCE.TAMODP,       DPCE.VADP, "
        "DPCE.VAABDP, DPCE.VAASDP, DPCE.VAVUDP, DPCE.ESPGDP, DPCE.REFANTI  "
        "FROM MAEDPCE AS DPCE WITH (NOLOCK)  WHERE DPCE.ENDP = " +
            cust + " AND DPCE.TIDP IN " + p +
            " AND ( DPCE.ESPGDP = 'P' OR DPCE.ESPGDP = 'R' ) " +
            " AND DPCE.EMPRESA = " + company + " ",
        [&](RecordArray& rows) {
          std::string tidp = Trim(VCC(rows, "TIDP").text());
          double pending =
              VCC(rows, "VAASDP").number() - VCC(rows, "VAABDP").number();
          // Cheques, deposits and ATB go to d[2], LTV to d[3] and PAV to d[4]; other DPCL types
          // are read but add nothing.
          if (tidp == "CHV" || tidp == "DEP" || tidp == "ATB") {
            debt.d[2] += pending;
          } else if (tidp == "LTV") {
            debt.d[3] += pending;
          } else if (tidp == "PAV") {
            debt.d[4] += pending;
          }
        });
  }
  if (flags[3]) {
    // Flag 3: advance payments not fully applied. d[5] collects VADP less the applied amount,
    // converted and rounded as in Unpaid.
    run("SELECT DPCE.IDMAEDPCE,DPCE.EMPRESA,DPCE.TIDP, DPCE.NUDP, DPCE.ENDP, "
        "DPCE.EMDP, DPCE.SUEMDP, DPCE.CUDP,DPCE.NUCUDP, DPCE.FEEMDP, "
        "DPCE.FEVEDP, DPCE.MODP, DPCE.TIMODP, DPCE.TAMODP,DPCE.VADP, "
        "DPCE.VAABDP, DPCE.VAASDP, DPCE.VAVUDP, DPCE.ESPGDP, DPCE.REFANTI , "
        "DPCE.ARCHIRSD , DPCE.IDRSD  FROM MAEDPCE AS DPCE WITH (NOLOCK)  "
        "WHERE DPCE.ENDP = " +
            cust + " AND DPCE.TIDP IN " + p + " AND DPCE.ESASDP = 'P' " +
            " AND DPCE.ESPGDP<> 'N' " + " AND DPCE.EMPRESA = " + company + " ",
        [&](RecordArray& rows) {
          double vadp = VCC(rows, "VADP").number();
          double applied = VCC(rows, "VAASDP").number();
          if (Trim(VCC(rows, "TIMODP").text()) == "N") {
            debt.d[5] += vadp - applied;
          } else {
            double rate = VCC(rows, "TAMODP").number();
            debt.d[5] += Round2(vadp * rate) - Round2(applied * rate);
          }
        });
  }
  if (flags[0]) {
    // Flag 0 again: other receivables from CDOCCOE, added into the same d[0]. If MAEEDO gave no
    // row, an "E" row here triggers the standalone dollar query.
    run("SELECT EDO.IDDOCCOE,EDO.EMPRESA,EDO.TIDO, EDO.NUDO, EDO.ENDO, "
        "EDO.SUENDO, EDO.MODO, EDO.TIMODO, EDO.TAMODO, EDO.ESPGDO, "
        "ROUND(EDO.VABRDO,2) AS VABRDO, ROUND(EDO.VAABDO,2) AS VAABDO, "
        "EDO.FEVEDO, ROUND(EDO.VAIVARET,2) AS VAIVARET  FROM CDOCCOE AS EDO "
        "WITH (NOLOCK)  INNER JOIN CFORMCON ON CFORMCON.KOFORMU=EDO.TIDO AND "
        "CFORMCON.VAABDO > 0 AND CFORMCON.ARCHIENDO='MAEEN   '  WHERE "
        "EDO.ENDO=" +
            cust + " AND EDO.ESPGDO = 'P' " + " AND EDO.SIMILSISTE = 'V' " +
            " AND EDO.EMPRESA = " + company,
        [&](RecordArray& rows) {
          debt.d[0] += Unpaid(rows, rate_of(rows), credit_notes);
        });
  }
  return debt;
}

std::string REVISACUENTACORRIENTE(Context& ctx, std::string_view /*seller*/,
                                  std::string_view customer,
                                  std::string_view branch, double amount,
                                  std::vector<double>* figures, bool* error) {
  // The setting is read at every call, so an edit applies to the next check.
  std::array<bool, 4> flags =
      CreditFlags(OBTIENEVALOR(ctx, "CREDITO", "Cual Credito"));
  // Zeroing first leaves eleven zeros for a customer that is not found.
  if (figures != nullptr) figures->assign(11, 0.0);
  RecordArray maeen;
  // The customer is looked up by code and branch; when SEEKSQL reports no row, the check ends
  // before any debt query runs.
  if (!SEEKSQL(ctx, "MAEEN", &maeen, {"KOEN", "SUEN"},
               {Value(customer), Value(branch)},
               "DIMOPER,CRTO,CRSD,CRCH,CRLT,CRPA", true, error)) {
    return "Entidad no Existe";
  }
  double crto = VCC(maeen, "CRTO").number();
  double crsd = VCC(maeen, "CRSD").number();
  double crch = VCC(maeen, "CRCH").number();
  double crlt = VCC(maeen, "CRLT").number();
  double crpa = VCC(maeen, "CRPA").number();
  // DIMOPER, the customer's days of grace, decides which instalments count as overdue.
  Debt debt = TRAEDEUDA(ctx, customer, VCC(maeen, "DIMOPER").number(), flags);
  const auto& d = debt.d;
  if (figures != nullptr) {
    *figures = {crto, crsd, crch, crlt, crpa, d[0],
                d[1], d[2], d[3], d[4], d[5]};
  }
  if (debt.failed) {
    if (error != nullptr) *error = true;
    return "problemas al consultar deuda";
  }
  std::string message;
  // Each test that holds overwrites the message, so the last one wins. With CRSD 1000, d[5] 0,
  // d[0] 800, d[1] 0 and amount 300, this gives -100 and sets the first message; if the total test
  // also holds, "superado credito total" replaces it.
  if (flags[0] && crsd + d[5] - d[0] - d[1] - amount < 0) {
    message = "problemas deuda vencida+sin documentar+NVV por grabar";
  }
  // Advance payments not applied (d[5]) count as room in every test, so they offset overdue debt
  // here.
  if (flags[1] && d[5] - d[1] < 0) message = "problemas deuda vencida";
  if (flags[2] && crlt + crch + crpa + d[5] - d[2] - d[3] - d[4] < 0) {
    message = "problemas deuda doc. de pago";
  }
  // With only flag 3 on, no test runs and the result is empty.
  if ((flags[0] || flags[1] || flags[2]) &&
      crto + d[5] - d[0] - d[1] - d[2] - d[3] - d[4] - amount < 0) {
    message = "superado credito total";
  }
  return message;
}

DocumentRelations CONSRELAC(Context& ctx, std::string_view id) {
  DocumentRelations out;
  // The id is pasted into the SQL unquoted, so anything that is not a number returns both lists
  // empty.
  if (!IsNumberText(id)) return out;
  std::vector<RelatedDocument>& docs = out.documents;
  {
    RecordArray rows;
    bool found = false;
    // Only the first row of the document's lines is kept as the seed; the passes below reach the
    // other lines through MAEDDO.IDMAEEDO.
    Cursor cursor = CREARCURSOR(
        ctx, &rows,
        "SELECT MAEDDO.IDMAEEDO,MAEDDO.IDMAEDDO,MAEDDO.ARCHIRST,MAEDDO.IDRST,"
        "MAEDDO.TIDO,MAEDDO.NUDO,MAEDDO.ENDO,MAEDDO.SUENDO,MAEEDO.FEEMDO,"
        "MAEEDO.HORAGRAB,MAEEDO.VABRDO,MAEEDO.VAIMDO,MAEEDO.VAIVDO,"
        "MAEEDO.VANEDO  FROM MAEDDO WITH (NOLOCK)  INNER JOIN MAEEDO WITH "
        "(NOLOCK) ON MAEEDO.IDMAEEDO=MAEDDO.IDMAEEDO  WHERE MAEDDO.IDMAEEDO=" +
            Trim(id),
        &found);
    // A failed open marks the result but still lets the later queries run.
    if (!cursor.open()) out.failed = true;
    if (found) docs.push_back(ReadDocument(rows));
    LIBERACURSOR(cursor);
  }
  // Compares header ids by number, so several linked lines of one document add it only once.
  auto known = [&docs](const Value& id) {
    for (const RelatedDocument& d : docs) {
      if (d.idmaeedo.number() == id.number()) return true;
    }
    return false;
  };
  auto pass = [&](const char* head, const char* join) {
    // Entries appended during the pass are walked in the same pass.
    for (size_t i = 0; i < docs.size(); ++i) {
      RecordArray rows;
      bool found = false;
      Cursor cursor = CREARCURSOR(
          ctx, &rows,
          std::string(head) + join + NumberText(docs[i].idmaeedo.number()),
          &found);
      if (!cursor.open()) out.failed = true;
      // The first row comes with the open; SKIPSQL advancing by more than zero continues the walk.
      for (bool more = found; more; more = SKIPSQL(cursor, &rows) > 0) {
        RelatedDocument doc = ReadDocument(rows);
        // The LEFT JOINs return NULL ids for lines with no link; IsDocument drops those rows.
        if (IsDocument(doc.idmaeedo) && !known(doc.idmaeedo)) {
          docs.push_back(std::move(doc));
        }
      }
      LIBERACURSOR(cursor);
    }
  };
  // Two rounds of a forward pass and then a backward pass, so links are followed only up to a
  // bounded depth; nothing runs if the seed was not found.
  for (int round = 0; round < 2 && !docs.empty(); ++round) {
    pass(
        "SELECT PROX.IDMAEEDO,PROX.IDMAEDDO,PROX.ARCHIRST,PROX.IDRST,"
        "PROX.TIDO,PROX.NUDO,PROX.ENDO,PROX.SUENDO,EDOPROX.FEEMDO,"
        "EDOPROX.HORAGRAB,EDOPROX.VABRDO,EDOPROX.VAIMDO,EDOPROX.VAIVDO,"
        "EDOPROX.VANEDO  FROM MAEDDO WITH (NOLOCK)  ",
        "LEFT JOIN MAEDDO AS PROX    WITH (NOLOCK) ON "
        "MAEDDO.IDMAEDDO=PROX.IDRST AND PROX.ARCHIRST='MAEDDO'  LEFT JOIN "
        "MAEEDO AS EDOPROX WITH (NOLOCK) ON EDOPROX.IDMAEEDO=PROX.IDMAEEDO  "
        "WHERE MAEDDO.IDMAEEDO=");
    pass(
        "SELECT ANT.IDMAEEDO,ANT.IDMAEDDO,ANT.ARCHIRST,ANT.IDRST,ANT.TIDO,"
        "ANT.NUDO,ANT.ENDO,ANT.SUENDO,EDOANT.FEEMDO,EDOANT.HORAGRAB,"
        "EDOANT.VABRDO,EDOANT.VAIMDO,EDOANT.VAIVDO,EDOANT.VANEDO  FROM MAEDDO "
        "WITH (NOLOCK)  ",
        "LEFT JOIN MAEDDO AS ANT    WITH (NOLOCK) ON MAEDDO.IDRST=ANT.IDMAEDDO "
        "AND MAEDDO.ARCHIRST='MAEDDO'  LEFT JOIN MAEEDO AS EDOANT WITH "
        "(NOLOCK) ON EDOANT.IDMAEEDO=ANT.IDMAEEDO  WHERE MAEDDO.IDMAEEDO=");
  }
  // Ids are unique after the known() check, so the order is simply ascending by IDMAEEDO.
  std::stable_sort(docs.begin(), docs.end(),
                   [](const RelatedDocument& a, const RelatedDocument& b) {
                     return a.idmaeedo.number() < b.idmaeedo.number();
                   });
  for (const RelatedDocument& doc : docs) {
    RecordArray rows;
    bool found = false;
    // One payment query per document, in sorted order, so the payments come grouped by document.
    Cursor cursor = CREARCURSOR(
        ctx, &rows,
        "SELECT D.FEASDP,D.VAASDP,D.ARCHIRST,D.IDRST,E.TIDP,E.NUDP,E.ENDP,"
        "E.FEEMDP,E.HORAGRAB  FROM MAEDPCD AS D WITH ( NOLOCK )  INNER JOIN "
        "MAEDPCE AS E WITH (NOLOCK) ON E.IDMAEDPCE=D.IDMAEDPCE  WHERE IDRST=" +
            NumberText(doc.idmaeedo.number()) + " AND ARCHIRST='MAEEDO' ",
        &found);
    if (!cursor.open()) out.failed = true;
    for (bool more = found; more; more = SKIPSQL(cursor, &rows) > 0) {
      RelatedPayment pay;
      pay.feasdp = Read(rows, "FEASDP");
      pay.vaasdp = Read(rows, "VAASDP");
      pay.archirst = Read(rows, "ARCHIRST");
      pay.idrst = Read(rows, "IDRST");
      pay.tidp = Read(rows, "TIDP");
      pay.nudp = Read(rows, "NUDP");
      pay.endp = Read(rows, "ENDP");
      pay.feemdp = Read(rows, "FEEMDP");
      out.payments.push_back(std::move(pay));
    }
    LIBERACURSOR(cursor);
  }
  return out;
}

void CmdEstadoDeCuenta(MobileRequest& request) {
  const Tokens& t = request.tokens;
  // The amount is VAL of token 5, and no figures are requested.
  std::string message =
      REVISACUENTACORRIENTE(request.ctx, t.Get(2), t.Get(3), t.Get(4),
                            VAL(t.Get(5)), nullptr, request.error);
  *request.reply = message.empty() ? SuccessReply("Cliente sin Problemas")
                                   : FailureReply(message);
}

}  // namespace kelmar
