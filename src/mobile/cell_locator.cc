/*
 * Finds where a mobile cell lies by running an external locator program and reading the latitude
 * and longitude it prints. LocateCell reads the program name and time limit from the settings at
 * each call and places the program under the program folder. It runs the program with the four
 * cell codes and "false", under a timeout and an output cap. It then strips line breaks from the
 * output and hands it to ParseLocatorAnswer, which splits the text at "#" and checks both numbers.
 * Calls share no state.
 */
#include "mobile/cell_locator.h"

#include <chrono>
#include <cmath>
#include <vector>

#include "core/config_values.h"
#include "core/conventions.h"
#include "core/settings.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/text1252.h"

namespace kelmar {
namespace {

constexpr char kDefaultProgram[] = "CellIdGPS";
constexpr int kDefaultSeconds = 10;
// Passed as RunLimits::max_output, so a chattering locator cannot grow the answer without bound.
constexpr size_t kMaxAnswer = 4096;

// Inclusive at both ends: with limit 90, "90" and "-90" pass, "90.5" does not.
bool InRange(const std::string& number, double limit) {
  double v = VAL(number);
  return std::isfinite(v) && v >= -limit && v <= limit;
}

// The inicio "cDir" wins only when inicio exists and the text is non-empty; otherwise the
// context's working folder is used.
std::string ProgramFolder(const Context& ctx) {
  if (ctx.inicio != nullptr && !ctx.inicio->cDir.empty()) {
    return ctx.inicio->cDir;
  }
  return ctx.workdir;
}

// Drops CR and LF anywhere in the text, not only at the end, so "12.5\r\n#-70\n" becomes
// "12.5#-70".
std::string WithoutLineBreaks(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c != '\r' && c != '\n') out += c;
  }
  return out;
}

}  // namespace

// Only ASCII ranges are tested, so accented letters and any byte above 127 are refused, as is an
// empty code.
bool IsCellCode(std::string_view text, size_t max_length) {
  if (text.empty() || text.size() > max_length) return false;
  for (char c : text) {
    bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                 (c >= 'a' && c <= 'z');
    if (!alnum) return false;
  }
  return true;
}

bool ParseLocatorAnswer(std::string_view answer, CellPosition* position,
                        std::string* reason) {
  std::string text(answer);
  for (char& c : text) {
    // Lets "-33,45#-70,66" parse the same as "-33.45#-70.66"; every comma is changed, not only the
    // first.
    if (c == ',') c = '.';
  }
  // Only the first "#" splits; any later "#" stays inside the longitude text.
  size_t hash = text.find('#');
  if (hash == std::string::npos) {
    *reason = "respuesta sin #: " + text;
    return false;
  }
  // " -33.45 # -70.66 " gives "-33.45" and "-70.66" after trimming.
  std::string latitude = Trim(text.substr(0, hash));
  std::string longitude = Trim(text.substr(hash + 1));
  if (!IsNumberText(latitude) || !InRange(latitude, 90)) {
    *reason = "latitud no valida: " + latitude;
    return false;
  }
  if (!IsNumberText(longitude) || !InRange(longitude, 180)) {
    *reason = "longitud no valida: " + longitude;
    return false;
  }
  position->latitude = latitude;
  position->longitude = longitude;
  return true;
}

int LocatorSeconds(std::string_view setting) {
  std::string s = Trim(setting);
  // At most 9 digits keeps std::stoi inside int range; a sign or any other character makes the
  // text fall back to 10, so "-5" gives 10.
  if (s.empty() || s.size() > 9 ||
      s.find_first_not_of("0123456789") != std::string::npos) {
    return kDefaultSeconds;
  }
  int seconds = std::stoi(s);
  // "0" gives 1, "500" gives 300, and " 20 " gives 20 after trimming.
  if (seconds < 1) return 1;
  if (seconds > 300) return 300;
  return seconds;
}

bool LocateCell(const Context& ctx, std::string_view mcc, std::string_view mnc,
                std::string_view lac, std::string_view cell,
                CellPosition* position, std::string* reason) {
  std::string program = OBTIENEVALOR(ctx, "GPS", "Localizador");
  if (program.empty()) program = kDefaultProgram;
  std::string path = JoinPath(ProgramFolder(ctx), program);
  // A bare name must not become a PATH search or a surprise: it names a
  // file in the current folder.
  if (path.find('/') == std::string::npos) path = "./" + path;
  RunLimits limits;
  limits.timeout = std::chrono::seconds(
      LocatorSeconds(OBTIENEVALOR(ctx, "GPS", "Localizador segundos")));
  limits.max_output = kMaxAnswer;
  // The argument order is fixed: MCC, MNC, LAC, cell id, then the literal "false".
  RunResult run = RunProgram(path,
                             {std::string(mcc), std::string(mnc),
                              std::string(lac), std::string(cell), "false"},
                             limits);
  if (!run.succeeded()) {
    *reason =
        run.outcome == RunOutcome::kExited
            ? "localizador termino con codigo " + std::to_string(run.exit_code)
            : "localizador: " + run.detail;
    return false;
  }
  return ParseLocatorAnswer(WithoutLineBreaks(run.output), position, reason);
}

}  // namespace kelmar
