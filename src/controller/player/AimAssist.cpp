/*
 * Turns the view, or bends the look input, towards an enemy pawn, with angles counted in 65536
 * units to a full turn. FindAimTarget picks the enemy; FollowAimTarget and ApplyAimAdhesion do
 * nothing until the caller's Target holds one, and clear it once it is out of range.
 * AssistMercenaryLook runs the whole cycle itself: search, repeated sight check, turn and drop.
 * The last adhesion offsets and the remaining error stay on the controller between ticks, while
 * the sight-check time is a single global.
 */
#include "controller/player/AimAssist.h"

#include "controller/core/ControllerMath.h"
#include "core/MemoryStack.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/collision/CheckHit.h"
#include "engine/level/Level.h"
#include "engine/level/LevelActorLists.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace ControllerMath;

namespace AimAssist
{
namespace
{
constexpr float MinDistance = 100.0f;
// 65536 / 360; the radian factor below is 65536 / (2 * pi).
constexpr float DegreesToUnits = 182.0444f;
constexpr float RadiansToUnits = 10430.38f;
constexpr uint32_t SightTraceFlags = 16;
// About two degrees: 364 / 182.04.
constexpr float AdhesionMargin = 364.0f;

// One value for every player controller of the process.
float GSightCheckTime = 0.0f;

FVector AimPointOf(const APawn* Pawn)
{
    // The root bone sits at the body's origin.
    return Pawn->msPosition.Location;
}

// Falls back to the controller's replication info when the pawn has none. -1 stands for no team,
// and the search passes over such candidates.
int32_t TeamOf(const APawn* Pawn)
{
    const APlayerReplicationInfo* Info = Pawn ? Pawn->PlayerReplicationInfo : nullptr;
    if (!Info && Pawn && Pawn->Controller)
        Info = Pawn->Controller->PlayerReplicationInfo;
    return Info ? Info->TeamIndex : -1;
}

int32_t AtanUnits(float Ratio)
{
    return int32_t(std::atan(Ratio) * RadiansToUnits);
}

int32_t PitchOfDirection(const FVector& D)
{
    return int32_t(std::lround(std::atan2(double(D.Z), double(SizeXY(D))) * double(RadiansToUnits)));
}

// Whether the line from Origin along D first meets the candidate (or nothing).
bool SeesTarget(APawn* Own, APawn* Candidate, const FVector& Origin, const FVector& D)
{
    // With no level there is nothing to trace through, so the candidate counts as seen.
    ULevel* Level = Own ? Own->OwningLevel : nullptr;
    if (!Level)
        return true;
    FCheckHit Hit;
    Level->TraceFirstBlockingHit(Hit, Own, Origin, Origin + D, SightTraceFlags, FVector(), GMemoryStack);
    return !Hit.Actor || Hit.Actor == Candidate;
}

// The components of D along the reference's forward, right and up axes.
void InFrame(const FVector& D, const FRotator& Reference, float& Right, float& Up)
{
    const FVector X = ForwardOf(Reference);
    // Built from the yaw alone, so pitch or roll in Reference does not tilt the right axis.
    const FVector Y = FlatRight(Reference.Yaw);
    const FVector Z = Cross(Y, X);
    Right = Dot(D, Y);
    Up = Dot(D, Z);
}

void Release(APlayerController* P, APawn*& Target)
{
    Target = nullptr;
    // Larger than any offset AtanUnits can return (under 16384), so the next input towards a
    // target finds its offset smaller than this one and passes through unbent for that tick.
    P->AdhesionLastYawOffset = ReleasedOffset;
    P->AdhesionLastPitchOffset = ReleasedOffset;
}

struct FAxis
{
    int32_t Offset = 0;
    int32_t Input = 0;
    // Bound to the controller's own field, so a store here is what the next tick compares with.
    int32_t& LastOffset;
    bool bActive = false;
    bool bOpposing = false;
    float Margin = 0.0f;
};

// One axis of the adhesion (step 6 and 7); bRelease set when it lets go.
int32_t AdhereAxis(FAxis& A, float G, float OpposeTolerance, bool& bRelease)
{
    const int32_t F = A.Offset, Y = A.Input;
    if (!A.bActive)
        return Y;
    // A zero weight gives G = 0. Using 1 avoids dividing by it and makes Lo equal Hi, which leaves
    // the capture window empty.
    const float G1 = G > 0.0f ? G : 1.0f;
    // The window of inputs that snap to the offset. With G1 = 3, F = 1000 gives 333 to 3000 and F
    // = -1000 gives -3000 to -333; the factors swap with the sign to keep Lo below Hi.
    const int32_t Lo = F >= 0 ? int32_t(float(F) / G1) : int32_t(float(F) * G1);
    const int32_t Hi = F >= 0 ? int32_t(float(F) * G1) : int32_t(float(F) / G1);
    int32_t Result;
    if (Lo < Y && Y < Hi)
        Result = F;
    else if (Y == 0)
        Result = 0;
    else
    {
        const float M = A.Margin;
        float H = 1.0f;
        if (M > 0.0f && float(Lo) - M < float(Y) && Y <= Lo)
            H = (float(Y) + M - float(Lo)) / M;
        else if (M > 0.0f && Hi <= Y && float(Y) < float(Hi) + M)
            H = (float(Hi) - float(Y) + M) / M;
        else
            bRelease = true;
        if (H < 0.1f)
            H = 0.1f;
        // H is still 1 when the input lies beyond both margins, so the blend below returns the
        // input itself.
        if (H >= 1.0f)
        {
            H = 1.0f;
            bRelease = true;
        }
        Result = int32_t((1.0f - H) * float(F) + H * float(Y));
    }
    // Slows input that pulls away, replacing the blend above with a share of the input. With F =
    // 200, Y = -100 and a tolerance of 600 the share is 300 / 600, so -50 is returned; a gap wider
    // than the tolerance releases the target.
    if (A.bOpposing && Result != Y && OpposeTolerance > 0.0f)
    {
        float Share = float(std::abs(F - Y)) / OpposeTolerance;
        if (Share > 1.0f)
        {
            Share = 1.0f;
            bRelease = true;
        }
        Result = int32_t(float(Y) * Share);
    }
    return Result;
}
} // namespace

void ResetSightCheckTime()
{
    GSightCheckTime = 0.0f;
}

void FindAimTarget(float Range, float Radius, APlayerController* P, APawn*& Target, const FVector& Origin,
                   const FRotator& Reference)
{
    APawn* Own = P ? P->Pawn : nullptr;
    ULevel* Level = Own ? Own->OwningLevel : nullptr;
    if (!Level)
        return;
    const int32_t Base = int32_t(P->AimAssistConeDegrees * DegreesToUnits);
    const int32_t OwnTeam = TeamOf(Own);
    // Shrinks only when a visible enemy is accepted, so a nearer but hidden one does not shut out
    // one farther away.
    float Best = Range;
    // Pawns below refers to the level's live list, so the lock is held for the whole scan.
    FListIterationLock Lock(Level->Actors, ActorList_Pawns);
    const TArray<AActor*>& Pawns = Level->Actors[ActorList_Pawns].Actors;
    for (int32_t I = 0; I < Pawns.Num(); ++I)
    {
        auto* Candidate = Cast<APawn>(Pawns[I]);
        if (!Candidate || Candidate == Own || Candidate->Health <= 0)
            continue;
        const int32_t Team = TeamOf(Candidate);
        if (Team < 0 || Team == OwnTeam)
            continue;
        const FVector D = AimPointOf(Candidate) - Origin;
        const float Distance = std::sqrt(Dot(D, D));
        if (!(Distance < Best) || !(Distance > MinDistance))
            continue;
        int32_t YawTolerance = Base, PitchTolerance = Base;
        // A small Radius makes the window narrow with distance: 1.5 at distance 1000 gives
        // atan(0.0525), or 547 units of yaw. The cone caps only the pitch here; a Radius of 10 or
        // more uses the cone for both axes.
        if (Radius < 10.0f)
        {
            YawTolerance = AtanUnits(Radius * 35.0f / Distance);
            PitchTolerance = std::min(Base, AtanUnits(Radius * Candidate->msCollision.CollisionHeight / Distance));
        }
        if (std::abs(Wrap16(YawOf(D) - Reference.Yaw)) >= YawTolerance ||
            std::abs(Wrap16(PitchOfDirection(D) - Reference.Pitch)) >= PitchTolerance)
            continue;
        // The trace comes last, so it runs only for candidates that passed the distance and angle
        // tests.
        if (SeesTarget(Own, Candidate, Origin, D))
        {
            Target = Candidate;
            Best = Distance;
        }
    }
}

void FollowAimTarget(const FVector& Origin, float Range, APawn*& Target, const FRotator& Reference, float DeltaTime,
                     int32_t& YawStep, int32_t& PitchStep)
{
    if (!Target)
        return;
    const FVector D = AimPointOf(Target) - Origin;
    const float Distance = std::sqrt(Dot(D, D));
    if (!(Distance < Range && Distance > MinDistance))
    {
        Target = nullptr;
        return;
    }
    float Right = 0.0f, Up = 0.0f;
    InFrame(D, Reference, Right, Up);
    // For a tick of 1/64 s this is 1000 units. DeltaTime must not be negative, since std::clamp
    // needs its lower bound first.
    const int32_t Limit = int32_t(DeltaTime * 64000.0f);
    YawStep = std::clamp(AtanUnits(Right / Distance), -Limit, Limit);
    PitchStep = std::clamp(AtanUnits(Up / Distance), -Limit, Limit);
}

void ApplyAimAdhesion(const FVector& Origin, APlayerController* P, float Range, float Radius, APawn*& Target,
                      const FRotator& Reference, float DeltaTime, int32_t& YawInput, int32_t& PitchInput)
{
    if (!P || !Target)
        return;
    const FVector D = AimPointOf(Target) - Origin;
    const float Distance = std::sqrt(Dot(D, D));
    if (!(Distance < Range && Distance > MinDistance))
    {
        Release(P, Target);
        return;
    }
    float Right = 0.0f, Up = 0.0f;
    InFrame(D, Reference, Right, Up);
    const int32_t Limit = int32_t(DeltaTime * 32000.0f);
    FAxis Yaw{std::clamp(AtanUnits(Right / Distance), -Limit, Limit), YawInput, P->AdhesionLastYawOffset};
    FAxis Pitch{std::clamp(AtanUnits(Up / Distance), -Limit, Limit), PitchInput, P->AdhesionLastPitchOffset};
    for (FAxis* A : {&Yaw, &Pitch})
    {
        // True for no input, for input away from the target and for a zero offset. The product is
        // taken in 64 bits so that large inputs cannot overflow it.
        if (int64_t(A->Offset) * A->Input < 1)
        {
            A->bActive = true;
            A->Margin = A->Input != 0 ? AdhesionMargin : 0.0f;
            A->bOpposing = A->Input != 0;
        }
        else
        {
            A->Margin = AdhesionMargin;
            // Input towards the target is bent only while the offset has not shrunk since the last
            // tick; a player already closing in keeps their own input.
            A->bActive = std::abs(A->LastOffset) <= std::abs(A->Offset);
        }
        A->LastOffset = A->Offset;
    }
    // Moving more than about 17 degrees off the view's line (sideways share over 0.3) widens both
    // margins, so adhesion holds on longer while strafing.
    if (APawn* Own = P->Pawn)
    {
        const FVector Velocity = Own->msPhysics.Velocity;
        const float Speed = std::sqrt(Dot(Velocity, Velocity));
        if (Speed > 1.0f)
        {
            const FVector Side = Cross(SafeUnit(Flat(P->ViewDirection)), FVector(0.0f, 0.0f, 1.0f));
            if (std::fabs(Dot(Side, Velocity)) / Speed > 0.3f)
            {
                Yaw.Margin += AdhesionMargin;
                Pitch.Margin += AdhesionMargin;
            }
        }
    }
    const float G = P->AimAssistWeight * 6.0f;
    bool bRelease = false;
    const float YawTolerance = float(AtanUnits(Radius * 35.0f / Distance));
    const float PitchTolerance = float(AtanUnits(Radius * Target->msCollision.CollisionHeight / Distance));
    YawInput = AdhereAxis(Yaw, G, YawTolerance, bRelease);
    PitchInput = AdhereAxis(Pitch, G, PitchTolerance, bRelease);
    // Either axis can release the target for both. This follows the loop's stores to LastOffset,
    // so the released values replace them, while this tick's bent inputs still stand.
    if (bRelease || Target->Health <= 0)
        Release(P, Target);
}

void AssistMercenaryLook(APlayerController* P, float DeltaTime)
{
    const auto Drop = [P] {
        P->AimAssistTarget = nullptr;
        P->AimAssistError = NoError;
    };
    if (!P->PlayerCamera || P->LookMagnitude < 200.0f || !(P->AimAssistWeight > 0.0f))
    {
        Drop();
        return;
    }
    const FVector Eye = P->PlayerCamera->msPosition.Location;
    const float Now = LevelTimeOf(P);
    if (!P->AimAssistTarget)
    {
        FindAimTarget(AssistRange, 1.5f, P, P->AimAssistTarget, Eye, P->ViewRotation);
        // The search has just traced the target, so the next sight check can wait its full
        // interval.
        GSightCheckTime = Now;
        if (!P->AimAssistTarget)
            return;
    }
    APawn* Target = P->AimAssistTarget;
    const FVector OwnVelocity = P->Pawn ? P->Pawn->msPhysics.Velocity : FVector();
    const FVector TargetVelocity = Target->msPhysics.Velocity;
    // 1600 is 40 squared: there is no assistance while both pawns move slower than 40 units a
    // second.
    if (Dot(OwnVelocity, OwnVelocity) < 1600.0f && Dot(TargetVelocity, TargetVelocity) < 1600.0f)
    {
        Drop();
        return;
    }
    const FVector D = AimPointOf(Target) - Eye;
    const float Distance = std::sqrt(Dot(D, D));
    if (Distance <= MinDistance || Distance >= AssistRange)
    {
        Drop();
        return;
    }
    if (Now - GSightCheckTime > 0.25f)
    {
        GSightCheckTime = Now;
        if (!SeesTarget(P->Pawn, Target, Eye, D))
        {
            Drop();
            return;
        }
    }
    const int32_t Dy = Wrap16(YawOf(D) - P->ViewRotation.Yaw);
    const int32_t Dp = Wrap16(PitchOfDirection(D) - P->ViewRotation.Pitch);
    // F1 falls from 1.2 at distance 100 to 0.2 at 2500; F2 stays 1 up to 800 and reaches 0 at
    // 2500. At 1650 they are 0.554 and 0.5, so a weight of 1 gives a blend of 0.277.
    const float F1 = 1.2f - (Distance - 100.0f) / 2400.0f;
    const float F2 = Distance > 800.0f ? 1.0f - (Distance - 800.0f) / 1700.0f : 1.0f;
    // Kept as the game has it: an integer quotient, 1 only once the error is 0.
    const int32_t Q = std::max(0, (NoError - P->AimAssistError) / NoError);
    P->TurnRampBlend = F2 * P->AimAssistWeight * F1;
    const float Speed = (float(Q) * 22000.0f + 10000.0f) * P->TurnRampBlend;
    const int32_t Limit = int32_t(Speed * DeltaTime);
    // The absolute values keep the clamp's bounds in order even if Limit is negative.
    const int32_t Ys = std::clamp(Dy, -std::abs(Limit), std::abs(Limit));
    P->ViewRotation.Yaw += Ys;
    int32_t Ps = 0;
    // Pitch is only ever raised; a target below the aim leaves it to the player.
    if (Dp >= 1)
    {
        Ps = std::clamp(Dp, -std::abs(Limit), std::abs(Limit));
        P->ViewRotation.Pitch += Ps;
    }
    // Feeds Q on the next call: the yaw still missing plus a tenth of the missing pitch, so 100
    // and 50 give 105.
    P->AimAssistError = std::abs(Ys - Dy) + int32_t(0.1f * float(std::abs(Ps - Dp)));
}
} // namespace AimAssist
