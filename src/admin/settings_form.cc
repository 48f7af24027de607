/*
 * Holds every setting of the settings page in one definition table and converts between three INI
 * texts, a map of field values and posted forms. LoadSettings reads each definition's key from its
 * file (settings, connection or mail), falls back to its default and stores switches in their
 * written form. ReadSettingsForm and ReadMailForm start from those loaded values, replace only
 * enabled and valid controls, and collect reasons per field. SettingsEdits then turns the values
 * back into IniEdits for the file writer. Map values are code page 1252, while labels, defaults
 * and posted text are UTF-8 and pass through PostedText or Utf8ToCp1252.
 */
#include "admin/settings_form.h"

#include <algorithm>

#include "core/config_values.h"
#include "platform/ini.h"
#include "platform/text1252.h"

namespace kelmar {

namespace {

using K = SettingKind;
using F = SettingsFileId;
using R = SwitchRead;

// The default of "bodegas", and its saved value when no warehouse is ticked.
constexpr char kSolaBodega[] = "Solo la Bodega de la modalidad";

// The defaults are written here in UTF-8 like every page text and turned
// into the files' code page when loaded.
std::vector<SettingDef> BuildDefs() {
  // clang-format off
  return {
    // [Conexion]
    {"odbc_dsn", "dsn", F::kConnection, "Conexion", "ODBC.DSN", K::kText,
     "Nombre del ODBC ( DSN ) :", {}, "", 100, R::kExactSi},
    {"odbc_user", "dsn", F::kConnection, "Conexion", "ODBC.USER", K::kText,
     "Usuario de la conexión :", {}, "", 100, R::kExactSi},
    {"odbc_password", "dsn", F::kConnection, "Conexion", "ODBC.PASSWORD",
     K::kSecret, "Password de conexión :", {}, "", 100, R::kExactSi},
    {"ip_server", "dsn", F::kConnection, "Conexion", "IP.SERVER", K::kText,
     "Direccion IP Externa :", {}, "", 100, R::kExactSi},
    {"ip_puerto", "dsn", F::kConnection, "Conexion", "IP.PUERTO", K::kText,
     "Puerto de Conexion Externo :", {}, "", 10, R::kExactSi},
    {"root_dir", "dsn", F::kConnection, "Conexion", "ROOT DIR", K::kText,
     "Carpeta de la web ( ROOT DIR ) :", {}, "www", 200, R::kExactSi},
    {"entidad_magento", "dsn", F::kConnection, "Conexion", "ENTIDAD MAGENTO",
     K::kText, "Entidad 'TEMPLATE' Magento :", {}, "", 13, R::kExactSi},
    {"servicio_visita", "dsn", F::kConnection, "Conexion",
     "SERVICO TIPO VISITA", K::kTrueFalse,
     "Permitir registrar visitas en el móvil", {}, "false", 0, R::kAtrue},
    {"codigo_servicio", "dsn", F::kConnection, "Conexion",
     "CODIGO DE SERVICIO TIPO VISITA", K::kText, "Código de Servicio : ", {},
     "", 13, R::kExactSi},
    // [GRABACION]
    {"tipo_grabacion", "destino", F::kSettings, "GRABACION",
     "Tipo de Grabacion", K::kChoice, "",
     {"Documento directo al sistema Kelmar",
      "Documento a interface ( tipo preventa ARC)",
      "Documento a interface ( tipo ZAP )"},
     "1", 0, R::kExactSi},
    // [SESION]
    {"sesion_multiple", "destino", F::kConnection, "SESION", "SESION.MULTIPLE",
     K::kSwitch, "Permitir múltiples sesiones del webserver ", {}, "NO", 0,
     R::kAtrue},
    {"log_automatico", "destino", F::kSettings, "SESION",
     "SESION.LOGAUTOMATICO", K::kSwitch,
     "Activar automáticamente Log de eventos al iniciar WebServer", {}, "NO", 0,
     R::kExactSi},
    {"empresa", "destino", F::kConnection, "SESION", "EMPRESA", K::kDerived,
     "Empresa ( solo aplicable a sistemas multiempresa )", {}, "01", 0,
     R::kExactSi},
    {"doc_observacion", "destino", F::kSettings, "SESION",
     "DOC. CON OBSERVACION", K::kDerived, "Documentos con observación", {}, "",
     0, R::kExactSi},
    {"tipo_observacion", "destino", F::kSettings, "SESION",
     "TIPO DE OBSERVACION", K::kDerived, "", {}, "", 0, R::kExactSi},
    {"con_observacion", "destino", F::kSettings, "SESION", "CON OBSERVACION",
     K::kSwitch, "Observaciones", {}, "NO", 0, R::kExactSi},
    {"con_evento", "destino", F::kSettings, "SESION", "CON EVENTO", K::kSwitch,
     "Eventos", {}, "NO", 0, R::kExactSi},
    {"fecha_entrega", "destino", F::kSettings, "SESION", "FECHA DE ENTREGA",
     K::kSwitch, "Solicitar fecha de entrega al grabar el documento", {}, "NO",
     0, R::kExactSi},
    {"con_orden_compra", "destino", F::kSettings, "SESION",
     "CON ORDEN DE COMPRA", K::kSwitch, "Nro. de OCC", {}, "NO", 0,
     R::kExactSi},
    {"con_retirador", "destino", F::kSettings, "SESION", "CON RETIRADOR",
     K::kSwitch, "Retiradores ( v3.0 y superior )", {}, "NO", 0, R::kExactSi},
    // [STOCK]
    {"tipo_stock", "stock", F::kSettings, "STOCK", "Tipo de Stock", K::kChoice,
     "", {"Stock Físico", "Stock Teórico "}, "2", 0, R::kExactSi},
    {"problemas_stock", "stock", F::kSettings, "STOCK", "Problemas de Stock",
     K::kChoice, "",
     {"Bloquear e impedir el uso del producto",
      "Avisar y no bloquear el uso del producto",
      "Permitir sin controlar (no avisar)"},
     "2", 0, R::kExactSi},
    {"aviso_stock", "stock", F::kSettings, "STOCK", "Aviso Stock", K::kText,
     "Aviso Stock :", {}, "La bodega tiene problemas de Stock Teórico", 100,
     R::kExactSi},
    {"bodegas", "stock", F::kSettings, "STOCK", "Bodegas del Stock teorico",
     K::kDerived, "Bodegas del Stock teorico", {}, kSolaBodega, 0, R::kExactSi},
    // [PRECIO]
    {"ingresar_precio", "precios", F::kSettings, "PRECIO", "Ingresar Precio",
     K::kChoice, "",
     {"Bloquear el uso del producto si este no presenta valor en la lista "
      "definida ",
      "Permitir utilizar un producto aunque no posea establecido un valor "
      "en la lista definida",
      "Permitir que los precios sean digitados manualmente en los "
      "documentos (sin restriccón, sin aviso)"},
     "2", 0, R::kExactSi},
    {"texto_ingresar_precio", "precios", F::kSettings, "PRECIO",
     "Texto Ingresar Precio", K::kText, "Texto de aviso :", {},
     "El producto posee problemas en la lista de precios", 0, R::kExactSi},
    {"precio_incluye", "precios", F::kSettings, "PRECIO",
     "Precio incluye Descuentos", K::kChoice, "",
     {"El 'precio', posee todos los descuentos definidos en la lista ( "
      "descuentos ya aplicados en el precio )",
      "El 'precio', no posee ningúno de los descuentos definidos en la "
      "lista ( descuentos desplegados por separado )"},
     "1", 0, R::kExactSi},
    {"descuentos_validan", "precios", F::kSettings, "PRECIO",
     "Descuentos se validan contra maximo", K::kChoice, "",
     {"Validar los descuentos contra el máximo",
      "Permitir descuentos sobre el máximo, con aviso",
      "Permitir descuentos sobre el máximo, sin aviso"},
     "1", 0, R::kExactSi},
    {"texto_descuentos", "precios", F::kSettings, "PRECIO",
     "Texto Descuentos se validan", K::kText, "Texto de aviso :", {},
     "El descuento máximo se ha superado", 0, R::kExactSi},
    {"autonomia", "precios", F::kSettings, "PRECIO",
     "Utilizar Autonomia de Vendedores", K::kSwitch,
     "Utilizar valores definidos en Autonomía de Vendedores Tipo 'A'", {}, "NO",
     0, R::kExactSi},
    {"lista_modalidad", "precios", F::kSettings, "PRECIO",
     "Utilizar Lista de Modalidad", K::kSwitch,
     "Utilizar la lista definida en la modalidad en lugar de la asignada a "
      "la entidad ( Nota: No altere esta opción si desconoce su "
      "funcionamiento )",
     {}, "NO", 0, R::kExactSi},
    {"lista_principal", "precios", F::kSettings, "PRECIO",
     "Lista de precio principal", K::kDerived, "", {}, "01P", 0, R::kExactSi},
    // [CREDITO]
    {"validar_credito", "clientes", F::kSettings, "CREDITO", "Validar Credito",
     K::kChoice, "",
     {"Bloquear e impedir transacciones con la entidad",
      "Avisar y no bloquear transacciones con la entidad",
      "El sistema móvil no está afecto a consultas de validación por "
      "situaciones crediticias"},
     "3", 0, R::kExactSi},
    {"texto_validar_credito", "clientes", F::kSettings, "CREDITO",
     "Texto Validar Credito", K::kText, "Texto de aviso :", {},
     "El cliente posee problemas en su estado de cuenta", 0, R::kExactSi},
    {"cual_credito", "clientes", F::kSettings, "CREDITO", "Cual Credito",
     K::kDerived, "", {}, "0000", 0, R::kExactSi},
    {"incluir_bloqueados", "clientes", F::kSettings, "CREDITO",
     "Incluir bloqueados", K::kSwitch,
     "Incluir clientes aunque estén bloqueados", {}, "NO", 0, R::kExactSi},
    // [MONTOS]
    {"validar_montos", "rangos", F::kSettings, "MONTOS", "Validar por Montos",
     K::kTrueFalse,
     " Validar que el documento cumpla con un rango de valores mínimos y "
      "máximos ",
     {}, "false", 0, R::kMontos},
    {"minimo", "rangos", F::kSettings, "MONTOS", "Minimo", K::kWhole,
     "Valor mínimo esperado :", {}, "0", 9, R::kExactSi},
    {"maximo", "rangos", F::kSettings, "MONTOS", "Maximo", K::kWhole,
     "Valor máximo esperado :", {}, "0", 9, R::kExactSi},
    // [GPS]
    {"gps_activo", "gps", F::kSettings, "GPS", "Activo", K::kSwitch,
     "Capturar posicionamiento global en el dispositivo móvil ( GPS )", {},
     "NO", 0, R::kExactSi},
    {"tipo_captura", "gps", F::kSettings, "GPS", "Tipo de captura", K::kChoice,
     "", {"Por cada documento grabado", "Por intervalos de tiempo"}, "1", 0,
     R::kExactSi},
    {"hora_inicio", "gps", F::kSettings, "GPS", "Hora inicio", K::kTime,
     "Hora de inicio ( HH:MM ) :", {}, "", 5, R::kExactSi},
    {"hora_termino", "gps", F::kSettings, "GPS", "Hora termino", K::kTime,
     "Hora de término ( HH:MM ) :", {}, "", 5, R::kExactSi},
    {"lapso", "gps", F::kSettings, "GPS", "Lapso entre lecturas", K::kWhole,
     "Lapso de tiempo entre lecturas :", {}, "0", 2, R::kExactSi},
    {"unidad_tiempo", "gps", F::kSettings, "GPS", "Unidad de tiempo", K::kList,
     "Unidad de medida :", {"", "Hora", "Minuto"}, "", 0, R::kExactSi},
    {"que_vendedores", "gps", F::kSettings, "GPS", "Que vendedores", K::kChoice,
     "", {"Todos los Vendedores", "Algunos vendedores"}, "1", 0, R::kExactSi},
    {"algunos_vendedores", "gps", F::kSettings, "GPS", "Algunos vendedores",
     K::kDerived, "", {}, "", 0, R::kExactSi},
    // [MAIL] of SendMail.properties
    {"mail_activo", "correo", F::kMail, "MAIL", "mail.activo", K::kTrueFalse,
     "Enviar correos", {}, "false", 0, R::kAtrue},
    {"mail_nombre", "correo", F::kMail, "MAIL", "Nombre", K::kText,
     "Mi nombre :", {}, "", 0, R::kExactSi},
    {"mail_from", "correo", F::kMail, "MAIL", "mail.from", K::kText,
     "Dirección de correo saliente :", {}, "", 0, R::kExactSi},
    {"mail_host", "correo", F::kMail, "MAIL", "mail.host", K::kText,
     "Servidor de Correos ( IP o URL ) : ", {}, "", 0, R::kExactSi},
    {"mail_tls", "correo", F::kMail, "MAIL", "mail.host.starttls",
     K::kTrueFalse, "Requiere TLS", {}, "false", 0, R::kAtrue},
    {"mail_port", "correo", F::kMail, "MAIL", "mail.host.starttls.port",
     K::kWhole, "Puerto ( default = 25 ) : ", {}, "", 6, R::kExactSi},
    {"mail_auth", "correo", F::kMail, "MAIL", "Autenticacion", K::kTrueFalse,
     "Servidor de correo saliente (SMTP) requiere autenticación", {}, "false",
     0, R::kAtrue},
    {"mail_user", "correo", F::kMail, "MAIL", "mail.user", K::kText,
     "Usuario para autenticación :", {}, "", 0, R::kExactSi},
    {"mail_pass", "correo", F::kMail, "MAIL", "mail.pass", K::kSecret,
     "Clave de usuario para autenticación :", {}, "", 0, R::kExactSi},
    {"mail_copia", "correo", F::kMail, "MAIL", "Copia Cliente", K::kTrueFalse,
     "Enviar copia de correo al cliente, si posee correo comercial definido",
     {}, "false", 0, R::kAtrue},
  };
  // clang-format on
}

// Reads a stored switch as on or off. kExactSi accepts only "SI" after trimming, so "si" reads
// off. kAtrue defers to ATRUE. kMontos accepts any non-empty trimmed text found inside
// "SI_true_1", such as "SI", "true" or "1". An enumerator outside the switch reads off.
bool SwitchOn(std::string_view stored, SwitchRead read) {
  std::string t = Trim(stored);
  switch (read) {
    case R::kExactSi:
      return t == "SI";
    case R::kAtrue:
      return ATRUE(t);
    case R::kMontos:
      return !t.empty() &&
             std::string_view("SI_true_1").find(t) != std::string_view::npos;
  }
  return false;
}

// Gives the written form of a switch: "true"/"false" for kTrueFalse, "SI"/"NO" otherwise.
// LoadSettings and ReadControl both store this form, and ControlEnabled compares against it.
std::string OnText(const SettingDef& d, bool on) {
  if (d.kind == K::kTrueFalse) return on ? "true" : "false";
  return on ? "SI" : "NO";
}

// A missing field reads as a shared empty string; the returned reference is valid only while the
// map entry exists.
const std::string& Get(const SettingsValues& v, const std::string& field) {
  static const std::string kEmpty;
  auto it = v.find(field);
  return it == v.end() ? kEmpty : it->second;
}

// The first posted value of `name`, and whether there was one.
bool Posted(const ConsoleRequest& r, const std::string& name,
            std::string* value) {
  // Checkboxes use only the presence of a name; `fields` holds a single value per name.
  auto it = r.fields.find(name);
  if (it == r.fields.end()) return false;
  *value = it->second;
  return true;
}

// Returns all values of a repeated name when the request grouped them in `lists`, else the single
// value from `fields`, else none.
std::vector<std::string> PostedList(const ConsoleRequest& r,
                                    const std::string& name) {
  auto it = r.lists.find(name);
  if (it != r.lists.end()) return it->second;
  auto one = r.fields.find(name);
  if (one != r.fields.end()) return {one->second};
  return {};
}

// Requires two digits, a colon and two digits within one day: "23:59" passes, while "24:00",
// "7:30" and "12:60" fail.
bool ValidTime(std::string_view t) {
  if (t.size() != 5 || t[2] != ':') return false;
  for (size_t i : {0, 1, 3, 4}) {
    if (t[i] < '0' || t[i] > '9') return false;
  }
  int h = (t[0] - '0') * 10 + (t[1] - '0');
  int m = (t[3] - '0') * 10 + (t[4] - '0');
  return h < 24 && m < 60;
}

// Codes match after trimming both sides, so padded database codes compare equal to posted ones.
// Returns the first match, or null when there is none.
const PickItem* FindItem(const std::vector<PickItem>& items,
                         std::string_view code) {
  for (const PickItem& i : items) {
    if (Trim(i.code) == Trim(code)) return &i;
  }
  return nullptr;
}

// Reads the posted value of one editable control into *out (written form).
void ReadControl(const SettingDef& d, const ConsoleRequest& request,
                 const std::string& loaded, std::string* out,
                 SettingsErrors* errors) {
  std::string field = d.field;
  std::string raw;
  // An unposted control leaves `raw` empty. On any refusal *out keeps its previous value and only
  // *errors records the reason.
  bool present = Posted(request, field, &raw);
  switch (d.kind) {
    // Browsers post a checkbox only when it is ticked, so presence alone turns the switch on.
    case K::kSwitch:
    case K::kTrueFalse:
      *out = OnText(d, present);
      return;
    case K::kChoice: {
      size_t n = 0;
      for (size_t i = 0; i < d.choices.size(); ++i) {
        // The posted value must be exactly the 1-based position as text: with three choices "2" is
        // kept, while "0", "4" or " 2" are refused.
        if (raw == std::to_string(i + 1)) n = i + 1;
      }
      if (n == 0) {
        (*errors)[field] = "Elija una de las opciones";
        return;
      }
      *out = std::to_string(n);
      return;
    }
    case K::kList: {
      std::string text;
      std::string reason;
      if (!PostedText(raw, &text, &reason)) {
        (*errors)[field] = reason;
        return;
      }
      // The posted text must equal one of the choices converted to the files' code page; the empty
      // choice of "unidad_tiempo" lets it be saved blank.
      for (const char* c : d.choices) {
        if (Utf8ToCp1252(c) == text) {
          *out = text;
          return;
        }
      }
      (*errors)[field] = "Elija una de las opciones";
      return;
    }
    default:
      break;
  }
  std::string text;
  std::string reason;
  if (!PostedText(raw, &text, &reason)) {
    (*errors)[field] = reason;
    return;
  }
  text = Trim(text);
  // A ticked "<field>_borrar" box empties the secret. A blank entry keeps the loaded secret, so
  // saving the page without retyping a password leaves it unchanged.
  if (d.kind == K::kSecret) {
    std::string clear;
    if (Posted(request, field + "_borrar", &clear)) {
      *out = "";
      return;
    }
    if (text.empty()) {
      *out = loaded;
      return;
    }
  }
  if (d.kind == K::kWhole) {
    // Commas are dropped before checking, so "1,500" becomes "1500". An empty entry takes the
    // default; an empty default, as for "mail_port", stays empty and passes, because all_of holds
    // on no characters.
    text.erase(std::remove(text.begin(), text.end(), ','), text.end());
    if (text.empty()) text = Utf8ToCp1252(d.fallback);
    bool digits = std::all_of(text.begin(), text.end(),
                              [](char c) { return c >= '0' && c <= '9'; });
    // The width counts digits: "minimo" has width 9, so "1234567890" is refused.
    if (!digits || text.size() > d.width) {
      (*errors)[field] = "Debe ser un número entero de hasta " +
                         std::to_string(d.width) + " dígitos";
      return;
    }
    *out = text;
    return;
  }
  if (d.kind == K::kTime) {
    // A blank time is accepted; any other text must pass ValidTime.
    if (!text.empty() && !ValidTime(text)) {
      (*errors)[field] = "Use la forma HH:MM (de 00:00 a 23:59)";
      return;
    }
    *out = text;
    return;
  }
  // A width of 0 means only the INI value limit applies.
  size_t width = d.width == 0 ? kMaxIniValue : d.width;
  if (text.size() > width) {
    (*errors)[field] = "Admite hasta " + std::to_string(width) + " caracteres";
    return;
  }
  *out = text;
}

// The codes of the ticked items of pick list `name`, in list order; an
// unknown code is refused.
bool TickedCodes(const ConsoleRequest& request, const std::string& name,
                 const std::vector<PickItem>& items,
                 std::vector<const PickItem*>* ticked, SettingsErrors* errors,
                 const std::string& error_field) {
  // Every posted code is checked first, so a single unknown or unconvertible code refuses the
  // whole list and adds nothing to *ticked.
  std::vector<std::string> posted = PostedList(request, name);
  for (const std::string& p : posted) {
    std::string code;
    std::string reason;
    if (!PostedText(p, &code, &reason) || FindItem(items, code) == nullptr) {
      (*errors)[error_field] = "Elija solo elementos de la lista";
      return false;
    }
  }
  // The result follows the list's order rather than the posting order, and a code posted twice is
  // taken once.
  for (const PickItem& i : items) {
    std::string code = Trim(i.code);
    for (const std::string& p : posted) {
      if (Utf8ToCp1252(p) == code) {
        ticked->push_back(&i);
        break;
      }
    }
  }
  return true;
}

// "TIPO DE OBSERVACION": "3" observations and events, "2" events only, "1"
// observations only, "0" neither.
void DeriveObservationKind(SettingsValues* v) {
  bool obs = Get(*v, "con_observacion") == "SI";
  bool evt = Get(*v, "con_evento") == "SI";
  // Example: observations on and events off give "1"; both on give "3".
  char kind = obs && evt ? '3' : evt ? '2' : obs ? '1' : '0';
  (*v)["tipo_observacion"] = std::string(1, kind);
}

}  // namespace

// Built once on first use, so pointers returned by FindSetting stay valid for the rest of the
// program.
const std::vector<SettingDef>& SettingDefs() {
  static const std::vector<SettingDef> kDefs = BuildDefs();
  return kDefs;
}

// Linear search by field name; returns null for an unknown field.
const SettingDef* FindSetting(std::string_view field) {
  for (const SettingDef& d : SettingDefs()) {
    if (field == d.field) return &d;
  }
  return nullptr;
}

bool PostedText(std::string_view utf8, std::string* cp1252,
                std::string* reason) {
  // Each value becomes one INI line, so line breaks and NUL are refused before conversion.
  if (utf8.find_first_of(std::string_view("\r\n\0", 3)) !=
      std::string_view::npos) {
    *reason = "No puede contener saltos de línea ni caracteres nulos";
    return false;
  }
  std::string converted = Utf8ToCp1252(utf8);
  // Converting to code page 1252 and back must give the input again, so any character that does
  // not survive the round trip is refused rather than stored altered.
  if (Cp1252ToUtf8(converted) != utf8) {
    *reason =
        "Contiene caracteres que el archivo de configuración no puede "
        "guardar (solo los de Windows-1252)";
    return false;
  }
  *cp1252 = std::move(converted);
  return true;
}

SettingsValues LoadSettings(const SettingsTexts& texts) {
  IniFile settings = IniFile::Parse(texts.settings);
  IniFile connection = IniFile::Parse(texts.connection);
  IniFile mail = IniFile::Parse(texts.mail);
  SettingsValues v;
  // Each definition picks its parsed file by `file`; any id other than settings or connection
  // reads from the mail file.
  for (const SettingDef& d : SettingDefs()) {
    const IniFile& file = d.file == F::kSettings     ? settings
                          : d.file == F::kConnection ? connection
                                                     : mail;
    // The company is read under the key "Empresa", although SettingsEdits writes it under the
    // definition's key "EMPRESA".
    std::string key = d.key;
    if (key == "EMPRESA") key = "Empresa";
    std::string value = Trim(file.Get(d.section, key));
    // A blank or missing key takes the definition's default, converted from UTF-8.
    if (value.empty()) value = Utf8ToCp1252(d.fallback);
    // Switches are stored in their written form, so that later comparisons see one spelling: under
    // kMontos a stored "1" becomes "true".
    if (d.kind == K::kSwitch || d.kind == K::kTrueFalse) {
      value = OnText(d, SwitchOn(value, d.read));
    }
    v[d.field] = value;
  }
  // The dialog never shows it: it follows its two switches.
  DeriveObservationKind(&v);
  return v;
}

bool ControlEnabled(std::string_view field, const SettingsValues& v,
                    const SettingsLists& lists) {
  // True when field `f` holds exactly one of the given written values.
  auto is = [&](const char* f, std::initializer_list<const char*> any) {
    for (const char* a : any) {
      if (Get(v, f) == a) return true;
    }
    return false;
  };
  // The company can be chosen only when more than one company is listed.
  if (field == "empresa") return lists.companies.size() > 1;
  if (field == "con_observacion" || field == "con_evento" ||
      field == "con_orden_compra") {
    // These three are enabled only while "doc_observacion" holds some text.
    return !Get(v, "doc_observacion").empty();
  }
  // Credit sources are asked only when the credit choice is "1" or "2".
  if (field == "cual_credito") return is("validar_credito", {"1", "2"});
  if (field == "minimo" || field == "maximo") {
    return is("validar_montos", {"true"});
  }
  // The visit service code is read only while visits are allowed ("true").
  if (field == "codigo_servicio") return is("servicio_visita", {"true"});
  if (field == "tipo_captura" || field == "unidad_tiempo" ||
      field == "que_vendedores") {
    return is("gps_activo", {"SI"});
  }
  if (field == "hora_inicio" || field == "hora_termino" || field == "lapso") {
    // Example: "hora_inicio" is read only with GPS on and "tipo_captura" set to "2"; with "1" it
    // keeps its loaded value.
    return is("gps_activo", {"SI"}) && is("tipo_captura", {"2"});
  }
  if (field == "algunos_vendedores") {
    return is("gps_activo", {"SI"}) && is("que_vendedores", {"2"});
  }
  // Any field not named above is always enabled.
  return true;
}

SettingsValues ReadSettingsForm(const SettingsValues& loaded,
                                const SettingsLists& lists,
                                const ConsoleRequest& request,
                                SettingsErrors* errors) {
  // Starting from the loaded values means that a disabled control, a refused entry or an empty
  // pick list keeps what the files hold. Every refusal is collected rather than stopping the read.
  SettingsValues v = loaded;
  // Definitions come in save order, and every control that enables others
  // comes before them, so each rule sees its controller's new value.
  for (const SettingDef& d : SettingDefs()) {
    std::string field = d.field;
    // Editable kinds go through ReadControl; derived kinds are assembled below from pick lists and
    // checkboxes.
    if (d.kind != K::kDerived) {
      if (ControlEnabled(field, v, lists)) {
        ReadControl(d, request, Get(loaded, field), &v[field], errors);
      }
      continue;
    }
    if (!ControlEnabled(field, v, lists)) continue;
    if (field == "empresa") {
      std::string raw, code, reason;
      Posted(request, "empresa", &raw);
      if (!PostedText(raw, &code, &reason) ||
          FindItem(lists.companies, code) == nullptr) {
        (*errors)[field] = "Elija una empresa de la lista";
      } else {
        // The saved company is the first two characters of the trimmed chosen code.
        v[field] = Trim(code).substr(0, 2);
      }
    } else if (field == "doc_observacion") {
      std::vector<const PickItem*> ticked;
      if (!lists.documents.empty() &&
          TickedCodes(request, "documentos", lists.documents, &ticked, errors,
                      field)) {
        std::string text;
        // Ticked document codes are joined with a ";" after each, so codes A and B give "A;B;". A
        // refused or empty list leaves the loaded value.
        for (const PickItem* i : ticked) text += Trim(i->code) + ";";
        v[field] = text;
      }
    } else if (field == "tipo_observacion") {
      // Placed before its two switches in the file; computed after them.
    } else if (field == "bodegas") {
      std::vector<const PickItem*> ticked;
      if (!lists.warehouses.empty() &&
          TickedCodes(request, "bodegas", lists.warehouses, &ticked, errors,
                      field)) {
        std::string text;
        for (const PickItem* i : ticked) {
          if (!text.empty()) text += ",";
          // Warehouses are saved as the first three characters of each ticked item's text,
          // comma-separated with no trailing comma.
          text += i->text.substr(0, 3);
        }
        v[field] = text.empty() ? std::string(kSolaBodega) : text;
      }
    } else if (field == "cual_credito") {
      std::string flags;
      for (int i = 1; i <= 4; ++i) {
        std::string ignored;
        // The four checkboxes "credito1" to "credito4" become a flag string by presence: ticking 1
        // and 3 gives "1010".
        flags += Posted(request, "credito" + std::to_string(i), &ignored) ? "1"
                                                                          : "0";
      }
      v[field] = flags;
    } else if (field == "algunos_vendedores") {
      std::vector<const PickItem*> ticked;
      if (!lists.sellers.empty() &&
          TickedCodes(request, "vendedores", lists.sellers, &ticked, errors,
                      field)) {
        std::string text;
        // Sellers are saved as the first three characters of each ticked item's text, each
        // followed by ";".
        for (const PickItem* i : ticked) text += i->text.substr(0, 3) + ";";
        v[field] = text;
      }
    }
  }
  // Recomputed here so it matches both switches even when they were disabled and kept their loaded
  // values.
  DeriveObservationKind(&v);
  return v;
}

// Reads only the mail definitions over the loaded values, with no enablement rules.
SettingsValues ReadMailForm(const SettingsValues& loaded,
                            const ConsoleRequest& request,
                            SettingsErrors* errors) {
  SettingsValues v = loaded;
  for (const SettingDef& d : SettingDefs()) {
    if (d.file != F::kMail) continue;
    ReadControl(d, request, Get(loaded, d.field), &v[d.field], errors);
  }
  return v;
}

std::vector<IniEdit> SettingsEdits(const SettingsValues& values,
                                   SettingsFileId file) {
  std::vector<IniEdit> edits;
  for (const SettingDef& d : SettingDefs()) {
    bool mail = d.file == F::kMail;
    // The file id only separates mail from the rest: kSettings and kConnection both yield every
    // non-mail definition, in table order, with each value trimmed.
    if (mail != (file == F::kMail)) continue;
    edits.push_back({d.section, d.key, Trim(Get(values, d.field))});
  }
  return edits;
}

bool ConnectionChanged(const SettingsValues& before,
                       const SettingsValues& after) {
  // Only these six connection keys count; the other [Conexion] settings can change without this
  // returning true.
  for (const char* f : {"odbc_dsn", "odbc_user", "odbc_password", "ip_server",
                        "ip_puerto", "root_dir"}) {
    if (Trim(Get(before, f)) != Trim(Get(after, f))) return true;
  }
  return false;
}

const std::vector<SettingsTab>& SettingsTabs() {
  // Each tab's id matches the tab name used by its definitions; no definition carries
  // "numeraciones".
  static const std::vector<SettingsTab> kTabs = {
      {"destino", "Destino", "d"},
      {"stock", "Stock", "s"},
      {"precios", "Precios", "p"},
      {"clientes", "Clientes", "c"},
      {"correo", "Correo", "r"},
      {"rangos", "Rangos", "r"},
      {"gps", "Gps", "g"},
      {"dsn", "DSN (ODBC)", ""},
      {"numeraciones", "Numeraciones", ""},
  };
  return kTabs;
}

}  // namespace kelmar
