#include "render_d3d9/shaders/ShaderBinaryCache.h"

#include "core/FileHelpers.h"
#include "core/FileService.h"
#include "core/LogOutput.h"
#include "core/Names.h"
#include "core/Serializer.h"
#include "render_d3d9/shaders/LightBeamShaders.h"

#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <memory>
#include <string>

using namespace plat::d3d9;

FString GShaderCacheRoot;
FShaderCacheStats GShaderCacheStats;
static FShaderCacheStats GReportedShaderCacheStats;

namespace
{
FString Rooted(const FString& Name)
{
    if (GShaderCacheRoot.IsEmpty())
        return Name;
    return GShaderCacheRoot + u"\\" + Name;
}

// The folder part of a name ("vsb" of "vsb\...").
FString FolderOf(const FString& Path)
{
    const std::u16string Text(*Path);
    const size_t Slash = Text.find_last_of(u'\\');
    return Slash != std::u16string::npos && Slash > 0 ? FString(Text.substr(0, Slash).c_str()) : FString();
}
} // namespace

namespace
{
// Eight tables for eight bytes a step: table k gives the remainder of a byte
// followed by k zero bytes. Table 0 is the name hash's table (the same
// polynomial, most significant bit first).
struct FSlicedCrcTables
{
    FSlicedCrcTables()
    {
        const uint32_t* Base = GetCrcTable();
        for (int32_t B = 0; B < 256; ++B)
            T[0][B] = Base[B];
        for (int32_t K = 1; K < 8; ++K)
            for (int32_t B = 0; B < 256; ++B)
                T[K][B] = (T[K - 1][B] << 8) ^ T[0][T[K - 1][B] >> 24];
    }
    uint32_t T[8][256];
};

const FSlicedCrcTables& SlicedCrcTables()
{
    static const FSlicedCrcTables Tables;
    return Tables;
}
} // namespace

namespace
{
// The register after Bytes, most significant bit first, eight bytes a step.
uint32_t SlicedCrcUpdate(uint32_t Crc, const uint8_t* Bytes, size_t Size)
{
    const auto& T = SlicedCrcTables().T;
    for (; Size >= 8; Size -= 8, Bytes += 8)
    {
        const uint32_t A = Crc ^ (uint32_t(Bytes[0]) << 24 | uint32_t(Bytes[1]) << 16 | uint32_t(Bytes[2]) << 8 |
                                  uint32_t(Bytes[3]));
        Crc = T[7][A >> 24] ^ T[6][(A >> 16) & 0xFF] ^ T[5][(A >> 8) & 0xFF] ^ T[4][A & 0xFF] ^ T[3][Bytes[4]] ^
              T[2][Bytes[5]] ^ T[1][Bytes[6]] ^ T[0][Bytes[7]];
    }
    for (; Size > 0; --Size, ++Bytes)
        Crc = (Crc << 8) ^ T[0][((Crc >> 24) ^ *Bytes) & 0xFF];
    return Crc;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define MG_CRC_FOLDING 1

// x^N mod P of the checksum's polynomial (bit i is the coefficient of x^i).
constexpr uint64_t PowerModPoly(int32_t N)
{
    uint32_t R = 1;
    for (int32_t I = 0; I < N; ++I)
        R = (R & 0x80000000u) ? (R << 1) ^ 0x04C11DB7u : R << 1;
    return R;
}

// Folding by carry-less multiplication: the text is read 16 bytes at a time
// as polynomials of degree below 128 (first byte highest), kept in four
// independent lanes. A lane X = H x^64 + L moved D bits on becomes
// H (x^(D+64) mod P) + L (x^D mod P): two products of 64 by 32 bits, so it
// stays 128 bits wide and agrees with the text modulo P. The last 128 bits
// and the bytes left over go through the table form.
#define MG_FOLD_TARGET __attribute__((target("pclmul,ssse3")))

MG_FOLD_TARGET inline __m128i LoadReversed(const uint8_t* At)
{
    const __m128i Reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(At)), Reverse);
}

MG_FOLD_TARGET inline __m128i Fold(__m128i X, __m128i K)
{
    return _mm_xor_si128(_mm_clmulepi64_si128(X, K, 0x11), _mm_clmulepi64_si128(X, K, 0x00));
}

// The two factors of moving a lane D bits on.
__m128i FoldKeys(int32_t D)
{
    return _mm_set_epi64x(int64_t(PowerModPoly(D + 64)), int64_t(PowerModPoly(D)));
}

MG_FOLD_TARGET uint32_t FoldedCrc(const uint8_t* Bytes, size_t Size)
{
    const auto Load = LoadReversed;
    const auto Keys = FoldKeys;
    static const __m128i By512 = Keys(512), By384 = Keys(384), By256 = Keys(256), By128 = Keys(128);

    // The register's starting ones are the same as complementing the first
    // four bytes.
    __m128i X0 = _mm_xor_si128(Load(Bytes), _mm_set_epi32(-1, 0, 0, 0));
    __m128i X1 = Load(Bytes + 16), X2 = Load(Bytes + 32), X3 = Load(Bytes + 48);
    Bytes += 64;
    Size -= 64;
    for (; Size >= 64; Size -= 64, Bytes += 64)
    {
        X0 = _mm_xor_si128(Fold(X0, By512), Load(Bytes));
        X1 = _mm_xor_si128(Fold(X1, By512), Load(Bytes + 16));
        X2 = _mm_xor_si128(Fold(X2, By512), Load(Bytes + 32));
        X3 = _mm_xor_si128(Fold(X3, By512), Load(Bytes + 48));
    }
    __m128i X = _mm_xor_si128(_mm_xor_si128(Fold(X0, By384), Fold(X1, By256)), _mm_xor_si128(Fold(X2, By128), X3));
    for (; Size >= 16; Size -= 16, Bytes += 16)
        X = _mm_xor_si128(Fold(X, By128), Load(Bytes));

    alignas(16) uint8_t Last[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(Last),
                    _mm_shuffle_epi8(X, _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0)));
    return SlicedCrcUpdate(SlicedCrcUpdate(0, Last, 16), Bytes, Size);
}

bool CpuFolds()
{
    static const bool Has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
    return Has;
}
#endif
} // namespace

uint32_t ShaderTextChecksumPortable(const void* Data, size_t Size)
{
    return ~SlicedCrcUpdate(0xFFFFFFFFu, static_cast<const uint8_t*>(Data), Size);
}

uint32_t ShaderTextChecksum(const void* Data, size_t Size)
{
#ifdef MG_CRC_FOLDING
    if (Size >= 64 && CpuFolds())
        return ~FoldedCrc(static_cast<const uint8_t*>(Data), Size);
#endif
    return ShaderTextChecksumPortable(Data, Size);
}

FString VertexShaderFileName(uint32_t WordA, uint32_t WordB, uint32_t WordC)
{
    return FString::FromFormat(u"vsb\\%08X_%08X_%08X.vsb", WordB, WordA, WordC);
}

FString PixelShaderFileName(int32_t TypeId, int32_t Mode, uint32_t Checksum)
{
    return FString::FromFormat(u"psb\\%02X_%X_%08X.psb", uint32_t(TypeId), uint32_t(Mode), Checksum);
}

bool ParseShaderBinary(const uint8_t* Bytes, size_t Size, uint8_t Version, std::vector<DWORD>& Code)
{
    Code.clear();
    // A file of the version byte alone, or cut inside a code word, holds no
    // usable shader; the compiler runs instead.
    if (!Bytes || Size < 1 + sizeof(DWORD) || Bytes[0] != Version)
        return false;
    const size_t Words = (Size - 1) / sizeof(DWORD);
    if (Words * sizeof(DWORD) != Size - 1)
        return false;
    Code.resize(Words);
    std::memcpy(Code.data(), Bytes + 1, Words * sizeof(DWORD));
    return true;
}

bool ReadShaderBinary(const FString& Name, uint8_t Version, std::vector<DWORD>& Code)
{
    Code.clear();
    if (!GFileService)
        return false;
    TArray<uint8_t> Bytes;
    if (!ReadFileToByteArray(Bytes, GFileService, *Rooted(Name)))
        return false;
    return ParseShaderBinary(Bytes.GetData(), size_t(Bytes.Num()), Version, Code);
}

bool WriteShaderBinary(const FString& Name, uint8_t Version, const std::vector<DWORD>& Code)
{
    if (!GFileService || Code.empty())
        return false;
    const FString Path = Rooted(Name);
    FSerializer* Writer = GFileService->OpenForWriting(*Path, 0, nullptr);
    if (!Writer)
    {
        // The cache folders are made on first use.
        const FString Folder = FolderOf(Path);
        if (!Folder.IsEmpty())
            GFileService->CreateFolder(*Folder, 1);
        Writer = GFileService->OpenForWriting(*Path, 0, nullptr);
    }
    if (!Writer)
        return false;
    uint8_t Byte = Version;
    Writer->TransferBytes(&Byte, 1);
    Writer->TransferBytes(const_cast<DWORD*>(Code.data()), int32_t(Code.size() * sizeof(DWORD)));
    const bool Closed = Writer->CloseStream() && Writer->GetErrorFlag() == 0;
    delete Writer;
    return Closed;
}

std::vector<DWORD> LoadOrCompileShader(const FString& Name, uint8_t Version, DWORD Flags, const char* Profile,
                                       const char* Entry, const std::function<std::string()>& MakeText,
                                       bool IgnoreFile)
{
    std::vector<DWORD> Code;
    if (!IgnoreFile && ReadShaderBinary(Name, Version, Code))
    {
        ++GShaderCacheStats.Loaded;
        return Code;
    }
    Code = CompileShaderText(Flags, Profile, MakeText(), Entry);
    if (Code.empty())
        return Code;
    ++GShaderCacheStats.Compiled;
    WriteShaderBinary(Name, Version, Code);
    return Code;
}

bool ReportShaderCacheUse()
{
    if (GShaderCacheStats.Compiled == GReportedShaderCacheStats.Compiled &&
        GShaderCacheStats.Loaded == GReportedShaderCacheStats.Loaded)
        return false;
    GReportedShaderCacheStats = GShaderCacheStats;
    FLogOutput::WriteFormatted(GLogOutput, u"D3D9: %i shaders compiled, %i read from cache files",
                               GShaderCacheStats.Compiled, GShaderCacheStats.Loaded);
    return true;
}

void ResetShaderCacheStats()
{
    GShaderCacheStats = {};
    GReportedShaderCacheStats = {};
}
