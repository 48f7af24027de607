/*
 * Checks the code page 1252 text helpers: case mapping, trimming and padding, replacement and
 * splitting, and the conversions to and from UTF-8, with how malformed or unmappable UTF-8 is
 * handled and how multibyte UTF-8 is recognised.
 */
#include "platform/text1252.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace kelmar {
namespace {

TEST(Text1252Test, CaseMapsLettersOnly) {
  struct Case {
    std::string lower, upper;
  } cases[] = {
      {"abc xyz", "ABC XYZ"},
      {"\xE1\xE9\xED\xF3\xFA\xF1\xFC",
       "\xC1\xC9\xCD\xD3\xDA\xD1\xDC"},          // áéíóúñü
      {"\x9A\x9C\x9E\xFF", "\x8A\x8C\x8E\x9F"},  // š œ ž ÿ
      {"1|2_\xF7\xD7", "1|2_\xF7\xD7"},          // ÷ and × are not letters
  };
  for (const Case& c : cases) {
    // Each pair is checked both ways, so every letter and its capital form a round trip.
    EXPECT_EQ(Upper1252(c.lower), c.upper) << c.lower;
    EXPECT_EQ(Lower1252(c.upper), c.lower) << c.upper;
  }
  EXPECT_EQ(Upper1252(std::string("\xDF")), "\xDF");  // ß has no capital
  EXPECT_TRUE(EqualsNoCase1252("Empresa", "EMPRESA"));
  EXPECT_TRUE(EqualsNoCase1252("a\xF1o", "A\xD1O"));
  EXPECT_FALSE(EqualsNoCase1252("Empresa", "Empresas"));
}

TEST(Text1252Test, TrimAndPad) {
  EXPECT_EQ(Trim("  a b  "), "a b");
  EXPECT_EQ(Trim("\ta\t"), "\ta\t");  // only blanks are padding
  EXPECT_EQ(TrimLeft("  a "), "a ");
  EXPECT_EQ(TrimRight("  a "), "  a");
  EXPECT_EQ(Trim("    "), "");
  // TrimSpace also strips tabs, CR and LF, unlike Trim.
  EXPECT_EQ(TrimSpace("\r\n\t a \t\r\n"), "a");
  EXPECT_EQ(PadRight("ab", 4), "ab  ");
  // PadRight cuts a longer text to the width, while PadLeft returns a longer text whole.
  EXPECT_EQ(PadRight("abcdef", 4), "abcd");
  EXPECT_EQ(PadLeft("12", 5), "   12");
  EXPECT_EQ(PadLeft("123456", 5), "123456");
}

TEST(Text1252Test, ReplaceAllOf) {
  EXPECT_EQ(ReplaceAllOf("a'b''c", "'", "\""), "a\"b\"\"c");
  // What a replacement writes is not searched again.
  EXPECT_EQ(ReplaceAllOf("%7C7C", "%7C", "%7C"), "%7C7C");
  // Matches are taken left to right without overlap: the first two a's become b and the last a
  // stays.
  EXPECT_EQ(ReplaceAllOf("aaa", "aa", "b"), "ba");
  EXPECT_EQ(ReplaceAllOf("x\r\ny\r\n", "\r\n", " "), "x y ");
  // An empty pattern leaves the text unchanged.
  EXPECT_EQ(ReplaceAllOf("abc", "", "-"), "abc");
  EXPECT_EQ(ReplaceAllOf("", "a", "b"), "");
}

TEST(Text1252Test, SplitText) {
  using Parts = std::vector<std::string_view>;
  // Every separator ends a part, so adjacent and trailing separators give empty parts, and empty
  // text gives one empty part; an empty separator yields the whole text.
  EXPECT_EQ(SplitText("a|b||c|", "|"), (Parts{"a", "b", "", "c", ""}));
  EXPECT_EQ(SplitText("", "|"), (Parts{""}));
  EXPECT_EQ(SplitText("x\r\ny\r\n\r\n", "\r\n"), (Parts{"x", "y", "", ""}));
  EXPECT_EQ(SplitText("a,b", ""), (Parts{"a,b"}));
}

TEST(Text1252Test, EveryByteSurvivesTheRoundTripThroughUtf8) {
  std::string all;
  // All 256 byte values, NUL included, so bytes outside the printable range must come back too.
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  std::string utf8 = Cp1252ToUtf8(all);
  EXPECT_EQ(Utf8ToCp1252(utf8), all);
}

TEST(Text1252Test, Utf8Conversions) {
  struct Case {
    std::string cp1252, utf8;
  } cases[] = {
      {"aplicaci\xF3n", "aplicaci\xC3\xB3n"},
      {"\x80", "\xE2\x82\xAC"},                    // €
      {"\x93x\x94", "\xE2\x80\x9Cx\xE2\x80\x9D"},  // “x”
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cp1252ToUtf8(c.cp1252), c.utf8);
    // Each case is checked in both directions.
    EXPECT_EQ(Utf8ToCp1252(c.utf8), c.cp1252);
  }
  // No code page 1252 form: a question mark per character.
  EXPECT_EQ(Utf8ToCp1252("\xE4\xB8\xAD-\xF0\x9F\x98\x80"), "?-?");
  // Not UTF-8 at all (already single-byte, truncated or overlong): bytes
  // are kept as they are.
  EXPECT_EQ(Utf8ToCp1252("a\xF1o"), "a\xF1o");
  EXPECT_EQ(Utf8ToCp1252("x\xC3"), "x\xC3");
  EXPECT_EQ(Utf8ToCp1252("\xC0\xAF"), "\xC0\xAF");
}

TEST(Text1252Test, Utf8ToCp1252ByCase) {
  struct Case {
    const char* what;
    std::string utf8, cp1252;
  } cases[] = {
      {"ascii", "Jose 123 |{}\"", "Jose 123 |{}\""},
      {"latin-1 lowest", "\xC2\xA0", "\xA0"},
      {"latin-1 letter",
       "Jos\xC3\xA9 Pe\xC3\xB1"
       "a",
       "Jos\xE9 Pe\xF1"
       "a"},
      {"latin-1 highest", "\xC3\xBF", "\xFF"},
      {"euro sign", "\xE2\x82\xAC", "\x80"},
      {"single low quote", "\xE2\x80\x9A", "\x82"},
      {"s caron", "\xC5\xA0\xC5\xA1", "\x8A\x9A"},
      {"trade mark", "\xE2\x84\xA2", "\x99"},
      {"y diaeresis", "\xC5\xB8", "\x9F"},
      {"C1 control kept", "\xC2\x81", "\x81"},
      {"no 1252 form", "\xC4\x80", "?"},
      {"emoji",
       "a\xF0\x9F\x98\x80"
       "b",
       "a?b"},
      {"cjk", "\xE4\xB8\xAD", "?"},
      {"lone 1252 byte", "Jos\xE9", "Jos\xE9"},
      {"stray continuation", "\xA9x", "\xA9x"},
      {"truncated at end", "x\xC3", "x\xC3"},
      {"broken continuation", "\xE2\x82x", "\xE2\x82x"},
      {"overlong slash", "\xC0\xAF", "\xC0\xAF"},
      {"overlong 3-byte", "\xE0\x80\xAF", "\xE0\x80\xAF"},
      {"surrogate", "\xED\xA0\x80", "\xED\xA0\x80"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\xF4\x90\x80\x80"},
  };
  for (const Case& c : cases) {
    // Only well-formed sequences are converted; a malformed one, such as an overlong form, a
    // surrogate or a value past the Unicode range, is copied byte for byte instead of becoming a
    // question mark.
    EXPECT_EQ(Utf8ToCp1252(c.utf8), c.cp1252) << c.what;
  }
  // Every character of 0x80..0x9F that code page 1252 defines comes back
  // to its byte.
  for (int b = 0x80; b < 0xA0; ++b) {
    std::string one(1, static_cast<char>(b));
    EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(one)), one) << b;
  }
}

TEST(Text1252Test, IsMultibyteUtf8ByCase) {
  struct Case {
    std::string text;
    bool utf8;
  } cases[] = {
      {"", false},
      {"plain ascii", false},
      {"Jos\xC3\xA9", true},
      {"\xE2\x82\xAC 5", true},
      {"\xF0\x9F\x98\x80", true},
      {"Jos\xE9", false},                // code page 1252
      {"Jos\xC3\xA9 y Jos\xE9", false},  // mixed: not UTF-8
      {"\xC0\xAF", false},               // overlong
      {"\xED\xA0\x80", false},           // surrogate
      {"\xC3", false},                   // truncated
  };
  for (const Case& c : cases) {
    // True only for text that is entirely valid UTF-8 and holds at least one multibyte sequence,
    // so empty and ASCII-only text give false.
    EXPECT_EQ(IsMultibyteUtf8(c.text), c.utf8) << c.text;
  }
}

}  // namespace
}  // namespace kelmar
