/*
 * Turns a T-SQL batch into TsqlStep records for the embedded engine. TranslateTsql lexes the text
 * and builds a node tree in which parentheses become group nodes. A Translator then walks the
 * top-level nodes with one shared index: ParseList loops over statements, and ParseOne handles IF,
 * BEGIN blocks and transaction words itself. For any other statement, StatementEnd cuts it off and
 * TranslateSimple sends it to a translator chosen by its first word. A statement that fails to
 * translate becomes a kFail step instead of stopping the batch. Lookups through TableLookup decide
 * whether a write is deferred, checked against a column's type or unfolded through a view.
 */
#include "db/engine/embedded/tsql_translator.h"

#include <utility>

#include "db/engine/embedded/tsql_internal.h"
#include "db/engine/embedded/tsql_lexer.h"

namespace kelmar {
namespace {

using namespace tsql;  // NOLINT: the translator's own internals

// ---------------------------------------------------------------------------
// Statements.

const std::set<std::string>& StatementWords() {
  // Upper-case words that can open a statement, matched against tok.upper. ParseIf and
  // StatementEnd use them to find where a condition or statement stops, and SkipTranName refuses
  // to take one as a transaction name.
  static const std::set<std::string> s = {
      "SELECT",   "INSERT", "UPDATE",  "DELETE",  "CREATE",   "ALTER",
      "DROP",     "IF",     "ELSE",    "BEGIN",   "END",      "COMMIT",
      "ROLLBACK", "EXEC",   "EXECUTE", "DECLARE", "TRUNCATE", "PRINT",
      "RETURN",   "SET",    "WHILE",   "USE",     "GO"};
  return s;
}

// Only BEGIN followed by one of these words starts a transaction; a bare BEGIN opens a block.
// COMMIT and ROLLBACK accept these words but do not require them.
bool IsTranWord(const Node& n) {
  return IsWord(n, "TRAN") || IsWord(n, "TRANSACTION") || IsWord(n, "WORK");
}

// Holds the nesting depth and the literal flag for one batch; the node vector and its index are
// passed in by the caller and shared down the recursion.
class Translator {
 public:
  Translator(TableLookup* lookup, std::string_view source)
      : lookup_(lookup), source_(source) {}

  bool needs_literals() const { return needs_literals_; }

  // Parses statements from v[*i] until the end or, inside a block, its END.
  Status ParseList(Nodes& v, size_t* i, bool in_block,
                   std::vector<TsqlStep>* out) {
    // Each pass either returns or moves *i forward: ParseOne always consumes at least the
    // statement's first node when it succeeds, so this loop cannot spin.
    while (*i < v.size()) {
      if (IsOp(v[*i], ";")) {
        ++*i;
        continue;
      }
      // *i is left on the END itself; the BEGIN branch of ParseOneAtDepth steps over it after this
      // returns.
      if (IsWord(v[*i], "END")) {
        if (in_block) return Status::OK();
        return Status::Error("Incorrect syntax near 'END'.");
      }
      // ParseIf consumes the ELSE that belongs to it, so any ELSE that reaches the list has no IF.
      if (IsWord(v[*i], "ELSE"))
        return Status::Error("Incorrect syntax near the keyword 'ELSE'.");
      Status st = ParseOne(v, i, out);
      if (!st.ok()) return st;
    }
    // The nodes ran out inside a block, so its END was never found.
    if (in_block) return Status::Error("Incorrect syntax: BEGIN without END.");
    return Status::OK();
  }

 private:
  // One statement (an IF with its branches, or a BEGIN ... END block).
  Status ParseOne(Nodes& v, size_t* i, std::vector<TsqlStep>* out) {
    // IF and BEGIN recurse through here, so this counter bounds the nesting of branches and
    // blocks.
    if (++depth_ > kMaxNesting) return Status::Error(kTooDeep);
    Status st = ParseOneAtDepth(v, i, out);
    --depth_;
    return st;
  }

  Status ParseOneAtDepth(Nodes& v, size_t* i, std::vector<TsqlStep>* out) {
    const Node& first = v[*i];
    if (IsWord(first, "IF")) return ParseIf(v, i, out);
    if (IsWord(first, "BEGIN")) {
      // One node of lookahead separates BEGIN TRAN from a BEGIN ... END block.
      if (*i + 1 < v.size() && IsTranWord(v[*i + 1])) {
        *i += 2;
        SkipTranName(v, i);
        out->push_back(Simple(TsqlStep::kBeginTran));
        return Status::OK();
      }
      ++*i;
      Status st = ParseList(v, i, true, out);
      if (!st.ok()) return st;
      // ParseList in block mode returns OK only while standing on END, so this skips exactly that
      // node.
      ++*i;  // END
      return Status::OK();
    }
    if (IsWord(first, "COMMIT") || IsWord(first, "ROLLBACK")) {
      ++*i;
      // "COMMIT", "COMMIT TRAN" and "ROLLBACK TRANSACTION t1" each produce one step.
      if (*i < v.size() && IsTranWord(v[*i])) ++*i;
      SkipTranName(v, i);
      out->push_back(Simple(IsWord(first, "COMMIT") ? TsqlStep::kCommitTran
                                                    : TsqlStep::kRollbackTran));
      return Status::OK();
    }
    size_t e = StatementEnd(v, *i);
    // The statement's nodes are moved out of v. *i then jumps past them, so the moved-from nodes
    // are never read again.
    Nodes stmt(std::make_move_iterator(v.begin() + *i),
               std::make_move_iterator(v.begin() + e));
    *i = e;
    TsqlStep step;
    Status st = TranslateSimple(stmt, &step);
    // The step is reset so that no half-filled fields survive. Parsing continues, so the
    // statements before and after this one still run.
    if (!st.ok()) {
      step = TsqlStep();
      step.kind = TsqlStep::kFail;
      step.message = st.message();
    }
    out->push_back(std::move(step));
    return Status::OK();
  }

  // Consumes at most one name, and only when it is neither a statement word nor END. In "COMMIT
  // TRAN t1 SELECT 1" it skips t1, but in "BEGIN TRAN SELECT 1" the SELECT stays.
  static void SkipTranName(const Nodes& v, size_t* i) {
    if (*i < v.size() && IsName(v[*i]) &&
        !StatementWords().count(v[*i].tok.upper) && !IsWord(v[*i], "END"))
      ++*i;
  }

  static TsqlStep Simple(TsqlStep::Kind k) {
    TsqlStep s;
    s.kind = k;
    return s;
  }

  Status ParseIf(Nodes& v, size_t* i, std::vector<TsqlStep>* out) {
    // The condition runs up to the first top-level statement word. Only top-level nodes are
    // scanned, so words inside a parenthesized group stay part of the condition.
    size_t b = *i + 1;
    size_t e = b;
    while (e < v.size() &&
           !(IsName(v[e]) && StatementWords().count(v[e].tok.upper)))
      ++e;
    // Refused when the condition is empty or when no statement follows it.
    if (e == b || e >= v.size())
      return Status::Error("Incorrect syntax near 'IF'.");
    Nodes cond(std::make_move_iterator(v.begin() + b),
               std::make_move_iterator(v.begin() + e));
    TsqlStep step;
    step.kind = TsqlStep::kIf;
    PassDates(cond, lookup_);
    Status st = RewriteExpression(cond);
    if (!st.ok()) return st;
    // The condition becomes a query that answers one row holding 1 or 0, which is what a kIf step
    // reads from sql[0].
    step.sql.push_back("SELECT CASE WHEN " + Serialize(cond) +
                       " THEN 1 ELSE 0 END");
    *i = e;
    // Each branch is exactly one statement; more than one needs BEGIN ... END. Semicolons between
    // the branch and ELSE are skipped first.
    st = ParseOne(v, i, &step.then_steps);
    if (!st.ok()) return st;
    while (*i < v.size() && IsOp(v[*i], ";")) ++*i;
    if (*i < v.size() && IsWord(v[*i], "ELSE")) {
      ++*i;
      if (*i >= v.size()) return Status::Error("Incorrect syntax near 'ELSE'.");
      st = ParseOne(v, i, &step.else_steps);
      if (!st.ok()) return st;
    }
    out->push_back(std::move(step));
    return Status::OK();
  }

  // End of the simple statement starting at v[b]: the next top-level word
  // that can only begin another statement.
  static size_t StatementEnd(const Nodes& v, size_t b) {
    // The first word decides which later statement words still belong to this statement.
    const std::string& head = v[b].tok.upper;
    bool seen_source = false;  // INSERT's SELECT/VALUES, UPDATE's SET
    int case_depth = 0;
    for (size_t i = b + 1; i < v.size(); ++i) {
      const Node& n = v[i];
      if (IsOp(n, ";")) return i;
      // Groups never end a statement, so a subquery in parentheses stays inside it.
      if (!IsName(n) || n.tok.upper.empty()) continue;
      const std::string& w = n.tok.upper;
      // Every word between CASE and its END is passed over, so that END does not close a block.
      if (w == "CASE") ++case_depth;
      if (case_depth > 0) {
        if (w == "END") --case_depth;
        continue;
      }
      // Once VALUES is seen, INSERT has its source, so a following SELECT starts a new statement.
      if (w == "VALUES") seen_source = true;
      if (!StatementWords().count(w)) continue;
      const Node& prev = v[i - 1];
      if (w == "SELECT") {
        // A SELECT after a compound word, ALL or AS (as in CREATE VIEW v AS SELECT) continues the
        // statement.
        if (IsCompoundWord(prev) || IsWord(prev, "ALL") || IsWord(prev, "AS"))
          continue;
        // "INSERT t SELECT ..." keeps its first SELECT, while "INSERT t VALUES (1) SELECT * FROM
        // t" splits at the SELECT.
        if (head == "INSERT" && !seen_source) {
          seen_source = true;
          continue;
        }
      }
      // WITH x AS (...) SELECT: the SELECT is the statement's own.
      if (w == "SELECT" && head == "WITH" && !seen_source) {
        seen_source = true;
        continue;
      }
      // "UPDATE t SET a=1 SET NOCOUNT ON" keeps the first SET and splits at the second.
      if (w == "SET" && head == "UPDATE" && !seen_source) {
        seen_source = true;
        continue;
      }
      // ALTER TABLE t ALTER COLUMN ... and ALTER TABLE t DROP ... stay one statement.
      if ((w == "ALTER" || w == "DROP") && head == "ALTER") continue;
      // ON DELETE and ON UPDATE in a foreign key clause do not start statements.
      if ((w == "DELETE" || w == "UPDATE") && IsWord(prev, "ON")) continue;
      return i;
    }
    return v.size();
  }

  // Looks inside groups recursively, so a parameter nested in parentheses counts too.
  static bool ContainsParam(const Nodes& v) {
    for (const Node& n : v) {
      if (n.kind == Node::kGroup
              ? ContainsParam(n.kids)
              : n.kind == Node::kTok && n.tok.kind == TsqlToken::kParam)
        return true;
    }
    return false;
  }

  Status TranslateSimple(Nodes& s, TsqlStep* step) {
    const std::string w = s[0].tok.upper;
    // SQLite takes no parameters in DDL, and these statements use their
    // literals' text.
    if ((w == "CREATE" || w == "ALTER" || w == "DROP" || w == "EXEC" ||
         w == "EXECUTE" || w == "TRUNCATE") &&
        ContainsParam(s)) {
      // No step content is produced. TranslateTsql reports the flag, and the caller translates the
      // original text instead.
      needs_literals_ = true;
      return Status::OK();
    }
    if (s[0].kind != Node::kTok)
      return Status::Error("Incorrect syntax near '('.");
    if (w == "SELECT" || w == "WITH") return TranslateSelect(s, step);
    if (w == "INSERT") return TranslateInsert(s, step);
    if (w == "UPDATE") return TranslateUpdate(s, step);
    if (w == "DELETE") {
      // "DELETE t" is rewritten as "DELETE FROM t" by inserting a FROM token, so the target is
      // always s[2].
      if (!IsWordAt(s, 1, "FROM")) {
        Node from;
        from.tok.kind = TsqlToken::kName;
        from.tok.parts = {"FROM"};
        from.tok.quoted = {false};
        from.tok.upper = "FROM";
        s.insert(s.begin() + 1, from);
      }
      std::string definition;
      if (s.size() > 2 && IsName(s[2]) &&
          lookup_->FindView(ObjectName(s[2].tok), &definition)) {
        WritableView view;
        Status st =
            LoadWritableView(ObjectName(s[2].tok), definition, lookup_, &view);
        if (!st.ok()) return st;
        // The statement's conditions name the view's columns: their
        // dates are read against the view, before it is unfolded.
        PassDates(s, lookup_);
        Nodes base;
        st = ViewDelete(view, s, &base);
        if (!st.ok()) return st;
        return Plain(base, step);
      }
      return Plain(s, step);
    }
    // Only the exact form TRUNCATE TABLE name becomes a DELETE; any other TRUNCATE falls through
    // to Plain.
    if (w == "TRUNCATE" && IsWordAt(s, 1, "TABLE") && s.size() == 3 &&
        IsName(s[2])) {
      step->sql.push_back("DELETE FROM " + NameSql(s[2].tok));
      return Status::OK();
    }
    if (w == "CREATE" && IsWordAt(s, 1, "VIEW"))
      return TranslateCreateView(s, source_, lookup_, step);
    if (w == "CREATE") return TranslateCreate(s, step);
    if (w == "ALTER") return TranslateAlter(s, step);
    if (w == "DROP") return TranslateDrop(s, step);
    if (w == "EXEC" || w == "EXECUTE") return TranslateExec(s, step);
    if (w == "SET" || w == "PRINT" || w == "USE" || w == "GO") {
      step->kind = TsqlStep::kSql;  // session options: nothing to do here
      return Status::OK();
    }
    if (w == "DECLARE" || w == "WHILE" || w == "RETURN") {
      return Status::Error("Statement '" + w +
                           "' is not supported by the embedded engine.");
    }
    return Plain(s, step);
  }

  // The table may be created by an earlier statement of the same batch, as
  // SQL Server resolves names only when it runs a statement.
  static Status Defer(const Nodes& s, const std::string& table,
                      TsqlStep* step) {
    *step = TsqlStep();
    // The untranslated statement is kept as text, to be translated when the step is reached and
    // the table exists.
    step->kind = TsqlStep::kDeferred;
    step->table = table;
    step->sql.push_back(Serialize(s));
    return Status::OK();
  }

  Status Plain(Nodes& s, TsqlStep* step) {
    // Dates are handled before the expression rewrite; the same order is used at each call site in
    // this file.
    PassDates(s, lookup_);
    Status st = RewriteExpression(s);
    if (!st.ok()) return st;
    step->sql.push_back(Serialize(s));
    return Status::OK();
  }

  Status TranslateSelect(Nodes& s, TsqlStep* step) {
    step->hints = SelectHints(s, lookup_);
    // INTO is looked for only before the first top-level FROM. "SELECT a INTO t FROM x" becomes
    // kSelectInto with table t and query "SELECT a FROM x".
    for (size_t i = 1; i + 1 < s.size(); ++i) {
      if (IsWord(s[i], "INTO") && IsName(s[i + 1])) {
        step->kind = TsqlStep::kSelectInto;
        step->table = ObjectName(s[i + 1].tok);
        step->schema_change = true;
        s.erase(s.begin() + i, s.begin() + i + 2);
        break;
      }
      if (IsWord(s[i], "FROM")) break;
    }
    return Plain(s, step);
  }

  // Makes a stored value take its column's form. A NULL literal, or a value with no column, passes
  // through unchanged. For char(3), 'ab' becomes tsql_pad('ab',3); a varchar of length 0 gets no
  // length check.
  static std::string Wrap(const TableColumn* c, const std::string& value) {
    if (!c || value == "NULL") return value;
    switch (c->type.kind) {
      case TsqlType::kChar:
        return "tsql_pad(" + value + "," + std::to_string(c->type.length) + ")";
      case TsqlType::kVarchar:
        if (c->type.length == 0) return value;
        return "tsql_checklen(" + value + "," + std::to_string(c->type.length) +
               ")";
      case TsqlType::kDatetime:
        // A date keeps no time and a time no date, as on the server.
        return "tsql_convert('" +
               std::string(c->type.base == "date" || c->type.base == "time"
                               ? c->type.base
                               : "datetime") +
               "'," + value + ")";
      // Numbers are stored as the column's type holds them: a decimal
      // rounded to its scale, an int cut to a whole number, text converted
      // or refused as SQL Server does.
      case TsqlType::kInt:
        // A base type of "integer" is named "int" for tsql_convert; other integer bases pass
        // through as they are.
        return "tsql_convert('" +
               std::string(c->type.base == "integer" ? "int" : c->type.base) +
               "'," + value + ")";
      case TsqlType::kBit:
        return "tsql_convert('bit'," + value + ")";
      case TsqlType::kFloat:
      case TsqlType::kDecimal:
        return "tsql_convert('" + CanonicalTypeText(c->type) + "'," + value +
               ")";
      default:
        return value;
    }
  }

  Status TranslateInsert(Nodes& s, TsqlStep* step) {
    size_t i = 1;
    if (IsWordAt(s, i, "INTO")) ++i;
    if (i >= s.size() || !IsName(s[i]))
      return Status::Error("Incorrect syntax near 'INSERT'.");
    std::string table = ObjectName(s[i].tok);
    std::string table_sql = NameSql(s[i].tok);
    ++i;
    const TableInfo* info = lookup_->FindTable(table);
    // FindTable runs before FindView, so a view is written through only when FindTable also knows
    // its name; otherwise the statement is deferred.
    if (!info) return Defer(s, table, step);
    // Through a view: into its base table, the view's columns standing for
    // the base columns they show.
    WritableView view;
    std::string definition;
    const bool through_view = lookup_->FindView(table, &definition);
    if (through_view) {
      Status st = LoadWritableView(table, definition, lookup_, &view);
      if (!st.ok()) return st;
      info = view.info;
      table_sql = QuoteName(view.base);
    }
    step->inserts = true;
    // Recorded so that @@IDENTITY can follow the insert.
    step->identity_table = info->has_identity;
    std::vector<const TableColumn*> cols;
    // A group right after the table name is the column list. Each entry must be a single name, and
    // a view column must map to a plain base column.
    const bool listed = IsGroupAt(s, i);
    if (listed) {
      for (const Nodes& item : SplitCommas(s[i].kids, 0, s[i].kids.size())) {
        if (item.size() != 1 || !IsName(item[0]))
          return Status::Error("Incorrect syntax near '('.");
        std::string name = ObjectName(item[0].tok);
        const TableColumn* c = nullptr;
        if (through_view) {
          Status st = PlainColumn(view, name, &c);
          if (!st.ok()) return st;
        } else {
          c = info->Find(name);
        }
        if (!c) return Status::Error("Invalid column name '" + name + "'.");
        cols.push_back(c);
      }
      ++i;
    } else if (through_view) {
      for (const std::string& name : view.names) {
        const TableColumn* c = nullptr;
        Status st = PlainColumn(view, name, &c);
        if (!st.ok()) return st;
        cols.push_back(c);
      }
    } else {
      // Without a list, the target is every non-identity column in table order.
      for (const TableColumn& c : info->columns) {
        if (!c.identity) cols.push_back(&c);
      }
    }
    // A check applies only to a view created WITH CHECK OPTION that has a filter.
    const bool check = through_view && view.check && !view.filter.empty();
    std::string col_list;
    for (const TableColumn* c : cols) {
      if (!col_list.empty()) col_list += ",";
      col_list += QuoteName(c->name);
    }
    Nodes rest(s.begin() + i, s.end());
    // With a check, the defaults are inserted by an INSERT ... SELECT guarded by the view's
    // filter, so a default row that fails the view is never written.
    if (IsWordAt(rest, 0, "DEFAULT") && IsWordAt(rest, 1, "VALUES")) {
      if (check) {
        // The defaults themselves must satisfy the view.
        std::string names, values;
        for (const TableColumn& c : info->columns) {
          if (c.identity) continue;
          if (!names.empty()) {
            names += ",";
            values += ",";
          }
          names += QuoteName(c.name);
          if (c.default_sql.empty()) {
            values += "NULL";
          } else {
            values += "(";
            values += c.default_sql;
            values += ")";
          }
        }
        std::string cond;
        Status st = CheckSql(view, {}, {}, &cond);
        if (!st.ok()) return st;
        // When every column is an identity there are no names to list, and the plain DEFAULT
        // VALUES form is used without a check.
        if (!names.empty()) {
          step->sql.push_back("INSERT INTO " + table_sql + " (" + names +
                              ") SELECT " + values + " WHERE " + cond);
          return Status::OK();
        }
      }
      step->sql.push_back("INSERT INTO " + table_sql + " DEFAULT VALUES");
      return Status::OK();
    }
    PassDates(rest, lookup_);
    Status st = RewriteExpression(rest);
    if (!st.ok()) return st;
    if (IsWordAt(rest, 0, "VALUES")) {
      std::string values, unwrapped;
      // Each group after VALUES is one row; the commas between rows are skipped.
      for (size_t k = 1; k < rest.size(); ++k) {
        if (IsOp(rest[k], ",")) continue;
        if (rest[k].kind != Node::kGroup)
          return Status::Error("Incorrect syntax near 'VALUES'.");
        std::vector<Nodes> items =
            SplitCommas(rest[k].kids, 0, rest[k].kids.size());
        // Without a column list a count mismatch gets the generic message; with a list it gets the
        // message about more or fewer columns.
        if (items.size() != cols.size() && !listed) {
          return Status::Error(
              "Column name or number of supplied values does not match table "
              "definition.");
        }
        if (items.size() != cols.size()) {
          return Status::Error(
              items.size() < cols.size()
                  ? "There are more columns in the INSERT statement than "
                    "values specified in the VALUES clause. The number of "
                    "values in the VALUES clause must match the number of "
                    "columns specified in the INSERT statement."
                  : "There are fewer columns in the INSERT statement than "
                    "values specified in the VALUES clause. The number of "
                    "values in the VALUES clause must match the number of "
                    "columns specified in the INSERT statement.");
        }
        std::string tuple, plain;
        for (size_t c = 0; c < items.size(); ++c) {
          if (c) {
            tuple += ",";
            plain += ",";
          }
          // Each row is built twice: tuple with the column wrappers, and plain without them. The
          // checked path receives plain rows because InsertChecked applies Wrap to k0, k1 and so
          // on itself.
          tuple += Wrap(cols[c], Serialize(items[c]));
          plain += Serialize(items[c]);
        }
        if (!values.empty()) {
          values += ",";
          unwrapped += ",";
        }
        values += "(" + tuple + ")";
        unwrapped += "(" + plain + ")";
      }
      if (values.empty())
        return Status::Error("Incorrect syntax near 'VALUES'.");
      if (check) {
        return InsertChecked(view, cols, table_sql, col_list,
                             "VALUES " + unwrapped, step);
      }
      step->sql.push_back("INSERT INTO " + table_sql + " (" + col_list +
                          ") VALUES " + values);
      return Status::OK();
    }
    if (IsWordAt(rest, 0, "SELECT") ||
        (!rest.empty() && rest[0].kind == Node::kMarker)) {
      if (check) {
        return InsertChecked(view, cols, table_sql, col_list, Serialize(rest),
                             step);
      }
      std::string names, wrapped;
      for (size_t c = 0; c < cols.size(); ++c) {
        if (c) {
          names += ",";
          wrapped += ",";
        }
        // The source's columns are named by position so each can be wrapped. With two columns the
        // result is "WITH kelmar_source(k0,k1) AS (...) INSERT INTO t (a,b) SELECT <Wrap of
        // k0>,<Wrap of k1> FROM kelmar_source".
        names += "k" + std::to_string(c);
        wrapped += Wrap(cols[c], "k" + std::to_string(c));
      }
      step->sql.push_back("WITH kelmar_source(" + names + ") AS (" +
                          Serialize(rest) + ") INSERT INTO " + table_sql +
                          " (" + col_list + ") SELECT " + wrapped +
                          " FROM kelmar_source");
      return Status::OK();
    }
    // The rest is neither DEFAULT VALUES, VALUES nor a query.
    return Status::Error("Incorrect syntax near '" + table + "'.");
  }

  // The view's filter over a new row whose columns `cols` hold `values`
  // (SQLite text), as the condition tsql_viewcheck(...).
  static Status CheckSql(const WritableView& view,
                         const std::vector<const TableColumn*>& cols,
                         const std::vector<std::string>& values,
                         std::string* out) {
    // The filter is rewritten like any other expression, then wrapped in tsql_viewcheck.
    Nodes f = FilterOverRow(view, cols, values);
    Status st = RewriteExpression(f);
    if (!st.ok()) return st;
    *out = "tsql_viewcheck(" + Serialize(f) + ")";
    return Status::OK();
  }

  // INSERT through a view WITH CHECK OPTION: every new row passes the
  // view's filter, or the statement fails and writes nothing.
  static Status InsertChecked(const WritableView& view,
                              const std::vector<const TableColumn*>& cols,
                              const std::string& table_sql,
                              const std::string& col_list,
                              const std::string& source, TsqlStep* step) {
    // The filter is given the wrapped values, so it tests each row as it will be stored, not as it
    // was supplied.
    std::string names, wrapped;
    std::vector<std::string> values;
    for (size_t c = 0; c < cols.size(); ++c) {
      std::string k = std::to_string(c);
      k.insert(0, 1, 'k');
      if (c) {
        names += ",";
        wrapped += ",";
      }
      names += k;
      values.push_back(Wrap(cols[c], k));
      wrapped += values.back();
    }
    std::string cond;
    Status st = CheckSql(view, cols, values, &cond);
    if (!st.ok()) return st;
    step->sql.push_back("WITH kelmar_source(" + names + ") AS (" + source +
                        ") INSERT INTO " + table_sql + " (" + col_list +
                        ") SELECT " + wrapped + " FROM kelmar_source WHERE " +
                        cond);
    return Status::OK();
  }

  Status TranslateUpdate(Nodes& s, TsqlStep* step) {
    // Shorter than "UPDATE t SET x", or with no name after UPDATE, the statement cannot hold an
    // assignment.
    if (s.size() < 4 || !IsName(s[1]))
      return Status::Error("Incorrect syntax near 'UPDATE'.");
    std::string table = ObjectName(s[1].tok);
    const TableInfo* info = lookup_->FindTable(table);
    // As with INSERT, a name FindTable does not know is deferred, even when it is a view.
    if (!info) return Defer(s, table, step);
    // Dates are read against the view's columns before ViewUpdate unfolds it into its base table.
    PassDates(s, lookup_);
    std::string definition;
    if (lookup_->FindView(table, &definition)) {
      WritableView view;
      Status st = LoadWritableView(table, definition, lookup_, &view);
      if (!st.ok()) return st;
      Nodes base;
      st = ViewUpdate(view, s, &base);
      if (!st.ok()) return st;
      s = std::move(base);
      info = view.info;
      table = view.base;
    }
    Status st = RewriteExpression(s);
    if (!st.ok()) return st;
    size_t set = 2;
    while (set < s.size() && !IsWord(s[set], "SET")) ++set;
    if (set == s.size())
      return Status::Error("Incorrect syntax near '" + table + "'.");
    // The assignments run from SET up to the first top-level WHERE, FROM or marker node.
    size_t e = set + 1;
    while (e < s.size() && !IsWord(s[e], "WHERE") && !IsWord(s[e], "FROM") &&
           s[e].kind != Node::kMarker)
      ++e;
    std::string sets;
    for (const Nodes& item : SplitCommas(s, set + 1, e)) {
      // Each assignment must be name = expression, and the value is wrapped for its column. For
      // char(3), "a = 'x'" becomes the quoted name, "=" and tsql_pad('x',3).
      if (item.size() < 3 || !IsName(item[0]) || !IsOp(item[1], "="))
        return Status::Error("Incorrect syntax near 'SET'.");
      std::string name = ObjectName(item[0].tok);
      const TableColumn* c = info->Find(name);
      if (!c) return Status::Error("Invalid column name '" + name + "'.");
      if (!sets.empty()) sets += ",";
      sets +=
          QuoteName(c->name) + "=" + Wrap(c, Serialize(item, 2, item.size()));
    }
    // The statement is rebuilt from three pieces: everything through SET, the new assignments, and
    // the tail from WHERE, FROM or the marker onward.
    step->sql.push_back(Serialize(s, 0, set + 1) + " " + sets + " " +
                        Serialize(s, e, s.size()));
    return Status::OK();
  }

  Status TranslateExec(Nodes& s, TsqlStep* step) {
    if (s.size() < 2 || !IsName(s[1]))
      return Status::Error("Incorrect syntax near 'EXEC'.");
    std::string proc = ObjectName(s[1].tok);
    // sp_MShelpindex is the only procedure known here, matched without regard to case; any other
    // name fails.
    if (AsciiUpper(proc) == "SP_MSHELPINDEX") {
      if (s.size() < 3 || s[2].kind != Node::kTok)
        return Status::Error(
            "Procedure or function 'sp_MShelpindex' expects parameter "
            "'@tablename', which was not supplied.");
      std::string table;
      // A string argument has its first and last characters removed. If what remains lexes as a
      // single name, it is resolved like one; otherwise the inner text is used as it is.
      if (s[2].tok.kind == TsqlToken::kString) {
        std::string text = s[2].tok.text;
        std::vector<TsqlToken> toks;
        std::string inner = text.substr(1, text.size() - 2);
        if (LexTsql(inner, &toks).ok() && toks.size() == 1 &&
            toks[0].kind == TsqlToken::kName)
          table = ObjectName(toks[0]);
        else
          table = inner;
      } else if (s[2].tok.kind == TsqlToken::kName) {
        table = ObjectName(s[2].tok);
      }
      step->kind = TsqlStep::kHelpIndex;
      step->table = table;
      return Status::OK();
    }
    return Status::Error("Could not find stored procedure '" + proc + "'.");
  }

  TableLookup* lookup_;
  // Passed to TranslateCreateView, so a view's definition can keep its written text.
  std::string_view source_;  // the batch's text
  bool needs_literals_ = false;
  int depth_ = 0;
};

}  // namespace

// Clears out and resets the flag first (needs_literals may be null). The flag is reported even
// when the batch fails part way, and an error comes only from lexing, tree building or parse
// structure.
Status TranslateTsql(std::string_view sql, TableLookup* lookup,
                     std::vector<TsqlStep>* out, bool* needs_literals) {
  if (needs_literals) *needs_literals = false;
  out->clear();
  std::vector<TsqlToken> toks;
  Status st = LexTsql(sql, &toks);
  if (!st.ok()) return st;
  Nodes tree;
  st = BuildTree(toks, &tree);
  if (!st.ok()) return st;
  size_t i = 0;
  Translator translator(lookup, sql);
  st = translator.ParseList(tree, &i, false, out);
  if (needs_literals) *needs_literals = translator.needs_literals();
  return st;
}

}  // namespace kelmar
