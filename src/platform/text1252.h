// Helpers for text held as code page 1252 bytes in std::string. Every text
// the server handles is single-byte; only the JSON family's requests (read
// as UTF-8 when the client wrote UTF-8), the JSON reader and the admin
// console convert, through the converters below.
#ifndef KELMAR_PLATFORM_TEXT1252_H_
#define KELMAR_PLATFORM_TEXT1252_H_

#include <string>
#include <string_view>
#include <vector>

namespace kelmar {

// Upper and lower case of the code page 1252 letters (ASCII, the accented
// Latin letters, Š/š, Œ/œ, Ž/ž, Ÿ/ÿ). Other bytes are unchanged, so the
// length is kept.
char Upper1252(char c);
char Lower1252(char c);
std::string Upper1252(std::string_view text);
std::string Lower1252(std::string_view text);

// Equal without regard to letter case, by the rules above.
bool EqualsNoCase1252(std::string_view a, std::string_view b);

// Trimming. Trim, TrimLeft and TrimRight remove blanks (" ") only, the
// way the system's text fields are padded; other bytes are data.
std::string TrimRight(std::string_view text);
std::string TrimLeft(std::string_view text);
std::string Trim(std::string_view text);

// Removes leading and trailing white space of any kind (" ", "\t", "\r",
// "\n", "\v", "\f"); for INI lines and similar file formats.
std::string TrimSpace(std::string_view text);

// Every occurrence of `from` in `text` replaced by `to`, left to right;
// an empty `from` leaves the text as it is.
std::string ReplaceAllOf(std::string_view text, std::string_view from,
                         std::string_view to);

// The value of a hexadecimal digit in either case; -1 for any other
// character.
int HexDigit(char c);

// `text` without the blanks and tabs around it: HTTP's optional white
// space around header values and list items. The view points into `text`.
std::string_view TrimBlanks(std::string_view text);

// The pieces of `text` between occurrences of `sep`, empty ones included:
// n separators give n + 1 pieces. The views point into `text`. An empty
// `sep` gives `text` as the only piece.
std::vector<std::string_view> SplitText(std::string_view text,
                                        std::string_view sep);

// Pads `text` with blanks on the right to `width` characters; a longer text
// is cut to `width`.
std::string PadRight(std::string_view text, size_t width);
// Pads on the left (right-aligns); a longer text is returned whole.
std::string PadLeft(std::string_view text, size_t width);

// Code page 1252 to UTF-8. The five bytes that code page 1252 leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 controls of the
// same value, as Windows does, so the conversion never loses a byte.
std::string Cp1252ToUtf8(std::string_view text);

// UTF-8 to code page 1252. Characters with no code page 1252 form become
// "?"; bytes that are not well-formed UTF-8 (stray or truncated sequences,
// overlong forms, surrogates, beyond U+10FFFF) are taken one by one as
// code page 1252, so text that was already single-byte survives the
// conversion.
// Sets *replaced (when given) once a character became "?".
std::string Utf8ToCp1252(std::string_view text, bool* replaced = nullptr);

// True when `text` is well-formed UTF-8 (in the sense above) and holds at
// least one multi-byte character: the mark of a client that encoded in
// UTF-8. Plain ASCII gives false, as does code page 1252 text with an
// accented letter standing alone (0xE9 "é" is no UTF-8 sequence). A 1252
// text can still look like UTF-8 ("Ã©" is the UTF-8 form of "é"); such
// pairs are rare enough in names and addresses to be read as UTF-8.
bool IsMultibyteUtf8(std::string_view text);

}  // namespace kelmar

#endif  // KELMAR_PLATFORM_TEXT1252_H_
