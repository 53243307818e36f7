// The shared item feature groups.

#include "ai/decision_network/ItemFeatures.h"

#include "ai/decision_network/AIBrain.h"
#include "ai/decision_network/Q15.h"
#include "ai/knowledge/KnowledgeBase.h"
#include "ai/knowledge/PathRequests.h"

#include <cmath>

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
        ResolveAIPathRequest(Kb, *Info, Item.GetLocation());
        Out.PathLength = Info->PathLength;
        Out.PathCost = Info->PathExposure;
        Out.HasPath = Q15One;
    }
    Out.Seen = Q15Flag((Item.StimulusFlags & 1) != 0);
    Out.Reachable = Q15Flag(Out.PathLength > -1.0f);
}

void ComputeDistanceGroup(const FAIBrain& Brain, const FAIKBEntry& Item, FItemDistanceGroup& Out)
{
    const FVector Eye = Brain.Self.EyeLocation;
    const FVector Location = Item.GetLocation();
    const FVector Aim = Item.GetLocation(); // entries keep one point: it is also their aim point
    const auto Dist2D = [](const FVector& A, const FVector& B)
    { return std::sqrt((A.X - B.X) * (A.X - B.X) + (A.Y - B.Y) * (A.Y - B.Y)); };
    Out.DistLocation = (Location - Eye).Length();
    Out.DistAim = (Aim - Eye).Length();
    Out.DistAim2D = Dist2D(Aim, Eye);
    Out.DistLocation2D = Dist2D(Location, Eye);
}

void ComputeClaimGroup(const UAIKnowledgeBase& Kb, const FAIKBEntry& Item, FItemClaimGroup& Out)
{
    Out.ClaimScore = Item.CauseScore;
    const AAIController* Claimer = Item.Cause ? CauseController(Item) : nullptr;
    Out.ClaimIsMine = Q15Flag(Claimer && Claimer == Kb.Controller);
}

FItemGroupBits ItemGroupBitsOfInput(int32_t Input)
{
    switch (Input)
    {
    case 10: return {0x01, 0x02, 0x08};
    case 11: return {0x02, 0x08, 0x10};
    case 12: return {0x02, 0x04, 0x08};
    case 13: return {0x02, 0x04, 0x10};
    case 14: return {0x04, 0x01, 0x08};
    case 15: return {0x01, 0x02, 0x00};
    case 16: return {0x00, 0x02, 0x01};
    default: return {};
    }
}
