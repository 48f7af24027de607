// The markup of the settings tabs. Dependent controls carry
// data-requiere="controller:value,value" so the console's script can apply
// the enabling rules live; the server applies them again at save.
#include <string>

#include "admin/settings_form.h"
#include "platform/text1252.h"

namespace kelmar {

namespace {

using K = SettingKind;

// A stored (code page 1252) text for the page.
std::string Html(std::string_view cp1252) {
  // The value arrives as stored code page 1252 bytes, so it is converted to UTF-8 before escaping;
  // file values and database row texts both pass through here.
  return HtmlEscape(Cp1252ToUtf8(cp1252));
}

// A missing field yields a reference to a static empty string, so the returned reference stays
// valid and an absent key renders as an empty control.
const std::string& Get(const SettingsValues& v, const std::string& field) {
  static const std::string kEmpty;
  auto it = v.find(field);
  return it == v.end() ? kEmpty : it->second;
}

// The controller of each dependent control, for the script.
const char* Requires(std::string_view field) {
  // Rules take the form "controller:value,value", with several controllers joined by ";". For
  // example, the GPS hours depend on both gps_activo and tipo_captura. A field with no rule gets
  // "", and State then adds no attribute.
  if (field == "con_observacion" || field == "con_evento" ||
      field == "con_orden_compra") {
    return "doc_observacion:*";
  }
  if (field == "cual_credito") return "validar_credito:1,2";
  if (field == "minimo" || field == "maximo") return "validar_montos:true";
  if (field == "codigo_servicio") return "servicio_visita:true";
  if (field == "tipo_captura" || field == "unidad_tiempo" ||
      field == "que_vendedores") {
    return "gps_activo:SI";
  }
  if (field == "hora_inicio" || field == "hora_termino" || field == "lapso") {
    return "gps_activo:SI;tipo_captura:2";
  }
  if (field == "algunos_vendedores") return "gps_activo:SI;que_vendedores:2";
  return "";
}

// Holds references to the values, lists and errors and appends to the caller's string, so all four
// must outlive the writer. Item is the entry point for each layout entry.
class TabWriter {
 public:
  TabWriter(const SettingsValues& v, const SettingsLists& lists,
            const SettingsErrors& errors, std::string* out)
      : v_(v), lists_(lists), errors_(errors), out_(*out) {}

  // Attributes shared by every input of a control: disabled state and the
  // enabling rule.
  std::string State(const std::string& field) {
    // Appended inside every input of a control. The rule is escaped because it sits in a quoted
    // attribute. The disabled flag comes from ControlEnabled on the same values, so the page opens
    // in the state the save would enforce.
    std::string a;
    std::string rule = Requires(field);
    if (!rule.empty()) a += " data-requiere=\"" + HtmlEscape(rule) + "\"";
    if (!ControlEnabled(field, v_, lists_)) a += " disabled";
    return a;
  }

  // Appends nothing when the field has no refusal. The message is escaped, and the span id lets
  // the script find it per field.
  void Error(const std::string& field) {
    auto it = errors_.find(field);
    if (it == errors_.end()) return;
    out_ += " <span class=\"error\" id=\"error-" + field + "\">" +
            HtmlEscape(it->second) + "</span>";
  }

  // An unknown field writes nothing at all, not even the paragraph. Every known kind opens a <p>
  // that is closed after the error text at the end.
  void Control(const std::string& field) {
    const SettingDef* d = FindSetting(field);
    if (d == nullptr) return;
    const std::string& value = Get(v_, field);
    std::string id = "f-" + field;
    std::string state = State(field);
    switch (d->kind) {
      case K::kSwitch:
      case K::kTrueFalse: {
        // Checked only when the stored value is exactly the written "on" form ("SI" or "true"). An
        // unchecked box posts nothing.
        std::string on = d->kind == K::kSwitch ? "SI" : "true";
        out_ += "<p><label><input type=\"checkbox\" name=\"" + field +
                "\" value=\"" + on + "\"" + (value == on ? " checked" : "") +
                state + "> " + HtmlEscape(d->label) + "</label>";
        break;
      }
      case K::kChoice: {
        out_ += "<p class=\"opciones\">";
        // Radio values come from position. With three choices the values are "1", "2" and "3", and
        // a stored "2" checks the second.
        for (size_t i = 0; i < d->choices.size(); ++i) {
          std::string n = std::to_string(i + 1);
          out_ += "<label><input type=\"radio\" name=\"" + field +
                  "\" value=\"" + n + "\"" + (value == n ? " checked" : "") +
                  state + "> " + HtmlEscape(d->choices[i]) + "</label><br>";
        }
        break;
      }
      case K::kList: {
        out_ += "<p><label for=\"" + id + "\">" + HtmlEscape(d->label) +
                "</label> <select id=\"" + id + "\" name=\"" + field + "\"" +
                state + ">";
        // Options carry UTF-8 text, but stored values are code page 1252, so each choice is
        // converted before comparing. An accented choice therefore matches its single-byte stored
        // form. If nothing matches, the browser shows the first option.
        for (const char* c : d->choices) {
          std::string text = Utf8ToCp1252(c);
          out_ += "<option value=\"" + HtmlEscape(c) + "\"" +
                  (value == text ? " selected" : "") + ">" + HtmlEscape(c) +
                  "</option>";
        }
        out_ += "</select>";
        break;
      }
      case K::kSecret: {
        // Never sent to the browser: empty keeps the stored password.
        out_ += "<p><label for=\"" + id + "\">" + HtmlEscape(d->label) +
                "</label> <input type=\"password\" id=\"" + id + "\" name=\"" +
                field + "\" value=\"\" autocomplete=\"new-password\"" +
                (d->width ? " maxlength=\"" + std::to_string(d->width) + "\""
                          : std::string()) +
                state + "> <label><input type=\"checkbox\" name=\"" + field +
                "_borrar\" value=\"1\"> Borrar</label>";
        // Only the mail password gets the show-characters box; data-para names the password
        // input's id so the script can find it.
        if (field == "mail_pass") {
          out_ +=
              " <label><input type=\"checkbox\" class=\"ver-caracteres\" "
              "data-para=\"" +
              id + "\"> Ver caracteres</label>";
        }
        // The hint depends only on whether a password is stored, never on its text.
        out_ += " <small>" +
                std::string(value.empty() ? "(sin clave)"
                                          : "(vacío conserva la actual)") +
                "</small>";
        break;
      }
      // Covers kText, kWhole, kTime and kDerived. All of them render as a plain text input with
      // the stored value.
      default: {
        std::string type = "text";
        std::string extra;
        if (d->kind == K::kTime) extra = " placeholder=\"99:99\"";
        // Nine-digit whole numbers allow two "," separators. "999,999,999" is 11 characters, hence
        // the maxlength of 11 below. Any other width is used as is, and 0 omits maxlength.
        if (d->kind == K::kWhole && d->width == 9) {
          extra = " placeholder=\"999,999,999\" inputmode=\"numeric\"";
        } else if (d->kind == K::kWhole) {
          extra = " inputmode=\"numeric\"";
        }
        size_t width = d->kind == K::kWhole && d->width == 9 ? 11 : d->width;
        out_ += "<p><label for=\"" + id + "\">" + HtmlEscape(d->label) +
                "</label> <input type=\"" + type + "\" id=\"" + id +
                "\" name=\"" + field + "\" value=\"" + Html(value) + "\"" +
                (width ? " maxlength=\"" + std::to_string(width) + "\""
                       : std::string()) +
                extra + state + ">";
        break;
      }
    }
    Error(field);
    out_ += "</p>\n";
  }

  // A pick list as a check-box dialog: a <details> holding the rows, with
  // "Salir" and "Trasladar" for the script (without it the ticks go with
  // the form).
  void PickList(const std::string& name, const std::string& title,
                const std::vector<PickItem>& items,
                const std::vector<std::string>& ticked_codes,
                const std::string& field) {
    // Each row posts its trimmed code under `name`. Its disabled state follows the rule of
    // `field`, so the ticks are enabled together with the setting they feed.
    out_ += "<details class=\"lista\" data-lista=\"" + name +
            "\"><summary>...</summary><div class=\"dialogo\" title=\"" +
            HtmlEscape(title) + " (Doble Click para seleccionar)\"><p>" +
            HtmlEscape(title) + "</p>";
    // An empty list renders the notice and no check boxes, so the form posts nothing under this
    // name.
    if (items.empty()) {
      out_ +=
          "<p class=\"aviso\" title=\"ERROR DE OPERADOR\">Archivo Vacio, debe "
          "poseer datos para "
          "seleccionar</p><p>*** ARCHIVO VACIO ***</p>";
    } else {
      out_ += "<table><tr><th> </th><th>Opciones...</th></tr>";
      for (const PickItem& i : items) {
        std::string code = Trim(i.code);
        bool on = false;
        // Codes are compared after trimming the row's code. The ticked codes are already trimmed
        // by the callers.
        for (const std::string& t : ticked_codes) on = on || t == code;
        out_ += "<tr><td><input type=\"checkbox\" name=\"" + name +
                "\" value=\"" + Html(code) + "\"" + (on ? " checked" : "") +
                State(field) + "></td><td>" + Html(i.text) + "</td></tr>";
      }
      out_ += "</table>";
    }
    out_ +=
        "<p><button type=\"button\" class=\"salir\" title=\"Salir de esta "
        "ventana\">Salir</button> <button type=\"button\" class=\"trasladar\" "
        "title=\"Trasladar la selección a la ventana anterior\">Trasladar"
        "</button></p></div></details>";
  }

  // doc_observacion holds ";"-separated codes. "FCV; GDV;" ticks FCV and GDV, and empty parts are
  // dropped. The read-only box has no name, so only the ticks under "documentos" are posted.
  void Documents() {
    const std::string& value = Get(v_, "doc_observacion");
    std::vector<std::string> codes;
    for (std::string_view c : SplitText(value, ";")) {
      if (!Trim(c).empty()) codes.push_back(Trim(c));
    }
    out_ +=
        "<div class=\"campo\"><label>DOC. CON OBSERVACION <input type=\"text\" "
        "readonly value=\"" +
        Html(value) + "\" id=\"f-doc_observacion\"></label> ";
    PickList("documentos", "Marque documentos de interés", lists_.documents,
             codes, "doc_observacion");
    Error("doc_observacion");
    out_ += "</div>\n";
  }

  void Warehouses() {
    const std::string& value = Get(v_, "bodegas");
    std::vector<std::string> codes;
    // Unlike the documents, bodegas is split on "," and empty parts are kept, as trimmed empty
    // strings.
    for (std::string_view c : SplitText(value, ",")) codes.push_back(Trim(c));
    out_ +=
        "<div class=\"campo\"><label>Bodegas del Stock teorico <input "
        "type=\"text\" "
        "readonly value=\"" +
        Html(value) + "\" id=\"f-bodegas\"></label> ";
    PickList("bodegas", "Seleccion de bodegas...", lists_.warehouses, codes,
             "bodegas");
    Error("bodegas");
    out_ += "</div>\n";
  }

  // A company matches on the first two characters of its trimmed code. Stored "01" selects the row
  // coded "01", and also one coded "012".
  void Company() {
    const std::string& value = Get(v_, "empresa");
    out_ +=
        "<p><label for=\"f-empresa\">Empresa ( solo aplicable a "
        "sistemas multiempresa )</label> <select id=\"f-empresa\" "
        "name=\"empresa\"" +
        State("empresa") + ">";
    bool listed = false;
    for (const PickItem& i : lists_.companies) {
      std::string code = Trim(i.code);
      bool on = code.substr(0, 2) == value;
      listed = listed || on;
      out_ += "<option value=\"" + Html(code) + "\"" + (on ? " selected" : "") +
              ">" + Html(i.text) + "</option>";
    }
    // A stored value absent from the list, or with an empty list, is still offered as the selected
    // option. Saving without touching the control then posts the value it already had.
    if (!listed) {
      out_ += "<option value=\"" + Html(value) + "\" selected>" + Html(value) +
              "</option>";
    }
    out_ += "</select>";
    Error("empresa");
    out_ += "</p>\n";
  }

  void Credit() {
    static const char* kLabels[] = {
        "Validar documentos de venta impagos ( deuda vencida + crédito sin "
        "documentar + NVV por grabar )",
        "Validar deuda vencida de los documentos de venta ( deuda vencida + "
        "NVV por grabar )",
        "Validar documentos de pago pendientes",
        "Considerar eventuales anticipos"};
    // cual_credito is a string of flags, where position i drives box credito(i+1). "1010" ticks
    // the first and third boxes, and a shorter string leaves the remaining boxes unticked.
    const std::string& flags = Get(v_, "cual_credito");
    for (int i = 0; i < 4; ++i) {
      bool on = i < static_cast<int>(flags.size()) && flags[i] == '1';
      out_ += "<p><label><input type=\"checkbox\" name=\"credito" +
              std::to_string(i + 1) + "\" value=\"1\"" +
              (on ? " checked" : "") + State("cual_credito") + "> " +
              HtmlEscape(kLabels[i]) + "</label></p>\n";
    }
  }

  void Sellers() {
    const std::string& value = Get(v_, "algunos_vendedores");
    out_ += "<table class=\"vendedores\"><tr><th> </th><th>Nombre</th></tr>";
    for (const PickItem& i : lists_.sellers) {
      // A seller is ticked when the first three characters of its text appear anywhere in
      // algunos_vendedores. The text starts with the code, so this is a substring test on the
      // code's first characters.
      bool on = value.find(i.text.substr(0, 3)) != std::string::npos;
      out_ += "<tr><td><input type=\"checkbox\" name=\"vendedores\" value=\"" +
              Html(Trim(i.code)) + "\"" + (on ? " checked" : "") +
              State("algunos_vendedores") + "></td><td>" + Html(i.text) +
              "</td></tr>";
    }
    out_ += "</table>";
    Error("algunos_vendedores");
    out_ += "\n";
  }

  // The recipient is not a setting. The button's formaction sends the whole form, current edits
  // included, to the test-mail route rather than the save.
  void TestMail() {
    out_ +=
        "<p><label for=\"f-destinatario\">Destinatario : </label> <input "
        "type=\"email\" id=\"f-destinatario\" name=\"destinatario\" "
        "maxlength=\"50\"> <button type=\"submit\" "
        "formaction=\"/configuracion/correo-prueba\">Enviar correo de "
        "prueba</button>";
    Error("destinatario");
    out_ += "</p>\n";
  }

  // Items starting with "@" are composite controls built from lists or several inputs. Every other
  // item is a setting looked up by field name.
  void Item(const std::string& item) {
    if (item == "@documentos") return Documents();
    if (item == "@bodegas") return Warehouses();
    if (item == "@empresa") return Company();
    if (item == "@credito") return Credit();
    if (item == "@vendedores") return Sellers();
    if (item == "@prueba") return TestMail();
    Control(item);
  }

 private:
  const SettingsValues& v_;
  const SettingsLists& lists_;
  const SettingsErrors& errors_;
  std::string& out_;
};

// One tab's fieldset id and the order of its controls on the page.
struct TabLayout {
  const char* tab;
  std::vector<const char*> items;
};

// Each tab id here must appear in SettingsTabs(), because the renderer reads the tab's name
// through the pointer it finds.
const std::vector<TabLayout>& Layout() {
  static const std::vector<TabLayout> kLayout = {
      {"destino",
       {"tipo_grabacion", "sesion_multiple", "log_automatico", "fecha_entrega",
        "@documentos", "con_observacion", "con_evento", "con_orden_compra",
        "con_retirador", "@empresa"}},
      {"stock", {"tipo_stock", "@bodegas", "problemas_stock", "aviso_stock"}},
      {"precios",
       {"ingresar_precio", "texto_ingresar_precio", "descuentos_validan",
        "texto_descuentos", "precio_incluye", "autonomia", "lista_modalidad"}},
      {"clientes",
       {"@credito", "incluir_bloqueados", "validar_credito",
        "texto_validar_credito"}},
      {"correo",
       {"mail_activo", "mail_nombre", "mail_from", "mail_host", "mail_tls",
        "mail_port", "mail_auth", "mail_user", "mail_pass", "mail_copia",
        "@prueba"}},
      {"rangos", {"validar_montos", "minimo", "maximo"}},
      {"gps",
       {"gps_activo", "tipo_captura", "hora_inicio", "hora_termino", "lapso",
        "unidad_tiempo", "que_vendedores", "@vendedores"}},
      {"dsn",
       {"odbc_dsn", "odbc_user", "odbc_password", "ip_server", "ip_puerto",
        "root_dir", "entidad_magento", "servicio_visita", "codigo_servicio"}},
  };
  return kLayout;
}

}  // namespace

// Writes one fieldset per layout entry, in layout order. Each fieldset has the id "pestana-<tab>"
// and a legend taken from SettingsTabs().
std::string RenderSettingsTabs(const SettingsValues& values,
                               const SettingsLists& lists,
                               const SettingsErrors& errors) {
  std::string out;
  TabWriter w(values, lists, errors, &out);
  for (const TabLayout& t : Layout()) {
    const SettingsTab* tab = nullptr;
    // The loop does not stop at the first match, so a repeated id would resolve to its last entry.
    for (const SettingsTab& s : SettingsTabs()) {
      if (std::string_view(s.id) == t.tab) tab = &s;
    }
    out += "<fieldset class=\"pestana\" id=\"pestana-" + std::string(t.tab) +
           "\"><legend>" + HtmlEscape(tab->name) + "</legend>\n";
    for (const char* item : t.items) w.Item(item);
    out += "</fieldset>\n";
  }
  return out;
}

}  // namespace kelmar
