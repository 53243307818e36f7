// Player profiles on real files in the profile folder: saved, listed, loaded
// and deleted; hostile names refused; the last player's name; applying a
// profile; assigning keys to actions.

#include "InputTestSupport.h"

#include "core/PosixTestFileService.h"

#include "core/Localize.h"
#include "core/SettingsStore.h"
#include "engine/input/ProfileFolder.h"
#include "engine/input/ProfileSecret.h"
#include "object/objects/Class.h"
#include "object/objects/Field.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/objects/Property.h"
#include "platform/win32/SharedDataFolder.h"
#include "platform/win32/TextConvert.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace fs = std::filesystem;

// An audio subsystem that records what the profile sets.
class UProfileTestAudio : public UAudioSubsystem
{
    MG_DECLARE_CLASS(UProfileTestAudio, UAudioSubsystem, u"ProfileTestAudio")

public:
    UProfileTestAudio() = default;
    void SetSoundVolume(float Volume) override { Volumes.push_back(Volume); }
    void SetMusicVolume(float Volume) override { Volumes.push_back(Volume); }
    void SetAmbientVolume(float Volume) override { Volumes.push_back(Volume); }
    int32_t IsEAXAvailable() override { return EAXAvailable; }
    void SetEAXEnabled(int32_t Enabled) override { EAXCalls.push_back(Enabled); }

    std::vector<float> Volumes;
    std::vector<int32_t> EAXCalls;
    int32_t EAXAvailable = 0;
};
MG_IMPLEMENT_CLASS(UProfileTestAudio)

namespace
{

const char16_t* const ProfileInputIni = u"[Engine.Input]\r\n"
                                        u"IK_Space=Button bJump\r\n";

// The defaults every profile starts from.
const char16_t* const DefaultsIni = u"[Engine.PlayerProfile]\r\n"
                                    u"PlayerName=Nobody\r\n"
                                    u"SoundVolumeTenths=7\r\n"
                                    u"AvailableLanguages=int\r\n"
                                    u"AvailableLanguages=fra\r\n"
                                    u"LanguageCode=int\r\n";

class PlayerProfileTest : public InputTest
{
protected:
    void SetUp() override
    {
        InputTest::SetUp();
        RegisterNativeClass<UProfileTestAudio>(FName(u"InputTests"), 0, UObject::StaticClass());
        ProcessPendingRegistrations();
        SavedFiles = GFileService;
        GFileService = &Files;
        GSettingsStore->ParseFileText(u"PlayerProfilePC.ini", true, FString(DefaultsIni));
        static_cast<FIniSettingsStore*>(GSettingsStore)->ResolveFile(u"PlayerProfilePC.ini", false)->NeverSave = 1;
        SetInputConfig(ProfileInputIni);
        MakeWorld();
        Profile = MakeProfile();
        Profile->LoadDefaultProfile();
        Folder = fs::path(DataFolder) / "Corvane" / "MarrowgateX" / "Save" / "Online";
    }
    void TearDown() override
    {
        GFileService = SavedFiles;
        InputTest::TearDown();
    }

    fs::path ProfileFile(const std::string& Name) const { return Folder / ("PlayerProfilePC_" + Name + ".ini"); }
    static std::string ReadAll(const fs::path& Path)
    {
        std::ifstream In(Path, std::ios::binary);
        std::stringstream Text;
        Text << In.rdbuf();
        return Text.str();
    }
    static void WriteAll(const fs::path& Path, const std::string& Text)
    {
        fs::create_directories(Path.parent_path());
        std::ofstream(Path, std::ios::binary) << Text;
    }
    static FProfileActionBinding Action(const char16_t* Name, const char16_t* Command, const char16_t* Key,
                                        int32_t Group)
    {
        FProfileActionBinding Entry;
        Entry.ActionName = Name;
        Entry.Command = Command;
        Entry.Keys[0] = Key;
        Entry.ConflictGroup = Group;
        Entry.Letter = u"x";
        return Entry;
    }
    std::vector<std::u16string> Listed() const
    {
        std::vector<std::u16string> Names;
        for (const FString& Name : UPlayerProfile::ListPlayerProfiles())
            Names.push_back(Str(Name));
        return Names;
    }

    FPosixTestFileService Files;
    FFileService* SavedFiles = nullptr;
    UPlayerProfile* Profile = nullptr;
    fs::path Folder;
};

} // namespace

TEST_F(PlayerProfileTest, AProfileIsSavedListedLoadedAndDeletedOnRealFiles)
{
    // The defaults file, then the default player.
    EXPECT_EQ(Str(Profile->PlayerName), u"PlayerName");
    EXPECT_EQ(Profile->SoundVolumeTenths, 7);
    EXPECT_EQ(Str(ReadLastPlayerName()), u"PlayerName");

    ASSERT_TRUE(Profile->SetStoredPlayerName(FString(u"Alice")));
    Profile->KeyColumn = 1;
    Profile->MoveInvertFlags = 2;
    Profile->ActionBindings.AddItem(Action(u"Jump", u"Button bJump", u"IK_Space", 2));
    Profile->ActionBindings.AddItem(Action(u"Fire", u"Button bFire", u"IK_LeftMouse", 2));
    Profile->ActionBindings[1].Keys[1] = u"IK_F";
    ASSERT_TRUE(Profile->WriteProfileFile());
    ASSERT_TRUE(fs::exists(ProfileFile("Alice")));
    const std::string Text = ReadAll(ProfileFile("Alice"));
    EXPECT_NE(Text.find("[Engine.PlayerProfile]"), std::string::npos);
    EXPECT_NE(Text.find("PlayerName=Alice"), std::string::npos);
    // The action table: one line per entry, in the object system's struct text.
    const size_t Fire = Text.find("\"Button bFire\"");
    EXPECT_NE(Fire, std::string::npos) << Text;
    EXPECT_LT(Text.find("\"Button bJump\""), Fire);
    EXPECT_EQ(Text.rfind("ActionBindings=", Fire), Text.find("ActionBindings=", Text.find("\"Button bJump\"")));
    EXPECT_EQ(Str(ReadLastPlayerName()), u"Alice");

    ASSERT_TRUE(Profile->SetStoredPlayerName(FString(u"Bob")));
    Profile->KeyColumn = 0;
    Profile->ActionBindings.Empty();
    ASSERT_TRUE(Profile->WriteProfileFile());
    EXPECT_EQ(Listed(), (std::vector<std::u16string>{u"Alice", u"Bob"}));

    // Loading Alice brings her values back over the current ones.
    ASSERT_TRUE(Profile->LoadNamedProfile(FString(u"Alice")));
    EXPECT_EQ(Str(Profile->PlayerName), u"Alice");
    EXPECT_EQ(Profile->KeyColumn, 1);
    EXPECT_EQ(Profile->MoveInvertFlags, 2);
    ASSERT_EQ(Profile->ActionBindings.Num(), 2);
    EXPECT_EQ(Str(Profile->ActionBindings[1].Command), u"Button bFire");
    EXPECT_EQ(Str(Profile->ActionBindings[1].Keys[1]), u"IK_F");
    EXPECT_EQ(Profile->ActionBindings[1].ConflictGroup, 2);
    EXPECT_EQ(Str(ReadLastPlayerName()), u"Alice");
    // Applied at once: the viewport's bindings come from her action table (column 1).
    EXPECT_EQ(Str(Input->KeyBindings['F']), u"Button bFire");
    EXPECT_TRUE(Input->KeyBindings[InputKey::Space].IsEmpty());

    // A fresh start loads the last player's profile.
    UPlayerProfile* Fresh = MakeProfile();
    Fresh->LoadCurrentProfile();
    EXPECT_EQ(Str(Fresh->PlayerName), u"Alice");
    EXPECT_EQ(Fresh->ActionBindings.Num(), 2);

    // Deleting Bob removes his files only; Alice's progression stays, and
    // her progression record is left alone.
    WriteAll(Folder / "Evolution_Alice.dat", "alice");
    WriteAll(Folder / "Evolution_Bob.dat", "bob");
    ValueAt<UObject*>(
        FindNamedProperty(ControllerClass, u"EvolutionManager")->ElementIn(reinterpret_cast<uint8_t*>(Player))) = Pawn;
    FTracingGameActors GameActors;
    FStepRecorder Recorder;
    EXPECT_TRUE(Fresh->DeleteProfileFile(FString(u"Bob")));
    EXPECT_FALSE(fs::exists(ProfileFile("Bob")));
    EXPECT_FALSE(fs::exists(Folder / "Evolution_Bob.dat"));
    EXPECT_TRUE(fs::exists(Folder / "Evolution_Alice.dat"));
    EXPECT_EQ(Recorder.Count(u"GameActors.ReleaseProgressRecord"), 0);
    EXPECT_EQ(Listed(), std::vector<std::u16string>{u"Alice"});
    EXPECT_FALSE(Fresh->LoadNamedProfile(FString(u"Bob"))); // gone, also from the settings cache
    EXPECT_FALSE(Fresh->DeleteProfileFile(FString(u"Bob")));

    // Deleting the current player releases the current record too.
    EXPECT_TRUE(Fresh->DeleteProfileFile(FString(u"Alice")));
    EXPECT_EQ(Recorder.Count(u"GameActors.ReleaseProgressRecord"), 1);
    EXPECT_FALSE(fs::exists(Folder / "Evolution_Alice.dat"));
    EXPECT_TRUE(Listed().empty());
}

TEST_F(PlayerProfileTest, HostileNamesAreRefusedAndLongNamesCutWhenSet)
{
    WriteAll(fs::path(DataFolder) / "Corvane" / "MarrowgateX" / "Save" / "victim.ini", "keep");
    WriteAll(fs::path(DataFolder) / "victim.dat", "keep");
    ASSERT_TRUE(Profile->SetStoredPlayerName(FString(u"Alice")));
    const char16_t* const Hostile[] = {
        u"../victim", u"..\\victim", u"..", u"a/b", u"a\\b", u"x..y", u"tab\there", u"line\nbreak", u"\x7f",
    };
    for (const char16_t* Name : Hostile)
    {
        const std::u16string Shown(Name);
        EXPECT_FALSE(Profile->SetStoredPlayerName(FString(Name))) << plat::ToUtf8(Shown);
        EXPECT_EQ(Str(Profile->PlayerName), u"Alice");
        EXPECT_FALSE(Profile->LoadNamedProfile(FString(Name))) << plat::ToUtf8(Shown);
        EXPECT_FALSE(Profile->DeleteProfileFile(FString(Name))) << plat::ToUtf8(Shown);
    }
    // A name that got in some other way is still never written.
    Profile->PlayerName = u"../../victim";
    EXPECT_FALSE(Profile->WriteProfileFile());
    EXPECT_EQ(ReadAll(fs::path(DataFolder) / "Corvane" / "MarrowgateX" / "Save" / "victim.ini"), "keep");
    EXPECT_EQ(ReadAll(fs::path(DataFolder) / "victim.dat"), "keep");
    EXPECT_EQ(Str(ReadLastPlayerName()), u"PlayerName");

    // Twenty characters become fifteen when set, so the file has fifteen.
    ASSERT_TRUE(Profile->SetStoredPlayerName(FString(u"ABCDEFGHIJKLMNOPQRST")));
    EXPECT_EQ(Str(Profile->PlayerName), u"ABCDEFGHIJKLMNO");
    ASSERT_TRUE(Profile->WriteProfileFile());
    EXPECT_TRUE(fs::exists(ProfileFile("ABCDEFGHIJKLMNO")));

    // A profile file that names a hostile player keeps the name it was found by.
    WriteAll(ProfileFile("Eve"), "[Engine.PlayerProfile]\r\nPlayerName=../../victim\r\n");
    ASSERT_TRUE(Profile->LoadNamedProfile(FString(u"Eve")));
    EXPECT_EQ(Str(Profile->PlayerName), u"Eve");

    // Files no profile could have are not listed; an empty name is a name.
    WriteAll(Folder / "PlayerProfilePC_a..b.ini", "");
    WriteAll(Folder / "PlayerProfilePC_.ini", "");
    EXPECT_EQ(Listed(), (std::vector<std::u16string>{u"", u"ABCDEFGHIJKLMNO", u"Eve"}));

    // Through the command too: refused, nothing written, nothing renamed.
    Input->ExecInputCommand(u"PLAYERNAME ../victim", *GLogOutput);
    EXPECT_EQ(Str(Profile->PlayerName), u"Eve");
    Input->ExecInputCommand(u"PLAYERNAME Carol SAY hi", *GLogOutput);
    EXPECT_EQ(Str(Profile->PlayerName), u"Carol SAY hi");
    EXPECT_TRUE(fs::exists(ProfileFile("Carol SAY hi")));
    EXPECT_EQ(Str(*reinterpret_cast<FString*>(FindNamedProperty(ReplicationInfo->GetClass(), u"PlayerName")
                                                  ->ElementIn(reinterpret_cast<uint8_t*>(ReplicationInfo)))),
              u"Carol SAY hi");
    EXPECT_TRUE(RecordedCalls().empty()); // the rest of a name runs nothing
}

TEST_F(PlayerProfileTest, WithoutAProfileFolderTheProfileStaysInMemory)
{
    // A "folder" below a plain file cannot be made: no folder, no file, a warning.
    WriteAll(fs::path(DataFolder) / "plain", "x");
    plat::SetCommonDataFolder(plat::FromUtf8((fs::path(DataFolder) / "plain" / "data").string()));
    ASSERT_TRUE(Profile->SetStoredPlayerName(FString(u"Alice")));
    Profile->KeyColumn = 1;
    Warnings.Messages.clear();
    EXPECT_FALSE(Profile->WriteProfileFile());
    EXPECT_EQ(Str(Profile->PlayerName), u"Alice");
    EXPECT_EQ(Profile->KeyColumn, 1);
    bool Reported = false;
    for (const std::u16string& Message : Warnings.Messages)
        Reported = Reported || Message.find(u"kept in memory") != std::u16string::npos;
    EXPECT_TRUE(Reported);
    EXPECT_FALSE(fs::exists("/PlayerProfilePC_Alice.ini"));
    EXPECT_FALSE(fs::exists("/Corvane"));
    EXPECT_TRUE(Listed().empty());
    EXPECT_TRUE(ReadLastPlayerName().IsEmpty());
}

TEST_F(PlayerProfileTest, TheLastPlayerNameKeepsEveryCharacter)
{
    plat::SetCommonDataFolder(plat::FromUtf8((fs::path(DataFolder) / "other").string()));
    EXPECT_TRUE(ReadLastPlayerName().IsEmpty()); // never written
    EXPECT_EQ(WriteLastPlayerName(FString(u"Zo\u00eb = [1]\\")), 1);
    EXPECT_EQ(Str(ReadLastPlayerName()), u"Zo\u00eb = [1]\\");
    EXPECT_EQ(WriteLastPlayerName(FString(u"")), 1);
    EXPECT_TRUE(ReadLastPlayerName().IsEmpty());
}

TEST_F(PlayerProfileTest, ApplyingAProfileReachesAudioLanguageAndProgression)
{
    auto* Audio = static_cast<UProfileTestAudio*>(
        UObject::MakeObject(UProfileTestAudio::StaticClass(), GetTransientPackage(), FName(), 0));
    World->Audio = Audio;
    Profile->SoundVolumeTenths = 10;
    Profile->MusicVolumeTenths = 5;
    Profile->AmbientVolumeTenths = 0;
    Profile->MasterVolumeTenths = 5;
    Profile->ApplyAudioVolumes();
    EXPECT_EQ(Audio->Volumes, (std::vector<float>{0.5f, 0.25f, 0.0f}));

    // EAX asked for on a card without it stays off.
    EXPECT_EQ(Profile->SetEAXEnabled(1), 0);
    EXPECT_EQ(Profile->ProfileFlags & ProfileFlag_EAXEnabled, 0u);
    Audio->EAXAvailable = 1;
    EXPECT_EQ(Profile->SetEAXEnabled(1), 1);
    EXPECT_EQ(Audio->EAXCalls, std::vector<int32_t>{1});
    World->Audio = nullptr;
    EXPECT_EQ(Profile->SetEAXEnabled(0), 0); // without audio nothing changes
    EXPECT_NE(Profile->ProfileFlags & ProfileFlag_EAXEnabled, 0u);

    FTracingGameActors GameActors;
    FStepRecorder Recorder;
    EXPECT_EQ(Profile->SetVoiceChatOff(1), 1) << "marked off without voice chat";
    FRecordingVoiceChat Voice;
    GEngineServices.VoiceChat = &Voice;
    EXPECT_EQ(Profile->SetVoiceChatOff(1), 1);
    EXPECT_EQ(Profile->SetVoiceChatOff(0), 0);
    GEngineServices.VoiceChat = nullptr;
    EXPECT_EQ(Voice.Offs, (std::vector<bool>{true, false}));

    // A language the profile does not offer falls back to "ENG".
    Profile->LanguageCode = u"fra";
    Profile->ApplyLanguage();
    EXPECT_EQ(std::u16string(LanguageExtension), u"fra");
    Profile->LanguageCode = u"xyz";
    Profile->ApplyLanguage();
    EXPECT_EQ(std::u16string(LanguageExtension), u"ENG");

    // The offline display name is the player's own.
    Profile->OnlineName = u"Online";
    EXPECT_EQ(Str(Profile->GetDisplayName()), Str(Profile->PlayerName));

    // A loaded profile makes sure of the player's progression record.
    ValueAt<UObject*>(
        FindNamedProperty(ControllerClass, u"EvolutionManager")->ElementIn(reinterpret_cast<uint8_t*>(Player))) = Pawn;
    Profile->LoadDefaultProfile();
    EXPECT_EQ(Recorder.Count(u"GameActors.EnsureProgressRecord"), 1);
}

TEST_F(PlayerProfileTest, KeysAreAssignedToActionsByTheirConflictGroups)
{
    EXPECT_EQ(JoyAxisPairIndex(163), -1);
    EXPECT_EQ(JoyAxisPairIndex(164), 0);
    EXPECT_EQ(JoyAxisPairIndex(178), 7);
    EXPECT_EQ(JoyAxisPairIndex(179), 7);
    EXPECT_EQ(JoyAxisPairIndex(180), -1);

    Profile->ActionBindings.Empty();
    Profile->ActionBindings.AddItem(Action(u"Menu", u"Button bDuck", u"IK_Space", 0));  // 0: never loses keys
    Profile->ActionBindings.AddItem(Action(u"Jump", u"Button bJump", u"IK_Space", 2));  // 1
    Profile->ActionBindings.AddItem(Action(u"Fire", u"Button bFire", u"", 3));          // 2
    Profile->ActionBindings.AddItem(Action(u"Use", u"Button bGrab", u"", 2));           // 3
    Profile->ActionBindings.AddItem(Action(u"Global", u"Button bPulse", u"", 1));       // 4
    Profile->ActionBindings.AddItem(Action(u"MoveForward", u"Axis aForward", u"", 4));  // 5
    Profile->ActionBindings.AddItem(Action(u"MoveBackward", u"Axis aForward", u"", 4)); // 6
    Profile->ActionBindings.AddItem(Action(u"movelEFT", u"Axis aStrafe", u"", 4));      // 7

    // A key of the same group moves; another group's keeps it; group 0 keeps its own.
    ASSERT_TRUE(Profile->AssignKeyToAction(3, InputKey::Space, 0));
    EXPECT_TRUE(Profile->ActionBindings[1].Keys[0].IsEmpty());
    EXPECT_EQ(Str(Profile->ActionBindings[0].Keys[0]), u"IK_Space");
    EXPECT_EQ(Str(Profile->ActionBindings[3].Keys[0]), u"IK_Space");
    Profile->ActionBindings[2].Keys[0] = u"IK_Space";
    // Group 1 takes the key from every group but 0.
    ASSERT_TRUE(Profile->AssignKeyToAction(4, InputKey::Space, 0));
    EXPECT_TRUE(Profile->ActionBindings[2].Keys[0].IsEmpty());
    EXPECT_TRUE(Profile->ActionBindings[3].Keys[0].IsEmpty());
    EXPECT_EQ(Str(Profile->ActionBindings[0].Keys[0]), u"IK_Space");
    // The bindings follow at once.
    EXPECT_EQ(Str(Input->KeyBindings[InputKey::Space]), u"Button bDuck | Button bPulse");

    // A joystick button goes to the joystick key; on a movement action the
    // pair's axis is dropped.
    Profile->ForwardAxis = 3;
    ASSERT_TRUE(Profile->AssignKeyToAction(5, 200, 0));
    EXPECT_EQ(Str(Profile->ActionBindings[5].JoyKey), u"IK_Joy1");
    EXPECT_EQ(Profile->ForwardAxis, -1);

    // Half-axis keys count as joystick keys once the enumeration names them so.
    UEnum* Keys = FindKeyEnum();
    ASSERT_NE(Keys, nullptr);
    for (int32_t Code = 164; Code <= 179; ++Code)
    {
        const std::u16string Name = u"IK_JoyAxis" + std::u16string(1, char16_t(u'A' + (Code - 164)));
        Keys->EnumNames[Code] = FName(Name.c_str());
    }
    // The odd half to MoveForward: no inversion; the even half: inverted.
    Profile->MoveInvertFlags = 1;
    ASSERT_TRUE(Profile->AssignKeyToAction(5, 167, 0));
    EXPECT_EQ(Profile->ForwardAxis, 1);
    EXPECT_EQ(Profile->MoveInvertFlags & 1, 0);
    EXPECT_TRUE(Profile->ActionBindings[5].JoyKey.IsEmpty());
    ASSERT_TRUE(Profile->AssignKeyToAction(5, 166, 0));
    EXPECT_EQ(Profile->MoveInvertFlags & 1, 1);
    // The axis moves to the side pair (the name in any case): the forward pair loses it.
    Profile->MoveInvertFlags |= 2;
    ASSERT_TRUE(Profile->AssignKeyToAction(7, 166, 0));
    EXPECT_EQ(Profile->SideAxis, 1);
    EXPECT_EQ(Profile->ForwardAxis, -1);
    EXPECT_EQ(Profile->MoveInvertFlags & 2, 0);
    // A half-axis given to any other action is its joystick key.
    ASSERT_TRUE(Profile->AssignKeyToAction(2, 170, 0));
    EXPECT_EQ(Str(Profile->ActionBindings[2].JoyKey), u"IK_JoyAxisG");

    // Out of range: refused, nothing changes.
    EXPECT_FALSE(Profile->AssignKeyToAction(300, InputKey::Space, 0));
    EXPECT_FALSE(Profile->AssignKeyToAction(-1, InputKey::Space, 0));
    EXPECT_FALSE(Profile->AssignKeyToAction(0, 255, 0));
    EXPECT_FALSE(Profile->AssignKeyToAction(0, InputKey::Space, 2));
    EXPECT_EQ(Profile->ClearJoyKeyOfAction(u"MOVEFORWARD"), 5);
    EXPECT_EQ(Profile->ClearJoyKeyOfAction(u"Nothing"), -1);
}

namespace
{
mode_t ModeOf(const fs::path& Path)
{
    struct stat Info = {};
    EXPECT_EQ(stat(Path.c_str(), &Info), 0) << Path;
    return Info.st_mode & 0777;
}
} // namespace

TEST_F(PlayerProfileTest, TheKeptPasswordIsSealedInTheFileUnderAnOwnerOnlyKey)
{
    const fs::path KeyFile = fs::path(DataFolder) / "ProfileKey.bin";
    ASSERT_TRUE(Profile->SetStoredPlayerName(FString(u"Carol")));
    Profile->AccountName = u"carol_acct";
    Profile->SavedPassword = u"s3cret-\u00e9t\u00e9";
    Profile->AccountFlags = AccountFlag_SavePassword | AccountFlag_AutoSignIn;
    Profile->MouseSensitivity = 0.95f;
    ASSERT_TRUE(Profile->WriteProfileFile());
    // The clear text stays in memory only.
    EXPECT_EQ(Str(Profile->SavedPassword), u"s3cret-\u00e9t\u00e9");
    const std::string First = ReadAll(ProfileFile("Carol"));
    EXPECT_EQ(First.find("s3cret"), std::string::npos) << First;
    EXPECT_NE(First.find("SavedPassword=GCM1:"), std::string::npos) << First;
    EXPECT_NE(First.find("AccountName=carol_acct"), std::string::npos) << First;
    ASSERT_TRUE(fs::exists(KeyFile));
    EXPECT_EQ(ModeOf(KeyFile), mode_t(0600));
    EXPECT_EQ(fs::file_size(KeyFile), 32u);
    // A fresh nonce every save: the same password seals differently.
    ASSERT_TRUE(Profile->WriteProfileFile());
    EXPECT_NE(ReadAll(ProfileFile("Carol")), First);

    // Another player's profile does not take the password over...
    UPlayerProfile* Fresh = MakeProfile();
    Fresh->LoadDefaultProfile();
    EXPECT_TRUE(Fresh->SavedPassword.IsEmpty());
    EXPECT_TRUE(Fresh->AccountName.IsEmpty());
    // ... and Carol's own file gives it back.
    ASSERT_TRUE(Fresh->LoadNamedProfile(FString(u"Carol")));
    EXPECT_EQ(Str(Fresh->SavedPassword), u"s3cret-\u00e9t\u00e9");
    EXPECT_EQ(Str(Fresh->AccountName), u"carol_acct");
    EXPECT_EQ(Fresh->AccountFlags, AccountFlag_SavePassword | AccountFlag_AutoSignIn);
    EXPECT_FLOAT_EQ(Fresh->MouseSensitivity, 0.95f);
    // Loading a player whose file names no account (an older file) does
    // not keep the previous player's.
    WriteAll(ProfileFile("Dave"), "[Engine.PlayerProfile]\r\nPlayerName=Dave\r\n");
    ASSERT_TRUE(Fresh->LoadNamedProfile(FString(u"Dave")));
    EXPECT_TRUE(Fresh->SavedPassword.IsEmpty());
    EXPECT_TRUE(Fresh->AccountName.IsEmpty());
}

TEST_F(PlayerProfileTest, AKeyFileOthersCanReadOrOfTheWrongSizeIsReplaced)
{
    const fs::path KeyFile = fs::path(DataFolder) / "ProfileKey.bin";
    struct FCase
    {
        const char* What;
        mode_t Mode;
        size_t Size;
    };
    for (const FCase& Case : {FCase{"group readable", 0640, 32}, FCase{"world readable", 0604, 32},
                              FCase{"too short", 0600, 31}, FCase{"too long", 0600, 64}})
    {
        SCOPED_TRACE(Case.What);
        ASSERT_TRUE(Profile->SetStoredPlayerName(FString(u"Erin")));
        Profile->SavedPassword = u"erinpass";
        ASSERT_TRUE(Profile->WriteProfileFile());
        const std::string Key = ReadAll(KeyFile);
        ASSERT_EQ(Key.size(), 32u);
        // Tamper with the key file: same bytes (or cut/padded), wider mode.
        WriteAll(KeyFile, (Key + Key).substr(0, Case.Size));
        ASSERT_EQ(chmod(KeyFile.c_str(), Case.Mode), 0);
        UPlayerProfile* Fresh = MakeProfile();
        Fresh->LoadNamedProfile(FString(u"Erin"));
        // A refused key is never used: the password sealed under it is
        // dropped (and must be typed again), and a new private key stands.
        EXPECT_TRUE(Fresh->SavedPassword.IsEmpty());
        EXPECT_EQ(ModeOf(KeyFile), mode_t(0600));
        EXPECT_EQ(fs::file_size(KeyFile), 32u);
        EXPECT_NE(ReadAll(KeyFile), Key);
    }
}

TEST_F(PlayerProfileTest, AClearPasswordFromAnOlderFileIsSealedAtOnce)
{
    WriteAll(ProfileFile("Fay"), "[Engine.PlayerProfile]\r\nPlayerName=Fay\r\nAccountName=fay_acct\r\n"
                                 "SavedPassword=hunter22\r\nAccountFlags=48\r\n");
    ASSERT_TRUE(Profile->LoadNamedProfile(FString(u"Fay")));
    EXPECT_EQ(Str(Profile->SavedPassword), u"hunter22");
    const std::string Text = ReadAll(ProfileFile("Fay"));
    EXPECT_EQ(Text.find("hunter22"), std::string::npos) << Text;
    EXPECT_NE(Text.find("SavedPassword=GCM1:"), std::string::npos) << Text;
    // The clear text never reaches the log either.
    EXPECT_FALSE(Log.Contains(u"hunter22"));
    bool Noted = false;
    for (const std::u16string& Message : Warnings.Messages)
    {
        EXPECT_EQ(Message.find(u"hunter22"), std::u16string::npos) << plat::ToUtf8(Message);
        Noted = Noted || Message.find(u"in the clear") != std::u16string::npos;
    }
    EXPECT_TRUE(Noted || Log.Contains(u"in the clear"));
    // Read back sealed, it opens to the same password.
    UPlayerProfile* Fresh = MakeProfile();
    ASSERT_TRUE(Fresh->LoadNamedProfile(FString(u"Fay")));
    EXPECT_EQ(Str(Fresh->SavedPassword), u"hunter22");
}

TEST(ProfileSecretTest, DamagedSealedTextsDoNotOpen)
{
    std::string Template = (fs::temp_directory_path() / "profile_secret_XXXXXX").string();
    ASSERT_NE(mkdtemp(Template.data()), nullptr);
    plat::SetCommonDataFolder(plat::FromUtf8(Template));
    FString Sealed;
    ASSERT_TRUE(SealProfileSecret(FString(u"pa55word"), Sealed));
    FString Clear;
    EXPECT_EQ(OpenProfileSecret(Sealed, Clear), EProfileSecretOpen::Opened);
    EXPECT_EQ(Str(Clear), u"pa55word");
    FString Flipped = Sealed;
    Flipped[Flipped.Len() - 40] = Flipped[Flipped.Len() - 40] == u'0' ? u'1' : u'0';
    for (const FString& Bad : {Flipped, Sealed.Prefix(Sealed.Len() - 1), FString(u"GCM1:zz"), FString(u"GCM1:")})
    {
        EXPECT_EQ(OpenProfileSecret(Bad, Clear), EProfileSecretOpen::Failed);
        EXPECT_TRUE(Clear.IsEmpty());
    }
    EXPECT_EQ(OpenProfileSecret(FString(), Clear), EProfileSecretOpen::Empty);
    EXPECT_EQ(OpenProfileSecret(FString(u"plain"), Clear), EProfileSecretOpen::Clear);
    EXPECT_EQ(Str(Clear), u"plain");
    ASSERT_TRUE(SealProfileSecret(FString(), Sealed));
    EXPECT_TRUE(Sealed.IsEmpty());
    plat::SetCommonDataFolder(u"");
    std::error_code Ignored;
    fs::remove_all(Template, Ignored);
}
