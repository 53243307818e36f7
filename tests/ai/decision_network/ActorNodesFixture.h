#pragma once
// A mercenary of the two-room level ready for the decision nodes' tests:
// healthy, armed, at RoomA looking along +X, with entries about spies built
// in code and lookups of the pool entries and selections the nodes made.

#include "../AILevelTest.h"

#include "ai/decision_network/StimulusNetwork.h"
#include "ai/knowledge/KnowledgeEntry.h"
#include "ai/nav/NavMesh.h"
#include "ai/nav/NavMeshQueries.h"

#include <algorithm>
#include <cmath>

class ActorNodesTest : public AILevelTest
{
protected:
    void SetUp() override
    {
        AILevelTest::SetUp();
        AI = MakeMerc(RoomA);
        Kb = AI->KnowledgeBase;
        Brain = Kb->Brain;
        Arm(*Kb, RoomA);
    }
    // A healthy, armed mercenary at RoomA at time 100, looking along +X,
    // with every tuning weight at 1.0.
    void Arm(UAIKnowledgeBase& K, const FVector& Where)
    {
        K.Now = 100.0f;
        K.Snapshot.Health = 100;
        K.Snapshot.SelfLocation = Where;
        K.Snapshot.EyeLocation = Where;
        K.Snapshot.ViewDirection = FVector(1.0f, 0.0f, 0.0f);
        K.Snapshot.NavTriangle = FindTriangle(*Mesh, Where, -1);
        FSelfKnowledge& S = K.Brain->Self;
        std::fill(std::begin(S.Tuning), std::end(S.Tuning), 1.0f);
        K.Snapshot.WeaponClipFill = 1.0f;
        K.Snapshot.WeaponAmmoFill = 1.0f;
        K.Snapshot.GrenadeCount = 0;
        K.Snapshot.CooldownStamp = -1.0f;
    }
    // A confirmed, seen and sure entry about a spy at At.
    FAIKBPawnEntry& Enemy(UAIKnowledgeBase& K, const FVector& At, float Intensity = 0.8f)
    {
        APawn* Spy = MakePawn(At, true);
        const int32_t Index = CreateKnowledgeEntry(K, Spy, AIKB_EnemyPawn, 0);
        auto& Entry = static_cast<FAIKBPawnEntry&>(*K.Entry(AIKB_EnemyPawn, Index));
        Entry.SetAwareness(true);
        Entry.StimulusFlags = 1;
        Entry.PerceivedNow = 1;
        Entry.Intensity = Intensity;
        Entry.Freshness = 1.0f;
        Entry.Location = At;
        Entry.LastPerceivedTime = K.Now;
        return Entry;
    }
    int32_t NodeIndex(const FAIBrain& B, const FStimulusNode* Node) const
    {
        for (int32_t I = 0; I < 64; ++I)
            if (B.Network->Nodes[size_t(I)].get() == Node)
                return I;
        return -1;
    }
    // The pool entry a node made for an item; null when none.
    const FStimulusEntry* EntryOf(const FAIBrain& B, int32_t Output, int32_t Node, const void* Item) const
    {
        const FStimulusPool& Pool = B.Pools[size_t(Output)];
        for (int32_t I = 0; I < Pool.Count; ++I)
        {
            const FStimulusEntry* E = Pool.Entries[size_t(I)];
            if (E->Score != 0 && NodeIndex(B, E->Node) == Node && E->Item == Item)
                return E;
        }
        return nullptr;
    }
    int32_t SelectedNode(const FAIBrain& B, int32_t Output) const
    {
        const FStimulusEntry& S = B.Selections[size_t(Output)];
        return S.Score == 0 ? -1 : NodeIndex(B, S.Node);
    }

    AAIController* AI = nullptr;
    UAIKnowledgeBase* Kb = nullptr;
    FAIBrain* Brain = nullptr;
};

// FallQ15 computed here on its own: 0x8000 up to Lo, 0 from Hi.
inline uint32_t Ramp(float X, float Lo, float Hi, float Factor)
{
    return X <= Lo ? 0x8000u : X >= Hi ? 0u : uint32_t(std::trunc((Hi - X) * Factor));
}
// The path factors' ramp from 0: its product is taken in double.
inline uint32_t PathRamp(float X, float Hi, float Factor)
{
    return X <= 0.0f ? 0x8000u : X >= Hi ? 0u : uint32_t(std::trunc((double(Hi) - double(X)) * double(Factor)));
}
