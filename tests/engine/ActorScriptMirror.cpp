/*
 * Builds property descriptions for the C++ actor record and the records nested in it, taking the
 * offsets of engine records from real objects. Small value structs are made first, then the
 * modules that nest them, then the members of Actor itself; a finished struct goes into a map by
 * name, and later declarations fetch it from there. A builder lays members down in ascending
 * offset order, fills unexplained holes with byte runs and links its owner at the end. The native
 * subclasses are then relinked from parent to child, and a few default values are written into
 * their default objects.
 */
#include "ActorScriptMirror.h"

#include "core/Serializer.h"
#include "engine/LevelRecords.h"
#include "object/objects/ObjectTable.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>

namespace
{
// The table of finished structs by name. Being a function-local static, it is created on first
// use, so no initialisation order between source files matters. It holds plain pointers and does
// not own the structs.
std::map<std::u16string, UStruct*>& Structs()
{
    static std::map<std::u16string, UStruct*> Made;
    return Made;
}

// Rounds up to the next multiple of Alignment by integer division: 5 at alignment 4 gives 8 / 4 *
// 4 = 8, and 8 stays 8. Alignment must not be zero, and Value is expected to be non-negative.
int32_t AlignUp(int32_t Value, int32_t Alignment)
{
    return (Value + Alignment - 1) / Alignment * Alignment;
}

// The offset of a member inside a sample of its record.
template <class TRecord, class TMember>
int32_t Offset(const TRecord& Sample, const TMember& Member)
{
    // The distance between the two addresses is the offset, so Member has to be a reference into
    // Sample itself; a reference to a copy would give a meaningless number. The member's value is
    // never read.
    return int32_t(reinterpret_cast<const char*>(&Member) - reinterpret_cast<const char*>(&Sample));
}

// Makes one struct inside class Actor, lets Declare add its members, pads it to Size and links it.
// Size is the C++ size of the record, so the tail that Declare did not cover is still accounted
// for.
UStruct* MakeStruct(const char16_t* Name, int32_t Size, void (*Declare)(FMirrorBuilder&))
{
    UStruct* Struct = static_cast<UStruct*>(
        UObject::MakeObject(UStruct::StaticClass(), AActor::StaticClass(), FName(Name), OF_Public));
    // Offsets in a struct count from 0, unlike those of Actor, which begin after the part
    // inherited from Object.
    FMirrorBuilder Builder(Struct, 0);
    Declare(Builder);
    Builder.FillTo(Size);
    Builder.Finish();
    // Entered after linking, because a later member of this type asks the struct for its size and
    // alignment. Making the same name again replaces the entry.
    Structs()[Name] = Struct;
    return Struct;
}

// Throws std::out_of_range for a name that has not been made yet, so a wrong declaration order
// stops at once instead of passing a null type on. FindMirrorStruct is the variant that tolerates
// unknown names.
UStruct* StructNamed(const char16_t* Name)
{
    return Structs().at(Name);
}
} // namespace

// The common path of the typed declarers: close the gap before At, declare the property, remember
// it for Finish and move the running offset past it. Bytes is the full extent, counting all
// elements of a fixed array.
template <class T>
T* FMirrorBuilder::Add(const char16_t* Name, int32_t At, int32_t Alignment, int32_t Bytes, uint32_t Flags)
{
    // Has to come before the declaration: a filler is appended to Properties here, and Finish
    // takes the member order from that list.
    Place(At, Alignment);
    T* Property = DeclareProperty<T>(Owner, Name, 0, Flags);
    Properties.push_back(Property);
    // The end is kept unaligned. Place rounds it up for the next member, whose alignment is not
    // known yet.
    Offset = At + Bytes;
    return Property;
}

// Makes sure that the next property will land on At. Padding that follows from alignment needs no
// filler: after a byte ending at 1, an 8-aligned member at 8 is accepted as it is. A 4-aligned
// member at 12 after an end at 4 gets a filler of 8 bytes.
void FMirrorBuilder::Place(int32_t At, int32_t Alignment)
{
    // Compared for equality, so a member further on than its natural place falls through to the
    // filler, and so does one that sits closer than the given alignment would put it.
    if (AlignUp(Offset, Alignment) == At)
        return;
    // Offsets must ascend. A member declared out of order, or one whose predecessor was declared
    // too large, ends here, since a filler cannot have a negative length.
    if (At < Offset)
        throw std::logic_error("actor mirror: a member lies before the previous one ends");
    // The counter gives each filler of an owner its own name: NativeBytesA, then NativeBytesB.
    // Bools advances the same counter, so letters can be skipped. The flags mark the run as
    // transient and native only.
    UByteProperty* Filler = DeclareProperty<UByteProperty>(
        Owner, (u"NativeBytes" + std::u16string(1, char16_t(u'A' + FillerCount++))).c_str(), 0,
        PropTransient | PropNativeOnly);
    // The run starts at the unaligned end of the previous member, so it covers the alignment
    // padding as well and leaves no hole for linking to fill.
    Filler->ElementCount = int16_t(At - Offset);
    Properties.push_back(Filler);
    Offset = At;
}

UByteProperty* FMirrorBuilder::Byte(const char16_t* Name, int32_t At, int16_t Count)
{
    UByteProperty* Property = Add<UByteProperty>(Name, At, 1, Count);
    Property->ElementCount = Count;
    return Property;
}

// Count makes a fixed array inside the record, not a dynamic one: LightWordsB with Count 3 takes 3
// * 4 = 12 bytes.
UIntProperty* FMirrorBuilder::Int(const char16_t* Name, int32_t At, int16_t Count)
{
    UIntProperty* Property = Add<UIntProperty>(Name, At, 4, 4 * Count);
    Property->ElementCount = Count;
    return Property;
}

UFloatProperty* FMirrorBuilder::Float(const char16_t* Name, int32_t At)
{
    return Add<UFloatProperty>(Name, At, 4, 4);
}

// A name takes 4 bytes at alignment 4 in the record, like an int; no text is stored in place.
UNameProperty* FMirrorBuilder::Name(const char16_t* Name, int32_t At)
{
    return Add<UNameProperty>(Name, At, 4, 4);
}

// An object reference is a raw pointer of 8 bytes at alignment 8, so these layouts hold for 64-bit
// builds. ObjectClass is the class recorded for the values it may refer to.
UObjectProperty* FMirrorBuilder::Object(const char16_t* Name, int32_t At, UClass* ObjectClass)
{
    UObjectProperty* Property = Add<UObjectProperty>(Name, At, 8, 8);
    Property->ObjectClass = ObjectClass;
    return Property;
}

// Nests a struct by value. Type must already be linked, because its size and alignment are read
// here to find the extent of the member.
UStructProperty* FMirrorBuilder::Struct(const char16_t* Name, int32_t At, UStruct* Type, int16_t Count)
{
    const int32_t Alignment = Type->GetStructAlignment(0);
    // Elements of a fixed array stand one aligned size apart. A value block of 20 bytes at
    // alignment 8 takes 24, so two of them take 48, not 40.
    const int32_t Bytes = AlignUp(Type->GetValueBlockSize(), Alignment);
    UStructProperty* Property = Add<UStructProperty>(Name, At, Alignment, Bytes * Count);
    Property->StructType = Type;
    Property->ElementCount = Count;
    return Property;
}

// In the record the member is just the array header, sizeof(FArray) bytes, however many elements
// it holds at run time.
UArrayProperty* FMirrorBuilder::ObjectArray(const char16_t* Name, int32_t At, UClass* ObjectClass)
{
    UArrayProperty* Array = Add<UArrayProperty>(Name, At, 8, int32_t(sizeof(FArray)));
    // The element description belongs to the array property and not to Owner. It is therefore kept
    // out of Properties; listed there, it would be linked as a member with an offset of its own.
    DeclareProperty<UObjectProperty>(Array, u"Element", 0)->ObjectClass = ObjectClass;
    return Array;
}

// Works like ObjectArray, but the element carries the struct type from which the layout of one
// entry is known.
UArrayProperty* FMirrorBuilder::StructArray(const char16_t* Name, int32_t At, UStruct* Type)
{
    UArrayProperty* Array = Add<UArrayProperty>(Name, At, 8, int32_t(sizeof(FArray)));
    DeclareProperty<UStructProperty>(Array, u"Element", 0)->StructType = Type;
    return Array;
}

UArrayProperty* FMirrorBuilder::IntArray(const char16_t* Name, int32_t At)
{
    UArrayProperty* Array = Add<UArrayProperty>(Name, At, 8, int32_t(sizeof(FArray)));
    DeclareProperty<UIntProperty>(Array, u"Element", 0);
    return Array;
}

// Declares one whole flag word at At. A null entry, or a position after the end of the list, still
// becomes a property with a made-up name, which keeps the named flags on their own bits.
void FMirrorBuilder::Bools(int32_t At, std::initializer_list<const char16_t*> Names)
{
    Place(At, 4);
    // All 32 bits are declared, so that the next word of bools starts a word of its own.
    std::vector<const char16_t*> Bits(Names);
    // Fills the missing tail with nulls: a list of two names leaves bits 2 to 31 unnamed. Entries
    // after the 32nd would be dropped.
    Bits.resize(32, nullptr);
    for (int32_t Bit = 0; Bit < 32; ++Bit)
    {
        // The two letters encode the bit and the last one the word: bit 3 gives bFlagAd, bit 27
        // gives bFlagBb, and the counter letter follows the underscore. Without that letter, two
        // flag words of one owner would produce equal names.
        const std::u16string Unnamed = u"bFlag" + std::u16string(1, char16_t(u'A' + Bit / 26)) +
                                       std::u16string(1, char16_t(u'a' + Bit % 26)) + u"_" +
                                       std::u16string(1, char16_t(u'A' + FillerCount % 26));
        Properties.push_back(
            DeclareProperty<UBoolProperty>(Owner, Bits[size_t(Bit)] ? Bits[size_t(Bit)] : Unnamed.c_str(), 0));
    }
    // Advanced once per word and not per bit, so the 32 bits share a suffix and the next word gets
    // another.
    ++FillerCount;
    Offset = At + 4;
}

// Used for the tail of a record. With alignment 1, Place cannot mistake the rest for padding, so
// trailing padding becomes an explicit byte run too. Nothing is added if the offset has already
// reached At.
void FMirrorBuilder::FillTo(int32_t At)
{
    if (Offset < At)
        Place(At, 1);
}

// Call it once, after the last member: properties added later would be neither in the chain nor
// linked.
void FMirrorBuilder::Finish()
{
    UField* Next = nullptr;
    // Walking backwards lets each property point to the one handled just before it. The last
    // declared gets null and the first ends up in Next, so the chain runs in declaration order.
    for (auto It = Properties.rbegin(); It != Properties.rend(); ++It)
    {
        (*It)->NextField = Next;
        Next = *It;
    }
    // Replaces whatever chain the declarations left behind. With no properties at all, this is
    // null.
    Owner->FirstChild = Next;
    FSerializer Empty;
    // The 1 asks for fresh offsets. The subclass relinking further down passes 0, which keeps the
    // offsets as they are.
    Owner->LinkProperties(Empty, 1);
}

// Returns null for an unknown name, and for any name before DeclareActorScriptMirror has run.
UStruct* FindMirrorStruct(const char16_t* Name)
{
    auto Found = Structs().find(Name);
    return Found == Structs().end() ? nullptr : Found->second;
}

// The order of the calls below matters: a struct must be made before another one nests it, and
// Actor comes last because it nests the modules.
void DeclareActorScriptMirror()
{
    // Forgets the structs of an earlier call, so a lookup during this run finds what this run has
    // made.
    Structs().clear();
    UClass* Actor = AActor::StaticClass();
    UClass* Object = UObject::StaticClass();

    // The three plain value structs use literal offsets and sizes: three 4-byte members give 12
    // here.
    MakeStruct(u"Vector", 12,
               [](FMirrorBuilder& B)
               {
                   B.Float(u"X", 0);
                   B.Float(u"Y", 4);
                   B.Float(u"Z", 8);
               });
    MakeStruct(u"Rotator", 12,
               [](FMirrorBuilder& B)
               {
                   B.Int(u"Pitch", 0);
                   B.Int(u"Yaw", 4);
                   B.Int(u"Roll", 8);
               });
    // The bytes lie in the order blue, green, red, alpha, so B is at offset 0 and R at 2.
    MakeStruct(u"Color", 4,
               [](FMirrorBuilder& B)
               {
                   B.Byte(u"B", 0);
                   B.Byte(u"G", 1);
                   B.Byte(u"R", 2);
                   B.Byte(u"A", 3);
               });
    // From here on, size and offsets come from the C++ record, so a moved member is followed
    // without editing numbers. Its order among its neighbours still has to match the order of the
    // calls.
    MakeStruct(u"PointRegion", int32_t(sizeof(FPointRegion)),
               [](FMirrorBuilder& B)
               {
                   // The sample serves as a source of addresses. It is a static inside the lambda
                   // because a lambda that captures nothing converts to the plain function pointer
                   // MakeStruct takes.
                   static const FPointRegion S;
                   B.Object(u"Zone", Offset(S, S.Zone), AZoneInfo::StaticClass());
                   B.Int(u"iLeaf", Offset(S, S.iLeaf));
                   B.Byte(u"ZoneNumber", Offset(S, S.ZoneNumber));
               });
    MakeStruct(u"ActorNetSlot", int32_t(sizeof(FActorNetSlot)),
               [](FMirrorBuilder& B)
               {
                   static const FActorNetSlot S;
                   B.Object(u"Connection", Offset(S, S.Connection), UObject::StaticClass());
                   B.Object(u"Channel", Offset(S, S.Channel), UObject::StaticClass());
                   B.Float(u"NextUpdateTime", Offset(S, S.NextUpdateTime));
               });
    MakeStruct(u"SimAnim", int32_t(sizeof(FSimAnim)),
               [](FMirrorBuilder& B)
               {
                   static const FSimAnim S;
                   B.Name(u"Sequence", Offset(S, S.Sequence));
                   B.Byte(u"bLooping", Offset(S, S.bLooping));
                   B.Byte(u"SimAnimRate", Offset(S, S.SimAnimRate));
                   B.Byte(u"SimAnimByte", Offset(S, S.SimAnimByte));
                   B.Byte(u"Tween", Offset(S, S.Tween));
               });
    MakeStruct(u"DelayedEvent", int32_t(sizeof(FDelayedEvent)),
               [](FMirrorBuilder& B)
               {
                   static const FDelayedEvent S;
                   B.Name(u"Event", Offset(S, S.Event));
                   B.Float(u"DueTime", Offset(S, S.DueTime));
                   B.Int(u"Value", Offset(S, S.Value));
               });

    // The modules start here. They nest the structs made above through StructNamed, so none of
    // them can move ahead of the types it uses.
    MakeStruct(u"PositionModule", int32_t(sizeof(FPositionModule)),
               [](FMirrorBuilder& B)
               {
                   static const FPositionModule S;
                   B.Struct(u"Location", Offset(S, S.Location), StructNamed(u"Vector"));
                   B.Struct(u"RelativeLocation", Offset(S, S.RelativeLocation), StructNamed(u"Vector"));
                   B.Struct(u"Rotation", Offset(S, S.Rotation), StructNamed(u"Rotator"));
                   B.Struct(u"RelativeRotation", Offset(S, S.RelativeRotation), StructNamed(u"Rotator"));
                   B.Struct(u"ZoneRegion", Offset(S, S.ZoneRegion), StructNamed(u"PointRegion"));
               });
    MakeStruct(u"VisualModule", int32_t(sizeof(FVisualModule)),
               [](FMirrorBuilder& B)
               {
                   static const FVisualModule S;
                   UClass* Any = UObject::StaticClass();
                   // A single byte followed by a pointer: if Brush sits at the next multiple of 8,
                   // the 7 bytes between are plain padding and get no filler.
                   B.Byte(u"DrawType", Offset(S, S.DrawType));
                   B.Object(u"Brush", Offset(S, S.Brush), Any);
                   B.Object(u"StaticMesh", Offset(S, S.StaticMesh), Any);
                   B.Object(u"Mesh", Offset(S, S.Mesh), Any);
                   B.Object(u"Material", Offset(S, S.Material), Any);
                   B.Object(u"VisualRefA", Offset(S, S.VisualRefA), Any);
                   B.Object(u"VisualRefB", Offset(S, S.VisualRefB), Any);
                   B.Object(u"MeshInstance", Offset(S, S.MeshInstance), Any);
                   B.Object(u"RepSkin", Offset(S, S.RepSkin), Any);
                   B.ObjectArray(u"Skins", Offset(S, S.Skins), Any);
               });
    MakeStruct(u"DisplayModule", int32_t(sizeof(FDisplayModule)),
               [](FMirrorBuilder& B)
               {
                   static const FDisplayModule S;
                   B.Struct(u"PivotOffset", Offset(S, S.PivotOffset), StructNamed(u"Vector"));
                   B.Struct(u"DrawScale3D", Offset(S, S.DrawScale3D), StructNamed(u"Vector"));
                   B.Float(u"DrawScale", Offset(S, S.DrawScale));
                   B.Float(u"DisplayValueA", Offset(S, S.DisplayValueA));
                   B.Object(u"DisplayPrimitive", Offset(S, S.DisplayPrimitive), UObject::StaticClass());
                   B.Float(u"CullDistance", Offset(S, S.CullDistance));
                   B.Float(u"DisplayValueB", Offset(S, S.DisplayValueB));
                   B.Name(u"ZoneTag", Offset(S, S.ZoneTag));
                   B.Byte(u"AmbientBrightness", Offset(S, S.AmbientBrightness));
                   B.Byte(u"MaxLights", Offset(S, S.MaxLights));
                   B.Byte(u"Style", Offset(S, S.Style));
                   B.Byte(u"GlassEffect", Offset(S, S.GlassEffect));
                   // The position in the list is the bit number, so nulls must not be removed:
                   // bUnlit is bit 3, bRenderWithBase bit 7 and bEMFIsOn bit 13.
                   B.Bools(Offset(S, S.DisplayFlags),
                           {nullptr, u"bHideInNormalVision", nullptr, u"bUnlit", nullptr, nullptr, nullptr,
                            u"bRenderWithBase", u"bIgnoreUmbrallLighting", u"bIgnoreDynamicUmbrallLighting", nullptr,
                            nullptr, nullptr, u"bEMFIsOn", u"bSideFadeEffect"});
                   B.Float(u"HeatOpacity", Offset(S, S.HeatOpacity));
                   B.Float(u"DisplayValueC", Offset(S, S.DisplayValueC));
                   B.Float(u"HeatIntensity", Offset(S, S.HeatIntensity));
                   B.Float(u"EMFIntensity", Offset(S, S.EMFIntensity));
                   B.Float(u"EMFOpacity", Offset(S, S.EMFOpacity));
                   B.ObjectArray(u"DisplayActors", Offset(S, S.DisplayActors), AActor::StaticClass());
               });
    MakeStruct(u"CollisionModule", int32_t(sizeof(FCollisionModule)),
               [](FMirrorBuilder& B)
               {
                   static const FCollisionModule S;
                   B.Float(u"CollisionRadius", Offset(S, S.CollisionRadius));
                   B.Float(u"CollisionHeight", Offset(S, S.CollisionHeight));
                   B.Int(u"CollisionValue", Offset(S, S.CollisionValue));
                   // Bits 0, 1, 3, 7 and 8 have names; dropping the null at bit 2 would shift
                   // bProjTarget and the flags after it.
                   B.Bools(Offset(S, S.CollisionFlags), {u"bCollideActors", u"bCollideWorld", nullptr, u"bProjTarget",
                                                         nullptr, nullptr, nullptr, u"bBlockActors", u"bBlockPlayers"});
                   B.ObjectArray(u"PhysicsContacts", Offset(S, S.PhysicsContacts), AActor::StaticClass());
                   B.ObjectArray(u"TouchingActors", Offset(S, S.TouchingActors), AActor::StaticClass());
               });
    MakeStruct(u"PhysicsModule", int32_t(sizeof(FPhysicsModule)),
               [](FMirrorBuilder& B)
               {
                   static const FPhysicsModule S;
                   B.Struct(u"Velocity", Offset(S, S.Velocity), StructNamed(u"Vector"));
                   B.Struct(u"Acceleration", Offset(S, S.Acceleration), StructNamed(u"Vector"));
                   B.Object(u"Base", Offset(S, S.Base), AActor::StaticClass());
                   B.Byte(u"Physics", Offset(S, S.Physics));
                   B.Bools(Offset(S, S.PhysicsFlags),
                           {u"bBouncing", u"bInterpolating", u"bTeleported", nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, u"bHasOpenPhysicsEntries"});
                   B.Byte(u"PhysicsState", Offset(S, S.PhysicsState));
               });
    MakeStruct(u"LightModule", int32_t(sizeof(FLightModule)),
               [](FMirrorBuilder& B)
               {
                   static const FLightModule S;
                   B.IntArray(u"LightList", Offset(S, S.LightList));
                   B.Int(u"LightWordsA", Offset(S, S.LightWordsA), 2);
                   B.Float(u"LightRadius", Offset(S, S.LightRadius));
                   B.Int(u"LightWordsB", Offset(S, S.LightWordsB), 3);
                   B.Float(u"LightCone", Offset(S, S.LightCone));
                   B.Float(u"LightMultiplier", Offset(S, S.LightMultiplier));
                   B.Struct(u"LightColor", Offset(S, S.LightColor), StructNamed(u"Color"));
                   B.Byte(u"LightType", Offset(S, S.LightType));
                   B.Byte(u"LightEffect", Offset(S, S.LightEffect));
                   B.Bools(Offset(S, S.LightFlags),
                           {u"bDynamicLight", nullptr, nullptr, nullptr, nullptr, nullptr, u"bSpecialLit", nullptr,
                            nullptr, nullptr, nullptr, u"bLightChanged"});
               });
    MakeStruct(u"UmbrallLightingModule", int32_t(sizeof(FUmbrallLightingModule)),
               [](FMirrorBuilder& B)
               {
                   static const FUmbrallLightingModule S;
                   B.Object(u"UmbrallMaterial", Offset(S, S.UmbrallMaterial), UObject::StaticClass());
                   B.Float(u"UmbrallValueA", Offset(S, S.UmbrallValueA));
                   B.Float(u"UmbrallRange", Offset(S, S.UmbrallRange));
                   B.Int(u"UmbrallWordA", Offset(S, S.UmbrallWordA));
                   B.Float(u"SpotHeight", Offset(S, S.SpotHeight));
                   B.Float(u"SpotWidth", Offset(S, S.SpotWidth));
                   B.Float(u"UmbrallValueB", Offset(S, S.UmbrallValueB));
                   B.Float(u"UmbrallValueC", Offset(S, S.UmbrallValueC));
                   B.Int(u"UmbrallWords", Offset(S, S.UmbrallWords), 8);
                   B.Bools(Offset(S, S.UmbrallFlags), {u"bInCollisionHash"});
               });
    MakeStruct(u"LightBeamModule", int32_t(sizeof(FLightBeamModule)),
               [](FMirrorBuilder& B)
               {
                   static const FLightBeamModule S;
                   B.Object(u"LightBeamMesh", Offset(S, S.LightBeamMesh), UObject::StaticClass());
                   B.Float(u"LightBeamFalloffScale", Offset(S, S.LightBeamFalloffScale));
                   B.Byte(u"LightBeamInitialAlpha", Offset(S, S.LightBeamInitialAlpha));
                   B.Bools(Offset(S, S.BeamFlags), {u"UsesLightBeam", u"UsesImprovedBeam"});
               });
    MakeStruct(u"SoundModule", int32_t(sizeof(FSoundModule)),
               [](FMirrorBuilder& B)
               {
                   static const FSoundModule S;
                   B.Object(u"AmbientSound", Offset(S, S.AmbientSound), UObject::StaticClass());
                   B.Object(u"AmbientStopSound", Offset(S, S.AmbientStopSound), UObject::StaticClass());
                   B.Float(u"SoundRadius", Offset(S, S.SoundRadius));
                   B.Byte(u"SoundVolume", Offset(S, S.SoundVolume));
                   B.Byte(u"SoundPitch", Offset(S, S.SoundPitch));
                   B.Byte(u"SoundOcclusion", Offset(S, S.SoundOcclusion));
                   B.Bools(Offset(S, S.SoundFlags), {nullptr, u"bIsPlaying"});
                   B.Float(u"SoundValueA", Offset(S, S.SoundValueA));
                   B.Float(u"SoundValueB", Offset(S, S.SoundValueB));
                   B.Struct(u"SoundVector", Offset(S, S.SoundVector), StructNamed(u"Vector"));
                   B.IntArray(u"SoundList", Offset(S, S.SoundList));
               });
    MakeStruct(u"NetworkModule", int32_t(sizeof(FNetworkModule)),
               [](FMirrorBuilder& B)
               {
                   static const FNetworkModule S;
                   // A fixed array of ActorNetSlotCount slots lying inside the module. The slot
                   // struct was padded to its C++ size above, so the stride agrees with that of
                   // the C++ array.
                   B.Struct(u"Slots", Offset(S, S.Slots), StructNamed(u"ActorNetSlot"), ActorNetSlotCount);
                   B.Byte(u"SlotBits", Offset(S, S.SlotBits));
                   B.Byte(u"RemoteRole", Offset(S, S.RemoteRole));
                   B.Byte(u"Role", Offset(S, S.Role));
                   B.Int(u"NetValueA", Offset(S, S.NetValueA));
                   B.Float(u"NetUpdateRate", Offset(S, S.NetUpdateRate));
                   B.Float(u"NetPriority", Offset(S, S.NetPriority));
                   B.Int(u"NetValueB", Offset(S, S.NetValueB));
                   // The highest named flag is bNetOwner at bit 17; bAlwaysRelevant is bit 4 and
                   // bTearOff bit 15.
                   B.Bools(Offset(S, S.NetFlags),
                           {nullptr, u"bClientMayDestroy", u"bNetDirty", nullptr, u"bAlwaysRelevant", nullptr, nullptr,
                            u"bSkipActorPropertyReplication", nullptr, u"bReplicateMovement", nullptr, nullptr,
                            u"bUpdateSimPosition", nullptr, nullptr, u"bTearOff", nullptr, u"bNetOwner"});
                   B.Struct(u"SimAnim", Offset(S, S.SimAnim), StructNamed(u"SimAnim"));
                   B.StructArray(u"DelayedEvents", Offset(S, S.DelayedEvents), StructNamed(u"DelayedEvent"));
               });

    // Actor's own default object is the sample here, so it has to exist before this call. Its
    // addresses are used, not its contents.
    const AActor& A = *static_cast<AActor*>(Actor->GetDefaultObject());
    // Starts where the value block of Object ends. The members inherited from Object belong to
    // that class and are not declared a second time.
    FMirrorBuilder B(Actor, Object->GetValueBlockSize());
    B.Struct(u"msPosition", Offset(A, A.msPosition), StructNamed(u"PositionModule"));
    B.Struct(u"msVisual", Offset(A, A.msVisual), StructNamed(u"VisualModule"));
    B.Struct(u"msDisplay", Offset(A, A.msDisplay), StructNamed(u"DisplayModule"));
    B.Struct(u"msCollision", Offset(A, A.msCollision), StructNamed(u"CollisionModule"));
    B.Struct(u"msPhysics", Offset(A, A.msPhysics), StructNamed(u"PhysicsModule"));
    B.Struct(u"msLight", Offset(A, A.msLight), StructNamed(u"LightModule"));
    B.Struct(u"msUmbrallLighting", Offset(A, A.msUmbrallLighting), StructNamed(u"UmbrallLightingModule"));
    B.Struct(u"msLightBeam", Offset(A, A.msLightBeam), StructNamed(u"LightBeamModule"));
    B.Struct(u"msSound", Offset(A, A.msSound), StructNamed(u"SoundModule"));
    B.Struct(u"msNetwork", Offset(A, A.msNetwork), StructNamed(u"NetworkModule"));
    B.Object(u"Owner", Offset(A, A.Owner), Actor);
    B.Object(u"Level", Offset(A, A.Level), ALevelInfo::StaticClass());
    B.Object(u"OwningLevel", Offset(A, A.OwningLevel), ULevel::StaticClass());
    B.Bools(Offset(A, A.ActorFlags), {u"bDeleteMe", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, nullptr, u"bHidden"});
    B.Float(u"LastDrawnTime", Offset(A, A.LastDrawnTime));
    B.Object(u"ActorSound", Offset(A, A.ActorSound), UObject::StaticClass());
    B.Object(u"SavedVisualRef", Offset(A, A.SavedVisualRef), UObject::StaticClass());
    B.ObjectArray(u"AttachedActors", Offset(A, A.AttachedActors), Actor);
    B.Name(u"AttachmentBone", Offset(A, A.AttachmentBone));
    B.Float(u"TimerRate", Offset(A, A.TimerRate));
    B.Float(u"TimerCounter", Offset(A, A.TimerCounter));
    B.Object(u"Instigator", Offset(A, A.Instigator), Actor);
    B.Float(u"LifeSpan", Offset(A, A.LifeSpan));
    B.IntArray(u"Zones", Offset(A, A.Zones));
    B.Float(u"LatentFloat", Offset(A, A.LatentFloat));
    B.Name(u"Tag", Offset(A, A.Tag));
    B.Name(u"StartupState", Offset(A, A.StartupState));
    // These two flag words are separate calls with separate member addresses; here bTimerLoop is
    // bit 1 and bStatic bit 12, and in the next word bTickWhilePaused is bit 0.
    B.Bools(Offset(A, A.ActorFlags2), {nullptr, u"bTimerLoop", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr, nullptr, u"bStatic", u"bNoDelete", u"bTicksAlone"});
    B.Bools(Offset(A, A.ActorFlags3), {u"bTickWhilePaused"});
    B.Byte(u"CopyState", Offset(A, A.CopyState));
    B.Object(u"CopyLink", Offset(A, A.CopyLink), Actor);
    B.Int(u"ChangeCount", Offset(A, A.ChangeCount));
    // Brings the described size up to that of the C++ actor, so that members after ChangeCount and
    // any tail padding are covered.
    B.FillTo(int32_t(sizeof(AActor)));
    B.Finish();

    // The native classes below Actor see the inherited properties; their own
    // value blocks (their C++ records) stay as they are.
    std::vector<UClass*> Below;
    // Actor is left out because Finish has just linked it; linking it here as well would be a
    // second pass. Classes without the native flag are not relinked by this function.
    for (FClassIterator It; It; ++It)
        if (*It != Actor && (It->ObjectFlags & OF_Native) && It->IsChildOf(Actor))
            Below.push_back(*It);
    // Counts the class itself and its ancestors, so a direct child of Actor is one deeper than
    // Actor.
    auto Depth = [](UClass* Class)
    {
        int32_t Steps = 0;
        for (UClass* Super = Class; Super; Super = Super->GetSuperClass())
            ++Steps;
        return Steps;
    };
    // Relinking a class picks up the chain of its parent, so parents must come first. Two classes
    // of equal depth cannot be ancestors of each other, so their order is free.
    std::sort(Below.begin(), Below.end(), [&](UClass* X, UClass* Y) { return Depth(X) < Depth(Y); });
    FSerializer Empty;
    for (UClass* Class : Below)
        Class->LinkProperties(Empty, 0);

    // The defaults the game's script gives every actor.
    Below.push_back(Actor);
    // Each class has a default object of its own, so changing Actor's alone would not reach those
    // of the subclasses. Actor was appended after the relinking loop to be included here; classes
    // without a default object are skipped.
    for (UClass* Class : Below)
        if (auto* Defaults = static_cast<AActor*>(Class->GetDefaultObject()))
        {
            Defaults->msNetwork.Role = ROLE_Authority;
            Defaults->msDisplay.DrawScale = 1.0f;
            Defaults->msDisplay.DrawScale3D = FVector(1.0f, 1.0f, 1.0f);
            // -1 stands for no leaf, as 0 would be a valid index.
            Defaults->msPosition.ZoneRegion.iLeaf = -1;
        }
}

// Unlike the pass in DeclareActorScriptMirror, this one takes Actor along, does not ask for the
// native flag and leaves default values alone.
void RelinkActorClassChains()
{
    std::vector<UClass*> Classes;
    for (FClassIterator It; It; ++It)
        if (It->IsChildOf(AActor::StaticClass()))
            Classes.push_back(*It);
    const auto Depth = [](UClass* Class)
    {
        int32_t Steps = 0;
        for (UClass* Super = Class; Super; Super = Super->GetSuperClass())
            ++Steps;
        return Steps;
    };
    // Parents before children again, for the same reason; the stable sort also keeps the
    // iterator's order among classes of equal depth.
    std::stable_sort(Classes.begin(), Classes.end(), [&](UClass* A, UClass* B) { return Depth(A) < Depth(B); });
    FSerializer Empty;
    for (UClass* Class : Classes)
        Class->LinkProperties(Empty, 0);
}
