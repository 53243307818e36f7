// The player's three volumes as levels of the sound engine's volume
// groups, the two mutes, the music entries and the audio's console words.

#include "sound_engine/engine_audio/RivoAudioSubsystem.h"

#include "core/CommandParse.h"
#include "core/ConsoleCommands.h"
#include "core/LogOutput.h"
#include "core/TextUtil.h"
#include "engine/Engine.h"
#include "engine/SoundResource.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/ScriptMembers.h"
#include "engine/level/Level.h"
#include "engine/input/PlayerProfile.h"
#include "sound_engine/engine_audio/PCVoiceManager.h"
#include "sound_engine/engine_audio/SndPlayingSounds.h"
#include "sound_engine/events/SndEventEngine.h"
#include "sound_engine/project/SndProject.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace
{
// The saved music level of the music mute, for the whole process.
float GSavedMusicLevel = 0.f;
// Tells a saved level of 0, which is full volume, from no level saved yet.
bool GSavedMusicLevelSet = false;

float ClampVolume(float Volume)
{
    // Written as a negated comparison so that NaN, for which every comparison is false, also ends
    // at the minimum. The floor keeps the logarithm in SndVolumeToDecibels finite when a volume is
    // 0.
    if (!(Volume >= SndMinimumVolume))
        return SndMinimumVolume;
    return Volume >= 1.f ? 1.f : Volume;
}

void SetGroup(float* Group, float Level)
{
    // The groups are null before the first viewport and after a shut-down; the level is then
    // dropped here, while the volume members keep their values.
    if (Group)
        SndEventEngine::SetVolumeGroup(Group, Level);
}

// The name given with NAME=, narrowed for the sound engine ("" when none).
std::string NameParameter(const char16_t* Arguments)
{
    FName Name;
    if (!ReadParamName(Arguments, u"NAME=", Name) || Name.IsNone())
        return {};
    std::u16string Text(Name.GetText() ? Name.GetText() : u"");
    if (Text.size() > 255)
        Text.resize(255);
    return ConvertWideToAnsi(Text.c_str());
}

// The rest of the line as a decimal number (0 when none is there).
float NumberParameter(const char16_t* Arguments)
{
    char Narrow[64] = {};
    ConvertWideToAnsi(Narrow, sizeof(Narrow), Arguments ? Arguments : u"");
    // strtod skips leading blanks and stops at the first character that does not fit, so "0.5 x"
    // gives 0.5. A missing or unreadable number gives 0, which the volume setters raise to
    // SndMinimumVolume.
    return float(std::strtod(Narrow, nullptr));
}

int32_t CommandGroup(URivoAudioSubsystem&, const char16_t* Arguments, FLogOutput& Output)
{
    const std::string Group = NameParameter(Arguments);
    if (Group.empty())
        return 1;
    const uint32_t Count = SND_fn_ulGetNumberOfSoundEventInGroup(Group.c_str());
    if (Count == 0)
        return 1;
    // Names come back in fixed slots of 33 bytes, so entry 2 starts at byte 66. Count is widened
    // first so that the product is not computed in 32 bits.
    std::string Names(size_t(Count) * 33, '\0');
    const uint32_t Listed = SND_fn_ulGetListOfSoundEventNameInGroup(Group.c_str(), Names.data(), Count);
    std::u16string Line;
    // Bounded by the number asked for as well as the number reported, because the buffer has room
    // for Count slots only.
    for (uint32_t Index = 0; Index < Listed && Index < Count; ++Index)
    {
        const char* Entry = Names.data() + size_t(Index) * 33;
        if (Index)
            Line += u',';
        // The limit of 33 stops a name that fills its slot without a terminator from running into
        // the next one. Going through uint8_t keeps a byte such as 0xE9 at 0x00E9 where char is
        // signed, instead of 0xFFE9.
        for (size_t Char = 0; Char < 33 && Entry[Char]; ++Char)
            Line += char16_t(uint8_t(Entry[Char]));
    }
    if (!Line.empty())
        FLogOutput::WriteLine(&Output, Line.c_str());
    return 1;
}

int32_t CommandPlay(URivoAudioSubsystem&, const char16_t* Arguments, FLogOutput&)
{
    const std::string Event = NameParameter(Arguments);
    if (Event.empty())
        return 0;
    // The name is turned into an editor id and the id into a handle; the play call takes only the
    // handle.
    const uint32_t EditorId = SND_fn_ulGetEditorIdFromSoundEventName(Event.c_str());
    const SNDObjectHandle Handle = SND_fn_hGetSoundEventHandleFromEditorId(EditorId);
    // An unknown name gives an empty handle: the sound engine plays nothing.
    SndEventEngine::PlayObjectEvent(SndNoObject(), 0, Handle, 0, 0.f, 0, 4095);
    return 0;
}

int32_t CommandStop(URivoAudioSubsystem&, const char16_t*, FLogOutput&)
{
    return 0;
}

int32_t CommandMusicVolume(URivoAudioSubsystem& Audio, const char16_t* Arguments, FLogOutput&)
{
    Audio.SetMusicVolume(NumberParameter(Arguments));
    return 1;
}

int32_t CommandSoundVolume(URivoAudioSubsystem& Audio, const char16_t* Arguments, FLogOutput&)
{
    Audio.SetSoundVolume(NumberParameter(Arguments));
    return 1;
}

// The players of the local game with a voice id.
template <class F>
void ForEachVoicePlayer(URivoAudioSubsystem& Audio, F&& Visit)
{
    ULevel* Level = Audio.Engine ? Audio.Engine->GetLevel() : nullptr;
    if (!Level)
        return;
    // This walks the level's own actor list, so Visit must not add or remove actors. Players being
    // deleted and those with voice id 0 are passed over, which leaves 0 free to mean nobody.
    for (AActor* Actor : Level->Actors.Lists[ActorList_All].Actors)
        if (auto* Player = Cast<APlayerReplicationInfo>(Actor); Player && !Player->IsBeingDeleted() && Player->VoiceId)
            Visit(*Player);
}

FString PlayerNameOf(APlayerReplicationInfo& Player)
{
    // The script's PlayerName wins; KnownPlayerName serves when that member is missing or empty.
    if (const FString* Name = ScriptMembers::StringMember(&Player, u"PlayerName"); Name && !Name->IsEmpty())
        return *Name;
    return Player.KnownPlayerName;
}

// The voice id the console word names: a number is the id itself, any
// other word the player of that name (0: nobody).
uint64_t VoiceIdNamed(URivoAudioSubsystem& Audio, const char16_t* Word)
{
    bool Digits = *Word != 0;
    uint64_t Number = 0;
    for (const char16_t* Char = Word; *Char && Digits; ++Char)
    {
        // The limit is tested before the multiplication, so Number cannot overflow 64 bits however
        // long the word is. "42" goes 4, then 4 * 10 + 2 = 42. After a character that is no digit
        // the next line computes a meaningless value, but Digits is false by then and the value is
        // ignored.
        Digits = *Char >= u'0' && *Char <= u'9' && Number < 0xFFFFFFFFull;
        Number = Number * 10 + uint64_t(*Char - u'0');
    }
    // The last digit can still carry the number past 32 bits: "4294967296" passes the loop and is
    // refused here, then searched as a player's name.
    if (Digits && Number <= 0xFFFFFFFFull)
        return Number;
    uint64_t Found = 0;
    ForEachVoicePlayer(Audio,
                       [&](APlayerReplicationInfo& Player)
                       {
                           // The first player with the name wins, ignoring case. The cast keeps an
                           // id with its top bit set within 32 bits when it is widened.
                           if (!Found && PlayerNameOf(Player).MatchesTextNoCase(Word))
                               Found = uint32_t(Player.VoiceId);
                       });
    return Found;
}

// "MUTEPLAYER who" / "UNMUTEPLAYER who": the player's voice is no longer
// played here, or played again (which clears what every ring still held).
template <int32_t Mute>
int32_t CommandMutePlayer(URivoAudioSubsystem& Audio, const char16_t* Arguments, FLogOutput& Output)
{
    char16_t Word[64] = {};
    if (!ReadNextToken(Arguments, Word, 64, false) || !Word[0])
    {
        FLogOutput::WriteLine(&Output, Mute ? u"MUTEPLAYER needs a player's name or voice number"
                                            : u"UNMUTEPLAYER needs a player's name or voice number");
        return 1;
    }
    const uint64_t Id = VoiceIdNamed(Audio, Word);
    // An unknown player, no voice chat manager and a refused MutePlayer all end in the same
    // message. HasInstance is tested before GetInstance is called.
    if (!Id || !PCVoiceManager::HasInstance() || !PCVoiceManager::GetInstance().MutePlayer(Id, Mute))
    {
        FLogOutput::WriteFormatted(&Output, u"Voice: no player '%s' talks here", Word);
        return 1;
    }
    FLogOutput::WriteFormatted(&Output, Mute ? u"Voice: player %i muted" : u"Voice: player %i heard again",
                               int32_t(Id));
    return 1;
}

// "VOICEPLAYERS": one line for each player of the voice chat: talking or
// silent, and heard (its playback runs), muted or not played.
int32_t CommandVoicePlayers(URivoAudioSubsystem& Audio, const char16_t*, FLogOutput& Output)
{
    if (!PCVoiceManager::HasInstance())
        return 1;
    PCVoiceManager& Voice = PCVoiceManager::GetInstance();
    // VoicePeerCapacity caps the index whatever PeerCount says.
    for (int32_t Index = 0; Index < Voice.PeerCount && Index < VoicePeerCapacity; ++Index)
    {
        const PCVoiceManager::FPeer& Peer = Voice.Peers[Index];
        FString Name;
        bool Talking = false;
        ForEachVoicePlayer(Audio,
                           [&](APlayerReplicationInfo& Player)
                           {
                               // Both ids are compared as unsigned 64-bit values, so VoiceId goes
                               // through uint32_t first to avoid sign extension. A peer that
                               // matches no player of the level is still listed, with an empty
                               // name and as silent.
                               if (uint64_t(uint32_t(Player.VoiceId)) != Peer.PeerId)
                                   return;
                               Name = PlayerNameOf(Player);
                               Talking = (Player.VoiceFlags & PlayerVoice_Talking) != 0;
                           });
        // Whether the voice is played is read from the playback itself, so
        // the listing shows what a mute really did.
        const bool Played = Voice.IsPeerPlayed(Peer);
        // Played is looked at before bSilenced: a peer marked as silenced whose playback still
        // runs is listed as heard.
        FLogOutput::WriteFormatted(&Output, u"Voice: player %i %s%s%s", int32_t(Peer.PeerId), *Name,
                                   Talking ? u" talking" : u" silent",
                                   Played ? u" heard" : (Peer.bSilenced ? u" muted" : u" not played"));
    }
    return 1;
}

const TConsoleCommand<URivoAudioSubsystem> AudioCommands[] = {
    {u"GROUP", CommandGroup, u"GROUP NAME=group: lists the sound events of a group"},
    {u"PLAY", CommandPlay, u"PLAY NAME=event: plays a sound event on no object"},
    {u"STOP", CommandStop, u"STOP: does nothing"},
    {u"MUSICVOLUME", CommandMusicVolume, u"MUSICVOLUME value: the music volume, 0 to 1"},
    {u"SOUNDVOLUME", CommandSoundVolume, u"SOUNDVOLUME value: the sound volume, 0 to 1"},
    {u"MUTEPLAYER", CommandMutePlayer<1>, u"MUTEPLAYER name|number: stops playing the player's voice"},
    {u"UNMUTEPLAYER", CommandMutePlayer<0>, u"UNMUTEPLAYER name|number: plays the player's voice again"},
    {u"VOICEPLAYERS", CommandVoicePlayers, u"VOICEPLAYERS: the players of the voice chat"},
};
} // namespace

float SndVolumeToDecibels(float Volume)
{
    // Volume 1 gives 0, 0.5 about -6, and the floor of 2e-5 about -93.7, which still lies above
    // SndMuteLevel at -96.
    return std::log(ClampVolume(Volume)) * 8.656170f;
}

void ResetMusicMuteForTests()
{
    GSavedMusicLevel = 0.f;
    GSavedMusicLevelSet = false;
}

void URivoAudioSubsystem::ApplyVolumeGroups()
{
    SetGroup(MusicGroup, SndVolumeToDecibels(MusicVolume));
    ApplyWorldGroups();
}

void URivoAudioSubsystem::ApplyWorldGroups()
{
    // The duck is added after the conversion, in decibels, and the stored volumes do not change,
    // so leaving the kill cam only needs this method again. With SoundVolume 1 and AmbientVolume
    // 0.5 the groups get -12 and about -18 in the kill cam, 0 and about -6 outside it.
    const float Duck = bKillCamMode ? SndKillCamDuckDecibels : 0.f;
    SetGroup(SoundGroup, SndVolumeToDecibels(SoundVolume) + Duck);
    // Ambience is scaled by the sound volume too, so lowering sounds lowers it as well. The
    // product may fall below the minimum volume; the conversion clamps it again.
    SetGroup(AmbientGroup, SndVolumeToDecibels(SoundVolume * AmbientVolume) + Duck);
}

void URivoAudioSubsystem::SetSoundVolume(float Volume)
{
    // The clamped value is what is stored, so after setting 0 GetSoundVolume returns 2e-5.
    SoundVolume = ClampVolume(Volume);
    ApplyWorldGroups();
}

void URivoAudioSubsystem::SetKillCamMode(int32_t On)
{
    bKillCamMode = On ? 1 : 0;
    // Muted sounds stay muted; their unmute applies the levels of the mode.
    if (!bSoundsMuted)
        ApplyWorldGroups();
}

void URivoAudioSubsystem::SetMusicVolume(float Volume)
{
    MusicVolume = ClampVolume(Volume);
    SetGroup(MusicGroup, SndVolumeToDecibels(MusicVolume));
}

void URivoAudioSubsystem::SetAmbientVolume(float Volume)
{
    AmbientVolume = ClampVolume(Volume);
    ApplyWorldGroups();
}

void URivoAudioSubsystem::MuteMusic(int32_t Mute)
{
    if (!MusicGroup)
        return;
    // Covers an unmute that arrives before any mute: the present level is saved and written
    // straight back, so nothing changes.
    if (!GSavedMusicLevelSet)
    {
        GSavedMusicLevel = SndEventEngine::GetVolumeGroup(MusicGroup);
        GSavedMusicLevelSet = true;
    }
    if (Mute)
    {
        const float Current = SndEventEngine::GetVolumeGroup(MusicGroup);
        // A second mute in a row reads -96 and must not save it, or the unmute would restore
        // silence. From -6, two mutes and one unmute end at -6 again. The exact comparison relies
        // on the group returning the very value it was set to.
        if (Current != SndMuteLevel)
            GSavedMusicLevel = Current;
        SndEventEngine::SetVolumeGroup(MusicGroup, SndMuteLevel);
    }
    else
        SndEventEngine::SetVolumeGroup(MusicGroup, GSavedMusicLevel);
}

void URivoAudioSubsystem::MuteSounds(int32_t Mute)
{
    // Set before the profile is called below, so that a SetKillCamMode from then on sees the
    // sounds as unmuted.
    bSoundsMuted = Mute ? 1 : 0;
    if (Mute)
    {
        SetGroup(SoundGroup, SndMuteLevel);
        SetGroup(AmbientGroup, SndMuteLevel);
        return;
    }
    // Unlike MuteMusic, nothing was saved when muting; the levels come from the current player's
    // profile.
    if (UPlayerProfile* Profile = GetCurrentPlayerProfile())
        Profile->ApplyAudioVolumes();
}

int32_t URivoAudioSubsystem::PlayMusic(UObject* Sound, float)
{
    // Music plays as sounds in the music slot; this entry only reads the
    // event's information.
    if (auto* Music = Cast<USound>(Sound))
    {
        const SNDObjectHandle Event =
            SND_fn_hGetSoundEventHandleFromEditorId(SndSoundRecord::EventEditorId(Music));
        if (Event)
        {
            SndEventEngine::SndEventInfo Info{};
            SndEventEngine::GetEventInfo(Event, Info);
        }
    }
    return CurrentMusic;
}

void URivoAudioSubsystem::StopAllMusic(float Fade)
{
    // The type is -1 until a viewport has registered it; the two music members are cleared either
    // way.
    if (MusicObject >= 0)
        SndEventEngine::StopTypeEvents(MusicObject, Fade, 0);
    CurrentMusic = 0;
    CurrentMusicNext = 0;
}

int32_t URivoAudioSubsystem::Exec(const char16_t* Command, FLogOutput& Output)
{
    // The handlers are free functions, so the subsystem is passed along for them to work on.
    return ExecCommandTable(AudioCommands, *this, Command, Output);
}
