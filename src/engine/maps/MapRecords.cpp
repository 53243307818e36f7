// The records a map package stores: the player start's C++ record, the
// native properties of the stored actor state, and the save folder's names.

#include "engine/maps/LiveZoneInfo.h"
#include "engine/maps/MapRegistry.h"
#include "engine/maps/MapServices.h"
#include "engine/maps/StoredProperties.h"

#include "core/Localize.h"
#include "core/Serializer.h"
#include "core/math/Rotator.h"
#include "core/math/Vector.h"
#include "engine/Projector.h"
#include "engine/SoundResource.h"
#include "engine/actor/ActorReplicationList.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/SurroundAmbience.h"
#include "engine/collision/Primitive.h"
#include "object/objects/Class.h"
#include "object/objects/NativeClassTable.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Property.h"
#include "platform/win32/TextFormat.h"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

// Ties C++ members of map actors to named properties, so that a map package can store and restore
// them. A property is an offset into the native object, measured on the class's default object.
// LoadMapForEngine calls EnsureStoredActorProperties before it verifies or loads a package: that
// makes the AmbientSound class, declares the state of the actor, level info, pawn, zone, splitter,
// projector and static mesh classes, then links Actor and the classes below it again. The classes
// in the native table with a static constructor declare their properties there instead. The
// functions at the end name the save files and check map names.
MG_IMPLEMENT_CLASS(APlayerStart)
MG_IMPLEMENT_CLASS(ULevelSummary)

UStruct* MakeStoredStruct(UObject* Owner, const char16_t* Name, int32_t Size,
                          std::initializer_list<std::pair<const char16_t*, int32_t>> Members, bool Floats)
{
    // The struct belongs to the class passed as Owner and describes native memory that exists
    // already; it adds no storage of its own to the actors.
    auto* Struct = static_cast<UStruct*>(UObject::MakeObject(UStruct::StaticClass(), Owner, FName(Name), OF_Public));
    if (!Struct)
        return nullptr;
    // Declared in reverse: each joins the front of the field list.
    std::vector<std::pair<const char16_t*, int32_t>> Ordered(Members);
    // For X, Y, Z the loop declares Z, then Y, then X, which leaves the field list as X, Y, Z, the
    // order the caller wrote.
    for (auto It = Ordered.rbegin(); It != Ordered.rend(); ++It)
    {
        // One flag picks the kind for the whole struct, so a native type that mixes floats and
        // integers cannot be described by one call.
        if (Floats)
            DeclareProperty<UFloatProperty>(Struct, It->first, It->second);
        else
            DeclareProperty<UIntProperty>(Struct, It->first, It->second);
    }
    // The size is that of the whole native type, not the sum of the declared members.
    // FPostureCylinder, for one, holds a centre that gets no property but still counts here.
    Struct->ValueBlockSize = Size;
    FSerializer Empty;
    // Linking comes after the last member is declared, so that it covers the complete field list.
    Struct->LinkProperties(Empty, 0);
    return Struct;
}

// Declares a struct member at the offset and points it at its layout. One layout can serve several
// properties: DrawScale3D and Location both use StoredVector.
void DeclareStruct(UClass* Class, const char16_t* Name, int32_t Offset, UStruct* Type)
{
    if (UStructProperty* Property = DeclareProperty<UStructProperty>(Class, Name, Offset))
        Property->StructType = Type;
}

// Tells whether a property of that name can be found on the class. EnsureStoredActorProperties
// uses it to avoid declaring the same state twice.
bool HasProperty(UClass* Class, const char16_t* Name)
{
    // FNAME_Find looks the name up without adding it to the name table. A name that is not in the
    // table cannot belong to a property, so None answers false without walking the fields.
    const FName Wanted(Name, FNAME_Find);
    if (Wanted.IsNone())
        return false;
    for (TFieldIterator<UProperty> It(Class); It; ++It)
        if (It->GetFName() == Wanted)
            return true;
    return false;
}

namespace
{

// A static constructor receives the class's default object and declares the properties from it;
// the two rows without one name no such function.
const FNativeClassRow MapClassRows[] = {
    NativeClassRow<APlayerStart>(0, &APlayerStart::StaticConstructor),
    NativeClassRow<ASLogManager>(0x4, &ASLogManager::StaticConstructor),
    NativeClassRow<ULevelSummary>(0, &ULevelSummary::StaticConstructor),
    NativeClassRow<ULiveZoneInfo>(0),
    NativeClassRow<UMapDescription>(0),
};

// Declares the actor members a map stores. Without a default object there is nothing to measure
// offsets on, so it leaves without declaring; Location is then still missing and the next
// EnsureStoredActorProperties call tries again.
void DeclareActorState(UClass* Actor)
{
    const AActor* Defaults = static_cast<const AActor*>(Actor->GetDefaultObject());
    if (!Defaults)
        return;
    // Members inside a module need two offsets added up: that of the module in the actor, taken
    // here, and that of the field in the module, from offsetof.
    const int32_t Position = NativeMemberOffset(Defaults, &AActor::msPosition);
    UStruct* Vector = MakeStoredStruct(Actor, u"StoredVector", int32_t(sizeof(FVector)),
                                       {{u"X", int32_t(offsetof(FVector, X))},
                                        {u"Y", int32_t(offsetof(FVector, Y))},
                                        {u"Z", int32_t(offsetof(FVector, Z))}},
                                       true);
    // Rotator angles are integers, hence the false at the end; with true the same bytes would be
    // read as floats.
    UStruct* Rotator = MakeStoredStruct(Actor, u"StoredRotator", int32_t(sizeof(FRotator)),
                                        {{u"Pitch", int32_t(offsetof(FRotator, Pitch))},
                                         {u"Yaw", int32_t(offsetof(FRotator, Yaw))},
                                         {u"Roll", int32_t(offsetof(FRotator, Roll))}},
                                        false);
    // Role lies inside msNetwork, so its offset is the module's offset in the actor plus Role's
    // offset in FNetworkModule.
    DeclareProperty<UByteProperty>(
        Actor, u"Role", NativeMemberOffset(Defaults, &AActor::msNetwork) + int32_t(offsetof(FNetworkModule, Role)));
    // A map actor the server sends to its clients (a movable crate) keeps that role.
    DeclareProperty<UByteProperty>(Actor, u"RemoteRole",
                                   NativeMemberOffset(Defaults, &AActor::msNetwork) +
                                       int32_t(offsetof(FNetworkModule, RemoteRole)));
    DeclareProperty<UIntProperty>(Actor, u"ActorFlags2", NativeMemberOffset(Defaults, &AActor::ActorFlags2));
    DeclareProperty<UFloatProperty>(Actor, u"LifeSpan", NativeMemberOffset(Defaults, &AActor::LifeSpan));
    DeclareProperty<UNameProperty>(Actor, u"Tag", NativeMemberOffset(Defaults, &AActor::Tag));
    // What a movable crate of a map is made of: its mesh, scale and body.
    const int32_t Visual = NativeMemberOffset(Defaults, &AActor::msVisual);
    const int32_t Display = NativeMemberOffset(Defaults, &AActor::msDisplay);
    // An object property needs its class set as well as its offset, as it says which kind of
    // object may be stored there. DeclareProperty can give null, so the class is set only when the
    // property was made.
    if (auto* Mesh = DeclareProperty<UObjectProperty>(Actor, u"StaticMesh",
                                                      Visual + int32_t(offsetof(FVisualModule, StaticMesh))))
        Mesh->ObjectClass = UPrimitive::StaticClass();
    // A figure a map shows: its skeletal mesh, kept in the map's package.
    if (auto* Figure = DeclareProperty<UObjectProperty>(Actor, u"Mesh", Visual + int32_t(offsetof(FVisualModule, Mesh))))
        Figure->ObjectClass = UPrimitive::StaticClass();
    DeclareProperty<UFloatProperty>(Actor, u"DrawScale", Display + int32_t(offsetof(FDisplayModule, DrawScale)));
    // Uses the StoredVector layout made above, so that struct has to exist before this line; the
    // same holds for Location and Rotation below.
    DeclareStruct(Actor, u"DrawScale3D", Display + int32_t(offsetof(FDisplayModule, DrawScale3D)), Vector);
    // An ambient sound actor's sound.
    if (auto* Sound = DeclareProperty<UObjectProperty>(Actor, u"AmbientSound",
                                                       NativeMemberOffset(Defaults, &AActor::msSound) +
                                                           int32_t(offsetof(FSoundModule, AmbientSound))))
        Sound->ObjectClass = USound::StaticClass();
    DeclareProperty<UByteProperty>(Actor, u"PhysicsType", NativeMemberOffset(Defaults, &AActor::PhysicsType));
    // Only the BodyFlags field of BodySettings is declared here; the rest of that struct gets no
    // property from this function.
    DeclareProperty<UIntProperty>(Actor, u"BodyFlags",
                                  NativeMemberOffset(Defaults, &AActor::BodySettings) +
                                      int32_t(offsetof(FBodySettings, BodyFlags)));
    // What the renderer draws and a light gives off.
    DeclareProperty<UByteProperty>(Actor, u"DrawType", Visual + int32_t(offsetof(FVisualModule, DrawType)));
    // Measures an offset by address: the field's address in the default object minus the object's
    // start. This reaches nested fields such as LightColor.R without a sum of offsetof terms. The
    // field passed in must lie inside Defaults itself; a copy or a pointed-to object would give a
    // meaningless distance.
    const auto Offset = [&](const void* Field)
    { return int32_t(static_cast<const char*>(Field) - reinterpret_cast<const char*>(Defaults)); };
    // What the level's line checks meet of a solid map actor (a crate).
    const FCollisionModule& Collision = Defaults->msCollision;
    // Collision is a reference into the default object, not a copy, which is what keeps the
    // subtraction in Offset valid. The same goes for Light and Shape below.
    DeclareProperty<UIntProperty>(Actor, u"CollisionFlags", Offset(&Collision.CollisionFlags));
    DeclareProperty<UFloatProperty>(Actor, u"CollisionRadius", Offset(&Collision.CollisionRadius));
    DeclareProperty<UFloatProperty>(Actor, u"CollisionHeight", Offset(&Collision.CollisionHeight));
    const FLightModule& Light = Defaults->msLight;
    DeclareProperty<UByteProperty>(Actor, u"LightType", Offset(&Light.LightType));
    DeclareProperty<UFloatProperty>(Actor, u"LightRadius", Offset(&Light.LightRadius));
    // The stored name and the member differ here: maps say LightBrightness, the actor keeps
    // LightMultiplier. Changing the string changes what maps are matched by, while renaming the
    // member does not.
    DeclareProperty<UFloatProperty>(Actor, u"LightBrightness", Offset(&Light.LightMultiplier));
    DeclareProperty<UFloatProperty>(Actor, u"LightCone", Offset(&Light.LightCone));
    // The colour is stored as three separate bytes, so the order of R, G and B inside LightColor
    // does not matter to the package.
    DeclareProperty<UByteProperty>(Actor, u"LightRed", Offset(&Light.LightColor.R));
    DeclareProperty<UByteProperty>(Actor, u"LightGreen", Offset(&Light.LightColor.G));
    DeclareProperty<UByteProperty>(Actor, u"LightBlue", Offset(&Light.LightColor.B));
    DeclareProperty<UByteProperty>(Actor, u"LightKind", Offset(&Defaults->LightShape.LightKind));
    DeclareProperty<UFloatProperty>(Actor, u"LightOuterCone", Offset(&Defaults->LightShape.OuterCone));
    // A shadow-casting light's shadow view.
    const FLightShapeFields& Shape = Defaults->LightShape;
    DeclareProperty<UByteProperty>(Actor, u"ShadowResolutionX", Offset(&Shape.ShadowResolutionX));
    DeclareProperty<UByteProperty>(Actor, u"ShadowResolutionY", Offset(&Shape.ShadowResolutionY));
    DeclareProperty<UFloatProperty>(Actor, u"LightNearFraction", Offset(&Shape.NearFraction));
    DeclareProperty<UFloatProperty>(Actor, u"LightConeFactor", Offset(&Shape.ConeFactor));
    // LightRange, LightWidth and LightHeight go to msUmbrallLighting, not to msLight, where
    // LightRadius and LightCone are kept.
    DeclareProperty<UFloatProperty>(Actor, u"LightRange", Offset(&Defaults->msUmbrallLighting.UmbrallRange));
    DeclareProperty<UFloatProperty>(Actor, u"LightWidth", Offset(&Defaults->msUmbrallLighting.SpotWidth));
    DeclareProperty<UFloatProperty>(Actor, u"LightHeight", Offset(&Defaults->msUmbrallLighting.SpotHeight));
    DeclareProperty<UIntProperty>(Actor, u"LightFlags", Offset(&Light.LightFlags));
    DeclareStruct(Actor, u"Rotation", Position + int32_t(offsetof(FPositionModule, Rotation)), Rotator);
    // Location is also the mark that this function has run: EnsureStoredActorProperties looks for
    // it and returns early once it is there. Renaming it here without changing that check would
    // declare the actor's properties again on the next map load.
    DeclareStruct(Actor, u"Location", Position + int32_t(offsetof(FPositionModule, Location)), Vector);
    DeclareReplicatedActorProperties();
}

// Declares what a map or a saved level keeps of its level info. SaveSlotIndex serves as the mark
// that this was done.
void DeclareLevelInfoState(UClass* Info)
{
    const ALevelInfo* Defaults = static_cast<const ALevelInfo*>(Info->GetDefaultObject());
    if (!Defaults)
        return;
    // Takes a pointer to a member of whatever type and gives its offset in the default object, so
    // one lambda serves the integers, floats, bytes and strings below.
    auto Offset = [Defaults](auto Member) { return NativeMemberOffset(Defaults, Member); };
    // LoadMapForEngine reads this value from the outgoing level as the old slot, and uses it to
    // name the file when the URL asks for a push.
    DeclareProperty<UIntProperty>(Info, u"SaveSlotIndex", Offset(&ALevelInfo::SaveSlotIndex));
    DeclareProperty<UIntProperty>(Info, u"LevelFlags", Offset(&ALevelInfo::LevelFlags));
    DeclareProperty<UFloatProperty>(Info, u"TimeSeconds", Offset(&ALevelInfo::TimeSeconds));
    // TimeDilation and GEActivationMask carry PropReplicated; the other level info fields declared
    // here do not.
    DeclareProperty<UFloatProperty>(Info, u"TimeDilation", Offset(&ALevelInfo::TimeDilation), PropReplicated);
    DeclareProperty<UByteProperty>(Info, u"DefaultGameType", Offset(&ALevelInfo::DefaultGameType));
    DeclareProperty<UByteProperty>(Info, u"GEActivationMask", Offset(&ALevelInfo::GEActivationMask), PropReplicated);
    DeclareProperty<UStrProperty>(Info, u"Title", Offset(&ALevelInfo::Title));
    DeclareProperty<UFloatProperty>(Info, u"SpawnHeightTeam0", Offset(&ALevelInfo::SpawnHeightTeam0));
    DeclareProperty<UFloatProperty>(Info, u"SpawnHeightOtherTeams", Offset(&ALevelInfo::SpawnHeightOtherTeams));
    // These members are all floats, so a list of name and member pairs is enough. A member of
    // another type would not fit the list, as its pairs must share one type.
    for (auto [Name, Member] : {std::pair{u"LedgeHangDistance", &ALevelInfo::LedgeHangDistance},
                                std::pair{u"LedgeHangDrop", &ALevelInfo::LedgeHangDrop},
                                std::pair{u"LedgeEndMargin", &ALevelInfo::LedgeEndMargin},
                                std::pair{u"LedgeClimbForward", &ALevelInfo::LedgeClimbForward},
                                std::pair{u"LedgeClimbHeight", &ALevelInfo::LedgeClimbHeight},
                                std::pair{u"ObstacleRiseHeight", &ALevelInfo::ObstacleRiseHeight},
                                std::pair{u"TraversalReach", &ALevelInfo::TraversalReach},
                                std::pair{u"DiveRise", &ALevelInfo::DiveRise},
                                std::pair{u"DiveLandingDistance", &ALevelInfo::DiveLandingDistance},
                                std::pair{u"DiveLandingHeight", &ALevelInfo::DiveLandingHeight},
                                std::pair{u"SpyClearanceHeight", &ALevelInfo::SpyClearanceHeight},
                                std::pair{u"MercRailReach", &ALevelInfo::MercRailReach},
                                std::pair{u"RailCameraHeight", &ALevelInfo::RailCameraHeight},
                                std::pair{u"LedgeDropInset", &ALevelInfo::LedgeDropInset},
                                std::pair{u"LedgeDropHeight", &ALevelInfo::LedgeDropHeight},
                                std::pair{u"LedgeHangInset", &ALevelInfo::LedgeHangInset},
                                std::pair{u"LedgeLowHangInset", &ALevelInfo::LedgeLowHangInset},
                                std::pair{u"PipeHangOffset", &ALevelInfo::PipeHangOffset},
                                std::pair{u"PipeVHangDistance", &ALevelInfo::PipeVHangDistance},
                                std::pair{u"PipeHangOffsetPosture4", &ALevelInfo::PipeHangOffsetPosture4},
                                std::pair{u"PipeHangOffsetPosture5", &ALevelInfo::PipeHangOffsetPosture5},
                                std::pair{u"PipeTransferReach", &ALevelInfo::PipeTransferReach},
                                std::pair{u"PipeCrossingReach", &ALevelInfo::PipeCrossingReach},
                                std::pair{u"PipeToPipeVReach", &ALevelInfo::PipeToPipeVReach},
                                std::pair{u"PipeToPipeVReachInside", &ALevelInfo::PipeToPipeVReachInside},
                                std::pair{u"PipeZipLineReach", &ALevelInfo::PipeZipLineReach},
                                std::pair{u"PipeOrthoForward", &ALevelInfo::PipeOrthoForward},
                                std::pair{u"PipeOrthoSide", &ALevelInfo::PipeOrthoSide},
                                std::pair{u"PipeVForward", &ALevelInfo::PipeVForward},
                                std::pair{u"PipeVUp", &ALevelInfo::PipeVUp},
                                std::pair{u"PipeVToPipeHBelow", &ALevelInfo::PipeVToPipeHBelow},
                                std::pair{u"PipeVToPipeHAbove", &ALevelInfo::PipeVToPipeHAbove},
                                std::pair{u"PipeVLedgeReach", &ALevelInfo::PipeVLedgeReach},
                                std::pair{u"PipeVToPipeHDrop", &ALevelInfo::PipeVToPipeHDrop},
                                std::pair{u"PipeVToPipeHBack", &ALevelInfo::PipeVToPipeHBack},
                                std::pair{u"ZipLineHangDrop", &ALevelInfo::ZipLineHangDrop},
                                std::pair{u"ZipLinePipeReach", &ALevelInfo::ZipLinePipeReach},
                                std::pair{u"LadderTopApproach", &ALevelInfo::LadderTopApproach},
                                std::pair{u"PipeLedgeOffset", &ALevelInfo::PipeLedgeOffset}})
        DeclareProperty<UFloatProperty>(Info, Name, Offset(Member));
    // The pawns' posture cylinders are the map's: a cylinder's axis, half
    // height and radius (its centre is the pawn's, set when it is used).
    UStruct* Cylinder =
        MakeStoredStruct(Info, u"StoredPostureCylinder", int32_t(sizeof(FPostureCylinder)),
                         {{u"AxisX", int32_t(offsetof(FPostureCylinder, Axis) + offsetof(FVector, X))},
                          {u"AxisY", int32_t(offsetof(FPostureCylinder, Axis) + offsetof(FVector, Y))},
                          {u"AxisZ", int32_t(offsetof(FPostureCylinder, Axis) + offsetof(FVector, Z))},
                          {u"CollisionHeight", int32_t(offsetof(FPostureCylinder, CollisionHeight))},
                          {u"CollisionRadius", int32_t(offsetof(FPostureCylinder, CollisionRadius))}},
                         true);
    // The position in this table is the EPostureCylinder value, so the names must follow the order
    // of the enum. The array size comes from Count: a name too many fails to compile, but one too
    // few would leave a null entry for the loop below.
    static const char16_t* const CylinderNames[int32_t(EPostureCylinder::Count)] = {
        u"SpyStandCylinder", u"SpyCrouchCylinder", u"SpyPosture4Cylinder", u"SpyPosture5Cylinder",
        u"LyingCylinder",    u"UnusedCylinder",    u"MercStandCylinder",   u"MercCrouchCylinder",
        u"Posture8Cylinder", u"Posture9Cylinder"};
    const int32_t First = Offset(&ALevelInfo::PostureCylinders);
    // The cylinders lie side by side in PostureCylinders. SpyPosture4Cylinder has index 2 and so
    // starts two cylinder sizes after First.
    for (int32_t Index = 0; Index < int32_t(EPostureCylinder::Count); ++Index)
        DeclareStruct(Info, CylinderNames[Index], First + Index * int32_t(sizeof(FPostureCylinder)), Cylinder);
}

// A zone's ambience, which a map sets per zone.
void DeclareZoneAmbience(UClass* Zone)
{
    // The offsets come from the zone class's own default object, as AmbientSounds and
    // AmbientVolume are members of AZoneInfo and not of AActor.
    const AZoneInfo* Defaults = static_cast<const AZoneInfo*>(Zone->GetDefaultObject());
    if (!Defaults)
        return;
    if (auto* Sounds = DeclareProperty<UObjectProperty>(Zone, u"AmbientSounds",
                                                        NativeMemberOffset(Defaults, &AZoneInfo::AmbientSounds)))
    {
        Sounds->ObjectClass = USound::StaticClass();
        // Makes the property a fixed array of four sounds stored one after another from the
        // declared offset. The number has to agree with the native AmbientSounds array.
        Sounds->ElementCount = 4;
    }
    // AmbientVolume is the property EnsureStoredActorProperties looks for to see whether the zone
    // class has been done.
    DeclareProperty<UFloatProperty>(Zone, u"AmbientVolume", NativeMemberOffset(Defaults, &AZoneInfo::AmbientVolume));
}

// What a map sets on its ambiance splitters: the zones on each side and the
// ranges, curves and axis of the cross-over between them.
// A map's static mesh that receives projectors answers the attach sweep's
// level-geometry and target traces: its display and actor flags are kept.
void DeclareProjectorReceiverState(UClass* Mesh)
{
    // Measured on AActor's default object rather than on Mesh's, since both members belong to
    // AActor; they sit at the same offsets in a class derived from it.
    const auto* Defaults = static_cast<const AActor*>(AActor::StaticClass()->GetDefaultObject());
    if (!Defaults)
        return;
    DeclareProperty<UIntProperty>(Mesh, u"ActorFlags", NativeMemberOffset(Defaults, &AActor::ActorFlags));
    // DisplayFlags comes last and is the mark checked before this function is called again for the
    // class.
    DeclareProperty<UIntProperty>(Mesh, u"DisplayFlags",
                                  NativeMemberOffset(Defaults, &AActor::msDisplay) +
                                      int32_t(offsetof(FDisplayModule, DisplayFlags)));
}

// A map's projector: what it throws (its image), how (its flags, blend
// kind, field of view, reach) and onto which tagged actors.
void DeclareProjectorState(UClass* Projector)
{
    // Without a default object nothing is declared. ProjectorFlags, the mark the caller checks, is
    // then missing too.
    const auto* Defaults = static_cast<const AProjector*>(Projector->GetDefaultObject());
    if (!Defaults)
        return;
    auto Offset = [Defaults](auto Member) { return NativeMemberOffset(Defaults, Member); };
    DeclareProperty<UNameProperty>(Projector, u"ProjectTag", Offset(&AProjector::ProjectTag));
    // The image sits inside MaterialSet, so two offsets are added. Its class is UObject, the root,
    // so the property does not narrow down which kind of object serves as the image.
    if (auto* Image = DeclareProperty<UObjectProperty>(Projector, u"ProjTexture",
                                                       Offset(&AProjector::MaterialSet) +
                                                           int32_t(offsetof(FProjectorMaterialSet, ProjectedMaterial))))
        Image->ObjectClass = UObject::StaticClass();
    DeclareProperty<UIntProperty>(Projector, u"RenderFlags",
                                  Offset(&AProjector::MaterialSet) + int32_t(offsetof(FProjectorMaterialSet, RenderFlags)));
    // The trace distance and the field of view are integers in the native class, so they are
    // declared as such; a float property would misread their bytes.
    DeclareProperty<UIntProperty>(Projector, u"MaxTraceDistance", Offset(&AProjector::MaxTraceDistance));
    DeclareProperty<UIntProperty>(Projector, u"FOV", Offset(&AProjector::FOV));
    DeclareProperty<UByteProperty>(Projector, u"ProjectorBlendKind", Offset(&AProjector::BlendKind));
    DeclareProperty<UIntProperty>(Projector, u"ProjectorFlags", Offset(&AProjector::ProjectorFlags));
}

// Declares both sides of a splitter through one shared layout, then its ranges and its zone lists.
// The finished field list runs from ZonesA and ZonesB through the ranges and the sides to
// bFadeSpeakers.
void DeclareSplitterSides(UClass* Splitter)
{
    const auto* Defaults = static_cast<const AAmbianceSplitter*>(Splitter->GetDefaultObject());
    if (!Defaults)
        return;
    auto Offset = [Defaults](auto Member) { return NativeMemberOffset(Defaults, Member); };
    // The four members of a side are floats, so one layout with the float flag describes both
    // SideA and SideB.
    UStruct* Side = MakeStoredStruct(Splitter, u"StoredSplitterSide", int32_t(sizeof(FSplitterSide)),
                                     {{u"SideFadeInTime", int32_t(offsetof(FSplitterSide, SideFadeInTime))},
                                      {u"SideFadeOutTime", int32_t(offsetof(FSplitterSide, SideFadeOutTime))},
                                      {u"VolumeCurve", int32_t(offsetof(FSplitterSide, VolumeCurve))},
                                      {u"SideValue", int32_t(offsetof(FSplitterSide, SideValue))}},
                                     true);
    // Declared last member first: each joins the front of the field list.
    DeclareProperty<UByteProperty>(Splitter, u"bFadeSpeakers", Offset(&AAmbianceSplitter::bFadeSpeakers));
    DeclareProperty<UFloatProperty>(Splitter, u"ExtraGain", Offset(&AAmbianceSplitter::ExtraGain));
    DeclareProperty<UByteProperty>(Splitter, u"SplitAxis", Offset(&AAmbianceSplitter::SplitAxis));
    DeclareStruct(Splitter, u"SideB", Offset(&AAmbianceSplitter::SideB), Side);
    DeclareStruct(Splitter, u"SideA", Offset(&AAmbianceSplitter::SideA), Side);
    DeclareProperty<UFloatProperty>(Splitter, u"RangeB", Offset(&AAmbianceSplitter::RangeB));
    // RangeA is the mark by which EnsureStoredActorProperties sees that the splitter class has
    // been done.
    DeclareProperty<UFloatProperty>(Splitter, u"RangeA", Offset(&AAmbianceSplitter::RangeA));
    // An array takes two properties: the outer one at the member's offset and, owned by it, one
    // that describes an element. The element's offset is 0 because it is counted from the start of
    // the element, not of the splitter.
    for (auto [Name, Member] :
         {std::pair{u"ZonesB", &AAmbianceSplitter::ZonesB}, std::pair{u"ZonesA", &AAmbianceSplitter::ZonesA}})
        if (auto* Zone = DeclareProperty<UObjectProperty>(
                DeclareProperty<UArrayProperty>(Splitter, Name, Offset(Member)), u"ObjectProperty0", 0))
            Zone->ObjectClass = AZoneInfo::StaticClass();
}

// The class of the level's ambient sound actors, which the audio starts and
// stops by the listener's distance: a keypoint with nothing of its own (its
// sound is the actor's AmbientSound), made beside the native classes so that
// maps can place it and load it back.
void EnsureAmbientSoundClass()
{
    // EnsureStoredActorProperties calls this each time, even when the rest is done, so a class
    // that exists already has to end it here.
    if (UObject::FindObjectByPath(UClass::StaticClass(), ANY_PACKAGE, u"AmbientSound", false))
        return;
    // Keypoint is both the parent class and the source of the package to live in. When it cannot
    // be found yet, nothing is made and a later call tries again.
    auto* Keypoint = Cast<UClass>(UObject::FindObjectByPath(UClass::StaticClass(), ANY_PACKAGE, u"Keypoint", false));
    if (!Keypoint || !Keypoint->GetOuter())
        return;
    // Flagged as the native classes are: maps import it from memory and the
    // collector keeps it. Like theirs, its record outlives the object system
    // (a restarted one makes its own).
    static auto* Made = new std::vector<UClass*>;
    // The new class goes into the same package as Keypoint, so a map that imports it finds it
    // beside its parent.
    auto* Class = static_cast<UClass*>(UObject::MakeObject(UClass::StaticClass(), Keypoint->GetOuter(),
                                                           FName(u"AmbientSound"), OF_NativeClassRegistration));
    if (!Class)
        return;
    Class->BaseField = Keypoint;
    // The mask lets through only those class bits of the parent that a subclass may inherit;
    // copying them all would also pass on bits that describe Keypoint alone.
    Class->ClassBits = Keypoint->ClassBits & CLASS_InheritMask;
    // Falls back to UObject when the parent names no class, so WithinClass is never left null.
    Class->WithinClass = Keypoint->WithinClass ? Keypoint->WithinClass : UObject::StaticClass();
    FSerializer Empty;
    // The order matters: BaseField must be set before linking, and the value block size handed to
    // PrepareDefaultObject is read after linking, as nothing here sets it by hand.
    Class->LinkProperties(Empty, 1);
    Class->BindNativeCode();
    Class->PrepareDefaultObject(Class->GetValueBlockSize());
    Made->push_back(Class);
}

// Counts the classes from this one up to the root, both included: a root class gives 1, its direct
// child 2, null 0. A parent's count is thus always lower than its child's.
int32_t Depth(UClass* Class)
{
    int32_t Steps = 0;
    for (UClass* Super = Class; Super; Super = Super->GetSuperClass())
        ++Steps;
    return Steps;
}

} // namespace

// Declares the player start's stored members, with offsets measured on the default object passed
// in.
void APlayerStart::StaticConstructor(UObject* Defaults)
{
    UClass* Class = Defaults->GetClass();
    auto Offset = [Defaults](auto Member) { return NativeMemberOffset(Defaults, Member); };
    // Declared last member first: each joins the front of the field list.
    for (auto [Name, Member] : {std::pair{u"DeactivateEvents", &APlayerStart::DeactivateEvents},
                                std::pair{u"ActivateEvents", &APlayerStart::ActivateEvents}})
        DeclareProperty<UNameProperty>(DeclareProperty<UArrayProperty>(Class, Name, Offset(Member)),
                                       u"NameProperty0", 0);
    // With the arrays declared first and TeamNumber last, the field list runs TeamNumber,
    // StartFlags, PitchOffset, YawOffset, ActivateEvents, DeactivateEvents.
    DeclareProperty<UIntProperty>(Class, u"YawOffset", Offset(&APlayerStart::YawOffset));
    DeclareProperty<UIntProperty>(Class, u"PitchOffset", Offset(&APlayerStart::PitchOffset));
    DeclareProperty<UIntProperty>(Class, u"StartFlags", Offset(&APlayerStart::StartFlags));
    DeclareProperty<UByteProperty>(Class, u"TeamNumber", Offset(&APlayerStart::TeamNumber));
}

void ULevelSummary::StaticConstructor(UObject* Defaults)
{
    DeclareProperty<UStrProperty>(Defaults->GetClass(), u"Title", NativeMemberOffset(Defaults, &ULevelSummary::Title));
}

// Replaces the stored title by a localised one when there is one; otherwise the title from the
// package stays.
void ULevelSummary::AfterLoad()
{
    // The base class finishes its own work first, before the title is changed.
    UObject::AfterLoad();
    UObject* Package = FindOutermost(this);
    if (!Package)
        return;
    // The text is looked up by the name of the outermost package, so each map can have its own
    // title, under the key Title of LevelInfo0. Null, an empty text or the bare key leaves the
    // stored title alone.
    const char16_t* Localized = LookupLocalizedText(nullptr, u"Title", u"LevelInfo0", Package->GetName(), true);
    // Without localised texts the lookup answers the key itself.
    if (Localized && *Localized && Localized != FString(u"Title"))
        Title = Localized;
}

void ASLogManager::StaticConstructor(UObject* Defaults)
{
    UClass* Class = Defaults->GetClass();
    auto Offset = [Defaults](auto Member) { return NativeMemberOffset(Defaults, Member); };
    DeclareProperty<UStrProperty>(Class, u"EventLogFile", Offset(&ASLogManager::EventLogFile));
    DeclareProperty<UStrProperty>(Class, u"TagLogFile", Offset(&ASLogManager::TagLogFile));
    DeclareProperty<UIntProperty>(Class, u"LogFlags", Offset(&ASLogManager::LogFlags));
}

// Hands out the table itself, not a copy; it is static, so the pointer stays good after the call.
// Count is worked out from the array, so a new row needs no other change.
const FNativeClassRow* GetMapNativeRecords(int32_t& Count)
{
    Count = int32_t(sizeof(MapClassRows) / sizeof(MapClassRows[0]));
    return MapClassRows;
}

namespace
{
// What the pawn's script data sets and a console reads back: the play rates
// of its animation families, whether its limbs are placed, and the action it
// runs, the traversal elements it is on, and its health. Transient: a saved level keeps
// the script's values, not these.
void DeclarePawnState(UClass* Pawn)
{
    const auto* Defaults = static_cast<const APawn*>(Pawn->GetDefaultObject());
    // A pawn class that has WalkAnimRate already is left entirely as it is, including the fields
    // further down.
    if (!Defaults || HasProperty(Pawn, u"WalkAnimRate"))
        return;
    // The names must follow the order of the floats in FPawnAnimRates, because a rate's offset
    // comes from its position here.
    static const char16_t* const RateNames[] = {
        u"WalkAnimRate",      u"DrawAnimRate",     u"InteractAnimRate",   u"DamageAnimRate",
        u"RollAnimRate",      u"LadderAnimRate",   u"FallAnimRate",       u"JumpAnimRate",
        u"LandAnimRate",      u"ThrowAnimRate",    u"FenceAnimRate",      u"LedgeAnimRate",
        u"PipeAnimRate",      u"ZipLineAnimRate",  u"CrossingAnimRate",   u"ShortLadderAnimRate",
        u"HoistAnimRate",     u"RappelAnimRate",   u"RailEscAnimRate",    u"WindowEscAnimRate",
        u"LedgeEscAnimRate",  u"GrabAnimRate",     u"DropTechAnimRate",   u"DeathAnimRate",
        u"GrabFromLedgeAnimRate"};
    // Checks the total size: 25 names of 4 bytes need a struct of 100 bytes. It catches a rate
    // added on one side only, but not two names in the wrong order.
    static_assert(sizeof(RateNames) / sizeof(RateNames[0]) * sizeof(float) == sizeof(FPawnAnimRates));
    const int32_t Rates = NativeMemberOffset(Defaults, &APawn::AnimRates);
    // LadderAnimRate, for example, has index 5 and so lies 20 bytes after WalkAnimRate.
    for (int32_t I = 0; I < int32_t(sizeof(RateNames) / sizeof(RateNames[0])); ++I)
        DeclareProperty<UFloatProperty>(Pawn, RateNames[I], Rates + I * int32_t(sizeof(float)), PropTransient);
    DeclareProperty<UIntProperty>(Pawn, u"FootFlags", NativeMemberOffset(Defaults, &APawn::FootFlags), PropTransient);
    DeclareProperty<UIntProperty>(Pawn, u"CurrentAction", NativeMemberOffset(Defaults, &APawn::CurrentAction),
                                  PropTransient);
    // The traversal element the pawn is on and the one before it (-1 none).
    for (auto [Name, Member] :
         {std::pair{u"iCurrentGE", &APawn::iCurrentGE}, std::pair{u"iPreviousGE", &APawn::iPreviousGE}})
        if (!HasProperty(Pawn, Name))
            DeclareProperty<UIntProperty>(Pawn, Name, NativeMemberOffset(Defaults, Member), PropTransient);
    // Its health, which a console reads and sets (a wound to try out a heal).
    if (!HasProperty(Pawn, u"Health"))
        DeclareProperty<UIntProperty>(Pawn, u"Health", NativeMemberOffset(Defaults, &APawn::Health), PropTransient);
    // Both members are arrays of two integers, so the property's element count is raised to 2 to
    // cover the second one too.
    for (auto [Name, Member] : {std::pair{u"FootControllers", &APawn::FootControllers},
                                std::pair{u"HandControllers", &APawn::HandControllers}})
        if (auto* Property = DeclareProperty<UIntProperty>(Pawn, Name, NativeMemberOffset(Defaults, Member),
                                                           PropTransient))
            Property->ElementCount = 2;
}
} // namespace

// Safe to call before each map load: the declarations are made once, and later calls end at the
// Location check. It has to run before a package is read, so that the stored values find their
// properties.
void EnsureStoredActorProperties()
{
    // Comes first so that the new class already exists when the classes below Actor are collected
    // and linked further down.
    EnsureAmbientSoundClass();
    UClass* Actor = AActor::StaticClass();
    UClass* Info = ALevelInfo::StaticClass();
    // Once Location is declared, later calls stop here. A class that is missing when the
    // declarations are made, such as StaticMeshActor, therefore gets no state from a later call.
    if (!Actor || !Info || HasProperty(Actor, u"Location"))
        return;
    DeclareActorState(Actor);
    // The classes below have their own checks because Actor's state may fail to be declared while
    // theirs succeeds; the next call then comes past the Location check again and must not declare
    // them twice.
    if (!HasProperty(Info, u"SaveSlotIndex"))
        DeclareLevelInfoState(Info);
    if (UClass* Pawn = APawn::StaticClass())
        DeclarePawnState(Pawn);
    if (UClass* Zone = AZoneInfo::StaticClass(); Zone && !HasProperty(Zone, u"AmbientVolume"))
        DeclareZoneAmbience(Zone);
    if (UClass* Splitter = AAmbianceSplitter::StaticClass(); Splitter && !HasProperty(Splitter, u"RangeA"))
        DeclareSplitterSides(Splitter);
    if (UClass* Projector = AProjector::StaticClass(); Projector && !HasProperty(Projector, u"ProjectorFlags"))
        DeclareProjectorState(Projector);
    // StaticMeshActor is looked up by name, as there is no native type for it here, and is passed
    // over when it is not in memory.
    if (auto* Mesh = Cast<UClass>(UObject::FindObjectByPath(UClass::StaticClass(), ANY_PACKAGE, u"StaticMeshActor", false));
        Mesh && !HasProperty(Mesh, u"DisplayFlags"))
        DeclareProjectorReceiverState(Mesh);
    FSerializer Empty;
    // Actor is linked after all declarations and before its subclasses, which take over its
    // properties.
    Actor->LinkProperties(Empty, 0);
    // Every native class below Actor sees the inherited properties; parents first.
    std::vector<UClass*> Below;
    // Actor itself is left out, as it has just been linked.
    for (FClassIterator It; It; ++It)
        if (*It != Actor && It->IsChildOf(Actor))
            Below.push_back(*It);
    // Sorting by depth puts a parent before its children. Classes of equal depth may come in
    // either order, since neither can be the other's parent.
    std::sort(Below.begin(), Below.end(), [](UClass* A, UClass* B) { return Depth(A) < Depth(B); });
    for (UClass* Class : Below)
        Class->LinkProperties(Empty, 0);
}

// ---------------------------------------------------------------------------
// The save folder's names. A slot's stack copies carry a separator, so that
// slot 1's copy 0 ("Save1_0.usa") never meets slot 10 ("Save10.usa").

FString SlotLevelFileName(const FString& Folder, int32_t Slot)
{
    return FString::FromFormat(u"%s/Save%i.usa", *Folder, Slot);
}

FString SlotStackCopyFileName(const FString& Folder, int32_t Slot, int32_t Position)
{
    return FString::FromFormat(u"%s/Save%i_%i.usa", *Folder, Slot, Position);
}

// Names the file for a level that is pushed aside. LoadMapForEngine passes the old level's save
// slot as Position, so slot 2 gives "Game2.usa", apart from the "Save" names above.
FString PushedLevelFileName(const FString& Folder, int32_t Position)
{
    return FString::FromFormat(u"%s/Game%i.usa", *Folder, Position);
}

// Accepts a plain file name of 1 to 64 characters and no path: "Menu_VS" and "a.b" pass, while
// "a/b", "C:a", "..", ".a", "a." and "a.b.c" do not. LoadMapForEngine demands this of a map whose
// URL names a host.
bool IsBareMapName(const FString& Map)
{
    const int32_t Length = Map.Len();
    if (Length == 0 || Length > 64)
        return false;
    int32_t Dots = 0;
    for (int32_t Index = 0; Index < Length; ++Index)
    {
        const char16_t C = Map[Index];
        // The ranges are compared by hand, so the answer does not depend on the locale; accented
        // letters, spaces, slashes and colons all fail.
        const bool Plain =
            (C >= u'a' && C <= u'z') || (C >= u'A' && C <= u'Z') || (C >= u'0' && C <= u'9') || C == u'_' || C == u'-';
        if (C == u'.')
        {
            // A second dot is refused, and so is one at either end, which leaves a single dot
            // between a name and its extension.
            if (++Dots > 1 || Index == 0 || Index == Length - 1)
                return false;
            // A dot is not among the plain characters, so without this it would be refused by the
            // test below.
            continue;
        }
        if (!Plain)
            return false;
    }
    return true;
}
