/*
 * Splits T-SQL text into tokens, each stamped with the byte span it came from, and separately
 * builds a parameterized form of a batch. The Lexer walks the text once: it skips blanks and
 * comments, then Next picks a token kind from the current byte and reads one name with its dotted
 * parts, quoted literal, hex blob, number, parameter, ODBC escape or operator. Run stamps begin
 * and end on whatever Next pushed and stops at the first error. ParameterizeTsql works on its own:
 * it replaces string literals with numbered "?k" placeholders, which Next reads back as
 * parameters, an N prefix included.
 */
#include "db/engine/embedded/tsql_lexer.h"

#include <cctype>

namespace kelmar {
namespace {

bool IsNameStart(unsigned char c) {
  // '@' and '#' start variables and temporary tables; bytes from 0x80 on count as name bytes so a
  // UTF-8 name stays one token.
  return std::isalpha(c) || c == '_' || c == '@' || c == '#' || c >= 0x80;
}

bool IsNameChar(unsigned char c) {
  return IsNameStart(c) || std::isdigit(c) || c == '$';
}

class Lexer {
 public:
  Lexer(std::string_view sql, std::vector<TsqlToken>* out)
      : s_(sql), out_(out) {}

  Status Run() {
    while (true) {
      SkipBlanksAndComments();
      // An unclosed block comment is reported through error_, since SkipBlanksAndComments returns
      // nothing.
      if (!error_.empty()) return Status::Error(error_);
      if (p_ >= s_.size()) break;
      size_t begin = p_, before = out_->size();
      Status st = Next();
      if (!st.ok()) return st;
      // Next pushes at most one token, none for "{fn" or a closing "}"; the token gets the span of
      // all text Next consumed, so "{d '...'}" spans the whole escape.
      for (size_t k = before; k < out_->size(); ++k) {
        (*out_)[k].begin = begin;
        (*out_)[k].end = p_;
      }
    }
    if (!error_.empty()) return Status::Error(error_);
    return Status::OK();
  }

 private:
  unsigned char At(size_t i) const {
    // Returning zero past the end lets lookahead like At(p_ + 1) skip bounds checks.
    return i < s_.size() ? static_cast<unsigned char>(s_[i]) : 0;
  }

  void SkipBlanksAndComments() {
    while (p_ < s_.size()) {
      unsigned char c = At(p_);
      // A NUL byte is skipped like a blank.
      if (std::isspace(c) || c == 0) {
        ++p_;
      } else if (c == '-' && At(p_ + 1) == '-') {
        while (p_ < s_.size() && s_[p_] != '\n') ++p_;
      } else if (c == '/' && At(p_ + 1) == '*') {
        size_t end = s_.find("*/", p_ + 2);
        if (end == std::string_view::npos) {
          error_ = "Missing end comment mark '*/'.";
          p_ = s_.size();
          return;
        }
        p_ = end + 2;
      } else {
        return;
      }
    }
  }

  // Reads a quoted literal starting at p_ (on the quote); returns the
  // content with doubled quotes kept doubled.
  bool ReadQuoted(char quote, std::string* raw) {
    // Example: for "'it''s'" raw is "it''s" and p_ ends after the closing quote; with no closing
    // quote p_ stays on the opening one and false is returned.
    size_t i = p_ + 1;
    while (i < s_.size()) {
      if (s_[i] == quote) {
        if (At(i + 1) == static_cast<unsigned char>(quote)) {
          i += 2;
          continue;
        }
        *raw = std::string(s_.substr(p_ + 1, i - p_ - 1));
        p_ = i + 1;
        return true;
      }
      ++i;
    }
    return false;
  }

  Status Unclosed(size_t at) {
    // Quotes up to 20 characters from the opening quote, fewer near the end of the text.
    std::string near(s_.substr(at, 20));
    return Status::Error(
        "Unclosed quotation mark after the character string '" + near + "'.");
  }

  void Push(TsqlToken::Kind kind, std::string text) {
    TsqlToken t;
    t.kind = kind;
    t.text = std::move(text);
    out_->push_back(std::move(t));
  }

  // One name part: bare word, [bracketed] or "quoted".
  Status ReadNamePart(std::string* part, bool* quoted) {
    unsigned char c = At(p_);
    // Inside brackets "]]" stands for one "]": "[a]]b]" names a]b.
    if (c == '[') {
      size_t i = p_ + 1;
      std::string name;
      while (true) {
        if (i >= s_.size()) {
          return Status::Error(
              "Unclosed quotation mark after the character string '" +
              std::string(s_.substr(p_, 20)) + "'.");
        }
        if (s_[i] == ']') {
          if (At(i + 1) == ']') {
            name += ']';
            i += 2;
            continue;
          }
          break;
        }
        name += s_[i++];
      }
      p_ = i + 1;
      *part = name;
      *quoted = true;
      return Status::OK();
    }
    if (c == '"') {
      size_t start = p_;
      std::string raw;
      if (!ReadQuoted('"', &raw)) return Unclosed(start);
      std::string name;
      // Unlike a string literal, a quoted name is undoubled: raw a""b gives a"b.
      for (size_t i = 0; i < raw.size(); ++i) {
        name += raw[i];
        if (raw[i] == '"') ++i;
      }
      *part = name;
      *quoted = true;
      return Status::OK();
    }
    size_t start = p_;
    while (p_ < s_.size() && IsNameChar(At(p_))) ++p_;
    *part = std::string(s_.substr(start, p_ - start));
    *quoted = false;
    return Status::OK();
  }

  Status ReadName() {
    TsqlToken t;
    t.kind = TsqlToken::kName;
    while (true) {
      std::string part;
      bool quoted = false;
      Status st = ReadNamePart(&part, &quoted);
      if (!st.ok()) return st;
      t.parts.push_back(part);
      t.quoted.push_back(quoted);
      // A dot directly after a name continues it ("T.col", "[dbo].[T]",
      // "T.*"); blanks around the dot are not T-SQL style and stay apart.
      if (At(p_) != '.') break;
      // "T.*" ends the name with a "*" part; a dot before anything that cannot start a part stays
      // an operator token.
      unsigned char n = At(p_ + 1);
      if (n == '*') {
        t.parts.push_back("*");
        t.quoted.push_back(false);
        p_ += 2;
        break;
      }
      if (!(IsNameStart(n) || n == '[' || n == '"')) break;
      ++p_;
    }
    // text joins the parts with dots, without their brackets or quotes.
    for (size_t i = 0; i < t.parts.size(); ++i) {
      if (i) t.text += '.';
      t.text += t.parts[i];
    }
    // upper is set only for one unquoted part, so "[SELECT]" and "dbo.x" never compare equal to a
    // keyword's upper text.
    if (t.parts.size() == 1 && !t.quoted[0]) t.upper = AsciiUpper(t.parts[0]);
    out_->push_back(std::move(t));
    return Status::OK();
  }

  // {d '...'}, {ts '...'}, {t '...'} and {fn ...}.
  Status ReadEscape() {
    size_t save = p_;
    ++p_;
    while (std::isspace(At(p_))) ++p_;
    size_t ws = p_;
    while (std::isalpha(At(p_))) ++p_;
    std::string kind = AsciiUpper(s_.substr(ws, p_ - ws));
    if (kind == "FN") {
      // "{fn" only records the parenthesis depth; the function inside is read as ordinary tokens
      // and its "}" is consumed by Next.
      fn_braces_.push_back(depth_);
      return Status::OK();
    }
    if (kind == "D" || kind == "TS" || kind == "T") {
      while (std::isspace(At(p_))) ++p_;
      if (At(p_) == '\'') {
        size_t start = p_;
        std::string raw;
        if (!ReadQuoted('\'', &raw)) return Unclosed(start);
        while (std::isspace(At(p_))) ++p_;
        if (At(p_) == '}') {
          ++p_;
          std::string v = raw;
          // A date alone gets midnight appended and a t value a fixed day in front, so each escape
          // becomes a full timestamp string.
          if (kind == "D" && v.size() == 10) v += " 00:00:00.000";
          if (kind == "T") v = "1900-01-01 " + v;
          if (kind != "D") {
            // Stored datetimes carry exactly three decimals of seconds.
            size_t dot = v.find('.', 11);
            if (v.size() == 19)
              v += ".000";
            else if (dot != std::string::npos)
              v = (v + "000").substr(0, dot + 4);
          }
          Push(TsqlToken::kString, "'" + v + "'");
          return Status::OK();
        }
      }
    }
    // Any other form is rewound so the error names the brace.
    p_ = save;
    return Status::Error("Incorrect syntax near '{'.");
  }

  Status Next() {
    unsigned char c = At(p_);
    bool wide = false;
    // N marks the following literal or "?k" placeholder as wide; the N of a name like "Name" is
    // not followed by a quote.
    if ((c == 'N' || c == 'n') &&
        (At(p_ + 1) == '\'' ||
         (At(p_ + 1) == '?' && std::isdigit(At(p_ + 2))))) {
      wide = true;
      c = At(++p_);
    }
    if (c == '\'') {
      size_t start = p_;
      std::string raw;
      if (!ReadQuoted('\'', &raw)) return Unclosed(start);
      Push(TsqlToken::kString, "'" + raw + "'");
      out_->back().wide = wide;
      return Status::OK();
    }
    if (c == '0' && (At(p_ + 1) == 'x' || At(p_ + 1) == 'X')) {
      size_t i = p_ + 2;
      while (std::isxdigit(At(i))) ++i;
      std::string hex(s_.substr(p_ + 2, i - p_ - 2));
      // An odd digit count gets a leading zero: "0xABC" becomes X'0ABC'.
      if (hex.size() % 2) hex = "0" + hex;
      p_ = i;
      Push(TsqlToken::kBlob, "X'" + hex + "'");
      return Status::OK();
    }
    if (std::isdigit(c) || (c == '.' && std::isdigit(At(p_ + 1)))) {
      size_t i = p_;
      while (std::isdigit(At(i))) ++i;
      if (At(i) == '.') {
        ++i;
        while (std::isdigit(At(i))) ++i;
      }
      // The exponent is taken only with digits after it: "1e5" and "1e-5" are one number each,
      // while in "1e" the e starts a name.
      if ((At(i) == 'e' || At(i) == 'E') &&
          (std::isdigit(At(i + 1)) || ((At(i + 1) == '+' || At(i + 1) == '-') &&
                                       std::isdigit(At(i + 2))))) {
        // Skips the e and either the sign or the first digit.
        i += 2;
        while (std::isdigit(At(i))) ++i;
      }
      Push(TsqlToken::kNumber, std::string(s_.substr(p_, i - p_)));
      p_ = i;
      return Status::OK();
    }
    if (IsNameStart(c) || c == '[' || c == '"') return ReadName();
    if (c == '{') return ReadEscape();
    if (c == '?' && std::isdigit(At(p_ + 1))) {
      size_t i = p_ + 1;
      while (std::isdigit(At(i))) ++i;
      Push(TsqlToken::kParam, std::string(s_.substr(p_, i - p_)));
      out_->back().wide = wide;
      p_ = i;
      return Status::OK();
    }
    if (c == '}') {
      ++p_;
      // A "}" closes the latest "{fn" and yields no token; without an open one it is an error.
      if (!fn_braces_.empty()) {
        fn_braces_.pop_back();
        return Status::OK();
      }
      return Status::Error("Incorrect syntax near '}'.");
    }
    // Two-character operators are tried first so "<=" is not read as "<" then "=".
    static const char* kTwo[] = {"<=", ">=", "<>", "!=", "!<", "!>"};
    for (const char* two : kTwo) {
      if (s_.substr(p_, 2) == two) {
        Push(TsqlToken::kOp, two);
        p_ += 2;
        return Status::OK();
      }
    }
    if (std::string_view("(),;+-*/%=<>&|^~.").find(static_cast<char>(c)) !=
        std::string_view::npos) {
      // depth_ serves only the "{fn" records.
      if (c == '(') ++depth_;
      if (c == ')') --depth_;
      Push(TsqlToken::kOp, std::string(1, static_cast<char>(c)));
      ++p_;
      return Status::OK();
    }
    return Status::Error("Incorrect syntax near '" +
                         std::string(s_.substr(p_, 10)) + "'.");
  }

  std::string_view s_;
  std::vector<TsqlToken>* out_;
  size_t p_ = 0;
  int depth_ = 0;
  std::vector<int> fn_braces_;
  std::string error_;
};

}  // namespace

bool ParameterizeTsql(std::string_view s, std::string* key,
                      std::vector<std::string>* values) {
  // key gets each string literal outside braces replaced by " ?k " (k counting from 1), and values
  // their contents with doubled quotes undoubled; comments, bracketed and double-quoted names and
  // whole words are copied unchanged, so quotes inside them start no literal. Example: "x =
  // 'a''b'" gives key "x =  ?1 " and values {"a'b"}. False on an unclosed comment, bracket, double
  // quote or literal.
  key->clear();
  values->clear();
  key->reserve(s.size());
  int braces = 0;
  size_t i = 0;
  auto copy_until = [&](std::string_view end, size_t from) {
    size_t e = s.find(end, from);
    if (e == std::string_view::npos) return false;
    key->append(s.substr(i, e + end.size() - i));
    i = e + end.size();
    return true;
  };
  while (i < s.size()) {
    char c = s[i];
    if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
      size_t e = s.find('\n', i);
      if (e == std::string_view::npos) e = s.size();
      key->append(s.substr(i, e - i));
      i = e;
    } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      if (!copy_until("*/", i + 2)) return false;
    } else if (c == '[') {
      if (!copy_until("]", i + 1)) return false;
    } else if (c == '"') {
      if (!copy_until("\"", i + 1)) return false;
    } else if (c == '{' || c == '}') {
      // Literals inside braces stay in the key, so the lexer still reads an escape like "{d
      // '...'}".
      braces += c == '{' ? 1 : -1;
      key->push_back(c);
      ++i;
    } else if (c == '\'') {
      std::string value;
      size_t j = i + 1;
      while (true) {
        if (j >= s.size()) return false;
        if (s[j] == '\'') {
          if (j + 1 < s.size() && s[j + 1] == '\'') {
            value.push_back('\'');
            j += 2;
            continue;
          }
          break;
        }
        value.push_back(s[j++]);
      }
      if (braces > 0) {
        key->append(s.substr(i, j + 1 - i));
      } else {
        // An N prefix belongs to the literal, unless it ends a name; it
        // stays, written "N?k".
        bool wide =
            !key->empty() && (key->back() == 'N' || key->back() == 'n') &&
            (key->size() == 1 ||
             !IsNameChar(static_cast<unsigned char>((*key)[key->size() - 2])));
        // Example: "N'x'" becomes "N?1 "; in "colN'x'" the N ends a name, so the key becomes "colN
        // ?1 ".
        if (wide) {
          key->back() = 'N';
        } else {
          key->push_back(' ');
        }
        values->push_back(std::move(value));
        key->push_back('?');
        key->append(std::to_string(values->size()));
        key->push_back(' ');
      }
      i = j + 1;
    } else if (IsNameStart(static_cast<unsigned char>(c))) {
      size_t j = i;
      while (j < s.size() && IsNameChar(static_cast<unsigned char>(s[j]))) ++j;
      key->append(s.substr(i, j - i));
      i = j;
    } else {
      key->push_back(c);
      ++i;
    }
  }
  return true;
}

Status LexTsql(std::string_view sql, std::vector<TsqlToken>* out) {
  // On an error, out keeps the tokens read up to that point.
  out->clear();
  return Lexer(sql, out).Run();
}

std::string AsciiUpper(std::string_view s) {
  std::string u(s);
  // Casting through unsigned char keeps std::toupper defined for bytes from 0x80 on.
  for (char& c : u)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

std::string AsciiLower(std::string_view s) {
  std::string l(s);
  for (char& c : l)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return l;
}

}  // namespace kelmar
