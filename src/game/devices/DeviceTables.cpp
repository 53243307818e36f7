/*
 * Builds the per-class state tables that drive devices, and holds small helpers for level time,
 * offered actions and property declaration. A class's builder calls Reset, then States, then
 * Events and the rows, pairs and bodies, and ends with Finish, which makes the index over the
 * completed transitions. The property part lets a class declare its C++ fields by kind, name and
 * offset so that maps can set them.
 */
#include "game/devices/Device.h"

#include "core/Serializer.h"
#include "engine/actor/InfoActors.h"

using namespace InterestTables;

void FDeviceClassTables::Reset()
{
    // The index is made from Transitions, so it is dropped before that table is emptied.
    Index.reset();
    StartupState = FName();
    ReceiveKeys.Empty();
    SendKeys.Empty();
    Transitions.Empty();
    Registry.Empty();
    Predecessors.Empty();
    StateBodies.clear();
    Interactions.Empty();
}

void FDeviceClassTables::States(std::initializer_list<const char16_t*> Names)
{
    for (const char16_t* Name : Names)
    {
        const FName State(Name);
        // Just the first name after a Reset lands here, so the order of the list matters: a
        // builder puts the state a device starts in first.
        if (StartupState.IsNone())
            StartupState = State;
        AddInteractionTableEntry(Transitions, State);
        // A repeated name keeps its existing entry, with whatever bodies it already has. New
        // entries start without bodies.
        if (!FindBodies(State))
            StateBodies.push_back(FDeviceStateBodies{State});
    }
}

// Call after States, since the action lists are filled into the transition entries that States
// added. Message and interaction ids are also kept in the class's own lists without duplicates,
// while the damage, extra and obstruction ids are used just for this fill.
void FDeviceClassTables::Events(std::initializer_list<int32_t> Messages, std::initializer_list<int32_t> InInteractions,
                                std::initializer_list<int32_t> Damage, std::initializer_list<int32_t> Extra,
                                std::initializer_list<int32_t> Obstruction, bool bTimer)
{
    for (int32_t Id : Messages)
        AddUniqueInt(Id, ReceiveKeys);
    for (int32_t Id : InInteractions)
        AddUniqueInt(Id, Interactions);
    const TArray<int32_t> DamageIds(Damage);
    const TArray<int32_t> ExtraIds(Extra);
    const TArray<int32_t> ObstructionIds(Obstruction);
    FillInteractionActionLists(Transitions, Interactions, ReceiveKeys, DamageIds, TArray<int32_t>(), ExtraIds,
                               ObstructionIds, bTimer);
}

void FDeviceClassTables::Outputs(std::initializer_list<int32_t> Keys)
{
    for (int32_t Key : Keys)
        AddUniqueInt(Key, SendKeys);
}

void FDeviceClassTables::Row(const char16_t* From, int32_t Kind, int32_t Value, const char16_t* To)
{
    AddObjectInteraction(Transitions, Predecessors, FName(From), Kind, Value, FName(To));
}

void FDeviceClassTables::OnEnter(const char16_t* State, int32_t Kind, int32_t Value)
{
    AddFirstPair(Registry, FName(State), Kind, Value);
}

void FDeviceClassTables::OnLeave(const char16_t* State, int32_t Kind, int32_t Value)
{
    AddSecondPair(Registry, FName(State), Kind, Value);
}

// Replaces all three bodies at once, so a null argument clears a body set earlier. A state that
// States never named still gets a body entry, but no transition entry.
void FDeviceClassTables::Bodies(const char16_t* State, FDeviceBody Begin, FDeviceBody End, FDeviceBody Tick)
{
    const FName Name(State);
    for (FDeviceStateBodies& Entry : StateBodies)
        if (Entry.State == Name)
        {
            Entry.Begin = Begin;
            Entry.End = End;
            Entry.Tick = Tick;
            return;
        }
    StateBodies.push_back(FDeviceStateBodies{Name, Begin, End, Tick});
}

// Comes last in a builder: the index is made from the transitions as they stand at this point.
void FDeviceClassTables::Finish()
{
    Index.reset();
    Index = std::make_unique<FInterestTableIndex>(Transitions);
}

// The result points into the vector, so a later States or Bodies call that adds an entry can
// invalidate it. Look bodies up after the tables are complete.
const FDeviceStateBodies* FDeviceClassTables::FindBodies(FName State) const
{
    if (State.IsNone())
        return nullptr;
    for (const FDeviceStateBodies& Entry : StateBodies)
        if (Entry.State == State)
            return &Entry;
    return nullptr;
}

float DeviceLevelTime(const AActor* Device)
{
    const ALevelInfo* Info = Device ? Device->Level : nullptr;
    return Info ? Info->TimeSeconds : 0.0f;
}

// Repeating a call changes nothing: an action is added when absent and removed when present, so
// the list holds it at most once through this path. Point must not be null.
void OfferInteraction(AInterestPoint* Point, uint8_t Action, bool bOffer)
{
    const int32_t Found = Point->AvailableActions.FindItemIndex(Action);
    if (bOffer && Found == INDEX_NONE)
        Point->AvailableActions.AddItem(Action);
    else if (!bOffer && Found != INDEX_NONE)
        Point->AvailableActions.Remove(Found);
}

bool IsInteractionOffered(const AInterestPoint* Point, uint8_t Action)
{
    return Point->AvailableActions.ContainsItem(Action);
}

// Returns itself on every path, so declarations can be chained and a skipped one does not break
// the chain. Kinds 0 to 2 are plain int, float and byte values, 3 and 5 are arrays of names and
// objects, 6 is a single object, and other kinds become an array of timed events.
FDeviceProperties& FDeviceProperties::Add(int32_t Kind, const char16_t* Name, int32_t Offset)
{
    UClass* Class = Defaults->GetClass();
    if (!bOwnClass || FindNamedProperty(Class, Name))
        return *this; // declared by an earlier start of the object system
    switch (Kind)
    {
    case 0: DeclareProperty<UIntProperty>(Class, Name, Offset); break;
    case 1: DeclareProperty<UFloatProperty>(Class, Name, Offset); break;
    case 2: DeclareProperty<UByteProperty>(Class, Name, Offset); break;
    // The array property owns an inner property that describes one element. Its offset is 0
    // because it is relative to the element, not to the object.
    case 3: DeclareProperty<UNameProperty>(DeclareProperty<UArrayProperty>(Class, Name, Offset), u"NameProperty0", 0); break;
    case 5:
        DeclareProperty<UObjectProperty>(DeclareProperty<UArrayProperty>(Class, Name, Offset), u"ObjectProperty0", 0)
            ->ObjectClass = UObject::StaticClass();
        break;
    case 6: DeclareProperty<UObjectProperty>(Class, Name, Offset)->ObjectClass = UObject::StaticClass(); break;
    default:
    {
        // The struct type is made for the first event list and reused by later ones in the same
        // chain.
        if (!EventDelay)
        {
            EventDelay = static_cast<UStruct*>(
                UObject::MakeObject(UStruct::StaticClass(), Class, FName(u"EventDelay"), OF_Public));
            if (!EventDelay)
                return *this;
            // Member offsets are measured on a real object, so they follow the compiler's layout
            // of FTimedEvent.
            const FTimedEvent Sample;
            const auto* Base = reinterpret_cast<const uint8_t*>(&Sample);
            // Declared last member first: each joins the front of the field list.
            DeclareProperty<UFloatProperty>(EventDelay, u"Delay",
                                            int32_t(reinterpret_cast<const uint8_t*>(&Sample.Delay) - Base));
            DeclareProperty<UNameProperty>(EventDelay, u"Event",
                                           int32_t(reinterpret_cast<const uint8_t*>(&Sample.Event) - Base));
            // Array elements must be as far apart as the C++ struct is long, padding included.
            // Linking follows once both fields are declared.
            EventDelay->ValueBlockSize = int32_t(sizeof(FTimedEvent));
            FSerializer Empty;
            EventDelay->LinkProperties(Empty, 0);
        }
        auto* List = DeclareProperty<UArrayProperty>(Class, Name, Offset);
        DeclareProperty<UStructProperty>(List, u"StructProperty0", 0)->StructType = EventDelay;
        break;
    }
    }
    return *this;
}
