/*
 * Answers the sound engine's and propagation's questions about the listener and the sounding
 * actors by reading the current level at the moment of each call. The sound engine passes actor
 * addresses; propagation passes handles, which are resolved to actors before the same object
 * callbacks run. State shared by all of them is the engine pointer, the played-position records,
 * the handle table with its list of known actors, and the last view rotations. SetEngine and
 * SetPlayedPositions supply the first two; until then the callbacks fall back to defaults such as
 * the origin or zero.
 */
#include "sound_engine/engine_audio/SndAudioCallbacks.h"

#include "core/math/Coords.h"
#include "engine/Engine.h"
#include "engine/EngineServices.h"
#include "engine/SoundQueries.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/level/Level.h"
#include "sound_engine/base/SndHandleTable.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace SndAudio
{
namespace
{

UEngine* GEngine_ = nullptr;
constexpr uint32_t ActorHandleKind = 0x41435452u; // "ACTR"

// Built on first use, so it does not depend on the order in which other files' statics are
// constructed. KnownHandles works the same way, and the two must be changed together.
SndHandleTable& Handles()
{
    static SndHandleTable Table;
    return Table;
}

// The actors that have a handle (only those that play propagated sounds).
std::vector<std::pair<AActor*, uint32_t>>& KnownHandles()
{
    static std::vector<std::pair<AActor*, uint32_t>> Known;
    return Known;
}

// Not owned. While it is null, no object counts as frozen and no actor has a known zone.
const FPlayedPositions* GPlayed = nullptr;

// The live actor behind a sound object; a frozen actor is gone.
AActor* Actor(void* Object)
{
    // The frozen test uses the address only as a key, so it must come before anything reads the
    // actor: a frozen object's address no longer leads to a live one.
    if (!Object || Object == SndNoObject() || (GPlayed && GPlayed->IsFrozen(Object)))
        return nullptr;
    return static_cast<AActor*>(Object);
}

void Write(float* Out, const FVector& V)
{
    const _SND_tdstVectorFloat S = ToSoundUnits(V);
    Out[0] = S.X, Out[1] = S.Y, Out[2] = S.Z;
}

// The local controller of the engine's current level, or null.
AController* LocalController()
{
    ULevel* Level = GEngine_ ? GEngine_->GetLevel() : nullptr;
    ALevelInfo* Info = Level ? Level->GetLevelInfoActor() : nullptr;
    return Info ? Cast<AController>(Info->CacheLocalController()) : nullptr;
}

// The menus hold the view while they are shown with their hold flag.
bool ViewHeld()
{
    // The menu service has to be present and report that it exists before the menus are asked;
    // otherwise the view counts as free.
    FMenuServices* Menu = GEngineServices.Menu;
    return Menu && Menu->Exists() && GetSoundQueries().MenusHoldView();
}

AActor* PlayerCamera(AController* Controller)
{
    auto* Player = Cast<APlayerController>(Controller);
    return Player ? Player->PlayerCamera : nullptr;
}

// The view's rotation: the camera's when the controller has one, else the
// controller's. Each caller keeps its own last rotation, which stays while
// the view is held.
FRotator ViewRotation(FRotator& Last)
{
    AController* Controller = LocalController();
    if (Controller && !ViewHeld())
    {
        const AActor* Camera = PlayerCamera(Controller);
        Last = Camera ? Camera->msPosition.Rotation : Controller->msPosition.Rotation;
    }
    return Last;
}

// One remembered rotation for each of ListenerFront, ListenerTop and ListenerOrientation. Each is
// refreshed only by its own callback, so they can differ if a hold begins between two calls.
FRotator LastFront, LastTop, LastOrientation;

// Projects an axis onto the ground plane, mirrors Y and restores unit length. The axis (0.6, 0,
// 0.8) loses its height, has squared length 0.36 left and comes out as (1, 0, 0).
void Flattened(const FVector& Axis, _SND_tdstVectorFloat* Out)
{
    FVector Flat{Axis.X, -Axis.Y, 0.f};
    const float Squared = Flat.SizeSquared();
    // An axis pointing almost straight up or down has no usable plan direction; it is passed on
    // nearly zero rather than divided by a tiny length.
    if (Squared >= 1e-8f)
        Flat = Flat * (1.f / std::sqrt(Squared));
    *Out = {Flat.X, Flat.Y, Flat.Z};
}

void ListenerPosition(void*, _SND_tdstVectorFloat* Out)
{
    const AActor* View = ViewActorOf(LocalController());
    *Out = View ? ToSoundUnits(View->msPosition.Location) : _SND_tdstVectorFloat{0.f, 0.f, 0.f};
}

// The listener is reported as standing still, however the viewed actor moves.
void ListenerVelocity(void*, _SND_tdstVectorFloat* Out)
{
    *Out = {0.f, 0.f, 0.f};
}

void ListenerFront(void*, _SND_tdstVectorFloat* Out)
{
    // Without a controller the answer is a fixed axis, and the remembered rotation is neither read
    // nor changed.
    if (!LocalController())
    {
        *Out = {1.f, 0.f, 0.f};
        return;
    }
    Flattened(UnitCoords.RotatedBy(ViewRotation(LastFront)).XAxis, Out);
}

void ListenerTop(void*, _SND_tdstVectorFloat* Out)
{
    if (!LocalController())
    {
        *Out = {0.f, 1.f, 0.f};
        return;
    }
    // Takes the view's Y axis, not its Z axis, so the result lies in the ground plane like the
    // front vector.
    Flattened(UnitCoords.RotatedBy(ViewRotation(LastTop)).YAxis, Out);
}

// Where an actor sounds from: its location, or the local pawn's when that
// pawn carries it.
FVector SoundLocation(AActor* A)
{
    // A carried object follows the pawn, so its own location is ignored for as long as the local
    // pawn is its carrier.
    AController* Controller = LocalController();
    if (Controller && Controller->Pawn && GetSoundQueries().GetCarrier(A) == Controller->Pawn)
        return Controller->Pawn->msPosition.Location;
    return A->msPosition.Location;
}

// Recorded positions come first, which lets a destroyed actor's sound keep its place without
// touching the actor. Next comes the live actor, and the origin if there is neither. Out is the
// address of three floats and must not be null.
intptr_t ObjectPosition(void* Object, intptr_t Out, intptr_t, intptr_t, intptr_t, intptr_t)
{
    float* V = reinterpret_cast<float*>(Out);
    FVector Location, Velocity;
    if (GPlayed && Object && GPlayed->PlayedPosition(Object, Location, Velocity))
        Write(V, Location);
    else if (AActor* A = Actor(Object))
        Write(V, SoundLocation(A));
    else
        V[0] = V[1] = V[2] = 0.f;
    return 1;
}

// Chooses its source in the same order as ObjectPosition, so position and velocity come from the
// same place.
intptr_t ObjectVelocity(void* Object, intptr_t Out, intptr_t, intptr_t, intptr_t, intptr_t)
{
    float* V = reinterpret_cast<float*>(Out);
    FVector Location, Velocity;
    if (GPlayed && Object && GPlayed->PlayedPosition(Object, Location, Velocity))
        Write(V, Velocity);
    else if (const AActor* A = Actor(Object))
        Write(V, A->GetVelocity());
    else
        V[0] = V[1] = V[2] = 0.f;
    return 1;
}

// Writes a neutral 1 to each slot given; null slots are skipped. The object plays no part.
intptr_t ObjectExtraValues(void*, intptr_t, intptr_t Pitch, intptr_t Pan, intptr_t Volume, intptr_t)
{
    for (intptr_t Slot : {Pitch, Pan, Volume})
        if (float* Value = reinterpret_cast<float*>(Slot))
            *Value = 1.f;
    return 1;
}

intptr_t ObjectParameter(void* Object, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t)
{
    return SurfaceKind(Actor(Object));
}

intptr_t ObjectMultiLayer(void* Object, intptr_t Index, intptr_t, intptr_t, intptr_t, intptr_t)
{
    return MotionValue(Actor(Object), int32_t(Index));
}

// Reports no occlusion paths and no obstruction for every object.
intptr_t ObjectOcclusion(void*, intptr_t Out, intptr_t, intptr_t, intptr_t, intptr_t)
{
    auto* Data = reinterpret_cast<SndOcclusionData*>(Out);
    Data->PathCount = 0;
    Data->Paths[0].MaterialCount = 0;
    Data->Obstruction = 0.f;
    return 1;
}

intptr_t ObjectAudible(void*, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t)
{
    return 1;
}

// Propagation's side: its objects are actor handles.
void PropagatedPosition(uint32_t Game, float* X, float* Y, float* Z, SNDZone** Zone)
{
    float V[3] = {};
    SNDZone* Found = nullptr;
    if (AActor* A = ResolveActorHandle(Game))
    {
        Write(V, SoundLocation(A));
        Found = GPlayed ? GPlayed->ZoneOfActor(A) : nullptr;
    }
    *X = V[0], *Y = V[1], *Z = V[2];
    *Zone = Found;
}

// Adapts an object callback to propagation by turning the handle into its actor. If the handle is
// retired, the callback does not run: the result is 0 and the output slots are left unwritten.
template <SndObjectCallback Callback>
intptr_t Propagated(uint32_t Game, intptr_t A1, intptr_t A2, intptr_t A3, intptr_t A4, intptr_t A5)
{
    AActor* A = ResolveActorHandle(Game);
    return A ? Callback(A, A1, A2, A3, A4, A5) : 0;
}

// Hands the given point back unchanged; the zone and the other arguments are ignored.
void PointCopy(uint32_t, float X, float Y, float Z, float, SNDZone*, float* Out)
{
    if (Out)
        Out[0] = X, Out[1] = Y, Out[2] = Z;
}

} // namespace

// The caller keeps ownership and must pass null before the records are destroyed, since every
// later callback reads through this pointer.
void SetPlayedPositions(const FPlayedPositions* Positions)
{
    GPlayed = Positions;
}

// Clears the remembered rotations too, so a view held right after the change does not show the
// previous engine's direction.
void SetEngine(UEngine* Engine)
{
    GEngine_ = Engine;
    LastFront = LastTop = LastOrientation = FRotator{};
}

AActor* ViewActorOf(AController* Controller)
{
    if (!Controller)
        return nullptr;
    // The camera is passed over while the menus hold the view, so the listener then sits at the
    // pawn or the controller.
    if (AActor* Camera = PlayerCamera(Controller); Camera && !ViewHeld())
        return Camera;
    if (!Controller->Pawn || Controller->IsInStateNamed(FName(u"Spectating")))
        return Controller;
    return Controller->Pawn;
}

int32_t SurfaceKind(AActor* A)
{
    // The local controller is only a condition here; the kind itself comes from the given actor.
    if (!A || !LocalController())
        return 0;
    if (auto* Pawn = Cast<APawn>(A))
        return GetSoundQueries().GetFloorSoundKind(Pawn);
    return GetSoundQueries().GetImpactSurfaceKind(A);
}

// For example, (250, -100, 180) becomes (2.5, 1, 1.8).
_SND_tdstVectorFloat ToSoundUnits(const FVector& V)
{
    return {V.X * 0.01f, V.Y * -0.01f, V.Z * 0.01f};
}

SndObjectTypeCallbacks ObjectTypeTable()
{
    // Value-initialised, so slots not assigned below stay empty.
    SndObjectTypeCallbacks Table{};
    Table.Entries[SndSlotPosition] = ObjectPosition;
    Table.Entries[SndSlotVelocity] = ObjectVelocity;
    Table.Entries[SndSlotExtraValues] = ObjectExtraValues;
    Table.Entries[SndSlotParameter] = ObjectParameter;
    Table.Entries[SndSlotMultiLayer] = ObjectMultiLayer;
    Table.Entries[SndSlotOcclusion] = ObjectOcclusion;
    Table.Entries[SndSlotAudible] = ObjectAudible;
    return Table;
}

SNDPropagatedTypeDescription PropagatedTypeDescription()
{
    SNDPropagatedTypeDescription Description;
    Description.Position = PropagatedPosition;
    // The position in Forward decides which question each callback answers, so the order matters.
    // Occlusion is not among them.
    Description.Forward[0] = Propagated<ObjectVelocity>;
    Description.Forward[1] = Propagated<ObjectExtraValues>;
    Description.Forward[2] = Propagated<ObjectParameter>;
    Description.Forward[3] = Propagated<ObjectMultiLayer>;
    Description.Forward[4] = Propagated<ObjectAudible>;
    Description.VirtualPosition = PointCopy;
    return Description;
}

void ListenerCallbacks(SndListenerCallback (&Out)[4])
{
    Out[0] = ListenerPosition;
    Out[1] = ListenerVelocity;
    Out[2] = ListenerFront;
    Out[3] = ListenerTop;
}

void ListenerZone(float* XY, float* Z, SNDZone** Zone)
{
    _SND_tdstVectorFloat Position;
    ListenerPosition(nullptr, &Position);
    // The plan position and the height go to separate outputs: XY receives two floats, Z one.
    XY[0] = Position.X, XY[1] = Position.Y, *Z = Position.Z;
    AActor* View = ViewActorOf(LocalController());
    *Zone = View && GPlayed ? GPlayed->ZoneOfActor(View) : nullptr;
}

void ListenerOrientation(float* Front, float* Side)
{
    if (!LocalController())
    {
        Front[0] = 1.f, Front[1] = 0.f, Side[0] = 0.f, Side[1] = 1.f;
        return;
    }
    const FCoords View = UnitCoords.RotatedBy(ViewRotation(LastOrientation));
    // Unlike Flattened, this does not restore unit length, so the vectors shorten as the view
    // tilts. A front axis of (0.6, 0, 0.8) gives (0.6, 0).
    Front[0] = View.XAxis.X, Front[1] = -View.XAxis.Y;
    Side[0] = View.YAxis.X, Side[1] = -View.YAxis.Y;
}

int32_t MotionValue(AActor* A, int32_t Index)
{
    // The held object's level outlives the actor that reported it.
    static float LastHeldLevel = 0.f;
    // Handled before the null check, because the last level is still the answer when there is no
    // actor. The value is shared by all actors, and only its upper end is limited.
    if (Index == 2)
    {
        float Level = 0.f;
        if (A && GetSoundQueries().GetHeldObjectLevel(A, Level))
            LastHeldLevel = Level;
        return int32_t(std::min(LastHeldLevel, 100.f));
    }
    if (!A)
        return 0;
    const float Speed = std::sqrt(A->GetVelocity().SizeSquared());
    switch (Index)
    {
    case 0:
        // A coarse step of the speed, cut to a whole number: 500 gives 2.5 and so 2. Speeds from
        // 800 up all give the same value.
        return int32_t(std::min(Speed, 800.f) * 0.005f);
    case 1:
        // A finer scale of the same speed: 500 gives 125, and anything above 800 stays at 200.
        return Speed <= 800.f ? int32_t(Speed * 0.25f) : 200;
    case 3:
        return Cast<APawn>(A) ? int32_t(GetSoundQueries().GetNoiseValue(A, 0)) : 0;
    case 4:
        return int32_t(GetSoundQueries().GetNoiseValue(A, 1));
    default:
        return 0;
    }
}

// Returns the same handle for an actor until ForgetActor or ResetActorHandles is called. The
// search is linear through the known actors.
uint32_t ActorHandle(AActor* A)
{
    for (const auto& [Known, Handle] : KnownHandles())
        if (Known == A)
            return Handle;
    const uint32_t Handle = Handles().Add(A, ActorHandleKind);
    // A failed registration is not remembered, so the next call tries again instead of returning
    // the null handle for good.
    if (Handle != SndNullHandle)
        KnownHandles().push_back({A, Handle});
    return Handle;
}

AActor* ResolveActorHandle(uint32_t Handle)
{
    return static_cast<AActor*>(Handles().Resolve(Handle, ActorHandleKind));
}

// Does nothing for an actor that never had a handle. ActorHandle adds an actor only if it is
// unknown, so there is at most one entry and the search can stop there. Dropping the entry matters
// as well as retiring the handle: a new actor at the same address would otherwise be given the
// retired one.
void ForgetActor(AActor* A)
{
    auto& Known = KnownHandles();
    for (size_t Index = 0; Index < Known.size(); ++Index)
        if (Known[Index].first == A)
        {
            Handles().Remove(Known[Index].second, ActorHandleKind);
            Known.erase(Known.begin() + std::ptrdiff_t(Index));
            return;
        }
}

// Both sides are emptied together; a leftover known entry would hand out a handle the table no
// longer holds.
void ResetActorHandles()
{
    KnownHandles().clear();
    Handles().Reset();
}

} // namespace SndAudio
