#pragma once
// A small secret kept in a file that only its owner may read: random bytes
// of a fixed size, made on first use. A file that others could read (any
// group or other permission bit), that is not a regular file, or whose size
// is wrong is not trusted: it is replaced by a new secret. The file is made
// with mode 0600 through a temporary file and a rename, so a reader never
// sees half a key.

#include <cstddef>
#include <cstdint>

namespace plat
{

// Fills Bytes with Count bytes from the system's random source; false when
// the source fails.
bool FillRandomBytes(void* Bytes, size_t Count);

// What LoadOrCreateSecretKey did.
enum class ESecretKeySource
{
    Failed,      // no key could be read or made (Key is zeroed)
    Read,        // the existing file was trusted and read
    Created,     // there was no file: a new one was made
    Regenerated, // the file was refused (mode or size) and replaced
};

// Reads the key file at Path (an engine path) into Key, or makes it.
ESecretKeySource LoadOrCreateSecretKey(const char16_t* Path, uint8_t* Key, size_t Size);

} // namespace plat
