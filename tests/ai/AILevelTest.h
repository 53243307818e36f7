#pragma once
// A level built in code for the AI's tests: a navigation mesh of two rooms
// joined by a corridor with a route point in each room, the AI's services
// installed, and mercenaries made with their controllers set up.

#include "../engine/LevelTestSupport.h"
#include "NavMeshGenerator.h"

#include "ai/AIClasses.h"
#include "ai/AIServices.h"
#include "ai/controller/AIController.h"
#include "ai/controller/NPCPawn.h"
#include "ai/decision_network/AIBrain.h"
#include "ai/knowledge/KnowledgeBase.h"
#include "ai/thread/AIThinkingThread.h"
#include "engine/EngineServices.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/level/Level.h"
#include "object/objects/NativeClassTable.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "render_base/curves/Curve.h"

#include <memory>
#include <thread>
#include <vector>

class AILevelTest : public LevelTest
{
protected:
    void SetUp() override
    {
        LevelTest::SetUp();
        int32_t Count = 0;
        const FNativeClassRow* Rows = GetAINativeRecords(Count);
        // The mercenary's body derives from the level's pawn class: it lives
        // in the test's own package, as the other test actors do.
        RegisterNativeClassRows(FName(u"Engine", FNAME_Add), Rows, Count);
        RegisterNativeClass<ANPCPawn>(FName(u"LevelTests"), 0, UObject::StaticClass(), &ANPCPawn::StaticConstructor);
        // The mercenary body's sight-distance curve.
        const FNativeClassRow CurveRow = NativeClassRow<UCurve>(0);
        RegisterNativeClassRows(FName(u"Engine", FNAME_Add), &CurveRow, 1);
        ProcessPendingRegistrations();
        MakeLevel();
        InstallAIServices();

        Grid = std::make_unique<FNavCellGrid>(MakeRoomsGrid(2, 1, 4, 2, 7));
        Mesh = Cast<UNavMesh>(
            UObject::MakeObject(UNavMesh::StaticClass(), GetTransientPackage(), FName(u"TestNavMesh", FNAME_Add), 0));
        Grid->Build(*Mesh);
        AddMacroGraph(*Mesh, *Grid);
        const auto Open = OpenCells(*Grid);
        RoomA = Grid->CellCenter(Open.front().first, Open.front().second) + FVector(0, 0, 40);
        RoomB = Grid->CellCenter(Open.back().first, Open.back().second) + FVector(0, 0, 40);
        for (const FVector& At : {RoomA, RoomB})
        {
            FNavRoutePoint Point;
            Point.Location = At;
            Mesh->RoutePoints.AddItem(Point);
        }
        SetLevelNavMesh(Level, Mesh);
    }
    void TearDown() override
    {
        GEngineServices.AI->StopThinkingThread();
        GetAIThinkingThread().LevelInfo.store(nullptr);
        for (AAIController* AI : Mercs)
        {
            delete AI->KnowledgeBase->Brain;
            AI->KnowledgeBase->Brain = nullptr;
        }
        KeepOnlyLevelAIData(nullptr); // no binding outlives its test's level
        UninstallAIServices();
        LevelTest::TearDown();
    }

    APawn* MakePawn(const FVector& At, bool Spy)
    {
        auto* Pawn = static_cast<APawn*>(Spawn(APawn::StaticClass(), nullptr, At));
        Pawn->Health = 100;
        Pawn->bIsSpy = Spy ? 1 : 0;
        return Pawn;
    }
    AAIController* MakeMerc(const FVector& At, APawn* Pawn = nullptr)
    {
        auto* AI = static_cast<AAIController*>(Spawn(AAIController::StaticClass()));
        if (!Pawn)
            Pawn = MakePawn(At, false);
        AI->Pawn = Pawn;
        Pawn->Controller = AI;
        AI->NextController = Info->ControllerList;
        Info->ControllerList = AI;
        GEngineServices.AI->InitAIController(AI);
        GEngineServices.AI->InitControllerForLevel(AI, Level);
        Mercs.push_back(AI);
        return AI;
    }
    void StartThinking()
    {
        GEngineServices.AI->SetThinkingLevel(Info);
        GEngineServices.AI->StartThinkingThread();
    }
    // Runs frames until Done holds. A frame waits (yielding, bounded) while
    // a mercenary's thinking half is due, so the test does not outrun the
    // thread however slow the machine.
    template <class F>
    bool RunUntil(F Done, int32_t MaxFrames = 2000)
    {
        for (int32_t I = 0; I < MaxFrames; ++I)
        {
            if (Done())
                return true;
            for (int64_t Wait = 0; Wait < 50'000'000 && AnyWaitingForThread(); ++Wait)
                std::this_thread::yield();
            Tick(0.05f);
        }
        return Done();
    }
    bool AnyWaitingForThread() const
    {
        for (const AAIController* AI : Mercs)
            if (AI->ThinkState.load() == 3)
                return true;
        return false;
    }
    static FAIKBEntry* EnemyEntry(AAIController* AI, AActor* Who)
    {
        return AI->KnowledgeBase->FindEntryFor(AIKB_EnemyPawn, Who);
    }

    std::unique_ptr<FNavCellGrid> Grid;
    UNavMesh* Mesh = nullptr;
    FVector RoomA, RoomB;
    std::vector<AAIController*> Mercs;
};
