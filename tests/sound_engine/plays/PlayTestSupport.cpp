/*
 * Gives the play tests a fake play type whose plays are entries in a list. The engine calls the
 * functions in GLeafOps; these find their leaf through GCurrent and record what was asked of it,
 * and the tests read or end the leaves directly. One FLeafPlays may live at a time, since GCurrent
 * holds a single pointer.
 */
#include "sound_engine/plays/PlayTestSupport.h"

#include <algorithm>

namespace SndTest
{
namespace
{

// The operations are plain functions without a context argument, so they reach the live FLeafPlays
// through this pointer.
FLeafPlays* GCurrent = nullptr;

// A play handle is the leaf's index plus one: the first leaf is handle 1, because null means a
// failed play. A null handle wraps to a huge index and finds nothing.
FLeafPlay* Leaf(void* Play)
{
    const size_t Index = reinterpret_cast<uintptr_t>(Play) - 1;
    return GCurrent && Index < GCurrent->Leaves.size() ? &GCurrent->Leaves[Index] : nullptr;
}

void* LeafPlay(const _tdstBlockResourceMem* Resource, int32_t, const _SoundParam* Params, const SndPlayRequest&)
{
    // A refused play leaves no leaf behind, so Order() lists just the plays that started.
    if (std::find(GCurrent->FailIds.begin(), GCurrent->FailIds.end(), Resource->Id) != GCurrent->FailIds.end())
        return nullptr;
    FLeafPlay Play;
    Play.Id = Resource->Id;
    Play.Volume = Params->Volume;
    Play.SwitchWord = Params->Switches[1];
    GCurrent->Leaves.push_back(Play);
    return reinterpret_cast<void*>(uintptr_t(GCurrent->Leaves.size()));
}
void LeafPause(void* Play)
{
    Leaf(Play)->Paused = true;
}
void LeafResume(void* Play)
{
    Leaf(Play)->Paused = false;
}
void* LeafUpdate(void* Play, _SoundParam* Params, const SndParamValues*, const void*)
{
    FLeafPlay* L = Leaf(Play);
    ++L->Updates;
    L->Volume = Params->Volume;
    // Null tells the caller that the play is over. The update is counted and its volume stored
    // even then.
    return L->Ended || L->Stopped ? nullptr : Play;
}
void LeafStop(void* Play)
{
    Leaf(Play)->Stopped = true;
}
float LeafTime(void* Play)
{
    return Leaf(Play)->Ended ? -1.0f : 0.5f;
}
int32_t LeafIsPlaying(void* Play, const SndMarkerRequest&)
{
    const FLeafPlay* L = Leaf(Play);
    return L->Ended || L->Stopped ? 0 : 1;
}
int32_t LeafMarkers(void*, const SndMarkerRequest&)
{
    return 7;
}

const SndPlayTypeOps GLeafOps{LeafPlay, LeafPause, LeafResume,    LeafUpdate,
                              LeafStop, LeafTime,  LeafIsPlaying, LeafMarkers};

} // namespace

FLeafPlays::FLeafPlays(int32_t InType) : Type(InType)
{
    GCurrent = this;
    SndRegisterPlayTypeOps(Type, &GLeafOps);
}

FLeafPlays::~FLeafPlays()
{
    SndRegisterPlayTypeOps(Type, nullptr);
    GCurrent = nullptr;
}

std::vector<uint32_t> FLeafPlays::Order() const
{
    std::vector<uint32_t> Ids;
    for (const FLeafPlay& Play : Leaves)
        Ids.push_back(Play.Id);
    return Ids;
}

void FLeafPlays::EndCurrent()
{
    // Searches from the back, so with several leaves running the one started last ends. With none
    // running nothing happens.
    for (auto It = Leaves.rbegin(); It != Leaves.rend(); ++It)
    {
        if (!It->Ended && !It->Stopped)
        {
            It->Ended = true;
            return;
        }
    }
}

size_t FLeafPlays::Running() const
{
    return size_t(std::count_if(Leaves.begin(), Leaves.end(),
                                [](const FLeafPlay& Play) { return !Play.Ended && !Play.Stopped; }));
}

// Mem keeps the TypeData pointer without owning what it points to; the caller's record must
// outlive every play of Mem.
_tdstBlockResourceMem HandMade(uint32_t Id, int32_t Type, SndReal Volume, void* TypeData)
{
    _tdstBlockResourceMem Mem;
    Mem.Id = Id;
    Mem.Type = Type;
    Mem.Volume = Volume;
    Mem.Loaded = 1;
    Mem.TypeData = TypeData;
    return Mem;
}

} // namespace SndTest
