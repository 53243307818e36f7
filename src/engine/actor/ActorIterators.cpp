// The actor iterators: script loops over the actors of a class that meet a
// condition. Each iterator reads its own operands from the running code (the
// class, None meaning Actor; the loop variable; its own operands), walks one
// of the level's lists under an iteration lock, stores each match in the
// loop variable and runs the loop body itself until the body's next or break
// marker. When nothing is left it clears the loop variable and continues
// after the loop.
//
// The walk re-reads the list at every step, so actors spawned by the body
// are met at the end of the list and destroyed ones (holes) are passed over;
// the lists keep their order while they are walked (LevelActorLists.h).

#include "engine/actor/ActorNatives.h"

#include "engine/EngineServices.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/level/Level.h"
#include "engine/level/LevelHits.h"
#include "object/objects/Class.h"
#include "object/objects/Property.h"
#include "object/objects/StateFrame.h"
#include "object/script/ScriptVM.h"

#include <functional>

namespace
{
// The operands every iterator starts with, and the loop's place in the code.
struct FLoop
{
    UClass* Class = nullptr;     // never null: Actor when the operand was None
    AActor** Variable = nullptr; // null when the operand is not an actor variable
    uint16_t End = 0;            // the loop's end, relative to the code start
    uint8_t* Body = nullptr;     // the loop's first statement
};

// The operand of an object kind: its value (null when the code gave none).
UObject* ReadObjectOperand(FScriptFrame& Frame)
{
    UObject* Value = nullptr;
    EvaluateExpression(Frame, Frame.Self, &Value);
    return Value;
}

// Reads the class and the loop variable; the variable's owner is told its
// property is about to change.
void ReadLoopHead(FScriptFrame& Frame, FLoop& Loop)
{
    UClass* Class = CastToClass(ReadObjectOperand(Frame));
    Loop.Class = Class ? Class : AActor::StaticClass();
    ClearLastVariable();
    EvaluateExpression(Frame, Frame.Self, nullptr);
    UProperty* Property = LastVariableProperty;
    if (LastVariableAddress && Property && Property->IsA(UObjectProperty::StaticClass()))
    {
        Loop.Variable = reinterpret_cast<AActor**>(LastVariableAddress);
        if (LastVariableOwner)
            LastVariableOwner->MarkPropertyModified(Property);
    }
}

// An optional operand: Default stays when the code leaves it out.
template <class T>
T ReadOptionalOperand(FScriptFrame& Frame, T Default)
{
    if (PeekCodeByte(Frame) == 21)
        return Default;
    T Value = Default;
    EvaluateExpression(Frame, Frame.Self, &Value);
    return Value;
}

// Passes over the end of the operands (and any operand the iterator does not
// read) and reads the loop's end.
void ReadLoopTail(FScriptFrame& Frame, FLoop& Loop)
{
    while (Frame.CodePos && Frame.CodePos < Frame.CodeEnd && PeekCodeByte(Frame) != 21)
        if (!SkipExpression(Frame))
            break;
    ReadCodeByte(Frame);
    Loop.End = ReadCodeWord(Frame);
    Loop.Body = Frame.CodePos;
}

void FinishLoop(FScriptFrame& Frame, const FLoop& Loop)
{
    if (Loop.Variable)
        *Loop.Variable = nullptr;
    if (Frame.CodePos)
        JumpToCodeOffset(Frame, uint32_t(Loop.End) + 1);
}

// Runs the body for every candidate the source yields. Next answers the next
// candidate, or null when none is left.
void RunLoop(FScriptFrame& Frame, const FLoop& Loop, const std::function<AActor*()>& Next)
{
    if (!Frame.CodePos)
        return;
    for (;;)
    {
        AActor* Candidate = Next();
        if (!Candidate)
        {
            FinishLoop(Frame, Loop);
            return;
        }
        if (Loop.Variable)
            *Loop.Variable = Candidate;
        Frame.CodePos = Loop.Body;
        if (RunIteratorBody(Frame, Frame.Self) != 47)
            return; // a break leaves the loop; so does code that ended
        if (!Frame.CodePos)
            return;
    }
}

// A walk over list ListIndex of the level from StartIndex with a filter.
void WalkList(FScriptFrame& Frame, const FLoop& Loop, ULevel* Level, int32_t ListIndex, int32_t StartIndex,
              const std::function<bool(AActor*)>& Filter)
{
    if (!Level)
    {
        FinishLoop(Frame, Loop);
        return;
    }
    FListIterationLock Lock(Level->Actors, ListIndex);
    int32_t Index = StartIndex;
    RunLoop(Frame, Loop,
            [&]() -> AActor*
            {
                const TArray<AActor*>& Actors = Level->Actors[ListIndex].Actors;
                while (Index < Actors.Num())
                {
                    AActor* Candidate = Actors[Index++];
                    if (Candidate && Filter(Candidate))
                        return Candidate;
                }
                return nullptr;
            });
}

bool OfClass(const AActor* Actor, const UClass* Class)
{
    return Actor->IsAPrimeKeyed(Class);
}

ULevel* LevelOf(UObject* Context)
{
    AActor* Actor = Cast<AActor>(Context);
    return Actor ? Actor->OwningLevel : nullptr;
}

// The iterators over a list with a class and tag filter.
void TaggedWalk(UObject* Context, FScriptFrame& Frame, int32_t ListIndex, bool FromStaticEnd)
{
    FLoop Loop;
    ReadLoopHead(Frame, Loop);
    const FName Tag = ReadOptionalOperand<FName>(Frame, FName());
    ReadLoopTail(Frame, Loop);
    ULevel* Level = LevelOf(Context);
    const int32_t Start = FromStaticEnd && Level ? Level->Actors.StaticEnd : 0;
    WalkList(Frame, Loop, Level, ListIndex, Start,
             [&](AActor* Candidate)
             { return OfClass(Candidate, Loop.Class) && (Tag.IsNone() || Candidate->Tag == Tag); });
}

void execAllActors(UObject* Context, FScriptFrame& Frame, void*)
{
    TaggedWalk(Context, Frame, ActorList_All, false);
}

void execDynamicActors(UObject* Context, FScriptFrame& Frame, void*)
{
    TaggedWalk(Context, Frame, ActorList_All, true);
}

void execAllPawns(UObject* Context, FScriptFrame& Frame, void*)
{
    TaggedWalk(Context, Frame, ActorList_Pawns, false);
}

void execAllPlayerControllers(UObject* Context, FScriptFrame& Frame, void*)
{
    TaggedWalk(Context, Frame, ActorList_PlayerControllers, false);
}

void execAllInfos(UObject* Context, FScriptFrame& Frame, void*)
{
    TaggedWalk(Context, Frame, ActorList_Infos, false);
}

void execAllObjectives(UObject* Context, FScriptFrame& Frame, void*)
{
    TaggedWalk(Context, Frame, ActorList_Objectives, false);
}

void execChildActors(UObject* Context, FScriptFrame& Frame, void*)
{
    FLoop Loop;
    ReadLoopHead(Frame, Loop);
    ReadLoopTail(Frame, Loop);
    const AActor* This = Cast<AActor>(Context);
    WalkList(Frame, Loop, LevelOf(Context), ActorList_All, 0,
             [&](AActor* Candidate)
             {
                 if (!OfClass(Candidate, Loop.Class))
                     return false;
                 int32_t Steps = 0;
                 for (const AActor* Link = Candidate; Link && Steps < 1024; Link = Link->Owner, ++Steps)
                     if (Link == This)
                         return true;
                 return false;
             });
}

void execBasedActors(UObject* Context, FScriptFrame& Frame, void*)
{
    FLoop Loop;
    ReadLoopHead(Frame, Loop);
    ReadLoopTail(Frame, Loop);
    const AActor* This = Cast<AActor>(Context);
    WalkList(Frame, Loop, LevelOf(Context), ActorList_All, 0,
             [&](AActor* Candidate) { return OfClass(Candidate, Loop.Class) && Candidate->GetBase() == This; });
}

void execTouchingActors(UObject* Context, FScriptFrame& Frame, void*)
{
    FLoop Loop;
    ReadLoopHead(Frame, Loop);
    ReadLoopTail(Frame, Loop);
    AActor* This = Cast<AActor>(Context);
    // The body may end touches: the walk goes over the list as it was.
    TArray<AActor*> Touching;
    if (This)
        Touching = This->msCollision.TouchingActors;
    int32_t Index = 0;
    RunLoop(Frame, Loop,
            [&]() -> AActor*
            {
                while (Index < Touching.Num())
                {
                    AActor* Candidate = Touching[Index++];
                    if (Candidate && !Candidate->IsBeingDeleted() && OfClass(Candidate, Loop.Class))
                        return Candidate;
                }
                return nullptr;
            });
}

void execZoneActors(UObject* Context, FScriptFrame& Frame, void*)
{
    FLoop Loop;
    ReadLoopHead(Frame, Loop);
    ReadLoopTail(Frame, Loop);
    const AActor* This = Cast<AActor>(Context);
    WalkList(Frame, Loop, LevelOf(Context), ActorList_All, 0,
             [&](AActor* Candidate)
             {
                 const AActor* Zone = Candidate->msPosition.ZoneRegion.Zone;
                 return OfClass(Candidate, Loop.Class) && (Zone == This || Zone == Candidate->Level);
             });
}

// The radius iterators.
void RadiusWalk(UObject* Context, FScriptFrame& Frame, int32_t ListIndex)
{
    FLoop Loop;
    ReadLoopHead(Frame, Loop);
    AActor* This = Cast<AActor>(Context);
    const float Radius = ReadOptionalOperand<float>(Frame, 0.0f);
    const FVector Location = ReadOptionalOperand<FVector>(Frame, This ? This->msPosition.Location : FVector());
    ReadLoopTail(Frame, Loop);
    WalkList(Frame, Loop, LevelOf(Context), ListIndex, 0,
             [&](AActor* Candidate)
             {
                 if (!OfClass(Candidate, Loop.Class))
                     return false;
                 const float Reach = Candidate->msCollision.CollisionRadius + Radius;
                 return Reach * Reach > (Candidate->msPosition.Location - Location).SizeSquared();
             });
}

void execRadiusActors(UObject* Context, FScriptFrame& Frame, void*)
{
    RadiusWalk(Context, Frame, ActorList_All);
}

void execRadiusPawns(UObject* Context, FScriptFrame& Frame, void*)
{
    RadiusWalk(Context, Frame, ActorList_Pawns);
}

// The visibility iterators: a trace from the location to each candidate.
void VisibleWalk(UObject* Context, FScriptFrame& Frame, int32_t ListIndex)
{
    FLoop Loop;
    ReadLoopHead(Frame, Loop);
    AActor* This = Cast<AActor>(Context);
    const float Radius = ReadOptionalOperand<float>(Frame, 0.0f);
    const FVector Location = ReadOptionalOperand<FVector>(Frame, This ? This->msPosition.Location : FVector());
    ReadLoopTail(Frame, Loop);
    ULevel* Level = LevelOf(Context);
    WalkList(Frame, Loop, Level, ListIndex, 0,
             [&](AActor* Candidate)
             {
                 if (Candidate->GetHidden() || !OfClass(Candidate, Loop.Class))
                     return false;
                 if (Radius != 0.0f && !((Candidate->msPosition.Location - Location).SizeSquared() < Radius * Radius))
                     return false;
                 FCheckHit Hit;
                 GEngineServices.World->TraceFirstBlockingHit(Level, Hit, This, Candidate->msPosition.Location,
                                                              Location, 0x286, FVector());
                 return !Hit.Actor || Hit.Actor == Candidate;
             });
}

void execVisibleActors(UObject* Context, FScriptFrame& Frame, void*)
{
    VisibleWalk(Context, Frame, ActorList_All);
}

void execVisiblePawns(UObject* Context, FScriptFrame& Frame, void*)
{
    VisibleWalk(Context, Frame, ActorList_Pawns);
}

void execVisibleProjectiles(UObject* Context, FScriptFrame& Frame, void*)
{
    VisibleWalk(Context, Frame, ActorList_Projectiles);
}

// Yields nothing; its operands are read and its loop stepped over like any
// other iterator's.
void execRadiusAlarms(UObject*, FScriptFrame& Frame, void*)
{
    FLoop Loop;
    ReadLoopHead(Frame, Loop);
    ReadLoopTail(Frame, Loop);
    FinishLoop(Frame, Loop);
}

const FBytecodeHandlerRow IteratorRows[] = {
    {600, &execAllActors, u"AActor", u"execAllActors"},
    {601, &execDynamicActors, u"AActor", u"execDynamicActors"},
    {602, &execChildActors, u"AActor", u"execChildActors"},
    {603, &execBasedActors, u"AActor", u"execBasedActors"},
    {604, &execTouchingActors, u"AActor", u"execTouchingActors"},
    {605, &execRadiusActors, u"AActor", u"execRadiusActors"},
    {606, &execVisibleActors, u"AActor", u"execVisibleActors"},
    {607, &execAllPawns, u"AActor", u"execAllPawns"},
    {608, &execAllPawns, u"AActor", u"execDynamicPawns"},
    {609, &execRadiusPawns, u"AActor", u"execRadiusPawns"},
    {610, &execVisiblePawns, u"AActor", u"execVisiblePawns"},
    {611, &execAllPlayerControllers, u"AActor", u"execAllPlayerControllers"},
    {612, &execAllPlayerControllers, u"AActor", u"execDynamicPlayerControllers"},
    {613, &execRadiusAlarms, u"AActor", u"execRadiusAlarms"},
    {614, &execAllInfos, u"AActor", u"execAllInfos"},
    {615, &execAllInfos, u"AActor", u"execDynamicInfos"},
    {616, &execVisibleProjectiles, u"AActor", u"execVisibleProjectiles"},
    {618, &execAllObjectives, u"AActor", u"execAllObjectives"},
    {619, &execZoneActors, u"AZoneInfo", u"execZoneActors"},
};
} // namespace

const FBytecodeHandlerRow* GetActorIteratorRows(int32_t& Count)
{
    Count = int32_t(sizeof(IteratorRows) / sizeof(IteratorRows[0]));
    return IteratorRows;
}
