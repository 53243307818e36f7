/*
 * Finds the lowest detection ring that holds a living spy or a listed object, and raises alerts
 * for it. Both DetectPawnsInRings overloads end in DetectInRings, which walks the spies first,
 * then the objects, and then decides on the alert. LastDetected, LastDetectedRing and
 * LastRingAlertTime on the detector, and DetectedTime on each spy, carry the result from one pass
 * to the next, so they are compared before they are overwritten. Statistics, AI reports and the
 * spy's speed test go through GDetectionHooks, whose rows may be null.
 */
#include "pawn/core/DetectionRings.h"

#include "engine/actor/ActorSounds.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/level/ActorKinds.h"
#include "engine/level/Level.h"
#include "engine/level/LevelActorLists.h"
#include "object/script/ScriptEvents.h"
#include "pawn/core/PawnClasses.h"
#include "pawn/core/PawnLimbs.h"

#include <algorithm>
#include <cstring>

namespace
{
// A spy found again this soon after it left the rings was only passing.
constexpr float BriefDetectionSeconds = 3.0f;
// A pawn still in the rings this long is detected anew.
constexpr float RedetectionSeconds = 10.0f;

float SquaredDistance(const FVector& A, const FVector& B)
{
    return (A - B).SizeSquared();
}

// Squares are compared to spare a root. The test is strict: with radius 200 a point at distance
// 199 is held and one at exactly 200 is not.
bool RingHolds(const APawn& Detector, int32_t Ring, float DistanceSquared)
{
    const float Radius = float(Detector.RingRadii[Ring]);
    return Radius * Radius > DistanceSquared;
}

// Tells the detector's client which ring fired (the ring count: none).
void TellClientOfRing(APawn& Detector, int32_t Ring)
{
    UFunction* Function = LookupScriptEvent(&Detector, FName(u"clientFindSpy"));
    if (!Function)
        return;
    // The block is zeroed and at least four bytes long, so the copy of Ring fits even if the
    // script function declares a smaller block. Ring is written at offset 0, as its first
    // parameter.
    TArray<uint8_t> Block;
    Block.AddZeroed(std::max<int32_t>(Function->ParamBlockSize, int32_t(sizeof(Ring))));
    std::memcpy(Block.GetData(), &Ring, sizeof(Ring));
    Detector.CallScriptFunction(Function, Block.GetData(), 0);
}

// A computer's detector (a computer-controlled pawn with its controller)
// reports to the AI instead of a client.
bool IsComputerDetector(const APawn& Detector)
{
    // A computer pawn without a controller does not count as one, so DetectInRings handles it like
    // a human's detector.
    return Detector.Controller && IsNPCPawn(&Detector);
}

void CountStatistic(AController* Controller, int32_t Group, int32_t N)
{
    if (Controller && GDetectionHooks.CountStatistic)
        GDetectionHooks.CountStatistic(Controller, Group, N);
}

void DetectInRings(APawn& Detector, TArray<APawn*>* Found, const TArray<AActor*>* Objects);
} // namespace

FDetectionHooks GDetectionHooks;

void DetectPawnsInRings(APawn& Detector, TArray<APawn*>* Found, const TArray<AActor*>* Objects)
{
    DetectInRings(Detector, Found, Objects);
}

void DetectPawnsInRings(APawn& Detector, TArray<APawn*>* Found, int32_t ObjectList)
{
    ULevel* Level = Detector.OwningLevel;
    // Without a level or with a list number out of range the pass still runs, but without objects.
    // Otherwise the lock lasts until the pass returns, because DetectInRings walks the list itself
    // and not a copy.
    if (!Level || ObjectList < 0 || ObjectList >= LevelActorListCount)
    {
        DetectInRings(Detector, Found, nullptr);
        return;
    }
    FListIterationLock Lock(Level->Actors, ObjectList);
    DetectInRings(Detector, Found, &Level->Actors[ObjectList].Actors);
}

namespace
{
void DetectInRings(APawn& Detector, TArray<APawn*>* Found, const TArray<AActor*>* Objects)
{
    // Found is emptied before the health test, so a dead detector hands back no spies from an
    // earlier pass. Its LastDetected and LastDetectedRing stay as they were.
    if (Found)
        Found->Empty();
    if (Detector.Health <= 0)
        return;
    ULevel* Level = Detector.OwningLevel;
    const int32_t RingCount = Detector.RingRadii.Num();
    const float Now = Detector.LevelTimeSeconds();
    const FVector& Centre = Detector.msPosition.Location;
    // Best starts at the ring count, meaning none, and can only fall. Nearest is set together with
    // it, so it is null exactly while Best equals RingCount.
    int32_t Best = RingCount;
    AActor* Nearest = nullptr;

    if (Level)
    {
        FListIterationLock Lock(Level->Actors, ActorList_Pawns);
        for (AActor* Actor : Level->Actors[ActorList_Pawns].Actors)
        {
            auto* Spy = Cast<APawnSpy>(Actor);
            if (!Spy || Spy->Health <= 0 || Spy->IsBeingDeleted())
                continue;
            const float Distance = SquaredDistance(Spy->msPosition.Location, Centre);
            // Only rings below Best are tried, so a hit ends the loop and a spy is added at most
            // once. With radii 200, 500 and 1000 a spy at 300 takes ring 1; a later one at 400 is
            // tried against ring 0 alone and is not added to Found.
            for (int32_t Ring = 0; Ring < RingCount && Ring < Best; ++Ring)
            {
                if (!RingHolds(Detector, Ring, Distance))
                    continue;
                Best = Ring;
                Nearest = Spy;
                if (Found)
                    Found->AddItem(Spy);
                // Zero means not detected, so the time is set on the first find and kept while the
                // spy stays inside.
                if (Spy->DetectedTime == 0.0f)
                    Spy->DetectedTime = Now;
            }
            // Left the rings (and no spy of this pass is inside one): its
            // detection ends; a quick escape scores the spy's evasion.
            if (!Nearest && Spy->DetectedTime > 0.0f)
            {
                if (Now - Spy->DetectedTime < BriefDetectionSeconds)
                    CountStatistic(Spy->Controller, StatisticGroupC, 14);
                Spy->DetectedTime = 0.0f;
            }
        }
    }
    bool bFromObjects = false;
    if (Objects)
    {
        for (AActor* Object : *Objects)
        {
            if (!Object)
                continue;
            const float Distance = SquaredDistance(Object->msPosition.Location, Centre);
            // Objects compete with the spies' result: one must lie in a strictly lower ring to
            // replace the spy found, and a tie leaves the spy.
            for (int32_t Ring = 0; Ring < RingCount && Ring < Best; ++Ring)
                if (RingHolds(Detector, Ring, Distance))
                {
                    Best = Ring;
                    Nearest = Object;
                    bFromObjects = true;
                }
        }
    }

    const bool bHuman = !IsComputerDetector(Detector);
    if (Best < RingCount)
    {
        // The interval and volume arrays are script data: a ring past either
        // one's end gives no alert.
        const bool bKnownRing = Best < Detector.RingIntervals.Num() && Best < Detector.RingBeepVolumes.Num();
        // All rings share LastRingAlertTime, but the wait is that of the ring found now: an
        // interval of 2 with scale 0.5 lets the next alert through after more than 1 second.
        if (bKnownRing && Now - Detector.LastRingAlertTime > Detector.RingIntervals[Best] * Detector.RingIntervalScale)
        {
            Detector.LastRingAlertTime = Now;
            Detector.fVolumeForBeep = Detector.RingBeepVolumes[Best];
            SendSoundToListeners(&Detector, 0, &Detector, Detector.BeepSound);
            // This is checked only when an alert goes out. A spy found at 5 and still inside at an
            // alert at 16 is counted and its time becomes 16, so leaving at 18 counts as a brief
            // detection again.
            if (auto* Pawn = Cast<APawn>(Nearest); Pawn && Now - Pawn->DetectedTime > RedetectionSeconds)
            {
                Pawn->DetectedTime = Now;
                CountStatistic(Pawn->Controller, StatisticGroupC, 13);
            }
            if (!bHuman)
            {
                // An object is reported with its owner, and only with one.
                AActor* Detected = bFromObjects ? Nearest->Owner : Nearest;
                if (Nearest && Detected && GDetectionHooks.ReportDetection)
                    GDetectionHooks.ReportDetection(Detector, bFromObjects ? Nearest : nullptr, Detected, Best,
                                                    Detector.RingIntervalScale, Detector.LastRingAlertTime);
            }
            else
            {
                // LastDetectedRing still holds the previous pass's ring here, so staying in the
                // same ring is not counted again.
                if (Best != Detector.LastDetectedRing && Best <= 2)
                    CountStatistic(Detector.Controller, StatisticGroupE, 9 - Best);
                TellClientOfRing(Detector, Best);
            }
        }
    }
    else if (Detector.LastDetectedRing < RingCount)
    {
        // Runs once when the rings become empty, since LastDetectedRing is then set to RingCount
        // below. The client gets the ring count as its sign that nothing is found.
        if (bHuman)
            TellClientOfRing(Detector, RingCount);
        if (auto* Pawn = Cast<APawn>(Detector.LastDetected))
            Pawn->DetectedTime = 0.0f;
    }
    Detector.LastDetected = Nearest;
    Detector.LastDetectedRing = Best;
}
} // namespace

bool IsMovingFasterThan(const APawn& Pawn, int32_t Threshold, bool bAbsolute)
{
    // The registered test replaces everything below for a spy, including the modes that count as
    // standing still.
    if (GDetectionHooks.SpySpeedTest && Pawn.IsA(APawnSpy::StaticClass()))
        return GDetectionHooks.SpySpeedTest(const_cast<APawn&>(Pawn), Threshold, bAbsolute);
    switch (Pawn.msPhysics.Physics)
    {
    case PawnPhysics::None:
    case PawnPhysics::Falling:
    case PawnPhysics::RootMotion:
    case PawnPhysics::Follow:
        return false;
    case PawnPhysics::Walking:
        if (Pawn.MoveFlags & MoveFlag_IsCrouched)
            return false;
        break;
    case PawnPhysics::OnLedge:
    case PawnPhysics::OnPipeV:
    case PawnPhysics::OnPipeH:
    case PawnPhysics::OnLadder:
        if (Pawn.bAdjustingHang)
            return false;
        break;
    default:
        break;
    }
    float Speed = EffectiveVelocity(Pawn).Length();
    if (!bAbsolute)
    {
        // A pawn with no run speed has no percentage to exceed.
        if (Pawn.RunSpeed <= 0.0f)
            return false;
        // With RunSpeed 400 a speed of 100 becomes 25 percent. The comparison is strict, so a
        // Threshold of 25 is not exceeded.
        Speed = Speed / Pawn.RunSpeed * 100.0f;
    }
    return Speed > float(Threshold);
}

void ClearLinkedActorList(APawn& Pawn)
{
    Pawn.LinkedActors.Empty();
}
