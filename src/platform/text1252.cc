/*
 * Keeps code page 1252 text as single bytes and works on it byte by byte: case mapping, trimming,
 * splitting and padding never change the encoding, and only the two converters reach UTF-8. The
 * converters share the 32-entry table for the bytes 0x80..0x9F. CodePoint reads it forward for
 * Cp1252ToUtf8 through AppendUtf8, and ByteFor searches it backward for Utf8ToCp1252 once
 * DecodeUtf8At has checked each sequence. IsMultibyteUtf8 uses the same decoder, so the converter
 * and the detector agree on what counts as well-formed UTF-8.
 */
#include "platform/text1252.h"

#include <cstdint>

namespace kelmar {

namespace {

// Unicode code points of the bytes 0x80..0x9F; the undefined ones map to
// the C1 control of the same value.
constexpr uint16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Every byte outside 0x80..0x9F has the code point of the same value, so only that range goes
// through the table.
uint32_t CodePoint(unsigned char b) {
  if (b >= 0x80 && b < 0xA0) return kHigh[b - 0x80];
  return b;
}

// Byte for a code point, or -1 when code page 1252 has none.
int ByteFor(uint32_t cp) {
  // Below 0x80 and from 0xA0 up, the byte is the code point itself. The rest needs a linear search
  // of the table, which also finds the C1 values it holds, so the undefined bytes come back
  // unchanged.
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  for (int i = 0; i < 32; ++i) {
    if (kHigh[i] == cp) return 0x80 + i;
  }
  return -1;
}

// Writes one to three bytes, so callers pass code points below U+10000. For 0xE9, 233 is below
// 0x800 and gives 0xC0|3 = 0xC3, then 0x80|41 = 0xA9.
void AppendUtf8(uint32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Length of the well-formed UTF-8 sequence at text[i] with its code point
// in *cp, or 0 when there is none there: a stray continuation byte, a
// truncated sequence, an overlong form, a surrogate or a code point beyond
// U+10FFFF.
size_t DecodeUtf8At(std::string_view text, size_t i, uint32_t* cp) {
  unsigned char b = static_cast<unsigned char>(text[i]);
  size_t len = 0;
  uint32_t value = 0;
  if (b < 0x80) {
    *cp = b;
    return 1;
  } else if ((b & 0xE0) == 0xC0) {
    len = 2;
    value = b & 0x1F;
  } else if ((b & 0xF0) == 0xE0) {
    len = 3;
    value = b & 0x0F;
  } else if ((b & 0xF8) == 0xF0) {
    len = 4;
    value = b & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text counts as malformed; nothing is read past the end.
  if (i + len > text.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    unsigned char cont = static_cast<unsigned char>(text[i + k]);
    if ((cont & 0xC0) != 0x80) return 0;
    value = (value << 6) | (cont & 0x3F);
  }
  // The smallest value each length may encode: C0 AF decodes to 0x2F, which is below 0x80, so that
  // overlong form gives 0.
  static constexpr uint32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kLeast[len] || value > 0x10FFFF ||
      (value >= 0xD800 && value <= 0xDFFF)) {
    return 0;
  }
  *cp = value;
  return len;
}

}  // namespace

char Upper1252(char c) {
  unsigned char b = static_cast<unsigned char>(c);
  if (b >= 'a' && b <= 'z') return static_cast<char>(b - 32);
  // Accented lower-case letters sit 32 above their capitals; 0xF7 is skipped because it has no
  // capital there.
  if (b >= 0xE0 && b <= 0xFE && b != 0xF7) return static_cast<char>(b - 32);
  switch (b) {
    case 0x9A:
      return static_cast<char>(0x8A);  // š
    case 0x9C:
      return static_cast<char>(0x8C);  // œ
    case 0x9E:
      return static_cast<char>(0x8E);  // ž
    case 0xFF:
      return static_cast<char>(0x9F);  // ÿ
  }
  return c;
}

char Lower1252(char c) {
  unsigned char b = static_cast<unsigned char>(c);
  if (b >= 'A' && b <= 'Z') return static_cast<char>(b + 32);
  // Mirrors Upper1252 with 0xD7 skipped, so the two maps stay inverse on letters.
  if (b >= 0xC0 && b <= 0xDE && b != 0xD7) return static_cast<char>(b + 32);
  switch (b) {
    case 0x8A:
      return static_cast<char>(0x9A);
    case 0x8C:
      return static_cast<char>(0x9C);
    case 0x8E:
      return static_cast<char>(0x9E);
    case 0x9F:
      return static_cast<char>(0xFF);
  }
  return c;
}

std::string Upper1252(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = Upper1252(c);
  return out;
}

std::string Lower1252(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = Lower1252(c);
  return out;
}

bool EqualsNoCase1252(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Upper1252(a[i]) != Upper1252(b[i])) return false;
  }
  return true;
}

std::string TrimRight(std::string_view text) {
  size_t n = text.size();
  while (n > 0 && text[n - 1] == ' ') --n;
  return std::string(text.substr(0, n));
}

std::string TrimLeft(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  return std::string(text.substr(i));
}

std::string Trim(std::string_view text) { return TrimLeft(TrimRight(text)); }

// Only the six ASCII white-space bytes count; 0xA0 and every other byte is kept as data.
std::string TrimSpace(std::string_view text) {
  auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' ||
           c == '\f';
  };
  size_t b = 0, e = text.size();
  while (b < e && space(text[b])) ++b;
  while (e > b && space(text[e - 1])) --e;
  return std::string(text.substr(b, e - b));
}

std::string ReplaceAllOf(std::string_view text, std::string_view from,
                         std::string_view to) {
  std::string out;
  out.reserve(text.size());
  size_t start = 0;
  size_t pos;
  // Matches never overlap, and the scan resumes after each one: "aaa" with "aa" to "b" gives "ba".
  // The empty-from test keeps find from matching at the same position forever.
  while (!from.empty() && (pos = text.find(from, start)) != text.npos) {
    out.append(text, start, pos - start);
    out.append(to);
    start = pos + from.size();
  }
  out.append(text.substr(start));
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
    text.remove_suffix(1);
  }
  return text;
}

std::vector<std::string_view> SplitText(std::string_view text,
                                        std::string_view sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  size_t pos;
  // "a,,b" split on "," gives "a", "" and "b"; an empty text still gives one empty piece.
  while (!sep.empty() && (pos = text.find(sep, start)) != text.npos) {
    parts.push_back(text.substr(start, pos - start));
    start = pos + sep.size();
  }
  parts.push_back(text.substr(start));
  return parts;
}

std::string PadRight(std::string_view text, size_t width) {
  // The text is cut first, so width - out.size() can never wrap: "abc" at width 5 gives "abc  ",
  // and at width 2 gives "ab".
  std::string out(text.substr(0, width));
  out.append(width - out.size(), ' ');
  return out;
}

std::string PadLeft(std::string_view text, size_t width) {
  if (text.size() >= width) return std::string(text);
  return std::string(width - text.size(), ' ') + std::string(text);
}

std::string Cp1252ToUtf8(std::string_view text) {
  std::string out;
  // Bytes at 0x80 and above grow to two or three bytes; the extra quarter is only a first guess
  // for the reserve.
  out.reserve(text.size() + text.size() / 4);
  for (char c : text)
    AppendUtf8(CodePoint(static_cast<unsigned char>(c)), &out);
  return out;
}

std::string Utf8ToCp1252(std::string_view text, bool* replaced) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    uint32_t cp = 0;
    size_t len = DecodeUtf8At(text, i, &cp);
    // A byte that starts no well-formed sequence is copied as it is, and the scan moves on by one
    // byte.
    if (len == 0) {
      out.push_back(text[i]);
      ++i;
      continue;
    }
    int byte = ByteFor(cp);
    // The flag is only ever set, never cleared, so the caller must start it at false.
    if (byte < 0 && replaced != nullptr) *replaced = true;
    out.push_back(byte < 0 ? '?' : static_cast<char>(byte));
    i += len;
  }
  return out;
}

bool IsMultibyteUtf8(std::string_view text) {
  bool multibyte = false;
  size_t i = 0;
  while (i < text.size()) {
    uint32_t cp = 0;
    size_t len = DecodeUtf8At(text, i, &cp);
    // One malformed sequence makes the whole text non-UTF-8, even after multi-byte characters were
    // already seen.
    if (len == 0) return false;
    if (len > 1) multibyte = true;
    i += len;
  }
  return multibyte;
}

}  // namespace kelmar
