// Arbitrary bytes as a level's sound data file: every zone record's
// description goes to the zone reader, as the level load hands it to sound
// propagation. No read may leave the input, and names stay within their
// limit.

#include "sound_engine/base/SndMemory.h"
#include "sound_engine/engine_audio/SndLevelSoundFile.h"
#include "sound_engine/propagation/SndZone.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{
void* Allocate(size_t Size)
{
    return std::malloc(Size ? Size : 1);
}
void* Reallocate(void* Block, size_t Size)
{
    return std::realloc(Block, Size ? Size : 1);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    static const bool Ready = [] {
        SND_SetMemoryHooks(Allocate, Reallocate, std::free);
        return true;
    }();
    (void)Ready;

    const uint8_t* End = Data + Size;
    int32_t Zones = 0;
    FSndLevelSoundVisitor Visitor;
    Visitor.Zone = [&](const std::u16string& Path, const uint8_t* Description, uint32_t Bytes) {
        if (Path.size() > SndLevelSoundMaxNameChars || Description < Data || Description + Bytes > End)
            std::abort();
        SndZnbContents Read;
        const bool Accepted = SNDZone::ReadBinaryDescription(Description, Bytes, Read, false);
        return Accepted && ++Zones < 8;
    };
    Visitor.Opening = [&](const std::u16string& Name, uint32_t) {
        if (Name.size() > SndLevelSoundMaxNameChars)
            std::abort();
    };
    SndReadLevelSoundFile(Data, Size, Visitor);
    return 0;
}
