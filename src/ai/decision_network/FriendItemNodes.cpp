// The nodes on input 2's items. Node 27 proposes looking at a friend that
// lies roughly ahead along the walking direction; nodes 28 to 30 make
// inhibitor entries of the action codes 5 (a friend near the line of view),
// 8 (any friend, by its certainty: the throw's pair kernel weighs it by the
// distance to the target) and 6 (a friend close to the view's centre); node
// 31 one of the destination output for a friend whose team activity is 1 or
// 2 (pursuing an enemy), so that the mercenaries spread out.

#include "ai/decision_network/FriendItemNodes.h"

#include "ai/decision_network/AIBrain.h"
#include "ai/decision_network/ClaimRules.h"
#include "ai/decision_network/Q15.h"
#include "ai/decision_network/StimulusIO.h"
#include "ai/knowledge/KnowledgeEntry.h"

namespace
{
// The item's plain words as Q15: its certainty, whether it is confirmed and
// whether it is a friend busy with an enemy.
struct FFriendFacts
{
    uint32_t Certainty = 0;
    uint32_t MarkD = 0;
    uint32_t CategoryOneOrTwo = 0;
};

FFriendFacts ReadFriend(const FStimulusContext& Context)
{
    FFriendFacts F;
    const FAIKBEntry* Entry = ContextEntry(Context);
    if (!Entry)
        return F;
    F.Certainty = FloatToQ15(Entry->Freshness);
    F.MarkD = Q15Flag(Entry->IsConfirmed());
    const auto* Pawn = dynamic_cast<const FAIKBPawnEntry*>(Entry);
    const int32_t Category = Pawn ? Pawn->TeamActivity : 0;
    F.CategoryOneOrTwo = Q15Flag(Category == 1 || Category == 2);
    return F;
}

class FFriendItemNode final : public FStimulusNode
{
public:
    FFriendItemNode(int32_t InIndex, uint32_t InKind) : FStimulusNode(InKind, InIndex != 27), Index(InIndex) {}

    uint32_t Kernel(FStimulusContext& Context, int32_t) override
    {
        const FFriendFacts F = ReadFriend(Context);
        switch (Index)
        {
        case 27:
        {
            // Near and within half a radian of the walking direction count
            // fully; nothing from 10,000 units or beyond one radian.
            const uint32_t R = FallQ15(ItemDistance(Context).DistLocation, 100.0f, 10000.0f, 3.3098991f);
            const uint32_t W = WindowQ15(ItemHeadingOffset(Context), -1.0f, -0.5f, 0.5f, 1.0f, 65536.0f, 2.0f);
            return Q15Mul(R, W, F.MarkD);
        }
        case 28:
        {
            const FItemDirectionGroup& D = ItemDirection(Context);
            const uint32_t Y = WindowQ15(D.ViewYaw, -0.6f, -0.2f, 0.2f, 0.6f, 81920.0f, 2.5f);
            const uint32_t P = WindowQ15(D.ViewPitch, -0.6f, -0.2f, 0.2f, 0.6f, 81920.0f, 2.5f);
            return Q15Mul(Y, P, F.Certainty, F.MarkD);
        }
        case 29: return F.Certainty;
        case 30:
        {
            // The vertical window is narrower than node 28's.
            const FItemDirectionGroup& D = ItemDirection(Context);
            const uint32_t P = WindowQ15(D.ViewPitch, -0.5f, -0.3f, 0.3f, 0.5f, 163840.0f, 5.0f);
            const uint32_t Y = WindowQ15(D.ViewYaw, -0.6f, -0.2f, 0.2f, 0.6f, 81920.0f, 2.5f);
            return Q15Mul(F.MarkD, F.Certainty, P, Y);
        }
        default: return F.CategoryOneOrTwo; // 31
        }
    }

    void FillPayload(FStimulusContext&, int32_t, FStimulusEntry& E) override
    {
        E.Payload0 = 0;
        switch (Index)
        {
        case 27: E.Payload1 = 1; break; // look at the item
        case 28: E.Payload1 = 5; break;
        case 29: E.Payload1 = 8; break;
        case 30: E.Payload1 = 6; break;
        default: E.Payload1 = 0x8000; break;
        }
    }

private:
    int32_t Index;
};
} // namespace

std::unique_ptr<FStimulusNode> MakeFriendItemNode(int32_t Index, uint32_t Kind)
{
    if (Index >= 27 && Index <= 31)
        return std::make_unique<FFriendItemNode>(Index, Kind);
    return nullptr;
}
