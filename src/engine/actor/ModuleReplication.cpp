// The modules' replication indices, member positions and comparisons.

#include "engine/actor/ModuleReplication.h"

#include "core/LogEvents.h"
#include "core/Serializer.h"
#include "engine/actor/Actor.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectLog.h"
#include "object/objects/Property.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Finds which members of an actor's property modules differ from a recent copy and turns each
// difference into a replication index. One static table, indexed by EModuleMember, gives each
// member its module, name, kind of comparison and byte offset; the comparison, the position lookup
// and the property declaration all work from it. Script properties found by name are kept in one
// shared cache, failures included, until ResetModuleReplicationCache clears it.
// DeclareActorModuleProperties builds script properties from the same table on a class that lacks
// them and ends by clearing that cache, so that later lookups see the new properties.
enum class ECompare : uint8_t
{
    Flag, // one bit of a 32-bit word
    Word, // 32 bits (floats by their pattern)
    Byte,
    Triple,    // three 32-bit components
    Reference, // an object reference
    SimAnim,   // the sequence, the first byte and the rate byte
};

// A row does not say which EModuleMember it describes; only its place in the table does. Name is
// used both to declare the member and to find it in ReplicatedMembers, so both sides must spell it
// alike.
struct FMemberRow
{
    EActorModule Module;
    const char16_t* Name;
    ECompare Compare;
    int32_t Offset;   // inside the module
    uint32_t Bit = 0; // flags
};

// Measures the distance in bytes from the start of a module to one of its members on a real
// object, which gives the offset the compiler chose, padding included. The module type must be
// default constructible as a constant.
template <class TModule, class TMember>
int32_t OffsetIn(TMember TModule::*Member)
{
    static const TModule Sample{};
    return int32_t(reinterpret_cast<const char*>(&(Sample.*Member)) - reinterpret_cast<const char*>(&Sample));
}

// The offsets are measured at run time, so the table is built on the first call and shared from
// then on.
const std::array<FMemberRow, size_t(EModuleMember::Count)>& Rows()
{
    using M = EActorModule;
    using C = ECompare;
    // Rows must follow the order of EModuleMember, since callers index with the enum value:
    // bUnlit, the sixth name there, is read as row 5. The fixed array size rejects a surplus row,
    // but a forgotten one compiles, shifts the rows behind it and leaves a zeroed row at the end.
    // Add a member to the enum and to this table at the same place.
    static const std::array<FMemberRow, size_t(EModuleMember::Count)> Table = {{
        {M::Collision, u"bCollideActors", C::Flag, OffsetIn(&FCollisionModule::CollisionFlags), CF_CollideActors},
        {M::Collision, u"bCollideWorld", C::Flag, OffsetIn(&FCollisionModule::CollisionFlags), CF_CollideWorld},
        {M::Collision, u"bProjTarget", C::Flag, OffsetIn(&FCollisionModule::CollisionFlags), CF_ProjTarget},
        {M::Collision, u"bBlockActors", C::Flag, OffsetIn(&FCollisionModule::CollisionFlags), CF_BlockActors},
        {M::Collision, u"bBlockPlayers", C::Flag, OffsetIn(&FCollisionModule::CollisionFlags), CF_BlockPlayers},
        {M::Display, u"bUnlit", C::Flag, OffsetIn(&FDisplayModule::DisplayFlags), DF_Unlit},
        {M::Display, u"bIgnoreUmbrallLighting", C::Flag, OffsetIn(&FDisplayModule::DisplayFlags),
         DF_IgnoreUmbrallLighting},
        {M::Display, u"bIgnoreDynamicUmbrallLighting", C::Flag, OffsetIn(&FDisplayModule::DisplayFlags),
         DF_IgnoreDynamicUmbrallLighting},
        {M::Display, u"bEMFIsOn", C::Flag, OffsetIn(&FDisplayModule::DisplayFlags), DF_EMFIsOn},
        {M::Display, u"EMFOpacity", C::Word, OffsetIn(&FDisplayModule::EMFOpacity)},
        {M::Display, u"EMFIntensity", C::Word, OffsetIn(&FDisplayModule::EMFIntensity)},
        {M::Display, u"HeatIntensity", C::Word, OffsetIn(&FDisplayModule::HeatIntensity)},
        {M::Display, u"DrawScale", C::Word, OffsetIn(&FDisplayModule::DrawScale)},
        {M::Display, u"DrawScale3D", C::Triple, OffsetIn(&FDisplayModule::DrawScale3D)},
        {M::Display, u"GlassEffect", C::Byte, OffsetIn(&FDisplayModule::GlassEffect)},
        {M::UmbrallLighting, u"UmbrallRange", C::Word, OffsetIn(&FUmbrallLightingModule::UmbrallRange)},
        {M::UmbrallLighting, u"SpotHeight", C::Word, OffsetIn(&FUmbrallLightingModule::SpotHeight)},
        {M::UmbrallLighting, u"SpotWidth", C::Word, OffsetIn(&FUmbrallLightingModule::SpotWidth)},
        {M::Light, u"bSpecialLit", C::Flag, OffsetIn(&FLightModule::LightFlags), LF_SpecialLit},
        {M::Light, u"LightType", C::Byte, OffsetIn(&FLightModule::LightType)},
        {M::Light, u"LightEffect", C::Byte, OffsetIn(&FLightModule::LightEffect)},
        {M::Light, u"LightColor", C::Word, OffsetIn(&FLightModule::LightColor)},
        {M::Light, u"LightMultiplier", C::Word, OffsetIn(&FLightModule::LightMultiplier)},
        {M::Light, u"LightRadius", C::Word, OffsetIn(&FLightModule::LightRadius)},
        {M::LightBeam, u"UsesLightBeam", C::Flag, OffsetIn(&FLightBeamModule::BeamFlags), BF_UsesLightBeam},
        {M::LightBeam, u"UsesImprovedBeam", C::Flag, OffsetIn(&FLightBeamModule::BeamFlags), BF_UsesImprovedBeam},
        {M::LightBeam, u"LightBeamMesh", C::Reference, OffsetIn(&FLightBeamModule::LightBeamMesh)},
        {M::LightBeam, u"LightBeamFalloffScale", C::Word, OffsetIn(&FLightBeamModule::LightBeamFalloffScale)},
        {M::LightBeam, u"LightBeamInitialAlpha", C::Byte, OffsetIn(&FLightBeamModule::LightBeamInitialAlpha)},
        {M::Network, u"Role", C::Byte, OffsetIn(&FNetworkModule::Role)},
        {M::Network, u"RemoteRole", C::Byte, OffsetIn(&FNetworkModule::RemoteRole)},
        {M::Network, u"bTearOff", C::Flag, OffsetIn(&FNetworkModule::NetFlags), NF_TearOff},
        {M::Network, u"bNetOwner", C::Flag, OffsetIn(&FNetworkModule::NetFlags), NF_NetOwner},
        {M::Network, u"SimAnim", C::SimAnim, OffsetIn(&FNetworkModule::SimAnim)},
        {M::Physics, u"Velocity", C::Triple, OffsetIn(&FPhysicsModule::Velocity)},
        {M::Physics, u"Physics", C::Byte, OffsetIn(&FPhysicsModule::Physics)},
        {M::Physics, u"Base", C::Reference, OffsetIn(&FPhysicsModule::Base)},
        {M::Position, u"Location", C::Triple, OffsetIn(&FPositionModule::Location)},
        {M::Position, u"Rotation", C::Triple, OffsetIn(&FPositionModule::Rotation)},
        {M::Position, u"RelativeLocation", C::Triple, OffsetIn(&FPositionModule::RelativeLocation)},
        {M::Position, u"RelativeRotation", C::Triple, OffsetIn(&FPositionModule::RelativeRotation)},
        {M::Sound, u"AmbientSound", C::Reference, OffsetIn(&FSoundModule::AmbientSound)},
        {M::Sound, u"SoundRadius", C::Word, OffsetIn(&FSoundModule::SoundRadius)},
        {M::Sound, u"SoundVolume", C::Byte, OffsetIn(&FSoundModule::SoundVolume)},
        {M::Sound, u"SoundPitch", C::Byte, OffsetIn(&FSoundModule::SoundPitch)},
        {M::Sound, u"SoundOcclusion", C::Byte, OffsetIn(&FSoundModule::SoundOcclusion)},
        {M::Visual, u"DrawType", C::Byte, OffsetIn(&FVisualModule::DrawType)},
        {M::Visual, u"RepSkin", C::Reference, OffsetIn(&FVisualModule::RepSkin)},
        {M::Visual, u"Mesh", C::Reference, OffsetIn(&FVisualModule::Mesh)},
        {M::Visual, u"StaticMesh", C::Reference, OffsetIn(&FVisualModule::StaticMesh)},
    }};
    return Table;
}

// Indexed by EActorModule, so the order must be that of the enum. The names are those of Actor's
// struct properties, and with "Members" appended they also name the struct types made below.
const char16_t* const ModuleNames[] = {u"msPosition", u"msVisual", u"msDisplay",         u"msCollision",
                                       u"msPhysics",  u"msLight",  u"msUmbrallLighting", u"msLightBeam",
                                       u"msSound",    u"msNetwork"};

// Each result has a separate flag for having been looked up, because null, 0 and false are valid
// results that must not start another search. Assigning a fresh FCache returns all of it to the
// unasked state.
struct FCache
{
    bool Found[size_t(EActorModule::Count)] = {};
    UStructProperty* ActorProperty[size_t(EActorModule::Count)] = {};
    UStructProperty* FirstProperty[size_t(EActorModule::Count)] = {};
    int32_t Position[size_t(EModuleMember::Count)] = {};
    bool PositionFound[size_t(EModuleMember::Count)] = {};
    bool ModulesChecked = false;
    bool ModulesReplicate = false;
    bool ListsChecked = false;
    bool ListsInUse = false;
};
FCache Cache;
// Kept outside FCache so that clearing the cache does not set it back; it has to grow with each
// reset for other caches to notice.
uint32_t GGeneration = 0;
// The struct type of the position module that DeclareActorModuleProperties makes.
constexpr const char16_t* ProgramModuleTypeName = u"msPositionMembers";

// Fills both property slots of a module on the first request. ActorProperty is the one declared on
// Actor, while FirstProperty is whichever struct property of that name the search over packages
// finds; the two may be different objects.
void FindModule(EActorModule Module)
{
    const size_t Slot = size_t(Module);
    if (Cache.Found[Slot])
        return;
    // Set before the searches, so a module that is missing is searched for and reported once per
    // reset instead of on each call.
    Cache.Found[Slot] = true;
    const char16_t* Name = ModuleNames[Slot];
    Cache.ActorProperty[Slot] = Cast<UStructProperty>(FindNamedProperty(AActor::StaticClass(), Name));
    Cache.FirstProperty[Slot] = static_cast<UStructProperty*>(
        UObject::FindObjectByPath(UStructProperty::StaticClass(), ANY_PACKAGE, Name, false));
    if (!Cache.ActorProperty[Slot] || !Cache.FirstProperty[Slot])
        ObjectWarning(NAME_Error, u"Actor declares no struct property %s: its members do not replicate one by one",
                      Name);
}

// Reads through memcpy, so the offset needs no particular alignment and floats are taken as plain
// bits. As a result 0.0 and -0.0 count as different (0x00000000 against 0x80000000), while two
// NaNs with the same bits count as equal.
uint32_t Word(const void* Data, int32_t Offset)
{
    uint32_t Value = 0;
    std::memcpy(&Value, static_cast<const uint8_t*>(Data) + Offset, sizeof(Value));
    return Value;
}
uint8_t Byte(const void* Data, int32_t Offset)
{
    return static_cast<const uint8_t*>(Data)[Offset];
}
UObject* Reference(const void* Data, int32_t Offset)
{
    UObject* Object = nullptr;
    std::memcpy(&Object, static_cast<const uint8_t*>(Data) + Offset, sizeof(Object));
    return Object;
}
} // namespace

UStructProperty* FindActorModuleProperty(EActorModule Module)
{
    FindModule(Module);
    return Cache.ActorProperty[size_t(Module)];
}

UStructProperty* FindModuleStruct(EActorModule Module)
{
    FindModule(Module);
    return Cache.FirstProperty[size_t(Module)];
}

// Answers 0 when Actor lacks the property, which a caller can't tell apart from a property whose
// index is 0.
uint16_t GetModuleRepIndex(EActorModule Module)
{
    UStructProperty* Property = FindActorModuleProperty(Module);
    return Property ? Property->ReplicationIndex : 0;
}

EActorModule GetMemberModule(EModuleMember Member)
{
    return Rows()[size_t(Member)].Module;
}

// Searches the list of the property from FindModuleStruct, not the one on Actor, and remembers the
// result per member. For msPosition as declared below, Location gives 0 and RelativeRotation gives
// 3. Without any struct property the answer is 0.
int32_t GetMemberPosition(EModuleMember Member)
{
    const size_t Slot = size_t(Member);
    if (!Cache.PositionFound[Slot])
    {
        const FMemberRow& Row = Rows()[Slot];
        UStructProperty* Struct = FindModuleStruct(Row.Module);
        int32_t Position = 0;
        if (Struct)
        {
            const FName Name(Row.Name);
            // Starting from the length makes an absent name come out as one past the last valid
            // position: 4 for a list of four.
            Position = Struct->ReplicatedMembers.Num();
            for (int32_t Index = 0; Index < Struct->ReplicatedMembers.Num(); ++Index)
                if (Struct->ReplicatedMembers[Index] == Name)
                {
                    Position = Index;
                    break;
                }
        }
        Cache.Position[Slot] = Position;
        Cache.PositionFound[Slot] = true;
    }
    return Cache.Position[Slot];
}

// Current and Recent must both point to the start of the module that GetMemberModule names for
// this member, since the row's offset counts from there. With BaseIndex 40 and a member at
// position 2, a change writes 42. Cursor is not checked against an end, so the caller provides
// room for one entry per member it asks about. Without a change neither Cursor nor the list is
// touched.
bool AddRepIndexIfChanged(EModuleMember Member, int32_t*& Cursor, const void* Current, const void* Recent,
                          int32_t BaseIndex, FRepReferenceContext* Context)
{
    const FMemberRow& Row = Rows()[size_t(Member)];
    bool Changed = false;
    switch (Row.Compare)
    {
    // XOR leaves the bits that differ and the mask picks this member's own. With words 0110 and
    // 0010 the result is 0100: the flag with bit 0100 has changed, its neighbour with bit 0010 has
    // not, although both share the word.
    case ECompare::Flag: Changed = ((Word(Current, Row.Offset) ^ Word(Recent, Row.Offset)) & Row.Bit) != 0; break;
    case ECompare::Word: Changed = Word(Current, Row.Offset) != Word(Recent, Row.Offset); break;
    case ECompare::Byte: Changed = Byte(Current, Row.Offset) != Byte(Recent, Row.Offset); break;
    case ECompare::Triple:
        // Components are 4 bytes apart, so the reads are at offsets 0, 4 and 8 from the member;
        // one differing component is enough to send the whole triple.
        for (int32_t Component = 0; Component < 3; ++Component)
            Changed |= Word(Current, Row.Offset + 4 * Component) != Word(Recent, Row.Offset + 4 * Component);
        break;
    case ECompare::SimAnim:
        // Relies on the layout of FSimAnim: 32 bits at its start, then single bytes at 4 and 5.
        // Bytes beyond these are not compared. A change to that struct must be carried over here
        // by hand, whereas the declaration below measures its offsets.
        Changed = Word(Current, Row.Offset) != Word(Recent, Row.Offset) ||
                  Byte(Current, Row.Offset + 4) != Byte(Recent, Row.Offset + 4) ||
                  Byte(Current, Row.Offset + 5) != Byte(Recent, Row.Offset + 5);
        break;
    case ECompare::Reference:
    {
        UObject* Now = Reference(Current, Row.Offset);
        UObject* Before = Reference(Recent, Row.Offset);
        if (Now == Before)
            return false;
        // The channel is marked for any new reference that can't be sent yet. If the recent copy
        // was null, nothing is written and the member will differ again at the next comparison. If
        // it held another object, the index is still written, so going from A to an unsendable B
        // yields both the mark and an entry.
        if (Context && !Context->CanSendObject(Now))
        {
            Context->MarkUnmappedReference();
            if (!Before)
                return false;
        }
        Changed = true;
        break;
    }
    }
    if (!Changed)
        return false;
    *Cursor++ = BaseIndex + GetMemberPosition(Member);
    return true;
}

void ResetModuleReplicationCache()
{
    // Clears the answers about modules and lists along with the properties and positions, so they
    // are all worked out again on demand.
    Cache = FCache();
    ++GGeneration;
}

uint32_t GetModuleReplicationGeneration()
{
    return GGeneration;
}

// Judges all modules by the position module alone. It calls FindNamedProperty directly, because
// going through FindModule would log an error for an Actor without modules.
bool ActorModulesReplicate()
{
    if (!Cache.ModulesChecked)
    {
        Cache.ModulesChecked = true;
        UProperty* Position = FindNamedProperty(AActor::StaticClass(), ModuleNames[size_t(EActorModule::Position)]);
        Cache.ModulesReplicate = Cast<UStructProperty>(Position) && (Position->PropFlags & PropReplicated);
    }
    return Cache.ModulesReplicate;
}

bool UsesReplicationLists()
{
    if (!Cache.ListsChecked)
    {
        Cache.ListsChecked = true;
        auto* Position = Cast<UStructProperty>(
            FindNamedProperty(AActor::StaticClass(), ModuleNames[size_t(EActorModule::Position)]));
        // The type's name is the mark of origin: DeclareActorModuleProperties names it
        // "msPosition" plus "Members", which has to stay equal to ProgramModuleTypeName. If the
        // two drift apart, this answers false and the lists are not used.
        Cache.ListsInUse = ActorModulesReplicate() && Position && Position->StructType &&
                           Position->StructType->GetFName() == FName(ProgramModuleTypeName);
    }
    return Cache.ListsInUse;
}

bool IsReplicatedModuleMember(const UObject* Property)
{
    // Asking ActorModulesReplicate first keeps the loop below from reporting each absent module.
    if (!Property || !ActorModulesReplicate())
        return false;
    for (size_t Module = 0; Module < size_t(EActorModule::Count); ++Module)
    {
        UStructProperty* Struct = FindActorModuleProperty(EActorModule(Module));
        // Only direct members match. The X inside Location has the Vector struct as its outer, not
        // the module's struct, and so is not counted.
        if (Struct && Struct->StructType && Property->GetOuter() == Struct->StructType &&
            (Struct->PropFlags & PropReplicated))
            return true;
    }
    return false;
}

namespace
{
// The size is set by hand from the C++ type, as the struct mirrors a native record. Members are
// declared afterwards, and LinkMemberStruct comes last.
UStruct* MakeMemberStruct(UClass* Owner, const char16_t* Name, int32_t Size)
{
    auto* Struct = static_cast<UStruct*>(UObject::MakeObject(UStruct::StaticClass(), Owner, FName(Name), OF_Public));
    if (Struct)
        Struct->ValueBlockSize = Size;
    return Struct;
}

void LinkMemberStruct(UStruct* Struct)
{
    FSerializer Empty;
    Struct->LinkProperties(Empty, 0);
}

// A struct of three 32-bit components (floats for vectors, integers for
// rotators), named so that the compact network forms apply.
UStruct* MakeTripleStruct(UClass* Owner, const char16_t* Name, const char16_t* const (&Components)[3], bool Floats)
{
    // Three components of 4 bytes make 12, with the component at Index placed at 4 * Index: 0, 4
    // and 8.
    UStruct* Struct = MakeMemberStruct(Owner, Name, 12);
    if (!Struct)
        return nullptr;
    // Each declaration joins the front of the field list: declared last first.
    for (int32_t Index = 2; Index >= 0; --Index)
    {
        if (Floats)
            DeclareProperty<UFloatProperty>(Struct, Components[Index], 4 * Index);
        else
            DeclareProperty<UIntProperty>(Struct, Components[Index], 4 * Index);
    }
    LinkMemberStruct(Struct);
    return Struct;
}

// Where a module lies inside AActor and how many bytes it takes; the first becomes the property's
// offset, the second the size of its struct type.
struct FModulePlace
{
    int32_t Offset;
    int32_t Size;
};

template <class TModule>
FModulePlace PlaceOf(const AActor* Defaults, TModule AActor::*Module)
{
    return {NativeMemberOffset(Defaults, Module), int32_t(sizeof(TModule))};
}

// Picks the script property type from the way the member is compared. The kind alone is not enough
// for words, triples and references, so a few members are told apart by name; a new integer word
// or rotator must be added to those tests.
UProperty* DeclareMember(UStruct* Struct, const FMemberRow& Row, UStruct* Vector, UStruct* Rotator, UStruct* SimAnim)
{
    switch (Row.Compare)
    {
    case ECompare::Flag:
    {
        auto* Flag = DeclareProperty<UBoolProperty>(Struct, Row.Name, Row.Offset);
        // Flags of one module share a word and therefore an offset; the mask is what separates
        // them.
        if (Flag)
            Flag->Mask = Row.Bit;
        return Flag;
    }
    case ECompare::Word:
        // Words are floats apart from LightColor, which has to be declared as an integer to keep
        // its bits from being read as a float.
        if (FName(Row.Name) == FName(u"LightColor"))
            return DeclareProperty<UIntProperty>(Struct, Row.Name, Row.Offset);
        return DeclareProperty<UFloatProperty>(Struct, Row.Name, Row.Offset);
    case ECompare::Byte: return DeclareProperty<UByteProperty>(Struct, Row.Name, Row.Offset);
    case ECompare::Triple:
    {
        const bool Rotation = FName(Row.Name) == FName(u"Rotation") || FName(Row.Name) == FName(u"RelativeRotation");
        auto* Triple = DeclareProperty<UStructProperty>(Struct, Row.Name, Row.Offset);
        if (Triple)
            Triple->StructType = Rotation ? Rotator : Vector;
        return Triple;
    }
    case ECompare::Reference:
    {
        auto* Reference = DeclareProperty<UObjectProperty>(Struct, Row.Name, Row.Offset);
        if (Reference)
            Reference->ObjectClass = FName(Row.Name) == FName(u"Base") ? AActor::StaticClass() : UObject::StaticClass();
        return Reference;
    }
    case ECompare::SimAnim:
    {
        auto* Anim = DeclareProperty<UStructProperty>(Struct, Row.Name, Row.Offset);
        if (Anim)
            Anim->StructType = SimAnim;
        return Anim;
    }
    }
    return nullptr;
}
} // namespace

void DeclareActorModuleProperties(UClass* Actor)
{
    // The position module stands for all ten, so a second call, or a class whose package already
    // declares it, is left unchanged.
    if (!Actor || FindNamedProperty(Actor, ModuleNames[size_t(EActorModule::Position)]))
        return;
    // Offsets of the modules are measured on the default object, so it must exist before this
    // runs.
    const AActor* Defaults = static_cast<const AActor*>(Actor->GetDefaultObject());
    if (!Defaults)
        return;
    const char16_t* const VectorParts[3] = {u"X", u"Y", u"Z"};
    const char16_t* const RotatorParts[3] = {u"Pitch", u"Yaw", u"Roll"};
    UStruct* Vector = MakeTripleStruct(Actor, u"Vector", VectorParts, true);
    UStruct* Rotator = MakeTripleStruct(Actor, u"Rotator", RotatorParts, false);
    UStruct* SimAnim = MakeMemberStruct(Actor, u"SimAnimInfo", int32_t(sizeof(FSimAnim)));
    if (!Vector || !Rotator || !SimAnim)
        return;
    {
        const FSimAnim Sample{};
        const auto At = [&Sample](const void* Member)
        { return int32_t(static_cast<const char*>(Member) - reinterpret_cast<const char*>(&Sample)); };
        // Declared last first, like the triples, so that the field list reads Sequence, bLooping,
        // SimAnimRate.
        DeclareProperty<UByteProperty>(SimAnim, u"SimAnimRate", At(&Sample.SimAnimRate));
        DeclareProperty<UByteProperty>(SimAnim, u"bLooping", At(&Sample.bLooping));
        DeclareProperty<UNameProperty>(SimAnim, u"Sequence", At(&Sample.Sequence));
        LinkMemberStruct(SimAnim);
    }
    // Must follow the order of EActorModule, because the loop uses one index for Places,
    // ModuleNames and the rows' Module.
    const FModulePlace Places[] = {
        PlaceOf(Defaults, &AActor::msPosition),        PlaceOf(Defaults, &AActor::msVisual),
        PlaceOf(Defaults, &AActor::msDisplay),         PlaceOf(Defaults, &AActor::msCollision),
        PlaceOf(Defaults, &AActor::msPhysics),         PlaceOf(Defaults, &AActor::msLight),
        PlaceOf(Defaults, &AActor::msUmbrallLighting), PlaceOf(Defaults, &AActor::msLightBeam),
        PlaceOf(Defaults, &AActor::msSound),           PlaceOf(Defaults, &AActor::msNetwork),
    };
    // Catches a missing or extra entry, but not two that are swapped.
    static_assert(sizeof(Places) / sizeof(Places[0]) == size_t(EActorModule::Count));
    for (size_t Module = 0; Module < size_t(EActorModule::Count); ++Module)
    {
        const std::u16string TypeName = std::u16string(ModuleNames[Module]) + u"Members";
        UStruct* Struct = MakeMemberStruct(Actor, TypeName.c_str(), Places[Module].Size);
        if (!Struct)
            continue;
        std::vector<const FMemberRow*> Members;
        // Keeps the table's order, which is also the order of EModuleMember within the module.
        for (const FMemberRow& Row : Rows())
            if (size_t(Row.Module) == Module)
                Members.push_back(&Row);
        // Walks backwards because each declaration goes to the front of the field list. For
        // msPosition it declares RelativeRotation first and Location last, so the list begins with
        // Location.
        for (auto It = Members.rbegin(); It != Members.rend(); ++It)
            DeclareMember(Struct, **It, Vector, Rotator, SimAnim);
        LinkMemberStruct(Struct);
        // PropReplicated is what ActorModulesReplicate and IsReplicatedModuleMember test for;
        // without it the modules would exist but not count as replicated.
        auto* Property = DeclareProperty<UStructProperty>(Actor, ModuleNames[Module], Places[Module].Offset,
                                                          PropReplicated | PropTransient);
        if (!Property)
            continue;
        Property->StructType = Struct;
        // Runs forwards, unlike the declarations, since items are appended here. The resulting
        // index is the position GetMemberPosition reports, so this order decides the numbers that
        // are written to the lists.
        for (const FMemberRow* Row : Members)
            Property->ReplicatedMembers.AddItem(FName(Row->Name, FNAME_Add));
    }
    // An earlier question may have stored "not found" for these modules. Clearing the cache drops
    // that answer, and the raised generation tells caches elsewhere to look again.
    ResetModuleReplicationCache();
}
