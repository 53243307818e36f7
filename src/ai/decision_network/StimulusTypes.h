#pragma once
// The records of the decision network that live per controller: candidate
// entries, candidate pools, per-node states and gathered input lists, and
// the context of the pass in progress.

#include <cstdint>
#include <vector>

class FStimulusNode;
class FStimulusOutput;
class FStimulusInput;
struct FAIBrain;
struct FStimulusNetwork;

enum EStimulusOutput : int32_t
{
    SO_MoveMode = 0,
    SO_Action = 1,
    SO_Destination = 2,
    SO_Gaze = 3,
    SO_NumOutputs = 4,
};

// One candidate. The movement-mode and destination outputs use the fields
// up to Payload1, the action output adds PayloadF0 and the gaze output the
// rest; the unused words stay cleared.
struct FStimulusEntry
{
    int32_t Stamp = 0;
    void* Item = nullptr;
    uint32_t Kind = 0;
    int32_t ItemIndex = 0;
    FStimulusNode* Node = nullptr;
    FStimulusOutput* Output = nullptr;
    uint32_t Base = 0;
    uint32_t Score = 0;
    uint32_t Value = 0;
    uint32_t Gain = 0;
    uint32_t BaseGain = 0;
    int32_t Inhibitor = 0;
    FStimulusEntry* Group = nullptr;
    FStimulusEntry* Supporter = nullptr;
    void* SupporterItem = nullptr;
    int32_t Payload0 = 0;
    int32_t Payload1 = 0;
    float PayloadF0 = 0.0f;
    float PayloadF1 = 0.0f;
    int32_t Payload2 = 0;
    // A gaze entry's offset from the view, set when it joins its pool.
    int32_t GazePitch = 0;
    int32_t GazeYaw = 0;

    void ClearPayload()
    {
        Payload0 = Payload1 = Payload2 = 0;
        PayloadF0 = PayloadF1 = 0.0f;
    }
};

// The candidates of one output for one controller. The entries are built
// once with the brain; a pass only reuses them.
struct FStimulusPool
{
    explicit FStimulusPool(int32_t InCapacity = 500);
    FStimulusPool(const FStimulusPool&) = delete;
    FStimulusPool& operator=(const FStimulusPool&) = delete;

    void Empty()
    {
        Weakest = nullptr;
        Count = 0;
        TakeLatest = 0;
    }

    uint32_t Gain = 0x0CCC; // weighs the previous selection in the hysteresis
    FStimulusEntry* Weakest = nullptr;
    std::vector<FStimulusEntry*> Entries;
    std::vector<FStimulusEntry> Storage;
    int32_t Count = 0;
    int32_t Capacity = 0;
    int32_t TakeLatest = 0;
};

// Per controller and node: the gains of the current pass, the hysteresis of
// an excitatory node and the extra words some nodes keep between passes.
struct FStimulusNodeState
{
    uint32_t BaseGain = 0;
    uint32_t Gain = 0;
    uint32_t Hysteresis = 0;
    uint32_t Extra[3] = {};
};

// One list input's items for one controller. A negative capacity is
// growable, a positive one fixed. Input 1 keeps records of a flags byte
// (bit 0: the cached value is stale), a cached value and the item.
struct FStimulusItemRecord
{
    uint8_t Flags = 0;
    uint32_t CachedValue = 0;
    void* Item = nullptr;
};

struct FStimulusInputList
{
    // n < 0: growable with room for at least -n items; n > 0: fixed room
    // for n. Contents are not kept when the room grows.
    void SetCapacity(int32_t N);
    int32_t Room() const { return Capacity < 0 ? -Capacity : Capacity; }

    int32_t Count = 0;
    int32_t Capacity = -1;
    std::vector<FStimulusItemRecord> Items;
};

// The pass in progress: the first argument of every node operation.
struct FStimulusContext
{
    FStimulusNetwork* Network = nullptr;
    FAIBrain* Brain = nullptr;
    FStimulusNode* CurrentNode = nullptr;
    void* Item = nullptr;
    int32_t ItemIndex = -1;
    FStimulusOutput* CurrentOutput = nullptr;
    FStimulusItemRecord* ItemRecord = nullptr;
    void* InputCache = nullptr;
};
