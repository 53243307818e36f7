/*
 * Registers the three ambience actor classes and looks after the object pointers in their native
 * fields. Each SerializeContents runs the actor's own pass first, then shows its pointers to a
 * serializer that is neither loading nor saving. Each ClearDestroyedNativeReferences adds to the
 * count its base class returns. The surround ambience's update goes through a hook that may be
 * null, and a splitter picks its editor icon again after a property change.
 */
#include "engine/actor/SurroundAmbience.h"

#include "core/Serializer.h"
#include "engine/actor/DestroyedReferences.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/ScriptMembers.h"
#include "object/objects/Class.h"
#include "object/objects/StreamForms.h"

MG_IMPLEMENT_CLASS(ASurroundAmbience)
MG_IMPLEMENT_CLASS(AAmbianceSplitter)
MG_IMPLEMENT_CLASS(ASpeaker)

FSurroundAmbienceTick GSurroundAmbienceTick = nullptr;

namespace
{
// Only the reference pass: the records' pointers are rebuilt at play, never stored.
bool ReferencePass(const FSerializer& Ar)
{
    return !Ar.IsLoading() && !Ar.IsSaving();
}

// Clears entries in place and never shortens the list, so code that walks it afterwards must
// expect null entries.
template <class T>
void ClearDestroyedEntries(TArray<T*>& List, int32_t& Cleared)
{
    for (int32_t Index = 0; Index < List.Num(); ++Index)
        ClearIfDestroyed(List[Index], Cleared);
}

template <class T>
void ReferenceEntries(FSerializer& Ar, TArray<T*>& List)
{
    for (int32_t Index = 0; Index < List.Num(); ++Index)
        ObjStream::TypedRef(Ar, List[Index]);
}
} // namespace

// ---- the surround ambience ---------------------------------------------------------------

ASurroundAmbience::ASurroundAmbience()
{
    // It follows the player's pawn.
    ActorFlags2 |= AF2_Movable;
}

void ASurroundAmbience::SerializeContents(FSerializer& Ar)
{
    AActor::SerializeContents(Ar);
    // The base class has already run by this point, so a load or save skips only the pointers
    // below.
    if (!ReferencePass(Ar))
        return;
    for (ASpeaker*& Speaker : Speakers)
        ObjStream::TypedRef(Ar, Speaker);
    ObjStream::TypedRef(Ar, CurrentZone);
    ObjStream::TypedRef(Ar, PreviousZone);
    ObjStream::TypedRef(Ar, NearestSplitter);
    ReferenceEntries(Ar, Splitters);
}

int32_t ASurroundAmbience::TickActor(float DeltaSeconds, int32_t TickType)
{
    // The hook runs before the actor's own tick. When it returns false, the tick ends here with 1
    // as its result; with no hook installed the actor's tick always runs.
    if (GSurroundAmbienceTick && !GSurroundAmbienceTick(this, DeltaSeconds, TickType))
        return 1;
    return AActor::TickActor(DeltaSeconds, TickType);
}

int32_t ASurroundAmbience::ClearDestroyedNativeReferences()
{
    // The count starts from the base class's total and is passed on through each call below, so
    // the result covers both.
    int32_t Cleared = AActor::ClearDestroyedNativeReferences();
    for (ASpeaker*& Speaker : Speakers)
        ClearIfDestroyed(Speaker, Cleared);
    ClearIfDestroyed(CurrentZone, Cleared);
    ClearIfDestroyed(PreviousZone, Cleared);
    ClearIfDestroyed(NearestSplitter, Cleared);
    ClearDestroyedEntries(Splitters, Cleared);
    return Cleared;
}

// ---- the splitter ----------------------------------------------------------------------

void AAmbianceSplitter::SerializeContents(FSerializer& Ar)
{
    AActor::SerializeContents(Ar);
    if (!ReferencePass(Ar))
        return;
    ReferenceEntries(Ar, ZonesA);
    ReferenceEntries(Ar, ZonesB);
    ReferenceEntries(Ar, GainList);
}

int32_t AAmbianceSplitter::ClearDestroyedNativeReferences()
{
    int32_t Cleared = AActor::ClearDestroyedNativeReferences();
    ClearDestroyedEntries(ZonesA, Cleared);
    ClearDestroyedEntries(ZonesB, Cleared);
    return Cleared;
}

const char16_t* SplitterIconPath(uint8_t SplitAxis, bool bAltIcon)
{
    static const char16_t* const Plain[3] = {u"Engine.ic_X", u"Engine.ic_Y", u"Engine.ic_Z"};
    static const char16_t* const Alternative[3] = {u"Engine.ic_V_X", u"Engine.ic_V_Y", u"Engine.ic_V_Z"};
    // The axis is a plain byte used as an index into tables of three, so it is checked first. Axis
    // 1 gives ic_Y, or ic_V_Y with the alternative icon; axis 3 gives null.
    if (SplitAxis > 2)
        return nullptr;
    return bAltIcon ? Alternative[SplitAxis] : Plain[SplitAxis];
}

void AAmbianceSplitter::NotifyPropertyChanged(int32_t Reserved, UObject* Changed, int32_t Reserved2,
                                              int32_t ElementIndex)
{
    AActor::NotifyPropertyChanged(Reserved, Changed, Reserved2, ElementIndex);
    // The icon is worked out from the current axis and bit 0 of IconWord whichever property
    // changed, since Changed is not examined.
    const char16_t* Path = SplitterIconPath(SplitAxis, (IconWord & 1u) != 0);
    // The sprite is the script's member; a class without one shows nothing.
    UObject** Sprite = ScriptMembers::ObjectMember(this, u"Texture");
    if (!Path || !Sprite)
        return;
    // Finding the icon needs the texture class first. If either lookup finds nothing, the sprite
    // keeps the icon it had.
    UClass* TextureClass =
        Cast<UClass>(UObject::FindObjectByPath(UClass::StaticClass(), ANY_PACKAGE, u"Texture", false));
    if (UObject* Icon = TextureClass ? UObject::FindObjectByPath(TextureClass, ANY_PACKAGE, Path, false) : nullptr)
        *Sprite = Icon;
}

// ---- the speaker -----------------------------------------------------------------------

ASpeaker::ASpeaker()
{
    ActorFlags2 |= AF2_Movable;
}

void ASpeaker::SerializeContents(FSerializer& Ar)
{
    AActor::SerializeContents(Ar);
    if (!ReferencePass(Ar))
        return;
    ObjStream::TypedRef(Ar, Ambience);
    ObjStream::TypedRef(Ar, Sound);
}

int32_t ASpeaker::ClearDestroyedNativeReferences()
{
    int32_t Cleared = AActor::ClearDestroyedNativeReferences();
    ClearIfDestroyed(Ambience, Cleared);
    return Cleared;
}
