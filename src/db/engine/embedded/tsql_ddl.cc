// CREATE, ALTER and DROP: T-SQL table and index definitions as SQLite's.
#include <cctype>
#include <cstdlib>
#include <utility>

#include "db/engine/embedded/collation.h"
#include "db/engine/embedded/tsql_internal.h"
#include "db/engine/embedded/tsql_translator.h"

namespace kelmar {
namespace tsql {

// Declared ahead because ParseColumn calls DefaultSql and TranslateAlter calls AddColumn before
// their definitions.
Status DefaultSql(const TableColumn& c, Nodes expr, std::string* out);
Status AddColumn(const Nodes& d, TsqlStep* step);

// A column definition of CREATE TABLE or ALTER TABLE.
Status ParseColumn(const Nodes& d, TableColumn* c, bool* primary_key,
                   bool* unique, int64_t* seed) {
  // A definition needs at least a name and a type name; the error quotes the first token, or '('
  // for an empty item.
  if (d.size() < 2 || !IsName(d[0]) || !IsName(d[1])) {
    std::string near = d.empty() ? std::string("(") : NodeSql(d[0]);
    return Status::Error("Incorrect syntax near '" + near + "'.");
  }
  c->name = ObjectName(d[0].tok);
  // The type name is lower-cased and a following group is appended in parentheses, so a length or
  // precision becomes part of the text ParseTsqlType reads.
  std::string type = AsciiLower(ObjectName(d[1].tok));
  size_t i = 2;
  if (IsGroupAt(d, i)) {
    type += '(';
    type += TypeText(d[i].kids);
    type += ')';
    ++i;
  }
  c->type = ParseTsqlType(type);
  if (c->type.kind == TsqlType::kUnknown)
    return Status::Error(
        "Column, parameter, or variable #1: Cannot find data type " + type +
        ".");
  // The canonical type text is what SqliteColumnDefinition writes as the SQLite column's type.
  c->declared = CanonicalTypeText(c->type);
  while (i < d.size()) {
    const Node& n = d[i];
    if (IsWord(n, "IDENTITY")) {
      c->identity = true;
      ++i;
      if (IsGroupAt(d, i)) {
        const Nodes& k = d[i].kids;
        // Only the seed is read, and only when the group's first token is a number: IDENTITY(100,
        // 1) sets it to 100. The increment is skipped with the group.
        if (!k.empty() && k[0].kind == Node::kTok &&
            k[0].tok.kind == TsqlToken::kNumber)
          *seed = std::atoll(k[0].tok.text.c_str());
        ++i;
      }
    } else if (IsWord(n, "NOT") && IsWordAt(d, i + 1, "NULL")) {
      c->not_null = true;
      i += 2;
    } else if (IsWord(n, "NULL") || IsWord(n, "ROWGUIDCOL") ||
               IsWord(n, "CLUSTERED") || IsWord(n, "NONCLUSTERED")) {
      ++i;
    } else if (IsWord(n, "CONSTRAINT") || IsWord(n, "COLLATE")) {
      i += 2;
    } else if (IsWord(n, "DEFAULT")) {
      ++i;
      size_t b = i;
      if (i < d.size() && (IsOp(d[i], "-") || IsOp(d[i], "+"))) ++i;
      if (i < d.size()) ++i;
      if (IsGroupAt(d, i) && (d[i - 1].kind == Node::kTok &&
                              d[i - 1].tok.kind == TsqlToken::kName))
        ++i;
      Nodes expr(d.begin() + b, d.begin() + i);
      Status st = DefaultSql(*c, expr, &c->default_sql);
      if (!st.ok()) return st;
    } else if (IsWord(n, "PRIMARY") && IsWordAt(d, i + 1, "KEY")) {
      *primary_key = true;
      i += 2;
    } else if (IsWord(n, "UNIQUE")) {
      *unique = true;
      ++i;
    } else if (IsWord(n, "CHECK") || IsWord(n, "REFERENCES")) {
      // CHECK (expr) and REFERENCES T (cols) are skipped, word and next token plus a group if one
      // follows; neither is enforced.
      i += 2;
      if (IsGroupAt(d, i)) ++i;
    } else {
      return Status::Error("Incorrect syntax near '" + NodeSql(n) + "'.");
    }
  }
  return Status::OK();
}

// SQLite's DEFAULT text for a T-SQL default: literals are stored as the
// column stores values ('' is blank-padded in char(n), 0 in a number).
Status DefaultSql(const TableColumn& c, Nodes expr, std::string* out) {
  // Redundant parentheses are peeled, so DEFAULT ((0)) is read as 0.
  while (expr.size() == 1 && expr[0].kind == Node::kGroup) {
    Nodes inner = expr[0].kids;
    expr = std::move(inner);
  }
  if (expr.empty()) return Status::Error("Incorrect syntax near 'DEFAULT'.");
  // DEFAULT NULL leaves default_sql empty, which SqliteColumnDefinition writes as no DEFAULT
  // clause at all.
  if (expr.size() == 1 && IsWord(expr[0], "NULL")) {
    out->clear();
    return Status::OK();
  }
  if (expr.size() == 1 && expr[0].kind == Node::kTok &&
      expr[0].tok.kind == TsqlToken::kString) {
    std::string text = expr[0].tok.text;
    std::string value;
    // The outer quotes are dropped and each doubled quote collapses to one: 'it''s' gives it's.
    for (size_t k = 1; k + 1 < text.size(); ++k) {
      value += text[k];
      if (text[k] == '\'') ++k;
    }
    switch (c.type.kind) {
      case TsqlType::kChar:
        // A char(n) default is padded to n, so 'a' in char(3) is stored as 'a  ', matching how the
        // column stores values.
        if (static_cast<int>(value.size()) < c.type.length)
          value.append(c.type.length - value.size(), ' ');
        *out = QuoteText(value);
        return Status::OK();
      case TsqlType::kInt:
      case TsqlType::kBit:
      case TsqlType::kFloat:
      case TsqlType::kDecimal: {
        char* end = nullptr;
        double d = std::strtod(value.c_str(), &end);
        bool blank = value.find_first_not_of(' ') == std::string::npos;
        // The whole text must parse as a number: '12' passes, '12a' and '12 ' fail. Blank text
        // gives 0; int and bit keep the truncated value, so '2.7' gives 2, while float keeps the
        // text as written.
        if (!blank && (end == value.c_str() || *end)) {
          return Status::Error(
              "Conversion failed when converting the varchar value '" + value +
              "' to data type " + c.type.base + ".");
        }
        *out = blank ? "0"
                     : (c.type.kind == TsqlType::kFloat
                            ? value
                            : std::to_string(static_cast<int64_t>(d)));
        // A decimal keeps the digits as written rather than the truncated whole number.
        if (c.type.kind == TsqlType::kDecimal && !blank) *out = value;
        return Status::OK();
      }
      // Other column types keep the literal as it stands, quotes and doubled quotes included.
      default:
        *out = text;
        return Status::OK();
    }
  }
  // Any other default is translated like an expression; a bare number stays as it is, a unary
  // minus is written as the sign and its operand, and anything else is wrapped in parentheses.
  Status st = RewriteExpression(expr);
  if (!st.ok()) return st;
  std::string sql = Serialize(expr);
  if (expr.size() == 1 && expr[0].kind == Node::kTok &&
      expr[0].tok.kind == TsqlToken::kNumber) {
    *out = sql;
  } else if (expr.size() == 2 && IsOp(expr[0], "-")) {
    // Built in two steps: GCC 12 warns falsely on "-" + a string here.
    *out = "-";
    *out += NodeSql(expr[1]);
  } else {
    *out = "(" + sql + ")";
  }
  return Status::OK();
}

// Each comma item contributes its first name, quoted, plus DESC when it follows; ASC and items not
// starting with a name are dropped.
std::string KeyColumns(const Nodes& g) {
  std::string cols;
  for (const Nodes& item : SplitCommas(g, 0, g.size())) {
    if (item.empty() || !IsName(item[0])) continue;
    if (!cols.empty()) cols += ",";
    cols += QuoteName(ObjectName(item[0].tok));
    if (item.size() > 1 && IsWord(item[1], "DESC")) cols += " DESC";
  }
  return cols;
}

// SQLite index names are shared by the whole schema, so the table name is prefixed to keep equal
// index names on two tables apart; DROP INDEX rebuilds the same name.
std::string IndexName(const std::string& table, const std::string& name) {
  return QuoteName(table + "." + name);
}

// A table constraint (PRIMARY KEY or UNIQUE) becomes a named unique index
// so that sp_MShelpindex can report the constraint's name.
Status TableConstraint(const std::string& table, const Nodes& d,
                       std::vector<std::string>* indexes) {
  size_t i = 0;
  std::string name;
  if (IsWord(d[0], "CONSTRAINT")) {
    if (d.size() < 2 || !IsName(d[1]))
      return Status::Error("Incorrect syntax near 'CONSTRAINT'.");
    name = ObjectName(d[1].tok);
    i = 2;
  }
  bool pk = IsWordAt(d, i, "PRIMARY") && IsWordAt(d, i + 1, "KEY");
  bool unique = IsWordAt(d, i, "UNIQUE");
  // Constraints other than PRIMARY KEY and UNIQUE are accepted and produce no SQL.
  if (!pk && !unique) return Status::OK();  // CHECK, FOREIGN KEY: not kept
  i += pk ? 2 : 1;
  if (IsWordAt(d, i, "CLUSTERED") || IsWordAt(d, i, "NONCLUSTERED")) ++i;
  if (!IsGroupAt(d, i)) return Status::Error("Incorrect syntax near 'KEY'.");
  // An unnamed constraint on table T is named PK__T or UQ__T.
  if (name.empty()) name = (pk ? "PK__" : "UQ__") + table;
  indexes->push_back("CREATE UNIQUE INDEX " + IndexName(table, name) + " ON " +
                     QuoteName(table) + " (" + KeyColumns(d[i].kids) + ")");
  return Status::OK();
}

// Handles CREATE VIEW, CREATE TABLE and CREATE [UNIQUE] [CLUSTERED|NONCLUSTERED] INDEX; anything
// else is a syntax error.
Status TranslateCreate(Nodes& s, TsqlStep* step) {
  step->schema_change = true;
  size_t i = 1;
  if (IsWordAt(s, i, "VIEW")) {
    //   CREATE VIEW V [(cols)] AS SELECT ...   stays a view, its SELECT
    //   translated like any other; SQLite keeps the translated text.
    size_t as = i + 2;
    if (IsGroupAt(s, as)) ++as;
    if (as >= s.size() || !IsName(s[i + 1]) || !IsWord(s[as], "AS") ||
        !IsWordAt(s, as + 1, "SELECT"))
      return Status::Error("Incorrect syntax near 'VIEW'.");
    std::string head = "CREATE VIEW " + QuoteName(ObjectName(s[i + 1].tok));
    // as equal to i + 3 means a column list stood between the name and AS; it is copied unchanged.
    if (as == i + 3) head += " " + NodeSql(s[i + 2]);
    Nodes body(s.begin() + as + 1, s.end());
    Status st = RewriteExpression(body);
    if (!st.ok()) return st;
    step->sql.push_back(head + " AS " + Serialize(body));
    return Status::OK();
  }
  if (IsWordAt(s, i, "TABLE")) {
    if (i + 2 >= s.size() || !IsName(s[i + 1]) || !IsGroupAt(s, i + 2))
      return Status::Error("Incorrect syntax near 'TABLE'.");
    std::string table = ObjectName(s[i + 1].tok);
    // A name starting with '#' becomes a TEMP table, and its sequence row later goes to
    // temp.sqlite_sequence.
    bool temp = !table.empty() && table[0] == '#';
    std::vector<std::string> defs, indexes;
    int identities = 0;
    int64_t seed = 1;
    const Nodes& body = s[i + 2].kids;
    for (const Nodes& d : SplitCommas(body, 0, body.size())) {
      if (d.empty()) return Status::Error("Incorrect syntax near ','.");
      if (IsWord(d[0], "CONSTRAINT") || IsWord(d[0], "PRIMARY") ||
          IsWord(d[0], "UNIQUE") || IsWord(d[0], "FOREIGN") ||
          IsWord(d[0], "CHECK")) {
        Status st = TableConstraint(table, d, &indexes);
        if (!st.ok()) return st;
        continue;
      }
      TableColumn c;
      bool pk = false, unique = false;
      Status st = ParseColumn(d, &c, &pk, &unique, &seed);
      if (!st.ok()) return st;
      if (c.identity) ++identities;
      // A column-level PRIMARY KEY or UNIQUE on column C of table T becomes a unique index named
      // PK__T__C or UQ__T__C.
      if (pk || unique) {
        indexes.push_back(
            "CREATE UNIQUE INDEX " +
            IndexName(table, (pk ? "PK__" : "UQ__") + table + "__" + c.name) +
            " ON " + QuoteName(table) + " (" + QuoteName(c.name) + ")");
      }
      defs.push_back(SqliteColumnDefinition(c));
    }
    // Counted over all columns first, so two IDENTITY columns fail before any SQL is emitted.
    if (identities > 1)
      return Status::Error("Multiple identity columns specified for table '" +
                           table +
                           "'. Only one identity column per table is allowed.");
    std::string create = std::string("CREATE ") + (temp ? "TEMP " : "") +
                         "TABLE " + QuoteName(table) + " (";
    for (size_t k = 0; k < defs.size(); ++k)
      create += (k ? ", " : "") + defs[k];
    step->sql.push_back(create + ")");
    // Indexes follow the CREATE TABLE so their table exists when they run.
    for (std::string& ix : indexes) step->sql.push_back(std::move(ix));
    // AUTOINCREMENT hands out one more than the sequence row, so storing seed - 1 makes the first
    // row get the seed: IDENTITY(100, 1) stores 99. A seed of 1 needs no row.
    if (identities && seed != 1) {
      step->sql.push_back("INSERT INTO " + std::string(temp ? "temp." : "") +
                          "sqlite_sequence (name, seq) VALUES (" +
                          QuoteText(table) + "," + std::to_string(seed - 1) +
                          ")");
    }
    return Status::OK();
  }
  bool unique = false;
  // Sets the flag and advances past UNIQUE in one statement.
  if (IsWordAt(s, i, "UNIQUE")) unique = true, ++i;
  if (IsWordAt(s, i, "CLUSTERED") || IsWordAt(s, i, "NONCLUSTERED")) ++i;
  if (IsWordAt(s, i, "INDEX")) {
    if (i + 4 > s.size() || !IsName(s[i + 1]) || !IsWordAt(s, i + 2, "ON") ||
        !IsName(s[i + 3]) || !IsGroupAt(s, i + 4))
      return Status::Error("Incorrect syntax near 'INDEX'.");
    std::string table = ObjectName(s[i + 3].tok);
    step->sql.push_back(std::string("CREATE ") + (unique ? "UNIQUE " : "") +
                        "INDEX " + IndexName(table, ObjectName(s[i + 1].tok)) +
                        " ON " + QuoteName(table) + " (" +
                        KeyColumns(s[i + 4].kids) + ")");
    return Status::OK();
  }
  return Status::Error("Incorrect syntax near 'CREATE'.");
}

Status TranslateAlter(Nodes& s, TsqlStep* step) {
  // Five tokens at least, so s[3] and s[4] can be read below; the table is recorded for every
  // ALTER form.
  if (!IsWordAt(s, 1, "TABLE") || s.size() < 5 || !IsName(s[2]))
    return Status::Error("Incorrect syntax near 'ALTER'.");
  std::string table = ObjectName(s[2].tok);
  step->schema_change = true;
  step->table = table;
  if (IsWord(s[3], "ADD")) {
    if (IsWord(s[4], "CONSTRAINT") || IsWord(s[4], "PRIMARY") ||
        IsWord(s[4], "UNIQUE")) {
      Nodes d(s.begin() + 4, s.end());
      return TableConstraint(table, d, &step->sql);
    }
    // ALTER TABLE T ADD A int, B int becomes a block of two add-column steps, each carrying T and
    // run in order.
    std::vector<Nodes> items = SplitCommas(s, 4, s.size());
    if (items.size() == 1) return AddColumn(items[0], step);
    // Several columns: one step each, run in order.
    step->kind = TsqlStep::kBlock;
    for (const Nodes& d : items) {
      TsqlStep sub;
      sub.table = table;
      sub.schema_change = true;
      Status st = AddColumn(d, &sub);
      if (!st.ok()) return st;
      step->then_steps.push_back(std::move(sub));
    }
    return Status::OK();
  }
  // The new definition is parsed into step->column; its PRIMARY KEY, UNIQUE and seed results are
  // not used here.
  if (IsWord(s[3], "ALTER") && IsWordAt(s, 4, "COLUMN")) {
    Nodes d(s.begin() + 5, s.end());
    bool pk = false, unique = false;
    int64_t seed = 1;
    Status st = ParseColumn(d, &step->column, &pk, &unique, &seed);
    if (!st.ok()) return st;
    step->kind = TsqlStep::kAlterColumn;
    return Status::OK();
  }
  // Only a single column can be dropped, so the statement must be exactly six tokens.
  if (IsWord(s[3], "DROP") && IsWordAt(s, 4, "COLUMN") && s.size() == 6 &&
      IsName(s[5])) {
    step->sql.push_back("ALTER TABLE " + QuoteName(table) + " DROP COLUMN " +
                        QuoteName(ObjectName(s[5].tok)));
    return Status::OK();
  }
  return Status::Error("Incorrect syntax near '" + table + "'.");
}

Status AddColumn(const Nodes& d, TsqlStep* step) {
  bool pk = false, unique = false;
  int64_t seed = 1;
  Nodes def = d;
  // The optional COLUMN word is removed so ParseColumn sees the name first.
  if (IsWordAt(def, 0, "COLUMN")) def.erase(def.begin());
  Status st = ParseColumn(def, &step->column, &pk, &unique, &seed);
  if (!st.ok()) return st;
  step->kind = TsqlStep::kAddColumn;
  return Status::OK();
}

Status TranslateDrop(Nodes& s, TsqlStep* step) {
  step->schema_change = true;
  if (IsWordAt(s, 1, "VIEW")) {
    std::vector<Nodes> names = SplitCommas(s, 2, s.size());
    for (const Nodes& n : names) {
      if (n.size() != 1 || !IsName(n[0]))
        return Status::Error("Incorrect syntax near 'VIEW'.");
      step->sql.push_back("DROP VIEW " + QuoteName(ObjectName(n[0].tok)));
    }
    return Status::OK();
  }
  if (IsWordAt(s, 1, "TABLE")) {
    std::vector<Nodes> names = SplitCommas(s, 2, s.size());
    if (names.empty() || names[0].size() != 1 || !IsName(names[0][0]))
      return Status::Error("Incorrect syntax near 'TABLE'.");
    // One table fills this step; with several names the step is replaced by a block of one drop
    // per table, each name checked in turn.
    step->kind = TsqlStep::kDropTable;
    step->table = ObjectName(names[0][0].tok);
    if (names.size() > 1) {
      // DROP TABLE A, B: one drop after the other.
      TsqlStep all;
      all.kind = TsqlStep::kBlock;
      for (const Nodes& n : names) {
        if (n.size() != 1 || !IsName(n[0]))
          return Status::Error("Incorrect syntax near ','.");
        TsqlStep d;
        d.kind = TsqlStep::kDropTable;
        d.schema_change = true;
        d.table = ObjectName(n[0].tok);
        all.then_steps.push_back(std::move(d));
      }
      *step = std::move(all);
    }
    return Status::OK();
  }
  // DROP INDEX I ON T and DROP INDEX T.I both resolve to the table-prefixed name IndexName gave at
  // creation.
  if (IsWordAt(s, 1, "INDEX") && s.size() >= 3 && IsName(s[2])) {
    std::vector<size_t> parts = MeaningfulParts(s[2].tok);
    std::string table, index;
    if (s.size() == 5 && IsWord(s[3], "ON") && IsName(s[4])) {
      table = ObjectName(s[4].tok);
      index = ObjectName(s[2].tok);
    } else if (parts.size() == 2) {
      table = s[2].tok.parts[parts[0]];
      index = s[2].tok.parts[parts[1]];
    } else {
      return Status::Error("Incorrect syntax near 'INDEX'.");
    }
    step->sql.push_back("DROP INDEX " + IndexName(table, index));
    return Status::OK();
  }
  return Status::Error("Incorrect syntax near 'DROP'.");
}

}  // namespace tsql

// An empty default counts as literal, as do text starting with a quote, a sign, a dot or a digit,
// and NULL; a parenthesized expression does not.
bool DefaultIsLiteral(const std::string& sql) {
  if (sql.empty()) return true;
  unsigned char c = static_cast<unsigned char>(sql[0]);
  return c == '\'' || c == '-' || c == '+' || c == '.' || std::isdigit(c) ||
         SameName(sql, "NULL");
}

std::string SqliteColumnDefinition(const TableColumn& c) {
  std::string def = QuoteName(c.name) + " ";
  // An identity column becomes SQLite's autoincrement key, dropping its declared type, collation
  // and default.
  if (c.identity) return def + "INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL";
  def += c.declared;
  // Every text column gets kTextCollation, so comparisons on it use that collation.
  if (c.type.IsText()) def += std::string(" COLLATE ") + kTextCollation;
  if (c.not_null) def += " NOT NULL";
  if (!c.default_sql.empty()) {
    // SQLite reports an expression default without its parentheses.
    def += DefaultIsLiteral(c.default_sql) ? " DEFAULT " + c.default_sql
                                           : " DEFAULT (" + c.default_sql + ")";
  }
  return def;
}

}  // namespace kelmar
