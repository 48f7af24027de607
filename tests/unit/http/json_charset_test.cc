// The character set of JSON-family requests: the setting, the Content-Type
// declaration and the conversion to code page 1252.
#include "http/json_charset.h"

#include <gtest/gtest.h>

#include <string>

namespace kelmar {
namespace {

// The setting is matched ignoring case and surrounding blanks; UTF-8 is accepted with or without
// the hyphen, and unrecognised text such as "latin" falls back to auto like an empty setting.
TEST(JsonCharsetTest, SettingByCase) {
  struct Case {
    std::string text;
    JsonCharset charset;
  } cases[] = {
      {"", JsonCharset::kAuto},       {"AUTO", JsonCharset::kAuto},
      {"auto", JsonCharset::kAuto},   {"latin", JsonCharset::kAuto},
      {"1252", JsonCharset::kCp1252}, {" 1252 ", JsonCharset::kCp1252},
      {"UTF-8", JsonCharset::kUtf8},  {"utf-8", JsonCharset::kUtf8},
      {"Utf8", JsonCharset::kUtf8},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseJsonCharset(c.text), c.charset) << c.text;
  }
}

// Only a charset parameter of a Content-Type header line counts: name and value ignore case, the
// value may be quoted, blanks may surround '=', other parameters may come before or after, and
// lines may end with a bare LF. A query string, another header or a body line never counts.
TEST(JsonCharsetTest, DeclarationByCase) {
  struct Case {
    std::string request;
    bool utf8;
  } cases[] = {
      {"POST /getJSON HTTP/1.1\r\nContent-Type: application/"
       "x-www-form-urlencoded; charset=UTF-8\r\n\r\nvalidator3=x",
       true},
      {"POST /getJSON "
       "HTTP/1.1\r\ncontent-type:text/plain;CHARSET=utf-8\r\n\r\n",
       true},
      {"POST /getJSON HTTP/1.1\nHost: a\nContent-Type: text/plain; "
       "charset=\"utf8\"\n\n",
       true},
      {"POST /getJSON HTTP/1.1\r\nContent-Type: text/plain; a=b; charset = "
       "UTF-8 ; q=1\r\n\r\n",
       true},
      // No charset, another charset, or a charset outside Content-Type.
      {"POST /getJSON HTTP/1.1\r\nContent-Type: text/plain\r\n\r\n", false},
      {"POST /getJSON HTTP/1.1\r\nContent-Type: text/plain; "
       "charset=windows-1252\r\n\r\n",
       false},
      {"POST /getJSON HTTP/1.1\r\nAccept: text/plain; charset=utf-8\r\n\r\n",
       false},
      {"GET /getJSON?charset=utf-8 HTTP/1.0\r\n\r\n", false},
      // A body that looks like a header line is no header.
      {"POST /getJSON HTTP/1.1\r\nHost: a\r\n\r\nContent-Type: x; "
       "charset=utf-8",
       false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DeclaresUtf8(c.request), c.utf8) << c.request;
  }
}

TEST(JsonCharsetTest, ConversionBySettingAndRequest) {
  // é is two bytes in UTF-8 and the single byte E9 in code page 1252.
  const std::string utf8 = "{\"n\":\"Jos\xC3\xA9\"}";
  const std::string cp1252 = "{\"n\":\"Jos\xE9\"}";
  const std::string ascii = "{\"n\":\"Jose\"}";
  // In auto mode valid UTF-8 is converted and other bytes are kept as they are, declared or not; a
  // character 1252 cannot hold, such as the four-byte emoji, becomes '?'. The 1252 setting leaves
  // everything untouched, while the UTF-8 setting converts even undeclared text yet keeps bytes
  // that are not valid UTF-8.
  struct Case {
    const char* what;
    std::string params;
    JsonCharset charset;
    bool declared;
    std::string expected;
  } cases[] = {
      {"auto, UTF-8 text", utf8, JsonCharset::kAuto, false, cp1252},
      {"auto, 1252 text", cp1252, JsonCharset::kAuto, false, cp1252},
      {"auto, ascii", ascii, JsonCharset::kAuto, false, ascii},
      {"auto, declared, 1252 bytes kept", cp1252, JsonCharset::kAuto, true,
       cp1252},
      {"auto, declared, emoji", "a\xF0\x9F\x98\x80", JsonCharset::kAuto, true,
       "a?"},
      {"auto, undeclared, emoji", "a\xF0\x9F\x98\x80", JsonCharset::kAuto,
       false, "a?"},
      {"1252 never converts", utf8, JsonCharset::kCp1252, true, utf8},
      {"UTF-8 always converts", utf8, JsonCharset::kUtf8, false, cp1252},
      {"UTF-8, 1252 bytes kept", cp1252, JsonCharset::kUtf8, false, cp1252},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JsonParamsTo1252(c.params, c.charset, c.declared), c.expected)
        << c.what;
  }
}

}  // namespace
}  // namespace kelmar
