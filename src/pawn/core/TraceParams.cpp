/*
 * Lays out the arguments of a trace call as raw bytes. Init first settles where each of the eight
 * parameters goes, from the function's property list or from the fixed slot table, and then copies
 * them all in. Out parameters are stored as the caller's pointers, so the variables behind them
 * must live until the trace has run.
 */
#include "pawn/core/TraceParams.h"

#include "engine/actor/Actor.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectFlags.h"
#include "object/objects/Property.h"

#include <cstring>

namespace
{
constexpr int32_t TraceParameterCount = 8;

struct FSlot
{
    int32_t Size;
    int32_t Alignment;
};
// The trace's parameters in order, as the native parameter reader packs them.
constexpr FSlot NativeSlots[TraceParameterCount] = {
    {int32_t(sizeof(void*)), int32_t(alignof(void*))}, // hit location (out)
    {int32_t(sizeof(void*)), int32_t(alignof(void*))}, // hit normal (out)
    {int32_t(sizeof(FVector)), 4},                      // end
    {int32_t(sizeof(void*)), int32_t(alignof(void*))}, // material (out)
    {int32_t(sizeof(void*)), int32_t(alignof(void*))}, // item (out)
    {int32_t(sizeof(FVector)), 4},                      // start
    {4, 4},                                             // trace actors (bit 0)
    {int32_t(sizeof(FVector)), 4},                      // extent
};
} // namespace

// FNAME_Find looks the name up without creating it, and the cast turns a field of another kind
// into null, which Init accepts.
UFunction* FTraceParams::FindTraceFunction(AActor& Actor)
{
    UClass* Class = Actor.GetClass();
    return Class ? Cast<UFunction>(UState::FindFieldInStructChain(Class, FName(u"Trace", FNAME_Find))) : nullptr;
}

bool FTraceParams::Init(UFunction* Function, FVector* OutHitLocation, FVector* OutHitNormal, const FVector& End,
                        UObject** OutMaterial, int32_t* OutItem, const FVector& Start, bool bTraceActors,
                        const FVector& Extent)
{
    int32_t Offsets[TraceParameterCount];
    if (Function)
    {
        int32_t Count = 0;
        for (FPropertyIterator It(Function); It && Count < TraceParameterCount; ++It)
        {
            if (!(It->PropFlags & PropParameter) || (It->PropFlags & PropReturnValue))
                break;
            // An out parameter takes a pointer's room in the block, whatever the size of the value
            // it points to.
            const bool ByReference = (It->PropFlags & PropOutParameter) != 0;
            const int32_t Size = ByReference ? int32_t(sizeof(void*)) : It->ElementBytes * It->ElementCount;
            // The slot must also end inside the block: offset 120 with 12 bytes would reach 132,
            // past 128.
            if (Size != NativeSlots[Count].Size || It->ValueOffset < 0 ||
                It->ValueOffset + Size > int32_t(sizeof(Block)))
                return false;
            Offsets[Count++] = It->ValueOffset;
        }
        if (Count != TraceParameterCount)
            return false;
    }
    else
    {
        int32_t Offset = 0;
        for (int32_t I = 0; I < TraceParameterCount; ++I)
        {
            // Rounds up to the slot's alignment. With 8-byte pointers and 12-byte vectors, the end
            // vector covers 16 to 28, and the material pointer moves up to 32.
            Offset = (Offset + NativeSlots[I].Alignment - 1) / NativeSlots[I].Alignment * NativeSlots[I].Alignment;
            Offsets[I] = Offset;
            Offset += NativeSlots[I].Size;
        }
    }
    // Value is the address of what is copied, so pointer parameters are passed as the address of
    // the pointer. All refusals come earlier, so a failed Init leaves the block untouched.
    auto Put = [&](int32_t Index, const void* Value) {
        std::memcpy(Block + Offsets[Index], Value, size_t(NativeSlots[Index].Size));
    };
    Put(0, &OutHitLocation);
    Put(1, &OutHitNormal);
    Put(2, &End);
    Put(3, &OutMaterial);
    Put(4, &OutItem);
    Put(5, &Start);
    uint32_t Word = 0;
    std::memcpy(&Word, Block + Offsets[6], sizeof(Word));
    Word = (Word & ~1u) | (bTraceActors ? 1u : 0u);
    Put(6, &Word);
    Put(7, &Extent);
    OptionalBits = 0;
    return true;
}
