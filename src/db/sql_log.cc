/*
 * Turns SQL statements into single-line entries for a log of statements. SqlLogStatement walks the
 * text token by token: literals containing line breaks become concatenations with CHAR(13) and
 * CHAR(10), line breaks in quoted names, block comments and plain code become blanks, and line
 * comments become block comments unless they end the text. It fails on any unterminated literal,
 * name or comment, and SqlLogEntry then logs the text as a "-- " comment instead. SqlLogEntry
 * first masks the listed secrets, and if any was found logs only the masked text as a comment.
 * SqlLogSecretScope adds secrets to the context's list for its lifetime and puts the earlier list
 * back on exit, so scopes must end in reverse order.
 */
#include "db/sql_log.h"

#include "core/context.h"

namespace kelmar {
namespace {

bool IsBreak(char c) { return c == '\r' || c == '\n'; }

// Bytes 0x80 and above count as name characters, so an accented letter before "N" keeps that N
// part of a name.
bool IsNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         (c >= '0' && c <= '9') || c == '_' || c == '@' || c == '#' ||
         c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

std::string BlankBreaks(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (IsBreak(c)) c = ' ';
  }
  return out;
}

// Comment text that cannot open or close a comment of its own.
std::string DefuseComment(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    out += IsBreak(text[i]) ? ' ' : text[i];
    if (i + 1 < text.size() && ((text[i] == '/' && text[i + 1] == '*') ||
                                (text[i] == '*' && text[i + 1] == '/'))) {
      out += ' ';
    }
  }
  return out;
}

// The position of the `close` that ends a literal or quoted name whose
// text starts at `from` (a doubled `close` is part of the text), or npos
// when it never closes.
size_t ClosingOf(std::string_view sql, size_t from, char close) {
  for (size_t j = from; j < sql.size(); ++j) {
    if (sql[j] != close) continue;
    if (j + 1 < sql.size() && sql[j + 1] == close) {
      ++j;
      continue;
    }
    return j;
  }
  return std::string_view::npos;
}

// The literal `body` (quotes still doubled) holding line breaks, as an
// equivalent parenthesised concatenation.
std::string SplitLiteral(std::string_view body, bool national) {
  std::string quote = national ? "N'" : "'";
  std::string chr = national ? "NCHAR(" : "CHAR(";
  std::string out = "(";
  bool first = true;
  auto add = [&](const std::string& piece) {
    if (!first) out += '+';
    first = false;
    out += piece;
  };
  size_t i = 0;
  while (i < body.size()) {
    if (IsBreak(body[i])) {
      add(chr + (body[i] == '\r' ? "13" : "10") + ")");
      ++i;
      continue;
    }
    size_t end = i;
    while (end < body.size() && !IsBreak(body[end])) ++end;
    add(quote + std::string(body.substr(i, end - i)) + "'");
    i = end;
  }
  return out + ")";
}

}  // namespace

bool SqlLogStatement(std::string_view sql, std::string* out) {
  out->clear();
  size_t i = 0;
  const size_t n = sql.size();
  while (i < n) {
    char c = sql[i];
    if (c == '\'') {
      size_t j = ClosingOf(sql, i + 1, '\'');
      if (j == std::string_view::npos) return false;
      std::string_view body = sql.substr(i + 1, j - i - 1);
      if (body.find_first_of("\r\n") == std::string_view::npos) {
        out->append(sql.substr(i, j - i + 1));
      } else {
        // The literal counts as national only when the output ends in N or n that is not the tail
        // of a longer name: "SELECT N'x" qualifies, "IN'x" does not. That N is removed because
        // SplitLiteral writes its own N'.
        bool national =
            !out->empty() && (out->back() == 'N' || out->back() == 'n') &&
            (out->size() < 2 || !IsNameChar((*out)[out->size() - 2]));
        if (national) out->pop_back();
        out->append(SplitLiteral(body, national));
      }
      i = j + 1;
    } else if (c == '[' || c == '"') {
      size_t j = ClosingOf(sql, i + 1, c == '[' ? ']' : '"');
      if (j == std::string_view::npos) return false;
      out->append(BlankBreaks(sql.substr(i, j - i + 1)));
      i = j + 1;
    } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
      size_t end = i;
      while (end < n && !IsBreak(sql[end])) ++end;
      size_t rest = end;
      while (rest < n &&
             (IsBreak(sql[rest]) || sql[rest] == ' ' || sql[rest] == '\t')) {
        ++rest;
      }
      if (rest >= n) {
        // The comment ends the statement: it stays as written.
        out->append(sql.substr(i, end - i));
        i = n;
      } else {
        // Text after the comment would otherwise become part of it once the lines are joined, so
        // it is wrapped as a block comment.
        out->append("/* " + DefuseComment(sql.substr(i + 2, end - i - 2)) +
                    " */ ");
        i = end;
      }
    } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      // Block comments nest.
      int depth = 0;
      size_t j = i;
      while (j < n) {
        if (sql[j] == '/' && j + 1 < n && sql[j + 1] == '*') {
          ++depth;
          j += 2;
        } else if (sql[j] == '*' && j + 1 < n && sql[j + 1] == '/') {
          j += 2;
          if (--depth == 0) break;
        } else {
          ++j;
        }
      }
      if (depth != 0) return false;
      out->append(BlankBreaks(sql.substr(i, j - i)));
      i = j;
    } else {
      out->push_back(IsBreak(c) ? ' ' : c);
      ++i;
    }
  }
  return true;
}

std::string SqlLogComment(std::string_view text) {
  return "-- " + BlankBreaks(text);
}

std::string MaskListedSecrets(std::string_view text,
                              const std::vector<std::string>& secrets,
                              bool* any) {
  std::string masked(text);
  bool secret = false;
  for (const std::string& s : secrets) {
    if (s.empty()) continue;
    // Searching resumes after the inserted mask, so a secret that also occurs within the mask text
    // cannot be found again endlessly.
    for (size_t at = masked.find(s); at != std::string::npos;
         at = masked.find(s, at + kMaskedSecret.size())) {
      masked.replace(at, s.size(), kMaskedSecret);
      secret = true;
    }
  }
  if (any != nullptr) *any = secret;
  return masked;
}

std::string SqlLogEntry(std::string_view sql,
                        const std::vector<std::string>& secrets) {
  bool secret = false;
  std::string masked = MaskListedSecrets(sql, secrets, &secret);
  // Any match means the masked text is written only as a comment, never as a statement.
  if (secret) return SqlLogComment(masked);
  std::string line;
  // The statement is rewritten from the unmasked text, which is safe here because no secret was
  // found in it.
  if (!SqlLogStatement(sql, &line)) return SqlLogComment(sql);
  return line;
}

std::string SqlCommentStatement(std::string_view text) {
  return SqlLogComment(text);
}

// saved_ holds a copy of the list as it was, and empty secrets are not added.
SqlLogSecretScope::SqlLogSecretScope(Context& ctx,
                                     std::vector<std::string> secrets)
    : ctx_(ctx), saved_(ctx.sql_log_secrets) {
  for (std::string& s : secrets) {
    if (!s.empty()) ctx_.sql_log_secrets.push_back(std::move(s));
  }
}

SqlLogSecretScope::~SqlLogSecretScope() {
  // Restores the copy taken at construction, discarding whatever was added after it, including by
  // inner scopes.
  ctx_.sql_log_secrets = std::move(saved_);
}

}  // namespace kelmar
