// Player profiles: their properties, saving, loading, listing, deleting and
// applying them, and their natives.

#include "engine/input/PlayerProfile.h"

#include "core/FileService.h"
#include "core/LogOutput.h"
#include "core/Serializer.h"
#include "core/SettingsStore.h"
#include "engine/Engine.h"
#include "engine/EngineGlobals.h"
#include "engine/EngineServices.h"
#include "engine/input/Input.h"
#include "engine/input/InputReflection.h"
#include "engine/input/ProfileFolder.h"
#include "engine/input/ProfileSecret.h"
#include "object/objects/Class.h"
#include "object/objects/NativeTables.h"
#include "object/objects/ObjectLog.h"
#include "object/objects/Property.h"
#include "object/script/NativeParams.h"
#include "platform/win32/Text.h"

#include <cstring>

// Keeps one player's settings as a set of config properties and moves them between memory, the
// player's ini file and the running subsystems. StaticConstructor declares the properties that
// ReadConfig and SaveConfigProperties work on, so the loaders and the writer hold no field lists
// of their own. A load forgets the old account, reads the file, settles the player's name and
// opens the sealed password, in that order, then pushes the values to the input, audio and
// language. A save seals the password, copies the properties to the settings store and has the
// store write its file. Script reaches saving, loading and the name through the native rows.
MG_IMPLEMENT_CLASS(UPlayerProfile)

namespace
{

constexpr const char16_t* DefaultsFile = u"PlayerProfilePC.ini";
constexpr const char16_t* DefaultPlayerName = u"PlayerName";

// ---------------------------------------------------------------------------
// Properties.

template <class TStruct, class TMember>
int32_t OffsetInside(TMember TStruct::*Member)
{
    // A member pointer gives no offset by itself, so the distance is measured inside a real
    // object. The object is static and is built once for each pair of struct and member type.
    static const TStruct Sample{};
    return int32_t(reinterpret_cast<const char*>(&(Sample.*Member)) - reinterpret_cast<const char*>(&Sample));
}

// Properties of the class take PropConfig by default, the flag WriteProfileFile saves by. Struct
// members and array elements pass 0, as they travel within the property that holds them.
template <class TProperty>
TProperty* Declare(UField* Owner, const char16_t* Name, int32_t Offset, uint32_t Flags = PropConfig)
{
    return DeclareProperty<TProperty>(Owner, Name, Offset, Flags);
}

// The action table's entry as a struct of the class.
UStruct* DeclareActionStruct(UClass* Class)
{
    auto* Struct = static_cast<UStruct*>(
        UObject::MakeObject(UStruct::StaticClass(), Class, FName(u"ProfileActionBinding"), OF_Public));
    // A null result makes StaticConstructor leave ActionBindings undeclared, while the other
    // properties are still declared.
    if (!Struct)
        return nullptr;
    // Declared last to first: each joins the front of the member list.
    Declare<UStrProperty>(Struct, u"Letter", OffsetInside(&FProfileActionBinding::Letter), 0);
    Declare<UIntProperty>(Struct, u"ConflictGroup", OffsetInside(&FProfileActionBinding::ConflictGroup), 0);
    Declare<UStrProperty>(Struct, u"JoyKey", OffsetInside(&FProfileActionBinding::JoyKey), 0);
    // One property covers both key columns: its offset is that of Keys[0], and ElementCount makes
    // it an array of ProfileKeyColumns strings.
    Declare<UStrProperty>(Struct, u"Keys", OffsetInside(&FProfileActionBinding::Keys), 0)->ElementCount =
        ProfileKeyColumns;
    Declare<UStrProperty>(Struct, u"Command", OffsetInside(&FProfileActionBinding::Command), 0);
    Declare<UStrProperty>(Struct, u"ActionName", OffsetInside(&FProfileActionBinding::ActionName), 0);
    // The size must be that of the C++ struct, trailing padding included, because ActionBindings
    // stores real FProfileActionBinding objects one after another.
    Struct->ValueBlockSize = int32_t(sizeof(FProfileActionBinding));
    FSerializer Empty;
    Struct->LinkProperties(Empty, 0);
    return Struct;
}

// ---------------------------------------------------------------------------
// The engine's side.

UViewport* CurrentViewport()
{
    UClient* Client = GEngine ? GEngine->Client : nullptr;
    if (!Client)
        return nullptr;
    // A client without a current viewport falls back to its first one. Callers still test the
    // result for null.
    return Client->CurrentViewport ? Client->CurrentViewport : Client->GetFirstViewport();
}

// The common application step: the viewport's bindings are written from the
// profile and the player's progression record is made sure of.
void ApplyToViewport()
{
    // Without a viewport there is nothing to bind yet. The profile's values stay loaded, and a
    // later load applies them.
    UViewport* Viewport = CurrentViewport();
    if (!Viewport)
        return;
    if (Viewport->Input)
        Viewport->Input->ApplyProfileBindings();
    if (UObject* Manager = ReadObjectMember(Viewport->Actor, u"EvolutionManager"))
        if (FGameActorServices* GameActors = GEngineServices.GameActors)
            GameActors->EnsureProgressRecord(Manager);
}

// The name read from a file becomes the player's only when it can stand in
// a file name; else the name the file was found by stays.
void KeepSafeName(UPlayerProfile& Profile, const FString& FoundBy)
{
    // The cut comes before the check, so what is judged is the name that would really be used.
    if (Profile.PlayerName.Len() > MaxPlayerNameLength)
        Profile.PlayerName = Profile.PlayerName.Prefix(MaxPlayerNameLength);
    if (!IsSafePlayerName(*Profile.PlayerName))
    {
        // The warning has to come before the assignment below, or it would print the replacement
        // instead of the refused name.
        ObjectWarning(NAME_Warning, u"Profile of '%s' names its player '%s', which cannot name a file: kept '%s'",
                      *FoundBy, *Profile.PlayerName, *FoundBy);
        Profile.PlayerName = FoundBy.Prefix(MaxPlayerNameLength);
    }
}

bool FileExists(const FString& Path)
{
    // A negative size means there is no such file, so an empty file of 0 bytes still counts as
    // existing. Without a file service the answer is no.
    return GFileService && GFileService->QueryFileSize(*Path) >= 0;
}

// ---------------------------------------------------------------------------
// Natives.

UPlayerProfile* AsProfile(UObject* Object)
{
    // Gives null for an object of another class. The natives below then do nothing, and
    // execgetPlayerName leaves its result untouched.
    return Cast<UPlayerProfile>(Object);
}

void execSaveProfile(UObject* Object, void*, void*, uint32_t*)
{
    if (UPlayerProfile* Profile = AsProfile(Object))
        Profile->WriteProfileFile();
}

void execLoadProfile(UObject* Object, void*, void*, uint32_t*)
{
    if (UPlayerProfile* Profile = AsProfile(Object))
        Profile->LoadCurrentProfile();
}

void execgetPlayerName(UObject* Object, void*, void* Result, uint32_t*)
{
    UPlayerProfile* Profile = AsProfile(Object);
    if (Profile && Result)
        *static_cast<FString*>(Result) = Profile->GetDisplayName();
}

void execSetPlayerName(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    const FString& Name = P.GetString();
    // The outcome is not handed back to script: after a refused name the old one stays, and the
    // warning in the log is the sign of it.
    if (UPlayerProfile* Profile = AsProfile(Object))
        Profile->SetStoredPlayerName(Name);
}

const FNativeFunctionRow PlayerProfileNativeRows[] = {
    {2945, &execgetPlayerName, u"UPlayerProfile", u"execgetPlayerName"},
    {3262, &execSaveProfile, u"UPlayerProfile", u"execSaveProfile"},
    {3263, &execLoadProfile, u"UPlayerProfile", u"execLoadProfile"},
    {3955, &execSetPlayerName, u"UPlayerProfile", u"execSetPlayerName"},
};

} // namespace

const FNativeFunctionRow* GetPlayerProfileNativeRows(int32_t& Count)
{
    // The count comes from the table itself, so a new row needs no second change here.
    Count = int32_t(sizeof(PlayerProfileNativeRows) / sizeof(PlayerProfileNativeRows[0]));
    return PlayerProfileNativeRows;
}

UPlayerProfile* GetCurrentPlayerProfile()
{
    // The cast gives null both for a null GEngine and for an engine of another kind, so one test
    // covers the two cases.
    auto* Game = dynamic_cast<UGameEngine*>(GEngine);
    return Game && Game->PersistentData ? Game->PersistentData->Profile : nullptr;
}

UInput* GetCurrentViewportInput()
{
    UViewport* Viewport = CurrentViewport();
    return Viewport ? Viewport->Input : nullptr;
}

// ---------------------------------------------------------------------------
// The class.

void UPlayerProfile::StaticConstructor(UObject* Defaults)
{
    UClass* Class = Defaults->GetClass();
    auto* Profile = static_cast<UPlayerProfile*>(Defaults);
    auto Offset = [Profile](auto Member) { return NativeMemberOffset(Profile, Member); };
    // Built before the properties because the element property of ActionBindings needs it as its
    // StructType.
    UStruct* ActionStruct = DeclareActionStruct(Class);

    // Declared last to first, so the file lists them in their order.
    Declare<UStrProperty>(Class, u"SavedPassword", Offset(&UPlayerProfile::StoredPassword));
    Declare<UStrProperty>(Class, u"AccountName", Offset(&UPlayerProfile::AccountName));
    Declare<UFloatProperty>(Class, u"MouseSensitivity", Offset(&UPlayerProfile::MouseSensitivity));
    Declare<UIntProperty>(Class, u"AccountFlags", Offset(&UPlayerProfile::AccountFlags));
    Declare<UIntProperty>(Class, u"ProfileFlags", Offset(&UPlayerProfile::ProfileFlags));
    Declare<UIntProperty>(Class, u"MasterVolumeTenths", Offset(&UPlayerProfile::MasterVolumeTenths));
    Declare<UIntProperty>(Class, u"AmbientVolumeTenths", Offset(&UPlayerProfile::AmbientVolumeTenths));
    Declare<UIntProperty>(Class, u"MusicVolumeTenths", Offset(&UPlayerProfile::MusicVolumeTenths));
    Declare<UIntProperty>(Class, u"SoundVolumeTenths", Offset(&UPlayerProfile::SoundVolumeTenths));
    Declare<UIntProperty>(Class, u"MoveInvertFlags", Offset(&UPlayerProfile::MoveInvertFlags));
    Declare<UIntProperty>(Class, u"SideAxis", Offset(&UPlayerProfile::SideAxis));
    Declare<UIntProperty>(Class, u"ForwardAxis", Offset(&UPlayerProfile::ForwardAxis));
    Declare<UIntProperty>(Class, u"CameraHorizontalAxis", Offset(&UPlayerProfile::CameraHorizontalAxis));
    Declare<UIntProperty>(Class, u"CameraVerticalAxis", Offset(&UPlayerProfile::CameraVerticalAxis));
    Declare<UStrProperty>(Class, u"OnlineName", Offset(&UPlayerProfile::OnlineName));
    if (ActionStruct)
    {
        auto* Actions = Declare<UArrayProperty>(Class, u"ActionBindings", Offset(&UPlayerProfile::ActionBindings));
        // The element property belongs to the array property, not to the class, and its offset 0
        // counts from the start of an element. The language list below is declared the same way.
        Declare<UStructProperty>(Actions, u"ActionBindings", 0, 0)->StructType = ActionStruct;
    }
    Declare<UIntProperty>(Class, u"KeyColumn", Offset(&UPlayerProfile::KeyColumn));
    auto* Languages =
        Declare<UArrayProperty>(Class, u"AvailableLanguages", Offset(&UPlayerProfile::AvailableLanguages));
    Declare<UStrProperty>(Languages, u"AvailableLanguages", 0, 0);
    Declare<UStrProperty>(Class, u"LanguageCode", Offset(&UPlayerProfile::LanguageCode));
    Declare<UIntProperty>(Class, u"CameraInvertFlags", Offset(&UPlayerProfile::CameraInvertFlags));
    Declare<UStrProperty>(Class, u"PlayerName", Offset(&UPlayerProfile::PlayerName));
}

void UPlayerProfile::StartWithEngine(UEngine* InEngine)
{
    Engine = InEngine;
}

bool UPlayerProfile::SetStoredPlayerName(const FString& Name)
{
    // Only the part that is kept gets checked: of a 20-character name the first 15 count, so a
    // path separator at position 18 is cut off and causes no refusal.
    const FString Cut = Name.Len() > MaxPlayerNameLength ? Name.Prefix(MaxPlayerNameLength) : Name;
    if (!IsSafePlayerName(*Cut))
    {
        ObjectWarning(NAME_Warning, u"Player name '%s' cannot name a file: refused", *Cut);
        return false;
    }
    PlayerName = Cut;
    return true;
}

FString UPlayerProfile::GetDisplayName()
{
    return GEngineServices.Online && GEngineServices.Online->GetNetworkMode() == 0 ? OnlineName : PlayerName;
}

bool UPlayerProfile::WriteProfileFile()
{
    FString Path;
    bool Written = false;
    // The path follows the current PlayerName. After SetStoredPlayerName a save therefore goes to
    // the new name's file and leaves the file of the old name where it is.
    if (ProfileFilePath(*PlayerName, Path) && GSettingsStore)
    {
        // The file never holds the password in the clear: without a key it
        // is left out (the player types it again next time).
        if (!SealProfileSecret(SavedPassword, StoredPassword))
            ObjectWarning(NAME_Warning, u"The saved password of '%s' could not be sealed and is not written",
                          *PlayerName);
        // This step fills the settings store under the file's path, and SaveFiles below writes it
        // out. StoredPassword must hold the sealed text by now, since it is the field declared as
        // the file's "SavedPassword".
        SaveConfigProperties(PropConfig, *Path, 0);
        // The sealed text is needed just for the copy above. SavedPassword keeps the clear one in
        // memory for the session.
        StoredPassword = FString();
        Written = GSettingsStore->SaveFiles(false, *Path);
        if (!Written)
            ObjectWarning(NAME_Warning, u"The profile of '%s' could not be written to '%s'", *PlayerName, *Path);
    }
    // Also reached when the name gave no path or there is no settings store. The last player's
    // name is recorded only after a successful write, so a failed save does not point the next
    // start at a file that was never made.
    if (!Written)
        ObjectWarning(NAME_Warning, u"The profile of '%s' is kept in memory only", *PlayerName);
    else
        WriteLastPlayerName(PlayerName);
    // The settings take effect even when the save failed. This runs after the write, so a flag
    // dropped here because EAX is unavailable is still set in the file just written.
    SetEAXEnabled((ProfileFlags & ProfileFlag_EAXEnabled) ? 1 : 0);
    ApplyAudioVolumes();
    ApplyLanguage();
    return Written;
}

void UPlayerProfile::ForgetAccount()
{
    AccountName = FString();
    SavedPassword = FString();
    StoredPassword = FString();
}

void UPlayerProfile::OpenStoredPassword()
{
    // The field is emptied before the text is opened, so no outcome leaves the file's form behind
    // in the object. WriteProfileFile below fills it afresh for its own save.
    const FString Stored = StoredPassword;
    StoredPassword = FString();
    switch (OpenProfileSecret(Stored, SavedPassword))
    {
    case EProfileSecretOpen::Clear:
        ObjectWarning(NAME_Warning, u"The profile of '%s' held its password in the clear: written again sealed",
                      *PlayerName);
        // This writes under PlayerName, which is why the loaders call KeepSafeName before this
        // method: an unchecked name from the file would otherwise choose the path.
        WriteProfileFile();
        break;
    case EProfileSecretOpen::Failed:
        ObjectWarning(NAME_Warning, u"The saved password of '%s' cannot be opened with this user's key: dropped",
                      *PlayerName);
        break;
    default: break;
    }
}

void UPlayerProfile::ReadProfileFile(const FString& Path)
{
    ReadConfig(nullptr, 0, *Path);
}

void UPlayerProfile::LoadCurrentProfile()
{
    // The defaults name no account: one there is not taken over.
    ReadConfig(nullptr, 0, DefaultsFile);
    ForgetAccount();
    const FString Last = ReadLastPlayerName();
    FString Path;
    // When the last player is unknown or the file is gone, the defaults read above stand, the
    // player's name among them.
    if (ProfileFilePath(*Last, Path) && FileExists(Path))
    {
        ReadProfileFile(Path);
        KeepSafeName(*this, Last);
        OpenStoredPassword();
    }
    ApplyToViewport();
    // Covers a name that came from the defaults file, which KeepSafeName has not seen.
    if (PlayerName.Len() > MaxPlayerNameLength)
        PlayerName = PlayerName.Prefix(MaxPlayerNameLength);
    // Handing the profile its own flag back is what carries it to the audio system, and it clears
    // the flag where EAX is not available.
    SetEAXEnabled((ProfileFlags & ProfileFlag_EAXEnabled) ? 1 : 0);
    SetVoiceChatOff((ProfileFlags & ProfileFlag_VoiceChatOff) ? 1 : 0);
    ApplyAudioVolumes();
    ApplyLanguage();
}

bool UPlayerProfile::LoadNamedProfile(const FString& Name)
{
    FString Path;
    // An unusable name returns before anything is changed. A missing file does not stop here: it
    // makes the result false, but the steps after the read still run.
    if (!ProfileFilePath(*Name, Path))
        return false;
    const bool Found = FileExists(Path);
    // The file is read over the current values, so an account it does not mention would otherwise
    // remain from the player before.
    ForgetAccount();
    if (Found)
    {
        ReadProfileFile(Path);
        KeepSafeName(*this, Name);
        OpenStoredPassword();
    }
    ApplyToViewport();
    // Records the name the file was found by, not PlayerName, which the file may spell
    // differently: LoadCurrentProfile builds its path from this record. It comes after
    // OpenStoredPassword, whose save may have recorded PlayerName.
    WriteLastPlayerName(Name);
    SetEAXEnabled((ProfileFlags & ProfileFlag_EAXEnabled) ? 1 : 0);
    ApplyAudioVolumes();
    ApplyLanguage();
    return Found;
}

void UPlayerProfile::LoadDefaultProfile()
{
    ReadConfig(nullptr, 0, DefaultsFile);
    ForgetAccount();
    // Set after the read, so a name in the defaults file does not win over it.
    PlayerName = DefaultPlayerName;
    // The next LoadCurrentProfile now looks for this player's file instead of the previous
    // player's, and stays with the defaults while there is none.
    WriteLastPlayerName(PlayerName);
    SetEAXEnabled((ProfileFlags & ProfileFlag_EAXEnabled) ? 1 : 0);
    SetVoiceChatOff((ProfileFlags & ProfileFlag_VoiceChatOff) ? 1 : 0);
    ApplyAudioVolumes();
    ApplyLanguage();
    ApplyToViewport();
}

bool UPlayerProfile::DeleteProfileFile(const FString& Name)
{
    FString Path;
    if (!ProfileFilePath(*Name, Path) || !GFileService)
        return false;
    // A file that is not there counts as a failure too, and the method then leaves the progression
    // file and the record untouched.
    if (GFileService->QueryFileSize(*Path) < 0 || !GFileService->RemoveFile(*Path, 1, 0))
    {
        ObjectWarning(NAME_Warning, u"The profile of '%s' could not be removed", *Name);
        return false;
    }
    // A later load must not find the removed file in the settings cache.
    if (GSettingsStore)
        GSettingsStore->DropFile(*Path);
    FString Progress;
    // The progression file is optional: a player without one is still deleted with success, and a
    // failed removal of it does not change the result.
    if (ProgressionFilePath(*Name, Progress) && GFileService->QueryFileSize(*Progress) >= 0)
        GFileService->RemoveFile(*Progress, 1, 0);
    // Only the named player's own record goes: another player's profile
    // leaves the current progression alone.
    if (PlayerName.MatchesNoCase(Name))
        if (UViewport* Viewport = CurrentViewport())
            if (UObject* Manager = ReadObjectMember(Viewport->Actor, u"EvolutionManager"))
                if (FGameActorServices* GameActors = GEngineServices.GameActors)
                    GameActors->ReleaseProgressRecord(Manager);
    return true;
}

TArray<FString> UPlayerProfile::ListPlayerProfiles()
{
    TArray<FString> Names;
    FString Folder;
    if (!GFileService || !GetProfileFolder(Folder))
        return Names;
    TArray<FString> Files;
    const FString Pattern = FString::FromFormat(u"%s\\%s*%s", *Folder, ProfileFilePrefix, ProfileFileExtension);
    // The listing gives the names that fit the pattern. Without a file service or profile folder
    // the method has already returned an empty list.
    GFileService->ListFiles(Files, *Pattern, 1, 0, 0);
    const int32_t Prefix = int32_t(plat::TextLength(ProfileFilePrefix));
    const int32_t Extension = int32_t(plat::TextLength(ProfileFileExtension));
    for (const FString& File : Files)
    {
        // Keeps the count for Substring from going negative. With a prefix of 3 and an extension
        // of 4 characters, a 12-character file name gives Substring(3, 5), the 5 characters
        // between them.
        if (File.Len() < Prefix + Extension)
            continue;
        const FString Name = File.Substring(Prefix, File.Len() - Prefix - Extension);
        // A file whose name no profile could have is no player's.
        if (IsSafePlayerName(*Name))
            Names.AddItem(Name);
    }
    return Names;
}

void UPlayerProfile::ApplyAudioVolumes()
{
    UAudioSubsystem* Audio = GEngine ? GEngine->Audio : nullptr;
    if (!Audio)
        return;
    // Volumes are stored in tenths, 10 being full, and the master scales the other three: master 5
    // and sound 8 give 0.5 * 0.8 = 0.4. Nothing is clamped here.
    const float Master = float(MasterVolumeTenths) * 0.1f;
    Audio->SetSoundVolume(float(SoundVolumeTenths) * 0.1f * Master);
    Audio->SetMusicVolume(float(MusicVolumeTenths) * 0.1f * Master);
    Audio->SetAmbientVolume(float(AmbientVolumeTenths) * 0.1f * Master);
}

void UPlayerProfile::ApplyLanguage()
{
    for (int32_t I = 0; I < AvailableLanguages.Num(); ++I)
        if (AvailableLanguages[I].MatchesNoCase(LanguageCode))
        {
            // Passes the list's own spelling, since the match ignores case, together with its
            // index, so the order of AvailableLanguages matters. The first match wins.
            UObject::SwitchLanguage(*AvailableLanguages[I], I);
            return;
        }
    // An unlisted code switches to the fallback but leaves LanguageCode as it was, so a save keeps
    // the player's choice.
    UObject::SwitchLanguage(u"ENG", 0);
}

int32_t UPlayerProfile::SetEAXEnabled(int32_t Value)
{
    // Without an audio system the answer is 0 and the flag stays unchanged, so the stored choice
    // is not lost.
    UAudioSubsystem* Audio = GEngine ? GEngine->Audio : nullptr;
    if (!Audio)
        return 0;
    // Switching off is accepted in any case, while switching on needs EAX to be available. The
    // result is the state that was reached, which may differ from the one asked for.
    if (Value == 0 || Audio->IsEAXAvailable())
    {
        if (Value)
            ProfileFlags |= ProfileFlag_EAXEnabled;
        else
            ProfileFlags &= ~ProfileFlag_EAXEnabled;
        Audio->SetEAXEnabled(Value ? 1 : 0);
        return Value ? 1 : 0;
    }
    // A refused request clears the flag as well, so the profile does not claim an effect that is
    // not running.
    ProfileFlags &= ~ProfileFlag_EAXEnabled;
    return 0;
}

int32_t UPlayerProfile::SetVoiceChatOff(int32_t Value)
{
    // The flag has the negative sense: set means voice chat is off. It is stored even without a
    // voice chat service, and a load passes it on once there is one.
    if (Value)
        ProfileFlags |= ProfileFlag_VoiceChatOff;
    else
        ProfileFlags &= ~ProfileFlag_VoiceChatOff;
    if (GEngineServices.VoiceChat)
        GEngineServices.VoiceChat->SetVoiceOff(Value != 0);
    return Value ? 1 : 0;
}
