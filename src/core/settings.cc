/*
 * Builds and keeps the process-wide TInicio. The constructor reads the main and mail settings
 * files, prepares the per-port temporary folder and creates the activity table there, keeping the
 * first failure in status_. Mail texts are held padded in memory and trimmed back when saved.
 * Graba writes activity rows from any thread, and the accessors and Update share live_mutex_, so
 * values the settings page changes are read as consistent copies.
 */
#include "core/settings.h"

#include "core/config_values.h"
#include "core/tempfile.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/ini.h"
#include "platform/text1252.h"

namespace kelmar {

// Example: "" becomes 100 blanks; "ventas" becomes "ventas" plus 50 blanks, 56 characters.
// saveMailConfig trims this back.
std::string PadMailText(const std::string& value) {
  return value.empty() ? std::string(100, ' ') : value + std::string(50, ' ');
}

// Example: "465" becomes 53 characters; "" becomes 5 blanks.
std::string PadMailPort(const std::string& value) {
  return value.empty() ? std::string(5, ' ') : value + std::string(50, ' ');
}

TInicio::TInicio(const std::string& port, const std::string& dir,
                 const std::string& ini_name, Clock* clock,
                 const std::string& host_ip)
    : clock_(clock), host_ip_(host_ip) {
  cDir = dir;
  cIpPuerto = Trim(port);
  cIniFile = JoinPath(cDir, ini_name);
  cMailIni = JoinPath(cDir, kMailFileName);
  Version = kProtocolVersion;
  UltFecha = Date{2024, 2, 1};
  lPausa = false;
  cSitioWeb = std::string(200, ' ');
  cDestinatario = std::string(100, ' ');
  // readConfig runs before cTmpDir is built, because an empty port is filled from the settings
  // file there.
  readConfig();
  readMailConfig();

  cTmpDir = JoinPath(cDir, "tmp/" + cIpPuerto);
  // Each step runs only when the previous one succeeded, so status_ holds the first failure.
  Status s = MakeDirs(JoinPath(cDir, "tmp"));
  if (s.ok()) s = MakeDirs(cTmpDir);
  if (s.ok()) {
    dbf = TEMPFILE(cTmpDir);
    if (dbf.empty())
      s = Status::Error("no free activity table name in " + cTmpDir);
  }
  cPais = "CHI";
  Iva = 19;
  if (s.ok()) s = activity_.Create(JoinPath(cTmpDir, dbf + ".DBF"));
  status_ = s;
  // ACTIVIDAD.MB is in megabytes, e.g. "50" gives 52,428,800 bytes; an empty, zero or non-numeric
  // value falls back to the table's own limit. It is applied even when the table could not be
  // created.
  activity_.set_max_bytes(
      PositiveSetting(IniFile::Load(cIniFile).Get("SESION", "ACTIVIDAD.MB"),
                      ActivityTable::kMaxBytes / (1024 * 1024)) *
      1024 * 1024);
  // On rollover a fresh name is picked in the same folder and dbf follows it; an empty return
  // means no free name was found.
  activity_.next_table = [this]() {
    std::string name = TEMPFILE(cTmpDir);
    if (name.empty()) return std::string();
    dbf = name;
    return JoinPath(cTmpDir, name + ".DBF");
  };
}

int64_t PositiveSetting(const std::string& text, int64_t fallback) {
  std::string t = Trim(text);
  // At most 12 digits keep n below 10^12, well within int64. Examples: " 25 " gives 25; "0", "-5"
  // and "5MB" give fallback.
  if (t.empty() || t.size() > 12) return fallback;
  int64_t n = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return fallback;
    n = n * 10 + (c - '0');
  }
  return n > 0 ? n : fallback;
}

void TInicio::readConfig() {
  IniFile ini = IniFile::Load(cIniFile);
  cDsn = Trim(ini.Get("Conexion", "ODBC.DSN"));
  cUser = Trim(ini.Get("Conexion", "ODBC.USER"));
  cPassword = Trim(ini.Get("Conexion", "ODBC.PASSWORD"));
  cIpServer = Trim(ini.Get("Conexion", "IP.SERVER"));
  if (cIpPuerto.empty()) cIpPuerto = Trim(ini.Get("Conexion", "IP.PUERTO"));
  cRoot = Trim(ini.Get("Conexion", "ROOT DIR"));
  if (cRoot.empty()) cRoot = "www";
  lMultiple = ATRUE(ini.Get("SESION", "SESION.MULTIPLE"));
  std::string wait = Trim(ini.Get("PRUEBAS", "Tiempo INKEY"));
  nTiempoEspera = wait.empty() ? 0 : static_cast<int>(VAL(wait));
  // An empty or negative wait becomes 0.
  if (nTiempoEspera < 0) nTiempoEspera = 0;
  cEmpresa = Trim(ini.Get("SESION", "Empresa"));
  if (cEmpresa.empty()) cEmpresa = "01";
  cbodegasstock = Trim(ini.Get("STOCK", "Bodegas del Stock teorico"));
  std::string entidad = Trim(ini.Get("Conexion", "ENTIDAD MAGENTO"));
  cEntidadTemplate = PadRight(entidad, 13);
  lServicioVisita = ATRUE(ini.Get("Conexion", "SERVICO TIPO VISITA"));
  cCodigoServicio =
      STRIM(ini.Get("Conexion", "CODIGO DE SERVICIO TIPO VISITA"));
}

void TInicio::readMailConfig() {
  IniFile ini = IniFile::Load(cMailIni);
  auto get = [&ini](const char* key) { return Trim(ini.Get("MAIL", key)); };
  lActivoCorreo = ATRUE(get("mail.activo"));
  cSubject = PadMailText(get("mail.subject"));
  cContent = get("mail.content");
  cNombre = PadMailText(get("Nombre"));
  cFrom = PadMailText(get("mail.from"));
  cHost = PadMailText(get("mail.host"));
  lTLS = ATRUE(get("mail.host.starttls"));
  cTLSPort = PadMailPort(get("mail.host.starttls.port"));
  lAutenticacion = ATRUE(get("Autenticacion"));
  lCopiaCliente = ATRUE(get("Copia Cliente"));
  cMailUser = PadMailText(get("mail.user"));
  cMailPassWord = PadMailText(get("mail.pass"));
  lDebug = ATRUE(get("debug"));
}

Status TInicio::saveMailConfig() const {
  const std::pair<const char*, std::string> keys[] = {
      {"mail.activo", ATRUE_C(lActivoCorreo)},
      {"mail.subject", Trim(cSubject)},
      {"mail.content", Trim(cContent)},
      {"Nombre", Trim(cNombre)},
      {"mail.from", Trim(cFrom)},
      {"mail.host", Trim(cHost)},
      {"mail.host.starttls", ATRUE_C(lTLS)},
      {"mail.host.starttls.port", Trim(cTLSPort)},
      {"Autenticacion", ATRUE_C(lAutenticacion)},
      {"Copia Cliente", ATRUE_C(lCopiaCliente)},
      {"mail.user", Trim(cMailUser)},
      {"mail.pass", Trim(cMailPassWord)},
      {"debug", ATRUE_C(lDebug)},
  };
  // Keys are written one at a time; the first failing write is returned and the later keys are not
  // attempted.
  for (const auto& [key, value] : keys) {
    Status s = WriteProfileString(cMailIni, "MAIL", key, value);
    if (!s.ok()) return s;
  }
  return Status::OK();
}

void TInicio::Graba(const ActivityClient* client, const std::string& detail,
                    const std::string& seller) {
  LocalTime now = clock_->NowLocal();
  ActivityRow row;
  row.fecha = DateOf(now);
  row.hora = TimeText(now);
  row.dato = Trim(detail);
  row.vendedor = Trim(seller);
  if (client != nullptr) {
    row.socket = client->socket;
    row.clienip = client->ip;
  } else {
    // Looked up lazily, at most once and only for rows with no client; a host_ip given to the
    // constructor is kept.
    std::call_once(host_ip_once_, [this] {
      if (host_ip_.empty()) host_ip_ = HostIpAddress();
    });
    row.socket = 0;
    row.clienip = host_ip_;
  }
  activity_.Append(std::move(row));
  // Called on the appending thread, outside any lock of this object.
  if (!lPausa && on_activity) on_activity();
}

std::string TInicio::Empresa() const {
  std::lock_guard<std::mutex> lock(live_mutex_);
  return cEmpresa;
}

std::string TInicio::CodigoServicio() const {
  std::lock_guard<std::mutex> lock(live_mutex_);
  return cCodigoServicio;
}

bool TInicio::ActivoCorreo() const {
  std::lock_guard<std::mutex> lock(live_mutex_);
  return lActivoCorreo;
}

MailSettings TInicio::Mail() const {
  std::lock_guard<std::mutex> lock(live_mutex_);
  // Built under the lock, so every field comes from one state even while Update runs.
  return MailSettings::From(*this);
}

void TInicio::Update(const std::function<void(TInicio&)>& change) {
  // change must not call the accessors above: they take the same non-recursive mutex.
  std::lock_guard<std::mutex> lock(live_mutex_);
  change(*this);
}

}  // namespace kelmar
