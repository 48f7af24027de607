/*
 * Creates and upgrades the server's tables from a static table of definitions. Each TableDef holds
 * the table's columns, primary key, indexes and storage clause. BuildCreation turns a TableDef
 * into one guarded CREATE TABLE batch, which CREARTABLAS runs for every table in order.
 * UpgradeSchema then walks the tables block by block. In each block a TableUpgrade reads the
 * table's current structure once through TOPSQL and issues ALTER or CREATE INDEX only for what
 * that structure or SQLINDICES shows is missing, so repeated runs issue nothing new. It also
 * records two facts the rest of the server reads back from the context: whether TABIMPR lacks
 * NOAPLICEN and whether PDAPAG's key is an identity.
 */
#include "db/schema.h"

#include "core/context.h"
#include "db/cursor.h"
#include "db/engine/connection.h"
#include "db/record_array.h"
#include "db/sql_helpers.h"
#include "platform/text1252.h"

namespace kelmar {
namespace {

// A named index and its bracketed column list, both copied verbatim into IndexStatement, so the
// brackets must already be present.
struct Index {
  const char* name;
  const char* columns;  // "[A],[B]"
};

// Everything BuildCreation needs for one table; the columns are emitted in vector order, which
// becomes the table's column order.
struct TableDef {
  const char* name;
  // Each column as "NAME type": the name, a blank and its SQL Server type
  // with nullability and default.
  std::vector<const char*> columns;
  // When null, BuildCreation emits no CONSTRAINT clause at all (PDAMAQ, MAEPRIMG, WCDGMAG,
  // PDACONF, TABFUEN, TABFUPR, PDAUUID).
  const char* primary_key;  // "[A],[B]", or null for none
  std::vector<Index> indexes;
  // Appended right after the closing parenthesis; MAEPRIMG, which holds an image column, also
  // names TEXTIMAGE_ON here.
  const char* storage;  // what follows the column list
};

// Storage clause shared by every table except MAEPRIMG.
constexpr char kOnPrimary[] = " ON [PRIMARY]";

// Built once on first call and never modified afterwards, so the pointers FindTable hands out stay
// valid. Its order is the creation order used by CREARTABLAS and OwnTableNames.
const std::vector<TableDef>& Tables() {
  static const std::vector<TableDef> kTables = {
      // LINFINAL is "S" on the line that came as the order's last
      // ("005-2"): lines may arrive in any order, and the acceptance waits
      // for that one.
      {"PDADETA",
       {"TIDO char(3) NOT NULL",
        "NUDO char(10) NOT NULL",
        "ENDO char(13) NOT NULL",
        "NULIDO float NOT NULL",
        "SUENDO char(10) NULL",
        "SULIDO char(3) NULL",
        "BOSULIDO char(3) NULL",
        "KOFULIDO char(3) NULL",
        "TIPR char(3) NULL",
        "KOPR char(13) NULL",
        "PPPRNELT float NULL",
        "RLUDPR float NULL",
        "UD01PR char(2) NULL",
        "UD02PR char(2) NULL",
        "CAPRCO1 float NULL",
        "KOLTPR char(3) NULL",
        "PPPRNE float NULL",
        "PPPRBR float NULL",
        "POIVLI float NULL",
        "VANELI float NULL",
        "VABRLI float NULL",
        "FEEMLI datetime NULL",
        "DCTO1 float NULL",
        "DCTO2 float NULL",
        "DCTO3 float NULL",
        "DCTO4 float NULL",
        "DCTOMAX float NULL",
        "ESTADO char(1) NULL",
        "OBS varchar(50) NULL",
        "NOKOPR varchar(50) NULL",
        "IDPDADETA int IDENTITY (1, 1) NOT NULL",
        "IDPDAENCA int NULL",
        "UDTRPR char(2) NULL",
        "CAPRCO2 float NULL",
        "VALIDO char(1) NULL DEFAULT ('')",
        "DCTOVEN float NULL",
        "TIPOLECTO char(6) NULL",
        "LINFINAL char(1) NULL"},
       "[TIDO],[NUDO],[ENDO],[NULIDO]",
       {{"IX_PDADETA_1", "[KOPR],[BOSULIDO],[VALIDO]"}},
       kOnPrimary},
      // RESPUESTA is the reply the order's acceptance gave, answered again
      // to a resent last line.
      {"PDAENCA",
       {"TIDO char(3) NOT NULL",
        "NUDO char(10) NOT NULL",
        "ENDO char(13) NOT NULL",
        "SUENDO char(3) NULL",
        "NOKOEN varchar(50) NULL",
        "SUDO char(3) NULL",
        "FEEMDO datetime NULL",
        "KOFUDO char(3) NULL",
        "VANEDO float NULL",
        "VAIVDO float NULL",
        "VABRDO float NULL",
        "CRTO float NULL",
        "SINDEU bit NOT NULL DEFAULT (0)",
        "ESTADO char(1) NULL",
        "OBS varchar(50) NULL",
        "IDPDAENCA int IDENTITY (1, 1) NOT NULL",
        "LINEAS int NULL",
        "VALIDO char(1) NULL",
        "MODALIDAD char(5) NULL",
        "HORAINI char(10) NULL",
        "HORAFIN char(10) NULL",
        "POSICION varchar(50) NULL",
        "ESTULTSIN char(1) NULL",
        "FECULTSIN datetime NULL",
        "HORULTSIN char(10) NULL",
        "TPOGRAB int NULL",
        "TPOPROTRA int NULL",
        "OBSCARAC char(10) NULL",
        "MOVILOBS varchar(50) NULL",
        "EVENCARAC char(10) NULL",
        "MOVILEVEN varchar(50) NULL",
        "FEER datetime NULL",
        "EMPRESA char(2) NULL",
        "TOTBYTES int NULL DEFAULT (0)",
        "MOVILOCC varchar(40) NULL",
        "VERSION varchar(50) NULL",
        "RETIRADOR varchar(13) NULL",
        "NUMOCC varchar(40) NULL",
        "PR130 char(1) NULL",
        "PR131 char(1) NULL",
        "PR132 char(1) NULL",
        "PR133 char(1) NULL",
        "PR134 char(1) NULL",
        "PR140 char(1) NULL",
        "KOFUPR130 char(3) NULL",
        "KOFUPR131 char(3) NULL",
        "KOFUPR132 char(3) NULL",
        "KOFUPR133 char(3) NULL",
        "KOFUPR134 char(3) NULL",
        "KOFUPR140 char(3) NULL",
        "RESPUESTA text NULL"},
       "[TIDO],[NUDO],[ENDO]",
       {},
       kOnPrimary},
      {"PDALINEA",
       {"ID int IDENTITY (1, 1) NOT NULL", "LINEA varchar(500) NULL",
        "FECHA datetime NULL"},
       "[ID]",
       {},
       kOnPrimary},
      {"PDAMAQ",
       {"IDPDAMAQ int IDENTITY (1, 1) NOT NULL",
        "FECHACRE datetime NOT NULL DEFAULT (GetDate())",
        "USUARIO char(3) NULL", "MAQUINA varchar(50) NULL",
        "BT1 varchar(20) NULL", "BT2 varchar(20) NULL",
        "SISTEMA char(20) NULL"},
       nullptr,
       {},
       kOnPrimary},
      // Positions are kept with six decimals: a bare decimal is
      // decimal(18,0) and would cut every coordinate to whole degrees.
      {"PDALOG",
       {"IDPDALOG int IDENTITY (1, 1) NOT NULL", "VENDEDOR char(3) NOT NULL",
        "MAQUINA varchar(50) NOT NULL", "FECHA datetime NULL",
        "HORAGRAB int NULL", "LATITUD decimal(18, 6) NULL",
        "LONGITUD decimal(18, 6) NULL", "ACCION varchar(50) NULL",
        "LINEA varchar(1000) NULL", "FECHAGPS datetime NULL",
        "ANTCELDA varchar(20) NULL", "ANTPAIS varchar(20) NULL",
        "ANTRED varchar(20) NULL", "ANTLAC varchar(20) NULL",
        "BATERIA float NULL"},
       "[IDPDALOG]",
       {},
       kOnPrimary},
      {"VENDEDORYNOTA",
       {"VENDEDOR char(3) NOT NULL", "NUMERONVV char(10) NOT NULL",
        "NUMEROFCV char(10) NULL", "PREFIJO char(10) NULL"},
       "[VENDEDOR],[NUMERONVV]",
       {},
       kOnPrimary},
      {"PDAGPS",
       {"IDGPS int IDENTITY (1, 1) NOT NULL", "MAQUINA varchar(50) NOT NULL",
        "VENDEDOR char(3) NULL", "POSICION varchar(50) NULL",
        "IDPDAENCA int NULL", "FECHA datetime NULL DEFAULT (GetDate())",
        "HORA varchar(8) NULL"},
       "[IDGPS]",
       {{"IX_PDAGPS_1", "[VENDEDOR]"}, {"IX_PDAGPS_2", "[FECHA],[HORA]"}},
       kOnPrimary},
      {"PDAPAG",
       {"IDPDAPAG int NOT NULL", "EMPRESA char(2) NULL",
        "VALIDO char(1) NULL",   "YALEIDO char(1) NULL",
        "IDDATO char(64) NULL",  "TIDP char(3) NULL",
        "ENDP char(13) NULL",    "EMDP char(13) NULL",
        "SUEMDP char(3) NULL",   "CUENTA char(16) NULL",
        "NRODOCTO char(8) NULL", "FEEMDP datetime NULL",
        "FEVEDP datetime NULL",  "KOFUDP char(3) NULL",
        "VADP float NULL",       "MODP char(3) NULL",
        "TAMODP float NULL",     "OBSERVAC varchar(50) NULL",
        "HORAGRAB int NULL",     "LAHORA datetime NULL",
        "JSON text NULL"},
       "[IDPDAPAG]",
       {{"IX_PDAPAG", "[IDDATO]"}},
       kOnPrimary},
      {"PDAPAGD",
       {"IDPDAPAGD int IDENTITY (1, 1) NOT NULL",
        "IDPDAPAG int NULL DEFAULT (0)", "IDDATO char(64) NULL",
        "VAASDP float NULL", "ARCHIRST char(8) NULL", "IDRST int NULL"},
       "[IDPDAPAGD]",
       {{"IX_PDAPAGD", "[IDDATO]"}},
       kOnPrimary},
      {"PDALOCE",
       {"IDLOCE int IDENTITY (1, 1) NOT NULL", "IDTAREA int NOT NULL",
        "ACCION char(3) NULL", "FEACCION datetime NOT NULL DEFAULT (GetDate())",
        "HORAGRAB int NULL", "ESTADO char(1) NOT NULL DEFAULT ('')",
        "MAQUINA varchar(50) NULL", "USUARIO char(3) NULL",
        "BODEGA char(3) NULL", "SISTEMA char(20) NULL",
        "CONTENEDOR varchar(20) NULL"},
       "[IDLOCE]",
       {},
       kOnPrimary},
      {"PDALOCD",
       {"IDLOCD int IDENTITY (1, 1) NOT NULL", "IDLOCE int NOT NULL",
        "FELOCD datetime NOT NULL DEFAULT (GetDate())", "HORAGRAB int NULL",
        "ETIQUETA int NOT NULL DEFAULT (0)",
        "ESTADO char(1) NOT NULL DEFAULT ('')", "PROBLEMA varchar(50) NULL"},
       "[IDLOCD]",
       {},
       kOnPrimary},
      {"PDATAREA",
       {"IDTAREA int IDENTITY (1, 1) NOT NULL", "KOFUTAR char(3) NOT NULL",
        "ACCION char(3) NULL", "FETAREA datetime NOT NULL DEFAULT (GetDate())",
        "HORAGRAB int NULL", "ESTADO char(1) NOT NULL DEFAULT ('')",
        "COMENTA varchar(25) NULL DEFAULT ('')",
        "DESTINAT varchar(100) NULL DEFAULT ('')",
        "MENORCANT bit NULL DEFAULT (0)", "MAYORCANT bit NULL DEFAULT (0)"},
       "[IDTAREA]",
       {{"IX1_PDATAREA", "[KOFUTAR]"}},
       kOnPrimary},
      {"PDAENTI",
       {"IDENTI int NOT NULL", "KOEN char(13) NOT NULL",
        "SUEN char(10) NOT NULL"},
       "[IDENTI]",
       {{"IX_PDAENTI", "[KOEN],[SUEN]"}},
       kOnPrimary},
      {"MAEPRIMG",
       {"IDIMAGEN int IDENTITY (1, 1) NOT NULL", "KOPR char(13) NOT NULL",
        "ORDEN char(2) NULL DEFAULT ('')", "TIPO char(10) NULL DEFAULT ('COM')",
        "SIZEIMG int NULL", "SIZEMIME int NULL", "NOIMG varchar(50) NULL",
        "IMAGEN image NULL", "MIMETYPE char(10) NULL"},
       nullptr,
       {{"IX_MAEPRIMG", "[KOPR],[ORDEN]"}},
       " ON [PRIMARY] TEXTIMAGE_ON [PRIMARY]"},
      {"WCDGMAG",
       {"IDCDG decimal(18, 0) IDENTITY (1, 1) NOT NULL",
        "IDKELMAR char(40) NULL", "IDMAGENTO decimal(18, 0) NULL",
        "TIPO char(10) NOT NULL"},
       nullptr,
       {},
       kOnPrimary},
      {"PDACONF",
       {"EMPRESA char(2) NOT NULL", "USUARIOS varchar(200) NULL",
        "TIDOS varchar(200) NULL", "MAYOR int NULL DEFAULT (0)",
        "IGUAL int NULL DEFAULT (0)", "MENOR int NULL DEFAULT (0)",
        "CONSTOCK bit NULL DEFAULT (0)"},
       nullptr,
       {},
       kOnPrimary},
      {"PDAFOBU",
       {"KOBOFILA int NULL DEFAULT (0)", "KOBOCOLU int NULL DEFAULT (0)",
        "KOBONIVEL int NULL DEFAULT (0)", "KOPR char(13) NULL DEFAULT ('')",
        "NULOTE char(1) NULL DEFAULT ('')", "NUSERIE char(1) NULL DEFAULT ('')",
        "STFI1 float NULL DEFAULT (0)", "STFI2 float NULL DEFAULT (0)",
        "REGISTRO varchar(200) NULL DEFAULT (0)",
        "IDTAREA int NOT NULL DEFAULT (0)",
        "IDFOBU int IDENTITY (1, 1) NOT NULL"},
       "[IDFOBU]",
       {{"IX_PDAFOBU", "[KOBOFILA],[KOBOCOLU],[KOBONIVEL],[KOPR]"}},
       kOnPrimary},
      {"TABFUEN",
       {"KOFU char(3) NOT NULL", "KOEN char(13) NOT NULL"},
       nullptr,
       {{"IX_TABFUEN1", "[KOFU],[KOEN]"}, {"IX_TABFUEN2", "[KOEN],[KOFU]"}},
       kOnPrimary},
      {"TABFUPR",
       {"KOFU char(3) NOT NULL", "KOPR char(13) NOT NULL"},
       nullptr,
       {{"IX_TABFUPR1", "[KOFU],[KOPR]"}, {"IX_TABFUPR2", "[KOPR],[KOFU]"}},
       kOnPrimary},
      {"PDAUUID",
       {"IDUUID decimal(18, 0) IDENTITY (1, 1) NOT NULL",
        "KOFU char(3) NOT NULL", "UUID varchar(64) NOT NULL",
        "FECHA datetime NOT NULL", "HORA char(10) NOT NULL",
        "NUDO char(10) NULL", "CONSULTA varchar(12) NULL",
        "DATOSSHA char(64) NULL", "RESPUESTA text NULL"},
       nullptr,
       {{"IX_PDAUUID", "[KOFU],[UUID]"}},
       kOnPrimary},
  };
  // Callers get a reference to the single static vector, never a copy.
  return kTables;
}

// Tables the task and cell commands expect that belong to the back office
// preparing tasks. The upgrade creates them when missing (they are not
// among the twenty of the installation) and never touches existing ones.
// Coordinates keep six decimals: a bare decimal is decimal(18,0).
const std::vector<TableDef>& BackOfficeTables() {
  // Kept apart from Tables(), so FindTable, CreationStatement, CREARTABLAS and OwnTableNames never
  // see these two tables; only the loop in UpgradeSchema uses them.
  static const std::vector<TableDef> kTables = {
      {"PDACELL",
       {"IDCELL int IDENTITY (1, 1) NOT NULL", "MCC varchar(10) NOT NULL",
        "MNC varchar(10) NOT NULL", "LAC varchar(10) NOT NULL",
        "CELLID varchar(20) NOT NULL", "LATITUD decimal(12, 6) NULL",
        "LONGITUD decimal(12, 6) NULL"},
       "[IDCELL]",
       {{"IX_PDACELL", "[MCC],[MNC],[LAC],[CELLID]"}},
       kOnPrimary},
      {"PDATAREAD",
       {"IDTAREAD int IDENTITY (1, 1) NOT NULL", "IDTAREA int NOT NULL",
        "KOPR char(13) NULL", "KOBOFILA int NULL DEFAULT (0)",
        "KOBOCOLU int NULL DEFAULT (0)", "KOBONIVEL int NULL DEFAULT (0)",
        "CANTIDAD float NULL DEFAULT (0)"},
       "[IDTAREAD]",
       {{"IX_PDATAREAD", "[IDTAREA]"}},
       kOnPrimary},
  };
  return kTables;
}

// Linear, case-sensitive exact match against Tables() only; "pdadeta" or "PDACELL" give null.
const TableDef* FindTable(std::string_view name) {
  for (const TableDef& t : Tables()) {
    if (name == t.name) return &t;
  }
  return nullptr;
}

// Text before the first blank: "TIDO char(3) NOT NULL" gives "TIDO". With no blank, find gives
// npos and substr returns the whole text.
std::string_view ColumnName(std::string_view column) {
  return column.substr(0, column.find(' '));
}

// "NAME type" of `name` in `table`'s definition.
std::string ColumnDefinition(const TableDef& table, std::string_view name) {
  // Matches on the bare column name, so "VALIDO" never matches "VALIDO2" or a prefix of it.
  for (std::string_view column : table.columns) {
    if (ColumnName(column) == name) return std::string(column);
  }
  // Without a match the bare name comes back, carrying no type text.
  return std::string(name);
}

// ("IX4_PDADETA", "PDADETA", "[IDPDAENCA]") gives "CREATE INDEX [IX4_PDADETA] ON
// [dbo].[PDADETA]([IDPDAENCA]) ON [PRIMARY] ". The trailing blank lets BuildCreation append
// further statements to it.
std::string IndexStatement(std::string_view name, std::string_view table,
                           std::string_view columns) {
  std::string sql = "CREATE INDEX [";
  sql.append(name).append("] ON [dbo].[").append(table).append("](");
  sql.append(columns).append(") ON [PRIMARY] ");
  return sql;
}

}  // namespace

// Filled once by an immediately invoked lambda from Tables(), in the same order, so it matches
// CREARTABLAS's order.
const std::vector<std::string>& OwnTableNames() {
  static const std::vector<std::string> kNames = [] {
    std::vector<std::string> names;
    for (const TableDef& t : Tables()) names.emplace_back(t.name);
    return names;
  }();
  return kNames;
}

namespace {

// The existence test wraps CREATE TABLE and every index in one begin…end block. Running it against
// an existing table does nothing, and indexes are only ever made together with a new table.
std::string BuildCreation(const TableDef* t) {
  std::string table = t->name;
  std::string sql =
      "if not exists (select * from dbo.sysobjects where id = "
      "object_id(N'[dbo].[" +
      table +
      "]') and OBJECTPROPERTY(id, N'IsUserTable') = 1) begin CREATE TABLE "
      "[dbo].[" +
      table + "] (";
  for (size_t i = 0; i < t->columns.size(); ++i) {
    std::string_view column = t->columns[i];
    std::string_view column_name = ColumnName(column);
    if (i > 0) sql += ", ";
    // The name is bracketed and the rest of the definition follows unchanged: "TIDO char(3) NOT
    // NULL" becomes "[TIDO] char(3) NOT NULL", because substr keeps the leading blank.
    sql.append("[").append(column_name).append("]");
    sql.append(column.substr(column_name.size()));
  }
  if (t->primary_key != nullptr) {
    // The constraint is always named "PK_" plus the table, e.g. PK_PDADETA.
    sql.append(", CONSTRAINT [PK_").append(table);
    sql.append("] PRIMARY KEY CLUSTERED (").append(t->primary_key).append(")");
  }
  sql += ")";
  sql += t->storage;
  for (const Index& index : t->indexes) {
    // Each index statement follows with a single blank; IndexStatement's own trailing blank
    // separates it from " end".
    sql.append(" ").append(IndexStatement(index.name, table, index.columns));
  }
  sql += " end";
  return sql;
}

}  // namespace

std::string CreationStatement(std::string_view name) {
  const TableDef* t = FindTable(name);
  // A name outside Tables(), including either back-office table, yields an empty statement.
  if (t == nullptr) return "";
  return BuildCreation(t);
}

// Starts true and only ever turns false. A failing table does not stop the loop, so later tables
// are still attempted.
bool CREARTABLAS(const Context& ctx, const OperatorMessage& report) {
  bool all = true;
  for (const TableDef& t : Tables()) {
    std::string error;
    if (EJECUTESQL(ctx, CreationStatement(t.name), &error)) continue;
    all = false;
    // An empty std::function tests false, so callers may pass no reporter and failures are then
    // only reflected in the result.
    if (report)
      report("fallo al crear tabla " + std::string(t.name) + "\n" + error);
  }
  return all;
}

// The trimmed, upper-cased name goes inside single quotes in the procedure call; every IndexInfo
// carries that upper-cased form as its table. `found` tells whether a first row exists, and each
// later row is fetched by SKIPSQL, which returns 1 while rows remain.
std::vector<IndexInfo> SQLINDICES(const Context& ctx, std::string_view table) {
  std::string upper = Upper1252(Trim(table));
  std::vector<IndexInfo> indexes;
  RecordArray rows;
  bool found = false;
  Cursor cursor = CREARCURSOR(
      ctx, &rows, "EXECUTE sp_MShelpindex '" + upper + "',NULL,1 ", &found);
  bool has_row = found;
  while (has_row) {
    IndexInfo info;
    info.table = upper;
    info.name = Trim(VCC(rows, "NAME").text());
    info.id = static_cast<int>(VCC(rows, "INDID").number());
    // Reads INDCOL1 to INDCOL16 and stops at the first one the result lacks. Blank entries are
    // skipped, so an index on A and C with INDCOL2 blank gives "A,C".
    for (int i = 1; i <= 16; ++i) {
      int at = rows.Find("INDCOL" + std::to_string(i));
      if (at < 0) break;
      std::string column = Trim(VCC(rows, rows.entry(at).name).text());
      if (column.empty()) continue;
      if (!info.columns.empty()) info.columns += ",";
      info.columns += column;
    }
    // Names with "_WA_" are automatic statistics listed by the procedure; they are dropped so
    // HasIndex never matches them.
    if (info.name.find("_WA_") == std::string::npos) {
      indexes.push_back(std::move(info));
    }
    has_row = SKIPSQL(cursor, &rows) == 1;
  }
  // Released once the loop ends, including when no row was found.
  LIBERACURSOR(cursor);
  return indexes;
}

namespace {

// Exact, case-sensitive comparison of names, so "ix_pdagps_1" does not match "IX_PDAGPS_1".
bool HasIndex(const std::vector<IndexInfo>& indexes, std::string_view name) {
  for (const IndexInfo& index : indexes) {
    if (index.name == name) return true;
  }
  return false;
}

// One table's block of the upgrade: its structure is read once, at the
// start, and each missing column is added.
class TableUpgrade {
 public:
  // The structure is read here only and is never refreshed after Run. A column added through this
  // object stays invisible to its later checks; a fresh TableUpgrade is needed to see it.
  TableUpgrade(const Context& ctx, std::string_view table)
      : ctx_(ctx), table_(table) {
    TOPSQL(ctx_, table_, &structure_);
  }

  const RecordArray& structure() const { return structure_; }

  // "ALTER TABLE <table> ADD <definition>" when `name` is missing.
  void Add(std::string_view name, std::string_view definition) {
    // The existence check against the snapshot is what makes repeated upgrades issue no ALTER for
    // columns already present.
    if (EXISTECAMPO(name, structure_)) return;
    Run("ALTER TABLE " + table_ + " ADD " + std::string(name) + " " +
        std::string(definition));
  }

  // Adds each of `names` with its type from the table's creation.
  void AddAsCreated(std::initializer_list<const char*> names) {
    // table_ must name one of Tables(), because the result is dereferenced without a check.
    const TableDef* t = FindTable(table_);
    for (const char* name : names) {
      std::string column = ColumnDefinition(*t, name);
      // Skips the name and its blank: "LINEAS int NULL" leaves "int NULL", which becomes "ALTER
      // TABLE PDAENCA ADD LINEAS int NULL".
      Add(name,
          std::string_view(column).substr(std::string_view(name).size() + 1));
    }
  }

  // The statement's outcome is not read, so a failed ALTER leaves the block to carry on with its
  // next step.
  void Run(const std::string& sql) { EJECUTESQL(ctx_, sql); }

  const std::string& name() const { return table_; }
  const Context& context() const { return ctx_; }

 private:
  // Held by reference, so each object is confined to a block of UpgradeSchema that ends before the
  // context could go away.
  const Context& ctx_;
  std::string table_;
  RecordArray structure_;
};

// Widens `column` to `definition` (of `width` characters) when it is
// narrower; rows are kept. `index` (on that column alone) is dropped first
// and made again.
void Widen(TableUpgrade* t, const char* column, int width,
           const char* definition, const char* index) {
  // A reported width of 0, or one already at least `width`, leaves the column untouched. For
  // example a width of 40 against 64 is widened, and 64 is not.
  int now = LARGOCAMPO(column, t->structure());
  if (now == 0 || now >= width) return;
  const std::string& table = t->name();
  // The index list is queried only when an index name was given, and the drop and rebuild happen
  // only if that index actually exists.
  bool has_index =
      index != nullptr && HasIndex(SQLINDICES(t->context(), table), index);
  std::string sql = "DROP INDEX [";
  // For IDDATO on PDAPAG this runs "DROP INDEX [IX_PDAPAG] ON [PDAPAG]" before the ALTER.
  if (has_index) t->Run(sql.append(index).append("] ON [").append(table) + "]");
  sql = "ALTER TABLE ";
  t->Run(sql.append(table)
             .append(" ALTER COLUMN ")
             .append(column)
             .append(" ")
             .append(definition));
  if (has_index) {
    std::string columns = "[";
    // The index is rebuilt on the single bracketed column, e.g. "[IDDATO]", after the column has
    // been altered.
    t->Run(IndexStatement(index, table, columns.append(column).append("]")));
  }
}

}  // namespace

bool PdapagKeyIsIdentity(const Context& ctx) {
  RecordArray rows;
  bool found = false;
  // The probe returns a single row holding a single value.
  Cursor cursor = CREARCURSOR(
      ctx, &rows,
      "SELECT COLUMNPROPERTY(OBJECT_ID('PDAPAG'),'IDPDAPAG','IsIdentity') "
      "AS IDENTIDAD",
      &found);
  const Value& value = VCC(rows, "IDENTIDAD");
  // The value may come back as a number or as text, so both forms are compared with 1; without a
  // row the result is false.
  bool identity = found && (value.is_number() ? value.number() == 1
                                              : VAL(value.text()) == 1);
  LIBERACURSOR(cursor);
  return identity;
}

// Each block reads its table's structure just before changing it. Later blocks depend on earlier
// ones only through the database itself.
void UpgradeSchema(Context* ctx) {
  {
    TableUpgrade t(*ctx, "PDAENCA");
    t.Add("IDPDAENCA", "INT IDENTITY (1, 1) NOT NULL");
    t.AddAsCreated({"LINEAS",    "VALIDO",    "MODALIDAD", "HORAINI",
                    "HORAFIN",   "POSICION",  "ESTULTSIN", "FECULTSIN",
                    "HORULTSIN", "TPOGRAB",   "TPOPROTRA", "OBSCARAC",
                    "MOVILOBS",  "EVENCARAC", "MOVILEVEN", "FEER",
                    "EMPRESA",   "TOTBYTES",  "MOVILOCC",  "VERSION",
                    "RETIRADOR", "NUMOCC"});
    // Works from the snapshot taken at the block's start, e.g. a reported width of 3 leads to
    // CHAR(10).
    if (LARGOCAMPO("SUENDO", t.structure()) < 10) {
      t.Run("ALTER TABLE PDAENCA ALTER COLUMN SUENDO CHAR(10) NULL");
    }
    t.AddAsCreated({"PR130", "PR131", "PR132", "PR133", "PR134", "PR140",
                    "KOFUPR130", "KOFUPR131", "KOFUPR132", "KOFUPR133",
                    "KOFUPR134", "KOFUPR140"});
  }
  {
    // Orders accepted before keep NULL, and the plain acceptance text.
    TableUpgrade t(*ctx, "PDAENCA");
    // This new TableUpgrade re-reads PDAENCA, so its check sees every column the block above
    // added.
    t.AddAsCreated({"RESPUESTA"});
  }
  {
    TableUpgrade t(*ctx, "PDADETA");
    t.Add("NOKOPR", "varchar(50) NULL");
    t.Add("IDPDADETA", "INT IDENTITY (1, 1) NOT NULL");
    t.AddAsCreated({"IDPDAENCA", "UDTRPR", "CAPRCO2", "VALIDO", "DCTOVEN",
                    "TIPOLECTO", "LINFINAL"});
    // Read once for the three checks below. The names created in between differ from one another,
    // so the stale list cannot cause a duplicate.
    std::vector<IndexInfo> indexes = SQLINDICES(*ctx, "PDADETA");
    if (!HasIndex(indexes, "IX2_PDADETA")) {
      t.Run(IndexStatement("IX2_PDADETA", "PDADETA", "[FEEMLI],[VALIDO]"));
    }
    // IX_PDADETA_1 covers the same columns in installations made by the
    // creation statement.
    if (!HasIndex(indexes, "IX3_PDADETA") &&
        !HasIndex(indexes, "IX_PDADETA_1")) {
      t.Run(IndexStatement("IX3_PDADETA", "PDADETA",
                           "[KOPR],[BOSULIDO],[VALIDO]"));
    }
    if (!HasIndex(indexes, "IX4_PDADETA")) {
      t.Run(IndexStatement("IX4_PDADETA", "PDADETA", "[IDPDAENCA]"));
    }
  }
  {
    TableUpgrade t(*ctx, "PDALINEA");
    // Any reported width under 500 is altered to VARCHAR(500) NULL, keeping the rows.
    if (LARGOCAMPO("LINEA", t.structure()) < 500) {
      t.Run("ALTER TABLE PDALINEA ALTER COLUMN LINEA VARCHAR(500) NULL");
    }
  }
  {
    TableUpgrade t(*ctx, "PDALOG");
    t.AddAsCreated(
        {"FECHAGPS", "ANTCELDA", "ANTPAIS", "ANTRED", "ANTLAC", "BATERIA"});
    // Journals made with whole-degree positions keep their rows; the
    // columns are widened so that new positions keep six decimals.
    for (const char* column : {"LATITUD", "LONGITUD"}) {
      // A negative position means the column is absent, and then nothing is altered.
      int at = t.structure().Find(column);
      if (at >= 0 &&
          t.structure().entry(static_cast<size_t>(at)).decimals < 6) {
        t.Run("ALTER TABLE PDALOG ALTER COLUMN " + std::string(column) +
              " decimal(18, 6) NULL");
      }
    }
    // The journal is never pruned; the sign-in listing (VKM) reads only its
    // sign-in rows, per seller, and must not scan the rest.
    if (!HasIndex(SQLINDICES(*ctx, "PDALOG"), "IX_PDALOG_ACCION")) {
      t.Run(IndexStatement("IX_PDALOG_ACCION", "PDALOG",
                           "[ACCION],[VENDEDOR],[FECHA],[IDPDALOG]"));
    }
  }
  {
    TableUpgrade t(*ctx, "PDAMAQ");
    t.AddAsCreated({"BT1", "BT2", "SISTEMA"});
  }
  {
    TableUpgrade t(*ctx, "PDALOCE");
    t.AddAsCreated({"SISTEMA", "CONTENEDOR"});
    // The finishing date and seconds of a work record.
    t.Add("FETERACC", "datetime NULL");
    t.Add("HORATER", "int NULL");
  }
  {
    TableUpgrade t(*ctx, "VENDEDORYNOTA");
    t.AddAsCreated({"PREFIJO"});
    std::vector<IndexInfo> indexes = SQLINDICES(*ctx, "VENDEDORYNOTA");
    // Despite the PK_ prefix these are plain indexes made by CREATE INDEX, not constraints.
    if (!HasIndex(indexes, "PK_VENDEDORYNOTA_2")) {
      t.Run(IndexStatement("PK_VENDEDORYNOTA_2", "VENDEDORYNOTA",
                           "[VENDEDOR],[NUMERONVV]"));
    }
    if (!HasIndex(indexes, "PK_VENDEDORYNOTA_3")) {
      t.Run(IndexStatement("PK_VENDEDORYNOTA_3", "VENDEDORYNOTA",
                           "[VENDEDOR],[NUMEROFCV]"));
    }
  }
  {
    RecordArray structure;
    TOPSQL(*ctx, "TABIMPR", &structure);
    // TABIMPR is not one of the server's own tables and is only inspected here, never changed.
    ctx->tabimpr_sin_noaplicen = !EXISTECAMPO("NOAPLICEN", structure);
  }
  {
    // A web request's key row: the order number, the command, a digest of
    // its data and its reply, so a resend gets the first answer and a
    // reused key is told apart. Shops' keys are texts of up to 64
    // characters.
    TableUpgrade t(*ctx, "PDAUUID");
    t.AddAsCreated({"NUDO", "CONSULTA", "DATOSSHA", "RESPUESTA"});
    // No index is named, so no drop or rebuild happens around this ALTER.
    Widen(&t, "UUID", 64, "varchar(64) NOT NULL", nullptr);
  }
  for (const char* table : {"PDAPAG", "PDAPAGD"}) {
    // The payment's key, as long as a shop's. The index on it is rebuilt
    // around the change: SQL Server alters no indexed char column.
    TableUpgrade t(*ctx, table);
    // Gives IX_PDAPAG and IX_PDAPAGD, the same names BuildCreation gives these tables' indexes.
    std::string index = std::string("IX_") + table;
    Widen(&t, "IDDATO", 64, "char(64) NULL", index.c_str());
  }
  // Probed after the widenings and stored for later readers of the context.
  ctx->pdapag_identity = PdapagKeyIsIdentity(*ctx);
  {
    TableUpgrade t(*ctx, "PDATAREA");
    // These columns are given explicit types; SISTEMA is not part of PDATAREA's definition, so
    // AddAsCreated could not supply one.
    t.Add("MENORCANT", "BIT NULL DEFAULT (0)");
    t.Add("MAYORCANT", "BIT NULL DEFAULT (0)");
    t.Add("SISTEMA", "char(20) NULL DEFAULT ('')");
  }
  {
    // What a counted line of a work record holds.
    TableUpgrade t(*ctx, "PDALOCD");
    // None of these columns is in PDALOCD's definition, so each carries its own type.
    t.Add("KOPR", "char(13) NULL");
    t.Add("UNIDAD", "char(2) NULL");
    t.Add("CANTIDAD", "float NULL");
    t.Add("KOZO", "varchar(20) NULL");
    t.Add("OBS", "varchar(50) NULL");
  }
  for (const TableDef& def : BackOfficeTables()) {
    // A table that cannot be read is created (the statement itself tests
    // that it is missing); one that exists is kept as it is, apart from
    // coordinates stored without decimals, which are widened.
    TableUpgrade t(*ctx, def.name);
    if (t.structure().empty()) {
      // FindTable does not know these tables, so the definition is handed to BuildCreation
      // directly. Its own existence test guards against a table that merely failed to be read.
      t.Run(BuildCreation(&def));
      continue;
    }
    // Only PDACELL holds coordinates; other existing back-office tables are left as they are.
    if (std::string_view(def.name) != "PDACELL") continue;
    for (const char* column : {"LATITUD", "LONGITUD"}) {
      int at = t.structure().Find(column);
      if (at >= 0 &&
          t.structure().entry(static_cast<size_t>(at)).decimals < 6) {
        // E.g. a LATITUD reported with 0 decimals becomes decimal(18, 6) NULL.
        t.Run("ALTER TABLE PDACELL ALTER COLUMN " + std::string(column) +
              " decimal(18, 6) NULL");
      }
    }
  }
  {
    // PDAFOBO is not among the defined tables, and its columns are only ever added here.
    TableUpgrade t(*ctx, "PDAFOBO");
    t.Add("UDTRPR", "INT NULL DEFAULT (0)");
    t.Add("ARCHIRST", "CHAR(8) NULL DEFAULT ('')");
    t.Add("IDRST", "INT NULL DEFAULT (0)");
  }
  {
    // The same name also appears spelled out inside the statement below, so both must change
    // together or the check never matches and creation is attempted again at every run.
    constexpr char kMaeenIndex[] = "sugerido_para_mejorar_sincronizacion";
    if (!HasIndex(SQLINDICES(*ctx, "MAEEN"), kMaeenIndex)) {
      EJECUTESQL(*ctx,
                 "CREATE NONCLUSTERED INDEX [sugerido_para_mejorar_"
                 "sincronizacion] ON [dbo].[MAEEN] ([KOFUEN],[TIEN]) INCLUDE "
                 "([KOEN],[RTEN],[SUEN],[NOKOEN],[ZOEN],[LVEN],[BLOQUEADO],"
                 "[DIACOBRA],[RUTALUN],[RUTAMAR],[RUTAMIE],[RUTAJUE],"
                 "[RUTAVIE],[RUTASAB],[RUTADOM]) ON [PRIMARY] ");
    }
  }
  // Last, so that the indexes made above are counted too.
  if (ctx->odbc != nullptr) ctx->odbc->UpdateStatistics();
}

}  // namespace kelmar
