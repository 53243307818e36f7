/*
 * Runs the projector's light as a small state machine stepped once per tick. The drone sets the
 * full brightness, calls PostNetBeginPlay to derive the step, and later calls StartFadeIn or sets
 * the fading-out mode; TickActor does the rest. A fade-in first waits for the movie to play, then
 * restarts it together with its sound, so picture, sound and light begin together. The light level
 * itself lives in msLight.LightMultiplier, which both fades change in place.
 */
#include "game/actors/DroneProjector.h"

#include "core/Serializer.h"
#include "engine/actor/ActorSounds.h"
#include "engine/actor/DestroyedReferences.h"
#include "engine/actor/ScriptMembers.h"
#include "game/actors/MotherDrone.h"
#include "object/objects/Class.h"
#include "render/movies/MultiMovieTexture.h"

MG_IMPLEMENT_CLASS(ADroneProjector)

namespace
{
// Ties the names script uses to these fields. ProjectorFlags and LightTexture are not in the
// table.
const FNativeMember ProjectorMembers[] = {
    MG_NATIVE_MEMBER(ADroneProjector, fFadeSteps, u"fFadeSteps"),
    MG_NATIVE_MEMBER(ADroneProjector, eProjectorMode, u"eProjectorMode"),
    MG_NATIVE_MEMBER(ADroneProjector, fFullBrightness, u"fFullBrightness"),
    MG_NATIVE_MEMBER(ADroneProjector, m_Drone, u"m_Drone"),
    MG_NATIVE_MEMBER(ADroneProjector, fFadeStep, u"fFadeStep"),
};

// The sound slot the drone plays its movie sounds on.
constexpr int32_t MovieSoundSlot = 4;

void SetShown(AActor* Actor, bool bShown)
{
    if (bShown)
        Actor->ActorFlags &= ~AF_Hidden;
    else
        Actor->ActorFlags |= AF_Hidden;
}

// The movie the light's multi-movie texture shows now.
UMovieTexture* ShownMovie(UObject* LightTexture)
{
    // LightTexture may be the multi-movie texture itself, or else a material that holds it in its
    // Texture member.
    auto* Multi = Cast<UMultiMovieTexture>(LightTexture);
    if (!Multi)
    {
        // A material carrying the texture.
        UObject** Texture = LightTexture ? ScriptMembers::ObjectMember(LightTexture, u"Texture") : nullptr;
        Multi = Texture ? Cast<UMultiMovieTexture>(*Texture) : nullptr;
    }
    return Multi ? Multi->CurrentMovie : nullptr;
}

void execProjectorPostNetBeginPlay(UObject* Object, void*, void*, uint32_t*)
{
    if (auto* Projector = Cast<ADroneProjector>(Object))
        Projector->PostNetBeginPlay();
}

const FNativeFunctionRow Rows[] = {
    {3257, &execProjectorPostNetBeginPlay, u"ADroneProjector", u"execPostNetBeginPlay"},
};
} // namespace

void ADroneProjector::StaticConstructor(UObject* DefaultObject)
{
    // The table's fields exist only in this class and those derived from it, so other default
    // objects are left alone.
    if (!DefaultObject->IsA(StaticClass()))
        return;
    DefaultObject->GetClass()->SetNativeMembers(ProjectorMembers);
}

int32_t ADroneProjector::ClearDestroyedNativeReferences()
{
    int32_t Cleared = AActor::ClearDestroyedNativeReferences();
    // The drone may be destroyed before its projector. Clearing the pointer is what makes the null
    // checks on m_Drone below sufficient.
    ClearIfDestroyed(m_Drone, Cleared);
    return Cleared;
}

void ADroneProjector::SerializeContents(FSerializer& Ar)
{
    AActor::SerializeContents(Ar);
    if (!Ar.IsLoading() && !Ar.IsSaving())
        Ar.TransferObjectRef(LightTexture);
}

// Call this after fFullBrightness is set, as the step is computed only here. A brightness of 100
// over 4 steps gives 25 per tick.
void ADroneProjector::PostNetBeginPlay()
{
    // No steps: a fade completes on its first tick.
    fFadeStep = fFadeSteps > 0.0f ? fFullBrightness / fFadeSteps : fFullBrightness;
    SetShown(this, false);
    msLight.LightMultiplier = 0.0f;
    eProjectorMode = DPM_Off;
}

// The level is not reset, so a fade-in that interrupts a fade-out goes on from the brightness
// reached.
void ADroneProjector::StartFadeIn()
{
    SetShown(this, true);
    // A fade-in cut short by a fade-out leaves this bit set. Without clearing it, the next movie
    // would skip the wait, the rewind and its sound.
    ProjectorFlags &= ~DPF_MovieStarted;
    eProjectorMode = DPM_FadingIn;
    if (UMovieTexture* Movie = m_Drone ? CurrentDroneMovie(m_Drone) : nullptr)
        Movie->PlayMovieOnce();
}

int32_t ADroneProjector::TickActor(float DeltaSeconds, int32_t TickType)
{
    const int32_t Ticked = AActor::TickActor(DeltaSeconds, TickType);
    if (!Ticked || IsBeingDeleted())
        return Ticked;
    float& Level = msLight.LightMultiplier;
    if (eProjectorMode == DPM_FadingOut)
    {
        // A light that is already dark is hidden at once. Otherwise the level drops by one step:
        // from 100 with a step of 25 it reaches 0 on the fourth tick, and an undershoot is set to
        // 0 below.
        const bool bWasLit = Level > 0.0f;
        if (bWasLit)
            Level -= fFadeStep;
        if (!bWasLit || Level <= 0.0f)
        {
            SetShown(this, false);
            eProjectorMode = DPM_Off;
            Level = 0.0f;
        }
    }
    else if (eProjectorMode == DPM_FadingIn)
    {
        // Passed once per fade-in. Until the movie plays, the level stays where it is.
        if (!(ProjectorFlags & DPF_MovieStarted) && IsMoviePlaying(ShownMovie(LightTexture)))
        {
            ProjectorFlags |= DPF_MovieStarted;
            if (m_Drone)
            {
                if (UMovieTexture* Movie = CurrentDroneMovie(m_Drone))
                {
                    // The movie may have run on before this tick noticed it, so it is rewound to
                    // start level with the sound.
                    Movie->GotoFrame(0);
                    Movie->PlayMovieOnce();
                }
                const int32_t Index = m_Drone->iCurrentMovie;
                // The sound list may be shorter than the playlist or hold empty entries; such a
                // movie plays silently.
                if (Index >= 0 && Index < m_Drone->m_MovieSounds.Num() && m_Drone->m_MovieSounds[Index])
                    PlayActorSound(m_Drone, MovieSoundSlot, m_Drone->m_MovieSounds[Index]);
            }
        }
        if (ProjectorFlags & DPF_MovieStarted)
        {
            if (Level <= fFullBrightness)
                Level += fFadeStep;
            else
            {
                // Reached on the first tick that finds the level above full. It is set to exactly
                // full, and the on mode has no branch here, so it stays there.
                Level = fFullBrightness;
                eProjectorMode = DPM_On;
                ProjectorFlags &= ~DPF_MovieStarted;
            }
        }
    }
    return Ticked;
}

const FNativeFunctionRow* GetDroneProjectorNativeRows(int32_t& Count)
{
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}
