/*
 * Handles the informative options before the server starts. Only argv[1] is looked at: "--version"
 * or "-V" prints the product, commit and protocol versions, and "--help" or "-h" prints the usage
 * text. Either one returns 0, and anything else returns -1 so that main goes on to start the
 * server.
 */
#include "command_line.h"

#include <ostream>

#include "build_info.h"
#include "core/config_values.h"
#include "core/settings.h"

namespace kelmar {

int InformativeOption(const std::vector<std::string>& argv, std::ostream& out) {
  // argv[0] is the program, so fewer than two entries means no option.
  if (argv.size() < 2) return -1;
  const std::string& option = argv[1];
  if (option == "--version" || option == "-V") {
    out << "kelmar-websrv " << KELMAR_PRODUCT_VERSION << "\n"
        << "commit " << KELMAR_BUILD_COMMIT << "\n"
        << "protocol " << kProtocolVersion << "\n";
    return 0;
  }
  // Any other first argument, including the P=, D=, C= and I= forms, leaves the start-up to main.
  if (option != "--help" && option != "-h") return -1;
  // The default settings file name printed here comes from kSettingsFileName, so the text follows
  // that constant.
  out << "Usage: kelmar-websrv [P=PORT] [D=FOLDER] [C=FILE] [I=]\n"
      << "\n"
      << "Serves devices and web shops from the ERP database named in the\n"
      << "settings file, until SIGTERM or SIGINT (a second one stops at\n"
      << "once).\n"
      << "\n"
      << "Arguments (only the first four count):\n"
      << "  P=PORT     the port to listen on, such as P=8080/; default\n"
      << "             IP.PUERTO of [Conexion]\n"
      << "  D=FOLDER   the program folder holding the settings; default\n"
      << "             the current folder\n"
      << "  C=FILE     the settings file in that folder; default "
      << kSettingsFileName << "\n"
      << "  I=         accepted and ignored (there is no window)\n"
      << "  --version  the product version, build commit and protocol\n"
      << "             version, then exit\n"
      << "  --help     this text, then exit\n"
      << "\n"
      << "Environment:\n"
      << "  KELMAR_TRABAJADORES  worker threads, instead of TRABAJADORES\n"
      << "                       of [Conexion]\n"
      << "  KELMAR_LOCK_DIR      folder of the single-instance lock\n"
      << "  KELMAR_NOW           \"YYYY-MM-DD hh:mm:ss\": the clock starts\n"
      << "                       at this local time (tests only)\n"
      << "  NOTIFY_SOCKET        set by systemd (Type=notify): readiness\n"
      << "                       and stop are reported there\n"
      << "\n"
      << "The web folder, logs and embedded databases are relative to the\n"
      << "current folder; run it from the program folder.\n";
  return 0;
}

}  // namespace kelmar
