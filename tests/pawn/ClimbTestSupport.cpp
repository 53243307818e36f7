/*
 * Extends the pawn fixture so climbing tests can read back what the movement code asked for. SetUp
 * gives the pawn and controller classes script events that write to the shared event record and
 * swaps in the climb scene; Actions and States then filter that record by actor and event name,
 * and TearDown puts the old scene back.
 */
#include "ClimbTestSupport.h"

#include "engine/geometry/GeometryElement.h"
#include "engine/geometry/GeometrySet.h"
#include "engine/level/Level.h"
#include "object/ScriptAssembler.h"
#include "object/objects/Property.h"

namespace
{
// A recording event with an int, an optional second int and a bool: the
// first int is recorded as the value.
void AddValueRecorder(ScriptAsm::FScriptClassBuilder& B, const char16_t* Name, bool bSecondInt)
{
    ScriptAsm::FScriptFunctionBuilder& F = B.Function(Name, 0);
    UProperty* Value = F.Param<UIntProperty>(u"P0");
    if (bSecondInt)
        F.Param<UIntProperty>(u"P1");
    F.Param<UBoolProperty>(u"P2");
    ScriptAsm::FScriptAssembler Code;
    EmitRecord(Code, Name, nullptr, Value);
    Code.ReturnNothing();
    F.Code(Code);
}
} // namespace

void ClimbTest::SetUp()
{
    PawnTest::SetUp();
    const auto Actions = [](ScriptAsm::FScriptClassBuilder& B) { AddValueRecorder(B, u"ChangeAction", false); };
    // Each class is passed in and then replaced by the result, so PawnTest::SetUp has to come
    // first, and pawns must be spawned after this to record.
    SpyClass = MakeActorClass(u"ClimbTestSpy", {}, Actions, SpyClass);
    MercClass = MakeActorClass(u"ClimbTestMerc", {}, Actions, MercClass);
    ControllerClass = MakeActorClass(
        u"ClimbTestPlayer", {}, [](ScriptAsm::FScriptClassBuilder& B) { AddValueRecorder(B, u"ChangeState", true); },
        ControllerClass);
    FenceMaterial = Spawn(TestActorClass());
    PlainMaterial = Spawn(TestActorClass());
    Scene.ClimbableMaterial = FenceMaterial;
    SavedScene = GEngineServices.Scene;
    GEngineServices.Scene = &Scene;
}

void ClimbTest::TearDown()
{
    // Scene is a member of the fixture, so the global pointer must not still refer to it once the
    // test object is gone.
    GEngineServices.Scene = SavedScene;
    PawnTest::TearDown();
}

int32_t ClimbTest::Add(int32_t Kind, const FVector& A, const FVector& B, const FVector& C)
{
    FGeometrySet& Set = Level->GeometrySet;
    Set.Elements.AddItem(CreateGeometryElement(Kind, A, B, C));
    // Rebuilt after each addition so the partition covers the new element before a test searches
    // for it.
    Set.RebuildPartition();
    return Set.Elements.Num() - 1;
}

std::vector<int32_t> ClimbTest::Actions(const APawn* Pawn) const
{
    std::vector<int32_t> Out;
    for (const FRecordedEvent& E : RecordedEvents())
        if (E.Actor == Pawn && E.Event == u"ChangeAction")
            Out.push_back(E.Value);
    return Out;
}

std::vector<FName> ClimbTest::States(const APawn* Pawn) const
{
    std::vector<FName> Out;
    for (const FRecordedEvent& E : RecordedEvents())
        if (E.Actor == Pawn->Controller && E.Event == u"ChangeState")
            Out.push_back(FName(E.Value));
    return Out;
}

int32_t ClimbTest::LastAction(const APawn* Pawn) const
{
    const std::vector<int32_t> All = Actions(Pawn);
    return All.empty() ? 0 : All.back();
}

FName ClimbTest::LastState(const APawn* Pawn) const
{
    const std::vector<FName> All = States(Pawn);
    return All.empty() ? FName() : All.back();
}
