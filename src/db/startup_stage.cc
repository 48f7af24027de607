/*
 * Opens the server's database connection and carries out the database steps of start-up.
 * OpenDatabase chooses the embedded engine or ODBC from the DSN prefix, building the ODBC string
 * with ConnectionString. On failure it returns ConnectionFailureText, which hides passwords
 * through WithoutPassword. DatabaseStages keeps the connection and fills the start-up hooks with
 * lambdas that open it, load the company through LoadCompany, create tables and upgrade the
 * schema. The lambdas capture the object, so it must outlive the stages it fills.
 */
#include "db/startup_stage.h"

#include <cstdlib>

#include "core/settings.h"
#include "db/record_array.h"
#include "db/sql_helpers.h"
#include "platform/files.h"
#include "platform/ini.h"
#include "platform/text1252.h"

namespace kelmar {

std::string ConnectionString(std::string_view dsn, std::string_view user,
                             std::string_view password) {
  std::string d = Trim(dsn), u = Trim(user), p = Trim(password);
  // Example: dsn " VENTAS ", no user and password "x" give "DSN=VENTAS;PWD=x". The PWD part is
  // added even when the password is empty.
  std::string s = Upper1252(d).starts_with("DRIVER") ? d : "DSN=" + d;
  if (!u.empty()) s += ";UID=" + u;
  s += ";PWD=" + p;
  return s;
}

namespace {

// A connection string may carry its own password ("...;PWD=x;").
std::string WithoutPassword(std::string dsn) {
  std::string upper = Upper1252(dsn);
  for (size_t at = upper.find("PWD="); at != std::string::npos;
       at = upper.find("PWD=", at + 1)) {
    // Only a PWD= at the start or right after ";" is treated as a key, so a name that merely ends
    // in "PWD=" is left alone. Positions found in `upper` are applied to `dsn`, so both strings
    // are edited together to keep them aligned. Example: "Driver=X;pwd=abc;Server=s" becomes
    // "Driver=X;pwd=*****;Server=s".
    if (at > 0 && upper[at - 1] != ';') continue;
    size_t from = at + 4;
    size_t end = dsn.find(';', from);
    if (end == std::string::npos) end = dsn.size();
    dsn.replace(from, end - from, "*****");
    upper.replace(from, end - from, "*****");
  }
  return dsn;
}

}  // namespace

std::string ConnectionFailureText(std::string_view dsn, std::string_view user,
                                  std::string_view password) {
  return "\nFallo de conexion: Al intentar conectar a base de datos...\n"
         "DSN : " +
         WithoutPassword(Trim(dsn)) + "\nUSR : " + Trim(user) +
         // The password itself would end up in terminals and service logs.
         "\nPSW : " + (Trim(password).empty() ? "" : "*****");
}

int LockWaitMs(const TInicio& inicio) {
  std::string text =
      TrimSpace(ReadProfileString(inicio.cIniFile, "Conexion", kLockWaitKey));
  char* end = nullptr;
  double seconds = text.empty() ? -1 : std::strtod(text.c_str(), &end);
  // strtod must consume the whole text, and !(seconds >= 0) rejects both negatives and NaN.
  // Example: "2.5" gives 2500 ms, while "abc", "-1" or "4000" give the default.
  if (text.empty() || end == nullptr || *end != '\0' || !(seconds >= 0) ||
      seconds > 3600)
    return kDefaultLockWaitMs;
  return static_cast<int>(seconds * 1000 + 0.5);
}

Status OpenDatabase(const TInicio& inicio, Clock* clock,
                    std::unique_ptr<Connection>* out) {
  std::string dsn = Trim(inicio.cDsn);
  Status s;
  constexpr std::string_view kEmbedded = "sqlite:";
  if (Lower1252(dsn.substr(0, kEmbedded.size())) == kEmbedded) {
    std::string path = JoinPath(inicio.cDir, dsn.substr(kEmbedded.size()));
    EmbeddedOptions options;
    options.busy_timeout_ms = LockWaitMs(inicio);
    s = OpenEmbeddedConnection(path, clock, out, options);
  } else {
    s = OpenOdbcConnection(
        ConnectionString(inicio.cDsn, inicio.cUser, inicio.cPassword), out);
  }
  // A success that left no connection counts as a failure. The message is built from the untrimmed
  // settings, which ConnectionFailureText trims.
  if (s.ok() && *out != nullptr) return s;
  out->reset();
  return Status::Error(
      ConnectionFailureText(inicio.cDsn, inicio.cUser, inicio.cPassword));
}

std::string ReadOnlyWarning(std::string_view dsn) {
  return "ATENCION: la base de datos " + Trim(dsn) +
         " se abri\xF3 solo para lectura: registros, ingresos y la bit\xE1"
         "cora de peticiones fallar\xE1n hasta que se pueda escribir en ella "
         "(no hace falta reiniciar)";
}

Status LoadCompany(Context* ctx) {
  TInicio& inicio = *ctx->inicio;
  RecordArray rows;
  if (!SEEKSQL(*ctx, "CONFIGP", &rows, {"EMPRESA"}, {Value(inicio.cEmpresa)},
               "RUT,RAZON,PAIS,IVAPAIS")) {
    return Status::Error(
        "ATENCION: 2. Error, configp no encontr\xF3 empresa '" +
        inicio.cEmpresa + "'");
  }
  inicio.cRazonSocial = Trim(VCC(rows, "RAZON").text());
  inicio.cRut = Trim(VCC(rows, "RUT").text());
  inicio.cPais = Upper1252(Trim(VCC(rows, "PAIS").text().substr(0, 3)));
  inicio.Iva = VCC(rows, "IVAPAIS").number();
  // Only the first three characters of PAIS are kept before this comparison, so "PERU" also
  // selects 2.
  ctx->def_redon = inicio.cPais == "PER" ? 2 : 0;
  return Status::OK();
}

DatabaseStages::DatabaseStages(OperatorMessage report)
    : report_(std::move(report)) {}

void DatabaseStages::Fill(StartupStages* stages) {
  stages->open_database = [this](Context& ctx) {
    Status s = OpenDatabase(*ctx.inicio, ctx.clock, &connection_);
    // This is set even on failure, so after a failed open the context's connection is null.
    ctx.odbc = connection_.get();
    if (s.ok() && connection_->ReadOnly() && report_) {
      report_(ReadOnlyWarning(ctx.inicio->cDsn));
    }
    return s;
  };
  stages->load_company = [](Context& ctx) { return LoadCompany(&ctx); };
  stages->create_tables = [this](Context& ctx) {
    return CREARTABLAS(ctx, report_) ? Status::OK()
                                     : Status::Error("fallo al crear tablas");
  };
  stages->upgrade_schema = [](Context& ctx) {
    UpgradeSchema(&ctx);
    return Status::OK();
  };
}

}  // namespace kelmar
