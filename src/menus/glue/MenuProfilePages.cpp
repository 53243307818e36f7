// The option pages kept in the player profile, and the profile list with
// the account form.

#include "menus/glue/MenuProfilePages.h"

#include "Live/Live.h"
#include "engine/Engine.h"
#include "engine/EngineGlobals.h"
#include "engine/EngineSubsystems.h"
#include "engine/input/PlayerProfile.h"
#include "menus/glue/MenuTextProvider.h"
#include "menus/manager/MenuManagerBase.h"

#include <cmath>

namespace
{
// The shortest account name and password the sign-in form lets through.
constexpr int32_t MinAccountNameLength = 3;
constexpr int32_t MinPasswordLength = 6;
// Command 6 cuts a longer team name to this length instead of refusing it: of 20 characters the
// first 16 stay.
constexpr int32_t TeamNameLength = 16;

void FlipBit(uint32_t& Word, uint32_t Bit)
{
    Word ^= Bit;
}

// A reference cannot bind to a word of the other signedness, so the signed flag words need their
// own overload.
void FlipBit(int32_t& Word, int32_t Bit)
{
    Word ^= Bit;
}

// Gives 0 or 1 whatever the bit's position, so a set bit 7 reads as 1 and not 128.
int32_t BitOf(uint32_t Word, uint32_t Bit)
{
    return (Word & Bit) ? 1 : 0;
}

// Raises a form event: a fresh request of that kind carrying Param1 and
// Param2.
void RaiseFormEvent(FMenuManagerBase& Manager, int32_t Kind, int32_t Param1, int32_t Param2)
{
    FMenuRequest Event;
    Event.Kind = Kind;
    Event.Param1 = Param1;
    Event.Param2 = Param2;
    Manager.HandleEvent(Kind, Event);
}

// Ends a form command with an error. The code is stored before the refresh, so the page can
// already show it through GetProfileErrorText. No form event is raised, unlike on the success
// paths.
void FailForm(FMenuManagerBase& Manager, int32_t Code)
{
    Manager.ProfileError = Code;
    Manager.RefreshCurrentPage();
}

// A profile change is written at once and the page group shows it.
void WriteAndRefresh(FMenuManagerBase& Manager, UPlayerProfile* Profile)
{
    // Without a profile nothing is written, but the page group is still refreshed.
    if (Profile)
        Profile->WriteProfileFile();
    Manager.RefreshPageGroup();
}

// Links a ProfileError code to its localized text id, with a literal for the case that the id has
// no text.
struct FProfileErrorText
{
    int32_t Code;
    const char16_t* TextId;
    const char16_t* Fallback;
};
// Searched by code and not by position, so the codes may have gaps and the rows may stand in any
// order.
constexpr FProfileErrorText ProfileErrorTexts[] = {
    {0, u"PC_MENU_PROFILE_ERROR_INVALID_GAMERTAG", u"Undefined error"},
    {1, u"PC_MENU_PROFILE_ERROR_USED_GAMERTAG", u"Undefined error"},
    {2, u"PC_MENU_PROFILE_ERROR_DIFFERENT_PASSWORD", u"Undefined error"},
    {3, u"PC_MENU_PROFILE_ERROR_INVALIDPASSWORD", u"Undefined error"},
    {4, u"PC_MENU_PROFILE_ERROR_CANTDELETEDEFAULT", u"(temp)Can't delete Default Profile"},
    {5, u"PC_MENU_PROFILE_ERROR_EMPTY_PROFILE_NAME", u"Undefined error"},
    {6, u"PC_MENU_PROFILE_ERROR_EMPTY_PROFILE_PASSWORD", u"Undefined error"},
    {8, u"PC_MENU_PROFILE_ERROR_EMPTY_SQUAD_NAME", u"Undefined error"},
};

// Latin-1 text: characters above 0xFF become '?'.
FString ToLatin1(const FString& Text)
{
    // Works on a copy and replaces one for one, so the length stays the same. U+00E9 is kept,
    // U+20AC becomes '?'.
    FString Out = Text;
    for (int32_t I = 0; I < Out.Len(); ++I)
        if (Out[I] > 0xFF)
            Out[I] = u'?';
    return Out;
}
} // namespace

// ---------------------------------------------------------------------------
// Rows and the error text.

void AddGameStringRow(TArray<FMenuListRow>& Rows, int32_t Value, const char16_t* TextId)
{
    bool Found = false;
    const FString Text = LocalizedMenuText(TextId, &Found);
    // A missing text still gives a row, and the row names the missing id, so the list keeps its
    // values and its length.
    AddTextRow(Rows, Value, Found ? Text : FString::FromFormat(u"GameString %s not found", TextId));
}

void AddTextRow(TArray<FMenuListRow>& Rows, int32_t Value, const FString& Text)
{
    FMenuListRow Row;
    Row.Value = Value;
    Row.Tag = -1;
    Row.Text = Text;
    Rows.AddItem(Row);
}

FString GetProfileErrorText(const FMenuManagerBase& Manager)
{
    if (Manager.ProfileError == -1)
        return FString();
    for (const FProfileErrorText& Entry : ProfileErrorTexts)
        if (Entry.Code == Manager.ProfileError)
        {
            bool Found = false;
            const FString Text = LocalizedMenuText(Entry.TextId, &Found);
            return Found ? Text : FString(Entry.Fallback);
        }
    // Reached by a code without a table row, such as 7.
    return u"Undefined error";
}

// ---------------------------------------------------------------------------
// Profile options.

bool IsForceFeedbackAvailable()
{
    // The client's viewport reports no pad that vibrates in this build: the
    // input layer has no force-feedback device yet.
    return false;
}

// ToggleProfileOption and GetProfileOptionState switch on these same numbers, so renumbering a row
// means changing all three. Id 4, the sensitivity slider, has no row here.
void FillProfileOptionRows(TArray<FMenuListRow>& Rows)
{
    AddGameStringRow(Rows, 0, u"PC_MENU_PROFILE_INVERTX");
    AddGameStringRow(Rows, 1, u"PC_MENU_PROFILE_INVERTY");
    AddGameStringRow(Rows, 2, u"PC_MENU_PROFILE_DISPLAY_GHOSTS");
    if (IsForceFeedbackAvailable())
        AddGameStringRow(Rows, 3, u"PC_MENU_PROFILE_PAD_VIBRATION");
}

void ToggleProfileOption(FMenuManagerBase& Manager, const FMenuRequest& Request)
{
    UPlayerProfile* Profile = GetCurrentPlayerProfile();
    if (Profile)
    {
        switch (Request.RowValue)
        {
        // Row order and bit order are crossed: row 0 uses mask 2 and row 1 uses mask 1.
        // GetProfileOptionState reads them the same way, so flags of 2 show row 0 on and row 1
        // off.
        case 0: FlipBit(Profile->CameraInvertFlags, 2); break;
        case 1: FlipBit(Profile->CameraInvertFlags, 1); break;
        case 2: FlipBit(Profile->ProfileFlags, ProfileFlag_ShowGhosts); break;
        case 3:
            // Without force feedback the bit is cleared and not flipped, so toggling can never
            // switch vibration on.
            if (IsForceFeedbackAvailable())
                FlipBit(Profile->AccountFlags, AccountFlag_Vibration);
            else
                Profile->AccountFlags &= ~AccountFlag_Vibration;
            break;
        default: break;
        }
    }
    WriteAndRefresh(Manager, Profile);
}

int32_t GetProfileOptionState(int32_t Id)
{
    UPlayerProfile* Profile = GetCurrentPlayerProfile();
    if (!Profile)
        return 0;
    switch (Id)
    {
    case 0: return (Profile->CameraInvertFlags >> 1) & 1;
    case 1: return Profile->CameraInvertFlags & 1;
    case 2: return BitOf(Profile->ProfileFlags, ProfileFlag_ShowGhosts);
    case 3:
        if (IsForceFeedbackAvailable())
            return BitOf(Profile->AccountFlags, AccountFlag_Vibration);
        // This query also changes the profile: a vibration bit left from earlier is dropped in
        // memory, though the file is not written here. The profile pointer is therefore not const.
        Profile->AccountFlags &= ~AccountFlag_Vibration;
        return 0;
    case 4: return MouseSensitivityToSlider(Profile->MouseSensitivity);
    default: return 0;
    }
}

// Inverts the formula of SetMouseSensitivityFromSlider: take off the floor of 0.5, multiply by 20,
// take the root and round. A sensitivity of 1.75 gives 25 and position 5; 1.0 gives 10, a root of
// about 3.16, and position 3.
int32_t MouseSensitivityToSlider(float Sensitivity)
{
    // Below the slider's floor the root has no real value: position 0.
    const float Span = (Sensitivity - 0.5f) * 20.0f;
    // The negated comparison also catches NaN, which fails every comparison; a plain Span < 0
    // would let it through to the cast.
    if (!(Span >= 0.0f))
        return 0;
    const float Position = std::floor(std::sqrt(Span) + 0.5f);
    // Casting a float beyond the int range is undefined, so a huge or infinite sensitivity stops
    // at this cap.
    return Position < 1.0e6f ? int32_t(Position) : 1000000;
}

void SetMouseSensitivityFromSlider(FMenuManagerBase& Manager, const FMenuRequest& Request)
{
    // Any other row changes nothing and only refreshes the page group.
    if (Request.RowValue == 4)
        if (UPlayerProfile* Profile = GetCurrentPlayerProfile())
        {
            const float Value = Request.Param2Float();
            // Position 3 stores 9 * 0.05 + 0.5 = 0.95, which MouseSensitivityToSlider turns back
            // into 3. The rounding there absorbs small float errors, so the slider does not slip
            // down a step.
            Profile->MouseSensitivity = Value * Value * 0.05f + 0.5f;
            Profile->WriteProfileFile();
        }
    Manager.RefreshPageGroup();
}

// ---------------------------------------------------------------------------
// Account options.

void FillAccountOptionRows(TArray<FMenuListRow>& Rows)
{
    AddGameStringRow(Rows, 0, u"PC_MENU_PROFILE_AUTOLOG");
    AddGameStringRow(Rows, 1, u"PC_MENU_SAVE_PASSWORD");
    AddGameStringRow(Rows, 2, u"PC_MENU_NOTIFY_ON_OFF");
}

namespace
{
// Indexed by the row value, so the order must follow FillAccountOptionRows. A new entry also needs
// the upper bound of 2 raised in the toggle and in the state query.
constexpr uint32_t AccountBits[] = {AccountFlag_AutoSignIn, AccountFlag_SavePassword, AccountFlag_Notifications};
}

void ToggleAccountOption(FMenuManagerBase& Manager, const FMenuRequest& Request)
{
    UPlayerProfile* Profile = GetCurrentPlayerProfile();
    // The range check protects the table index. A row outside 0 to 2 flips nothing but still ends
    // in the write and the refresh.
    if (Profile && Request.RowValue >= 0 && Request.RowValue <= 2)
        FlipBit(Profile->AccountFlags, AccountBits[Request.RowValue]);
    WriteAndRefresh(Manager, Profile);
}

int32_t GetAccountOptionState(int32_t Id)
{
    const UPlayerProfile* Profile = GetCurrentPlayerProfile();
    return Profile && Id >= 0 && Id <= 2 ? BitOf(Profile->AccountFlags, AccountBits[Id]) : 0;
}

// ---------------------------------------------------------------------------
// Sound options.

namespace
{
// Holds the mapping from slider id to volume for both the setter and the state query. The pointer
// leads into the profile itself, so writing through it changes the setting; ids outside 2 to 5
// give null.
int32_t* VolumeOf(UPlayerProfile& Profile, int32_t Id)
{
    switch (Id)
    {
    case 2: return &Profile.SoundVolumeTenths;
    case 3: return &Profile.MusicVolumeTenths;
    case 4: return &Profile.AmbientVolumeTenths;
    case 5: return &Profile.MasterVolumeTenths;
    default: return nullptr;
    }
}
} // namespace

void FillSoundOptionRows(TArray<FMenuListRow>& Rows)
{
    AddGameStringRow(Rows, 0, u"PC_MENU_CHECK_EAX");
    AddGameStringRow(Rows, 1, u"PC_MENU_CHECK_MUTEVOICES");
}

// The ids go on from the two check rows because GetSoundOptionState serves both lists with one id
// range.
void FillVolumeRows(TArray<FMenuListRow>& Rows)
{
    AddGameStringRow(Rows, 2, u"PC_MENU_VOLUME_FX");
    AddGameStringRow(Rows, 3, u"PC_MENU_VOLUME_MUSIC");
    AddGameStringRow(Rows, 4, u"PC_MENU_VOLUME_AMBIENT");
    AddGameStringRow(Rows, 5, u"PC_MENU_VOLUME_TOTAL");
}

void ToggleSoundOption(FMenuManagerBase& Manager, const FMenuRequest& Request)
{
    UPlayerProfile* Profile = GetCurrentPlayerProfile();
    // The setters take the wanted state and do not toggle, so the present bit is read and inverted
    // first: with EAX on, 0 is passed.
    if (Profile && Request.RowValue == 0)
        Profile->SetEAXEnabled(BitOf(Profile->ProfileFlags, ProfileFlag_EAXEnabled) ? 0 : 1);
    else if (Profile && Request.RowValue == 1)
        Profile->SetVoiceChatOff(BitOf(Profile->ProfileFlags, ProfileFlag_VoiceChatOff) ? 0 : 1);
    WriteAndRefresh(Manager, Profile);
}

void SetVolumeFromSlider(FMenuManagerBase& Manager, const FMenuRequest& Request)
{
    UPlayerProfile* Profile = GetCurrentPlayerProfile();
    // Null both without a profile and for a row that is not a volume, so one test covers the two
    // cases.
    if (int32_t* Volume = Profile ? VolumeOf(*Profile, Request.RowValue) : nullptr)
    {
        // A slider value out of the int range (or not a number) keeps the volume.
        const float Value = Request.Param2Float();
        // 2147483648.0 is the first float past the int range, where the cast would be undefined.
        // Within it the cast truncates, so 7.9 is stored as 7.
        if (Value > -2147483648.0f && Value < 2147483648.0f)
            *Volume = int32_t(Value);
    }
    WriteAndRefresh(Manager, Profile);
}

int32_t IsSoundOptionAvailable(int32_t RowValue)
{
    // Only the EAX row depends on the audio subsystem. A missing engine or subsystem counts as EAX
    // not being available.
    if (RowValue != 0)
        return 1;
    UAudioSubsystem* Audio = GEngine ? GEngine->Audio : nullptr;
    return Audio && Audio->IsEAXAvailable() ? 1 : 0;
}

int32_t GetSoundOptionState(int32_t Id)
{
    UPlayerProfile* Profile = GetCurrentPlayerProfile();
    if (!Profile)
        return 0;
    if (Id == 0)
        return BitOf(Profile->ProfileFlags, ProfileFlag_EAXEnabled);
    if (Id == 1)
        return BitOf(Profile->ProfileFlags, ProfileFlag_VoiceChatOff);
    // Sliders answer with the stored volume itself, not with 0 or 1; an unknown id answers 0.
    const int32_t* Volume = VolumeOf(*Profile, Id);
    return Volume ? *Volume : 0;
}

// ---------------------------------------------------------------------------
// The profile list and the account form.

void FillProfileRows(TArray<FMenuListRow>& Rows)
{
    // Without a current profile the list stays empty, and even the row for a new profile is left
    // out.
    if (!GetCurrentPlayerProfile())
        return;
    AddGameStringRow(Rows, 1, u"PC_MENU_PROFILE_NEW");
    const TArray<FString> Names = UPlayerProfile::ListPlayerProfiles();
    // Row 1 is taken by the new profile entry, so Names[0] becomes row 2. UseSelectedProfile and
    // DeleteSelectedProfile undo this offset with Row - 2 and must change along with it.
    for (int32_t I = 0; I < Names.Num(); ++I)
        AddTextRow(Rows, I + 2, Names[I]);
}

void UseSelectedProfile(FMenuManagerBase& Manager)
{
    const int32_t Row = Manager.SelectedRow;
    // The rows of FillProfileRows start at 1, so 0 or less means that there is nothing to use.
    if (Row <= 0)
        return;
    if (Row == 1)
    {
        // The new profile entry only runs a page action; no profile is loaded and ProfileError
        // keeps its value.
        Manager.RunPageAction(5);
        return;
    }
    Manager.ProfileError = -1;
    UPlayerProfile* Profile = GetCurrentPlayerProfile();
    if (!Profile)
        return;
    // The names are listed afresh, so the row is checked against the present count: with three
    // profiles, rows 2 to 4 pass. The row finds the right name only if the order is the same as
    // when the list was filled.
    const TArray<FString> Names = UPlayerProfile::ListPlayerProfiles();
    if (Row - 2 >= Names.Num())
        return;
    Profile->LoadNamedProfile(Names[Row - 2]);
    Manager.RunPageAction(3);
}

void DeleteSelectedProfile(FMenuManagerBase& Manager, FMenuRequest& Focus)
{
    const int32_t Row = Manager.SelectedRow;
    // Unlike in UseSelectedProfile, row 1 stops here too, since the new profile entry has no file
    // to delete.
    if (Row <= 1)
        return;
    Manager.ProfileError = -1;
    if (UPlayerProfile* Profile = GetCurrentPlayerProfile())
    {
        const TArray<FString> Names = UPlayerProfile::ListPlayerProfiles();
        if (Row - 2 < Names.Num())
        {
            const FString Name = Names[Row - 2];
            // The name is compared before the file goes: a deleted current
            // player falls back to the default profile.
            const bool Current = Profile->GetDisplayName().MatchesNoCase(Name);
            Profile->DeleteProfileFile(Name);
            if (Current)
                Profile->LoadDefaultProfile();
        }
    }
    // Reached whether or not a file was deleted. The focus is set last, after both refreshes.
    Manager.RefreshCurrentPage();
    Manager.RefreshPageGroup();
    Manager.FocusItemFromEvent(Focus);
}

// Both flags must be set, hence the comparison with the whole mask: a plain non-zero test would
// accept either one alone. A kept account name and password are needed as well.
int32_t CanSignInAutomatically()
{
    const UPlayerProfile* Profile = GetCurrentPlayerProfile();
    const uint32_t Both = AccountFlag_AutoSignIn | AccountFlag_SavePassword;
    return Profile && (Profile->AccountFlags & Both) == Both && !Profile->AccountName.IsEmpty() &&
                   !Profile->SavedPassword.IsEmpty()
               ? 1
               : 0;
}

void PrepareProfileForm(FMenuManagerBase& Manager, const FMenuRequest& Request)
{
    // Clearing comes first, so whatever is not filled in below stays empty, including the password
    // entries when the profile does not keep a password.
    for (FString& Field : Manager.FormText)
        Field = FString();
    Manager.ProfileError = -1;
    // The online team management is not offered by this build: the team
    // record's texts start empty.
    Manager.TeamEditName = FString();
    Manager.TeamEditSecond = FString();
    const UPlayerProfile* Profile = GetCurrentPlayerProfile();
    if (Request.Param1 == 11 && Profile)
    {
        // SignInFromForm reads the account from entry 1 and the password from entry 2. The kept
        // password also goes into entry 3.
        Manager.FormText[1] = Profile->AccountName;
        if (Profile->AccountFlags & AccountFlag_SavePassword)
            Manager.FormText[2] = Manager.FormText[3] = Profile->SavedPassword;
    }
    Manager.RefreshCurrentPage();
}

// Fields count from 1 and the array from 0, as with commands 1 to 4 of RunFormCommand: field 2
// reads FormText[1], the account name. Any other field gives an empty text.
FString FMenuManagerBase::GetFormText(int32_t Field)
{
    return Field >= 1 && Field <= 4 ? FormText[Field - 1] : FString();
}

FString GetPlayerDisplayName()
{
    UPlayerProfile* Profile = GetCurrentPlayerProfile();
    return Profile ? Profile->GetDisplayName() : FString(u"NoName");
}

FString GetAccountName()
{
    const UPlayerProfile* Profile = GetCurrentPlayerProfile();
    return Profile ? Profile->AccountName : FString(u"NoName");
}

namespace
{
// Command 11: checks the form, keeps the account in the profile and signs
// in.
void SignInFromForm(FMenuManagerBase& Manager, const FMenuRequest& Request)
{
    const FString& Account = Manager.FormText[1];
    const FString& Password = Manager.FormText[2];
    // Emptiness is tested before length so that an empty field gets its own message: no account is
    // code 5, "ab" is code 0, no password is code 6 and five characters are code 3. The first
    // failure returns before anything is stored or sent.
    if (Account.IsEmpty())
        return FailForm(Manager, 5);
    if (Account.Len() < MinAccountNameLength)
        return FailForm(Manager, 0);
    if (Password.IsEmpty())
        return FailForm(Manager, 6);
    if (Password.Len() < MinPasswordLength)
        return FailForm(Manager, 3);
    if (UPlayerProfile* Profile = GetCurrentPlayerProfile())
    {
        bool Changed = false;
        if (!(Profile->AccountName == Account))
        {
            Profile->AccountName = Account;
            Changed = true;
        }
        // The password is kept only when the player asks for it; a kept
        // one goes when the player no longer does.
        const FString Kept = (Profile->AccountFlags & AccountFlag_SavePassword) ? Password : FString();
        if (!(Profile->SavedPassword == Kept))
        {
            Profile->SavedPassword = Kept;
            Changed = true;
        }
        // The file is written at most once, and not at all when the account and the kept password
        // are the same as before.
        if (Changed)
            Profile->WriteProfileFile();
    }
    if (Live* Layer = Live::Get())
    {
        // Both flags are raised before the online call, the same order as in commands 12, 13 and
        // 14.
        Layer->UpdateFlags[0] = Layer->UpdateFlags[1] = 1;
        Layer->signin(*Account, *Password, 0);
    }
    Manager.ProfileError = -1;
    // Kind 2 says that the form was accepted, not that the sign-in succeeded: no result is read
    // here, and the event comes even without an online layer.
    RaiseFormEvent(Manager, 2, 0, Request.RowValue);
}
} // namespace

// Commands 1 to 4, 6 and 7 only store typed text and raise nothing. Commands 10 to 15 act on the
// stored text or the profile and end in a form event or in FailForm, so the texts they use must
// have been stored before. Other numbers do nothing.
void RunFormCommand(FMenuManagerBase& Manager, const FMenuRequest& Request)
{
    // A RowValue of -1 means that the request names no row, and the command is then taken from
    // Argument.
    const int32_t Command = Request.RowValue == -1 ? Request.Argument : Request.RowValue;
    switch (Command)
    {
    case 1:
    case 2:
    case 3:
    case 4: Manager.FormText[Command - 1] = Request.Text; break;
    case 6:
        Manager.TeamEditName = Request.Text.Len() > TeamNameLength ? Request.Text.Prefix(TeamNameLength) : Request.Text;
        break;
    case 7: Manager.TeamEditSecond = ToLatin1(Request.Text); break;
    case 10:
    {
        if (Manager.FormText[0].IsEmpty())
            return FailForm(Manager, 5);
        if (UPlayerProfile* Profile = GetCurrentPlayerProfile())
        {
            // The order matters: the defaults are loaded first so that they cannot replace the new
            // name, and the write comes last so that the file holds both.
            Profile->LoadDefaultProfile();
            Profile->SetStoredPlayerName(Manager.FormText[0]);
            Profile->WriteProfileFile();
        }
        Manager.ProfileError = -1;
        RaiseFormEvent(Manager, 2, 0, 10);
        break;
    }
    case 11: SignInFromForm(Manager, Request); break;
    case 12:
    {
        if (UPlayerProfile* Profile = GetCurrentPlayerProfile())
        {
            Profile->AccountName = Manager.FormText[1];
            Profile->SavedPassword =
                (Profile->AccountFlags & AccountFlag_SavePassword) ? Manager.FormText[2] : FString();
            Profile->WriteProfileFile();
        }
        if (Live* Layer = Live::Get())
        {
            Layer->UpdateFlags[0] = Layer->UpdateFlags[1] = 1;
            // Creating an online account needs the online services, which
            // this build's online layer answers "not available".
            Layer->createAccount();
        }
        Manager.ProfileError = -1;
        RaiseFormEvent(Manager, 2, 0, Request.RowValue);
        break;
    }
    case 13:
    {
        Live* Layer = Live::Get();
        const UPlayerProfile* Profile = GetCurrentPlayerProfile();
        // CanSignInAutomatically has made sure that the account name and the kept password are not
        // empty before they are passed on.
        const bool Start = Layer && Profile && CanSignInAutomatically();
        if (Start)
        {
            Layer->UpdateFlags[0] = Layer->UpdateFlags[1] = 1;
            Layer->signin(*Profile->AccountName, *Profile->SavedPassword, 0);
        }
        Manager.ProfileError = -1;
        // Kind 4 when a sign-in was started, 5 when it was not, be it for lack of a layer, a
        // profile or the kept account data.
        RaiseFormEvent(Manager, Start ? 4 : 5, Request.Extra, Request.RowValue);
        break;
    }
    case 14:
        if (Live* Layer = Live::Get())
        {
            Layer->UpdateFlags[0] = Layer->UpdateFlags[1] = 1;
            // Passes neither account nor password, so nothing from the form or the profile is
            // used.
            Layer->signin(nullptr, nullptr, 0);
        }
        Manager.ProfileError = -1;
        RaiseFormEvent(Manager, 4, Request.Extra, Request.RowValue);
        break;
    case 15:
        // Needs the name that command 6 stored; the second team text may be empty.
        if (Manager.TeamEditName.IsEmpty())
            return FailForm(Manager, 8);
        Manager.ProfileError = -1;
        RaiseFormEvent(Manager, 2, 0, Request.RowValue);
        break;
    // Command 16 hands the team record to the online team management,
    // which this build does not offer.
    default: break;
    }
}
