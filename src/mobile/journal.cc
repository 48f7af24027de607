#include "mobile/journal.h"

#include "http/secrets.h"

namespace kelmar {

std::string JournalLine(std::string_view /*accion*/, std::string_view linea) {
  // Decided on the decoded text, not on the code as it arrived: a code
  // sent percent-encoded is still a sign-in.
  return MaskSignInCommand(linea);
}

}  // namespace kelmar
