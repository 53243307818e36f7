// The selections of a pass turned into the step's order.

#include "ai/decision_network/SelectionOrders.h"

#include "ai/decision_network/AIBrain.h"
#include "ai/knowledge/AIMessages.h"
#include "ai/knowledge/KnowledgeEntry.h"
#include "ai/knowledge/KnowledgeBase.h"
#include "engine/actor/ControllerRecords.h"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace
{
// The entry a selection names; null when it has no decision or names the
// controller itself.
FAIKBEntry* SelectedEntry(const FAIBrain& Brain, int32_t Output)
{
    const FStimulusEntry& S = Brain.Selections[size_t(Output)];
    if (S.Score == 0 || !S.Item || S.Item == &Brain.KnowledgeBase)
        return nullptr;
    return static_cast<FAIKBEntry*>(S.Item);
}
} // namespace

void ClaimSeenTarget(UAIKnowledgeBase& Kb, FAIKBEntry& Target)
{
    if (Target.Type != AIKB_EnemyPawn || !Target.PerceivedNow || (Target.StimulusFlags & 0x10))
        return;
    Target.SetCause(Kb.Controller, Target.Intensity);
    QueueAIMessage(Kb, MakeAIMessage(&Target, AIMSG_TargetClaim));
}

bool IsClaimablePlace(const FAIKBEntry& Entry)
{
    switch (Entry.Type)
    {
    case AIKB_Spot18:
    case AIKB_Spot19:
    case AIKB_Spot20:
    case AIKB_Zone:
    case AIKB_SpyMoveStation: return true;
    default: return false;
    }
}

void ClaimDestination(UAIKnowledgeBase& Kb, FAIKBEntry& Target, uint32_t Score)
{
    const uint32_t Claim = std::min(Score, 0x8000u);
    // Setting out elsewhere lets go of the grenade spots' slots.
    for (auto& Entry : Kb.Rows[AIKB_Zone])
        if (auto* Spot = dynamic_cast<FAIKBTypedEntry*>(Entry.get()))
        {
            if (Spot == &Target)
                Spot->Frag.Claim(Kb.Controller, Claim);
            else
                Spot->Frag.Release(Kb.Controller);
        }
    if (Target.Type == AIKB_EnemyPawn)
    {
        ClaimSeenTarget(Kb, Target);
        return;
    }
    if (!IsClaimablePlace(Target) || !Kb.Controller)
        return;
    const bool Renewed = Target.Cause == Kb.Controller && Target.CauseScore == Claim;
    Target.Cause = Kb.Controller;
    Target.CauseScore = Claim;
    // The teammates hear of a new claim or a changed interest only.
    if (!Renewed)
        QueueAIMessage(Kb, MakeAIMessage(&Target, AIMSG_TargetClaim));
}

void LetGoOfPreviousTarget(UAIKnowledgeBase& Kb, const FAIKBEntry* Next)
{
    FAIKBEntry* Previous = nullptr;
    {
        plat::ScopeLock Lock(*Kb.OrderLock);
        Previous = Kb.Order.Target;
    }
    if (!Previous || Previous == Next || !Kb.Controller || CauseController(*Previous) != Kb.Controller)
        return;
    SetCauseOnMatching(Kb, *Previous, nullptr, 0.0f, true);
    if (auto* Spot = Previous->Type == AIKB_Zone ? dynamic_cast<FAIKBTypedEntry*>(Previous) : nullptr)
        Spot->Frag.Release(Kb.Controller);
    QueueAIMessage(Kb, MakeAIMessage(nullptr, AIMSG_TargetClaim));
}

bool PublishSelectionOrders(FAIBrain& Brain)
{
    FAIKBEntry* Target = SelectedEntry(Brain, SO_Destination);
    if (!Target)
        return false;
    UAIKnowledgeBase& Kb = Brain.KnowledgeBase;
    const FStimulusEntry& Destination = Brain.Selections[SO_Destination];
    LetGoOfPreviousTarget(Kb, Target);
    ClaimDestination(Kb, *Target, Destination.Score);
    const FStimulusEntry& Gaze = Brain.Selections[SO_Gaze];
    const FStimulusEntry& Action = Brain.Selections[SO_Action];
    plat::ScopeLock Lock(*Kb.OrderLock);
    FAIOrder& Order = Kb.Order;
    Order.Target = Target;
    Order.Goal = Target->GetLocation();
    Order.SpeedFactor = float(uint32_t(Destination.Payload1)) / 32768.0f;
    // Gaze mode 1 looks at its entry; the other modes look along a direction.
    Order.LookAt = Gaze.Score != 0 && Gaze.Payload1 == 1 ? SelectedEntry(Brain, SO_Gaze) : nullptr;
    Order.Mode = Action.Score != 0 ? Action.Payload1 : 0;
    // The throw's argument is its launch speed / 100, handed over as a float.
    Order.ModeArg = std::bit_cast<int32_t>(Action.Score != 0 ? Action.PayloadF0 / 100.0f : 0.0f);
    Order.ActionEntry = Order.Mode == 9 ? SelectedEntry(Brain, SO_Action) : nullptr;
    return true;
}
