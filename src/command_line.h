// The informative options of kelmar-websrv: "--version" and "--help".
// Called from main before anything starts.
#ifndef KELMAR_COMMAND_LINE_H_
#define KELMAR_COMMAND_LINE_H_

#include <iosfwd>
#include <string>
#include <vector>

namespace kelmar {

// When the first argument after the program is "--version" or "--help"
// (also "-V", "-h"), writes its text to `out` and returns 0; otherwise
// returns -1 and the server starts as usual.
int InformativeOption(const std::vector<std::string>& argv, std::ostream& out);

}  // namespace kelmar

#endif  // KELMAR_COMMAND_LINE_H_
