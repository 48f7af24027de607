// kelmar-console-password [D=folder] [C=file]: reads the admin console's
// password from standard input (one line) and writes its hash into
// [Conexion] CONSOLA.CLAVE of the settings file (D= folder, default the
// current one; C= file name, default WebSrv32.ini), as the server reads it.
#include <termios.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "admin/console_password.h"
#include "core/config_values.h"
#include "platform/files.h"
#include "platform/ini.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string folder = kelmar::PARSEARGS(args, "D=");
  std::string file = kelmar::PARSEARGS(args, "C=");
  if (file.empty()) file = "WebSrv32.ini";
  std::string path = folder.empty() ? file : kelmar::JoinPath(folder, file);

  bool terminal = ::isatty(0) == 1;
  termios saved{};
  if (terminal) {
    std::cerr << "Clave de la consola: " << std::flush;
    ::tcgetattr(0, &saved);
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(0, TCSANOW, &quiet);
  }
  std::string password;
  std::getline(std::cin, password);
  if (terminal) {
    ::tcsetattr(0, TCSANOW, &saved);
    std::cerr << std::endl;
  }
  if (!password.empty() && password.back() == '\r') password.pop_back();
  if (password.size() < 8) {
    std::cerr << "La clave debe tener al menos 8 caracteres" << std::endl;
    return 1;
  }
  std::string hash = kelmar::NewConsolePasswordHash(password);
  if (hash.empty()) {
    std::cerr << "Sin fuente de azar" << std::endl;
    return 1;
  }
  kelmar::Status s =
      kelmar::WriteProfileString(path, "Conexion", "CONSOLA.CLAVE", hash);
  if (!s.ok()) {
    std::cerr << path << ": " << s.message() << std::endl;
    return 1;
  }
  std::cout << "CONSOLA.CLAVE grabada en " << path
            << "; rige al reiniciar el servidor" << std::endl;
  return 0;
}
