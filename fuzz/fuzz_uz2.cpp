// Arbitrary bytes as a ".uz2" file: expansion must end in success or a
// malformed-chunk result without touching memory outside its buffers, and
// whatever expands must survive compression and expansion unchanged.

#include "Launch/Uz2Format.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    TArray<uint8_t> Expanded;
    const int32_t Result = ExpandUz2Memory(Data, Size, Expanded);
    if (Result != COPY_OK && Result != COPY_DecompFail)
        __builtin_trap();
    if (Result != COPY_OK)
        return 0;
    // Each chunk holds at least 9 bytes (header and a minimal stream) and
    // expands to at most one chunk's worth.
    if (size_t(Expanded.Num()) > (Size / 9) * size_t(Uz2ChunkSize))
        __builtin_trap();

    TArray<uint8_t> Packed, Again;
    if (CompressUz2Memory(Expanded.GetData(), size_t(Expanded.Num()), Packed) != COPY_OK)
        __builtin_trap();
    if (ExpandUz2Memory(Packed.GetData(), size_t(Packed.Num()), Again) != COPY_OK)
        __builtin_trap();
    if (Again.Num() != Expanded.Num() ||
        (Again.Num() && std::memcmp(Again.GetData(), Expanded.GetData(), size_t(Again.Num())) != 0))
        __builtin_trap();
    return 0;
}
