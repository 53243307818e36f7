// The AI's services to the engine.

#include "ai/AIServices.h"

#include "ai/controller/AIController.h"
#include "ai/controller/AIControllerTick.h"
#include "ai/controller/AIDebugOverlay.h"
#include "ai/controller/AIInventorySide.h"
#include "ai/controller/AIOrderPublishing.h"
#include "ai/controller/NPCPawn.h"
#include "ai/controller/PlacedMercenaries.h"
#include "ai/decision_network/AIBrain.h"
#include "ai/decision_network/StimulusNetwork.h"
#include "ai/knowledge/KnowledgeBase.h"
#include "ai/knowledge/StimulusIntake.h"
#include "ai/nav/NavMesh.h"
#include "ai/perception/AIPerception.h"
#include "ai/perception/PointVisibility.h"
#include "ai/thread/AIThinkSlices.h"
#include "ai/thread/AIThinkingThread.h"
#include "core/LogOutput.h"
#include "core/Random.h"
#include "core/SettingsStore.h"
#include "engine/EngineServices.h"
#include "engine/EngineSubsystems.h"
#include "engine/actor/AIControllerTickHook.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/level/Level.h"
#include "object/objects/Class.h"
#include "render_base/canvas/Canvas.h"
#include "render_base/scene/SceneNode.h"

namespace
{
// Connects the AI to the engine. One static services object goes into GEngineServices.AI, and a
// set of global hooks is filled with the AI's tick, damage, hearing, vision, overlay, inventory
// and logging entry points. The service methods are mostly thin forwards that check their pointers
// and then call the AI's own functions, while the thinking runs on a thread whose step function is
// stored at installation. LockThinking and UnlockThinking expose that thread's AILock to the
// engine, and SetThinkingLevel expects it to be held. Installing remembers the services it
// replaces; uninstalling restores them and clears the hooks.
void LogPublishedOrder(const UAIKnowledgeBase& Kb, const FAIOrder& Order)
{
    const AAIController* AI = Kb.Controller;
    // The nodes whose candidates the pass selected (movement mode, action,
    // destination, gaze): the thinking thread publishes under the brain's
    // knowledge-base lock, so its selections are the ones the order carries.
    int32_t Chosen[SO_NumOutputs] = {-1, -1, -1, -1};
    // Without a brain the four entries stay -1 in the log line.
    if (Kb.Brain)
        for (int32_t O = 0; O < SO_NumOutputs; ++O)
            Chosen[O] = SelectedNodeIndex(*Kb.Brain, O);
    FLogOutput::WriteFormatted(GLogOutput,
                               u"AI: %s order %d mode %d goal (%d,%d,%d) path %d triangles %d points nodes %d %d %d %d",
                               AI ? AI->GetName() : u"?", int32_t(Order.Serial), Order.Mode, int32_t(Order.Goal.X),
                               int32_t(Order.Goal.Y), int32_t(Order.Goal.Z), int32_t(Order.Path.size()),
                               int32_t(Order.PathPoints.size()), Chosen[0], Chosen[1], Chosen[2], Chosen[3]);
}

// How the enemy was noticed, for the log: by sight, noise, damage or a
// teammate's report.
const char16_t* SenseName(int32_t Flags)
{
    // The order of the tests is a ranking: flags with both sight and noise set are logged as
    // "sight".
    if (Flags & StimulusFlag_Sight)
        return u"sight";
    if (Flags & StimulusFlag_Noise)
        return u"noise";
    if (Flags & StimulusFlag_Damage)
        return u"damage";
    if (Flags & StimulusFlag_Report)
        return u"report";
    return u"other";
}

void LogSpottedEnemy(const UAIKnowledgeBase& Kb, const AActor* Enemy, int32_t Flags)
{
    const AAIController* AI = Kb.Controller;
    const FVector& At = Enemy->msPosition.Location;
    FLogOutput::WriteFormatted(GLogOutput, u"AI: %s spots %s (%s) by %s at (%d,%d,%d)", AI ? AI->GetName() : u"?",
                               Enemy->GetName(), Enemy->GetClass()->GetName(), SenseName(Flags), int32_t(At.X),
                               int32_t(At.Y), int32_t(At.Z));
}

// Adapts the hook's pointer to NotifyHeardSound, which takes a reference; a null controller is
// ignored.
void HearForController(AAIController* Controller, AActor* Source, float Radius)
{
    if (Controller)
        NotifyHeardSound(*Controller, Source, Radius);
}

class FAIGameServices final : public FAIServices
{
public:
    void StartThinkingThread() override
    {
        if (GetAIThinkingThread().Start())
            FLogOutput::WriteFormatted(GLogOutput, u"AI: thinking thread started");
    }
    void StopThinkingThread() override { GetAIThinkingThread().StopAndWait(true); }
    int32_t UpdateAIFromGameThread(AAIController* Controller) override
    {
        // The leading :: reaches the free function. Without it the name would find this method,
        // which takes a pointer and not a reference.
        return Controller ? ::UpdateAIFromGameThread(*Controller) : 0;
    }
    void ProcessNavMeshTimeSlice(ULevel* Level, APawn* Pawn) override
    {
        // A level without a mesh or a call without a pawn does nothing.
        if (UNavMesh* Mesh = GetLevelNavMesh(Level); Mesh && Pawn)
            ::ProcessNavMeshTimeSlice(*Mesh, *Pawn);
    }
    void RefreshNavMeshNearPawn(APawn* Pawn, ULevel* Level) override
    {
        if (UNavMesh* Mesh = GetLevelNavMesh(Level); Mesh && Pawn)
            UpdatePointSightings(*Pawn, *Mesh);
    }
    void ForgetActor(AAIController* Controller, AActor* Actor) override
    {
        // The knowledge and the mesh are cleaned independently: a pawn's point observations go
        // even when the controller is null or has no knowledge.
        if (Controller && Controller->KnowledgeBase)
            Controller->KnowledgeBase->NotifyActorDestroyed(Actor);
        // A pawn going away leaves no observation the next pawn at its address would inherit.
        if (auto* Pawn = Cast<APawn>(Actor); Pawn && Pawn->Level)
            if (UNavMesh* Mesh = GetLevelNavMesh(Pawn->Level->OwningLevel))
                ForgetPointObservations(*Mesh, Pawn);
    }
    // Each call needs a matching UnlockThinking, since the lock stays held between the two.
    void LockThinking() override { GetAIThinkingThread().AILock.Enter(); }
    void UnlockThinking() override { GetAIThinkingThread().AILock.Leave(); }
    void SetThinkingLevel(ALevelInfo* Info) override
    {
        // Called under AILock at the end of a map load.
        bool SeesPlayers = true;
        // GAISeesPlayers changes only when the read succeeds; with no store or no such setting it
        // keeps its present value.
        if (GSettingsStore && GSettingsStore->ReadBool(u"AI", u"SeesPlayers", SeesPlayers))
            GAISeesPlayers = SeesPlayers;
        // Data of other levels is dropped before the new level's mercenaries are adopted, and the
        // thread gets the level last, when both are done. A null Info passes null on here and to
        // TakeLevel and adopts nobody.
        KeepOnlyLevelAIData(Info ? Info->OwningLevel : nullptr);
        if (Info && Info->OwningLevel)
            AdoptPlacedMercenaries(*Info->OwningLevel);
        GetAIThinkingThread().TakeLevel(Info, NextPseudoRandom());
    }
    void InitControllerForLevel(AAIController* Controller, ULevel*) override
    {
        if (Controller)
            ResetAIControllerForLevel(*Controller);
    }
    void InitAIController(AAIController* Controller) override
    {
        if (Controller)
            InitAIControllerFromGame(*Controller);
    }

    // The services found at installation, put back by UninstallAIServices.
    FAIServices* Previous = nullptr;
};

// Has static lifetime, so the pointer stored in GEngineServices.AI does not dangle while it is
// installed.
FAIGameServices Services;

void DrawOverlayOnView(AAIController* Controller, FRenderInterface* RenderInterface, FSceneNodeBase* View,
                       int32_t DrawLines, int32_t DrawText)
{
    if (!Controller || !View)
        return;
    // Canvas ends up null when the view has no viewport or its canvas is of another class, and is
    // passed on like that.
    UCanvas* Canvas = View->Viewport ? Cast<UCanvas>(View->Viewport->Canvas) : nullptr;
    DrawAIDebugOverlay(Canvas, *Controller, RenderInterface, *View, DrawLines != 0, DrawText != 0);
}
} // namespace

void InstallAIServices()
{
    // A second installation would save this object as its own Previous, and uninstalling could
    // then never bring the earlier services back.
    if (GEngineServices.AI == &Services)
        return;
    Services.Previous = GEngineServices.AI;
    GEngineServices.AI = &Services;
    // This only gives the thread its step; the thread itself starts when StartThinkingThread is
    // called.
    GetAIThinkingThread().ThinkStep.store(&StepAIControllerOnThread);
    GAIOrderLog = &LogPublishedOrder;
    GAIEnemySpottedLog = &LogSpottedEnemy;
    GAIControllerTick = &TickAIController;
    GAIControllerDamaged = &NoteAIControllerDamaged;
    GAIControllerHeard = &HearForController;
    GAIVisionModeChanged = &SetNPCVisionMode;
    GAIDebugOverlayDraw = &DrawOverlayOnView;
    // CombatTick reaches weapons, torch and vision through this pointer.
    GAIInventorySide = &GameInventorySide();
}

void UninstallAIServices()
{
    // Services installed on top of these are left in place, and in that case the hooks stay as
    // they are too.
    if (GEngineServices.AI != &Services)
        return;
    GEngineServices.AI = Services.Previous;
    Services.Previous = nullptr;
    GetAIThinkingThread().ThinkStep.store(nullptr);
    GAIOrderLog = nullptr;
    GAIEnemySpottedLog = nullptr;
    GAIControllerTick = nullptr;
    GAIControllerDamaged = nullptr;
    GAIControllerHeard = nullptr;
    GAIVisionModeChanged = nullptr;
    GAIDebugOverlayDraw = nullptr;
    GAIInventorySide = nullptr;
}
