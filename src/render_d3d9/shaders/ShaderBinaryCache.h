#pragma once
// The cache files of the generated shaders: after its first compile every
// generated vertex shader and material pixel shader is kept as a small file
// (a version byte, then the compiled code exactly as the compiler returned
// it), and later runs load the code instead of compiling. Vertex shader
// files are named after the shader's key, pixel shader files after a
// CRC-32/BZIP2 checksum of the generated text, so a changed generator never
// reads an old pixel shader.

#include "core/String.h"
#include "platform/d3d9/D3D9.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

inline constexpr uint8_t VertexShaderBinaryVersion = 3;
inline constexpr uint8_t PixelShaderBinaryVersion = 8;

// CRC-32 of polynomial 0x04C11DB7, most significant bit first, register
// 0xFFFFFFFF at first, complemented at the end. Folds by carry-less
// multiplication where the processor has it.
uint32_t ShaderTextChecksum(const void* Data, size_t Size);
// The same checksum by tables alone, on any processor.
uint32_t ShaderTextChecksumPortable(const void* Data, size_t Size);
inline uint32_t ShaderTextChecksum(const std::string& Text)
{
    return ShaderTextChecksum(Text.data(), Text.size());
}

// The folder the "vsb" and "psb" folders live in (a writable folder under
// the user's data folder, set by the program at start); empty: the working
// folder.
extern FString GShaderCacheRoot;

// "vsb\%08X_%08X_%08X.vsb" of key words B, A and C.
FString VertexShaderFileName(uint32_t WordA, uint32_t WordB, uint32_t WordC);
// "psb\%02X_%X_%08X.psb" of the material shader type id, pass mode and checksum.
FString PixelShaderFileName(int32_t TypeId, int32_t Mode, uint32_t Checksum);

// The code of a cache file's bytes when its first byte is Version and at
// least one whole code word follows; false for anything else (a miss).
bool ParseShaderBinary(const uint8_t* Bytes, size_t Size, uint8_t Version, std::vector<plat::d3d9::DWORD>& Code);
// Reads a cache file; false when it is missing, unreadable, of another
// version or too short to hold code.
bool ReadShaderBinary(const FString& Name, uint8_t Version, std::vector<plat::d3d9::DWORD>& Code);
// Writes the version byte and the code; the folder is made on first use.
// False when the file could not be written (the shader is still used).
bool WriteShaderBinary(const FString& Name, uint8_t Version, const std::vector<plat::d3d9::DWORD>& Code);

// Counters of the cache (read by the log lines and the tests).
struct FShaderCacheStats
{
    int32_t Compiled = 0;
    int32_t Loaded = 0;
};
extern FShaderCacheStats GShaderCacheStats;

// Writes "D3D9: N shaders compiled, M read from cache files" to the log when
// the counters changed since the last line (a first run reports its
// compiles, a later run only reads); false when nothing changed.
bool ReportShaderCacheUse();
// Resets the counters and the last reported figures (tests, device restart).
void ResetShaderCacheStats();

// The code of a generated shader: read from its file, or compiled from the
// text (made only on a miss) and written. With IgnoreFile the file is not
// read (its code was rejected by the device). Empty when the compile failed;
// a failed compile writes nothing and is tried again the next time.
std::vector<plat::d3d9::DWORD> LoadOrCompileShader(const FString& Name, uint8_t Version, plat::d3d9::DWORD Flags,
                                                   const char* Profile, const char* Entry,
                                                   const std::function<std::string()>& MakeText,
                                                   bool IgnoreFile = false);
