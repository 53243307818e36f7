// Sound object types, the listener, the 3D part of a sound's parameters,
// roll-off checks and precedence, and the volume changes with fades of
// types, objects and volume groups.
#include "sound_engine/base/SndError.h"
#include "sound_engine/base/SndThread.h"
#include "sound_engine/events/SndEventEngineLocal.h"
#include "sound_engine/math/SndVolume3D.h"

#include <cmath>

namespace SndEv
{

namespace
{

// A 16.16 fixed-point value, so 1.5 becomes 98304. The product is taken in double so that the
// float's precision is not lost before the cut.
SndReal ToReal(float Value)
{
    // Truncation toward zero, as every float the engine takes.
    return SndReal(int64_t(double(Value) * 65536.0));
}

float ToFloat(SndReal Value)
{
    return float(double(Value) / 65536.0);
}

intptr_t DefaultZeroVector(void*, intptr_t Out, intptr_t, intptr_t, intptr_t, intptr_t)
{
    if (float* V = reinterpret_cast<float*>(Out))
        V[0] = V[1] = V[2] = 0.f;
    return 0;
}

// Writes the neutral value 1 to whichever of the three output slots were passed. A null slot is
// skipped, so a caller may ask for only some of them.
intptr_t DefaultExtraValues(void*, intptr_t, intptr_t Pitch, intptr_t Pan, intptr_t Volume, intptr_t)
{
    for (intptr_t Slot : {Pitch, Pan, Volume})
        if (float* Value = reinterpret_cast<float*>(Slot))
            *Value = 1.f;
    return 0;
}

intptr_t DefaultZero(void*, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t)
{
    return 0;
}

// A type without its own audibility test counts as audible, which is what Build3D puts in the
// microphone link.
intptr_t DefaultAudible(void*, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t)
{
    return 1;
}

// One function per axis gives the identity orientation: Axis 1 writes (0, 1, 0). FillDefaults
// places axes 0, 1 and 2 in three consecutive slots.
template <int Axis>
intptr_t DefaultAxis(void*, intptr_t Out, intptr_t, intptr_t, intptr_t, intptr_t)
{
    if (float* V = reinterpret_cast<float*>(Out))
    {
        V[0] = V[1] = V[2] = 0.f;
        V[Axis] = 1.f;
    }
    return 0;
}

void DefaultListenerVector(void*, _SND_tdstVectorFloat* Out)
{
    *Out = {0.f, 0.f, 0.f};
}
void DefaultListenerFront(void*, _SND_tdstVectorFloat* Out)
{
    *Out = {0.f, 0.f, 1.f};
}
// Serves listener slot 3, which UpdateListener reads into Side.
void DefaultListenerTop(void*, _SND_tdstVectorFloat* Out)
{
    *Out = {1.f, 0.f, 0.f};
}

// Fills only the empty slots, so callbacks given by the caller stay. Slots whose default is null
// remain null and must be tested before a call, while the others can be called directly.
void FillDefaults(SndObjectTypeCallbacks& Table)
{
    static const SndObjectCallback Defaults[SndObjectSlotCount] = {
        DefaultZeroVector, nullptr,          DefaultZeroVector, DefaultExtraValues, DefaultZero,    DefaultZero,
        DefaultZero,       nullptr,          DefaultAudible,    DefaultAxis<0>,     DefaultAxis<1>, DefaultAxis<2>,
        nullptr,           nullptr,          nullptr,           nullptr};
    for (int32_t Slot = 0; Slot < SndObjectSlotCount; ++Slot)
        if (!Table.Entries[Slot])
            Table.Entries[Slot] = Defaults[Slot];
}

// Clears the handle as well, since a null timer is how the rest of the code knows that no fade is
// running.
void DestroyTimer(SndTimerHandle& Timer)
{
    if (Timer)
        SND_fn_vDestroyTimer(Timer);
    Timer = nullptr;
}

// Stops the fade but leaves Start and Target alone. With the timer gone, FadeLevel then answers
// Target, so a caller wanting another level must set Target itself.
void CancelFade(FVolumeFade& Fade)
{
    DestroyTimer(Fade.Timer);
    Fade.Direction = 0;
    Fade.Duration = 0;
    Fade.Offset = 0;
    Fade.Curve = 0;
}

// The level of a fade now; ends it (start = target) once its time is over.
SndReal FadeLevel(FVolumeFade& Fade)
{
    // Without a timer the level is simply Target; Start may be stale here.
    if (!Fade.Timer)
        return Fade.Target;
    const SndReal Time = SND_fn_rGetCurrentTime(Fade.Timer) + Fade.Offset;
    // With a duration of 2.0 and 0.5 elapsed, the curve gets the ratio 0.25. The test on Duration
    // also keeps a zero or negative duration away from the division; such a fade ends at its first
    // read.
    if (Time < Fade.Duration && Fade.Duration > 0)
        return SndFadeVolume(SND_fn_rDivRealRealSnd(Time, Fade.Duration), Fade.Curve, Fade.Start, Fade.Target);
    CancelFade(Fade);
    Fade.Start = Fade.Target;
    return Fade.Target;
}

// From must be read before the call, because the old timer and its progress are lost here. The old
// timer goes first, or its handle would be overwritten without being destroyed. Equal levels count
// as direction 2.
void StartVolumeFade(FVolumeFade& Fade, SndReal From, SndReal To, SndReal Duration, int32_t Curve)
{
    DestroyTimer(Fade.Timer);
    Fade.Start = From;
    Fade.Target = To;
    Fade.Direction = From < To ? 1 : 2;
    Fade.Duration = Duration;
    Fade.Offset = 0;
    Fade.Curve = Curve;
    Fade.Timer = SND_fn_hCreateTimer();
}

// The pointer goes into the type's list, so it must not be kept across an insertion or a
// DropObjectVolume.
FObjectVolume* FindObjectVolume(FObjectType& Type, void* Object)
{
    for (FObjectVolume& Change : Type.ObjectVolumes)
        if (Change.Object == Object)
            return &Change;
    return nullptr;
}

// A zero vector has no direction and takes the fallback first, which then goes through the same
// scaling. The norm is only approximate, so vectors measured between 0.55 and 1.45 are left as
// they are, and only those clearly off unit length are divided.
_SND_tdstVectorFloat Normalised(_SND_tdstVectorFloat V, _SND_tdstVectorFloat Fallback)
{
    if (V.X == 0.f && V.Y == 0.f && V.Z == 0.f)
        V = Fallback;
    const float Norm = SND_fn_fPseudoNormeVectorSnd(V);
    if (Norm > 0.f && (Norm < 0.55f || Norm > 1.45f))
        V = {V.X / Norm, V.Y / Norm, V.Z / Norm};
    return V;
}

// The private form of a float roll-off (checked first: an invalid one is
// reported and converted all the same).
_RollOffParam ConvertRollOff(const _SND_tdstRollOffParam& In)
{
    if (const char* Message = SndEventEngine::CheckRollOff(In); Message[0])
        SND_fn_vDisplayErrorEx(SndErrWarning, Message);
    _RollOffParam Out;
    // The float form uses -1 for a disabled distance. Saturation has no disabled form, so it
    // becomes 0, whereas the background distance becomes SndRollOffNone.
    Out.DistSatur = In.DistSatur == -1.f ? 0 : ToReal(In.DistSatur);
    Out.BackGround = In.BackGround == -1.f ? SndRollOffNone : ToReal(In.BackGround);
    // The linear part is kept only when saturation < transition < inaudible holds strictly.
    // Distances 5, 20 and 50 are kept; 5, 50 and 20 disable both transition and inaudible. They
    // are set or disabled together, never one alone.
    if (In.DistInaudible > In.TransitLinear && In.TransitLinear > In.DistSatur)
    {
        Out.TransitLinear = ToReal(In.TransitLinear);
        Out.DistInaudible = ToReal(In.DistInaudible);
    }
    else
        Out.TransitLinear = Out.DistInaudible = SndRollOffNone;
    _RollOffParam Default;
    SND_fn_vGetDefaultRollOff(&Default);
    // Both arrays must list the fields in the same order, since the loop pairs them by index.
    SndReal* Fields[4] = {&Out.DistSatur, &Out.BackGround, &Out.TransitLinear, &Out.DistInaudible};
    const SndReal Defaults[4] = {Default.DistSatur, Default.BackGround, Default.TransitLinear, Default.DistInaudible};
    for (int32_t Index = 0; Index < 4; ++Index)
        if (*Fields[Index] == SndRollOffDefault)
            *Fields[Index] = Defaults[Index];
    return Out;
}

} // namespace

// Silent lookup that returns null for an unknown id. A negative id wraps to a large unsigned key.
FObjectType* FindType(int32_t TypeId)
{
    auto Found = Engine().Types.find(uint32_t(TypeId));
    return Found == Engine().Types.end() ? nullptr : &Found->second;
}

// Same lookup as FindType, but an unknown id is reported under the name of the calling operation.
// The caller must still test for null.
FObjectType* KnownType(int32_t TypeId, const char* Operation)
{
    FObjectType* Type = FindType(TypeId);
    if (!Type)
        SndReportFormatted(true, SndErrWarning, "%s has been called with invalid type id %d.", Operation, TypeId);
    return Type;
}

// An empty table makes a type built wholly from defaults. It gets id 0 only if it is registered
// while no other type exists.
void RegisterDefaultType()
{
    SndObjectTypeCallbacks Table{};
    SndEventEngine::RegisterObjectType(Table, nullptr);
}

// The fades are cancelled before the map is cleared, because the timer handles live in the entries
// and would be lost with them.
void FreeTypes()
{
    for (auto& [Id, Type] : Engine().Types)
    {
        CancelFade(Type.Volume);
        for (FObjectVolume& Change : Type.ObjectVolumes)
            CancelFade(Change.Fade);
    }
    Engine().Types.clear();
}

// Sets all four slots, which lets UpdateListener call them without a null test.
void InstallDefaultListenerCallbacks()
{
    FEngine& E = Engine();
    E.ListenerCallbacks[0] = DefaultListenerVector;
    E.ListenerCallbacks[1] = DefaultListenerVector;
    E.ListenerCallbacks[2] = DefaultListenerFront;
    E.ListenerCallbacks[3] = DefaultListenerTop;
}

// Gathers one frame from the four callbacks and hands it to the listener's microphone. Without a
// listener nothing is called.
void UpdateListener()
{
    FEngine& E = Engine();
    if (!E.Listener)
        return;
    SndMicrophoneData Frame{};
    E.ListenerCallbacks[0](E.Listener, &Frame.Position);
    E.ListenerCallbacks[1](E.Listener, &Frame.Velocity);
    E.ListenerCallbacks[2](E.Listener, &Frame.Front);
    E.ListenerCallbacks[3](E.Listener, &Frame.Side);
    // The two fallbacks lie on different axes, so a front and a side that are both zero still give
    // two perpendicular directions. Their length of 65536 is brought down by the scaling in
    // Normalised.
    Frame.Front = Normalised(Frame.Front, {65536.f, 0.f, 0.f});
    Frame.Side = Normalised(Frame.Side, {0.f, 65536.f, 0.f});
    SndUpdateMicrophone(E.Listener->Microphone, &Frame);
}

// Fills the parameters from scratch, so anything set in them earlier is lost. An event's own
// roll-off must therefore be applied afterwards, through ApplyEventRollOff.
void Build3D(SndEventSoundParams& Params, void* Object, int32_t TypeId)
{
    FEngine& E = Engine();
    Params = SndEventSoundParams{};
    _SoundParam& Sound = Params.Sound;
    Sound.Flags = 0;
    Sound.Pan = 64;
    FObjectType* Type = FindType(TypeId);
    // The roll-off table starts with every entry disabled and the roll-off
    // taking the defaults.
    Params.RollOffTableCount = SndRollOffTableCount;
    for (int32_t Index = 0; Index < SndRollOffTableCount; ++Index)
        Params.RollOffTable[Index] = {Index, {SndRollOffNone, SndRollOffNone, SndRollOffNone, SndRollOffNone}};
    Sound.RollOff = {SndRollOffDefault, SndRollOffDefault, SndRollOffDefault, SndRollOffDefault};
    // A sound without an object, or with an unknown type, has no callbacks to ask. It is marked as
    // not positioned and without Doppler, and keeps the default roll-off.
    if (Object == SndNoObject() || !Type)
    {
        Sound.Flags = SndParamNotPositioned | SndParamNoDoppler;
        Sound.Position = Sound.Velocity = {0.f, 0.f, 0.f};
    }
    else
    {
        const SndObjectCallback* Slots = Type->Callbacks.Entries;
        // This slot may be null, hence the test. A type that provides it loses Doppler whatever
        // the engine's own Doppler setting is.
        if (Slots[SndSlotExtraWord])
        {
            Slots[SndSlotExtraWord](Object, reinterpret_cast<intptr_t>(&Params.ExtraWord), 0, 0, 0, 0);
            Sound.Flags |= SndParamNoDoppler;
        }
        float Position[3] = {}, Velocity[3] = {};
        Slots[SndSlotPosition](Object, reinterpret_cast<intptr_t>(Position), 0, 0, 0, 0);
        Slots[SndSlotVelocity](Object, reinterpret_cast<intptr_t>(Velocity), 0, 0, 0, 0);
        Sound.Position = {Position[0], Position[1], Position[2]};
        Sound.Velocity = {Velocity[0], Velocity[1], Velocity[2]};
        if (!E.Doppler)
            Sound.Flags |= SndParamNoDoppler;
        _SND_tdstRollOffParam Given{};
        // The routine must return non-zero for its distances to be used. Zero keeps the default
        // markers set above and leaves SndParamOwnRollOff off.
        if (Type->RollOff && Type->RollOff(Object, reinterpret_cast<intptr_t>(&Given), 0, 0, 0, 0))
        {
            Sound.RollOff = ConvertRollOff(Given);
            Sound.Flags |= SndParamOwnRollOff;
        }
    }
    Params.ExtraPresent = 0;
    Params.ListenerCount = E.Listener ? 1 : 0;
    Sound.MicrophoneCount = Params.ListenerCount;
    if (E.Listener)
    {
        // The order of the tests matters: the callback is reached only with a real object and a
        // known type. Otherwise the sound counts as audible.
        const bool Audible = Object == SndNoObject() || !Type ||
                             Type->Callbacks.Entries[SndSlotAudible](Object, reinterpret_cast<intptr_t>(E.Listener), 0,
                                                                     0, 0, 0) != 0;
        Sound.Link = {E.Listener->Microphone, Audible ? 1 : 0};
    }
    Sound.Volume = 0;
    Params.Object = Object;
    Params.TypeId = TypeId;
}

// Reads the roll-off stored in an event. False means the event type carries none or that all four
// fields are default markers, and Out is then left untouched. If only some fields are markers,
// those take the engine's defaults and the rest are kept.
bool EventRollOff(const _SND_tdstBlockEvent* Event, _RollOffParam& Out)
{
    // Offset of the first of four consecutive reals. Zero doubles as the mark for an event type
    // without a roll-off.
    uint32_t Offset = 0;
    if (Event->Type() == SndEvResource)
        Offset = 28;
    else if (Event->Type() >= SndEvExtraPitch && Event->Type() <= SndEvExtraPan)
        Offset = 24;
    else if (Event->Type() == SndEvExtraAll)
        Offset = 24;
    if (!Offset)
        return false;
    SndReal Fields[4] = {Event->Real(Offset), Event->Real(Offset + 4), Event->Real(Offset + 8), Event->Real(Offset + 12)};
    if (Fields[0] == SndRollOffDefault && Fields[1] == SndRollOffDefault && Fields[2] == SndRollOffDefault &&
        Fields[3] == SndRollOffDefault)
        return false;
    _RollOffParam Default;
    SND_fn_vGetDefaultRollOff(&Default);
    const SndReal Defaults[4] = {Default.DistSatur, Default.BackGround, Default.TransitLinear, Default.DistInaudible};
    for (int32_t Index = 0; Index < 4; ++Index)
        if (Fields[Index] == SndRollOffDefault)
            Fields[Index] = Defaults[Index];
    Out = {Fields[0], Fields[1], Fields[2], Fields[3]};
    return true;
}

// The event's roll-off wins over the one the object's type gave: it replaces Sound.RollOff and the
// whole table. Without one, Sound.RollOff stays as Build3D left it.
void ApplyEventRollOff(SndEventSoundParams& Params, const _SND_tdstBlockEvent* Event)
{
    // Turns the disabled fields into default markers even when the event has no roll-off of its
    // own, so this must come before the early return.
    for (int32_t Index = 0; Index < Params.RollOffTableCount; ++Index)
    {
        _RollOffParam& Entry = Params.RollOffTable[Index].RollOff;
        for (SndReal* Field : {&Entry.DistSatur, &Entry.BackGround, &Entry.TransitLinear, &Entry.DistInaudible})
            if (*Field == SndRollOffNone)
                *Field = SndRollOffDefault;
    }
    _RollOffParam Own;
    if (!EventRollOff(Event, Own))
        return;
    for (int32_t Index = 0; Index < SndRollOffTableCount; ++Index)
        Params.RollOffTable[Index] = {Index, Own};
    Params.RollOffTableCount = SndRollOffTableCount;
    Params.Sound.RollOff = Own;
    Params.Sound.Flags |= SndParamOwnRollOff;
}

SndReal CurrentTypeVolume(FObjectType& Type)
{
    return FadeLevel(Type.Volume);
}

// An object without an entry is at 0, so an entry resting at 0 carries no information. That is why
// a fade that ends at 0 removes its entry here.
SndReal CurrentObjectVolume(FObjectType& Type, void* Object)
{
    FObjectVolume* Change = FindObjectVolume(Type, Object);
    if (!Change)
        return 0;
    // Must be noted before FadeLevel, which clears the timer when the time is over. The two states
    // together show that the fade ended in this very call.
    const bool Fading = Change->Fade.Timer != nullptr;
    const SndReal Level = FadeLevel(Change->Fade);
    if (Fading && !Change->Fade.Timer && Change->Fade.Target == 0)
    {
        // Change is invalid after this call, so the function returns at once.
        DropObjectVolume(Type, Object);
        return 0;
    }
    return Level;
}

// A zero Fade sets the level at once and stops a running fade. Otherwise a new fade starts from
// the level reached so far, so interrupting a fade from 0 to 10 at level 4 continues from 4
// without a jump.
void ChangeTypeVolume(FObjectType& Type, SndReal Volume, SndReal Fade, int32_t Curve)
{
    if (Fade == 0)
    {
        if (Type.Volume.Timer)
        {
            CancelFade(Type.Volume);
            Type.Volume.Start = Volume;
        }
        Type.Volume.Target = Volume;
        return;
    }
    const bool Fading = Type.Volume.Timer != nullptr;
    // Reading the level may end a finished fade, which is why Fading is taken before it. In that
    // case the level returned is already the old target.
    const SndReal Level = CurrentTypeVolume(Type);
    StartVolumeFade(Type.Volume, Fading ? Level : Type.Volume.Target, Volume, Fade, Curve);
}

// Like ChangeTypeVolume, but for one object, whose entry is created when first needed and dropped
// when it is set directly to 0.
void ChangeObjectVolume(FObjectType& Type, void* Object, SndReal Volume, SndReal Fade, int32_t Curve)
{
    FObjectVolume* Change = FindObjectVolume(Type, Object);
    // A request for the level already aimed at takes the direct path even with a fade time: a
    // running fade to that level is cut short and the object is put at it immediately.
    if (Fade == 0 || (Change && Change->Fade.Target == Volume))
    {
        if (Volume == 0)
        {
            DropObjectVolume(Type, Object);
            return;
        }
        if (!Change)
        {
            Type.ObjectVolumes.push_back({Object, {}});
            Change = &Type.ObjectVolumes.back();
        }
        CancelFade(Change->Fade);
        Change->Fade.Start = Change->Fade.Target = Volume;
        return;
    }
    const SndReal Level = CurrentObjectVolume(Type, Object);
    // Searched again because CurrentObjectVolume may just have dropped the entry, leaving the
    // earlier pointer invalid.
    Change = FindObjectVolume(Type, Object);
    if (!Change)
    {
        Type.ObjectVolumes.push_back({Object, {}});
        Change = &Type.ObjectVolumes.back();
    }
    StartVolumeFade(Change->Fade, Level, Volume, Fade, Curve);
}

// Cancels the fade before erasing, since the timer handle would go with the entry. An object
// without an entry is ignored. It stops at the first match, as ChangeObjectVolume adds an entry
// only when none exists.
void DropObjectVolume(FObjectType& Type, void* Object)
{
    for (size_t Index = 0; Index < Type.ObjectVolumes.size(); ++Index)
        if (Type.ObjectVolumes[Index].Object == Object)
        {
            CancelFade(Type.ObjectVolumes[Index].Fade);
            Type.ObjectVolumes.erase(Type.ObjectVolumes.begin() + std::ptrdiff_t(Index));
            return;
        }
}

// Unlike CurrentObjectVolume this does not advance the fade, so an entry whose fade to 0 is over
// still counts until its level is read.
bool HasObjectVolume(const FObjectType& Type, void* Object)
{
    for (const FObjectVolume& Change : Type.ObjectVolumes)
        if (Change.Object == Object)
            return true;
    return false;
}

} // namespace SndEv

using namespace SndEv;

namespace SndEventEngine
{

int32_t RegisterObjectType(const SndObjectTypeCallbacks& Table, const void* VolumeGroup)
{
    SndSoundLockScope Lock;
    FEngine& E = Engine();
    // The first type gets id 0 and the next ones 2, 3 and so on, so id 1 is not handed out. Ids
    // stay unique because types are not removed singly; FreeTypes drops them all together.
    const uint32_t Id = E.Types.empty() ? 0u : uint32_t(E.Types.size()) + 1u;
    FObjectType& Type = E.Types[Id];
    Type.Callbacks = Table;
    FillDefaults(Type.Callbacks);
    // The group is kept by pointer, so a later SetVolumeGroup is visible through the type. The
    // group must outlive that use.
    Type.VolumeGroup = static_cast<const float*>(VolumeGroup);
    // Taken from the caller's table rather than the filled one, so a missing routine follows what
    // the caller passed.
    Type.RollOff = Table.Entries[SndSlotRollOff];
    Type.NameFormatter = reinterpret_cast<SndObjectNameFormatter>(Table.Entries[SndSlotName]);
    return int32_t(Id);
}

bool IsObjectType(int32_t TypeId)
{
    SndSoundLockScope Lock;
    return FindType(TypeId) != nullptr;
}

// The table returned lies inside the stored type and is used after the lock is released. It
// becomes invalid once FreeTypes clears the types.
const SndObjectTypeCallbacks* GetObjectTypeCallbacks(int32_t TypeId)
{
    SndSoundLockScope Lock;
    const FObjectType* Type = FindType(TypeId);
    return Type ? &Type->Callbacks : nullptr;
}

void SetObjectTypeUserValue(int32_t TypeId, uint32_t Value)
{
    SndSoundLockScope Lock;
    // The first type is left alone without a report, while other unknown ids are reported.
    if (TypeId == 0)
        return;
    if (FObjectType* Type = KnownType(TypeId, "SetObjectTypeUserValue"))
        Type->UserValue = Value;
}

void SetObjectTypeNameFormatter(int32_t TypeId, SndObjectNameFormatter Formatter)
{
    SndSoundLockScope Lock;
    if (FObjectType* Type = FindType(TypeId))
        Type->NameFormatter = Formatter;
}

void SetObjectTypeSynthCallbacks(int32_t TypeId, SndSynthCallback Impact, SndSynthCallback Rolling,
                                 SndSynthCallback Scraping)
{
    SndSoundLockScope Lock;
    if (FObjectType* Type = KnownType(TypeId, "SetObjectTypeSynthCallbacks"))
    {
        Type->Synth[0] = Impact;
        Type->Synth[1] = Rolling;
        Type->Synth[2] = Scraping;
    }
}

// There is at most one listener. A second request, like a failed microphone, returns -1 rather
// than null, so callers must compare with -1. E.Listener is set only once the microphone exists.
void* CreateListener()
{
    SndSoundLockScope Lock;
    FEngine& E = Engine();
    if (E.Listener)
    {
        SND_fn_vDisplayError(SndErrWarning, "");
        return reinterpret_cast<void*>(intptr_t(-1));
    }
    SndMicrophoneData Data{};
    SndMicrophone* Microphone = SndCreateMicrophone(&Data);
    if (!Microphone)
        return reinterpret_cast<void*>(intptr_t(-1));
    E.Listener = new FListener{Microphone};
    return E.Listener;
}

void DestroyListeners()
{
    SndSoundLockScope Lock;
    FEngine& E = Engine();
    if (!E.Listener)
        return;
    // The microphone goes first because its pointer is held by the listener. Clearing E.Listener
    // afterwards makes UpdateListener a no-op and allows a new CreateListener.
    SndDeleteMicrophone(E.Listener->Microphone);
    delete E.Listener;
    E.Listener = nullptr;
}

int32_t ListenerCount()
{
    SndSoundLockScope Lock;
    return Engine().Listener ? 1 : 0;
}

void SetListenerCallbacks(const SndListenerCallback (&Table)[4])
{
    SndSoundLockScope Lock;
    FEngine& E = Engine();
    // Defaults are put back first, so a null entry in Table restores the default instead of
    // keeping the callback set earlier.
    InstallDefaultListenerCallbacks();
    for (int32_t Index = 0; Index < 4; ++Index)
        if (Table[Index])
            E.ListenerCallbacks[Index] = Table[Index];
}

// Returns the first broken rule, or an empty string when valid, so callers test the first
// character and not the pointer. The value -1 disables a distance, except saturation. For example,
// saturation 5, no background, transition 20 and inaudible 50 passes; inaudible 50 without a
// transition does not.
const char* CheckRollOff(const _SND_tdstRollOffParam& R)
{
    const bool Transit = R.TransitLinear != -1.f;
    const bool Inaudible = R.DistInaudible != -1.f;
    if (Transit && Inaudible && R.DistInaudible < R.TransitLinear)
        return "RollOff's DistInaudible must be greater than TransitLinear.";
    if (R.DistSatur == -1.f)
        return "RollOff's DistSatur cannot be disabled.";
    if (R.DistSatur <= 0.f)
        return "RollOff's DistSatur must be greater than 0.0";
    if (R.BackGround != -1.f && R.BackGround < R.DistSatur)
        return "RollOff's BackGround must be greater than Saturation";
    if (Transit)
    {
        if (!Inaudible)
            return "RollOff's Transition and inaudible distances are not in phase.";
        // Both distances are enabled at this point, so they can be compared without meeting the -1
        // mark.
        if (R.DistInaudible <= R.TransitLinear || R.DistSatur > R.TransitLinear)
            return "RollOff's distances must respect: Saturation Distance < TransitToLinear Distance < Inaudible "
                   "distance.";
    }
    else if (Inaudible)
        return "RollOff's Transition and inaudible distances are not in phase.";
    return "";
}

void SetDefaultRollOff(const _SND_tdstRollOffParam* RollOff)
{
    // The null test must come first, as the check dereferences the pointer. A rejected roll-off
    // leaves the current default in force.
    if (!RollOff || CheckRollOff(*RollOff)[0])
    {
        SND_fn_vDisplayError(SndErrWarning, "");
        return;
    }
    _RollOffParam Private;
    // Needs no test for -1, since CheckRollOff has already refused a disabled saturation.
    Private.DistSatur = ToReal(RollOff->DistSatur);
    Private.BackGround = RollOff->BackGround == -1.f ? SndRollOffNone : ToReal(RollOff->BackGround);
    Private.TransitLinear = RollOff->TransitLinear == -1.f ? SndRollOffNone : ToReal(RollOff->TransitLinear);
    Private.DistInaudible = RollOff->DistInaudible == -1.f ? SndRollOffNone : ToReal(RollOff->DistInaudible);
    SndSetDefaultRollOff(&Private);
}

void SetTypeVolumeNow(int32_t TypeId, float Volume)
{
    SndSoundLockScope Lock;
    if (FObjectType* Type = KnownType(TypeId, "SetTypeVolumeNow"))
        ChangeTypeVolume(*Type, ToReal(Volume), 0, 0);
}

void SetTypeVolume(int32_t TypeId, float Volume, float Fade, int32_t Curve)
{
    SndSoundLockScope Lock;
    if (FObjectType* Type = KnownType(TypeId, "SetTypeVolume"))
        ChangeTypeVolume(*Type, ToReal(Volume), ToReal(Fade), Curve);
}

// Gives the level at this moment, in the middle of a fade too, and ends a fade whose time is over.
// An unknown type gives 0 without a report.
float GetTypeVolume(int32_t TypeId)
{
    SndSoundLockScope Lock;
    FObjectType* Type = FindType(TypeId);
    return Type ? ToFloat(CurrentTypeVolume(*Type)) : 0.f;
}

void SetObjectVolume(void* Object, int32_t TypeId, float Volume, float Fade, int32_t Curve)
{
    SndSoundLockScope Lock;
    FObjectType* Type = KnownType(TypeId, "SetObjectVolume");
    if (!Type)
        return;
    // Object and type must both match, so the same object playing under another type keeps its
    // flag.
    for (FInstance* I = Engine().Instances.First; I; I = I->Next)
        if (I->Object == Object && I->TypeId == TypeId)
            I->ReleaseObjectVolume = false;
    ChangeObjectVolume(*Type, Object, ToReal(Volume), ToReal(Fade), Curve);
}

// Gives the level aimed at, not the one reached: during a fade from 0 to 10 it already answers 10.
// It neither advances the fade nor drops the entry.
float GetObjectVolume(void* Object, int32_t TypeId)
{
    SndSoundLockScope Lock;
    FObjectType* Type = FindType(TypeId);
    if (!Type)
        return 0.f;
    FObjectVolume* Change = FindObjectVolume(*Type, Object);
    return Change ? ToFloat(Change->Fade.Target) : 0.f;
}

// The engine's list owns the group, so callers must not delete it. It starts at 0, the same value
// GetVolumeGroup gives for a null group.
float* CreateVolumeGroup()
{
    SndSoundLockScope Lock;
    float* Group = new float(0.f);
    Engine().VolumeGroups.push_back(Group);
    return Group;
}

void SetVolumeGroup(float* Group, float Volume)
{
    SndSoundLockScope Lock;
    if (Group)
        *Group = Volume;
}

float GetVolumeGroup(const float* Group)
{
    return Group ? *Group : 0.f;
}

// Pointers returned by CreateVolumeGroup, including those held by types, must not be read after
// this.
void DestroyVolumeGroups()
{
    for (float* Group : Engine().VolumeGroups)
        delete Group;
    Engine().VolumeGroups.clear();
}

// The last argument is ignored, and the fade uses curve 0.
void ChangeTypeVolumeWithFade(int32_t TypeId, float Volume, float Fade, uint32_t)
{
    SetTypeVolume(TypeId, Volume, Fade, 0);
}

} // namespace SndEventEngine

void SND_fn_vSetRetRollOffSoundObjectType(int32_t TypeId, SndObjectCallback Routine)
{
    SndSoundLockScope Lock;
    // Id 0 is refused like an unknown one, so the first registered type cannot be changed here.
    FObjectType* Type = TypeId == 0 ? nullptr : FindType(TypeId);
    if (!Type)
    {
        SND_fn_vDisplayError(SndErrWarning,
                             "SND_fn_vSetRetRollOffSoundObjectType has been called with invalid type id.");
        return;
    }
    // Replaces only the routine Build3D consults, not the entry in the type's callback table. A
    // null Routine makes later sounds keep the default roll-off.
    Type->RollOff = Routine;
}
