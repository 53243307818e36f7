#pragma once
// A busy scene for a decision pass, shared by the tests and the benchmark:
// seen, sure enemies with throw solutions, consoles in system error, due
// objectives, noises, friends and spots (a third of them claimed by the
// knowledge base itself), scattered over the knowledge base's navigation
// mesh, and an armed, healthy mercenary with every weight 1.

#include "ai/decision_network/AIBrain.h"
#include "ai/knowledge/DeviceEntries.h"
#include "ai/knowledge/KnowledgeBase.h"
#include "ai/nav/NavMesh.h"

#include <algorithm>
#include <cstdint>

struct FBusyKnowledge
{
    int32_t Enemies = 10;
    int32_t Scale = 1; // 10 x Scale consoles, objectives and noises, 50 x Scale friends, 40 x Scale spots
    int32_t Stride = 97; // entry I stands on triangle (I x Stride) mod the triangle count
};

// Fills the knowledge base (whose NavMesh is set) with the scene.
inline void AddBusyKnowledge(UAIKnowledgeBase& Kb, const FBusyKnowledge& Scene)
{
    const UNavMesh& Mesh = *Kb.NavMesh;
    const auto Add = [&](int32_t Type, int32_t I)
    {
        FAIKBEntry* Entry = Kb.Entry(Type, CreateKnowledgeEntry(Kb, nullptr, Type, 0));
        Entry->Location = Mesh.Triangles[int32_t((int64_t(I) * Scene.Stride) % Mesh.NumTriangles())].Center;
        Entry->SetAwareness(true);
        return Entry;
    };
    for (int32_t I = 0; I < Scene.Enemies; ++I)
    {
        auto* Enemy = static_cast<FAIKBPawnEntry*>(Add(AIKB_EnemyPawn, I));
        Enemy->StimulusFlags = 1;
        Enemy->Freshness = 1.0f;
        Enemy->Intensity = 0.8f;
        Enemy->LaunchSpeed = 900.0f;
        Enemy->LastPerceivedTime = 100.0f;
    }
    for (int32_t I = 0; I < 10 * Scene.Scale; ++I)
    {
        auto* Console = static_cast<FAIKBECCEntry*>(Add(AIKB_ECC, 300 + I));
        Console->State = ECCState_SystemError;
        Console->TroubleCount = 6;
        Console->SystemErrorTime = 90.0f;
        static_cast<FAIKBObjectiveEntry*>(Add(AIKB_Objective, 400 + I))->Weight = 1.0f;
        FAIKBEntry* Noise = Add(AIKB_DistantNoise, 500 + I);
        Noise->Freshness = 1.0f;
        Noise->Intensity = 0.5f;
    }
    for (int32_t I = 0; I < 50 * Scene.Scale; ++I)
        Add(AIKB_FriendNPC, 100 + I);
    for (int32_t I = 0; I < 40 * Scene.Scale; ++I)
    {
        FAIKBEntry* Spot = Add(AIKB_Spot18 + I % 3, 200 + I);
        if (I % 3 == 0)
            Spot->SetCause(&Kb, 0.5f);
    }
}

// The mercenary at time 100 on the triangle, healthy and armed, every
// weight 1.
inline void PrepareBusySelf(UAIKnowledgeBase& Kb, FAIBrain& Brain, int32_t Triangle)
{
    Kb.Snapshot.NavTriangle = Triangle;
    Kb.Snapshot.SelfLocation = Kb.NavMesh->Triangles[Triangle].Center;
    Kb.Snapshot.Health = 100;
    Kb.Now = 100.0f;
    Brain.Self.KbLevelA = 0.5f;
    std::fill(std::begin(Brain.Self.Tuning), std::end(Brain.Self.Tuning), 1.0f);
    Kb.Snapshot.WeaponClipFill = 1.0f;
    Kb.Snapshot.GrenadeCount = 2;
}
