// Which character set a JSON-family request was written in, and its
// parameter text brought to code page 1252, the server's only text form.
//
// Shops build their requests with encodeURIComponent, rawurlencode or
// urllib, which percent-encode UTF-8: read as single bytes, "José" would be
// stored as "JosÃ©". Devices and older portals send code page 1252. The
// request says which when its Content-Type names a charset; otherwise the
// decoded text tells: code page 1252 letters stand alone ("%E9"), while
// UTF-8 ones come in well-formed multi-byte sequences ("%C3%A9").
//
// Threads: pure functions.
#ifndef KELMAR_HTTP_JSON_CHARSET_H_
#define KELMAR_HTTP_JSON_CHARSET_H_

#include <string>
#include <string_view>

namespace kelmar {

// [JSON] CODIFICACION.
enum class JsonCharset {
  kAuto,    // "AUTO", empty or anything unknown: as the request says
  kCp1252,  // "1252": never converted (clients that send 1252 only)
  kUtf8,    // "UTF-8" or "UTF8": always read as UTF-8
};

// The setting's text, in any letter case, blanks around ignored.
JsonCharset ParseJsonCharset(std::string_view setting);

// True when the request's header (the lines after the request line, up to
// the first empty line; lines may end in LF or CR LF) has a Content-Type
// line, name in any case, whose "charset" parameter is "utf-8" or "utf8"
// in any case, quoted or not.
bool DeclaresUtf8(std::string_view request);

// The decoded parameter text in code page 1252. Read as UTF-8 when
// `charset` is kUtf8, or when it is kAuto and the request declared UTF-8
// or the text is well-formed UTF-8 with a multi-byte character
// (IsMultibyteUtf8); left as it is otherwise. Reading as UTF-8 is
// Utf8ToCp1252: characters without a code page 1252 form become "?", and
// bytes that are not UTF-8 are kept as the code page 1252 they most likely
// are (a client that declares UTF-8 but sends "%E9" still means "é").
// Sets *replaced (when given) once a character became "?".
std::string JsonParamsTo1252(std::string_view params, JsonCharset charset,
                             bool declared_utf8, bool* replaced = nullptr);

}  // namespace kelmar

#endif  // KELMAR_HTTP_JSON_CHARSET_H_
