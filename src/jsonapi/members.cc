/*
 * Reads typed members from a parsed JSON object and records the path of the first missing or
 * ill-typed member instead of throwing. Readers made by Object and List share that one record with
 * their parent, so a handler reads everything and checks once; later refusals never overwrite the
 * first. Numbers may come as JSON numbers or numeric strings. MAP_GE and TOKENTRUE read loose
 * flags and never refuse.
 */
#include "jsonapi/members.h"

#include <cmath>

#include "core/conventions.h"
#include "db/sql_text.h"
#include "platform/text1252.h"

namespace kelmar {

namespace {

// A text that is a number once trimmed: digits with an optional sign,
// point and exponent, nothing else.
bool ParseNumber(std::string_view text, double* out) {
  std::string t = Trim(text);
  if (t.empty()) return false;
  // Accepts "12", "-3.5", ".5", "1e3" and "5.". Refuses "", ".", "1e", "0x1A" and "12abc", and
  // values such as "1e999" that overflow to infinity.
  size_t i = 0;
  if (t[i] == '+' || t[i] == '-') ++i;
  bool digits = false;
  while (i < t.size() && isdigit(static_cast<unsigned char>(t[i]))) {
    ++i;
    digits = true;
  }
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && isdigit(static_cast<unsigned char>(t[i]))) {
      ++i;
      digits = true;
    }
  }
  if (!digits) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    size_t e = i + 1;
    if (e < t.size() && (t[e] == '+' || t[e] == '-')) ++e;
    size_t start = e;
    while (e < t.size() && isdigit(static_cast<unsigned char>(t[e]))) ++e;
    if (e == start) return false;
    i = e;
  }
  if (i != t.size()) return false;
  *out = std::strtod(t.c_str(), nullptr);
  return std::isfinite(*out);
}

}  // namespace

MemberReader::MemberReader(const nlohmann::json* object, std::string path)
    : MemberReader(object, std::move(path), std::make_shared<std::string>()) {}

MemberReader::MemberReader(const nlohmann::json* object, std::string path,
                           std::shared_ptr<std::string> missing)
    : object_(object != nullptr && object->is_object() ? object : nullptr),
      path_(std::move(path)),
      missing_(std::move(missing)) {}

std::string MemberReader::PathOf(std::string_view name) const {
  if (path_.empty()) return std::string(name);
  return path_ + "." + std::string(name);
}

void MemberReader::Refuse(std::string_view name) {
  // Only the first refusal is kept. A missing "datos" followed by a read of "datos.email" leaves
  // the message naming "datos".
  if (missing_->empty()) *missing_ = PathOf(name);
}

const nlohmann::json* MemberReader::Raw(std::string_view name) const {
  if (object_ == nullptr) return nullptr;
  auto it = object_->find(name);
  if (it == object_->end()) return nullptr;
  return &*it;
}

std::string MemberReader::Text(std::string_view name) {
  std::optional<std::string> text = OptionalText(name);
  if (!text) {
    Refuse(name);
    return {};
  }
  return *text;
}

std::optional<std::string> MemberReader::OptionalText(std::string_view name) {
  const nlohmann::json* v = Raw(name);
  if (v == nullptr || v->is_null()) return std::nullopt;
  if (v->is_string()) {
    std::string text = Utf8ToCp1252(v->get_ref<const std::string&>());
    // A NUL would end the SQL text at the driver, cutting off the quote
    // after it: such a text is as unusable as a missing one.
    if (text.find('\0') == std::string::npos) return text;
  } else if (v->is_number()) {
    return NACSB(v->get<double>());
  }
  // Booleans, arrays, objects and texts holding a NUL all end here and are refused. An absent or
  // null member instead yields nullopt with no refusal.
  Refuse(name);
  return std::nullopt;
}

double MemberReader::Number(std::string_view name) {
  const nlohmann::json* v = Raw(name);
  if (v == nullptr || v->is_null()) {
    Refuse(name);
    return 0;
  }
  return OptionalNumber(name, 0);
}

double MemberReader::OptionalNumber(std::string_view name, double fallback) {
  const nlohmann::json* v = Raw(name);
  if (v == nullptr || v->is_null()) return fallback;
  if (v->is_number() && std::isfinite(v->get<double>())) {
    return v->get<double>();
  }
  double n = 0;
  if (v->is_string() && ParseNumber(v->get_ref<const std::string&>(), &n)) {
    return n;
  }
  Refuse(name);
  return fallback;
}

double MemberReader::Amount(std::string_view name) {
  double n = Number(name);
  // Zero passes as an amount but not as a quantity. In both cases the number is returned even when
  // refused.
  if (!(n >= 0 && n <= kLargestValue)) Refuse(name);
  return n;
}

double MemberReader::Quantity(std::string_view name) {
  double n = Number(name);
  if (!(n > 0 && n <= kLargestValue)) Refuse(name);
  return n;
}

MemberReader MemberReader::Object(std::string_view name) {
  const nlohmann::json* v = Raw(name);
  if (v == nullptr || !v->is_object()) {
    Refuse(name);
    v = nullptr;
  }
  // A refused object still yields a reader over null whose reads all find nothing. Its path keeps
  // nesting, as in "datos.email".
  return MemberReader(v, PathOf(name), missing_);
}

std::vector<MemberReader> MemberReader::List(std::string_view name,
                                             bool non_empty) {
  std::vector<MemberReader> items;
  const nlohmann::json* v = Raw(name);
  // With non_empty set, an empty array is refused like a missing one, and no readers come back.
  if (v == nullptr || !v->is_array() || (non_empty && v->empty())) {
    Refuse(name);
    return items;
  }
  std::string base = PathOf(name);
  for (size_t i = 0; i < v->size(); ++i) {
    std::string path = base + "[" + std::to_string(i) + "]";
    const nlohmann::json& item = (*v)[i];
    // A non-object item is recorded with its index, as in "lineas[2]", and is still returned as a
    // reader over null.
    if (!item.is_object() && missing_->empty()) *missing_ = path;
    items.push_back(MemberReader(&item, std::move(path), missing_));
  }
  return items;
}

std::string MAP_GE(const MemberReader& datos) {
  const nlohmann::json* ge = datos.Raw("ge");
  // An absent or null "ge" means strictly greater, and so does an empty string. Any other string,
  // true, a number or any other kind gives ">=".
  if (ge == nullptr || ge->is_null()) return ">";
  if (ge->is_string())
    return ge->get_ref<const std::string&>().empty() ? ">" : ">=";
  if (ge->is_boolean()) return ge->get<bool>() ? ">=" : ">";
  return ">=";
}

bool TOKENTRUE(const MemberReader& map, std::string_view name) {
  const nlohmann::json* v = map.Raw(name);
  if (v == nullptr || !v->is_string()) return false;
  const std::string& text = v->get_ref<const std::string&>();
  // Only a non-empty string other than "0" counts, so the number 1 or the boolean true read as
  // false.
  return !text.empty() && text != "0";
}

}  // namespace kelmar
