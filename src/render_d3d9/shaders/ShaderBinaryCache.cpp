#include "render_d3d9/shaders/ShaderBinaryCache.h"

#include "core/FileHelpers.h"
#include "core/FileService.h"
#include "core/LogOutput.h"
#include "core/Names.h"
#include "core/Serializer.h"
#include "render_d3d9/shaders/LightBeamShaders.h"

#include <cstring>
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

uint32_t ShaderTextChecksum(const void* Data, size_t Size)
{
    const auto* Bytes = static_cast<const uint8_t*>(Data);
    const auto& T = SlicedCrcTables().T;
    uint32_t Crc = 0xFFFFFFFFu;
    for (; Size >= 8; Size -= 8, Bytes += 8)
    {
        const uint32_t A = Crc ^ (uint32_t(Bytes[0]) << 24 | uint32_t(Bytes[1]) << 16 | uint32_t(Bytes[2]) << 8 |
                                  uint32_t(Bytes[3]));
        Crc = T[7][A >> 24] ^ T[6][(A >> 16) & 0xFF] ^ T[5][(A >> 8) & 0xFF] ^ T[4][A & 0xFF] ^ T[3][Bytes[4]] ^
              T[2][Bytes[5]] ^ T[1][Bytes[6]] ^ T[0][Bytes[7]];
    }
    for (; Size > 0; --Size, ++Bytes)
        Crc = (Crc << 8) ^ T[0][((Crc >> 24) ^ *Bytes) & 0xFF];
    return ~Crc;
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
