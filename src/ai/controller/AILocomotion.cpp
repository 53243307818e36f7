// The AI's locomotion: path following with corner cutting, detour points,
// speed control, stuck recovery, rejoining the path, the ladder portal and
// the rate-limited turning of body and head.

#include "ai/controller/AILocomotion.h"

#include "ai/controller/AICombat.h"
#include "ai/controller/AIController.h"
#include "ai/controller/AIOrder.h"
#include "ai/controller/NPCPawn.h"
#include "ai/knowledge/KnowledgeBase.h"
#include "ai/nav/NavMesh.h"
#include "ai/nav/NavMeshQueries.h"
#include "ai/nav/NavPathSmoothing.h"
#include "ai/nav/NavTriangleSearch.h"
#include "controller/core/ControllerMath.h"
#include "controller/core/StateMachine.h"
#include "core/Random.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/ScriptMembers.h"
#include "object/objects/Class.h"
#include "object/objects/StateFrame.h"

#include <algorithm>
#include <cmath>
#include <deque>

using namespace ControllerMath;

namespace
{
bool InState(const AAIController& Controller, const char16_t* State)
{
    return ControllerStateName(&Controller) == FName(State);
}

// Leaves out the square root, so callers compare it with squared limits: a reach of 10 units is
// written as 100.
float DistSqXY(const FVector& A, const FVector& B)
{
    const float X = A.X - B.X, Y = A.Y - B.Y;
    return X * X + Y * Y;
}

float DistXY(const FVector& A, const FVector& B)
{
    return std::sqrt(DistSqXY(A, B));
}

// Projects P onto the line through A and B and clamps the parameter T to 0..1, so past an end the
// distance is to that end. With A (0,0,0), B (10,0,0) and P (13,4,0), T is 1.3, clamped to 1, and
// the result is 5. A segment of zero length gives T = 0, the distance to A.
float DistanceToSegment(const FVector& P, const FVector& A, const FVector& B)
{
    const FVector AB = B - A;
    const float Len2 = Dot(AB, AB);
    float T = Len2 > 0.0f ? Dot(P - A, AB) / Len2 : 0.0f;
    T = std::clamp(T, 0.0f, 1.0f);
    const FVector Q = A + AB * T;
    return (P - Q).Length();
}

float DistanceToSegmentXY(const FVector& P, const FVector& A, const FVector& B)
{
    return DistanceToSegment(Flat(P), Flat(A), Flat(B));
}

// The pawn's distance from a segment with the pawn put at height 0 and both
// ends at (pawn height - reference height) x radius / height: on slopes the
// height difference counts in the measure of the collision cylinder.
float ScaledSegmentDistance(const APawn& Pawn, const FVector& A, const FVector& B, float ReferenceZ)
{
    const FVector P = Pawn.msPosition.Location;
    const float R = Pawn.GetCollisionRadius(), H = Pawn.GetCollisionHeight();
    // Example: radius 30, height 90 and a pawn 45 units above the reference give 45 x 30 / 90 = 15
    // units of distance. A pawn without collision height is measured in the plane alone.
    const float Z = H > 0.0f ? (P.Z - ReferenceZ) * R / H : 0.0f;
    return DistanceToSegment(FVector(P.X, P.Y, 0.0f), FVector(A.X, A.Y, Z), FVector(B.X, B.Y, Z));
}

// Angle above the horizontal in rotator units, 65536 to the full circle; upwards is positive and a
// null vector gives 0.
int32_t PitchOf(const FVector& V)
{
    return int32_t(std::lround(std::atan2(double(V.Z), double(SizeXY(V))) * double(kRadiansToYawUnits)));
}

// The game info plays: in its script state "s_Game", or without script
// states at all.
bool GameIsPlaying(const AAIController& Controller)
{
    const AGameInfo* Game = Controller.Level ? Controller.Level->Game : nullptr;
    if (!Game)
        return true;
    const auto* Frame = Game->StateFrame;
    // A current state equal to the class itself means that no named state has been entered, which
    // counts as playing. A missing level or game info does too, so locomotion isn't held up by
    // their absence.
    if (!Frame || !Frame->CurrentState || Frame->CurrentState == static_cast<const UState*>(Game->GetClass()))
        return true;
    return Frame->CurrentState->GetFName() == FName(u"s_Game");
}

// Edge N of a triangle runs from corner N to corner N + 1, wrapping from 2 to 0, and Neighbour[N]
// is the triangle across it. The edge code below relies on this numbering.
FVector EdgeMiddle(const UNavMesh& Mesh, int32_t Triangle, int32_t Edge)
{
    const FNavTriangle& T = Mesh.Triangles[Triangle];
    return (Mesh.Vertices[T.Vertex[Edge]] + Mesh.Vertices[T.Vertex[(Edge + 1) % 3]]) * 0.5f;
}

// Index of the triangle's first occurrence, or -1 when the pawn has left the path; callers must
// handle the -1 before using it as an index.
int32_t PositionInPath(const std::vector<int32_t>& Path, int32_t Triangle)
{
    const auto It = std::find(Path.begin(), Path.end(), Triangle);
    return It == Path.end() ? -1 : int32_t(It - Path.begin());
}

// The stuck detector ran out: a detour to a random open triangle 350-500
// units from where the detour started.
void PlanStuckDetour(AAIController& Controller, UAIKnowledgeBase& Kb, APawn& Pawn)
{
    UNavMesh* Mesh = Kb.NavMesh;
    if (!Mesh || !Mesh->IsValidTriangle(Controller.NavTriangle))
        return;
    FNavRuntimeScope Scope(*Mesh);
    TArray<int32_t> Far, Near;
    // Taking the 350-unit set out of the 500-unit set leaves a ring, so the detour leads clearly
    // away from the sticking place and can't end right beside it.
    CollectTrianglesInRadius(*Mesh, Controller.DetourGoal, 500.0f, Controller.NavTriangle, Far, false);
    CollectTrianglesInRadius(*Mesh, Controller.DetourGoal, 350.0f, Controller.NavTriangle, Near, false);
    std::vector<int32_t> Candidates;
    for (int32_t Triangle : Far)
        if (std::find(Near.begin(), Near.end(), Triangle) == Near.end() &&
            !(Mesh->Triangles[Triangle].Flags & NavTriFlag::StuckExcluded))
            Candidates.push_back(Triangle);
    if (Candidates.empty())
    {
        // Nowhere to go round: no detour, the stuck timer starts again.
        Controller.DetourTimer = 0.0f;
        return;
    }
    const int32_t Goal = Candidates[NextPseudoRandom() % uint32_t(Candidates.size())];
    TArray<int32_t> Corridor;
    // A negative cost means no way was found. The timer is then left above its limit, so the next
    // tick that still finds the pawn stuck draws another random triangle.
    if (FindTrianglePath(*Mesh, Kb.PublishedCostMap, 0, Controller.NavTriangle, Goal, &Corridor, nullptr, -1, 0.0f) <
        0.0f)
        return;
    TArray<FVector> Points;
    SmoothNavPath(Corridor, Pawn.msPosition.Location, Points, *Mesh, Mesh->Triangles[Goal].Center);
    Controller.DetourPoints.assign(Points.begin(), Points.end());
    if (!Controller.DetourPoints.empty())
        Controller.DetourPoints.erase(Controller.DetourPoints.begin()); // the pawn's own place
    // The stuck test in TickAILocomotion measures from here on from the present place. Starting
    // the timer at 2 with the limit at 3 means that a pawn which still doesn't get away plans
    // another detour after about one more second.
    Controller.DetourGoal = Pawn.msPosition.Location;
    Controller.DetourTimer = 2.0f;
}

// The rate-limited turning of body and head towards LookVector.
// The held gun's muzzle and direction become the aim when the gun hangs on
// a posed body; false (the aim untouched) otherwise.
bool AimAlongHeldGun(AAIController& Controller)
{
    FAIInventorySide* Side = GAIInventorySide;
    FVector Origin;
    FRotator Rotation;
    // Without an inventory side or a posed gun the aim stays as it was, and TickAILocomotion then
    // sets it from the eye.
    if (!Side || !Side->HeldGunMuzzle(Controller, Origin, Rotation))
        return false;
    Controller.AimOrigin = Origin;
    Controller.AimRotation = Rotation;
    return true;
}

// While the gun is ready to shoot, the head turns onto its line: the eye
// then sees where a shot would go, and the body's turning brings gun and
// eye onto the target together.
void TurnHeadOntoGunLine(AAIController& Controller, const APawn& Pawn, const FAIOrder& Order, int32_t EyePitch)
{
    FAIInventorySide* Side = GAIInventorySide;
    if (!Side || !Pawn.Weapon || !Side->CurrentItemIdle(Controller))
        return;
    const float Now = Controller.Level ? Controller.Level->TimeSeconds : 0.0f;
    // The head holds still for half a shot interval after the trigger: with 0.2 seconds between
    // shots it starts following the gun again after 0.1 seconds.
    if (Now - Controller.LastTriggerTime <= 0.5f * Side->HeldWeaponShotInterval(Controller))
        return;
    // Without a point to look at, a point 1000 units ahead of the eye stands in for it; only its
    // distance from the muzzle is used below.
    const FVector Looked =
        Order.LookAt ? Order.LookPoint : Controller.EyeLocation + Controller.EyeDirection * 1000.0f;
    // The point on the gun's line as far from the muzzle as the looked-at point. Eye and muzzle
    // lie apart, so turning the eye to this point makes both lines meet at the target's distance
    // instead of merely running parallel.
    const FVector OnLine = Controller.AimOrigin +
                           RotatorToDirection(Controller.AimRotation) * (Looked - Controller.AimOrigin).Length();
    const FVector ToLine = OnLine - Controller.EyeLocation;
    const int32_t Dy = Wrap16(int64_t(YawOf(ToLine)) - YawOf(Controller.EyeDirection));
    const int32_t Dp = Wrap16(int64_t(PitchOf(ToLine)) - PitchOf(Controller.EyeDirection));
    FRotator& Head = Controller.ViewRotationOffset;
    if (Dy != 0)
    {
        // The wide limit applies only while the eye looks steeply up or down, beyond about 71
        // degrees. Otherwise the head stays within 3000 units, about 16 degrees, which is also the
        // bound TurnTowardsLook tests, so a head turned here while level isn't thrown back to 0 by
        // the next call.
        const int32_t Limit = std::abs(EyePitch) > 13000 ? 16000 : 3000;
        Head.Yaw = std::clamp(Head.Yaw + Dy, -Limit, Limit);
    }
    if (Dp != 0)
        Head.Pitch = std::clamp(Head.Pitch + Dp, -2000, 2000);
}

// Turns the controller's view towards LookVector with a rate proportional to the error, plus a
// lead for a moving target. The head's offset counts as already turned, so the body only makes up
// the rest. The result goes into ViewRotation; YawRate and PitchRate carry over to the next call.
void TurnTowardsLook(AAIController& Controller, APawn& Pawn, const FVector& MoveInput, float G, float Dt,
                     FAIOrder& Order, bool OnGun)
{
    FVector& Look = Controller.LookVector;
    const FRotator Own = Controller.msPosition.Rotation;
    // Both errors are taken before the head moves below, so a change of the head's offset enters
    // the body's error on the next call.
    int32_t P = Wrap16(int64_t(PitchOf(Look)) - Controller.ViewRotationOffset.Pitch - Own.Pitch);
    int32_t Y = Wrap16(int64_t(YawOf(Look)) - Controller.ViewRotationOffset.Yaw - Own.Yaw);

    // The head comes back once it is turned far while looking level.
    const int32_t EyePitch = Wrap16(PitchOf(Controller.EyeDirection));
    if (std::abs(Controller.ViewRotationOffset.Yaw) > 3000 && std::abs(EyePitch) <= 13000)
        Controller.ViewRotationOffset.Yaw = 0;
    if (OnGun)
        TurnHeadOntoGunLine(Controller, Pawn, Order, EyePitch);

    // The body leads the walk when the pawn moves faster than half its pace.
    int32_t F = 0;
    if (!MoveInput.IsNullVector() && G > Pawn.GroundSpeed * 0.5f)
    {
        // The body turns towards the walking direction by at most half a circle per second, 1638
        // units in a tick of 0.05 seconds. F is added to the yaw at the end, so it must come off
        // the look error here, or the same turn would be made twice: an error of 2000 leaves 362.
        F = Wrap16(int64_t(YawOf(MoveInput)) - Pawn.msPosition.Rotation.Yaw);
        const int32_t Limit = int32_t(32768.0f * Dt);
        F = std::clamp(F, -Limit, Limit);
        Y = Wrap16(int64_t(Y) - F);
    }

    float Ad = 0.0f, Ac = 0.0f;
    if (!Order.LookVelocity.IsNullVector())
    {
        // The aim error is worked out only while a moving target is being tracked and both angles
        // are within 100 units, about half a degree.
        if (std::abs(Y) < 100 && std::abs(P) < 100)
            ComputeAimError(Controller, false);
        const float Now = Controller.Level ? Controller.Level->TimeSeconds : 0.0f;
        const FVector Seen = Order.LookPoint + Order.LookVelocity * (Now - Order.PublishTime);
        // Where the target will be one second from now. The angle between this and its present
        // direction is its angular speed as seen from the eye; without that lead, a rate made from
        // the error alone would trail behind a moving target.
        const FVector Ahead = Seen + Order.LookVelocity - Controller.EyeLocation;
        const FVector Current = Seen - Controller.EyeLocation;
        Ad = 2.0f * float(Wrap16(int64_t(YawOf(Ahead)) - YawOf(Current)));
        Ac = 2.0f * float(Wrap16(int64_t(PitchOf(Ahead)) - PitchOf(Current)));
    }
    // The rate is four times the error per second, capped at half a circle per second. An error of
    // 1000 units gives 4000 units per second, or 200 units in a tick of 0.05 seconds.
    const float Vy = std::clamp(4.0f * float(Y) + Ad, -32768.0f, 32768.0f);
    const float Vp = std::clamp(4.0f * float(P) + Ac, -32768.0f, 32768.0f);
    const auto Approach = [Dt](float& Rate, float Wanted)
    {
        // A change of direction or a slow turn takes the wanted rate at once, so the view doesn't
        // swing on past its target. Only a faster turn in the same direction is eased, by at most
        // 6553 units per second in a tick of 0.01 seconds.
        if ((Rate < 0.0f) != (Wanted < 0.0f) || std::fabs(Rate) <= 1000.0f)
            Rate = Wanted;
        else
        {
            const float Step = 655360.0f * Dt;
            Rate = Rate + std::clamp(Wanted - Rate, -Step, Step);
        }
    };
    Approach(Controller.YawRate, Vy);
    Approach(Controller.PitchRate, Vp);
    const auto StepOf = [Dt](float Rate, int32_t Error, bool PitchStep)
    {
        // The conversion cuts off fractions, so a slow rate could leave the view short of its
        // target for good. Below 25 units of error a quarter of the error is the least step: an
        // error of 20 at a rate of 80 and a tick of 0.05 seconds gives 4, raised to 5.
        int32_t Step = int32_t(Rate * Dt);
        if (Rate < 0.0f)
        {
            Step = std::min(Step, -1);
            if (std::abs(Error) < 25)
                Step = std::min(Step, -std::abs(Error) / 4);
        }
        else
        {
            if (std::abs(Error) < 25)
                Step = std::max(Step, Error / 4);
            if (PitchStep && Rate > 0.0f)
                Step = std::max(Step, 1);
        }
        return Step;
    };
    Controller.ViewRotation.Yaw = Own.Yaw + StepOf(Controller.YawRate, Y, false) + F;
    Controller.ViewRotation.Pitch = Own.Pitch + StepOf(Controller.PitchRate, P, true);
}
} // namespace

// Null when the controller has no knowledge base or the knowledge base has no mesh; the functions
// below test for both at once.
UNavMesh* ControllerNavMesh(const AAIController& Controller)
{
    return Controller.KnowledgeBase ? Controller.KnowledgeBase->NavMesh : nullptr;
}

// One step of movement. Under the order's lock it picks the next point from the detours or the
// order's path, derives direction and speed, and writes DesiredAccel, CurrentSpeed, the aim and
// the view rotation. After that it raises PawnMove. Move false brakes the pawn, apart from a
// sprint or a jump under way, and skips the edge and crouch checks; Turn false leaves the view
// rotation alone.
void TickAILocomotion(AAIController& Controller, float Dt, bool Move, bool Turn)
{
    APawn* PawnPtr = Controller.Pawn;
    UAIKnowledgeBase* Kb = Controller.KnowledgeBase;
    if (!PawnPtr || !Kb || (Controller.AIFlags & AIFlag_Halted) || !GameIsPlaying(Controller))
        return;
    APawn& Pawn = *PawnPtr;
    // The first call only sends the starting action and sets the flag; walking begins with the
    // next call.
    if (!(Controller.AIFlags & AIFlag_LocomotionStarted))
    {
        Controller.AIFlags |= AIFlag_LocomotionStarted;
        SendChangeAction(&Controller, 381, true);
        return;
    }
    const bool Walking = InState(Controller, u"MercWalking");
    const float Now = Controller.Level ? Controller.Level->TimeSeconds : 0.0f;
    const FVector Here = Pawn.msPosition.Location;
    const float Radius = Pawn.GetCollisionRadius();
    // Speeds are divided by this below, so a pawn without a pace gets 1 instead of 0.
    const float GroundSpeed = Pawn.GroundSpeed > 0.0f ? Pawn.GroundSpeed : 1.0f;
    uint32_t& Requests = Controller.ActionRequests;
    {
        // Held to the end of this block, because the order's points, speed and look are both read
        // and changed here. UpdateCrouchZone, UpdateJumpEdge and UpdateWallEdge touch the order
        // without locking and rely on this lock.
        plat::ScopeLock Lock(*Kb->OrderLock);
        FAIOrder& Order = Kb->Order;
        if (Move && Walking)
        {
            // These run before the look and the next point are chosen, because they may replace
            // the order's direction or insert a detour that this same tick must follow. When the
            // jump check leaves the walking state, the tick ends without a PawnMove event.
            UpdateCrouchZone(Controller);
            UpdateJumpEdge(Controller);
            UpdateWallEdge(Controller);
            if (!InState(Controller, u"MercWalking")) // jumped
                return;
        }

        // What to look along: the order's direction, or the looked-at
        // target where it will be now.
        if ((Requests & AIRequest::GrabDownLatch) || Order.LookVelocity.IsNullVector())
            Controller.LookVector = Order.Direction;
        else
        {
            // The order's look point is as old as its publishing time, so it is moved on by its
            // velocity: 0.2 seconds at 300 units per second puts it 60 units further. While
            // GrabDownLatch is set, the order's direction wins even over a moving target, since
            // the body must face the edge.
            Controller.LookVector =
                Order.LookPoint + Order.LookVelocity * (Now - Order.PublishTime) - Controller.EyeLocation;
            Controller.LookAwayTime = 0.0f;
        }

        // The current and the next point: detour points first, then the
        // order's path.
        bool HasNext = false, HasAfter = false;
        FVector Previous, Next, After;
        auto& Detours = Controller.DetourPoints;
        if (!Detours.empty())
        {
            // Squared distances: a walking pawn must come within 10 units of a detour point, in
            // other states about 17 units are enough.
            const float ReachSq = Walking ? 100.0f : 300.0f;
            if (DistSqXY(Here, Detours.front()) < ReachSq)
            {
                Detours.erase(Detours.begin());
                if (Detours.empty() && Walking)
                    Controller.PathFlags |= AIPathFlag_DetoursRanOut;
            }
        }
        auto& Points = Order.PathPoints;
        if (!Detours.empty())
        {
            Previous = Here;
            Next = Detours.front();
            HasNext = true;
        }
        else if (Points.size() == 1)
        {
            // A single point is the last one left. Once the order is reached it is dropped, so the
            // pawn stops steering for it.
            if (Order.Reached)
                Points.clear();
            else
            {
                Previous = Here;
                Next = Points[0];
                HasNext = true;
            }
        }
        else if (Points.size() >= 2)
        {
            if (Walking)
            {
                // Two points less than 10 units apart give no usable direction, so the first one
                // goes.
                if (DistSqXY(Points[0], Points[1]) < 100.0f)
                    Points.erase(Points.begin());
                if (Points.size() >= 2)
                {
                    // D is the distance to the segment's end, E the distance to the segment as a
                    // whole. D no larger than E means that the end is its nearest part, so the
                    // pawn has come to it or gone past. The height test keeps a point on another
                    // floor from counting as reached.
                    const float D = DistXY(Here, Points[1]);
                    const float E = DistanceToSegment(Here, Points[0], Points[1]);
                    if (D <= E && std::fabs(Here.Z - Points[1].Z) < Pawn.GetCollisionHeight())
                    {
                        if (DistXY(Points[0], Points[1]) > D)
                            Points.erase(Points.begin());
                    }
                    else
                        // Looking ahead: the pawn already stands by the
                        // following segment.
                        while (Points.size() > 2)
                        {
                            // A following segment is taken up early when it is no further off than
                            // the present end point, at most 5 units further than the present
                            // segment, and within 1.5 radii. D and E keep their values from the
                            // first segment through the whole loop.
                            const float A = ScaledSegmentDistance(Pawn, Points[1], Points[2], Points[1].Z);
                            if ((A <= D || A < 10.0f) && A <= E + 5.0f && A < 1.5f * Radius)
                                Points.erase(Points.begin());
                            else
                                break;
                        }
                }
            }
            if (Points.size() >= 2)
            {
                // Points[0] is where the present segment starts, so the pawn steers for Points[1];
                // Previous serves only to measure how far it has strayed from the segment.
                Previous = Points[0];
                Next = Points[1];
                HasNext = true;
                if (Points.size() > 2)
                {
                    After = Points[2];
                    HasAfter = true;
                }
            }
            else if (Points.size() == 1)
            {
                Previous = Here;
                Next = Points[0];
                HasNext = true;
            }
        }
        if (HasNext && Order.Speed == 0.0f && Detours.empty())
            HasNext = false; // an order without speed stands

        // Sprint requests.
        if (InState(Controller, u"MercWalking") || InState(Controller, u"MercSprint"))
        {
            // 65536 is larger than any wrapped angle, so without a next point the pawn never
            // counts as facing it.
            const int32_t YawToNext =
                HasNext ? std::abs(Wrap16(int64_t(YawOf(Next - Here)) - Pawn.msPosition.Rotation.Yaw)) : 65536;
            // A sprint needs a straight run: the next point within 910 units of yaw, about 5
            // degrees, a segment longer than 600 units and more than 200 units still to go.
            if (NPCTunedValue(Pawn, 19) != 0.0f && Order.Mode == 0 && !IsCrouched(&Pawn) && Points.size() >= 2 &&
                YawToNext < 910 && DistXY(Points[0], Points[1]) > 600.0f && DistXY(Here, Next) > 200.0f)
                Requests |= AIRequest::Sprint;
            if (Order.Mode == 11 && Points.size() > 2 && (YawToNext > 910 || DistXY(Here, Next) < 50.0f))
                Requests &= ~AIRequest::Sprint;
        }

        // Speed: a slow-down eases in, a speed-up applies at once.
        float G = Order.Speed;
        // A detour must be walked even when the order itself stands, so it brings its own speed of
        // two thirds of the pace.
        if (G == 0.0f && !Detours.empty())
            G = GroundSpeed * 0.6666667f;
        // Example: slowing from 400 to 0 in a tick of 0.05 seconds gives 380 here; the easing
        // further down can then bring it closer still to the old speed.
        if (G < Controller.CurrentSpeed)
            G = Controller.CurrentSpeed + std::min(Dt, 1.0f) * (G - Controller.CurrentSpeed);

        if (HasNext)
        {
            FVector D = Next - Here;
            if (Controller.LookVector.IsNullVector())
                Controller.LookVector = SafeUnit(Flat(D));
            const float GoalDistance = DistXY(Here, Order.Goal);
            if (Points.size() < 5 && Detours.empty())
            {
                // Near the end of the path the speed above 200 falls with the square of the
                // distance: 400 at 50 units from the goal becomes 200 + 200 x 0.25 = 250. Within 3
                // units the pawn stops.
                if ((Here - Order.Goal).Length() < 3.0f)
                    G = 0.0f;
                else if (GoalDistance < 100.0f && G > 200.0f)
                    G = 200.0f + (G - 200.0f) * (GoalDistance / 100.0f) * (GoalDistance / 100.0f);
            }
            // Corner cutting towards the point after the next one.
            const float NextDistance = DistXY(Here, Next);
            if (HasAfter && Detours.empty() && NextDistance < 200.0f)
            {
                // The corner's inner angle as seen from the next point: straight on is 32768, and
                // below 20000, about 110 degrees, the turn is sharp enough to hold the speed down
                // to 200.
                const int32_t C = Wrap16(int64_t(YawOf(After - Next)) - YawOf(Here - Next));
                if (NextDistance < 100.0f)
                {
                    // The direction blends from the next point to the one after it. At 60 units it
                    // is 0.6 of the first and 0.4 of the second, so the pawn rounds the corner
                    // instead of turning on the spot.
                    const float S = NextDistance * 0.01f;
                    D = SafeUnit(Flat(D)) * S + SafeUnit(Flat(After - Here)) * (1.0f - S);
                }
                if (std::abs(C) < 20000 && G >= 200.0f)
                    G = 200.0f;
            }
            Controller.MoveDirection = SafeUnit(D);
            // RejoinPath replaces the order's points, but this tick's direction is already set;
            // the new points steer from the next tick on.
            if (Detours.empty() && Walking && ScaledSegmentDistance(Pawn, Previous, Next, Previous.Z) > 1.5f * Radius)
                RejoinPath(Controller);
        }
        else
        {
            // The zero speed is written back into the order, so the pawn stands until the order is
            // given a speed again.
            Controller.MoveDirection = FVector();
            Order.Speed = 0.0f;
            G = 0.0f;
        }
        if (Controller.LookVector.IsNullVector())
            Controller.LookVector = Controller.EyeDirection;
        if (!Move)
            G = 0.0f;
        // Inside about 0.7 of the radius in the plane; a radius of 40 gives about 28 units.
        const bool CloseToGoal = DistSqXY(Here, Order.Goal) < Radius * Radius * 0.5f;

        // A ladder's portal: the body faces the way through before it goes.
        Requests &= ~AIRequest::DirUp;
        if (!Controller.PortalPoint.IsNullVector() && DistXY(Here, Controller.PortalPoint) < Radius)
        {
            Controller.LookVector = Controller.MoveDirection;
            if (Wrap16(int64_t(Controller.msPosition.Rotation.Yaw) - YawOf(Controller.MoveDirection)) > 100)
                G = 0.0f;
            Requests |= AIRequest::DirUp;
        }

        // The move input.
        FVector& M = Controller.DesiredAccel;
        if (Requests & AIRequest::Sprint)
        {
            // A sprint always runs at full pace and skips the easing and the stuck handling below.
            // Without a direction it goes where the pawn faces.
            M = Controller.MoveDirection.IsNullVector() ? RotatorToDirection(Pawn.msPosition.Rotation)
                                                        : Controller.MoveDirection;
            G = GroundSpeed;
        }
        else if (InState(Controller, u"MercInTheAir"))
        {
            // In the air the pawn steers along its look, and a stuck state from before the jump no
            // longer applies.
            Controller.DetourGoal = FVector();
            Controller.DetourTimer = 0.0f;
            M = Controller.LookVector * GroundSpeed;
            G = GroundSpeed;
        }
        else
        {
            // DetourGoal marks the place where the pawn got stuck, and a null vector means that it
            // isn't. Getting more than 100 units away, or having no wish to move, ends the stuck
            // state.
            if (!Controller.DetourGoal.IsNullVector() &&
                ((Controller.DetourGoal - Here).Length() > 100.0f || G == 0.0f))
            {
                Controller.DetourGoal = FVector();
                Controller.DetourTimer = 0.0f;
            }
            if (Controller.DetourGoal.IsNullVector())
            {
                // The speed closes a part of the gap in each tick, a fifth at 0.05 seconds: from 0
                // towards 400 it reaches 80. Near the goal it drops to 0 without easing.
                G = CloseToGoal ? 0.0f
                                : Controller.CurrentSpeed + (G - Controller.CurrentSpeed) * std::min(4.0f * Dt, 1.0f);
                if (M.Length() > 1.0f)
                    M = SafeUnit(M);
                // The move input is a fraction of the pace, so its length is 1 at full ground
                // speed.
                const FVector W = Controller.MoveDirection * (G / GroundSpeed);
                // Only a strong reversal is blended. With the old input (1,0) and the wanted
                // (-1,0), a tick of 0.05 seconds gives (0.9,0); once the two oppose each other by
                // no more than 0.5, the wanted input is taken whole.
                if (Dot(Flat(W), Flat(M)) < -0.5f)
                {
                    // A reversal turns the input round gradually.
                    const float C = std::min(Dt, 1.0f);
                    M = M * (1.0f - C) + W * C;
                    if (Dot(Flat(W), Flat(M)) >= 0.0f)
                        G = 0.0f;
                }
                else
                    M = W;
            }
            else if (Walking)
            {
                // While stuck the pawn pushes on at half the input, and the time spent so counts
                // towards the next detour.
                M = Controller.MoveDirection * (G / (2.0f * GroundSpeed));
                Controller.DetourTimer += Dt;
                if (Controller.DetourTimer > 3.0f)
                    PlanStuckDetour(Controller, *Kb, Pawn);
            }
        }
        Controller.CurrentSpeed = G;

        // Counts how long the eye has looked 45 degrees or more away from the walking direction; a
        // standing pawn sets it back to 0.
        if (!Controller.MoveDirection.IsNullVector() &&
            std::abs(Wrap16(int64_t(YawOf(Controller.EyeDirection)) - YawOf(Controller.MoveDirection))) >= 8193)
            Controller.LookAwayTime += Dt;
        else
            Controller.LookAwayTime = 0.0f;

        // The aim leaves from the held gun's muzzle along the gun: on a
        // posed body the gun hangs on its hand and lags the eye while the
        // body turns, which holds the combat tick's fire. Else the eye aims.
        const bool OnGun = AimAlongHeldGun(Controller);
        if (!OnGun)
        {
            Controller.AimOrigin = Controller.EyeLocation;
            Controller.AimRotation = Controller.EyeDirection.ToRotator();
        }

        if (Turn)
            TurnTowardsLook(Controller, Pawn, M, G, Dt, Order, OnGun);

        if (CloseToGoal && Wrap16(int64_t(Controller.ViewRotationOffset.Yaw) + Controller.msPosition.Rotation.Yaw -
                                  YawOf(Controller.LookVector)) < 100)
            Order.Reached = 1;
    }
    // Raised after the block above has let go of its lock, so the handler doesn't run under the
    // lock taken here.
    FStateEventArgs Args;
    Args.DeltaTime = Dt;
    RaiseStateEvent(&Controller, EStateEvent::PawnMove, Args);
}

// Finds the middle of the edge where the pawn passes between floor and ladder, and whether the
// ladder leads up from there. The point is cleared first, so a null vector tells TickAILocomotion
// that there is no portal.
void UpdatePortalPoint(AAIController& Controller)
{
    Controller.PortalPoint = FVector();
    UNavMesh* Mesh = ControllerNavMesh(Controller);
    UAIKnowledgeBase* Kb = Controller.KnowledgeBase;
    if (!Mesh || !Kb || !Mesh->IsValidTriangle(Controller.NavTriangle))
        return;
    const bool OnLadder = InState(Controller, u"OnLadder");
    const auto SetUpwards = [&](int32_t Triangle, int32_t Corner)
    {
        // The ladder triangle's centre lying above the edge's corner means that the climb goes up
        // from this edge.
        if (Mesh->Triangles[Triangle].Center.Z > Mesh->Vertices[Corner].Z)
            Controller.PathFlags |= AIPathFlag_PortalUpwards;
        else
            Controller.PathFlags &= ~AIPathFlag_PortalUpwards;
    };
    const FNavTriangle& Here = Mesh->Triangles[Controller.NavTriangle];
    if ((Here.Flags & NavTriFlag::Ladder) && !OnLadder)
    {
        for (int32_t Edge = 0; Edge < 3; ++Edge)
        {
            // The pawn stands on a ladder triangle without climbing, so the portal is an edge
            // shared with plain floor. The loop doesn't stop at the first, so with several such
            // edges the last one counts.
            const int32_t Other = Here.Neighbour[Edge];
            if (Mesh->IsValidTriangle(Other) && !(Mesh->Triangles[Other].Flags & NavTriFlag::Ladder))
            {
                Controller.PortalPoint = EdgeMiddle(*Mesh, Controller.NavTriangle, Edge);
                SetUpwards(Controller.NavTriangle, Here.Vertex[Edge]);
            }
        }
        return;
    }
    const std::vector<int32_t>& Path = Kb->Order.Path;
    if (Path.size() < 2)
        return;
    int32_t From = PositionInPath(Path, Controller.NavTriangle);
    // Off the ladder the search starts one triangle back, so that a step onto the ladder which the
    // pawn is just making is still found. A pawn outside the path searches from the start.
    From = From < 0 ? 0 : std::max(0, From - (OnLadder ? 0 : 1));
    for (size_t I = size_t(From); I + 1 < Path.size(); ++I)
    {
        const int32_t A = Path[I], B = Path[I + 1];
        if (!Mesh->IsValidTriangle(A) || !Mesh->IsValidTriangle(B))
            continue;
        // Only the first step from floor to ladder along the path counts.
        if (!(Mesh->Triangles[A].Flags & NavTriFlag::Ladder) && (Mesh->Triangles[B].Flags & NavTriFlag::Ladder))
        {
            int32_t V0 = -1, V1 = -1;
            if (!FindSharedEdge(*Mesh, A, B, V0, V1))
                continue;
            Controller.PortalPoint = (Mesh->Vertices[V0] + Mesh->Vertices[V1]) * 0.5f;
            SetUpwards(B, V0);
            return;
        }
    }
}

// Brings a pawn that strayed back onto its order's path by way of the nearest path triangle, then
// smooths new points from where it stands. On a failed search the order keeps its old path and
// points.
void RejoinPath(AAIController& Controller)
{
    UAIKnowledgeBase* Kb = Controller.KnowledgeBase;
    UNavMesh* Mesh = ControllerNavMesh(Controller);
    APawn* Pawn = Controller.Pawn;
    const float Now = Controller.Level ? Controller.Level->TimeSeconds : 0.0f;
    // A detour under way goes first, and for 2.5 seconds after a bump the path is left as it is.
    if (!Kb || !Mesh || !Pawn || !InState(Controller, u"MercWalking") || !Controller.DetourPoints.empty() ||
        Now - Controller.LastBumpTime < 2.5f || !Mesh->IsValidTriangle(Controller.NavTriangle))
        return;
    // TickAILocomotion already holds this lock when it calls here, so the lock must let the same
    // thread enter twice.
    plat::ScopeLock Lock(*Kb->OrderLock);
    FAIOrder& Order = Kb->Order;
    if (Order.Path.empty())
        return;
    FNavRuntimeScope Scope(*Mesh);
    const FVector From = Mesh->Triangles[Controller.NavTriangle].Center;
    size_t Best = 0;
    float BestDistance = -1.0f;
    for (size_t I = 0; I < Order.Path.size(); ++I)
    {
        // Triangles that aren't valid are passed over; BestDistance stays negative when none is
        // left. On a tie the earlier triangle stays.
        if (!Mesh->IsValidTriangle(Order.Path[I]))
            continue;
        const float Distance = (Mesh->Triangles[Order.Path[I]].Center - From).SizeSquared();
        if (BestDistance < 0.0f || Distance < BestDistance)
        {
            BestDistance = Distance;
            Best = I;
        }
    }
    if (BestDistance < 0.0f)
        return;
    if (Order.Path[Best] == Controller.NavTriangle)
        Order.Path.erase(Order.Path.begin(), Order.Path.begin() + std::ptrdiff_t(Best));
    else
    {
        TArray<int32_t> Found;
        if (FindTrianglePath(*Mesh, Kb->PublishedCostMap, 0, Controller.NavTriangle, Order.Path[Best], &Found, nullptr,
                             -1, 0.0f) < 0.0f ||
            Found.Num() == 0)
            return;
        // The found way ends with the triangle where the old path goes on, so its last entry is
        // left out. Found 7, 8, 3 and the path 1, 2, 3, 4 join to 7, 8, 3, 4.
        std::vector<int32_t> Joined(Found.begin(), Found.end() - 1);
        Joined.insert(Joined.end(), Order.Path.begin() + std::ptrdiff_t(Best), Order.Path.end());
        Order.Path = std::move(Joined);
    }
    // The points end at the centre of the next macro node's triangle when the order has a valid
    // one, otherwise at the goal itself.
    FVector End = Order.Goal;
    if (Order.PathNextMacroNode >= 0 && Order.PathNextMacroNode < Mesh->MacroNodes.Num() &&
        Mesh->IsValidTriangle(Mesh->MacroNodes[Order.PathNextMacroNode].Triangle))
        End = Mesh->Triangles[Mesh->MacroNodes[Order.PathNextMacroNode].Triangle].Center;
    TArray<int32_t> Corridor;
    for (int32_t Triangle : Order.Path)
        Corridor.AddItem(Triangle);
    TArray<FVector> Points;
    SmoothNavPath(Corridor, Pawn->msPosition.Location, Points, *Mesh, End);
    Order.PathPoints.assign(Points.begin(), Points.end());
}

// Crouches the pawn in or near crouch triangles and lets it stand again outside them. The pawn's
// own triangle and its neighbours are checked first, then the path ahead, so it is down before it
// reaches the low place.
void UpdateCrouchZone(AAIController& Controller)
{
    UAIKnowledgeBase* Kb = Controller.KnowledgeBase;
    UNavMesh* Mesh = ControllerNavMesh(Controller);
    APawn* Pawn = Controller.Pawn;
    if (!Kb || !Mesh || !Pawn || !InState(Controller, u"MercWalking") || !Mesh->IsValidTriangle(Controller.NavTriangle))
        return;
    const FVector Here = Pawn->msPosition.Location;
    const FNavTriangle& T = Mesh->Triangles[Controller.NavTriangle];
    const auto Crouch = [&](int32_t Triangle)
    { return Mesh->IsValidTriangle(Triangle) && (Mesh->Triangles[Triangle].Flags & NavTriFlag::Crouch); };
    bool InZone = (T.Flags & NavTriFlag::Crouch) != 0;
    for (int32_t Edge = 0; !InZone && Edge < 3; ++Edge)
        if (Crouch(T.Neighbour[Edge]))
        {
            const FVector A = Mesh->Vertices[T.Vertex[Edge]], B = Mesh->Vertices[T.Vertex[(Edge + 1) % 3]];
            InZone = DistanceToSegmentXY(Here, A, B) < Pawn->GetCollisionRadius();
            break; // only the first such edge counts
        }
    const FAIOrder& Order = Kb->Order;
    if (!InZone && !Order.PathPoints.empty() && !Order.Path.empty())
    {
        if (Crouch(Order.Path[0]))
            InZone = true;
        const int32_t Start = std::max(0, PositionInPath(Order.Path, Controller.NavTriangle));
        // Starts at 1 at the least, because each step looks at the edge shared with the triangle
        // before it. A crouch triangle counts once its entry edge is within 90 units.
        for (size_t I = size_t(std::max(Start, 1)); !InZone && I < Order.Path.size(); ++I)
        {
            int32_t V0 = -1, V1 = -1;
            if (Crouch(Order.Path[I]) && FindSharedEdge(*Mesh, Order.Path[I - 1], Order.Path[I], V0, V1))
                InZone = DistanceToSegmentXY(Here, Mesh->Vertices[V0], Mesh->Vertices[V1]) < 90.0f;
        }
    }
    // An order already reached counts as outside the zone, so the pawn gets up if it can. Where it
    // can't stand, it stays crouched and the next call tries again.
    if (InZone && !Order.Reached)
    {
        if (!IsCrouched(Pawn))
            SendChangeAction(&Controller, 2);
    }
    else if (IsCrouched(Pawn) && CanStand(Pawn))
        SendChangeAction(&Controller, 1);
}

// Looks along the path for the next ledge to jump onto, turns the pawn to face it and starts the
// jump within 60 units. Repeated tries that don't get it up lead to a short step back.
void UpdateJumpEdge(AAIController& Controller)
{
    UAIKnowledgeBase* Kb = Controller.KnowledgeBase;
    UNavMesh* Mesh = ControllerNavMesh(Controller);
    APawn* Pawn = Controller.Pawn;
    if (!Kb || !Mesh || !Pawn || !Mesh->IsValidTriangle(Controller.NavTriangle))
        return;
    FAIOrder& Order = Kb->Order;
    const bool OnJumpEdge = (Mesh->Triangles[Controller.NavTriangle].Flags & NavTriFlag::JumpUp) != 0;
    // A detour under way holds back the jump, unless the pawn already stands on a jump triangle.
    if (!(OnJumpEdge || Controller.DetourPoints.empty()) || Order.PathPoints.empty())
        return;
    const FVector Here = Pawn->msPosition.Location;
    const int32_t Position = PositionInPath(Order.Path, Controller.NavTriangle);
    int32_t Found = -1;
    for (size_t I = size_t(Position < 0 ? 1 : Position + 1); I < Order.Path.size(); ++I)
    {
        const int32_t Index = Order.Path[I];
        if (!Mesh->IsValidTriangle(Index))
            continue;
        const FNavTriangle& T = Mesh->Triangles[Index];
        // The triangle must lie above the pawn, be entered from the path across its edge 0, and
        // have that edge in front of the present movement. Starting at index 1 or later keeps the
        // look at the previous triangle within the path.
        if ((T.Flags & NavTriFlag::JumpUp) && T.Center.Z > Here.Z && I > 0 && T.Neighbour[0] == Order.Path[I - 1] &&
            Dot(Flat(Controller.MoveDirection), Flat(EdgeMiddle(*Mesh, Index, 0) - Here)) > 0.0f)
        {
            Found = Index;
            break;
        }
    }
    if (Found < 0)
        return;
    const FNavTriangle& T = Mesh->Triangles[Found];
    const FVector V0 = Mesh->Vertices[T.Vertex[0]], V1 = Mesh->Vertices[T.Vertex[1]];
    const float E = DistanceToSegmentXY(Here, V0, V1);
    if (E < 200.0f)
    {
        // The edge turned by a right angle in the plane: an edge along (100,0) gives (0,-1). The
        // look velocity is cleared because TickAILocomotion would otherwise follow the moving
        // target instead of this direction.
        Order.Direction = SafeUnit(FVector((V1 - V0).Y, -(V1 - V0).X, 0.0f));
        Order.LookVelocity = FVector();
    }
    else
        Controller.JumpEdgeTries = 0;
    // Two tries are allowed: the counter goes to 1 and then 2, and the next call within 200 units
    // sets a detour point 10 units back. Moving 200 units or more away from the edge clears the
    // count.
    if (Controller.JumpEdgeTries > 1 && Controller.DetourPoints.empty())
    {
        Controller.DetourPoints.insert(Controller.DetourPoints.begin(), Here - Controller.MoveDirection * 10.0f);
        Controller.JumpEdgeTries = 0;
    }
    else if (E < 60.0f)
    {
        ++Controller.JumpEdgeTries;
        if (IsCrouched(Pawn) && !CanStand(Pawn))
            return;
        // The jump needs the full pace and a standing pawn. The change of state makes
        // TickAILocomotion end its tick, and leftover detour points are dropped because they
        // belong to the place before the jump.
        Order.Speed = Pawn->GroundSpeed;
        if (IsCrouched(Pawn))
            SendChangeAction(&Controller, 1);
        SendChangeAction(&Controller, 18);
        SendChangeState(&Controller, u"MercInTheAir");
        Controller.DetourPoints.clear();
    }
}

// Finds a wall edge near a crouching place, turns the pawn along its normal and asks for the grab
// with GrabDownLatch.
void UpdateWallEdge(AAIController& Controller)
{
    // Cleared before any test, so the request lasts only as long as the conditions below hold in
    // each call.
    Controller.ActionRequests &= ~AIRequest::GrabDownLatch;
    UAIKnowledgeBase* Kb = Controller.KnowledgeBase;
    UNavMesh* Mesh = ControllerNavMesh(Controller);
    APawn* Pawn = Controller.Pawn;
    if (!Kb || !Mesh || !Pawn || !Mesh->IsValidTriangle(Controller.NavTriangle) ||
        !(Mesh->Triangles[Controller.NavTriangle].Flags & NavTriFlag::Crouch))
        return;
    FAIOrder& Order = Kb->Order;
    // With two or more detour points left the pawn is off its path, so the edge is searched for
    // among the neighbouring triangles instead of along the path.
    const bool Walk = Controller.DetourPoints.size() >= 2;
    int32_t Found = -1;
    if (!Walk)
    {
        if (Order.PathPoints.empty())
            return;
        const int32_t Start = std::max(0, PositionInPath(Order.Path, Controller.NavTriangle));
        // Looks at no more than ten triangles of the path, counted from the pawn's own.
        for (size_t I = size_t(Start); I < Order.Path.size() && I < size_t(Start) + 10; ++I)
            if (Mesh->IsValidTriangle(Order.Path[I]) && (Mesh->Triangles[Order.Path[I]].Flags & NavTriFlag::WallEdge))
            {
                Found = Order.Path[I];
                break;
            }
    }
    else
    {
        // Breadth-first through the crouch zone.
        std::vector<uint8_t> Seen(size_t(Mesh->NumTriangles()), 0);
        std::deque<int32_t> Open{Controller.NavTriangle};
        Seen[size_t(Controller.NavTriangle)] = 1;
        while (!Open.empty() && Found < 0)
        {
            const int32_t At = Open.front();
            Open.pop_front();
            for (int32_t Other : Mesh->Triangles[At].Neighbour)
            {
                if (!Mesh->IsValidTriangle(Other) || Seen[size_t(Other)])
                    continue;
                // Marked when first seen, so no triangle is queued twice. The search spreads only
                // through crouch triangles and so finds the wall edge the fewest steps away.
                Seen[size_t(Other)] = 1;
                const int32_t Flags = Mesh->Triangles[Other].Flags;
                if (Flags & NavTriFlag::WallEdge)
                {
                    Found = Other;
                    break;
                }
                if (Flags & NavTriFlag::Crouch)
                    Open.push_back(Other);
            }
        }
    }
    if (Found < 0)
        return;
    const FNavTriangle& T = Mesh->Triangles[Found];
    const FVector V0 = Mesh->Vertices[T.Vertex[0]], V1 = Mesh->Vertices[T.Vertex[1]];
    const FVector Here = Pawn->msPosition.Location;
    const float P = DistanceToSegment(Here, V0, V1);
    const FVector N = SafeUnit(FVector((V1 - V0).Y, -(V1 - V0).X, 0.0f));
    // Leaving the edge's surroundings gives the pawn its full number of tries again.
    if (P >= 200.0f)
    {
        Controller.EdgeFaceTries = 0;
        return;
    }
    Order.Direction = N;
    if (!Walk && (P >= 71.0f || N.IsNullVector()))
        return;
    if (Controller.EdgeFaceTries < 30)
    {
        // The grab is asked for only while the body faces within 45 degrees of the edge's normal;
        // calls that are still turning don't use up a try.
        if (std::abs(Wrap16(int64_t(Controller.msPosition.Rotation.Yaw) - YawOf(N))) <= 8192)
        {
            Controller.ActionRequests |= AIRequest::GrabDownLatch;
            ++Controller.EdgeFaceTries;
        }
    }
    else if (Controller.DetourPoints.empty())
    {
        // After 30 requests without success the pawn backs off 100 units against its movement and
        // the tries start again.
        Controller.DetourPoints.insert(Controller.DetourPoints.begin(), Here - Controller.MoveDirection * 100.0f);
        Controller.EdgeFaceTries = 0;
    }
}
