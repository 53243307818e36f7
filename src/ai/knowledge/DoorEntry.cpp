// Door entries of the knowledge base.

#include "ai/knowledge/DoorEntry.h"

#include "ai/knowledge/KnowledgeBase.h"
#include "ai/knowledge/PawnSearch.h"
#include "ai/nav/NavMesh.h"
#include "ai/nav/NavMeshQueries.h"
#include "engine/actor/InterestPoint.h"

namespace
{
const char16_t* const OpenStateNames[] = {u"REOPENING",      u"OPENED_HACK",    u"OPENED_NORMAL", u"OPENING_NORMAL",
                                          u"REINIT_OPENING", u"OPENING_HACK",   u"REINIT"};
const char16_t* const ClosedStateNames[] = {u"CLOSING", u"CLOSED"};

// Opening and closing are the two actions a door answers for itself.
constexpr int32_t ActionWalkThrough = 0;
constexpr int32_t ActionOpenDoor = 13;
constexpr int32_t ActionCloseDoor = 14;
} // namespace

FAIKBDoorEntry::FAIKBDoorEntry(UAIKnowledgeBase* InOwner) : FAIKBInteractionEntry(InOwner, AIKB_Door)
{
    InteractionValue = DoorEntryValue;
}

uint8_t FAIKBDoorEntry::StateFromName(FName Name)
{
    static const FName OpenedHack(u"OPENED_HACK"), OpenedNormal(u"OPENED_NORMAL");
    return Name == OpenedHack || Name == OpenedNormal ? DoorStateOpen : DoorStateClosed;
}

bool FAIKBDoorEntry::ListStateNames(int32_t InState, std::vector<FName>& Out)
{
    Out.clear();
    if (InState == DoorStateOpen)
        for (const char16_t* Name : OpenStateNames)
            Out.push_back(FName(Name, FNAME_Add));
    else if (InState == DoorStateClosed)
        for (const char16_t* Name : ClosedStateNames)
            Out.push_back(FName(Name, FNAME_Add));
    return !Out.empty();
}

bool FAIKBDoorEntry::AllowsAction(int32_t Action) const
{
    if (!PerceivedNow)
        return true;
    switch (Action)
    {
    case ActionWalkThrough: return true;
    case ActionOpenDoor: return State == DoorStateClosed;
    case ActionCloseDoor: return State == DoorStateOpen;
    default: return false;
    }
}

void FAIKBDoorEntry::Perceive(AAIController*, AActor*, const FVector&, int32_t, int32_t& Changed, int32_t)
{
    const uint8_t Now = DoorStateOf(Object);
    StateChanged = Now != State ? 1 : 0;
    if (StateChanged)
        Changed = 1; // the way through may have opened or closed
    State = Now;
}

std::unique_ptr<FAIKBEntry> FAIKBDoorEntry::Clone() const
{
    auto Copy = std::make_unique<FAIKBDoorEntry>(Owner);
    CopyBaseTo(*Copy);
    Copy->InteractionValue = InteractionValue;
    Copy->UseLocation = UseLocation;
    Copy->Usable = Usable;
    Copy->State = State;
    Copy->StateChanged = StateChanged;
    Copy->CorridorTriangle = CorridorTriangle;
    Copy->StateStamps = StateStamps;
    return Copy;
}

void FAIKBDoorEntry::InitChoices(int32_t Count, int32_t Current)
{
    StateStamps.assign(size_t(Count > 0 ? Count : 0), FStateStamp{});
    for (int32_t I = 0; I < int32_t(StateStamps.size()); ++I)
        StateStamps[size_t(I)] = {I, -0.1f};
    if (Current >= 0 && Current < int32_t(StateStamps.size()))
        StateStamps[size_t(Current)].Stamp = 0.1f;
}

uint8_t DoorStateOf(const AActor* Door)
{
    const auto* Point = Door ? Cast<AInterestPoint>(const_cast<AActor*>(Door)) : nullptr;
    return Point ? FAIKBDoorEntry::StateFromName(Point->GetCurrentStateName()) : DoorStateClosed;
}

void PlaceDoorEntry(UAIKnowledgeBase& KnowledgeBase, int32_t Index)
{
    auto* Entry = dynamic_cast<FAIKBDoorEntry*>(KnowledgeBase.Entry(AIKB_Door, Index));
    if (!Entry || !Entry->Object)
        return;
    const AActor& Door = *Entry->Object;
    FRotator Facing = Door.msPosition.Rotation;
    Facing.Pitch = Facing.Roll = 0;
    const FVector Out = RotatorToDirection(Facing);
    Entry->Location = Door.msPosition.Location + Out * DoorApproachDistance;
    Entry->UseLocation = Entry->Location;
    Entry->Direction = Out;
    Entry->CorridorTriangle = -1;
    if (UNavMesh* Mesh = KnowledgeBase.NavMesh; Mesh && Mesh->NumTriangles() > 0)
    {
        FNavRuntimeScope Scope(*Mesh);
        Entry->CorridorTriangle = FindTriangle(*Mesh, Entry->Location, -1);
        // Where the mercenary stands to use it: on the walkable mesh.
        FVector OnMesh = Entry->UseLocation;
        if (MoveToReachablePoint(*Mesh, OnMesh, Entry->CorridorTriangle) == EReachableOutcome::Moved)
            Entry->UseLocation = OnMesh;
    }
    Entry->Intensity = 1.0f;
    Entry->State = DoorStateOf(Entry->Object);
    Entry->InitChoices(2, Entry->State);
}
