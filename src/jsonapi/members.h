// Reading the members of a decoded JSON request without exceptions.
//
// A web client's object may lack a member, or hold a member of the wrong
// kind; neither may stop the server. Each reader remembers the path of the
// first required member that was missing or ill-typed ("maquina",
// "datos.cliente", "datos.lineas[2].cantidad"); readers made from it for
// inner objects and list items share that record, so a command reads all
// it needs and checks once.
//
// Texts come out in code page 1252: the request was transcoded to UTF-8
// for parsing, and each text is transcoded back (characters without a code
// page 1252 form become "?").
//
// Threads: a reader belongs to one request.
#ifndef KELMAR_JSONAPI_MEMBERS_H_
#define KELMAR_JSONAPI_MEMBERS_H_

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelmar {

// The largest amount or quantity a request may carry.
inline constexpr double kLargestValue = 1e15;

class MemberReader {
 public:
  // Reads members of `object` (not owned; must outlive the reader), whose
  // path in the request is `path` ("" for the request object itself). A
  // null or non-object `object` reads every member as absent.
  explicit MemberReader(const nlohmann::json* object, std::string path = "");

  // Required members: when absent or ill-typed the path is recorded and
  // an empty text, 0, an empty reader or an empty list comes back.
  //
  // Text: a string, or a number written by NACSB. A string holding a NUL
  // ("\u0000") is ill-typed.
  std::string Text(std::string_view name);
  // Number: a finite number, or a string that is one once trimmed. An
  // infinite one (1e999 overflows) would reach SQL text as no number.
  double Number(std::string_view name);
  // Amount: a Number from 0 to kLargestValue; Quantity: above 0 up to
  // kLargestValue. Beyond that a double no longer holds every unit, and
  // no order or payment means it.
  double Amount(std::string_view name);
  double Quantity(std::string_view name);
  // Object member.
  MemberReader Object(std::string_view name);
  // Array member of objects; with `non_empty` an empty array is ill-typed
  // too. Items that are not objects are ill-typed.
  std::vector<MemberReader> List(std::string_view name, bool non_empty);

  // Optional members: absent (or JSON null) gives nullopt / `fallback` and
  // records nothing; present but ill-typed records the path.
  std::optional<std::string> OptionalText(std::string_view name);
  double OptionalNumber(std::string_view name, double fallback);

  // The raw member, or null when absent (for TOKENTRUE and MAP_GE).
  const nlohmann::json* Raw(std::string_view name) const;

  // True while no required member was missing or ill-typed.
  bool ok() const { return missing_->empty(); }
  // Path of the first missing or ill-typed member; empty when ok().
  const std::string& missing() const { return *missing_; }
  // Records `name` under this reader as missing or invalid (for checks a
  // command makes of a value's form, such as a number's range).
  void Refuse(std::string_view name);

  // This reader's path joined with a member name.
  std::string PathOf(std::string_view name) const;

 private:
  MemberReader(const nlohmann::json* object, std::string path,
               std::shared_ptr<std::string> missing);

  const nlohmann::json* object_;
  std::string path_;
  std::shared_ptr<std::string> missing_;
};

// MAP_GE: ">=" when "ge" is present and not empty (a text not empty, or
// any non-string value but false and null), else ">".
std::string MAP_GE(const MemberReader& datos);

// TOKENTRUE: true when the member is a text that is neither empty nor
// "0". A JSON true, a number, absent: false.
bool TOKENTRUE(const MemberReader& map, std::string_view name);

}  // namespace kelmar

#endif  // KELMAR_JSONAPI_MEMBERS_H_
