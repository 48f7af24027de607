// "ENVIAPAGO": the web payment. Contracts in jsonapi/web_payments.h.
#include "jsonapi/web_payments.h"

#include <cstdint>
#include <string>
#include <vector>

#include "core/conventions.h"
#include "db/cursor.h"
#include "db/record_array.h"
#include "db/sql_helpers.h"
#include "db/sql_text.h"
#include "jsonapi/request_keys.h"
#include "jsonapi/web_order_rows.h"
#include "platform/clock.h"
#include "platform/text1252.h"

namespace kelmar {
namespace {

struct Payment {
  std::string tidp;  // EFV, CHV or TJV
  double monto = 0;
  std::string banco, plaza, cuenta, numero, vencimiento;
};

struct Allocation {
  std::string tido, nudo;
  double abono = 0;
  std::string archirst;  // MAEEDO or PDAENCA
  int64_t idrst = 0;
};

std::string PaymentType(std::string_view tipo) {
  if (tipo == "EFECTIVO") return "EFV";
  if (tipo == "CHEQUE") return "CHV";
  if (tipo == "TARJETA") return "TJV";
  return "";
}

// Answers a payment whose key ("vendedor", uuid) was seen before and
// returns true. Decision: PDAPAG belongs to the reader that takes the
// payments into the ERP, so the key row is kept in the server's PDAUUID
// (CONSULTA "ENVIAPAGO"), written in the payment's transaction.
// Sets *failed when the read failed.
bool AnswerKnownKey(JsonRequest& r, const std::string& vendedor,
                    std::string_view digest, bool locking, bool* failed) {
  KeyRow row;
  if (!ReadKeyRow(r.ctx, "ENVIAPAGO", vendedor, r.key, digest, locking, &row)) {
    *failed = true;
    return false;
  }
  if (row.kind == KeyRow::kSame) {
    *r.reply = row.reply;
    return true;
  }
  if (row.kind == KeyRow::kOther) {
    r.Standard("", "0", "uuid ya utilizado con otro pago");
    return true;
  }
  return false;
}

// Whether a payment recorded before resend keys had rows of their own
// (PDAPAG rows of this key, seller and customer, no key row) exists: its
// resend is answered as it was then instead of recording it again. Sets
// *failed when the query failed.
bool RecordedBeforeKeys(const Context& ctx, const std::string& uuid,
                        const std::string& vendedor, const std::string& cliente,
                        bool* failed) {
  std::string sql =
      "SELECT TOP 1 IDDATO FROM PDAPAG WITH (UPDLOCK, HOLDLOCK) WHERE " +
      KeyWhere({"IDDATO", "KOFUDP", "ENDP"},
               {Value(uuid), Value(vendedor), Value(cliente)});
  RecordArray rows;
  bool found = false;
  Cursor cursor = CREARCURSOR(ctx, &rows, sql, &found);
  if (!cursor.open()) {
    *failed = true;
    return false;
  }
  LIBERACURSOR(cursor);
  return found;
}

// Finds each document in MAEEDO, else among the staged orders. Returns
// false with the reply set when one is missing or a lookup failed.
bool FindDocuments(JsonRequest& r, const std::string& cliente,
                   std::vector<Allocation>* documents) {
  const std::string& empresa = r.settings.empresa;
  for (Allocation& doc : *documents) {
    std::vector<std::string> keys = {"EMPRESA", "TIDO", "NUDO", "ENDO"};
    std::vector<Value> values = {Value(empresa), Value(doc.tido),
                                 Value(doc.nudo), Value(cliente)};
    // A record array per lookup: SEEKSQL wants an empty one.
    RecordArray erp;
    RecordArray staged;
    bool failed = false;
    if (SEEKSQL(r.ctx, "MAEEDO", &erp, keys, values, "IDMAEEDO,VABRDO,VAABDO",
                true, &failed)) {
      doc.archirst = "MAEEDO";
      doc.idrst = static_cast<int64_t>(VCC(erp, "IDMAEEDO").number());
    } else if (!failed && SEEKSQL(r.ctx, "PDAENCA", &staged, keys, values,
                                  "IDPDAENCA,VABRDO,CAST(0 AS FLOAT) AS VAABDO",
                                  true, &failed)) {
      doc.archirst = "PDAENCA";
      doc.idrst = static_cast<int64_t>(VCC(staged, "IDPDAENCA").number());
    }
    if (failed) {
      // Lookups with the error flag: nothing is written.
      *r.error = true;
      r.Standard("", "0", "error al consultar datos");
      return false;
    }
    if (doc.archirst.empty()) {
      r.Standard("", "0",
                 "Documento " + doc.tido + "-" + doc.nudo + " no existe");
      return false;
    }
  }
  return true;
}

// Each cheque's and card's issuer must be in TABENDP.
bool FindIssuers(JsonRequest& r, const std::vector<Payment>& payments) {
  for (const Payment& p : payments) {
    if (p.tidp == "EFV") continue;
    RecordArray rows;
    bool failed = false;
    bool found =
        SEEKSQL(r.ctx, "TABENDP", &rows, {"EMPRESA", "KOENDP", "SUENDP"},
                {Value(r.settings.empresa), Value(p.banco), Value(p.plaza)},
                "KOENDP", true, &failed);
    // A failed lookup answers as a missing issuer does, with the error
    // flag's 500: the shop learns which issuer could not be checked.
    if (failed) *r.error = true;
    if (failed || !found) {
      r.Standard("", "0",
                 "Emisor de documentos de pago " + p.banco + " " + p.plaza +
                     " no existe");
      return false;
    }
  }
  return true;
}

void Fail(JsonRequest& r, const std::string& error) {
  if (!EJECUTESQL(r.ctx, "ROLLBACK TRANSACTION")) {
    r.Standard("", "0", "ERROR.x AL INTENTAR DESHACER LA TRANSACCION");
    return;
  }
  r.Standard("", "0", "Transaccion Deshecha " + error);
}

}  // namespace

void ENVIAPAGO(JsonRequest& r) {
  MemberReader d = r.root.Object("datos");
  const std::string vendedor = d.Text("vendedor");
  const std::string cliente = d.Text("cliente");
  const std::string fecha = d.Text("fecha");
  // Sound change: a date that is no real yyyymmdd date is refused; stored
  // as NULL it left a payment without a date and the shop told it was
  // recorded.
  if (YmdDate(fecha).is_nil()) d.Refuse("fecha");
  std::vector<Allocation> documents;
  double abonado = 0;
  for (MemberReader& item : d.List("documentos", false)) {
    Allocation doc;
    doc.tido = item.Text("tido");
    doc.nudo = item.Text("nudo");
    doc.abono = item.Amount("abono");
    abonado += doc.abono;
    documents.push_back(std::move(doc));
  }
  const bool anticipo = TOKENTRUE(d, "anticipo");
  std::vector<Payment> payments;
  double pagado = 0;
  for (MemberReader& item : d.List("pagos", false)) {
    Payment p;
    p.tidp = PaymentType(item.Text("tipo"));
    // Payments of any other kind are ignored, their members unread.
    if (p.tidp.empty()) continue;
    p.monto = item.Amount("monto");
    p.banco = item.Text("banco");
    p.plaza = item.Text("plaza");
    p.cuenta = item.Text("cuenta");
    p.numero = item.Text("numero");
    // The due date of cash is the payment's date.
    if (p.tidp == "EFV") {
      p.vencimiento = fecha;
    } else {
      p.vencimiento = item.Text("vencimiento");
      // A due date left empty is stored as none, as before; one given
      // must be a real date.
      if (!Trim(p.vencimiento).empty() && YmdDate(p.vencimiento).is_nil()) {
        item.Refuse("vencimiento");
      }
    }
    pagado += p.monto;
    payments.push_back(std::move(p));
  }
  if (r.Invalid()) return;
  Context& ctx = r.ctx;
  // IDDATO: the uuid as sent.
  const std::string uuid = Trim(r.root.OptionalText("uuid").value_or("0"));

  // Sound change: a resent payment is answered with its first reply (as
  // written, every retry recorded it again); a key reused for another
  // payment is refused.
  const std::string digest = DatosDigest(r.root);
  bool failed = false;
  if (!r.key.empty() && AnswerKnownKey(r, vendedor, digest, false, &failed)) {
    return;
  }
  if (Trim(vendedor).empty()) {
    r.Standard("", "0", "Vendedor indicado en transaccion esta vacio");
    return;
  }
  if (Trim(cliente).empty()) {
    r.Standard("", "0", "Cliente indicado en transaccion esta vacio");
    return;
  }
  if (pagado == 0) {
    r.Standard("", "0", "Monto indicado en pagos esta vacio");
    return;
  }
  if (abonado == 0) {
    // Decision: an advance payment without documents records nothing, and
    // says so instead of answering with an empty body.
    r.Standard("", "0",
               anticipo ? "Anticipo sin documentos no se registra"
                        : "Monto abonado a documentos esta vacio");
    return;
  }
  if (!FindDocuments(r, cliente, &documents)) return;
  if (!FindIssuers(r, payments)) return;

  ServerTime server = FEHORASER(ctx);
  std::string error;
  if (!EJECUTESQL(ctx, "BEGIN TRANSACTION", &error)) {
    r.Standard("", "0", "Transaccion Deshecha " + error);
    return;
  }
  // Decision: without an identity on IDPDAPAG (the table as this server
  // creates it), the transaction first takes the greatest key under a
  // table lock held to its end, and the rows get the next keys in payment
  // order. With an identity the key is not written.
  int64_t key = 0;
  if (!ctx.pdapag_identity) {
    RecordArray rows;
    bool found = false;
    Cursor cursor = CREARCURSOR(
        ctx, &rows,
        "SELECT COALESCE(MAX(IDPDAPAG),0) AS ULTIMO FROM PDAPAG WITH "
        "(TABLOCKX, HOLDLOCK)",
        &found, &error);
    if (!cursor.open()) return Fail(r, error);
    key = found ? static_cast<int64_t>(VCC(rows, "ULTIMO").number()) : 0;
    LIBERACURSOR(cursor);
  }
  if (!r.key.empty()) {
    failed = false;
    bool known = AnswerKnownKey(r, vendedor, digest, true, &failed);
    if (failed) return Fail(r, "error al consultar datos");
    if (known) {
      EJECUTESQL(ctx, "ROLLBACK TRANSACTION");
      return;
    }
    bool recorded = RecordedBeforeKeys(ctx, uuid, vendedor, cliente, &failed);
    if (failed) return Fail(r, "error al consultar datos");
    if (recorded) {
      EJECUTESQL(ctx, "ROLLBACK TRANSACTION");
      r.Standard("", "1", "Grabacion exitosa");
      return;
    }
  }
  // Decision: JSON keeps the request as received, without envelope.
  const Value json(Trim(r.text));
  for (const Payment& p : payments) {
    std::vector<FieldValue> pairs;
    if (!ctx.pdapag_identity) pairs.emplace_back("IDPDAPAG", Value(++key));
    pairs.insert(pairs.end(), {{"EMPRESA", Value(r.settings.empresa)},
                               {"VALIDO", Value("S")},
                               {"YALEIDO", Value("")},
                               {"IDDATO", Value(uuid)},
                               {"TIDP", Value(p.tidp)},
                               {"ENDP", Value(cliente)},
                               {"EMDP", Value(p.banco)},
                               {"SUEMDP", Value(p.plaza)},
                               {"CUENTA", Value(p.cuenta)},
                               {"NRODOCTO", Value(p.numero)},
                               {"FEEMDP", YmdDate(fecha)},
                               {"FEVEDP", YmdDate(p.vencimiento)},
                               {"KOFUDP", Value(vendedor)},
                               {"VADP", Value(p.monto)},
                               {"MODP", Value("$")},
                               {"TAMODP", Value(1)},
                               {"HORAGRAB", Value(server.seconds)},
                               {"LAHORA", Value(server.date)},
                               {"JSON", json}});
    if (!EJECUTESQL(ctx, "INSERT INTO PDAPAG " + CAMPOVALOR("ING", pairs),
                    &error)) {
      return Fail(r, error);
    }
  }
  for (const Allocation& doc : documents) {
    if (!EJECUTESQL(ctx,
                    "INSERT INTO PDAPAGD " +
                        CAMPOVALOR("ING", {{"IDDATO", Value(uuid)},
                                           {"VAASDP", Value(doc.abono)},
                                           {"ARCHIRST", Value(doc.archirst)},
                                           {"IDRST", Value(doc.idrst)}}),
                    &error)) {
      return Fail(r, error);
    }
  }
  r.Standard("", "1", "Grabacion exitosa");
  if (!r.key.empty()) {
    const std::string hora = TimeText(ctx.clock->NowLocal());
    if (!EJECUTESQL(ctx,
                    KeyRowInsert({.consulta = "ENVIAPAGO",
                                  .kofu = vendedor,
                                  .uuid = uuid,
                                  .hora = hora,
                                  .nudo = "",
                                  .digest = digest,
                                  .reply = *r.reply}),
                    &error)) {
      return Fail(r, error);
    }
  }
  if (!EJECUTESQL(ctx, "COMMIT TRANSACTION", &error)) return Fail(r, error);
}

}  // namespace kelmar
