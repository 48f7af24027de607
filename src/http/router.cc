// The router: which processor answers a request, and how its answer is
// framed.
#include <algorithm>
#include <string>
#include <string_view>

#include "core/config_values.h"
#include "core/request_metrics.h"
#include "core/settings.h"
#include "db/ensure_connection.h"
#include "db/gateway.h"
#include "http/decoders.h"
#include "http/envelope.h"
#include "http/framing.h"
#include "http/gzip.h"
#include "http/json_charset.h"
#include "http/json_replies.h"
#include "http/secrets.h"
#include "http/web_server.h"
#include "platform/text1252.h"

namespace kelmar {
namespace {

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         EqualsNoCase1252(text.substr(0, prefix.size()), prefix);
}

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The value of the parameter `marker` ("name=") that starts `params`.
std::string ValueOf(std::string_view params, std::string_view marker) {
  if (!StartsWith(params, marker)) return std::string();
  return std::string(params.substr(marker.size()));
}

HttpReply Send(std::string data) {
  HttpReply reply;
  reply.action = HttpReply::Action::kSend;
  reply.data = std::move(data);
  return reply;
}

HttpReply LeaveOpen() { return HttpReply(); }

// The target: from the first "/" of the request up to the next blank.
std::string TargetOf(std::string_view text) {
  size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::string();
  size_t blank = text.find(' ', slash);
  return std::string(text.substr(slash, blank == std::string_view::npos
                                            ? std::string_view::npos
                                            : blank - slash));
}

// The target without its query: what names the service. Headers and
// parameter values never do.
std::string_view PathOf(std::string_view target) {
  return target.substr(0, target.find('?'));
}

// True when the target starting at `at` (just after the method and its
// blank) is an absolute "http:" or "https:" address.
bool AbsoluteAddress(std::string_view text, size_t at) {
  if (text.size() <= at) return false;
  std::string_view target = text.substr(at);
  return StartsWithNoCase(target, "HTTP:") ||
         StartsWithNoCase(target, "HTTPS:");
}

}  // namespace

HttpReply TWebServer::OnRead(const HttpRequest& in) {
  HttpRequest request = in;
  Ctx(request).client_ip = request.client_ip;
  Ctx(request).json_text_replaced = false;
  // A company chosen in the admin console applies from the next request.
  if (Ctx(request).inicio != nullptr) {
    Ctx(request).empresa = Ctx(request).inicio->Empresa();
  }
  const std::string& text = request.text;
  size_t cookie = text.find("Cookie");
  if (cookie != std::string::npos) {
    std::string value = text.substr(std::min(cookie + 8, text.size()));
    size_t via = value.rfind("Via:");
    if (via != std::string::npos) value.resize(via);
    request.cookie = UNESCAPE(value);
  } else {
    request.cookie.clear();
  }
  Event({request.client_ip, text});
  if (StartsWith(text, "GET")) {
    if (AbsoluteAddress(text, 4)) return OnProxyRequest(text);
    if (Contains(PathOf(TargetOf(text)), "getJSON")) {
      return OnPost(request, text);
    }
    return OnGet(request, text);
  }
  if (StartsWith(text, "POST")) return OnPost(request, text);
  // A browser's preflight, before a shop page's cross-origin POST with a
  // JSON type. It may name any path the page calls (/getJSON, /getSQL, a
  // page): the answer runs nothing and grants what every answer's header
  // grants anyway, so one answer serves every target, and silence would
  // only leave the browser waiting for the idle limit.
  if (StartsWith(text, "OPTIONS ")) return Send(kOptionsReply);
  return LeaveOpen();
}

HttpReply TWebServer::OnGet(const HttpRequest& request, std::string text) {
  // An absolute address makes a proxy request, which this server is not,
  // whatever the address names.
  if (AbsoluteAddress(text, 4)) return OnProxyRequest(text);
  std::string target = TargetOf(text);
  if (StartsWith(target, "/getSQL/")) {
    // The path form "/getSQL/name/text" is the query form "?name=text".
    // Only the request line is rewritten: a header quoting such a path
    // stays as it came.
    size_t slash = text.find('/');
    text = "POST /getSQL?" + text.substr(slash + 8);
    size_t question = text.find('?');
    size_t end = text.find(' ', question);
    size_t name_end = text.find('/', question + 1);
    if (name_end < end) text[name_end] = '=';
    return OnPost(request, text);
  }
  // The query form of device and gateway requests is routed like the path
  // form; without this a GET of "/getSQL?..." would be looked up as a file.
  // Only that path: a page whose query mentions "/getSQL?" is a page.
  if (StartsWith(target, "/getSQL?")) return OnPost(request, text);
  size_t slash = text.find('/');
  if (slash != std::string::npos && slash + 1 < text.size() &&
      text[slash + 1] == ' ') {
    return DefaultPage(request);
  }
  return ServeStatic(request, text);
}

HttpReply TWebServer::OnProxyRequest(const std::string& text) {
  LogTo("0nosedonde_html.txt", {"onproxirequest() " + text});
  return LeaveOpen();
}

HttpReply TWebServer::OnPost(const HttpRequest& request, std::string text) {
  std::string target = TargetOf(text);
  std::string body = GETQUERY(text);
  std::string params;
  size_t question = target.find('?');
  if (question != std::string::npos) {
    params = target.substr(question + 1);
  } else {
    params = body;
    Event({"Presunta peticion por POST, cParams := cQuery", params});
  }
  Event({"1. Contenido de CPARAMS", params});
  Event({"1.1 Contenido de cQuery", body});

  // An absolute address is a proxy request, which this server is not.
  if (AbsoluteAddress(text, 5)) return LeaveOpen();
  if (params.empty()) return LeaveOpen();
  // Every branch from here may reach the database (the journal, the
  // gateway, the commands): a connection lost by an earlier request is
  // opened again first; while the database stays away the request runs
  // into its own failure reply.
  EnsureConnection(Ctx(request));
  if (Contains(PathOf(target), "/getJSON")) {
    return JsonFamily(request, text, params);
  }

  auto no_contemplado = [&]() {
    LogTo("ELSE.txt", {params});
    return Send(PROCESAHTTPHEADER(cHeaderEstandar, false) + kNoContemplado);
  };

  std::string seller;
  if (StartsWith(params, "cursor=") || StartsWith(params, "cursor2=")) {
    if (!SqlClientAllowed(request.client_ip)) return no_contemplado();
    if (StartsWith(params, "cursor2=")) {
      params =
          "cursor=" + CORTAINSERTA(Ctx(request), "cursor", params, &seller);
    }
    ShowMessage(request, params, 10);
    Event({"2. Contenido de CPARAMS", params});
    Graba(request, params, seller);
    std::string answer;
    CURSORES(Ctx(request), params.substr(7), &answer);
    Event({"HTML por cursor=", answer});
    return Send(FrameText(cHeaderTxt, answer));
  }
  if (StartsWith(params, "command=") || StartsWith(params, "command2=")) {
    if (!SqlClientAllowed(request.client_ip)) return no_contemplado();
    if (StartsWith(params, "command2=")) {
      params =
          "command=" + CORTAINSERTA(Ctx(request), "command", params, &seller);
    }
    ShowMessage(request, params, 10);
    Event({"3. Contenido de CPARAMS", params});
    Graba(request, params, seller);
    std::string answer;
    COMANDOS(Ctx(request), params.substr(8), &answer);
    Event({"HTML por command=", answer});
    return Send(FrameText(cHeaderTxt, answer));
  }
  if (StartsWith(params, "validator=") || StartsWith(params, "validator2=")) {
    if (!processors_ || !processors_->validator) return no_contemplado();
    if (StartsWith(params, "validator2=")) {
      params = "validator=" + CORTAINSERTA(Ctx(request), "validator", params,
                                           &seller, processors_);
    }
    ShowMessage(request, params, 10);
    Event({"4. Contenido de CPARAMS", params});
    Graba(request, params, seller);
    // The remote authorisation pages, opened from mail links in browsers.
    bool w100 = StartsWith(params, "validator=W100") ||
                StartsWith(params, "validator=WEBCONFIRMACION");
    std::string command = params.substr(10);
    if (w100) command += body;
    std::string answer;
    bool error = false;
    processors_->validator(Ctx(request), command, &answer, EventLogOn(),
                           w100 ? &error : nullptr);
    Event({"HTML por validator=", answer});
    // Framed like text answers: browsers refuse an answer without a header
    // on any port but 80.
    if (w100) return Send(FrameText(kHeaderHtml1252, answer));
    if (StartsWith(params, "validator=JSONVKM")) {
      return Send(FrameText(cHeaderJson, answer));
    }
    return Send(FrameText(cHeaderTxt, answer));
  }
  return no_contemplado();
}

HttpReply TWebServer::JsonFamily(const HttpRequest& request,
                                 const std::string& text, std::string params) {
  Event({"4. Contenido de CPARAMS", params});
  // The parameter name that starts the parameter text as it came picks the
  // line, in the order of the list; text further on is a value ("cursor="
  // inside a JSON member is data), and headers are no parameters.
  auto starts = [raw = params](std::string_view marker) {
    return StartsWith(raw, marker);
  };
  params = HTMLDECODE(params);
  // Read at each request, like the processors' settings.
  bool replaced = false;
  params = JsonParamsTo1252(
      params,
      ParseJsonCharset(OBTIENEVALOR(Ctx(request), "JSON", "CODIFICACION")),
      DeclaresUtf8(request.text), &replaced);
  Ctx(request).json_text_replaced = replaced;
  ShowMessage(request, params, 30);
  std::string answer;
  std::string compression;
  bool error = false;
  std::string seller;
  bool has_validator = processors_ && processors_->validator;
  auto validator = [&](const std::string& command) {
    processors_->validator(Ctx(request), command, &answer, EventLogOn(),
                           &error);
  };

  if (starts("cursor=")) {
    Event({"4.1.a JSON cursor", params, text});
    if (SqlClientAllowed(request.client_ip)) {
      CURSORJSON(Ctx(request), ValueOf(params, "cursor="), &answer);
    }
  } else if (starts("validator=PING")) {
    Event({"4.1.b JSON validator", params, text});
    if (has_validator) {
      validator(ValueOf(params, "validator="));
      answer = PARSEHTMLVALIDATOR(answer);
    }
  } else if (starts("validator=")) {
    Event({"4.1.c JSON validator", params, text});
    if (has_validator) {
      validator(ValueOf(params, "validator="));
      if (!StartsWithNoCase(params, "VALIDATOR=J")) {
        answer = PARSEHTMLVALIDATOR(answer);
      }
    }
  } else if (starts("sqldata=")) {
    Event({"4.1.d JSON sqldata", params, text});
    if (has_validator && SqlClientAllowed(request.client_ip)) {
      Graba(request, params, "sin");
      validator(ValueOf(params, "sqldata="));
      answer = PARSEDATAVALIDATOR(answer);
    }
  } else if (starts("cursor2=")) {
    Event({"4.1.e JSON cursor2", params, text});
    if (SqlClientAllowed(request.client_ip)) {
      params =
          "cursor=" + CORTAINSERTA(Ctx(request), "cursor", params, &seller);
      Graba(request, params, seller);
      CURSORJSON(Ctx(request), ValueOf(params, "cursor="), &answer);
    }
  } else if (starts("validator2=")) {
    Event({"4.1.f JSON validator2 >>>>>>>>>>", HTMLDECODE(params)});
    Event({"4.1.f JSON validator2", params, text});
    if (has_validator) {
      params = "validator=" + CORTAINSERTA(Ctx(request), "validator", params,
                                           &seller, processors_);
      Graba(request, params, seller);
      validator(ValueOf(params, "validator="));
      answer = PARSEHTMLVALIDATOR(answer);
    }
  } else if (starts("validator3=")) {
    Event({"4.1.g JSON validator3", params, text});
    if (processors_ && processors_->validator_json) {
      params = "validator3=" +
               CORTAINSERTA(Ctx(request), "validator3", params, &seller);
      Graba(request, params, "");
      processors_->validator_json(Ctx(request), ValueOf(params, "validator3="),
                                  &answer, EventLogOn(), &compression, &error);
      lEsJSONGZip = true;
    }
  }

  // Read at each request, so a change of the setting applies at once.
  int espera = ctx_->inicio != nullptr ? ctx_->inicio->nTiempoEspera
                                       : settings_.tiempo_espera;
  if (espera != 0 && wait) wait(espera);

  if (lEsJSONGZip && !compression.empty()) {
    std::string gz;
    if (GzipCompress(answer, &gz).ok()) {
      int64_t n = nNumero.load();
      while (!nNumero.compare_exchange_weak(n, n >= 999999999 ? 1 : n + 1)) {
      }
      auto frame = [&](const std::string& bytes) {
        return PROCESAHTTPHEADER(cHeaderJsonGZip, error) +
               ContentLengthLine(bytes.size()) + "\r\n\r\n" + bytes + "\r\n";
      };
      std::string data = frame(gz);
      if (EventLogOn()) {
        // The logs mask text, not compressed bytes: an answer holding a
        // secret (a sign-in's session token) is logged as the compressed
        // form of its masked text.
        std::string logged = gz;
        std::string masked = MaskSecrets(answer);
        if (masked != answer && !GzipCompress(masked, &logged).ok()) {
          logged.clear();
        }
        Event({"JSON a devolver=", answer + "\r\n"});
        Event({"JSON GZip a devolver=", logged + "\r\n"});
        Event({"JSONData: ", frame(logged) + "-- data ready --\r\n"});
      }
      return Send(std::move(data));
    }
  }
  std::string data = FrameText(PROCESAHTTPHEADER(cHeaderJson, error), answer);
  Event({"JSON a devolver=", answer + "\r\n"});
  Event({"JSONData: ", data + "-- data ready --\r\n"});
  return Send(std::move(data));
}

void TWebServer::ShowMessage(const HttpRequest& request,
                             const std::string& params, size_t shown) {
  RequestMetrics* metrics = Ctx(request).metrics;
  if (metrics == nullptr) return;
  // The console shows this to its operator: cut after masking, so a cut
  // cannot leave part of a secret behind.
  metrics->SetMessage("OnPost()... " + MaskSecrets(params).substr(0, shown) +
                      "...");
}

bool TWebServer::SqlClientAllowed(const std::string& ip) const {
  if (settings_.sql_clients.empty()) return true;
  return std::find(settings_.sql_clients.begin(), settings_.sql_clients.end(),
                   ip) != settings_.sql_clients.end();
}

}  // namespace kelmar
