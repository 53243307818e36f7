// The mother drone's briefing: when the local player's pawn of the drone's
// team comes near, the drone boots, shows its playlist of movies through its
// projector and shuts down again when the pawn leaves.

#include "game/actors/DroneProjector.h"
#include "game/actors/MotherDrone.h"

#include "core/Serializer.h"
#include "core/math/Coords.h"
#include "engine/EngineServices.h"
#include "engine/actor/ActorSounds.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/ScriptMembers.h"
#include "engine/level/Level.h"
#include "game/actors/LocalPlayer.h"
#include "game/versus/ToolTips.h"
#include "object/objects/Class.h"
#include "render/movies/MultiMovieTexture.h"

namespace
{
// Animation flags of the drone's channel: 8 repeats, 32 plays in reverse,
// 256 plays once and holds.
constexpr int32_t AnimRepeat = 8;
constexpr int32_t AnimOnce = 256;
// 288 is 256 + 32, so the sequence plays once, backwards, and holds. The boot sequence played this
// way serves as the shutdown animation.
constexpr int32_t AnimOnceReversed = 288;
constexpr int32_t ProjectorYawOffset = 16384;
constexpr int32_t PostGameState = 2;
constexpr int32_t ChallengeGameMode = 2;

// The values index the name table in DroneSequence, so a new entry needs its sequence name at the
// same position there.
enum EDroneAnim : int32_t
{
    AnimIdle,
    AnimBoot,
    AnimLoop,
    AnimTransition,
};

// The drone mesh's sequences, by EDroneAnim.
FName DroneSequence(EDroneAnim Anim)
{
    static const char16_t* const Names[] = {u"Mother_drone_fixe", u"Mother_drone_boot", u"Mother_drone_loop",
                                            u"Mother_drone_transition"};
    return FName(Names[Anim], FNAME_Add);
}

// Does nothing without the mesh service. It leaves eDronePhase alone: callers set the phase
// alongside, because NotifyAnimEnd decides from the phase what follows when the sequence ends.
void PlayDroneAnim(AMotherDrone* Drone, EDroneAnim Anim, int32_t Flags)
{
    if (GEngineServices.Meshes)
        GEngineServices.Meshes->PlayOnChannel(Drone, 0, DroneSequence(Anim), Flags, 0.0f, 1.0f);
}

// A controller that is being deleted counts as no player, so callers need only one null check.
APlayerController* LocalPlayer(AMotherDrone* Drone)
{
    auto* Player = Cast<APlayerController>(LocalPlayerControllerOf(Drone));
    return Player && !Player->IsBeingDeleted() ? Player : nullptr;
}

// The game's replication info the local player knows (a member its script class declares).
UObject* GameReplicationOf(APlayerController* Local)
{
    UObject** Replication = Local ? ScriptMembers::ObjectMember(Local, u"GameReplicationInfo") : nullptr;
    return Replication ? *Replication : nullptr;
}

// Accepts either the multi-movie texture itself or a material whose Texture member points at one.
// It looks only one level deep, and a null material gives null.
UMultiMovieTexture* MultiTextureOf(UObject* Material)
{
    if (auto* Multi = Cast<UMultiMovieTexture>(Material))
        return Multi;
    UObject** Texture = Material ? ScriptMembers::ObjectMember(Material, u"Texture") : nullptr;
    return Texture ? Cast<UMultiMovieTexture>(*Texture) : nullptr;
}

void UseSkins(AMotherDrone* Drone, const TArray<UObject*>& Skins)
{
    // Emptied first, so the new skins replace the old set instead of being added behind it.
    Drone->EmptySkins();
    for (UObject* Skin : Skins)
        Drone->AddSkin(Skin);
}

// Looks the member up as an int and then as a byte, so either declaration in the script class
// works. A null info or a missing member reads as 0, which matches none of the values the callers
// test for (2 and 3).
int32_t ReplicationNumber(UObject* Info, const char16_t* Name)
{
    if (const int32_t* Value = Info ? ScriptMembers::IntMember(Info, Name) : nullptr)
        return *Value;
    if (const uint8_t* Value = Info ? ScriptMembers::MemberOf<UByteProperty, uint8_t>(Info, Name) : nullptr)
        return *Value;
    return 0;
}

void StopMultiTexture(AMotherDrone* Drone)
{
    if (auto* Multi = Cast<UMultiMovieTexture>(Drone->m_MovieTexture))
        Multi->StopMovie();
}

void StopMovieSounds(AMotherDrone* Drone)
{
    // Walks the whole playlist's sounds instead of the current one, so the result does not depend
    // on where iCurrentMovie stands.
    for (UObject* Sound : Drone->m_MovieSounds)
        if (Sound && IsActorSoundPlaying(Drone, Sound))
            StopActorSound(Drone, Sound);
}

// Projector on the drone's "Dummy01" bone, turned by the configured offset.
void PlaceProjector(AMotherDrone* Drone)
{
    ADroneProjector* Projector = Drone->m_Projector;
    if (!Projector)
        return;
    FVector Location;
    UObject* Instance = GetActorSkeletalInstance(Drone);
    if (Instance && GEngineServices.Meshes)
    {
        const int32_t Bone = GEngineServices.Meshes->BoneIndexByName(Instance, FName(u"Dummy01", FNAME_Add));
        if (Bone >= 0)
            Location = GEngineServices.Meshes->BoneCoords(Instance, Bone, true).Origin;
    }
    const FRotator& Base = Drone->msPosition.Rotation;
    const FRotator& Offset = Drone->ProjectorRotationOffset;
    Projector->msPosition.Location = Location;
    Projector->msPosition.Rotation =
        FRotator(Base.Pitch + Offset.Pitch, Base.Yaw + Offset.Yaw + ProjectorYawOffset, Base.Roll + Offset.Roll);
    // The projector reaches the drone's current movie and sounds through this pointer, so it has
    // to be placed once before its first fade-in.
    Projector->m_Drone = Drone;
}

// Creates the projector and then picks the playlist. The playlist is chosen even when the spawn
// fails; the drone then plays its movies without a projector, as StartNextDroneMovie allows for.
void SpawnProjector(AMotherDrone* Drone)
{
    AActor* Spawned = Drone->OwningLevel->SpawnActorOfClass(ADroneProjector::StaticClass(), FName(),
                                                            Drone->msPosition.Location, Drone->msPosition.Rotation);
    if (auto* Projector = Cast<ADroneProjector>(Spawned))
    {
        Drone->m_Projector = Projector;
        Projector->LightTexture = Drone->m_ProjectionMaterial;
        for (int32_t I = 0; I < 3; ++I)
            Projector->msLight.LightWordsB[I] = Drone->ProjectorFade[I];
        Projector->fFullBrightness = Drone->fProjectorLevel;
        // Derives the fade step from fFullBrightness, so the brightness must be set before this
        // call. It leaves the projector hidden and dark.
        Projector->PostNetBeginPlay();
        PlaceProjector(Drone);
    }
    // Comes last because the movie texture receives its first movie only when m_Projector is
    // already stored.
    ChooseDronePlaylist(Drone);
}

// Only starts the fade: the projector's own tick dims the light and hides it. The caller still has
// to play the closing animation and set the phase.
void ShutDown(AMotherDrone* Drone)
{
    if (Drone->m_Projector)
        Drone->m_Projector->eProjectorMode = DPM_FadingOut;
    UseSkins(Drone, Drone->IdleSkins);
    StopMultiTexture(Drone);
    StopMovieSounds(Drone);
}

// The shown movie ended: the projector fades and the drone turns to its next one.
void CheckMovieEnd(AMotherDrone* Drone)
{
    if (Drone->eDronePhase != MDP_Showing)
        return;
    // A null current movie also counts as ended, so an entry that is not a movie leads on to the
    // next one instead of holding the drone here.
    if (IsMoviePlaying(CurrentDroneMovie(Drone)))
        return;
    StopMovieSounds(Drone);
    if (Drone->m_Projector)
        Drone->m_Projector->eProjectorMode = DPM_FadingOut;
    UseSkins(Drone, Drone->IdleSkins);
    // The next movie does not start here but in NotifyAnimEnd, once the transition sequence has
    // played out.
    Drone->eDronePhase = MDP_Transition;
    PlayDroneAnim(Drone, AnimTransition, AnimOnce);
}
} // namespace

// A null movie or any other status counts as not playing. The drone uses this to notice the end of
// a movie, the projector to hold its fade-in until there is a picture.
bool IsMoviePlaying(UMovieTexture* Movie)
{
    if (!Movie)
        return false;
    const int32_t Status = Movie->GetStatus();
    return Status == MS_PlayOnce || Status == MS_Loop || Status == MS_PlayHold;
}

// Gives null for a null drone, an index outside the playlist, an empty entry or an entry of
// another class, so callers may pass iCurrentMovie on unchecked.
UMovieTexture* CurrentDroneMovie(AMotherDrone* Drone)
{
    const int32_t Index = Drone ? Drone->iCurrentMovie : -1;
    if (Index < 0 || Index >= Drone->m_Movies.Num())
        return nullptr;
    return Cast<UMovieTexture>(Drone->m_Movies[Index]);
}

// Holds back the one-time setup until the replication infos have arrived. The playlist is chosen
// during that setup and reads CurrentChallenge from the game's info; chosen too early, it would
// read 0 and stay that way.
bool CanInitializeDrone(AMotherDrone* Drone)
{
    APlayerController* Local = LocalPlayer(Drone);
    return Local && GameReplicationOf(Local) && Local->PlayerReplicationInfo;
}

// Besides distance, this needs a live pawn on the drone's team and a game that is not in its final
// state. Since TickActor shuts a showing drone down when the answer is false, a dead pawn, a team
// change or the end of the match closes the briefing as walking away does.
bool IsPlayerNearDrone(AMotherDrone* Drone)
{
    APlayerController* Local = LocalPlayer(Drone);
    if (!Local || ReplicationNumber(GameReplicationOf(Local), u"CurrentState") == PostGameState)
        return false;
    APawn* Pawn = Local->Pawn;
    if (!Pawn || Pawn->IsBeingDeleted() || !Pawn->PlayerReplicationInfo ||
        Pawn->PlayerReplicationInfo->TeamIndex != Drone->iTeam)
        return false;
    // The comparison is strict, so a radius of 0 never lets anyone in.
    return (Pawn->msPosition.Location - Drone->msPosition.Location).Length() < Drone->fBriefingRadius;
}

// Settles m_Movies and m_MovieSounds, which are matched by index, then rewinds the playlist.
// Outside the challenge mode the configured lists stay as they are.
void ChooseDronePlaylist(AMotherDrone* Drone)
{
    const FMatchModes Modes = ReadMatchModes(Drone);
    if (Modes.GameMode == ChallengeGameMode)
    {
        // The mode indexes arrays of six. A mode outside 0 to 5 keeps the configured playlist, and
        // an extra movie may still be added to it.
        if (Modes.ChallengeMode >= 0 && Modes.ChallengeMode < 6)
        {
            Drone->m_Movies = Drone->ChallengeMovies[Modes.ChallengeMode];
            Drone->m_MovieSounds = Drone->ChallengeSounds[Modes.ChallengeMode];
        }
        const int32_t Extras = Drone->m_ExtraMovies.Num();
        if (Extras > 0)
        {
            APlayerController* Local = LocalPlayer(Drone);
            const int32_t Selector =
                ReplicationNumber(GameReplicationOf(Local), u"CurrentChallenge");
            // The first extra is the fallback. Selector 2 takes index 1 and selector 3 takes index
            // 2, but only if that many extras exist: selector 3 with two extras gives index 0.
            int32_t Pick = 0;
            if (Selector == 2 && Extras >= 2)
                Pick = 1;
            else if (Selector == 3 && Extras >= 3)
                Pick = 2;
            Drone->m_Movies.AddItem(Drone->m_ExtraMovies[Pick]);
            // A null sound is added when the extra has none, so both lists grow by one entry
            // together. The projector skips null sounds.
            Drone->m_MovieSounds.AddItem(Pick < Drone->m_ExtraSounds.Num() ? Drone->m_ExtraSounds[Pick] : nullptr);
        }
    }
    // Stopped and rewound, so that no movie counts as playing before the drone has started it.
    for (UObject* Entry : Drone->m_Movies)
        if (auto* Movie = Cast<UMovieTexture>(Entry))
        {
            Movie->StopMovie();
            Movie->GotoFrame(0);
        }
    Drone->iCurrentMovie = 0;
    Drone->iNextMovie = 0;
    auto* Multi = Cast<UMultiMovieTexture>(Drone->m_MovieTexture);
    if (Multi && Drone->m_Movies.Num() > 0 && Drone->m_Projector)
        Multi->SetCurrentMovie(Cast<UMovieTexture>(Drone->m_Movies[0]), true);
}

// Runs when the boot or transition sequence ends. It searches from iNextMovie for the first filled
// entry, starts it and moves the drone to the showing phase; with no filled entry the drone goes
// idle.
void StartNextDroneMovie(AMotherDrone* Drone)
{
    const int32_t Count = Drone->m_Movies.Num();
    int32_t Found = -1;
    for (int32_t Step = 0; Step < Count; ++Step)
    {
        // Wraps around the list, and the added Count keeps a negative start in range. With three
        // entries and iNextMovie 2, the order tried is 2, 0, 1. An empty list never gets here, so
        // there is no division by zero.
        const int32_t Index = ((Drone->iNextMovie + Step) % Count + Count) % Count;
        if (Drone->m_Movies[Index])
        {
            Found = Index;
            break;
        }
    }
    if (Found < 0)
    {
        // Nothing to show: back to idle.
        Drone->iCurrentMovie = 0;
        Drone->iNextMovie = 0;
        Drone->eDronePhase = MDP_Idle;
        PlayDroneAnim(Drone, AnimIdle, AnimRepeat);
        return;
    }
    auto* Movie = Cast<UMovieTexture>(Drone->m_Movies[Found]);
    if (auto* Multi = Cast<UMultiMovieTexture>(Drone->m_MovieTexture))
    {
        Multi->SetCurrentMovie(Movie, true);
        Multi->PlayMovieOnce();
    }
    // Must be set before StartFadeIn, which plays whatever CurrentDroneMovie returns.
    Drone->iCurrentMovie = Found;
    // The last entry leads back to the first: with three movies, index 2 is followed by 0. A
    // playlist of one movie repeats it while the pawn stays near.
    Drone->iNextMovie = (Found + 1) % Count;
    // The projector starts the movie itself and lights up once it is running. Without a projector
    // the movie is started directly.
    if (Drone->m_Projector)
        Drone->m_Projector->StartFadeIn();
    else if (Movie)
        Movie->PlayMovieOnce();
    UseSkins(Drone, Drone->ShowingSkins);
    Drone->eDronePhase = MDP_Showing;
    PlayDroneAnim(Drone, AnimLoop, AnimRepeat);
}

// With a projection material, a multi-movie texture must be reachable through it; without one, the
// drone is valid only if it has no movies. It reports the result and changes nothing on the drone.
bool ValidateDroneSetup(AMotherDrone* Drone)
{
    if (Drone->m_ProjectionMaterial)
    {
        if (!MultiTextureOf(Drone->m_ProjectionMaterial))
            return false;
    }
    else if (Drone->m_Movies.Num() > 0)
        return false;
    // Empty entries are allowed: the search for the next movie skips them.
    for (UObject* Movie : Drone->m_Movies)
        if (Movie && !Cast<UMovieTexture>(Movie))
            return false;
    return true;
}

void AMotherDrone::SerializeContents(FSerializer& Ar)
{
    AInterestPoint::SerializeContents(Ar);
    // Loading and saving need nothing beyond the base class here. The references below are handed
    // over only to serializers that do neither.
    if (Ar.IsLoading() || Ar.IsSaving())
        return;
    TArray<UObject*>* Lists[] = {&m_Movies, &m_MovieSounds, &m_ExtraMovies, &m_ExtraSounds, &ShowingSkins, &IdleSkins};
    for (TArray<UObject*>* List : Lists)
        for (UObject*& Entry : *List)
            Ar.TransferObjectRef(Entry);
    for (int32_t I = 0; I < 6; ++I)
        for (TArray<UObject*>* List : {&ChallengeMovies[I], &ChallengeSounds[I]})
            for (UObject*& Entry : *List)
                Ar.TransferObjectRef(Entry);
    Ar.TransferObjectRef(m_ProjectionMaterial);
    Ar.TransferObjectRef(m_MovieTexture);
}

// Sets the drone up once, then each tick moves the projector, reacts to the pawn coming or going
// and looks for the end of the movie. Only the changes that depend on the player or the movie
// happen here; those that wait for an animation are in NotifyAnimEnd.
int32_t AMotherDrone::TickActor(float DeltaSeconds, int32_t TickType)
{
    const int32_t Ticked = AInterestPoint::TickActor(DeltaSeconds, TickType);
    if (!Ticked || IsBeingDeleted() || !(DroneFlags & MDF_SetupValid) || !OwningLevel)
        return Ticked;
    if (!bInitialized)
    {
        // Tried again each tick until it succeeds, since bInitialized is still 0.
        if (!CanInitializeDrone(this))
            return Ticked;
        // Resolved before the projector is spawned, because choosing the playlist hands the first
        // movie to this texture. A texture that is already set is kept.
        if (!m_MovieTexture)
            m_MovieTexture = MultiTextureOf(m_ProjectionMaterial);
        SpawnProjector(this);
        StopMultiTexture(this);
        PlayDroneAnim(this, AnimIdle, AnimRepeat);
        eDronePhase = MDP_Idle;
        bInitialized = 1;
    }
    // Repeated each tick, so the light follows the bone as the drone animates.
    PlaceProjector(this);
    // The other phases are left to finish their animation. A pawn that leaves during the boot is
    // noticed only once the drone is showing, and one that returns during the shutdown once it is
    // idle again.
    if (eDronePhase == MDP_Idle || eDronePhase == MDP_Showing)
    {
        if (IsPlayerNearDrone(this))
        {
            if (eDronePhase == MDP_Idle)
            {
                PlayDroneAnim(this, AnimBoot, AnimOnce);
                eDronePhase = MDP_Booting;
            }
        }
        else if (eDronePhase == MDP_Showing)
        {
            ShutDown(this);
            PlayDroneAnim(this, AnimBoot, AnimOnceReversed);
            eDronePhase = MDP_ShuttingDown;
        }
    }
    // After a shutdown in this same tick the phase is no longer showing, so the stopped movie is
    // not mistaken for one that ended.
    CheckMovieEnd(this);
    return Ticked;
}

// Goes by the phase alone and ignores which sequence or channel ended. The phase therefore has to
// match the animation last started; idle and showing use repeating sequences and need no
// follow-up.
void AMotherDrone::NotifyAnimEnd(FName Sequence, int32_t Channel)
{
    AInterestPoint::NotifyAnimEnd(Sequence, Channel);
    switch (eDronePhase)
    {
    case MDP_ShuttingDown:
        PlayDroneAnim(this, AnimIdle, AnimRepeat);
        eDronePhase = MDP_Idle;
        break;
    case MDP_Booting:
    case MDP_Transition: StartNextDroneMovie(this); break;
    default: break;
    }
}
