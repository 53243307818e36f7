// Door entries of the knowledge base.

#include "ai/knowledge/DoorEntry.h"

#include "ai/knowledge/KnowledgeBase.h"
#include "ai/knowledge/PawnSearch.h"
#include "ai/nav/NavMesh.h"
#include "ai/nav/NavMeshQueries.h"
#include "engine/actor/InterestPoint.h"

namespace
{
// Gives doors their state table, their rules for actions and their place in front of the leaf.
// PlaceDoorEntry does the setting up that other devices do in SetUp: it finds the approach point
// first, then the triangle and the place of use from it, and last the state with its choice
// stamps.
const FDeviceStateName DoorRead[] = {{u"OPENED_HACK", DoorStateOpen}, {u"OPENED_NORMAL", DoorStateOpen}};
const FDeviceStateName DoorMembers[] = {
    {u"REOPENING", DoorStateOpen},      {u"OPENED_HACK", DoorStateOpen},  {u"OPENED_NORMAL", DoorStateOpen},
    {u"OPENING_NORMAL", DoorStateOpen}, {u"REINIT_OPENING", DoorStateOpen}, {u"OPENING_HACK", DoorStateOpen},
    {u"REINIT", DoorStateOpen},         {u"CLOSING", DoorStateClosed},    {u"CLOSED", DoorStateClosed}};
// A door in OPENING_NORMAL still reads as closed, though that name is listed among those of the
// open state.
const FDeviceStates DoorStates{DoorRead, 2, DoorStateClosed, DoorMembers, 9};

// Opening and closing are the two actions a door answers for itself.
constexpr int32_t ActionWalkThrough = 0;
constexpr int32_t ActionOpenDoor = 13;
constexpr int32_t ActionCloseDoor = 14;
} // namespace

FAIKBDoorEntry::FAIKBDoorEntry(UAIKnowledgeBase* InOwner) : FAIKBDeviceEntry(InOwner, AIKB_Door)
{
    InteractionValue = DoorEntryValue;
    // Only a starting value until PlaceDoorEntry reads the real state.
    State = DoorStateClosed;
}

const FDeviceStates& FAIKBDoorEntry::States() const
{
    return DoorStates;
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

std::unique_ptr<FAIKBEntry> FAIKBDoorEntry::Clone() const
{
    auto Copy = std::make_unique<FAIKBDoorEntry>(Owner);
    CopyDeviceTo(*Copy);
    Copy->CorridorTriangle = CorridorTriangle;
    return Copy;
}

void PlaceDoorEntry(UAIKnowledgeBase& KnowledgeBase, int32_t Index)
{
    auto* Entry = dynamic_cast<FAIKBDoorEntry*>(KnowledgeBase.Entry(AIKB_Door, Index));
    if (!Entry || !Entry->Object)
        return;
    const AActor& Door = *Entry->Object;
    FRotator Facing = Door.msPosition.Rotation;
    // Pitch and roll are dropped so that the approach point lies level with the door's own
    // position, 90 units out.
    Facing.Pitch = Facing.Roll = 0;
    const FVector Out = RotatorToDirection(Facing);
    Entry->Location = Door.msPosition.Location + Out * DoorApproachDistance;
    Entry->UseLocation = Entry->Location;
    Entry->Direction = Out;
    // Reset first, so that placing the door again without a mesh does not leave an old triangle
    // behind.
    Entry->CorridorTriangle = -1;
    if (UNavMesh* Mesh = KnowledgeBase.NavMesh; Mesh && Mesh->NumTriangles() > 0)
    {
        FNavRuntimeScope Scope(*Mesh);
        Entry->CorridorTriangle = FindTriangle(*Mesh, Entry->Location, -1);
        // Where the mercenary stands to use it: on the walkable mesh.
        FVector OnMesh = Entry->UseLocation;
        // With any other outcome the place of use stays at the approach point.
        if (MoveToReachablePoint(*Mesh, OnMesh, Entry->CorridorTriangle) == EReachableOutcome::Moved)
            Entry->UseLocation = OnMesh;
    }
    Entry->Intensity = 1.0f;
    Entry->State = Entry->ReadState();
    Entry->InitChoices(2, Entry->State);
}
