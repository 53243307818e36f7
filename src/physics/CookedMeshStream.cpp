/*
 * Stores numbers as raw bytes in a growing array and reads them back in the same order. The typed
 * reads all go through Take, which either delivers the full size or fails, and the failure lasts
 * until Rewind.
 */
#include "physics/CookedMeshStream.h"

#include <cstring>

// Values are stored little-endian, byte by byte, whatever the machine.
namespace
{
template <class T>
void Append(std::vector<uint8_t>& Data, T Value, size_t Size)
{
    uint64_t Bits = 0;
    std::memcpy(&Bits, &Value, Size);
    for (size_t I = 0; I < Size; ++I)
        Data.push_back(uint8_t(Bits >> (8 * I)));
}
} // namespace

bool FCookedMeshStream::Take(void* Out, size_t Size)
{
    // ReadPos moves only after this check, so it cannot pass the end and the subtraction cannot
    // wrap. With 3 bytes left a dword read fails, takes none of them and yields zero; later reads
    // fail too, even ones that would fit.
    if (bFailed || Size > Data.size() - ReadPos)
    {
        bFailed = true;
        std::memset(Out, 0, Size);
        return false;
    }
    std::memcpy(Out, Data.data() + ReadPos, Size);
    ReadPos += uint32_t(Size);
    return true;
}

namespace
{
template <class T>
T FromLittle(const uint8_t* Bytes)
{
    uint64_t Bits = 0;
    // The first byte lands in the lowest bits: 0x34 followed by 0x12 gives 0x1234.
    for (size_t I = 0; I < sizeof(T); ++I)
        Bits |= uint64_t(Bytes[I]) << (8 * I);
    T Value;
    std::memcpy(&Value, &Bits, sizeof(T));
    return Value;
}
} // namespace

uint8_t FCookedMeshStream::ReadByte()
{
    uint8_t B[1];
    return Take(B, 1) ? B[0] : 0;
}

uint16_t FCookedMeshStream::ReadWord()
{
    uint8_t B[2];
    return Take(B, 2) ? FromLittle<uint16_t>(B) : 0;
}

uint32_t FCookedMeshStream::ReadDword()
{
    uint8_t B[4];
    return Take(B, 4) ? FromLittle<uint32_t>(B) : 0;
}

float FCookedMeshStream::ReadFloat()
{
    uint8_t B[4];
    return Take(B, 4) ? FromLittle<float>(B) : 0.0f;
}

double FCookedMeshStream::ReadDouble()
{
    uint8_t B[8];
    return Take(B, 8) ? FromLittle<double>(B) : 0.0;
}

void FCookedMeshStream::ReadBuffer(void* Buffer, size_t Size)
{
    // The result is dropped because a short read leaves the buffer zeroed and shows in Failed.
    Take(Buffer, Size);
}

void FCookedMeshStream::StoreByte(uint8_t B)
{
    Data.push_back(B);
}

void FCookedMeshStream::StoreWord(uint16_t W)
{
    Append(Data, W, 2);
}

void FCookedMeshStream::StoreDword(uint32_t D)
{
    Append(Data, D, 4);
}

void FCookedMeshStream::StoreFloat(float F)
{
    Append(Data, F, 4);
}

void FCookedMeshStream::StoreDouble(double D)
{
    Append(Data, D, 8);
}

void FCookedMeshStream::StoreBuffer(const void* Buffer, size_t Size)
{
    const auto* Bytes = static_cast<const uint8_t*>(Buffer);
    Data.insert(Data.end(), Bytes, Bytes + Size);
}
