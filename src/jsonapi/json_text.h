// Text rules of the JSON replies.
//
// Thread-safe: a pure function.
#ifndef KELMAR_JSONAPI_JSON_TEXT_H_
#define KELMAR_JSONAPI_JSON_TEXT_H_

#include <string>
#include <string_view>

namespace kelmar {

// `text` made safe between the quotes of a JSON string: '"' and '\' get a
// backslash, bytes below 0x20 become \u00XX. Code page 1252 bytes (0x80 and
// up) stay as they are, as existing clients read them.
std::string JsonEscape(std::string_view text);

}  // namespace kelmar

#endif  // KELMAR_JSONAPI_JSON_TEXT_H_
