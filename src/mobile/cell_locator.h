// The cell locator: the external program that tells where a mobile cell
// lies, run through RunProgram (platform/process.h), and the reading of its
// answer.
//
// The program is [GPS] "Localizador" (default "CellIdGPS"), a path relative
// to the program folder ("D=") unless absolute, never looked up in PATH. It
// gets the arguments MCC, MNC, LAC, cell id and "false", and must print the
// latitude and the longitude separated by "#" (decimal separator "." or
// ",") and end with exit code 0 within [GPS] "Localizador segundos"
// (default 10). The answer is what it printed before it ended: children
// it leaves behind are not waited for, even when they hold its output
// open, and those still in its process group are killed. Both keys are
// read at every use, so an edit applies to the next request.
//
// Sound change: the program is started without a shell and its answer read
// from a pipe. Run through the command interpreter with the answer in a
// shared "cellid.txt", a cell id such as "1;touch x" ran a command, a hung
// locator held its worker for ever and workers read each other's answers.
//
// Threads: every routine may run on any worker, several at once.
#ifndef KELMAR_MOBILE_CELL_LOCATOR_H_
#define KELMAR_MOBILE_CELL_LOCATOR_H_

#include <string>
#include <string_view>

#include "core/context.h"

namespace kelmar {

// A cell's position as numbers in SQL form ("." as decimal point), each
// passing IsNumberText, so they may enter SQL unquoted.
struct CellPosition {
  std::string latitude;
  std::string longitude;
};

// Whether `text` is 1 to `max_length` ASCII letters or digits: the only
// cell codes that are looked up, sent to the locator or stored.
bool IsCellCode(std::string_view text, size_t max_length);

// Reads the locator's answer (standard output with every CR and LF already
// removed): every "," becomes "."; the latitude is the text before the
// first "#", the longitude the text after it, each trimmed. False, with
// `reason` set, unless both are numbers, the latitude within -90..90 and
// the longitude within -180..180.
bool ParseLocatorAnswer(std::string_view answer, CellPosition* position,
                        std::string* reason);

// The locator's time limit in seconds from [GPS] "Localizador segundos":
// 10 when empty or not a whole number, else brought into 1..300.
int LocatorSeconds(std::string_view setting);

// Runs the locator for the cell and reads its answer. False, with `reason`
// set, when the program is missing, fails, exceeds its time or its 4,096
// bytes of output, or answers something ParseLocatorAnswer refuses.
bool LocateCell(const Context& ctx, std::string_view mcc, std::string_view mnc,
                std::string_view lac, std::string_view cell,
                CellPosition* position, std::string* reason);

}  // namespace kelmar

#endif  // KELMAR_MOBILE_CELL_LOCATOR_H_
