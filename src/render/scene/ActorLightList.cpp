/*
 * Chooses the lights that shade an actor and works out how far each has faded in or out. Actors
 * without traced lighting get the most important candidates directly. For the others an item in
 * GMemoryCache remembers lights between frames, line checks renew their visibility at intervals,
 * and each change becomes a fade. BuildActorLightList refreshes that item and also steers the
 * pawn's shadow; ApplyActorLightFades then reads it and writes the fades into the light records.
 * List nodes come from GRenderFrameStack, so a list must not outlive that stack's contents.
 */
#include "render/scene/ActorLightList.h"

#include "core/MemoryCache.h"
#include "core/MemoryStack.h"
#include "engine/actor/Actor.h"
#include "engine/actor/InfoActors.h"
#include "engine/level/Level.h"
#include "mesh_anim/skeletal/SkeletalMeshInstance.h"
#include "mesh_anim/texture/ShadowBitmap.h"
#include "object/objects/ObjectTable.h"
#include "render/actors/ActorRecords.h"
#include "render/actors/ActorRenderRecord.h"
#include "render/scene/FrameStack.h"
#include "render/scene/LightInfo.h"
#include "render/scene/WorldRenderState.h"

#include <algorithm>
#include <cmath>

namespace
{
// Trace flags of the visibility tests: the first (and deciding, when clear)
// check toward a directional light, the second one, and the check toward a
// positioned light.
constexpr uint32_t DirectionalTraceFlags = 260;
constexpr uint32_t DirectionalConfirmFlags = 898;
constexpr uint32_t PositionedTraceFlags = 902;
constexpr float DirectionalTraceLength = 65536.0f;

bool LevelLineCheck(ULevel* Level, AActor* Source, const FVector& Start, const FVector& End, uint32_t TraceFlags)
{
    // With no level there is nothing to block the line, so it counts as clear.
    if (!Level)
        return true;
    // The trace takes its memory from the same stack as the light list. Popping the mark gives it
    // back, so nothing that has to last may be allocated in between.
    FMemoryStackMark Mark(GRenderFrameStack);
    FCheckHit Hit;
    const bool Clear =
        Level->TraceFirstBlockingHit(Hit, Source, Start, End, TraceFlags, FVector(0, 0, 0), GRenderFrameStack);
    Mark.Pop();
    return Clear;
}

// Adds at the head, so a list comes out reversed: pushing A, B, C in order of importance gives C,
// B, A.
void PushLight(FLightListNode*& Head, FLightInfo* Light)
{
    FLightListNode* Node = NewOnStack<FLightListNode>(GRenderFrameStack);
    Node->Light = Light;
    Node->Next = Head;
    Head = Node;
}

int32_t MaxLightsOf(AActor* Actor)
{
    return std::min<int32_t>(Actor->GetMaxLights(), MaxActorLights);
}

bool TracesLights(const AActor* Actor)
{
    return (Actor->LightingFlags & ALF_TracedLighting) != 0;
}

// The entry's light actor when it still is the object it was when cached.
AActor* LiveLightActor(const FActorLightCacheEntry& Entry)
{
    // The pointer is compared with the object table before it is followed, because a remembered
    // actor may have been destroyed. The class, deletion and record tests below cover a slot and
    // address that have since been reused.
    if (!Entry.LightActor || GetObjectAt(Entry.ObjectIndex) != Entry.LightActor)
        return nullptr;
    AActor* Light = Entry.LightActor;
    if (Light->GetClass() != Entry.LightClass || Light->IsBeingDeleted() || !Light->LightRecord)
        return nullptr;
    return Light;
}

// Follows LightActor unchecked, so the entry must have passed LiveLightActor first.
// BuildCachedList ensures this through ValidateEntries; the other readers test each entry
// themselves.
FLightInfo& RecordOf(const FActorLightCacheEntry& Entry)
{
    return GetActorLightRecord(Entry.LightActor);
}

// Runs in a straight line from the state before the last test to the state after it. When elapsed
// time times LightFadeRate is 0.25, a light coming into view stands at 0.25 and one going out at
// 0.75; with both flags set it stays at 1. Nothing is clamped here.
float EntryFade(const FActorLightCacheEntry& Entry, double Now)
{
    const float Was = (Entry.EntryFlags & LCE_WasVisible) ? 1.0f : 0.0f;
    const float Is = (Entry.EntryFlags & LCE_Visible) ? 1.0f : 0.0f;
    return Was + (Is - Was) * float(Now - Entry.CheckTime) * LightFadeRate;
}

// A light that is now blocked but was visible at the test before still counts, which gives it time
// to fade out.
bool EntryShown(const FActorLightCacheEntry& Entry)
{
    return (Entry.EntryFlags & (LCE_Visible | LCE_WasVisible)) != 0;
}

void SortCandidates(FLightInfo** Candidates, int32_t Count)
{
    std::sort(Candidates, Candidates + Count, LightImportanceBefore);
}

// Only the best Keep candidates, in order (the rest in no order): with a
// total order these are the first Keep of the full sort.
void SortBestCandidates(FLightInfo** Candidates, int32_t Count, int32_t Keep)
{
    // The clamp keeps the middle iterator inside the array, as std::partial_sort requires.
    std::partial_sort(Candidates, Candidates + std::clamp(Keep, 0, Count), Candidates + Count, LightImportanceBefore);
}

void UpdateImportances(FLightInfo** Candidates, int32_t Count, const FVector& Centre, float Radius)
{
    for (int32_t I = 0; I < Count; ++I)
        Candidates[I]->UpdateImportance(Centre, Radius);
}

// Step: keeps the entries whose light still lives and still matters.
void ValidateEntries(FActorLightCache& Cache, const FVector& Centre, float Radius)
{
    int32_t Kept = 0;
    for (int32_t I = 0; I < std::clamp(Cache.Count, 0, ActorLightCacheSize); ++I)
    {
        // Works on a copy and compacts in place. Kept never passes I, so no unread entry is
        // overwritten.
        FActorLightCacheEntry Entry = Cache.Entries[I];
        if (!LiveLightActor(Entry))
            continue;
        // Cleared here and set again by MergeCandidates, so that afterwards the flag means "a
        // candidate in this build".
        Entry.EntryFlags &= ~LCE_Listed;
        FLightInfo& Light = RecordOf(Entry);
        Light.UpdateImportance(Centre, Radius);
        if (Light.Importance > 0)
            Cache.Entries[Kept++] = Entry;
    }
    Cache.Count = Kept;
}

void RememberLight(FActorLightCacheEntry& Entry, FLightInfo& Light)
{
    Entry.LightActor = Light.Actor;
    Entry.ObjectIndex = Light.Actor->GetIndex();
    Entry.LightClass = Light.Actor->GetClass();
    // Makes the entry old enough to be tested in this same build for any time from 0 on. With no
    // visibility flag set, the light starts as unseen.
    Entry.CheckTime = -LightRecheckInterval;
    Entry.EntryFlags = LCE_Listed;
}

// Step: every candidate is listed; a new one takes a free entry or the
// place of the least important remembered light below its importance.
void MergeCandidates(FActorLightCache& Cache, FLightInfo** Candidates, int32_t Count)
{
    // Expects the candidates sorted, best first. A later one is then never more important than an
    // earlier one and cannot push it out again.
    for (int32_t C = 0; C < Count; ++C)
    {
        FLightInfo& Light = *Candidates[C];
        if (!Light.Actor)
            continue;
        FActorLightCacheEntry* Known = nullptr;
        for (int32_t E = 0; E < Cache.Count && !Known; ++E)
            if (Cache.Entries[E].LightActor == Light.Actor)
                Known = &Cache.Entries[E];
        if (Known)
        {
            Known->EntryFlags |= LCE_Listed;
            continue;
        }
        if (Light.Importance <= 0)
            continue;
        if (Cache.Count < ActorLightCacheSize)
        {
            RememberLight(Cache.Entries[Cache.Count++], Light);
            continue;
        }
        FActorLightCacheEntry* Weakest = nullptr;
        // Starting from the newcomer's own importance means only a strictly weaker light is
        // replaced. If the weakest in a full cache has 4, a newcomer with 5 takes its place and
        // one with 4 is left out.
        int32_t WeakestImportance = Light.Importance;
        for (int32_t E = 0; E < Cache.Count; ++E)
        {
            const int32_t Importance = RecordOf(Cache.Entries[E]).Importance;
            if (Importance < WeakestImportance)
            {
                WeakestImportance = Importance;
                Weakest = &Cache.Entries[E];
            }
        }
        if (Weakest)
            RememberLight(*Weakest, Light);
    }
}

bool TestLightVisible(const FLightListContext& Context, AActor* Lit, FLightInfo& Light, const FVector& Centre)
{
    // Lights without this flag count as visible and cost no trace.
    if ((Light.Actor->LightShape.RenderFlags & LRF_OcclusionTested) == 0)
        return true;
    if (Light.Kind == LK_Directional)
    {
        // Direction points away from the light, so the line runs against it. With direction (0, 0,
        // -1) and a centre at height 100 it ends at height 65636.
        const FVector End = Centre - Light.Direction * DirectionalTraceLength;
        if (!GLightLineCheck(Context.Level, Lit, Centre, End, DirectionalTraceFlags))
            return false;
        return GLightLineCheck(Context.Level, Lit, Centre, End, DirectionalConfirmFlags);
    }
    return GLightLineCheck(Context.Level, Lit, Light.Position, Centre, PositionedTraceFlags);
}

// Step: the visibility of entries whose last test is old enough.
void RetestEntries(FActorLightCache& Cache, const FLightListContext& Context, AActor* Lit, const FVector& Centre,
                   bool NewItem)
{
    for (int32_t E = 0; E < Cache.Count; ++E)
    {
        FActorLightCacheEntry& Entry = Cache.Entries[E];
        if (Entry.CheckTime > Context.Now - LightRecheckInterval)
            continue;
        // The last result moves to LCE_WasVisible before the new one is stored. A visible light
        // that becomes blocked keeps only LCE_WasVisible and fades out; blocked again at the next
        // test, it has neither flag and is no longer shown.
        uint32_t Flags = Entry.EntryFlags & ~LCE_WasVisible;
        if (Flags & LCE_Visible)
            Flags |= LCE_WasVisible;
        bool Visible = false;
        FLightInfo& Light = RecordOf(Entry);
        // A remembered light that is no candidate now is not traced but treated as blocked, so it
        // fades out instead of vanishing at once.
        if (Flags & LCE_Listed)
            Visible = TestLightVisible(Context, Lit, Light, Centre);
        Flags = Visible ? (Flags | LCE_Visible) : (Flags & ~LCE_Visible);
        // Dynamic lights switch without fading.
        if (Entry.LightActor->msLight.LightFlags & LF_DynamicLight)
            Flags = Visible ? (Flags | LCE_WasVisible) : (Flags & ~LCE_WasVisible);
        Entry.EntryFlags = Flags;
        // In a new cache item the test is dated back by one interval. The fade then starts with a
        // whole interval behind it, and the next build tests again.
        Entry.CheckTime = NewItem ? Context.Now - LightRecheckInterval : Context.Now;
    }
}

// Where a pawn's shadow is cast from: its skeleton's root, or a little
// above its location.
FVector ShadowOrigin(AActor* Actor)
{
    FVector Root;
    return GetSkeletalRootOrigin(Actor, Root) ? Root : Actor->msPosition.Location + FVector(0, 0, 5);
}

// Turns a pawn's shadow projector toward the lights that see it, darkens its
// texture by how strongly they light it and sizes it to the pawn.
void SteerPawnShadow(FActorRenderRecord& Record, const FActorLightCache& Cache, const FLightListContext& Context)
{
    AActor* Actor = Record.Actor;
    FPawnShadowProjector Projector;
    if (!GPawnShadowHooks.Get || !GPawnShadowHooks.Get(Actor, Projector))
        return;
    ALevelInfo* Info = Context.Level ? Context.Level->GetLevelInfoActor() : nullptr;
    const float Intensity = Info ? Info->ShadowIntensity : 0.0f;
    const FShadowSteering Steering = ComputeShadowSteering(Cache, ShadowOrigin(Actor), Context.Now, Intensity);
    // When no light contributes, the projector keeps the direction it came with.
    if (Steering.Weight != 0.0f)
        Projector.LightDirection = Steering.Direction;
    if (UShadowBitmapMaterial* Texture = Projector.Texture)
    {
        Texture->LightDistance = Projector.LightDistance;
        Texture->LightDirection = Projector.LightDirection;
        // Limited before the conversion, since turning a float outside the range of uint8_t into
        // one is undefined.
        Texture->ShadowDarkness = Steering.Darkness > 255.0f ? 255 : uint8_t(std::max(Steering.Darkness, 0.0f));
        const float Size = float(Texture->USize);
        // A texture of three texels or fewer has no inner area to fit the pawn into.
        if (Size > 3.0f)
        {
            const float Radius = Record.BoundingSphere.W;
            // The constant is 2 * 180 / pi, turning the half angle into a full one in degrees. For
            // 128 texels, radius 50 and distance 200, the radius widens to 128 * 50 / 125 = 51.2
            // and the angle is about 28.7 degrees. DrawScale below becomes 100 / 125 = 0.8.
            Texture->LightFov = std::atan2(Size * Radius / (Size - 3.0f), Projector.LightDistance) * 114.59155f;
            Projector.DrawScale = 2.0f * Radius / (Size - 3.0f);
            Projector.RequestUpdate = true;
        }
    }
    // Projector is a local copy, so its changes take effect only through this hook; the texture
    // was changed directly.
    if (GPawnShadowHooks.Set)
        GPawnShadowHooks.Set(Actor, Projector);
}

FLightListNode* BuildCachedList(FActorRenderRecord& Record, const FLightListContext& Context, const FVector& Centre,
                                float Radius, FLightInfo** Candidates, int32_t Count, int32_t MaxLights)
{
    AActor* Actor = Record.Actor;
    FMemoryCacheItem* Item = nullptr;
    const uint64_t Id = ActorLightCacheId(Actor);
    // An item found here or created below needs the matching Unlock once the list is built.
    auto* Cache = reinterpret_cast<FActorLightCache*>(GMemoryCache.Lookup(Id, Item, 8));
    bool NewItem = false;
    if (!Cache)
    {
        Cache = reinterpret_cast<FActorLightCache*>(
            GMemoryCache.CreateItem(Id, Item, int32_t(sizeof(FActorLightCache)), 8));
        if (!Cache)
        {
            // No room in the cache: the plain choice for this frame.
            UpdateImportances(Candidates, Count, Centre, Radius);
            SortBestCandidates(Candidates, Count, MaxLights);
            FLightListNode* Head = nullptr;
            for (int32_t I = 0; I < std::min(Count, MaxLights); ++I)
                PushLight(Head, Candidates[I]);
            return Head;
        }
        // Enough to initialise the item, as entries at or beyond Count are not read.
        Cache->Count = 0;
        NewItem = true;
    }
    // The order matters. Validation comes first because merging and sorting follow the light
    // actors unchecked, importances must be fresh before anything is sorted by them, and merging
    // sets the LCE_Listed flags the retest relies on.
    ValidateEntries(*Cache, Centre, Radius);
    UpdateImportances(Candidates, Count, Centre, Radius);
    SortCandidates(Candidates, Count);
    MergeCandidates(*Cache, Candidates, Count);
    // The sorted order stays in the cache. ApplyActorLightFades walks it with the same limit and
    // so reaches the lights that were listed.
    std::sort(Cache->Entries, Cache->Entries + Cache->Count,
              [](const FActorLightCacheEntry& A, const FActorLightCacheEntry& B)
              { return LightImportanceBefore(&RecordOf(A), &RecordOf(B)); });
    RetestEntries(*Cache, Context, Actor, Centre, NewItem);

    FLightListNode* Head = nullptr;
    int32_t Listed = 0;
    // Only shown lights use up the limit. With a limit of 2 and a hidden light in front, the
    // second and third entries are listed.
    for (int32_t E = 0; E < Cache->Count && Listed < MaxLights; ++E)
        if (EntryShown(Cache->Entries[E]))
        {
            PushLight(Head, &RecordOf(Cache->Entries[E]));
            ++Listed;
        }
    Item->Unlock();
    SteerPawnShadow(Record, *Cache, Context);
    return Head;
}
} // namespace

// TestLightVisible calls through this pointer, so a replacement must also answer true when the
// line is clear.
FLightLineCheck GLightLineCheck = LevelLineCheck;

bool GetSkeletalRootOrigin(AActor* Actor, FVector& Out)
{
    if (Actor->GetDrawType() != DT_Mesh || !Actor->GetMesh())
        return false;
    auto* Instance = Cast<USkeletalMeshInstance>(Actor->GetMeshInstance());
    if (!Instance)
        return false;
    FCoords Root;
    Instance->BoneCoords(0, Root, true, false);
    Out = Root.Origin;
    return true;
}
FPawnShadowHooks GPawnShadowHooks;

FShadowSteering ComputeShadowSteering(const FActorLightCache& Cache, const FVector& Origin, double Now,
                                      float ShadowIntensity)
{
    FVector Sum(0, 0, 0);
    float Weight = 0.0f;
    float SquaredWeight = 0.0f;
    for (int32_t E = 0; E < std::clamp(Cache.Count, 0, ActorLightCacheSize); ++E)
    {
        const FActorLightCacheEntry& Entry = Cache.Entries[E];
        if (!EntryShown(Entry) || !LiveLightActor(Entry) ||
            (Entry.LightActor->msLight.LightFlags & LF_CastsShadows) == 0)
            continue;
        const FLightInfo& Light = RecordOf(Entry);
        const float Fade = EntryFade(Entry, Now);
        // Full weight is reached halfway through the fade: 0.25 counts as 0.5, and from 0.5 on as
        // 1.
        const float W = Entry.LightActor->msLight.LightMultiplier * (Fade >= 0.5f ? 1.0f : 2.0f * Fade);
        if (Light.Kind == LK_Directional)
        {
            // A directional light has no position, so a point next to Origin, against the light's
            // direction, stands in for one.
            Sum += (Origin - Light.Direction) * W;
            Weight += W;
            SquaredWeight += W * W;
            continue;
        }
        const float Distance = (Light.Position - Origin).Length();
        // Also skips a light of radius 0, which keeps the division below valid.
        if (!(Distance < Light.Radius))
            continue;
        // Falls off linearly: at a quarter of the radius, three quarters of the weight remain.
        const float Near = (1.0f - Distance / Light.Radius) * W;
        Sum += Light.Position * Near;
        Weight += Near;
        SquaredWeight += Near * Near;
    }
    FShadowSteering Out;
    Out.Weight = Weight;
    if (Weight == 0.0f)
        return Out;
    const FVector Toward = Sum * (1.0f / Weight) - Origin;
    Out.Darkness = ShadowIntensity * SquaredWeight / Weight;
    // Lights on opposite sides can cancel out. The direction is then zero, as a length near zero
    // cannot be normalised.
    Out.Direction = Toward.SizeSquared() < 1e-8f ? FVector(0, 0, 0) : Toward * (1.0f / Toward.Length());
    return Out;
}

uint64_t ActorLightCacheId(const AActor* Actor)
{
    // Index 3 gives 3 * 256 + 48 = 816. Widening to 64 bits before multiplying keeps large indices
    // from wrapping onto another actor's id.
    return uint64_t(uint32_t(Actor->GetIndex())) * 256 + 48;
}

FLightListContext MakeLightListContext(ULevel* Level)
{
    FLightListContext Context;
    Context.Level = Level;
    if (Level)
        if (ALevelInfo* Info = Level->GetLevelInfoActor())
            Context.Now = Info->TimeSeconds;
    return Context;
}

// Ties go to the lower object index, so equally important lights do not swap places from frame to
// frame. A light without an actor counts as -1 and comes first among equals.
bool LightImportanceBefore(const FLightInfo* A, const FLightInfo* B)
{
    if (A->Importance != B->Importance)
        return A->Importance > B->Importance;
    const int32_t IndexA = A->Actor ? A->Actor->GetIndex() : -1;
    const int32_t IndexB = B->Actor ? B->Actor->GetIndex() : -1;
    return IndexA < IndexB;
}

FLightListNode* BuildActorLightList(FActorRenderRecord& Record, const FLightListContext& Context,
                                    const FVector& Centre, float Radius, FLightInfo** Candidates, int32_t Count)
{
    AActor* Actor = Record.Actor;
    if (!Actor || Count < 0)
        return nullptr;
    const int32_t MaxLights = MaxLightsOf(Actor);
    if (TracesLights(Actor))
        return BuildCachedList(Record, Context, Centre, Radius, Candidates, Count, MaxLights);
    // If all candidates fit there is nothing to choose, so they are neither scored nor sorted.
    // Otherwise the caller's array is reordered.
    if (MaxLights < Count)
    {
        UpdateImportances(Candidates, Count, Centre, Radius);
        SortBestCandidates(Candidates, Count, MaxLights);
    }
    FLightListNode* Head = nullptr;
    for (int32_t I = 0; I < std::min(Count, MaxLights); ++I)
        PushLight(Head, Candidates[I]);
    return Head;
}

// Fade is stored in the light's own record, which other actors' lists may share, so the values
// hold only until the next call that writes them.
void ApplyActorLightFades(FActorRenderRecord& Record, const FLightListContext& Context)
{
    AActor* Actor = Record.Actor;
    FMemoryCacheItem* Item = nullptr;
    auto* Cache = Actor && TracesLights(Actor)
                      ? reinterpret_cast<FActorLightCache*>(GMemoryCache.Lookup(ActorLightCacheId(Actor), Item, 8))
                      : nullptr;
    // Without a cached history there is nothing to fade from, and the listed lights get full
    // strength.
    if (!Cache)
    {
        for (FLightListNode* Node = Record.Lights; Node; Node = Node->Next)
            Node->Light->Fade = 1.0f;
        return;
    }
    const int32_t MaxLights = MaxLightsOf(Actor);
    int32_t Faded = 0;
    for (int32_t E = 0; E < std::clamp(Cache->Count, 0, ActorLightCacheSize) && Faded < MaxLights; ++E)
    {
        const FActorLightCacheEntry& Entry = Cache->Entries[E];
        if (!EntryShown(Entry) || !LiveLightActor(Entry))
            continue;
        RecordOf(Entry).Fade = EntryFade(Entry, Context.Now);
        ++Faded;
    }
    Item->Unlock();
}
