// The spy's traversals that start from the ground: the rail ahead it can
// jump (or escape over) found on the level's ledge elements, the walk-to
// reachability test the detectors share, and the choice among the
// detectors' candidates that the walking state makes on the interact
// request.

#include "controller/core/ControllerMath.h"
#include "controller/player/InputMapper.h"
#include "controller/states/StateBodies.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/geometry/GeometryElement.h"
#include "engine/geometry/GeometryQueries.h"
#include "engine/level/Level.h"
#include "pawn/geometry/CylinderSweeps.h"
#include "pawn/geometry/TraversalProbes.h"

#include <algorithm>
#include <cmath>

using namespace ControllerMath;

namespace
{
// The rail search: from the pawn's front (its radius less 5) ahead by the
// reach of its pace plus 20, 70 to each side, 20 up and down around 80
// above the feet. A rail the pawn stands at the height of tops out 94 to 97
// above its feet.
constexpr float RailSide = 70.0f;
constexpr float RailHeight = 80.0f;
constexpr float RailUpDown = 20.0f;
constexpr float RailTopLow = 94.0f;
constexpr float RailTopHigh = 97.0f;
constexpr float RailJumpForward = 96.0f;
// A walk-to spot counts as reached when the sweep ends within this height of it.
constexpr float ReachHeightSlack = 40.0f;

// The point of the segment nearest Point horizontally, and its horizontal distance.
FVector NearestOnSegment(const FVector& Point, const FVector& A, const FVector& B, float& OutDistance)
{
    const FVector Span = B - A;
    const FVector FlatSpan = Flat(Span);
    const float Length2 = Dot(FlatSpan, FlatSpan);
    const float T = Length2 > 0.0f ? std::clamp(Dot(Flat(Point - A), FlatSpan) / Length2, 0.0f, 1.0f) : 0.0f;
    const FVector Nearest = A + Span * T;
    OutDistance = SizeXY(Flat(Point - Nearest));
    return Nearest;
}

// The score of a candidate spot: 1 within 5 units, else how straight ahead it lies.
float CandidateScore(const APawn* Pawn, const FVector& Spot, const FVector& Facing)
{
    const FVector Offset = Flat(Spot - Pawn->msPosition.Location);
    const float Distance = SizeXY(Offset);
    return Distance <= 5.0f ? 1.0f : std::fabs(Dot(Offset, Facing)) / Distance;
}

struct FWalkToRecord
{
    FVector Dest;
    int32_t Yaw = 0;
    float Tolerance = 0.0f;
    AActor* Target = nullptr;
    uint8_t CheckYaw = 0;
};

FWalkToRecord SaveWalkTo(const AController* C)
{
    return {C->WalkToDest, C->WalkToYaw, C->WalkToTolerance, C->WalkToTarget, C->WalkToCheckYaw};
}

void RestoreWalkTo(AController* C, const FWalkToRecord& R)
{
    C->WalkToDest = R.Dest;
    C->WalkToYaw = R.Yaw;
    C->WalkToTolerance = R.Tolerance;
    C->WalkToTarget = R.Target;
    C->WalkToCheckYaw = R.CheckYaw;
}
} // namespace

bool CanReachWalkToPoint(AController* C, const FVector& From, const FVector& To)
{
    APawn* Pawn = C ? C->Pawn : nullptr;
    ALevelInfo* Info = Pawn && Pawn->OwningLevel ? Pawn->OwningLevel->GetLevelInfoActor() : nullptr;
    if (!Info)
        return false;
    const FVector Flat = ControllerMath::Flat(To - From);
    if (Dot(Flat, Flat) <= 0.1f)
        return true;
    FVector End;
    FVector Normal;
    int32_t NoFloor = 0;
    const bool bArrived = SweepCylinderAgainstGeometry(Info, From, To, Pawn->bIsSpy ? 1 : 0, IsCrouched(Pawn), End,
                                                       Normal, NoFloor, Pawn->msCollision.CollisionRadius * 0.25f);
    return bArrived && std::fabs(End.Z - To.Z) <= ReachHeightSlack;
}

int32_t DetectRail(AController* C, const FVector& Offset, const FVector& Direction)
{
    APawn* Pawn = C ? C->Pawn : nullptr;
    ULevel* Level = Pawn ? Pawn->OwningLevel : nullptr;
    ALevelInfo* Info = Level ? Level->GetLevelInfoActor() : nullptr;
    if (!Info)
        return 0;
    const FVector Location = Pawn->msPosition.Location;
    const FVector Origin = Location + Offset;
    const float Radius = Pawn->msCollision.CollisionRadius;
    const float Feet = Location.Z - Pawn->msCollision.CollisionHeight;
    const FVector Ahead = SafeUnit(Flat(Direction));
    const FVector Side(-Ahead.Y, Ahead.X, 0.0f);
    const float Reach = IsCrouched(Pawn) ? 150.0f : (C->InputMagnitude > 800.0f ? 600.0f : 0.0f);

    FVector BoxMin(Origin.X, Origin.Y, Feet + RailHeight - RailUpDown);
    FVector BoxMax(Origin.X, Origin.Y, Feet + RailHeight + RailUpDown);
    for (const float Along : {Radius - 5.0f, Radius - 5.0f + Reach + 20.0f})
        for (const float Across : {-RailSide, RailSide})
        {
            const FVector Corner = Origin + Ahead * Along + Side * Across;
            BoxMin = FVector(std::min(BoxMin.X, Corner.X), std::min(BoxMin.Y, Corner.Y), BoxMin.Z);
            BoxMax = FVector(std::max(BoxMax.X, Corner.X), std::max(BoxMax.Y, Corner.Y), BoxMax.Z);
        }
    QueryGeometryElementsInIndexOrder(*Level, BoxMin, BoxMax);
    FGeometryElement* Rail = nullptr;
    FVector Contact;
    float Best = 0.0f;
    for (FGeometryElement* Element : Level->GeometryQuery)
    {
        FVector ClipMin;
        FVector ClipMax;
        if (!Element || Element->GetKind() != GEK_Ledge || Element->TestFlag(GEF_Excluded) ||
            !Element->ClipToBox(ClipMin, ClipMax, BoxMin, BoxMax))
            continue;
        FVector A;
        FVector B;
        Element->GetCurrentSegment(A, B);
        float Distance = 0.0f;
        const FVector Nearest = NearestOnSegment(Origin, A, B, Distance);
        if (!Rail || Distance < Best)
        {
            Rail = Element;
            Contact = Nearest;
            Best = Distance;
        }
    }
    if (!Rail)
        return 0;
    FVector A;
    FVector B;
    Rail->GetCurrentSegment(A, B);
    const FVector Along = SafeUnit(Flat(B - A));
    FVector Normal(-Along.Y, Along.X, 0.0f);
    if (Dot(Flat(Location - Contact), Normal) < 0.0f)
        Normal = Normal * -1.0f;
    const FVector Jump = Normal * -1.0f;
    const FVector Spot(Contact.X + Normal.X * (Radius + 1.0f), Contact.Y + Normal.Y * (Radius + 1.0f), Location.Z);
    if (!CanReachWalkToPoint(C, Location, Spot))
        return 0;

    int32_t MoveType = 0;
    const float Top = Contact.Z - Feet;
    if (Top >= RailTopLow && Top <= RailTopHigh)
    {
        // A rail at the pawn's height: jumped, straight or slipping past an obstacle.
        const int32_t Answer = ProbeAnimatedMove(Jump, *Info, Spot, *Pawn, nullptr, nullptr, false, true, RailJumpForward);
        if (!Answer)
            return 0;
        MoveType = (Answer == 3 || Answer == 4) ? 22 : 21;
    }
    else
    {
        // A rail to escape over: onto it or over and down, along the jump or its mirror.
        const FRotator Straight(0, YawOf(Jump), 0);
        const FRotator Mirror(0, YawOf(Jump) + 32768, 0);
        const FRootMotion Onto{RailJumpForward, 0.0f};
        const FRootMotion Over{RailJumpForward, 0.0f};
        static constexpr uint8_t EscapeTypes[4] = {25, 27, 26, 28};
        const int32_t Variant = ProbeObstacleCross(Spot, *Info, Straight, Mirror, *Pawn, Onto, Over);
        if (Variant < 1 || Variant > 4)
            return 0;
        MoveType = EscapeTypes[Variant - 1];
    }
    C->WalkToDest = Spot;
    C->WalkToYaw = YawOf(Jump);
    C->WalkToTolerance = 1.0f;
    C->WalkToTarget = nullptr;
    Pawn->TraversalElement = Rail->GlobalIndex;
    return MoveType;
}

bool ChooseSpyTraversal(AController* C, float DeltaTime)
{
    APawn* Pawn = C->Pawn;
    const FVector Facing = FlatForward(Pawn->msPosition.Rotation.Yaw);
    // The search follows a forced move in progress.
    const FVector Offset = Pawn->MoveRequest * DeltaTime;
    // The detectors the controller keeps running look every tick at a brisk
    // pace; what they find is not taken here.
    const auto RunAuto = [&](uint32_t Bit, int32_t (*Detector)(AController*, const FVector&, const FVector&))
    {
        if (!(C->ControllerFlags & Bit))
            return;
        const float Magnitude = C->InputMagnitude;
        const FWalkToRecord Saved = SaveWalkTo(C);
        C->InputMagnitude = 900.0f;
        Detector(C, Offset, Facing);
        C->InputMagnitude = Magnitude;
        RestoreWalkTo(C, Saved);
    };
    RunAuto(CtrlFlag::AutoDetectLedgeEscape, &DetectLedgeEscape);
    RunAuto(CtrlFlag::AutoDetectRail, &DetectRail);
    RunAuto(CtrlFlag::AutoDetectLowEscape, &DetectLowEscape);
    if (!(C->ActionRequests & Request::Interact) || Pawn->WeaponLoaded != 1 || Pawn->GroundControl <= 0.9f)
        return false;
    // Each detector writes its candidate into the walk-to record; the ledge
    // escape's and the rail's are kept aside before the next one runs.
    const int32_t LedgeType = DetectLedgeEscape(C, Offset, Facing);
    const FWalkToRecord LedgeRecord = SaveWalkTo(C);
    const int32_t LedgeElement = Pawn->TraversalElement;
    const int32_t RailType = DetectRail(C, Offset, Facing);
    const FWalkToRecord RailRecord = SaveWalkTo(C);
    const int32_t RailElement = Pawn->TraversalElement;
    const float LedgeScore = LedgeType ? CandidateScore(Pawn, LedgeRecord.Dest, Facing) : 0.0f;
    const float RailScore = RailType ? CandidateScore(Pawn, RailRecord.Dest, Facing) : 0.0f;
    const int32_t LowType = DetectLowEscape(C, Offset, Facing);
    const float LowScore = LowType ? CandidateScore(Pawn, C->WalkToDest, Facing) : 0.0f;
    if (LedgeType && LedgeScore >= RailScore && LedgeScore >= LowScore && LedgeScore > 0.0f)
    {
        if (IsCrouched(Pawn))
            SendChangeAction(C, 1, false);
        RestoreWalkTo(C, LedgeRecord);
        Pawn->TraversalElement = LedgeElement;
        C->WalkToMoveType = uint8_t(LedgeType);
    }
    else if (RailType && RailScore >= LowScore && RailScore > 0.0f)
    {
        RestoreWalkTo(C, RailRecord);
        Pawn->TraversalElement = RailElement;
        C->WalkToMoveType = uint8_t(RailType);
        if (RailType >= 25 && RailType <= 28)
            Pawn->CameraMode = 25;
    }
    else if (LowType)
    {
        // The low escape's record is the one the last detector left.
        C->WalkToMoveType = uint8_t(LowType);
        Pawn->CameraMode = (LowType == 33 || LowType == 36) ? 27 : 23;
    }
    else
        return false;
    StartWalkTo(C);
    return true;
}
