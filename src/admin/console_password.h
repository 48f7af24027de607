// The console password as kept in [Conexion] CONSOLA.CLAVE:
// "pbkdf2-sha256$ITERATIONS$SALT$HASH" (salt and hash in base64), so the
// settings file never holds the password itself.
//
// Threads: no shared state; any thread.
#ifndef KELMAR_ADMIN_CONSOLE_PASSWORD_H_
#define KELMAR_ADMIN_CONSOLE_PASSWORD_H_

#include <string>
#include <string_view>

namespace kelmar {

inline constexpr int kConsolePasswordIterations = 600000;
// A stored count above this is refused: the settings file must not be able
// to make one sign-in take minutes.
inline constexpr int kConsolePasswordMaxIterations = 10000000;

// The stored form of `password` with `salt` (16 bytes) and `iterations`.
std::string ConsolePasswordHash(std::string_view password,
                                std::string_view salt, int iterations);

// The stored form with a fresh random salt and kConsolePasswordIterations.
// Empty when the random source failed.
std::string NewConsolePasswordHash(std::string_view password);

// True when `password` matches the stored form `stored`, with the stored
// iteration count, compared in constant time. A malformed `stored` matches
// nothing.
bool VerifyConsolePassword(std::string_view password, std::string_view stored);

}  // namespace kelmar

#endif  // KELMAR_ADMIN_CONSOLE_PASSWORD_H_
