// The collision rules between actors: which actor blocks which, which
// overlap, which a trace may hit, and each actor's collision shape.

#include "engine/actor/Actor.h"

#include "engine/Engine.h"
#include "engine/EngineGlobals.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/collision/CheckHit.h"
#include "engine/collision/Primitive.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"

namespace
{
// Class flag of the classes whose actors may overlap without the actor's own overlap bit.
constexpr uint32_t ClassFlag_AllowOverlap = 0x400000;

// A null actor counts as no pawn, which IsTraceTarget relies on when a trace has no source.
bool IsPawn(const AActor* Actor)
{
    return Actor && Actor->IsA(APawn::StaticClass());
}

bool MayOverlap(const AActor* Actor)
{
    // Either one is enough, the actor's own flag or its class's bit. Callers pass a non-null
    // actor; a missing class just leaves the flag to decide.
    return (Actor->msCollision.CollisionFlags & CF_AllowOverlap) ||
           (Actor->GetClass() && (Actor->GetClass()->ClassBits & ClassFlag_AllowOverlap));
}

// Projectors are the render side's; their actors are recognised by class name.
bool IsProjector(const AActor* Actor)
{
    // The walk climbs the superclasses, so actors of classes derived from Projector match too.
    for (const UClass* Class = Actor->GetClass(); Class; Class = Class->GetSuperClass())
        if (Class->GetFName() == FName(u"Projector", FNAME_Find))
            return true;
    return false;
}

// Mover's own block flags play no part: the brush's flag is picked by whether Mover is a player
// pawn, and a mover without world collision is not blocked at all.
bool BlocksBrush(AActor* Mover, AActor* Brush)
{
    if (!Mover->GetCollideWorld())
        return false;
    return Mover->IsPlayerPawn() ? Brush->GetBlockPlayers() : Brush->GetBlockActors();
}
} // namespace

// The first matching case decides: world geometry, then a brush on either side, then two ordinary
// actors. The ordinary case needs both to agree, each blocking the kind the other counts as.
// Between a player and a crate, the crate needs GetBlockPlayers and the player needs
// GetBlockActors.
bool AActor::ShouldBlock(AActor* Other)
{
    if (!Other)
        return false;
    if (Other->IsWorldGeometry())
        return GetCollideWorld();
    if (Other->IsBrushBlocker())
        return BlocksBrush(this, Other);
    if (IsBrushBlocker())
        return BlocksBrush(Other, this);
    const bool OtherBlocks = CountsAsPlayer() ? Other->GetBlockPlayers() : Other->GetBlockActors();
    if (!OtherBlocks)
        return false;
    return Other->CountsAsPlayer() ? GetBlockPlayers() : GetBlockActors();
}

bool AActor::OverlapsActor(AActor* Other, FCheckHit* Hit)
{
    if (!Other || Other == this || Other == reinterpret_cast<AActor*>(Level))
        return false;
    if (IsBrushBlocker() && Other->IsBrushBlocker())
        return false;
    if (IsBasedOn(this, Other) || IsBasedOn(Other, this))
        return false;
    if (((ActorFlags2 & AF2_OnlyAffectPawns) && !IsPawn(Other)) ||
        ((Other->ActorFlags2 & AF2_OnlyAffectPawns) && !IsPawn(this)))
        return false;
    if (!MayOverlap(this) || !MayOverlap(Other))
        return false;

    AActor* ShapeOwner = nullptr;
    AActor* Tested = nullptr;
    // When both actors qualify, a projector goes before a brush volume, and this goes before
    // Other.
    if (IsProjector(this))
        ShapeOwner = this, Tested = Other;
    else if (IsProjector(Other))
        ShapeOwner = Other, Tested = this;
    else if (IsBrushVolume())
        ShapeOwner = this, Tested = Other;
    else if (Other->IsBrushVolume())
        ShapeOwner = Other, Tested = this;
    if (ShapeOwner)
    {
        // The caller's Hit is handed on only in this branch, with Local in its place when none was
        // given. A PointCheck result of 0 means the cylinder was hit, so 0 becomes true.
        FCheckHit Local;
        FCheckHit& Record = Hit ? *Hit : Local;
        FVector Center, Extent;
        Tested->GetPrimitive()->GetCylinder(Tested, Center, Extent);
        return ShapeOwner->GetPrimitive()->PointCheck(Record, ShapeOwner, Center, Extent, 0) == 0;
    }

    // Only this actor's cylinder counts, doubled: the test is one-sided.
    const FVector D = msPosition.Location - Other->msPosition.Location;
    const float H = 2.0f * msCollision.CollisionHeight;
    // A radius of 20 gives 40 here: an actor offset by 30 and 20 yields 1300 against 1600 and is
    // within reach. The comparison is strict, so a zero radius or height never overlaps.
    const float R = 2.0f * msCollision.CollisionRadius;
    return H * H > D.Z * D.Z && R * R > D.X * D.X + D.Y * D.Y;
}

bool AActor::IsTraceTarget(AActor* Source, uint32_t TraceFlags)
{
    if ((TraceFlags & 0x100) && this != reinterpret_cast<AActor*>(Level) &&
        !(msDisplay.DisplayFlags & DF_LevelGeometryTarget))
        return false;
    if (Source && (Source->ActorFlags2 & AF2_OnlyAffectPawns))
        return false;
    if ((ActorFlags2 & AF2_OnlyAffectPawns) && !IsPawn(Source))
        return false;
    // This bit settles the answer by AF_TraceTarget alone, ahead of the geometry and actor bits
    // below.
    if (TraceFlags & 0x8000)
        return (ActorFlags & AF_TraceTarget) != 0;
    if (TraceFlags & 0x100)
        return (msDisplay.DisplayFlags & DF_LevelGeometryTarget) != 0;
    // Flags of 0x286 contain 0x80 but not 0x10, so they accept world geometry and no ordinary
    // actor.
    if (IsWorldGeometry())
        return (TraceFlags & 0x80) != 0;
    // 0x10 admits ordinary actors; 0x20 and 0x40 narrow that, and 0x20 decides when both are set.
    if (TraceFlags & 0x10)
    {
        if (TraceFlags & 0x20)
            return GetProjTarget() || (GetBlockActors() && GetBlockPlayers());
        if (TraceFlags & 0x40)
            return Source && Source->ShouldBlock(this);
        return true;
    }
    return false;
}

UPrimitive* AActor::GetPrimitive()
{
    if (auto* Brush = Cast<UPrimitive>(msVisual.Brush))
        return Brush;
    if (msVisual.DrawType == DT_StaticMesh && CollidesAsItsMesh())
        if (auto* Mesh = Cast<UPrimitive>(msVisual.StaticMesh))
            return Mesh;
    if (GEngine && GEngine->CollisionPrimitive)
        return GEngine->CollisionPrimitive;
    // Before the engine exists (tools, tests) one shared cylinder primitive
    // serves; it is made again after the object system was restarted (its
    // slot no longer holds it).
    static UPrimitive* Fallback = nullptr;
    static int32_t FallbackIndex = -1;
    // The started test comes before the slot lookup, and Fallback is only compared, not
    // dereferenced, because after a restart it may point at memory that is gone.
    if (!Fallback || !IsObjectSystemStarted() || GetObjectAt(FallbackIndex) != Fallback)
    {
        Fallback =
            static_cast<UPrimitive*>(UObject::MakeObject(UPrimitive::StaticClass(), GetTransientPackage(), FName(), 0));
        AddToGlobalObjectList(Fallback);
        FallbackIndex = Fallback->GetIndex();
    }
    return Fallback;
}
