/*
 * Implements the controller natives that work in any state: sight, noise, recoil, falling and the
 * requests a client makes of the server. Sight goes from a view actor through TraceClear, first to
 * the target's centre and then to other points of its body. Noise is stored on the pawn that
 * caused it and then walked along the level's controller list. Requests that reach another actor
 * go out as script events, after distance or health checks on the pawns involved.
 */
#include "controller/core/GeneralNatives.h"

#include "controller/core/ControllerMath.h"
#include "controller/core/StateMachine.h"
#include "core/MemoryStack.h"
#include "core/Random.h"
#include "engine/actor/ControllerList.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/collision/CheckHit.h"
#include "engine/level/Level.h"
#include "object/script/ScriptEvents.h"

#include <algorithm>

using namespace ControllerMath;

namespace
{
constexpr uint32_t SightTraceFlags = 0x286;

AController*& ListHead(AController* Controller)
{
    // Callers get a reference even without a level; it is then this shared null, so nothing may be
    // stored through it.
    static AController* None = nullptr;
    ALevelInfo* Info = Controller ? Controller->Level : nullptr;
    return Info ? Info->ControllerList : None;
}

// Needs a non-null controller. A player viewing itself counts as viewing through its pawn, so
// sight starts at the body; a controller without a pawn or view target looks from its own
// location.
AActor* ViewActorOf(AController* Controller)
{
    if (auto* Player = Cast<APlayerController>(Controller); Player && Player->ViewTarget)
        return Player->ViewTarget == Player && Player->Pawn ? Player->Pawn : Player->ViewTarget;
    return Controller->Pawn ? static_cast<AActor*>(Controller->Pawn) : Controller;
}
} // namespace

bool TraceClear(AController* Controller, const FVector& From, const FVector& To, AActor* Other)
{
    ULevel* Level = Controller->OwningLevel;
    // Without a level nothing can block the line.
    if (!Level)
        return true;
    // The trace answers true when nothing blocks the line; the target's own
    // body blocking it counts as reaching the target.
    FCheckHit Hit;
    if (Level->TraceFirstBlockingHit(Hit, Controller, From, To, SightTraceFlags, FVector(), GMemoryStack))
        return true;
    return Hit.Actor == Other;
}

void AddController(AController* Controller)
{
    LinkController(Controller ? Controller->Level : nullptr, Controller);
}

void RemoveController(AController* Controller)
{
    UnlinkController(Controller ? Controller->Level : nullptr, Controller);
}

// Tries the cheap single traces first and gives up by distance before the corner traces. Eye
// height is added only when the viewer is the controller's own pawn, and the distances are
// measured from the viewer's location, not from the eyes.
bool LineOfSightTo(AController* Controller, AActor* Other, bool bFlag)
{
    if (!Controller || !Other)
        return false;
    AActor* Viewer = ViewActorOf(Controller);
    const FVector V0 = Viewer->msPosition.Location;
    FVector V = V0;
    if (Viewer == Controller->Pawn)
        V.Z += Controller->Pawn->BaseEyeHeight;
    const FVector O = Other->msPosition.Location;
    const float R = Other->msCollision.CollisionRadius;
    const float H = Other->msCollision.CollisionHeight;
    const FVector D = O - V0;
    const float D2 = Dot(D, D);
    if (Other == Controller->TargetPawn)
    {
        if (TraceClear(Controller, V, O, Other))
            return true;
        if (TraceClear(Controller, V, O + FVector(0, 0, Controller->TargetPawn->BaseEyeHeight), Other))
            return true;
        // Too small to be worth the corners: the target is more than 100 radii away, so a radius
        // of 40 ends the test past 4000 units.
        if (D2 > 0.0f && R * R / D2 < 0.0001f)
            return false;
    }
    else
    {
        if (TraceClear(Controller, V, O, Other))
            return true;
        // The squared limits are 8000 units for any target and 2000 for one that is not a pawn, or
        // when flag 0x4 is clear.
        if (D2 > 64000000.0f)
            return false;
        if (D2 > 4000000.0f && !((Controller->ControllerFlags & 0x4u) && Other->IsA(APawn::StaticClass())))
            return false;
        // With bFlag set, bit 15 picks one further test: set, it skips the upper-body trace and
        // goes to the corners; clear, it makes that trace and stops. Without bFlag both are tried.
        const bool bBit15 = (Controller->InputStateFlags & (1u << 15)) != 0;
        if (!(bFlag && bBit15) && TraceClear(Controller, V, O + FVector(0, 0, 0.8f * H), Other))
            return true;
        if (bFlag && !bBit15)
            return false;
        if (D2 > 0.0f && R * R / D2 < 0.00015f)
            return false;
    }
    // The corners: trace to each that is neither the nearest nor the farthest.
    const FVector Corners[4] = {O + FVector(-R, R, 0), O + FVector(R, R, 0), O + FVector(-R, -R, 0),
                                O + FVector(R, -R, 0)};
    // Seen from the side, the nearest and farthest corners lie close to the line to the centre,
    // already traced; the other two are the outline's edges. Equal distances keep the lower index.
    int32_t Nearest = 0, Farthest = 0;
    float NearD = Dot(Corners[0] - V, Corners[0] - V), FarD = NearD;
    for (int32_t I = 1; I < 4; ++I)
    {
        const float Dist = Dot(Corners[I] - V, Corners[I] - V);
        if (Dist < NearD)
            NearD = Dist, Nearest = I;
        if (Dist > FarD)
            FarD = Dist, Farthest = I;
    }
    for (int32_t I = 0; I < 4; ++I)
        if (I != Nearest && I != Farthest && TraceClear(Controller, V, Corners[I], Other))
            return true;
    return false;
}

void PropagateNoise(AActor* Maker, float Loudness)
{
    APawn* Noisy = Maker ? Cast<APawn>(Maker->Instigator) : nullptr;
    if (!Noisy || !Noisy->Controller)
        return;
    const float T = LevelTimeOf(Maker);
    const FVector P = Maker->msPosition.Location;
    const auto Near = [&](const FVector& M) { return Dot(P - M, P - M) < 2500.0f; };
    // A repeat of a remembered noise is dropped entirely.
    if (Noisy->NoiseTimeA > T - 0.2f && Near(Noisy->NoiseLocationA) && Noisy->NoiseLoudnessA >= 0.9f * Loudness)
        return;
    if (Noisy->NoiseTimeB > T - 0.2f && Near(Noisy->NoiseLocationB) && Noisy->NoiseLoudnessB >= 0.9f * Loudness)
        return;
    // Picks the memory to overwrite: A once it is older than 0.18 seconds, then B, then A again if
    // the new noise is loud enough. If the slot stays -1, both memories are kept, but the
    // controllers below still hear the noise.
    int32_t Slot = -1;
    if (T - 0.18f > Noisy->NoiseTimeA)
        Slot = 0;
    else if (T - 0.18f > Noisy->NoiseTimeB)
        Slot = 1;
    else if (Near(Noisy->NoiseLocationA) && Loudness >= Noisy->NoiseLoudnessA)
        Slot = 0;
    else if (Loudness >= Noisy->NoiseLoudnessB)
        Slot = 0; // louder than B still goes to A: the memories keep it that way
    if (Slot == 0)
        Noisy->NoiseTimeA = T, Noisy->NoiseLocationA = P, Noisy->NoiseLoudnessA = Loudness;
    else if (Slot == 1)
        Noisy->NoiseTimeB = T, Noisy->NoiseLocationB = P, Noisy->NoiseLoudnessB = Loudness;

    const AController* Own = Noisy->Controller;
    // Noise from a player, or from a pawn whose controller targets a player, is heard in every
    // zone; other noise stays in the maker's zone.
    const bool bPlayer = Noisy->IsPlayerPawn() != nullptr ||
                         (Own->TargetPawn && Own->TargetPawn->IsPlayerPawn() != nullptr);
    for (AController* C = ListHead(Noisy->Controller); C; C = C->NextController)
    {
        if (C->Pawn == Noisy || C == Own)
            continue;
        if (!bPlayer && C->msPosition.ZoneRegion.ZoneNumber != Maker->msPosition.ZoneRegion.ZoneNumber)
            continue;
        FScriptEventCall Call(C, FName(u"HearNoise"));
        Call.Add(FScriptEventValue(Loudness)).Add(FScriptEventValue(static_cast<UObject*>(Maker))).Call();
    }
}

void ControllerMyFalling(AController* Controller)
{
    // Only the deciding side, with a living pawn, starts the fall; otherwise neither action nor
    // state changes.
    if (!Controller || !DecidesLocally(Controller) || !Controller->Pawn || Controller->Pawn->Health <= 0)
        return;
    SendChangeAction(Controller, 20, false);
    SendChangeState(Controller, Controller->IsSpy ? u"SpyInTheAir" : u"MercInTheAir");
    if (Controller->ControlledByServer())
        SendChangeAction152(Controller);
}

// Recoil grows over a burst and starts again after a pause of more than 0.3 seconds. With a growth
// of 10 and a high maximum, successive shots use counts of 0, 0, 10, 30 and 60, since count and
// step are raised only after the pitch is set. The count is scaled by 1.5 minus a random number.
void AddFireRecoil(AController* Controller)
{
    const float Now = LevelTimeOf(Controller);
    if (Now - Controller->LastFireTime > 0.3f)
        Controller->RecoilShotCount = Controller->RecoilShotStep = 0;
    const float R = RandomUnitFloat();
    int32_t Pitch = int32_t((1.5f - R) * float(Controller->RecoilShotCount) + float(Controller->ViewRotation.Pitch));
    Controller->ViewRotation.Pitch = std::clamp(Pitch, -14000, 14000);
    Controller->RecoilShotCount = std::min(Controller->RecoilShotCount + Controller->RecoilShotStep,
                                           Controller->RecoilShotMax);
    Controller->RecoilShotStep += Controller->RecoilStepGrowth;
    Controller->LastFireTime = Now;
}

bool TellServerToBreakWindow(AController* Controller, AActor* Window, const FVector& Motion)
{
    if (!Controller || !Window || !Controller->Pawn)
        return false;
    const FVector D = Window->msPosition.Location - Controller->Pawn->msPosition.Location;
    // Measured between centres, so the window's radius is added: a radius of 50 allows 450 units.
    const float Reach = BreakWindowReach + Window->msCollision.CollisionRadius;
    if (Dot(D, D) > Reach * Reach)
        return false;
    // A window whose script hears the request breaks through it; the
    // program's own windows break at once.
    FScriptEventCall Call(Window, FName(u"NotifyBreakWindow"));
    if (Call.IsFound())
        Call.Add(Motion).Call();
    else
        Window->ReplicateInteractionTable(Motion);
    return true;
}

void TellServerForSprintBump(AController* Controller, APawn* Other)
{
    APawn* Own = Controller ? Controller->Pawn : nullptr;
    if (!Other || Other->Health <= 0 || !Other->Controller || !Own || Own->Health <= 0)
        return;
    FVector Dir = Other->msPosition.Location - Own->msPosition.Location;
    if (Dot(Dir, Dir) >= 40000.0f)
        return;
    const float L = std::sqrt(Dot(Dir, Dir));
    // The push is always 30 long, whatever the distance; pawns at almost the same spot skip the
    // scaling, which would divide by zero.
    if (L >= 1e-4f)
        Dir = Dir * (30.0f / L);
    FScriptEventCall Call(Other->Controller, FName(u"TakeDamage"));
    Call.Add(FScriptEventValue(int32_t(0)))
        .Add(FScriptEventValue(static_cast<UObject*>(Own)))
        .Add(Own->msPosition.Location)
        .Add(Dir)
        .Add(FScriptEventValue(12))
        .Add(FScriptEventValue(1))
        .Call();
}

bool CanQuickUseGadget(AController* Controller)
{
    return Controller && Controller->Pawn && Controller->Pawn->PawnState != 21 && Controller->Pawn->PawnState != 22;
}

// Needs a non-null controller; without a pawn only the controller's own mode changes.
void ServerSetVisionMode(AController* Controller, uint8_t Mode)
{
    Controller->VisionMode = Mode;
    if (Controller->Pawn)
        Controller->Pawn->CurrentVisionMode = Mode;
}
