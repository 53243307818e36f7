/*
 * Runs a sound trigger as an on/off state machine and a music trigger as a plain listener. For the
 * first, BuildTables lays down the rows, the bound lists bring messages in, and the bodies start,
 * watch and end the sound, sharing the started flag in SoundFlags from tick to tick. For the
 * second, the server takes a named event in NotifySMS and passes it on by a script call, and
 * PlayEvents then decides on the receiving machine whether its player hears the music.
 */
#include "game/devices/Triggers.h"

#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "game/devices/DeviceSounds.h"
#include "object/script/ScriptEvents.h"

MG_IMPLEMENT_CLASS(ASoundTrigger)
MG_IMPLEMENT_CLASS(AMusicTrigger)

namespace
{
ASoundTrigger* Trigger(AInterestPoint* Device)
{
    return static_cast<ASoundTrigger*>(Device);
}

// Clears the flag on each entry so that the next tick starts the sound afresh. With the flag left
// over from an earlier run, the server's tick would find no sound playing and raise the over event
// at once.
void BeginOn(AInterestPoint* Device, float)
{
    Trigger(Device)->SoundFlags &= ~STF_SoundStarted;
}

// Ends the trigger's sound: its stop event when it has one, else the sound
// event is stopped.
void EndSound(ASoundTrigger* T)
{
    if (T->msSound.AmbientStopSound)
        PlayDeviceSound(T, T->msSound.AmbientStopSound);
    else
        StopDeviceSound(T, T->msSound.AmbientSound);
}

// Starts the sound at the first tick (on every machine); once it has
// started, its end switches the trigger off (server). A sound that does not
// start (no audio) is tried again next tick, so the trigger stays on.
void TickOn(AInterestPoint* Device, float)
{
    ASoundTrigger* T = Trigger(Device);
    if (T->SoundFlags & STF_SoundStarted)
    {
        if (IsDeviceAuthority(T) && !IsDeviceSoundPlaying(T, T->msSound.AmbientSound))
            T->DispatchOwnEvent(IE_Custom, SoundTriggerEvent_Over);
        return;
    }
    // Ending has to come before playing: the other way round, the stop would hit the sound just
    // started.
    EndSound(T);
    PlayDeviceSound(T, T->msSound.AmbientSound);
    if (IsDeviceSoundPlaying(T, T->msSound.AmbientSound))
        T->SoundFlags |= STF_SoundStarted;
}

void BeginOff(AInterestPoint* Device, float)
{
    // Ends the sound whichever row led here: message 1, message 2 or the over event.
    EndSound(Trigger(Device));
}

void execSoundTriggerPostNetBeginPlay(UObject* Object, void*, void*, uint32_t*)
{
    if (auto* T = Cast<ASoundTrigger>(Object))
        T->StartDevice();
}

void execMusicPostNetBeginPlay(UObject* Object, void*, void*, uint32_t*)
{
    if (auto* T = Cast<AMusicTrigger>(Object))
        T->GotoStartupState();
}

void execMusiconSMS(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    // The name is not used, but it has to be read so that the next read yields the number.
    P.Get<FName>();
    const int32_t Value = P.Get<int32_t>();
    if (auto* T = Cast<AMusicTrigger>(Object))
        T->NotifySMS(Value);
}

void execclientPlayEvents(UObject* Object, void*, void*, uint32_t*)
{
    if (auto* T = Cast<AMusicTrigger>(Object))
        T->PlayEvents();
}

const FNativeFunctionRow Rows[] = {
    {2135, &execSoundTriggerPostNetBeginPlay, u"ASoundTrigger", u"execPostNetBeginPlay"},
    {2136, &ExecDeviceTick<ASoundTrigger, &TickOn>, u"ASoundTrigger", u"execsSOUNDTRIG_ON_Tick"},
    {2137, &ExecDeviceBody<ASoundTrigger, &BeginOn>, u"ASoundTrigger", u"execsSOUNDTRIG_ON_BeginState"},
    {2860, &ExecDeviceBody<ASoundTrigger, &BeginOff>, u"ASoundTrigger", u"execsSOUNDTRIG_OFF_BeginState"},
    {2823, &execMusicPostNetBeginPlay, u"AMusicTrigger", u"execPostNetBeginPlay"},
    {2827, &execMusiconSMS, u"AMusicTrigger", u"execonSMS"},
    {2835, &execclientPlayEvents, u"AMusicTrigger", u"execclientPlayEvents"},
};
} // namespace

void ASoundTrigger::BuildTables()
{
    // Keys 0 to 2 are inputs, 3 and 4 outputs, as in BindDeviceLists. Message 2 toggles because it
    // has a row in both states: from off it leads to on, which sends 3, and the next one leads
    // back to off, sending 4.
    FDeviceClassTables& T = Tables();
    T.Reset();
    T.States({u"sSOUNDTRIG_OFF", u"sSOUNDTRIG_ON"});
    T.Events({0, 1, 2}, {SoundTriggerEvent_Over});
    T.Outputs({3, 4});
    T.Row(u"sSOUNDTRIG_OFF", IE_SMS, 0, u"sSOUNDTRIG_ON");
    T.Row(u"sSOUNDTRIG_OFF", IE_SMS, 2, u"sSOUNDTRIG_ON");
    T.Row(u"sSOUNDTRIG_ON", IE_SMS, 1, u"sSOUNDTRIG_OFF");
    T.Row(u"sSOUNDTRIG_ON", IE_SMS, 2, u"sSOUNDTRIG_OFF");
    T.Row(u"sSOUNDTRIG_ON", IE_Custom, SoundTriggerEvent_Over, u"sSOUNDTRIG_OFF");
    T.OnEnter(u"sSOUNDTRIG_ON", IA_SendEvents, 3);
    T.OnLeave(u"sSOUNDTRIG_ON", IA_SendEvents, 4);
    T.Bodies(u"sSOUNDTRIG_ON", &BeginOn, nullptr, &TickOn);
    T.Bodies(u"sSOUNDTRIG_OFF", &BeginOff);
    T.Finish();
}

void ASoundTrigger::BindDeviceLists()
{
    BindReceiveList(this, &aInputEvents0, 0);
    BindReceiveList(this, &aInputEvents1, 1);
    BindReceiveList(this, &aInputEvents2, 2);
    BindSendList(this, &aOutputStarted, 3);
    BindSendList(this, &aOutputStopped, 4);
}

void AMusicTrigger::GotoStartupState()
{
    // bListening keeps a second call from adding the same listeners again.
    if (!bListening && IsDeviceAuthority(this))
    {
        bListening = true;
        AActor::AddNamedEventListeners(aInputEvents0, this, 0);
    }
    AInterestPoint::GotoStartupState();
}

void AMusicTrigger::NotifySMS(int32_t Value)
{
    // Only 0 counts, the value the input list was registered with.
    if (!IsDeviceAuthority(this) || Value != 0)
        return;
    // The script sends the call to the players' machines; without it the
    // server's own player (a listen server) hears it.
    FScriptEventCall Call(this, FName(u"clientPlayEvents"));
    if (Call.IsFound())
        Call.Call();
    else
        PlayEvents();
}

bool AMusicTrigger::PassesTeamFilter(int32_t Team) const
{
    switch (eTeamFilter)
    {
    case 0: return true;
    case 1: return Team == 0;
    case 2: return Team == 1;
    default: return false;
    }
}

void AMusicTrigger::PlayEvents()
{
    const ALevelInfo* Info = Level;
    const auto* Local = Info ? Cast<AController>(Info->LocalPlayerController) : nullptr;
    // Without a local player or its replication info the team is -1, which passes filter 0 alone.
    const int32_t Team = Local && Local->PlayerReplicationInfo ? Local->PlayerReplicationInfo->TeamIndex : -1;
    if (!PassesTeamFilter(Team))
        return;
    // The team filter comes first, so a call that is filtered out does not use up the single play.
    if ((MusicFlags & MTF_PlayOnce) && (MusicFlags & MTF_Played))
        return;
    for (UObject* Music : m_MusicEvents)
        PlayDeviceSound(this, Music, MusicTriggerSoundSlot);
    MusicFlags |= MTF_Played;
}

const FNativeFunctionRow* GetTriggerNativeRows(int32_t& Count)
{
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}
