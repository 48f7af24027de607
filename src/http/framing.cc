/*
 * Holds the fixed HTTP/1.0 header texts and builds answers from them. FrameText adds a padded
 * Content-length line from ContentLengthLine, a blank line and the trimmed body. PROCESAHTTPHEADER
 * turns a header's success status into a 500, and ContentTypeFor looks up static-file types by
 * extension.
 */
#include "http/framing.h"

#include <charconv>
#include <cstdio>

#include "platform/text1252.h"

namespace kelmar {

const char kHtmlError[] =
    "<html><H1>Kelmar WebServer: Sistema Activo</H1></html>";
const char kHeaderEstandar[] =
    "HTTP/1.0 200 OK\r\nServer: Kelmar WebServer 1.0\r\n"
    "Content-type: text/html\r\n";
const char kHeaderTxt[] =
    "HTTP/1.0 200 OK\r\nServer: Kelmar WebServer 1.0\r\n"
    "Content-type: text/plain\r\n";
const char kHeaderHtml1252[] =
    "HTTP/1.0 200 OK\r\nServer: Kelmar WebServer 1.0\r\n"
    "Content-type: text/html; charset=windows-1252\r\n";
const char kHeaderJson[] =
    "HTTP/1.0 200 OK\r\n"
    "Server: Kelmar WebServer 1.0\r\n"
    "Content-type: application/json; charset=iso-8859-1\r\n"
    "Expires: Mon, 26 Jul 1997 05:00:00 GMT\r\n"
    "Cache-Control: \tno-cache, max-age=2592000, must-revalidate\r\n"
    "Access-Control-Allow-Methods: POST, GET, OPTIONS\r\n"
    "Access-Control-Allow-Origin: *\r\n"
    "Pragma: no-cache\r\n";
const char kHeaderJsonGZip[] =
    "HTTP/1.0 200 OK\r\n"
    "Server: Kelmar WebServer 1.0\r\n"
    "Content-type: application/json; charset=iso-8859-1\r\n"
    "Content-Encoding: gzip\r\n"
    "Expires: Mon, 26 Jul 1997 05:00:00 GMT\r\n"
    "Cache-Control: \tno-cache, max-age=2592000, must-revalidate\r\n"
    "Access-Control-Allow-Methods: POST, GET, OPTIONS\r\n"
    "Access-Control-Allow-Origin: *\r\n"
    "Pragma: no-cache\r\n";
const char kOptionsReply[] =
    "HTTP/1.0 204 No Content\r\n"
    "Server: Kelmar WebServer 1.0\r\n"
    "Access-Control-Allow-Methods: POST, GET, OPTIONS\r\n"
    "Access-Control-Allow-Origin: *\r\n"
    "Access-Control-Allow-Headers: Content-Type\r\n"
    "Access-Control-Max-Age: 600\r\n"
    "\r\n";
// The announced 26 is exactly the length of "0|parametro no contemplado". The trailing CR LF lies
// outside it, as in FrameText.
const char kNoContemplado[] =
    "Content-length: 26\r\n\r\n0|parametro no contemplado\r\n";

std::string ContentLengthLine(size_t length) {
  // The length right-aligned in 10 characters, as "%10zu" writes it.
  char digits[32];
  // A size_t has at most 20 decimal digits, so the 32-byte buffer always suffices and to_chars
  // cannot fail here.
  auto r = std::to_chars(digits, digits + sizeof(digits), length);
  size_t n = static_cast<size_t>(r.ptr - digits);
  std::string line("Content-length: ");
  // Padding applies only below 10 digits. Length 26 gives eight spaces then "26". A length with 10
  // or more digits is appended unpadded.
  if (n < 10) line.append(10 - n, ' ');
  line.append(digits, n);
  return line;
}

std::string FrameText(std::string_view header, std::string_view answer) {
  // The length is taken from the trimmed body, so surrounding blanks never count: " ok " is sent
  // as "ok" with length 2.
  std::string body = Trim(answer);
  std::string out(header);
  out += ContentLengthLine(body.size());
  out += "\r\n\r\n";
  out += body;
  out += "\r\n";
  return out;
}

std::string PROCESAHTTPHEADER(std::string_view header, bool error) {
  if (!error) return std::string(header);
  // Every occurrence is replaced. A header without that exact status text comes back unchanged
  // even when error is true.
  return ReplaceAllOf(header, "HTTP/1.0 200 OK",
                      "HTTP/1.0 500 Internal Server Error");
}

std::string ContentTypeFor(std::string_view extension) {
  std::string ext;
  for (char c : extension) {
    // Only ASCII a to z are upper-cased. Other bytes, including code page 1252 letters, stay as
    // they are, so "jpg" and "JpG" both match the JPG key.
    ext += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  struct Entry {
    const char* ext;
    const char* type;
  };
  static const Entry kTypes[] = {
      {"XML", "application/xml"},
      {"SVG", "svgz"},
      {"TTF", "font/ttf"},
      {"OTF", "font/otf"},
      {"WOFF", "application/x-font-woff"},
      {"CLASS", "application/octet-stream"},
      {"CSS", "text/css"},
      {"AIF", "audio"},
      {"AU", "audio"},
      {"SND", "audio"},
      {"WAV", "audio"},
      {"AVI", "msvideo"},
      {"QT", "msvideo"},
      {"JS", "text/javascript"},
      {"JSON", "text/javascript"},
      {"MID", "midi"},
      {"RMI", "midi"},
      {"MOV", "quicktime"},
      {"SWF", "application/futuresplash"},
      {"PNG", "image"},
      {"ICO", "image"},
      {"BMP", "image"},
      {"GIF", "image"},
      {"JPG", "image"},
      {"PCX", "image"},
      {"TIF", "image"},
  };
  for (const Entry& e : kTypes) {
    if (ext == e.ext) return e.type;
  }
  // An unknown or empty extension gives an empty type.
  return std::string();
}

}  // namespace kelmar
