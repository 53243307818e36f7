/*
 * Loads the cube's per-state animations and play flags, and drives the actor that shows them.
 * PlaceActor gives the actor its mesh and display flags and sets the stored locations and
 * rotations; PlayCubeState then switches state, looking up the sequence and flags in the two maps
 * and fitting the play rate to the page's focus curve. NextCubeState reads the State left by the
 * last switch to choose the following one. Without an actor the state is still recorded, but
 * nothing is played or shown.
 */
#include "menus/content/pages/MenuCube.h"

#include "core/SerializeTypes.h"
#include "engine/actor/Actor.h"
#include "menus/content/MenuStreams.h"
#include "menus/content/pages/MenuModel.h"
#include "menus/content/pages/MenuPage.h"
#include "mesh_anim/Mesh.h"
#include "mesh_anim/skeletal/SkeletalMeshInstance.h"
#include "object/objects/Class.h"
#include "render_base/curves/Curve.h"

MG_IMPLEMENT_CLASS(UMenuCube)

namespace
{
// Bit of the low byte of the play flags that plays the alternate way.
constexpr int32_t AltPlayFlag = 0x20;

// Null when the actor's mesh instance is not a skeletal one; PlayCubeState then skips the
// animation but still shows or hides the actor.
FAnimChannels* CubeChannels(UObject* Mesh, AActor* Actor)
{
    auto* Instance = Cast<USkeletalMeshInstance>(UMesh::GetInstanceForActor(Cast<UMesh>(Mesh), Actor));
    return Instance ? Instance->RootNode : nullptr;
}

void SetDisplayFlag(AActor* Actor, uint32_t Flag, bool On)
{
    if (On)
        Actor->msDisplay.DisplayFlags |= Flag;
    else
        Actor->msDisplay.DisplayFlags &= ~Flag;
}
} // namespace

void UMenuCube::SerializeContents(FSerializer& Ar)
{
    UObject::SerializeContents(Ar);
    SerializeMenuRef(Ar, Mesh);
    int32_t Count = StateAnimations.Num();
    // A refused count ends the load here, leaving the flags and display options at their present
    // values.
    if (!SerializeMenuCount(Ar, Count, 5, u"Cube animation"))
        return;
    if (Ar.IsLoading())
        for (int32_t I = 0; I < Count && !Ar.Error; ++I)
        {
            int32_t Key = 0;
            FName Sequence;
            Ar << Key << Sequence;
            StateAnimations.SetValue(Key, Sequence);
        }
    else
        for (auto& Pair : StateAnimations)
            Ar << Pair.Key << Pair.Value;
    // The flags sit between the animations and the display options although they came a version
    // later. A version 250 archive therefore goes straight from the animations to the options.
    if (Ar.Version >= MenuCubeFlagsVersion)
    {
        Count = StateAnimFlags.Num();
        if (!SerializeMenuCount(Ar, Count, 8, u"Cube play flag"))
            return;
        if (Ar.IsLoading())
            for (int32_t I = 0; I < Count && !Ar.Error; ++I)
            {
                int32_t Key = 0;
                int32_t Flags = 0;
                Ar << Key << Flags;
                StateAnimFlags.SetValue(Key, Flags);
            }
        else
            for (auto& Pair : StateAnimFlags)
                Ar << Pair.Key << Pair.Value;
    }
    if (Ar.Version >= MenuCubeDisplayVersion)
        Ar << DisplayOption1 << DisplayOption2;
}

FName UMenuCube::FindStateAnimation(int32_t InState) const
{
    // A state without an entry yields a default name, which PlayCubeState compares and plays like
    // any other.
    const FName* Found = StateAnimations.FindValue(InState);
    return Found ? *Found : FName();
}

int32_t UMenuCube::FindStateFlags(int32_t InState) const
{
    const int32_t* Found = StateAnimFlags.FindValue(InState);
    return Found ? *Found : MenuCubeDefaultFlags;
}

void UMenuCube::PlayCubeState(int32_t NewState, int32_t InAltPlay, UMenuPage* Page, float Speed)
{
    // Kept before the overwrite, because a change of the alternate flag alone must restart the
    // animation below.
    const int32_t OldAltPlay = AltPlay;
    AltPlay = InAltPlay;
    State = NewState;
    if (!Actor || !Mesh)
        return;
    if (FAnimChannels* Channels = CubeChannels(Mesh, Actor))
    {
        const FName Sequence = FindStateAnimation(NewState);
        if (Sequence != Channels->ChannelAnimName(0) || InAltPlay != OldAltPlay)
        {
            int32_t Flags = FindStateFlags(NewState);
            // Only the low byte gains the bit; the higher bits pass unchanged. The default 257
            // (0x101) becomes 0x121, or 289.
            if (InAltPlay)
                Flags = (Flags & ~0xFF) | ((Flags | AltPlayFlag) & 0xFF);
            Channels->PlayOnChannel(0, Sequence, Flags, 0.0f, 1.0f, 0.0f, FName());
            float Rate = 1.0f;
            const UCurve* Curve = Page && Page->Model ? Page->Model->FocusCurve : nullptr;
            FAnimChannel* Channel = Channels->GetChannel(0);
            if (Curve && Channel)
            {
                const float Value = Channel->GetRate();
                const float Position = Channels->ChannelPosition(0);
                // The part still to play is spread over the curve's end time. With Value 2,
                // Position 0.25, End 0.5 and Speed 1, Remaining is 1.5 and Rate becomes 3.
                float Remaining = Value - Value * Position;
                // At Position 1 nothing remains, so the whole Value is used in its place. The
                // negated test also catches a NaN.
                if (!(Remaining > 0.0f))
                    Remaining = Value;
                float Start = 0.0f;
                float End = 0.0f;
                Curve->GetTimeRange(Start, End);
                // Guards the division; a zero end time or Speed leaves the rate at 1.
                if (End * Speed != 0.0f)
                    Rate = Remaining / (End * Speed);
            }
            if (Channel)
                Channel->SetRate(Rate);
        }
    }
    // Stands outside the channel test, so visibility follows the state even when no animation
    // could be played.
    if (NewState == 0)
        Actor->ActorFlags |= AF_Hidden;
    else
        Actor->ActorFlags &= ~AF_Hidden;
}

void UMenuCube::PlaceActor(const FVector& InLocation, const FRotator& InRotation)
{
    if (Actor)
    {
        Actor->msVisual.DrawType = DT_Mesh;
        Actor->msVisual.Mesh = Mesh;
        SetDisplayFlag(Actor, MenuCubeDisplayFlagA, DisplayOption1 != 0);
        // Flags B and C are exact opposites, so one of them is set whatever the option holds.
        SetDisplayFlag(Actor, MenuCubeDisplayFlagB, DisplayOption2 != 0);
        SetDisplayFlag(Actor, MenuCubeDisplayFlagC, DisplayOption2 == 0);
    }
    // Done even without an actor. With all three pairs equal, no move from an earlier placement is
    // left over.
    MoveFromLocation = BaseLocation = MoveToLocation = InLocation;
    MoveFromRotation = BaseRotation = MoveToRotation = InRotation;
}

int32_t UMenuCube::NextCubeState(int32_t TransitionKind, const UMenuCube* Cube)
{
    // The column is the current state, 0 to 8. From state 2, transition 0 leads to 1, transition 2
    // to 3 and transition 6 to 5.
    static constexpr int32_t Table[3][9] = {
        {0, 1, 1, 1, 0, 1, 8, 0, 8}, // transition 0
        {1, 1, 3, 3, 0, 5, 5, 5, 5}, // transition 2
        {8, 8, 5, 5, 0, 5, 7, 7, 8}, // transition 6
    };
    const int32_t Row = TransitionKind == 0 ? 0 : TransitionKind == 2 ? 1 : TransitionKind == 6 ? 2 : -1;
    const int32_t Current = Cube ? Cube->State : -1;
    // An unknown transition, a null cube or the initial state 9 gives 0, the hidden state, and
    // keeps the lookup inside the table.
    if (Row < 0 || Current < 0 || Current > 8)
        return 0;
    return Table[Row][Current];
}
