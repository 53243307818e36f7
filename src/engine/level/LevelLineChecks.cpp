// The level's line checks: every contact of a segment or swept box with the
// world's model and the actors of the collision hash, earliest first, as
// records of the frame memory stack; the first blocking contact of a trace.

#include "engine/level/Level.h"

#include "core/MemoryStack.h"
#include "engine/EngineServices.h"
#include "engine/actor/InfoActors.h"
#include "engine/collision/CheckHit.h"
#include "engine/collision/Primitive.h"
#include "engine/model/Model.h"

namespace
{
// Inserts Record into the list ordered by Time (equal times after those present).
FCheckHit* InsertByTime(FCheckHit* List, FCheckHit* Record)
{
    if (!List || Record->Time < List->Time)
    {
        Record->Next = List;
        return Record;
    }
    FCheckHit* At = List;
    // Stops before the first strictly later record: 0.5 put into 0.2, 0.5, 0.8 lands between 0.5
    // and 0.8.
    while (At->Next && !(Record->Time < At->Next->Time))
        At = At->Next;
    Record->Next = At->Next;
    At->Next = Record;
    return List;
}

// The poly flags of the surface of a node of the model (0 when out of range).
uint32_t SurfaceFlagsOfNode(const UModel* Model, int32_t Node)
{
    // Answering 0 means neither backdrop nor invisible, so the trace treats a hit with no valid
    // node as an ordinary surface.
    if (!Model || Node < 0 || Node >= Model->Nodes.Num())
        return 0;
    const int32_t Surface = Model->Nodes[Node].SurfaceIndex;
    return Surface >= 0 && Surface < Model->Surfaces.Num() ? Model->Surfaces[Surface].SurfaceFlags : 0;
}
} // namespace

// The world's record and the gathered actor hits merge into one list. The records live on Stack,
// so the list is usable only until the caller pops its mark. A null WorldInfo leaves the world
// out.
FCheckHit* ULevel::MultiLineCheck(FMemoryStack& Stack, const FVector& Start, const FVector& End, const FVector& Extent,
                                  ALevelInfo* WorldInfo, uint32_t TraceFlags, AActor* Source)
{
    FCheckHit* List = nullptr;
    if ((TraceFlags & Trace_Level) && WorldInfo)
    {
        ULevel* WorldLevel = WorldInfo->OwningLevel ? WorldInfo->OwningLevel : this;
        if (auto* WorldModel = Cast<UModel>(WorldLevel->Model))
        {
            FCheckHit Hit;
            InitCheckHit(Hit, nullptr, 1.0f);
            // A zero result means the line hit the model; note that End is passed before Start.
            if (!WorldModel->CollideLine(Hit, nullptr, End, Start, Extent, 0, TraceFlags))
            {
                auto* Record = reinterpret_cast<FCheckHit*>(Stack.AllocateAligned(1, sizeof(FCheckHit), 8));
                *Record = Hit;
                // TraceFirstBlockingHit recognises world contacts by comparing this actor with its
                // level info.
                Record->Actor = WorldInfo;
                Record->Primitive = nullptr;
                Record->Next = nullptr;
                List = Record;
            }
        }
    }
    if ((TraceFlags & (Trace_Pawns | Trace_Actors | Trace_WorldGeometry)) && CollisionHash)
    {
        FCheckHit* Actors = CollisionHash->GatherActorHits(Stack, nullptr, Start, End, Extent, TraceFlags, Source);
        while (Actors)
        {
            // InsertByTime overwrites Next, so the successor is saved first. The world's hit is
            // already listed and stays ahead of an actor hit at the same time.
            FCheckHit* Next = Actors->Next;
            List = InsertByTime(List, Actors);
            Actors = Next;
        }
    }
    return List;
}

// Returns true when nothing blocks the line, and false with the blocking contact in Hit.
bool ULevel::TraceFirstBlockingHit(FCheckHit& Hit, AActor* Source, const FVector& Start, const FVector& End,
                                   uint32_t TraceFlags, const FVector& Extent, FMemoryStack& Stack)
{
    FMemoryStackMark Mark(Stack);
    if (!(TraceFlags & Trace_KeepFlags))
        TraceFlags |= Trace_FirstBlocking;
    ALevelInfo* Info = GetLevelInfoActor();
    const FCheckHit* First =
        MultiLineCheck(Stack, Start, End, Extent, (TraceFlags & Trace_Level) ? Info : nullptr, TraceFlags, Source);
    const UModel* WorldModel = Cast<UModel>(Model);
    bool Blocked = false;
    for (const FCheckHit* Check = First; Check; Check = Check->Next)
    {
        // Backdrop surfaces are passed under either flag, invisible ones only under
        // Trace_LevelGeometry.
        if ((TraceFlags & (Trace_LevelGeometry | Trace_PassBackdrop)) && Check->Actor == Info)
        {
            const uint32_t PolyFlags = SurfaceFlagsOfNode(WorldModel, Check->Item);
            if ((PolyFlags & SurfaceFlag_Backdrop) ||
                ((PolyFlags & SurfaceFlag_Invisible) && (TraceFlags & Trace_LevelGeometry)))
                continue;
        }
        if (!Check->PassThrough)
        {
            // Copied by value because Mark.Pop releases the records; Next is cleared since it
            // would point into that released memory.
            Hit = *Check;
            Hit.Next = nullptr;
            Blocked = true;
            break;
        }
        // Contacts come in time order, so only those ahead of the blocker are notified: with
        // pass-through hits at 0.2 and 0.8 and a blocker at 0.5, just the first.
        if (Check->Actor)
            Check->Actor->NotifyBulletPassed(Check->Location);
    }
    if (!Blocked)
    {
        // Only Time and Actor are reset; the other fields keep what the caller had in them.
        Hit.Time = 1.0f;
        Hit.Actor = nullptr;
    }
    Mark.Pop();
    return !Blocked;
}

bool ULevel::IsPointInRainVolume(const FVector& Point)
{
    // Null entries are skipped, and an empty list answers false.
    for (AActor* Volume : RainVolumes)
        if (Volume && GEngineServices.World->ContainsPointInLocalBox(Volume, Point))
            return true;
    return false;
}
