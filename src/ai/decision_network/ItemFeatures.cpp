// The shared item feature groups.

#include "ai/decision_network/ItemFeatures.h"

#include "ai/decision_network/AIBrain.h"
#include "ai/decision_network/Q15.h"
#include "ai/knowledge/KnowledgeBase.h"
#include "ai/knowledge/PathRequests.h"
#include "ai/knowledge/SpotStamps.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

// HasPath only tells that a path request exists for this controller; whether the item can be
// reached is read from the length. Callers that need a real route must therefore test both, since
// an item without a request passes the Reachable test.
void ComputePathGroup(UAIKnowledgeBase& Kb, FAIKBEntry& Item, FItemPathGroup& Out)
{
    FAIPathInfo* Info = Item.GetPathInfo(Kb.RegistryIndex);
    if (!Info)
    {
        Out.PathLength = 0.0f;
        Out.PathCost = 0;
        Out.HasPath = 0;
    }
    else
    {
        // Resolve before copying: the length and exposure below are read from the same request
        // record.
        ResolveAIPathRequest(Kb, *Info, Item.GetLocation());
        Out.PathLength = Info->PathLength;
        Out.PathCost = Info->PathExposure;
        Out.HasPath = Q15One;
    }
    Out.Seen = Q15Flag((Item.StimulusFlags & 1) != 0);
    Out.Reachable = Q15Flag(Out.PathLength > -1.0f);
}

void ComputeSpotTimingGroup(const UAIKnowledgeBase& Kb, const FAIKBEntry& Item, bool UseAltPeriod,
                            FSpotTimingGroup& Out)
{
    const FAIKBSpotTiming* Timing = SpotTimingOf(Item);
    Out.FreshFlag = Timing && Timing->SpotFresh ? Q15One : 0u;
    // Without a timing record the stamp counts as -1, so at Now = 30 the age is 31 and the spot
    // looks one second older than the clock.
    Out.SpotAge = Kb.Now - (Timing ? Timing->SpotTime : -1.0f);
    const FAISpotTuning Tuning = ReadSpotTuning(Kb, Item, UseAltPeriod);
    Out.SpotWeight = FloatToQ15(Tuning.Weight);
    Out.SpotPeriod = Tuning.Period;
    Out.FreshWindow = Tuning.FreshWindow;
}

void ComputeDistanceGroup(const FAIBrain& Brain, const FAIKBEntry& Item, FItemDistanceGroup& Out)
{
    const FVector Eye = Brain.Self.EyeLocation;
    const FVector Location = Item.GetLocation();
    const FVector Aim = Item.GetLocation(); // entries keep one point: it is also their aim point
    const auto Dist2D = [](const FVector& A, const FVector& B)
    { return std::sqrt((A.X - B.X) * (A.X - B.X) + (A.Y - B.Y) * (A.Y - B.Y)); };
    // The plain distances include height and the 2D ones drop it: an offset of (300, 400, 1200)
    // gives 1300 and 500.
    Out.DistLocation = (Location - Eye).Length();
    Out.DistAim = (Aim - Eye).Length();
    Out.DistAim2D = Dist2D(Aim, Eye);
    Out.DistLocation2D = Dist2D(Location, Eye);
}

void ComputeClaimGroup(const UAIKnowledgeBase& Kb, const FAIKBEntry& Item, FItemClaimGroup& Out)
{
    Out.ClaimScore = Item.CauseScore;
    // The null test on Claimer matters: without it an unclaimed item would count as this
    // controller's own whenever Kb.Controller is null.
    const AAIController* Claimer = Item.Cause ? CauseController(Item) : nullptr;
    Out.ClaimIsMine = Q15Flag(Claimer && Claimer == Kb.Controller);
}

void ComputeDirectionGroup(const FAIBrain& Brain, const FAIKBEntry& Item, FItemDirectionGroup& Out)
{
    const FSelfKnowledge& Self = Brain.Self;
    const FRotator R = (Item.GetLocation() - Self.EyeLocation).ToRotator();
    const FRotator View = Self.ViewDirection.ToRotator();
    // This tests the item's own pitch against the horizontal, not its offset from the view, so
    // looking up or down does not change it.
    Out.InPitchRange = Q15Flag(std::abs(WrapAngleUnits(R.Pitch)) <= 13699);
    Out.ViewYaw = AngleUnitsToRadians(R.Yaw - View.Yaw);
    Out.ViewPitch = AngleUnitsToRadians(R.Pitch - View.Pitch);
    // The floor of 0.2 radians also keeps each half angle above the margins in ViewConeQ15, so the
    // ramps at the two edges cannot overlap.
    Out.HalfFovYaw = std::max(0.2f, std::fabs(AngleUnitsToRadians(Self.HalfFovYaw)));
    Out.HalfFovPitch = std::max(0.2f, std::fabs(AngleUnitsToRadians(Self.HalfFovPitch)));
}

uint32_t ViewConeQ15(const FItemDirectionGroup& D)
{
    // One axis: 0 beyond the margin, ramps across the edge, 1.0 inside.
    const auto Axis = [](float X, float Half, float Margin, float Lower, float Upper) -> uint32_t
    {
        if (X <= -Half - Margin || X >= Half + Margin)
            return 0;
        // Lower already contains the Q15 scale (20 * 32768 = 655360), while Upper is a plain slope
        // that FloatToQ15 scales. With Half 0.5 and Margin 0.025, both X = -0.5 and X = 0.5 come
        // to about 16384.
        if (X < -Half + Margin)
            return uint32_t(TruncateToInt(double((X + Half + Margin) * Lower)));
        if (X > Half - Margin)
            return FloatToQ15((Half + Margin - X) * Upper);
        return Q15One;
    };
    const uint32_t Yaw = Axis(D.ViewYaw, D.HalfFovYaw, 0.025f, 655360.0f, 20.0f);
    const uint32_t Pitch = Axis(D.ViewPitch, D.HalfFovPitch, 0.05f, 327680.0f, 10.0f);
    // The axes multiply, so a direction exactly on a corner of the cone gets about a quarter.
    return Q15Mul(Yaw, Pitch);
}

// The values follow the field order path, distance, claim, direction, timing, and those left out
// are 0. The same bit means different groups on different inputs: 0x01 is the distance on input 2
// but the path on input 5. Within a row the nonzero bits must stay distinct, or refreshing one
// group would mark another as fresh.
FItemGroupBits ItemGroupBitsOfInput(int32_t Input)
{
    switch (Input)
    {
    case 1: return {0x40, 0x20, 0x02, 0x80};
    case 2: return {0x00, 0x01, 0x00, 0x08};
    case 3: return {0x08, 0x01, 0x10};
    case 5: return {0x01, 0x00, 0x04};
    case 6: return {0x01, 0x04, 0x02};
    case 7: return {0x01};
    case 8: return {0x00, 0x00, 0x00, 0x01};
    case 9: return {0x08, 0x04, 0x01};
    case 10: return {0x01, 0x02, 0x08, 0x00, 0x04};
    case 11: return {0x02, 0x08, 0x10};
    case 12: return {0x02, 0x04, 0x08, 0x00, 0x01};
    case 13: return {0x02, 0x04, 0x10, 0x00, 0x08};
    case 14: return {0x04, 0x01, 0x08};
    case 15: return {0x01, 0x02, 0x00};
    case 16: return {0x00, 0x02, 0x01, 0x08};
    default: return {};
    }
}
