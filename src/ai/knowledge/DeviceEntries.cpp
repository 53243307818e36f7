// Device entries of the knowledge base: consoles, breakers, lights, push
// buttons; their placement and the row an actor's knowledge belongs in.

#include "ai/knowledge/DeviceEntries.h"

#include "ai/controller/NPCPawn.h"
#include "ai/knowledge/KnowledgeBase.h"
#include "ai/knowledge/PawnSearch.h"
#include "ai/knowledge/StateInterest.h"
#include "ai/nav/NavMesh.h"
#include "ai/nav/NavMeshQueries.h"
#include "core/math/MathUtil.h"
#include "engine/actor/InterestPoint.h"
#include "engine/actor/ScriptMembers.h"

#include <iterator>

namespace
{
// Translates the script state names of level devices into small state numbers and keeps those
// numbers in the knowledge entries. Each device class supplies a table through States(); the
// shared base searches it by name to read a state and by number to list names. SetUp takes the
// first reading, Perceive refreshes it and tells whether it changed, and Clone copies the result
// without reading the device again. The two free functions at the end stand apart from the tables:
// one picks the row for an actor, the other works out where an entry's thing is and where it is
// used from.
template <size_t N>
constexpr int32_t CountOf(const FDeviceStateName (&)[N])
{
    return int32_t(N);
}

bool IsA(const AActor* Actor, const char16_t* ClassName)
{
    return ScriptMembers::IsOfClassNamed(Actor, FName(ClassName));
}

// Circuit breakers.
const FDeviceStateName CCBRead[] = {{u"sCCB_HACKED", 2},      {u"sCCB_REPAIRED", 5},    {u"sCCB_OFF", 1},
                                    {u"sCCB_STICKED_ON", 4}, {u"sCCB_STICKED_OFF", 3}};
// sCCB_ON appears here but not in the read table. It still reads as 0, because 0 is the number
// given to every name the read table lacks.
const FDeviceStateName CCBMembers[] = {{u"sCCB_ON", 0},          {u"sCCB_OFF", 1},        {u"sCCB_HACKED", 2},
                                       {u"sCCB_STICKED_OFF", 3}, {u"sCCB_STICKED_ON", 4}, {u"sCCB_REPAIRED", 5}};
const FDeviceStates CCBStates{CCBRead, CountOf(CCBRead), 0, CCBMembers, CountOf(CCBMembers)};

// Consoles.
const FDeviceStateName ECCRead[] = {
    {u"sECC_OFF", 1},           {u"sECC_HACKING_ON", 2},         {u"sECC_HACKING_SYS_ERROR", 2},
    {u"sECC_REPAIRING_OFF", 3}, {u"sECC_REPAIRING_SYS_ERROR", 3}, {u"sECC_RESETING", 4},
    {u"sECC_SHUTING_DOWN", 5},  {u"sECC_SYSTEM_ERROR", 6}};
// Two numbers are shared by a normal and a system error variant, so listing state 2 gives both
// sECC_HACKING_ON and sECC_HACKING_SYS_ERROR. sECC_ON reads as 0 only through the table's Other
// number.
const FDeviceStateName ECCMembers[] = {
    {u"sECC_ON", 0},       {u"sECC_OFF", 1},          {u"sECC_HACKING_ON", 2},  {u"sECC_HACKING_SYS_ERROR", 2},
    {u"sECC_REPAIRING_OFF", 3}, {u"sECC_REPAIRING_SYS_ERROR", 3}, {u"sECC_RESETING", 4}, {u"sECC_SHUTING_DOWN", 5},
    {u"sECC_SYSTEM_ERROR", 6}};
const FDeviceStates ECCStates{ECCRead, CountOf(ECCRead), 0, ECCMembers, CountOf(ECCMembers)};

// Lights, by their class.
const FDeviceStateName LightRead[] = {{u"sVLIGHT_HACKED", 4},    {u"sVLIGHT_REPAIRED", 0}, {u"sVLIGHT_OFF", 3},
                                      {u"sVLIGHT_DESTROYED", 2}, {u"sVLIGHT_STICKED", 1},  {u"sVLIGHT_ON", 0}};
// The transition names are listed here but not in the read table. A light in
// sVLIGHT_TransitionTo_OFF therefore reads as 5, while listing the names of state 3 gives both
// sVLIGHT_OFF and that transition.
const FDeviceStateName LightMembers[] = {
    {u"sVLIGHT_ON", 0},        {u"sVLIGHT_REPAIRED", 0},      {u"sVLIGHT_TransitionTo_ON", 0},
    {u"sVLIGHT_TransitionTo_REPAIRED", 0}, {u"sVLIGHT_STICKED", 1}, {u"sVLIGHT_TransitionTo_STICKED", 1},
    {u"sVLIGHT_DESTROYED", 2}, {u"sVLIGHT_TransitionTo_DESTROYED", 2}, {u"sVLIGHT_OFF", 3},
    {u"sVLIGHT_TransitionTo_OFF", 3}, {u"sVLIGHT_HACKED", 4},   {u"sVLIGHT_TransitionTo_HACKED", 4}};
// No member row carries the Other number 5, so asking for the names of state 5 gives an empty list
// and false.
const FDeviceStates LightStates{LightRead, CountOf(LightRead), 5, LightMembers, CountOf(LightMembers)};
const FDeviceStateName UnshootableRead[] = {{u"sVLIGHTUSHOOT_REPAIRED", 0},
                                            {u"sVLIGHTUSHOOT_HACKED", 4},
                                            {u"sVLIGHTUSHOOT_OFF", 3},
                                            {u"sVLIGHTUSHOOT_ON", 0}};
const FDeviceStateName UnshootableMembers[] = {
    {u"sVLIGHTUSHOOT_ON", 0},  {u"sVLIGHTUSHOOT_REPAIRED", 0},          {u"sVLIGHTUSHOOT_TransitionTo_ON", 0},
    {u"sVLIGHTUSHOOT_TransitionTo_REPAIRED", 0}, {u"sVLIGHTUSHOOT_OFF", 3}, {u"sVLIGHTUSHOOT_TransitionTo_OFF", 3},
    {u"sVLIGHTUSHOOT_HACKED", 4}, {u"sVLIGHTUSHOOT_TransitionTo_HACKED", 4}};
const FDeviceStates UnshootableStates{UnshootableRead, CountOf(UnshootableRead), 5, UnshootableMembers,
                                      CountOf(UnshootableMembers)};
const FDeviceStateName AlternativeRead[] = {{u"sVLIGHTALT_OFF", 3}, {u"sVLIGHTALT_ON", 0}};
const FDeviceStateName AlternativeMembers[] = {{u"sVLIGHTALT_ON", 0},
                                               {u"sVLIGHTALT_TransitionTo_ON", 0},
                                               {u"sVLIGHTALT_OFF", 3},
                                               {u"sVLIGHTALT_TransitionTo_OFF", 3}};
const FDeviceStates AlternativeStates{AlternativeRead, CountOf(AlternativeRead), 5, AlternativeMembers,
                                      CountOf(AlternativeMembers)};
// With both counts at 0 the null tables are never indexed: every name reads as 5 and no state has
// names.
const FDeviceStates NoLightStates{nullptr, 0, 5, nullptr, 0};

// Push buttons.
const FDeviceStateName PushRead[] = {{u"sPUSH_1", 0}, {u"sPUSH_2", 0}, {u"sPUSH_DISABLED", 1}};
const FDeviceStateName PushMembers[] = {{u"sPUSH_2", 0}, {u"sPUSH_1", 0}, {u"sPUSH_DISABLED", 1}};
// Other is 2 here, one past the two states that get a stamp in SetUp. A button in an unlisted
// state thus favours neither choice.
const FDeviceStates PushStates{PushRead, CountOf(PushRead), 2, PushMembers, CountOf(PushMembers)};

// The lowest unreachable-ground flags: a place of use is never put there.
constexpr int32_t UnwalkableFlags = 0x760;
} // namespace

// The first matching row wins, so a name must not be listed twice in a read table with different
// numbers.
uint8_t FAIKBDeviceEntry::StateFromName(FName Name) const
{
    const FDeviceStates& Table = States();
    for (int32_t I = 0; I < Table.ReadCount; ++I)
        if (Name == FName(Table.Read[I].Name))
            return Table.Read[I].State;
    return Table.Other;
}

bool FAIKBDeviceEntry::ListStateNames(int32_t InState, std::vector<FName>& Out) const
{
    // Cleared before the search, so names from an earlier call never mix with these and a false
    // result leaves the list empty.
    Out.clear();
    const FDeviceStates& Table = States();
    for (int32_t I = 0; I < Table.MemberCount; ++I)
        if (Table.Members[I].State == InState)
            Out.push_back(FName(Table.Members[I].Name, FNAME_Add));
    return !Out.empty();
}

uint8_t FAIKBDeviceEntry::ReadState() const
{
    // Without an object, or with one that is no interest point, an empty name is looked up. It
    // matches no row and gives the table's Other number: 0 for a breaker, 5 for a light.
    const auto* Point = Object ? Cast<AInterestPoint>(Object) : nullptr;
    return StateFromName(Point ? Point->GetCurrentStateName() : FName());
}

void FAIKBDeviceEntry::InitChoices(int32_t Count, int32_t Current)
{
    StateStamps.assign(size_t(Count > 0 ? Count : 0), FStateStamp{});
    for (int32_t I = 0; I < int32_t(StateStamps.size()); ++I)
        StateStamps[size_t(I)] = {I, -0.1f};
    // A current state outside the list raises no stamp. A button that reads 2 with a count of 2
    // keeps both stamps at -0.1.
    if (Current >= 0 && Current < int32_t(StateStamps.size()))
        StateStamps[size_t(Current)].Stamp = 0.1f;
}

void FAIKBDeviceEntry::Perceive(AAIController*, AActor*, const FVector&, int32_t InStimulusFlags, int32_t& Changed,
                                int32_t)
{
    // The new reading is compared before State is overwritten, or no change would ever show.
    // StateChanged speaks of this perception alone, while Changed is only ever raised, so a change
    // the caller has already noted survives.
    const uint8_t Now = ReadState();
    StateChanged = Now != State ? 1 : 0;
    if (StateChanged)
        Changed = 1;
    State = Now;
    // Called after State is updated, so it is given the new number.
    NoteDeviceState(*this, InStimulusFlags, State);
}

// The shared part of every device Clone. A field added to the device entry has to be added here
// too, or copies will carry its default value.
void FAIKBDeviceEntry::CopyDeviceTo(FAIKBDeviceEntry& Copy) const
{
    CopyInteractionTo(Copy);
    Copy.UseLocation = UseLocation;
    Copy.Usable = Usable;
    Copy.State = State;
    Copy.StateChanged = StateChanged;
    Copy.StateStamps = StateStamps;
    Copy.LastUseTime = LastUseTime;
    Copy.HomeState = HomeState;
}

void FAIKBDeviceEntry::Age(float InNow, float MemoryDuration)
{
    FAIKBInteractionEntry::Age(InNow, MemoryDuration);
    if (InNow > LastPerceivedTime + 5.0f)
        Usable = 1;
}

const FDeviceStates& FAIKBCCBEntry::States() const
{
    return CCBStates;
}

// The state is read first because InitChoices raises the stamp of the current one. Six stamps
// cover the breaker states 0 to 5.
void FAIKBCCBEntry::SetUp()
{
    State = ReadState();
    InitChoices(6, State);
}

std::unique_ptr<FAIKBEntry> FAIKBCCBEntry::Clone() const
{
    // The copy gets its values from this entry, not from SetUp, so it keeps the state as last read
    // even if the device has changed since.
    auto Copy = std::make_unique<FAIKBCCBEntry>(Owner);
    CopyDeviceTo(*Copy);
    return Copy;
}

const FDeviceStates& FAIKBECCEntry::States() const
{
    return ECCStates;
}

bool FAIKBECCEntry::AllowsAction(int32_t Action) const
{
    // An unseen console, or an action that is not the console's own, is not restricted here.
    if (!PerceivedNow || Action < 1 || Action > 7)
        return true;
    // Each action needs the state one below its number: action 3 is allowed only in state 2, and
    // action 7 only in the system error, 6.
    return State == Action - 1;
}

void FAIKBECCEntry::SetUp()
{
    Usable = 1;
    State = ReadState();
    // Seven stamps, for states 0 to 6.
    InitChoices(7, State);
}

namespace
{
// A console that already reports errors counts each door hacked open, or
// being hacked open, as this many troubles less one.
constexpr float HackedDoorTroubleFactor = 3.0f;

// The level's doors (the knowledge base knows every one from the start)
// that are hacked open or being hacked open.
int32_t CountHackedDoors(const UAIKnowledgeBase& Kb)
{
    const FName Opening(u"OPENING_HACK"), Opened(u"OPENED_HACK");
    int32_t Count = 0;
    // Empty slots and doors without an object are passed over and add nothing to the count.
    for (const auto& Entry : Kb.Rows[AIKB_Door])
        if (const auto* Door = Entry && Entry->Object ? Cast<AInterestPoint>(Entry->Object) : nullptr)
        {
            const FName State = Door->GetCurrentStateName();
            Count += State == Opening || State == Opened ? 1 : 0;
        }
    return Count;
}
} // namespace

void FAIKBECCEntry::Perceive(AAIController* Controller, AActor* InObject, const FVector& InLocation,
                             int32_t InStimulusFlags, int32_t& Changed, int32_t Extra)
{
    // The base has to run first: the test below relies on the State and StateChanged it has just
    // set.
    FAIKBDeviceEntry::Perceive(Controller, InObject, InLocation, InStimulusFlags, Changed, Extra);
    // Only the step into the error is timed. A console that stays in it keeps the time of that
    // first perception.
    if (StateChanged && State == ECCState_SystemError && Owner)
        SystemErrorTime = Owner->Now;
    // The console's own counts, where its class declares them.
    if (const int32_t* Errors = ScriptMembers::IntMember(Object, u"iErrorMessageCount"))
    {
        TroubleCount = *Errors;
        // With 2 messages and 3 hacked doors the count is 2 + (3 - 1) * 3 = 8. With no messages
        // the doors are not counted and it stays 0.
        if (*Errors > 0 && Owner)
            TroubleCount += TruncateToInt((HackedDoorTroubleFactor - 1.0f) * float(CountHackedDoors(*Owner)));
    }
    // Where the class has no such member, the weight keeps its earlier value, 1 at the start.
    if (const float* Value = ScriptMembers::FloatMember(Object, u"ECCWeight"))
        Weight = *Value;
}

std::unique_ptr<FAIKBEntry> FAIKBECCEntry::Clone() const
{
    auto Copy = std::make_unique<FAIKBECCEntry>(Owner);
    // The shared copy knows nothing of the console's own three fields, so they follow by hand.
    CopyDeviceTo(*Copy);
    Copy->SystemErrorTime = SystemErrorTime;
    Copy->TroubleCount = TroubleCount;
    Copy->Weight = Weight;
    return Copy;
}

const FDeviceStates& FAIKBVisualLightEntry::States() const
{
    // The most derived of the light classes decides.
    if (IsA(Object, u"VisualLight_Unshootable"))
        return UnshootableStates;
    if (IsA(Object, u"VisualLight_Alternative"))
        return AlternativeStates;
    if (IsA(Object, u"VisualLight"))
        return LightStates;
    return NoLightStates;
}

bool FAIKBVisualLightEntry::AllowsAction(int32_t Action) const
{
    if (!PerceivedNow || Action < 17 || Action > 20)
        return true;
    // Actions 17 to 20 stand for states 0 to 3, so 19 needs a destroyed light, state 2. A visible
    // light in state 4 or 5 allows none of the four.
    return State == Action - 17;
}

// InitChoices is not called, so a light has no state stamps and StateStamps stays empty.
void FAIKBVisualLightEntry::SetUp()
{
    State = ReadState();
    Usable = 0;
}

std::unique_ptr<FAIKBEntry> FAIKBVisualLightEntry::Clone() const
{
    auto Copy = std::make_unique<FAIKBVisualLightEntry>(Owner);
    CopyDeviceTo(*Copy);
    return Copy;
}

const FDeviceStates& FAIKBPushButtonEntry::States() const
{
    return PushStates;
}

void FAIKBPushButtonEntry::SetUp()
{
    Usable = 1;
    State = ReadState();
    InitChoices(2, State);
}

std::unique_ptr<FAIKBEntry> FAIKBPushButtonEntry::Clone() const
{
    auto Copy = std::make_unique<FAIKBPushButtonEntry>(Owner);
    CopyDeviceTo(*Copy);
    return Copy;
}

void FAIKBPushButtonEntry::ResetUse(std::vector<int32_t>& Uses)
{
    // One element of value 5, not five elements; whatever the list held before is replaced.
    Uses.assign(1, 5);
}

int32_t KnowledgeTypeOfActor(const AActor* Actor, const UAIKnowledgeBase& KnowledgeBase)
{
    if (!Actor)
        return AIKB_Other;
    const bool Door = IsA(Actor, u"Door");
    if (Cast<AInterestPoint>(const_cast<AActor*>(Actor)))
    {
        // Only the class named exactly Door is settled here. Classes derived from it reach the
        // same row through the test further down.
        if (Door && Actor->GetClass()->GetFName() == FName(u"Door"))
            return AIKB_Door;
        // An interest point of none of the named classes is settled here. The named ones fall
        // through to the tests below, which also take actors that are not interest points.
        if (!Door && !IsA(Actor, u"PushButton") && !IsA(Actor, u"ECC") && !IsA(Actor, u"VisualLights") &&
            !IsA(Actor, u"VisualLight") && !IsA(Actor, u"CircuitBreaker") && !IsA(Actor, u"Objective"))
            return AIKB_Interactive;
    }
    if (Door)
        return AIKB_Door;
    if (IsA(Actor, u"VisualLights") || IsA(Actor, u"VisualLight"))
        return AIKB_VisualLight;
    if (IsA(Actor, u"PushButton"))
        return AIKB_PushButton;
    if (IsA(Actor, u"ECC"))
        return AIKB_ECC;
    if (IsA(Actor, u"CircuitBreaker"))
        return AIKB_Type6;
    if (IsA(Actor, u"Objective"))
        return AIKB_Objective;
    const auto* Pawn = Cast<APawn>(const_cast<AActor*>(Actor));
    if (!Pawn)
        return AIKB_Other;
    const APawn* Own = KnowledgeBase.OwnPawn();
    // A team index that is missing or negative falls back on the spy flag: 0 for a spy, 1 for
    // anyone else.
    const auto Team = [](const APawn& P)
    {
        return P.PlayerReplicationInfo && P.PlayerReplicationInfo->TeamIndex >= 0 ? P.PlayerReplicationInfo->TeamIndex
                                                                                  : (P.bIsSpy ? 0 : 1);
    };
    // Without a pawn of its own the knowledge counts as team 1, so a pawn of team 0 is then an
    // enemy.
    if (Team(*Pawn) != (Own ? Team(*Own) : 1))
        return AIKB_EnemyPawn;
    return Cast<ANPCPawn>(const_cast<APawn*>(Pawn)) ? AIKB_FriendNPC : AIKB_FriendPlayer;
}

void PlaceInteractionEntry(UAIKnowledgeBase& KnowledgeBase, int32_t Type, int32_t Index, float MaxDistance)
{
    auto* Entry = dynamic_cast<FAIKBInteractionEntry*>(KnowledgeBase.Entry(Type, Index));
    if (!Entry || !Entry->Object)
        return;
    AActor& Thing = *Entry->Object;
    auto* Point = Cast<AInterestPoint>(&Thing);
    // The thing's own position serves as the place of use unless the interest point supplies
    // another.
    FVector Use = Thing.msPosition.Location;
    if (Point)
        Point->GetInteractionLocation(Use);
    Entry->Location = Thing.msPosition.Location;
    if (UNavMesh* Mesh = KnowledgeBase.NavMesh; Mesh && Mesh->NumTriangles() > 0)
    {
        FNavRuntimeScope Scope(*Mesh);
        FVector OnMesh;
        // A negative result means no place was found on the mesh; Use then keeps the position
        // worked out above.
        if (FindNearestPointOnMesh(*Mesh, Use, -1, MaxDistance, UnwalkableFlags, true, OnMesh) >= 0)
            Use = OnMesh;
    }
    int32_t Yaw = 0;
    // A zero direction stands for a use that asks for no facing.
    Entry->Direction = Point && Point->GetInteractionYaw(false, Entry->InteractionValue, Yaw)
                           ? RotatorToDirection(FRotator(0, Yaw, 0))
                           : FVector();
    Entry->Intensity = 1.0f;
    // A device keeps both places: Location for the thing itself and UseLocation for where to
    // stand.
    if (auto* Device = dynamic_cast<FAIKBDeviceEntry*>(Entry))
        Device->UseLocation = Use;
    else
        Entry->Location = Use; // without a place of use of its own, the entry stands where it is used
}
