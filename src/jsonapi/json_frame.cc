#include "jsonapi/json_frame.h"

#include <cstdio>
#include <cstdlib>

#include "core/conventions.h"
#include "core/logs.h"
#include "db/encoders.h"
#include "db/encoders_text.h"
#include "db/fault_watch.h"
#include "db/sql_text.h"
#include "http/secrets.h"
#include "jsonapi/command_table.h"
#include "jsonapi/json_text.h"
#include "mobile/signin.h"
#include "platform/text1252.h"

namespace kelmar {

namespace {

constexpr std::string_view kPrefix = "validator3=";

// Deeper requests are refused before a tree is built: no web shop nests
// that far, and a hostile one must not make the reader recurse without end.
constexpr int kMaxDepth = 32;

// The request's object: from the first "{" to its matching "}". What
// follows it (a browser's "&_=" cache breaker) is not part of the request.
// False when the object nests deeper than kMaxDepth; an object that never
// closes is left whole for the reader to refuse.
bool CutObject(std::string_view text, std::string_view* object) {
  *object = text;
  int depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      if (++depth > kMaxDepth) return false;
    } else if ((c == '}' || c == ']') && --depth == 0) {
      *object = text.substr(0, i + 1);
      return true;
    }
  }
  return true;
}

std::string WholeNumber(double n) {
  char text[64];
  std::snprintf(text, sizeof(text), "%.0f", n);
  return text;
}

// Whether a key means "no key": a text that reads wholly as the number 0
// ("0", "0.0") stayed 0 when uuids were numbers, and 0 never counted.
bool IsZeroKey(const std::string& key) {
  if (key.empty()) return true;
  char* end = nullptr;
  double n = std::strtod(key.c_str(), &end);
  return end == key.c_str() + key.size() && n == 0;
}

// "uuid": the echo and the key. A number echoes as it always has; a text
// as sent. A key over kMaxUuidKey characters is refused (recorded as an
// invalid "uuid"), and so is one holding a "?" in a request whose
// characters without a code page 1252 form became "?": "uni-日本" and
// "uni-中国" would be one key.
void ReadUuid(MemberReader& root, JsonRequest* request) {
  const nlohmann::json* v = root.Raw("uuid");
  if (v == nullptr) return;
  if (v->is_number()) {
    request->uuid = WholeNumber(v->get<double>());
    request->key = NACSB(v->get<double>());
  } else if (v->is_string()) {
    request->uuid = Utf8ToCp1252(v->get_ref<const std::string&>());
    request->key = Trim(request->uuid);
  } else {
    return;
  }
  if (request->key.size() > kMaxUuidKey ||
      request->key.find('\0') != std::string::npos ||
      (request->ctx.json_text_replaced &&
       request->key.find('?') != std::string::npos)) {
    root.Refuse("uuid");
  }
  if (IsZeroKey(request->key)) request->key.clear();
}

}  // namespace

std::string JsonRequest::UuidEcho() const { return JsonEscape(uuid); }

void JsonRequest::Standard(std::string_view numero, std::string_view codigo,
                           std::string_view mensaje, std::string_view lineas) {
  *reply = RESPUESTAV3(JsonEscape(consulta), UuidEcho(), JsonEscape(numero),
                       JsonEscape(codigo), JsonEscape(mensaje), lineas);
}

bool JsonRequest::Invalid() {
  if (root.ok()) return false;
  Standard("", "0", "Dato requerido ausente o invalido: " + root.missing());
  return true;
}

void VALIDATORJSON(Context& ctx, const std::string& text, std::string* answer,
                   bool /*event_log*/, std::string* identifier, bool* error) {
  // Names the command only in the unknown-command reply. A text that is
  // not a known command comes back whole there, and the reply goes to the
  // event log: a password member in it is masked.
  std::string token = MaskJsonPasswords(SplitText(LIMPIACADENA(text), "|")[0]);
  MobileSettings settings = ReadMobileSettings(ctx);

  // The router has cut an envelope already; a text sent without one may
  // still carry the parameter name in front. Only that leading name goes:
  // the same characters inside a value are data.
  std::string_view body = text;
  if (body.substr(0, kPrefix.size()) == kPrefix)
    body.remove_prefix(kPrefix.size());

  auto unknown = [&](const char* why) {
    *answer = RESPUESTAV3(JsonEscape(token), 0, "", "0",
                          "validator3 no contemplado", "");
    if (why != nullptr && ctx.logs != nullptr) {
      ctx.logs->LOGFILE(
          "Comandos_con_error.txt",
          {LogValue(why), LogValue(static_cast<long long>(body.size()))});
    }
  };

  // Requests arrive URL-decoded, so in code page 1252; the reader wants
  // UTF-8, and each text goes back to code page 1252 as it is read.
  std::string_view object;
  if (!CutObject(body, &object)) {
    return unknown("validator3: JSON demasiado anidado");
  }
  nlohmann::json doc =
      nlohmann::json::parse(Cp1252ToUtf8(object), nullptr, false);
  if (doc.is_discarded()) return unknown("validator3: JSON no valido");
  if (!doc.is_object()) return unknown("validator3: JSON no es objeto");
  auto consulta = doc.find("consulta");
  if (consulta == doc.end() || !consulta->is_string()) {
    return unknown("validator3: sin consulta");
  }
  const JsonCommandRow* row =
      FindJsonCommand(Utf8ToCp1252(consulta->get_ref<const std::string&>()));
  if (row == nullptr) return unknown(nullptr);

  MemberReader root(&doc);
  JsonRequest request{.ctx = ctx,
                      .root = root,
                      .consulta = std::string(row->reply_name),
                      .uuid = "0",
                      .key = "",
                      .settings = settings,
                      .bodegas = BuildStockWarehouses(settings.bodegas_stock),
                      .reply = answer,
                      .error = error,
                      .text = object};
  ReadUuid(root, &request);
  bool dummy_error = false;
  if (request.error == nullptr) request.error = &dummy_error;

  FaultWatch watch(ctx);
  if (watch.unavailable()) {
    // Nothing could be looked up, the machine included: the error flag
    // says so, as for a lookup that failed at the database.
    *request.error = true;
    request.Standard("", "0", kDatabaseUnavailable);
    if (row->needs_machine)
      *identifier = request.uuid.empty() ? "0" : request.uuid;
    return;
  }
  if (row->needs_machine) {
    std::string maquina = root.Text("maquina");
    if (!request.Invalid()) {
      if (!MAQUINAVALIDA(ctx, maquina)) {
        request.Standard("", "0", "Maquina no registrada");
      } else {
        row->handler(request);
      }
    }
  } else {
    row->handler(request);
  }
  if (watch.Failed()) {
    request.Standard("", "0", kDatabaseUnavailable);
    request.identify = true;
  }
  if (row->needs_machine && request.identify)
    *identifier = request.uuid.empty() ? "0" : request.uuid;
}

}  // namespace kelmar
