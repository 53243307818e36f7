#pragma once
// Player profiles: one player's settings (name, language, the key
// configuration as an action table, joystick axes and inversions, volumes,
// EAX and voice chat), kept as an ini file per player in the profile folder
// (ProfileFolder.h), with "PlayerProfilePC.ini" holding the defaults of every
// profile. Loading a profile applies it at once: the input's binding
// strings are rewritten from the action table, the player's progression
// record is refreshed, and the volumes, EAX, voice chat and language reach
// their subsystems. The menus create, pick and delete profiles through
// these operations; the game engine's persistent data holds the current
// profile.
//
// A player's name becomes part of file names, so it is checked wherever it
// enters: a name is at most MaxPlayerNameLength characters (cut when set)
// and may hold no path separator, no ".." and no control character. A name
// that fails is refused with a warning and nothing is read, written or
// removed for it.

#include "core/Array.h"
#include "core/String.h"
#include "object/objects/Object.h"

#include <cstdint>

class UEngine;
class UInput;

inline constexpr int32_t MaxPlayerNameLength = 15;
inline constexpr int32_t ProfileKeyColumns = 2;
// An action of this conflict group never becomes a binding.
inline constexpr int32_t ConflictGroup_NoBinding = 5;

// Bits of UPlayerProfile::ProfileFlags (the sound and display options).
inline constexpr uint32_t ProfileFlag_EAXEnabled = 0x1;
inline constexpr uint32_t ProfileFlag_VoiceChatOff = 0x2;
inline constexpr uint32_t ProfileFlag_ShowGhosts = 0x4;

// Bits of UPlayerProfile::AccountFlags (the pad and account options).
inline constexpr uint32_t AccountFlag_Vibration = 0x4;
inline constexpr uint32_t AccountFlag_AutoSignIn = 0x10;
inline constexpr uint32_t AccountFlag_SavePassword = 0x20;
inline constexpr uint32_t AccountFlag_Notifications = 0x80;

// The mouse sensitivity of a profile that never set one.
inline constexpr float DefaultMouseSensitivity = 0.5f;

// One entry of the action table.
struct FProfileActionBinding
{
    FString ActionName;              // "MoveLeft", "Jump"...
    FString Command;                 // the binding command a key of this action runs
    FString Keys[ProfileKeyColumns]; // key names ("IK_Space") of the two key columns
    FString JoyKey;                  // the joystick key or half-axis key
    int32_t ConflictGroup = 0;
    FString Letter; // one character that stands for the action in localized texts
};

class UPlayerProfile : public UObject
{
    MG_DECLARE_CLASS(UPlayerProfile, UObject, u"PlayerProfile")

public:
    UPlayerProfile() = default;
    // Declares the config properties of the fields below.
    static void StaticConstructor(UObject* Defaults);

    // Configures the profile with the engine at start-up (the engine read
    // "PlayerProfile.ini" into it already).
    virtual void StartWithEngine(UEngine* InEngine);

    // -----------------------------------------------------------------------
    // Saving and loading. False when nothing was written or read; the
    // reason is logged and the profile stays as it is in memory.

    // Writes the profile to the player's file, remembers the player as the
    // last one and applies EAX, volumes and language.
    bool WriteProfileFile();
    // The defaults, then the last player's file; applies everything.
    void LoadCurrentProfile();
    // The named player's file over the current values; applies it and
    // remembers the player.
    bool LoadNamedProfile(const FString& Name);
    // The defaults only, for a player called "PlayerName".
    void LoadDefaultProfile();
    // Removes the named player's profile and progression files; the
    // current player's progression record is released only when the
    // named player is the current one.
    bool DeleteProfileFile(const FString& Name);
    // The names of the players that have a profile file, in listing order.
    static TArray<FString> ListPlayerProfiles();

    // Sets PlayerName (cut to MaxPlayerNameLength); false, name unchanged,
    // for a name that cannot stand in a file name.
    bool SetStoredPlayerName(const FString& Name);
    // OnlineName while the online layer plays online (mode 0), else PlayerName.
    FString GetDisplayName();
    FString GetPlayerName() const { return PlayerName; }

    void ApplyAudioVolumes();
    void ApplyLanguage();
    int32_t SetEAXEnabled(int32_t Value);
    int32_t SetVoiceChatOff(int32_t Value);

    // -----------------------------------------------------------------------
    // Key assignment (KeyAssignment.cpp).

    // The field that holds the joystick axis of a movement pair, or null.
    int32_t* FindMoveAxisSlot(const FString& ActionName);
    void ClearKeyFromConflictingActions(int32_t Key, int32_t Group, int32_t Column, bool Joystick);
    // The first action of that name after its JoyKey is emptied; -1 when none.
    int32_t ClearJoyKeyOfAction(const char16_t* ActionName);
    // Assigns a pressed key to an action (key configuration menu); false
    // for an action index, key or column out of range.
    bool AssignKeyToAction(int32_t ActionIndex, int32_t Key, int32_t Column);

    // -----------------------------------------------------------------------
    // Fields the native code reads and writes (config properties).
    FString PlayerName;
    int32_t CameraInvertFlags = 0; // bit 0 up/down, bit 1 left/right
    FString LanguageCode;
    TArray<FString> AvailableLanguages;
    int32_t KeyColumn = 0;
    TArray<FProfileActionBinding> ActionBindings;
    FString OnlineName;
    int32_t CameraVerticalAxis = -1;
    int32_t CameraHorizontalAxis = -1;
    int32_t ForwardAxis = -1;
    int32_t SideAxis = -1;
    int32_t MoveInvertFlags = 0; // bit 0 forward/backward, bit 1 left/right
    int32_t SoundVolumeTenths = 10;
    int32_t MusicVolumeTenths = 10;
    int32_t AmbientVolumeTenths = 10;
    int32_t MasterVolumeTenths = 10;
    uint32_t ProfileFlags = 0;
    // 1: the jump off a traversal transition is the transition's own button
    // (the second request set's bit 0), else the plain jump.
    uint8_t ControlScheme = 0;
    // The pad vibration and the account options (AccountFlag_*), the mouse
    // sensitivity, and the online account the sign-in form remembers. The
    // account's password is kept only when the player asks for it
    // (AccountFlag_SavePassword); it is clear text in memory only: the file
    // holds it sealed (ProfileSecret.h), as StoredPassword.
    uint32_t AccountFlags = 0;
    float MouseSensitivity = DefaultMouseSensitivity;
    FString AccountName;
    FString SavedPassword;  // not a property
    FString StoredPassword; // the file's "SavedPassword": sealed

    UEngine* Engine = nullptr; // not a property

private:
    // Before a profile file is read: the account of the previous player
    // never carries over into the next one.
    void ForgetAccount();
    // After a profile file is read: opens the stored password; a clear one
    // from an older file is sealed and the file written again at once.
    void OpenStoredPassword();
    // Reads a profile file over the current values.
    void ReadProfileFile(const FString& Path);

public:
};

// The profile the game engine holds (its persistent data's), or null.
UPlayerProfile* GetCurrentPlayerProfile();
// The input of the client's current viewport (its first without one), or null.
UInput* GetCurrentViewportInput();

// The natives of the profile and their rows for the registration.
struct FNativeFunctionRow;
const FNativeFunctionRow* GetPlayerProfileNativeRows(int32_t& Count);
