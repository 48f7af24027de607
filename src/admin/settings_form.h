// The controls of the settings page's tabs ("Destino" to "DSN (ODBC)"; the
// numbering tab is numbering_table.h): for each setting its label, choices,
// default, the form in which it is written, and the rules that enable it;
// reading the files into values, reading a posted form back into values,
// checking them, and the edits a save writes.
//
// Values are held as written in the files (code page 1252 bytes, switches
// "SI"/"NO", choices as digits), keyed by the control's form field name. The
// page is UTF-8; texts are converted on the way in and out.
//
// The server applies the enabling rules too: a control that is disabled
// keeps the value loaded from the file, whatever the browser sent, so a
// page without its script saves what the dialog would.
//
// Threads: pure functions; any thread.
#ifndef KELMAR_ADMIN_SETTINGS_FORM_H_
#define KELMAR_ADMIN_SETTINGS_FORM_H_

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "admin/console_page.h"
#include "admin/settings_file.h"

namespace kelmar {

enum class SettingKind {
  kText,       // trimmed text of up to `width` characters
  kSecret,     // a password: never shown; empty keeps it, "Borrar" clears
  kSwitch,     // check box, written "SI"/"NO"
  kTrueFalse,  // check box, written "true"/"false"
  kChoice,     // radio buttons, written "1" to "n"
  kList,       // drop-down of fixed texts, written as chosen
  kWhole,      // whole number of up to `width` digits ("," separators go)
  kTime,       // "HH:MM" (00:00 to 23:59) or blank
  kDerived,    // computed from other controls or pick lists at save
};

// How a stored switch is read when the page opens: the way the server's
// readers read it, so opening and saving changes no behaviour.
enum class SwitchRead {
  kExactSi,  // on only for "SI"
  kAtrue,    // ATRUE: SI, S, 1, TRUE, T, .T. in any letter case
  kMontos,   // a non-empty part of "SI_true_1" (letter case counts)
};

// Which file a setting lives in.
enum class SettingsFileId {
  kSettings,    // "WebSrv32.ini" of the working folder (every save goes here)
  kConnection,  // the file the settings object reads its connection from
                // ("C=" file or the same WebSrv32.ini); loaded only
  kMail,        // "SendMail.properties"
};

struct SettingDef {
  const char* field;  // form field name
  const char* tab;    // fieldset id
  SettingsFileId file;
  const char* section;
  const char* key;
  SettingKind kind;
  const char* label;
  std::vector<const char*> choices;  // kChoice labels of 1..n; kList texts
  const char* fallback;              // shown and saved for an empty key
  size_t width;  // kText/kSecret characters, kWhole digits; 0 none
  SwitchRead read;
};

// Every setting of the page, the settings file's keys first in the order a
// save writes them, then the mail keys.
const std::vector<SettingDef>& SettingDefs();
const SettingDef* FindSetting(std::string_view field);

// One row of a pick list or of the company list: the code as read from the
// database and the row's text (code + " " + name).
struct PickItem {
  std::string code;
  std::string text;
};

// What the page offers from the database (code page 1252). An empty list
// keeps its setting as loaded.
struct SettingsLists {
  std::vector<PickItem> companies;   // CONFIGP
  std::vector<PickItem> documents;   // TABTIDO
  std::vector<PickItem> warehouses;  // TABBO of the company
  std::vector<PickItem> sellers;     // active TABFU
};

// Field name -> value as written in the file.
using SettingsValues = std::map<std::string, std::string>;
// Field name -> why its posted value was refused (UTF-8).
using SettingsErrors = std::map<std::string, std::string>;

// The texts of the three files (any of them may be empty).
struct SettingsTexts {
  std::string settings;
  std::string connection;
  std::string mail;
};

// The values the page opens with: each key read from its file (trimmed),
// the default for an empty key, switches in their written form.
//
// Sound change: the port is the file's, not the one the server runs on.
// The running port stays unchanged until a restart, so showing it would
// undo a port edit at the next save (and would write a "P=" argument into
// the file); the page names the running port apart.
SettingsValues LoadSettings(const SettingsTexts& texts);

// Whether a control is enabled under `values` (the rules of the tabs).
bool ControlEnabled(std::string_view field, const SettingsValues& values,
                    const SettingsLists& lists);

// Reads a posted form over `loaded`: enabled controls take the posted
// value, checked and in written form; disabled ones keep the loaded value;
// derived keys are computed. Refusals go to *errors (nothing to write when
// any). Password fields keep the loaded value when posted empty.
SettingsValues ReadSettingsForm(const SettingsValues& loaded,
                                const SettingsLists& lists,
                                const ConsoleRequest& request,
                                SettingsErrors* errors);

// The mail settings as typed in a posted form (the test mail's settings),
// same rules as ReadSettingsForm for the mail tab.
SettingsValues ReadMailForm(const SettingsValues& loaded,
                            const ConsoleRequest& request,
                            SettingsErrors* errors);

// The edits a save writes into `file` (kSettings or kMail), in order.
std::vector<IniEdit> SettingsEdits(const SettingsValues& values,
                                   SettingsFileId file);

// True when the trimmed data source, user, password, external address,
// port or root folder differ: the server needs a restart to use them.
bool ConnectionChanged(const SettingsValues& before,
                       const SettingsValues& after);

// A posted text checked and converted to code page 1252: refused (false,
// *reason set) when it holds CR, LF or NUL, is not valid UTF-8 or has a
// character code page 1252 lacks.
bool PostedText(std::string_view utf8, std::string* cp1252,
                std::string* reason);

// The HTML of the tabs "Destino" to "DSN (ODBC)" (fieldsets, UTF-8), with
// each refusal beside its control.
std::string RenderSettingsTabs(const SettingsValues& values,
                               const SettingsLists& lists,
                               const SettingsErrors& errors);

// The tab names in page order with their access keys ("" for none).
struct SettingsTab {
  const char* id;
  const char* name;
  const char* access_key;
};
const std::vector<SettingsTab>& SettingsTabs();

}  // namespace kelmar

#endif  // KELMAR_ADMIN_SETTINGS_FORM_H_
