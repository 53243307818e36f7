// A decision pass shares the searches of its path lengths between
// candidates: on generated levels of rooms with busy knowledge, passes with
// the shared searches choose exactly what passes that search every length on
// their own choose (the same selections, and the same candidates with the
// same scores in every pool), step after step as the mercenary moves.

#include "../AILevelTest.h"
#include "BusyKnowledge.h"

#include "ai/controller/AIOrderPublishing.h"
#include "ai/decision_network/StimulusNetwork.h"
#include "ai/knowledge/PathRequests.h"
#include "ai/nav/NavCostMap.h"

#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>

namespace
{
class PassPathCostsTest : public AILevelTest
{
protected:
    void TearDown() override
    {
        SetPathCostMemoEnabled(true);
        Brains.clear();
        AILevelTest::TearDown();
    }
    UNavMesh& RoomsMesh(int32_t Rooms, int32_t RoomSize, uint32_t Seed)
    {
        Grids.push_back(std::make_unique<FNavCellGrid>(MakeRoomsGrid(Rooms, Rooms, RoomSize, 2, Seed)));
        auto* Made = Cast<UNavMesh>(UObject::MakeObject(UNavMesh::StaticClass(), GetTransientPackage(), FName(), 0));
        Grids.back()->Build(*Made);
        AddMacroGraph(*Made, *Grids.back());
        return *Made;
    }
    FAIBrain& BusyBrain(UNavMesh& On, const FBusyKnowledge& Scene, int32_t Triangle)
    {
        auto* Kb = Cast<UAIKnowledgeBase>(
            UObject::MakeObject(UAIKnowledgeBase::StaticClass(), GetTransientPackage(), FName(), 0));
        Kb->NavMesh = &On;
        Brains.push_back(std::make_unique<FAIBrain>(*Kb, ConstructStimulusNetwork()));
        AddBusyKnowledge(*Kb, Scene);
        PrepareBusySelf(*Kb, *Brains.back(), Triangle);
        return *Brains.back();
    }
    // One thinking step on the triangle, every path request resolved anew.
    static void Think(FAIBrain& Brain, int32_t Triangle, bool Shared)
    {
        UAIKnowledgeBase& Kb = Brain.KnowledgeBase;
        Kb.Snapshot.NavTriangle = Triangle;
        Kb.Snapshot.SelfLocation = Kb.NavMesh->Triangles[Triangle].Center;
        for (auto& Row : Kb.Rows)
            for (auto& Entry : Row)
                if (Entry->PathInfo)
                    Entry->PathInfo->ResolvedThisStep = 0;
        SetPathCostMemoEnabled(Shared);
        Brain.UpdateStimulusNetwork(0);
        SetPathCostMemoEnabled(true);
    }
    // The pass's outcome in words that do not depend on where the entries
    // live: items by row and place, nodes by index.
    static std::string Outcome(const FAIBrain& Brain)
    {
        std::map<const void*, std::string> Items;
        const UAIKnowledgeBase& Kb = Brain.KnowledgeBase;
        for (size_t Row = 0; Row < Kb.Rows.size(); ++Row)
            for (size_t I = 0; I < Kb.Rows[Row].size(); ++I)
                Items[Kb.Rows[Row][I].get()] = std::to_string(Row) + "." + std::to_string(I);
        const auto ItemName = [&](const void* Item)
        {
            const auto Found = Items.find(Item);
            return Found != Items.end() ? Found->second : Item ? std::string("other") : std::string("none");
        };
        const auto NodeIndex = [&](const FStimulusNode* Node)
        {
            for (size_t I = 0; I < Brain.Network->Nodes.size(); ++I)
                if (Brain.Network->Nodes[I].get() == Node)
                    return int32_t(I);
            return -1;
        };
        const auto Describe = [&](std::ostringstream& Out, const FStimulusEntry& E)
        {
            Out << NodeIndex(E.Node) << ":" << ItemName(E.Item) << ":" << E.Score << ":" << E.Base << ":"
                << E.Payload1 << " ";
        };
        std::ostringstream Out;
        for (size_t O = 0; O < Brain.Selections.size(); ++O)
        {
            Out << "output " << O << " chose ";
            Describe(Out, Brain.Selections[O]);
            Out << "\npool";
            const FStimulusPool& Pool = Brain.Pools[O];
            for (int32_t I = 0; I < Pool.Count; ++I)
                Describe(Out, *Pool.Entries[size_t(I)]);
            Out << "\n";
        }
        return Out.str();
    }

    // Every enemy entry, its path request resolved anew.
    static std::vector<FAIKBEntry*> ResolveEnemies(UAIKnowledgeBase& Kb)
    {
        std::vector<FAIKBEntry*> Entries;
        for (auto& Entry : Kb.Rows[AIKB_EnemyPawn])
        {
            FAIPathInfo& Info = *Entry->GetPathInfo(Kb.RegistryIndex);
            Info.ResolvedThisStep = 0;
            ResolveAIPathRequest(Kb, Info, Entry->GetLocation());
            Entries.push_back(Entry.get());
        }
        return Entries;
    }
    struct FMeasured
    {
        float Distance = 0.0f;
        uint32_t RatioA = 0, RatioB = 0;
        bool operator==(const FMeasured&) const = default;
    };
    // The length between the two entries' goals allowed for the pawn's start,
    // and the two detour ratios, each on fresh copies of the requests, so
    // that every one searches (the requests' own caches would otherwise
    // answer).
    static FMeasured Measure(UAIKnowledgeBase& Kb, FAIKBEntry& A, FAIKBEntry& B, bool RatiosFirst)
    {
        const auto Fresh = [&](FAIKBEntry& Entry)
        {
            FAIPathInfo Copy = *Entry.GetPathInfo(Kb.RegistryIndex);
            Copy.DistanceCache.clear();
            Copy.PinnedCacheCount = 0;
            return Copy;
        };
        FMeasured Out;
        for (int32_t Turn = 0; Turn < 2; ++Turn)
        {
            FAIPathInfo X = Fresh(A), Y = Fresh(B);
            if ((Turn == 0) == RatiosFirst)
                PathDetourRatios(Kb, X, Y, Out.RatioA, Out.RatioB);
            else
                MeasureCachedPathDistance(Kb, X, Y, Out.Distance);
        }
        return Out;
    }

    std::vector<std::unique_ptr<FNavCellGrid>> Grids;
    std::vector<std::unique_ptr<FAIBrain>> Brains;
};
} // namespace

TEST_F(PassPathCostsTest, SharedSearchesChooseWhatSeparateSearchesChoose)
{
    struct FCase
    {
        uint32_t Seed;
        int32_t Rooms;
        int32_t RoomSize;
        FBusyKnowledge Scene;
    };
    const FCase Cases[] = {
        {1, 3, 3, {10, 1, 97}},
        {2, 4, 3, {40, 2, 31}},
        {3, 5, 4, {60, 3, 53}},
        {4, 3, 5, {120, 1, 13}},
        {5, 6, 3, {30, 4, 7}},
    };
    for (const FCase& Case : Cases)
    {
        UNavMesh& On = RoomsMesh(Case.Rooms, Case.RoomSize, Case.Seed);
        std::mt19937 Random(Case.Seed);
        const auto Place = [&] { return int32_t(Random() % uint32_t(On.NumTriangles())); };
        const int32_t Start = Place();
        FAIBrain& Separate = BusyBrain(On, Case.Scene, Start);
        FAIBrain& Shared = BusyBrain(On, Case.Scene, Start);
        bool Chose = false;
        for (int32_t Step = 0; Step < 3; ++Step)
        {
            const int32_t At = Step == 0 ? Start : Place();
            Think(Separate, At, false);
            Think(Shared, At, true);
            const std::string Expected = Outcome(Separate);
            ASSERT_EQ(Outcome(Shared), Expected) << "seed " << Case.Seed << " step " << Step;
            Chose = Chose || Separate.Selections[SO_Destination].Item != nullptr;
        }
        // The case measured path lengths between candidates: a destination
        // was chosen among several.
        EXPECT_TRUE(Chose) << "seed " << Case.Seed;
    }
}

// A path length between two goals measured inside a pass scope is the one
// measured outside it, on a level of many regions, whichever order the
// pairs come in, whether or not the pawn's start is allowed for, and with
// the pawn elsewhere in each pass.
TEST_F(PassPathCostsTest, LengthsBetweenGoalsMatchInsideAndOutsideAPass)
{
    UNavMesh& On = RoomsMesh(5, 3, 11);
    std::mt19937 Random(11);
    FBusyKnowledge Scene;
    Scene.Enemies = 40;
    Scene.Stride = 29;
    FAIBrain& Brain = BusyBrain(On, Scene, 0);
    UAIKnowledgeBase& Kb = Brain.KnowledgeBase;
    const std::vector<FAIKBEntry*> Entries = ResolveEnemies(Kb);
    int32_t Measured = 0;
    for (int32_t Round = 0; Round < 200; ++Round)
    {
        FAIKBEntry& A = *Entries[Random() % Entries.size()];
        FAIKBEntry& B = *Entries[Random() % Entries.size()];
        const bool RatiosFirst = Round % 2 == 0;
        // The pawn stands elsewhere in every round (the start allowance
        // differs between passes).
        Kb.Snapshot.SelfLocation = On.Triangles[int32_t(Random() % uint32_t(On.NumTriangles()))].Center;
        const FMeasured Outside = Measure(Kb, A, B, RatiosFirst);
        FMeasured Inside;
        {
            FPathCostPassScope Pass(Kb);
            // A few other pairs first, so that the memo holds legs of them.
            for (int32_t I = 0; I < 3; ++I)
                Measure(Kb, *Entries[Random() % Entries.size()], B, RatiosFirst);
            Inside = Measure(Kb, A, B, RatiosFirst);
        }
        EXPECT_EQ(Inside.Distance, Outside.Distance) << "round " << Round;
        EXPECT_EQ(Inside.RatioA, Outside.RatioA) << "round " << Round;
        EXPECT_EQ(Inside.RatioB, Outside.RatioB) << "round " << Round;
        Measured += Outside.Distance > 0.0f ? 1 : 0;
    }
    EXPECT_GT(Measured, 100);
}

// What one pass searched serves the next ones only while the cost map stays
// as it was: after an avoid zone comes or goes or the blocked triangles
// change between passes, lengths measured in a pass are those measured
// without one under the new map (and some of them differ from the old).
TEST_F(PassPathCostsTest, LaterPassesSearchAgainAfterTheCostMapChanges)
{
    UNavMesh& On = RoomsMesh(5, 3, 17);
    FBusyKnowledge Scene;
    Scene.Enemies = 40;
    Scene.Stride = 23;
    FAIBrain& Brain = BusyBrain(On, Scene, 0);
    UAIKnowledgeBase& Kb = Brain.KnowledgeBase;
    std::mt19937 Random(17);
    const std::vector<FAIKBEntry*> Entries = ResolveEnemies(Kb);
    std::vector<std::pair<FAIKBEntry*, FAIKBEntry*>> Pairs;
    for (int32_t I = 0; I < 60; ++I)
        Pairs.emplace_back(Entries[Random() % Entries.size()], Entries[Random() % Entries.size()]);
    const auto RandomTriangles = [&](int32_t Every)
    {
        std::vector<int32_t> Triangles;
        for (int32_t T = int32_t(Random() % uint32_t(Every)); T < On.NumTriangles(); T += Every)
            Triangles.push_back(T);
        return Triangles;
    };
    int32_t Zone = -1;
    struct FChange
    {
        const char* Name;
        std::function<void()> Apply;
    };
    const FChange Changes[] = {
        {"avoid zone added",
         [&]
         {
             TArray<int32_t> Triangles;
             for (int32_t T : RandomTriangles(3))
                 Triangles.AddItem(T);
             Zone = AddAvoidZone(Kb.CostMap, Triangles, 7);
         }},
        {"avoid zone removed", [&] { ASSERT_TRUE(RemoveAvoidZone(Zone, Kb.CostMap)); }},
        {"blocked triangles",
         [&]
         {
             Kb.CostMap.Dirty = 1;
             ReplanAfterCostMapChange(Kb, RandomTriangles(9));
         }},
        {"other blocked triangles",
         [&]
         {
             Kb.CostMap.Dirty = 1;
             ReplanAfterCostMapChange(Kb, RandomTriangles(7));
         }},
    };
    for (const FChange& Change : Changes)
    {
        std::vector<FMeasured> Before;
        {
            // Fills the memo under the old map.
            FPathCostPassScope Pass(Kb);
            for (size_t I = 0; I < Pairs.size(); ++I)
                Before.push_back(Measure(Kb, *Pairs[I].first, *Pairs[I].second, I % 2 == 0));
        }
        Change.Apply();
        ResolveEnemies(Kb);
        int32_t Changed = 0;
        for (size_t I = 0; I < Pairs.size(); ++I)
        {
            const FMeasured Outside = Measure(Kb, *Pairs[I].first, *Pairs[I].second, I % 2 == 0);
            FMeasured Inside;
            {
                FPathCostPassScope Pass(Kb);
                Inside = Measure(Kb, *Pairs[I].first, *Pairs[I].second, I % 2 == 0);
            }
            EXPECT_EQ(Inside.Distance, Outside.Distance) << Change.Name << " pair " << I;
            EXPECT_EQ(Inside.RatioA, Outside.RatioA) << Change.Name << " pair " << I;
            EXPECT_EQ(Inside.RatioB, Outside.RatioB) << Change.Name << " pair " << I;
            Changed += Outside == Before[I] ? 0 : 1;
        }
        EXPECT_GT(Changed, 0) << Change.Name << ": the change should matter to some pairs";
    }
}
