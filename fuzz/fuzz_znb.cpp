// Arbitrary bytes as a binary zone description ("ZNB"): read it, build a
// zone from what is accepted, ask the zone a few questions, and merge the
// same bytes as a cell into a streamed zone. A refused description must
// leave nothing behind; no read may leave its input.

#include "sound_engine/base/SndError.h"
#include "sound_engine/base/SndMemory.h"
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

    SndZnbContents Read;
    if (SNDZone::ReadBinaryDescription(Data, Size, Read, false))
    {
        // Keep the node count small enough for the pair search to stay quick.
        if (Read.Description.NodeCount <= 64)
        {
            SNDZone Zone;
            const SndPropArray<SNDZone*> None;
            const bool Pairs = Read.Pairs.Num() > 0;
            if (Zone.Build(Read.Description, None, Read.ReceptionDistance, Pairs ? Read.Pairs.begin() : nullptr,
                           uint32_t(Read.Pairs.Num())))
            {
                SndPointList Nodes;
                Zone.FindPathBetweenPoints(-3.f, -3.f, 7.f, 5.f, &Nodes);
                Zone.IsSegmentClear(0.f, 0.f, 10.f, 10.f);
                SndPointList Crossings;
                Zone.CollectWallCrossings(-5.f, 1.f, 15.f, 2.f, Crossings);
            }
        }
    }

    // The same bytes as a cell of an empty streamed zone, then removed.
    if (Size >= SndZnbHeaderSize && Size < 4096)
    {
        SNDZone Streamed;
        SNDZoneDescription Frame;
        Frame.ZoneId = 1;
        Frame.Extern = 1;
        const SndPropArray<SNDZone*> None;
        if (Streamed.Build(Frame, None, SndNoPath, nullptr, 0))
        {
            const uint32_t CellSize = uint32_t(Size);
            const uint8_t* Cell = Data;
            if (Streamed.UpdateCells(1, &CellSize, &Cell, 0, nullptr, true) && Streamed.Cells.Num() == 1)
            {
                const int32_t Id = Streamed.Cells[0]->CellId;
                Streamed.UpdateCells(0, nullptr, nullptr, 1, &Id, true);
            }
        }
    }
    return 0;
}
