// The settings tabs as a form: what an empty file shows and saves, the value
// forms, derived keys, the enabling rules applied by the server, each
// refusal, and passwords that never reach the page.
#include "admin/settings_form.h"

#include <gtest/gtest.h>

#include "platform/ini.h"
#include "platform/text1252.h"
#include "unit/admin/form_post.h"

namespace kelmar {
namespace {

using testing::FormPost;

// Two entries in each list give selects and tick groups a real choice. Seller codes keep a
// trailing space: a posted "V2" is written back as "V2 ".
SettingsLists Lists() {
  SettingsLists l;
  l.companies = {{"01", "01 Kelmar Demo"}, {"02", "02 Otra"}};
  l.documents = {{"FCV", "FCV FACTURA"}, {"NVV", "NVV NOTA DE VENTA"}};
  l.warehouses = {{"B01", "B01 Central"}, {"B02", "B02 Norte"}};
  l.sellers = {{"V1 ", "V1  Ana"}, {"V2 ", "V2  Luis"}};
  return l;
}

// The text a save writes into an empty settings file for `values`.
std::string Written(const SettingsValues& values) {
  // Starting from an empty text, ApplyIniEdits has no lines to keep. The result therefore holds
  // exactly the keys SettingsEdits writes for the main settings file, in the order it emits them.
  return ApplyIniEdits("", SettingsEdits(values, SettingsFileId::kSettings));
}

// Reading back through the INI parser keeps the checks independent of where a key lands in the
// text.
std::string Key(const std::string& text, const char* section, const char* key) {
  return IniFile::Parse(text).Get(section, key);
}

// Posts the rendered tabs of `loaded` after `change` edits the form.
template <typename Change>
SettingsValues PostAfter(const SettingsValues& loaded, Change change,
                         SettingsErrors* errors,
                         const SettingsLists& lists = Lists()) {
  // Rendering with no errors and parsing the page again gives the post a browser would send.
  // Disabled controls are already missing before change runs.
  FormPost form(RenderSettingsTabs(loaded, lists, {}));
  change(form);
  // The loaded values go in beside the post, so controls the post leaves out can keep what was
  // loaded. The disabled-control and password tests rely on this.
  return ReadSettingsForm(loaded, lists, form.Request("/configuracion"),
                          errors);
}

TEST(SettingsFormTest, EmptyFilesShowAndSaveTheDefaults) {
  // No file texts at all, so every value is a default.
  std::string text = Written(LoadSettings({}));
  struct Case {
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {
      {"Conexion", "ROOT DIR", "www"},
      {"Conexion", "SERVICO TIPO VISITA", "false"},
      {"GRABACION", "Tipo de Grabacion", "1"},
      {"SESION", "SESION.MULTIPLE", "NO"},
      {"SESION", "EMPRESA", "01"},
      {"SESION", "TIPO DE OBSERVACION", "0"},
      {"STOCK", "Tipo de Stock", "2"},
      {"STOCK", "Problemas de Stock", "2"},
      {"STOCK", "Aviso Stock", "La bodega tiene problemas de Stock Te\xF3rico"},
      {"STOCK", "Bodegas del Stock teorico", "Solo la Bodega de la modalidad"},
      {"PRECIO", "Ingresar Precio", "2"},
      {"PRECIO", "Texto Descuentos se validan",
       "El descuento m\xE1ximo se ha superado"},
      {"PRECIO", "Precio incluye Descuentos", "1"},
      {"PRECIO", "Lista de precio principal", "01P"},
      {"CREDITO", "Validar Credito", "3"},
      {"CREDITO", "Cual Credito", "0000"},
      {"MONTOS", "Validar por Montos", "false"},
      {"MONTOS", "Minimo", "0"},
      {"GPS", "Tipo de captura", "1"},
      {"GPS", "Lapso entre lecturas", "0"},
      {"GPS", "Que vendedores", "1"},
      {"GPS", "Hora inicio", ""},
  };
  // The key name is streamed so that a failure names the row of the table that broke.
  for (const Case& c : cases) {
    EXPECT_EQ(Key(text, c.section, c.key), c.value) << c.key;
  }
  // Written in the save's order: connection first, GPS last.
  EXPECT_EQ(text.find("[Conexion]\r\nODBC.DSN="), 0u);
  EXPECT_LT(text.find("[MONTOS]"), text.find("[GPS]"));
  // The main file's edits carry no mail keys.
  EXPECT_EQ(text.find("mail."), std::string::npos);
}

TEST(SettingsFormTest, SwitchesAreReadAsTheServerReadsThem) {
  SettingsTexts t;
  // Letter case is mixed on purpose, because each switch has its own rule for which spellings
  // count as on.
  t.settings =
      "[SESION]\r\nSESION.MULTIPLE=si\r\nFECHA DE ENTREGA=si\r\n"
      "CON EVENTO=SI\r\n[MONTOS]\r\nValidar por Montos=TRUE\r\n"
      "[Conexion]\r\nSERVICO TIPO VISITA=1\r\n";
  // Both texts hold the same lines, so the Conexion key is present whichever text it is read from.
  t.connection = t.settings;
  std::string text = Written(LoadSettings(t));
  // Lowercase "si" is accepted for this key and written back in upper case.
  EXPECT_EQ(Key(text, "SESION", "SESION.MULTIPLE"), "SI");   // ATRUE
  // The same "si" reads as off for this key, which takes only the exact upper-case spelling.
  EXPECT_EQ(Key(text, "SESION", "FECHA DE ENTREGA"), "NO");  // exact "SI"
  EXPECT_EQ(Key(text, "SESION", "CON EVENTO"), "SI");
  // This value is not read from the file. It is derived from the switches: event alone gives 2,
  // observation alone gives 1 and both give 3, as the next two tests show.
  EXPECT_EQ(Key(text, "SESION", "TIPO DE OBSERVACION"), "2");
  // Letter case counts in "SI_true_1".
  EXPECT_EQ(Key(text, "MONTOS", "Validar por Montos"), "false");
  // "1" is an accepted spelling and is written back as true.
  EXPECT_EQ(Key(text, "Conexion", "SERVICO TIPO VISITA"), "true");
}

TEST(SettingsFormTest, AnUnchangedPageSavesTheSameFile) {
  SettingsTexts t;
  // A full default file, so every key is present for the round trip below.
  t.settings = Written(LoadSettings({}));
  // These non-default values switch on the dependent controls. The enabled fields are then posted
  // and read back instead of being kept from the loaded values.
  t.settings = ApplyIniEdits(t.settings,
                             {{"SESION", "DOC. CON OBSERVACION", "NVV;"},
                              {"SESION", "CON OBSERVACION", "SI"},
                              {"SESION", "TIPO DE OBSERVACION", "1"},
                              {"GPS", "Activo", "SI"},
                              {"GPS", "Tipo de captura", "2"},
                              {"GPS", "Hora inicio", "08:00"},
                              {"GPS", "Unidad de tiempo", "Minuto"},
                              {"GPS", "Que vendedores", "2"},
                              {"GPS", "Algunos vendedores", "V2 ;"},
                              {"STOCK", "Bodegas del Stock teorico", "B01,B02"},
                              {"CREDITO", "Validar Credito", "2"},
                              {"CREDITO", "Cual Credito", "0110"},
                              {"MONTOS", "Validar por Montos", "true"},
                              {"MONTOS", "Maximo", "5000"}});
  t.connection = t.settings;
  SettingsValues loaded = LoadSettings(t);
  SettingsErrors errors;
  // The page is posted exactly as rendered.
  SettingsValues saved = PostAfter(
      loaded, [](FormPost&) {}, &errors);
  // The streamed message is evaluated only on failure, so begin() is dereferenced only when errors
  // is not empty.
  EXPECT_TRUE(errors.empty()) << errors.begin()->first;
  EXPECT_EQ(saved, loaded);
  // Applying the saved values to the same text changes no byte, so saving an untouched page
  // rewrites nothing.
  EXPECT_EQ(ApplyIniEdits(t.settings,
                          SettingsEdits(saved, SettingsFileId::kSettings)),
            t.settings);
}

TEST(SettingsFormTest, PostedChangesAndDerivedKeys) {
  SettingsValues loaded = LoadSettings({});
  SettingsErrors errors;
  SettingsValues v = PostAfter(
      loaded,
      [](FormPost& f) {
        // NVV is posted before FCV, yet the value is written as FCV;NVV;. The stored order does
        // not follow the post.
        f.Add("documentos", "NVV");
        f.Add("documentos", "FCV");
        f.Set("con_observacion", "SI");  // enabled by the documents
        f.Set("con_evento", "SI");
        // Check 1 with boxes 1 and 3 ticked gives "1010": one character per box, 1 where ticked.
        f.Set("validar_credito", "1");
        f.Add("credito1", "1");
        f.Add("credito3", "1");
        // GPS active with capture type 2 enables the time fields below. Without both, they would
        // be disabled and ignored.
        f.Set("gps_activo", "SI");
        f.Set("tipo_captura", "2");
        f.Set("hora_inicio", "08:30");
        f.Set("lapso", "15");
        f.Set("unidad_tiempo", "Minuto");
        f.Set("que_vendedores", "2");
        // Posted without the padding, the code is stored as the listed code "V2 " followed by a
        // semicolon.
        f.Add("vendedores", "V2");
        f.Add("bodegas", "B02");
        // Accepted because the lists hold two companies. With one company the select is disabled.
        f.Set("empresa", "02");
        f.Set("validar_montos", "true");
        // Thousands separators are dropped: 1,000,000 is stored as 1000000.
        f.Set("minimo", "1,000,000");
        // Surrounding spaces are trimmed. The UTF-8 text is stored as single-byte text, the
        // two-byte sequence becoming one byte.
        f.Set("aviso_stock", "  Sin stock \xC3\xB1  ");  // "ñ" in UTF-8
      },
      &errors);
  // ASSERT stops the test here, so the key checks never run on a refused form.
  ASSERT_TRUE(errors.empty())
      << errors.begin()->first << ": " << errors.begin()->second;
  std::string text = Written(v);
  struct Case {
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {
      {"SESION", "DOC. CON OBSERVACION", "FCV;NVV;"},
      {"SESION", "TIPO DE OBSERVACION", "3"},
      {"SESION", "EMPRESA", "02"},
      {"CREDITO", "Cual Credito", "1010"},
      {"GPS", "Hora inicio", "08:30"},
      {"GPS", "Lapso entre lecturas", "15"},
      {"GPS", "Unidad de tiempo", "Minuto"},
      {"GPS", "Algunos vendedores", "V2 ;"},
      {"STOCK", "Bodegas del Stock teorico", "B02"},
      {"MONTOS", "Minimo", "1000000"},
      {"STOCK", "Aviso Stock", "Sin stock \xF1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Key(text, c.section, c.key), c.value) << c.key;
  }
  // No warehouse ticked: the literal.
  loaded["bodegas"] = "B01";
  // With every warehouse box removed, the saved value falls back to the default literal instead of
  // an empty list.
  v = PostAfter(
      loaded, [](FormPost& f) { f.Remove("bodegas"); }, &errors);
  EXPECT_EQ(v["bodegas"], "Solo la Bodega de la modalidad");
}

TEST(SettingsFormTest, DisabledControlsKeepTheirLoadedValues) {
  SettingsValues loaded = LoadSettings({});
  loaded["hora_inicio"] = "07:00";
  loaded["cual_credito"] = "1111";
  loaded["minimo"] = "5";
  loaded["codigo_servicio"] = "SERV";
  loaded["con_evento"] = "SI";
  // What a browser without the script (or a forged post) could send for
  // controls the page shows disabled.
  auto forged = [](FormPost& f) {
    // The loaded values disable each of these controls, so the server must ignore these values,
    // not refuse them.
    f.Set("hora_inicio", "09:00");
    f.Set("minimo", "77");
    f.Set("codigo_servicio", "OTRO");
    f.Remove("con_evento");
    f.Set("empresa", "02");
  };
  // A single company leaves the company select disabled.
  SettingsLists one_company = Lists();
  one_company.companies.resize(1);
  SettingsErrors errors;
  SettingsValues v = PostAfter(loaded, forged, &errors, one_company);
  // Ignored values raise no error either.
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(v["hora_inicio"], "07:00");     // GPS off
  EXPECT_EQ(v["cual_credito"], "1111");     // credit check 3
  EXPECT_EQ(v["minimo"], "5");              // amounts off
  EXPECT_EQ(v["codigo_servicio"], "SERV");  // visits off
  EXPECT_EQ(v["con_evento"], "SI");         // no documents chosen
  EXPECT_EQ(v["empresa"], "01");            // one company
  // The page shows them disabled.
  std::string html = RenderSettingsTabs(loaded, one_company, {});
  // The input carries disabled and a data-requiere list naming the control values that enable it.
  // FormPost skips disabled inputs, so a post built from the page never sends this one.
  EXPECT_NE(html.find("name=\"hora_inicio\" value=\"07:00\" maxlength=\"5\" "
                      "placeholder=\"99:99\" data-requiere=\"gps_activo:SI;"
                      "tipo_captura:2\" disabled>"),
            std::string::npos);
}

TEST(SettingsFormTest, EachRefusal) {
  struct Case {
    const char* field;
    std::string value;
  } cases[] = {
      {"aviso_stock", "uno\r\nAviso Stock=otro"},  // would write a key
      {"aviso_stock", "uno\nx"},
      {"aviso_stock", std::string("a\0b", 3)},
      {"aviso_stock", "\xE2\x98\x83"},            // a snowman: not in 1252
      {"aviso_stock", "\xC3"},                    // broken UTF-8
      {"aviso_stock", std::string(101, 'x')},     // 100 characters
      {"entidad_magento", std::string(14, 'x')},  // 13 characters
      {"ip_puerto", "12345678901"},
      {"tipo_stock", "3"},
      {"problemas_stock", ""},
      {"unidad_tiempo", "Segundo"},
      {"lapso", "123"},
      {"lapso", "1a"},
      {"hora_inicio", "24:00"},
      {"hora_inicio", "8:30"},
      {"hora_termino", "12:60"},
      {"minimo", "-5"},
      {"minimo", "1000000000"},
      {"mail_port", "25a"},
      {"empresa", "03"},
      {"documentos", "XXX"},
      {"odbc_password", "a\rb"},
  };
  // GPS capture 2 and amount checks turned on enable lapso, the hour fields and minimo. Their bad
  // values are then validated instead of being replaced by the loaded ones.
  SettingsValues loaded = LoadSettings({});
  loaded["gps_activo"] = "SI";
  loaded["tipo_captura"] = "2";
  loaded["validar_montos"] = "true";
  for (const Case& c : cases) {
    // A fresh error map per case, so the count below belongs to this one value.
    SettingsErrors errors;
    PostAfter(
        loaded,
        [&](FormPost& f) {
          // documentos is a list of ticked boxes, so the bad code is added beside the others. Set
          // would only replace the first.
          if (std::string(c.field) == "documentos") {
            f.Add("documentos", c.value);
          } else {
            f.Set(c.field, c.value);
          }
        },
        &errors);
    // A bad document code is reported under doc_observacion, not under the posted name.
    std::string field = std::string(c.field) == "documentos"
                            ? "doc_observacion"
                            : std::string(c.field);
    // Exactly one error: every other field, posted as rendered, must still pass.
    EXPECT_EQ(errors.size(), 1u) << c.field << " " << c.value;
    EXPECT_TRUE(errors.count(field)) << c.field << " " << c.value;
  }
}

TEST(SettingsFormTest, PasswordsNeverReachThePage) {
  SettingsTexts t;
  // Secrets sit in the connection text and in the mail text.
  t.connection = "[Conexion]\r\nODBC.PASSWORD=s3cr3t&x\r\n";
  t.mail = "[MAIL]\r\nmail.pass=m41l\r\n";
  SettingsValues loaded = LoadSettings(t);
  std::string html = RenderSettingsTabs(loaded, Lists(), {});
  EXPECT_EQ(html.find("s3cr3t"), std::string::npos);
  EXPECT_EQ(html.find("m41l"), std::string::npos);
  // The password field still gets its reveal control even though no value is rendered.
  EXPECT_NE(html.find("Ver caracteres"), std::string::npos);

  SettingsErrors errors;
  // The password inputs come back empty, and an empty input keeps the loaded secret instead of
  // clearing it.
  SettingsValues kept = PostAfter(
      loaded, [](FormPost&) {}, &errors);
  EXPECT_EQ(kept["odbc_password"], "s3cr3t&x");
  EXPECT_EQ(kept["mail_pass"], "m41l");
  SettingsValues changed = PostAfter(
      loaded,
      [](FormPost& f) {
        f.Set("odbc_password", "nueva");
        // Clearing needs its own flag, because an empty password field means keep.
        f.Set("mail_pass_borrar", "1");
      },
      &errors);
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(changed["odbc_password"], "nueva");
  EXPECT_EQ(changed["mail_pass"], "");
  // A new ODBC password counts as a connection change; an unchanged post does not.
  EXPECT_TRUE(ConnectionChanged(loaded, changed));
  EXPECT_FALSE(ConnectionChanged(loaded, kept));
}

TEST(SettingsFormTest, PageTextsAreEscaped) {
  SettingsValues loaded = LoadSettings({});
  loaded["aviso_stock"] = "<script>\"x\" & 'y'";
  SettingsLists lists = Lists();
  // A seller name with markup checks that list labels are escaped as well as values.
  lists.sellers.push_back({"V3 ", "V3  <b>Eve</b>"});
  std::string html = RenderSettingsTabs(loaded, lists, {});
  EXPECT_EQ(html.find("<script>"), std::string::npos);
  EXPECT_EQ(html.find("<b>"), std::string::npos);
  // All five special characters are escaped, the single quote included.
  EXPECT_NE(html.find("&lt;script&gt;&quot;x&quot; &amp; &#39;y&#39;"),
            std::string::npos);
}

}  // namespace
}  // namespace kelmar
