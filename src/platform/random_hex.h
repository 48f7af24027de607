// Random bytes from the kernel, and bytes as hex text: what session ids,
// tokens, salts and digests are made of.
//
// Threads: any thread; no state.
#ifndef KELMAR_PLATFORM_RANDOM_HEX_H_
#define KELMAR_PLATFORM_RANDOM_HEX_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace kelmar {

// Fills `buffer` with `size` bytes from the kernel's random source
// (getrandom, retried when interrupted or short). False when the source
// failed; the buffer is then not to be used.
bool RandomBytes(void* buffer, size_t size);

// `bytes` random bytes as lower-case hex; empty when the source failed.
std::string RandomHex(size_t bytes);

// `bytes` as lower-case hex, two digits a byte.
std::string HexLower(std::string_view bytes);

}  // namespace kelmar

#endif  // KELMAR_PLATFORM_RANDOM_HEX_H_
