// The menu text provider (text ids 1 to 95) and list provider (list ids 1
// to 86), with the helper texts they build: sign-in texts, the friend's
// game line, team and player slot names, the score sign and the version
// line. Ids whose data belong to glue pages or online services this build
// lacks answer their empty or fallback forms.

#include "menus/glue/MenuTextProvider.h"

#include "Live/Live.h"
#include "Live/VersusMenuFlow.h"
#include "menus/content/MenuHandles.h"
#include "menus/content/elements/MenuText.h"
#include "menus/content/items/MenuItem.h"
#include "menus/glue/MenuChatQuit.h"
#include "menus/glue/MenuControlsPage.h"
#include "menus/glue/MenuFriendsTeams.h"
#include "menus/glue/MenuLobbyBoards.h"
#include "menus/glue/MenuMapList.h"
#include "menus/glue/MenuMessages.h"
#include "menus/glue/MenuProfilePages.h"
#include "menus/glue/MenuProgressNotices.h"
#include "menus/glue/MenuProgressionPages.h"
#include "menus/glue/MenuVariables.h"
#include "menus/glue/MenuVideoPage.h"
#include "menus/manager/MenuManagerBase.h"
#include "object/objects/Object.h"
#include "object/startup/GameString.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace
{
// Answers the menus' requests for single texts and for whole lists. GetMenuText and GetMenuList
// first offer each id to the helper pages and go on to their own switch only when those decline. A
// text request is one row used both ways: its Value and Weight carry the question, its Text and
// tags take the answer. The helpers above the providers turn maps, servers, numbers and named game
// strings into such answers, and most state they read belongs to the manager or the versus flow.
// Server details can call back into GetMenuText with the same row.
const char16_t* const UnknownMap = u"Unknown Map";
const char16_t* const UnknownServer = u"unknown server";
// The number of rows of a leaderboard page.
constexpr int32_t BoardRows = 10;

// The sign-in error texts by error code.
struct FSignInError
{
    int32_t Code;
    // The name of a game string, resolved through LocalizedMenuText when the error is shown, so a
    // string that isn't loaded is noticed there.
    const char16_t* Name;
};
// Codes are unique and need not be contiguous: 9 has no entry, so it keeps the general error text.
constexpr FSignInError SignInErrors[] = {
    {1, u"PC_MENU_LIVE_ERROR_BD_AUTH_UNKNOWN_ERROR"},
    {2, u"PC_MENU_LIVE_ERROR_BD_AUTH_INCORRECT_PASSWORD"},
    {3, u"PC_MENU_LIVE_ERROR_AUTH_SERVER_CONFIG_ERROR"},
    {4, u"PC_MENU_LIVE_ERROR_AUTH_CREATE_USERNAME_EXISTS"},
    {5, u"PC_MENU_LIVE_ERROR_AUTH_CREATE_USERNAME_ILLEGAL"},
    {6, u"PC_MENU_ERROR_USERNAME_VULGAR"},
    {7, u"PC_MENU_LIVE_ERROR_AUTH_BAD_ACCOUNT"},
    {8, u"PC_MENU_LIVE_ERROR_SERVICE_NOT_AVAILABLE"},
    {10, u"PC_MENU_LIVE_ERROR_BD_AUTH_ACCOUNT_EXPIRED"},
    {11, u"PC_MENU_LIVE_ERROR_BD_AUTH_ACCOUNT_LOCKED"},
    {12, u"PC_MENU_LIVE_ERROR_BD_AUTH_TITLE_DISABLED"},
};

FString IntText(int32_t Value)
{
    return FString::FromInt(Value);
}

// Writes the decimal digits of Magnitude (with a '-' when Negative) before
// End, a position inside a caller's buffer; answers the first character.
char16_t* WriteDigitsBefore(char16_t* End, uint64_t Magnitude, bool Negative)
{
    // The digits come out last first, so the text grows backwards from End. The caller must leave
    // enough room before End and place the terminator or suffix there itself, since nothing here
    // checks or writes it.
    char16_t* Cursor = End;
    // The body runs before the test so that 0 still yields one digit. For 305 with Negative it
    // writes 5, 0, 3 and then the sign, giving "-305".
    do
    {
        *--Cursor = char16_t(u'0' + Magnitude % 10);
        Magnitude /= 10;
    } while (Magnitude);
    if (Negative)
        *--Cursor = u'-';
    return Cursor;
}

// A number's text written into Out's own storage: the count and score ids
// are asked for every frame, and a new string each time costs more than
// the digits.
void SetIntText(FString& Out, int32_t Value)
{
    // The longest value, -2147483648, takes 11 characters and a terminator, so 16 are enough.
    char16_t Buffer[16];
    Buffer[15] = 0;
    // Negating in 64 bits keeps the lowest int32 value in range: -2147483648 becomes 2147483648,
    // which an int32_t can't hold.
    const uint64_t Magnitude = Value < 0 ? 0 - uint64_t(int64_t(Value)) : uint64_t(Value);
    Out = WriteDigitsBefore(Buffer + 15, Magnitude, Value < 0);
}

// The text of a game string the menu launcher set, or the fallback.
FString TextOr(const UObject* String, const char16_t* Fallback)
{
    // The fallback depends on the object being there, not on its text: a string object with empty
    // text answers empty.
    const FString Text = String ? MenuTextOf(String) : FString();
    return String ? Text : FString(Fallback);
}

// The answer for a map: its display name, then by kind its voice (as a
// handle) or its two pictures. With CutLocked a map the player may not pick
// answers only its name, Tag -1.
void MapAnswer(FMenuListRow& Row, const FMenuMapDescription* Map, int32_t Kind, bool CutLocked)
{
    if (!Map)
    {
        Row.Text = UnknownMap;
        Row.Tag = 0;
        Row.Tag2 = 0;
        return;
    }
    // Set before the lock check, so a locked map still shows its name.
    Row.Text = Map->DisplayName ? MenuTextOf(Map->DisplayName) : FString(u"Unknown MapName");
    if (CutLocked && !IsListValueAvailable(1, Map->Key))
    {
        Row.Tag = -1;
        return;
    }
    switch (Kind)
    {
    case 3:
    {
        // Here a missing voice answers 0, while kinds that have no extra data answer -1.
        UObject* Voice = Map->DisplayName ? MenuStringVoice(Map->DisplayName) : nullptr;
        Row.Tag = Voice ? MenuHandleOf(Voice, EMenuHandleKind::Object) : 0;
        break;
    }
    case 7:
    case 10:
        Row.Tag = Map->PictureA;
        Row.Tag2 = Map->PictureB;
        break;
    default: Row.Tag = -1; break;
    }
}

void MapAnswer(FMenuListRow& Row, int32_t Key, int32_t Kind)
{
    MapAnswer(Row, FindMapDescription(GetMenuMapRegistry(), Key), Kind, true);
}

// Text id 8: the selected map; a locked one asked with a nonzero Value
// reads "USE_DEFAULT" (the page keeps its default label).
void SelectedMapAnswer(FMenuListRow& Row, int32_t Kind)
{
    // Without a versus flow no key is looked up, and the null map reads as unknown.
    const FMenuMapDescription* Map =
        VersusMenuFlow::Get() ? FindMapDescription(GetMenuMapRegistry(), GetSelectedMapKey()) : nullptr;
    if (Map && !IsListValueAvailable(1, Map->Key) && Row.Value != 0)
    {
        Row.Text = u"USE_DEFAULT";
        Row.Tag = -1;
        return;
    }
    // The lock cut is off: a locked map asked with Value 0 still gives its voice or pictures,
    // unlike a row of the map list.
    MapAnswer(Row, Map, Kind, false);
}

// Text id 76: a detail of the selected server row, by Value.
void ServerDetail(FMenuManagerBase& Manager, FMenuListRow& Row, int32_t Kind)
{
    VersusMenuFlow* Flow = VersusMenuFlow::Get();
    const int32_t Index = Manager.SelectedServer;
    // SelectedServer is kept apart from the server list, which may have shrunk since, so the index
    // is checked against the current size on each request.
    if (!Flow || Index < 0 || Index >= int32_t(Flow->Servers.size()))
    {
        Row.Text = UnknownServer;
        Row.Tag = 0;
        return;
    }
    const VersusServerRow& Server = Flow->Servers[size_t(Index)];
    // Kept because case 1 reuses the row, and with it Value, for a nested request.
    const int32_t Value = Row.Value;
    switch (Value)
    {
    // A challenge session's map comes from the challenge's definition,
    // which names no map in this build: no map.
    case 0: MapAnswer(Row, GetSessionMode() == 2 ? -1 : Server.MapKey(), Kind); break;
    case 1:
        Row.Value = Server.ChallengeNumber();
        // Goes through the whole provider again with text id 32, so the helper pages get their say
        // and the answer lands in this same row.
        Manager.GetMenuText(&Row, 32, Kind);
        break;
    case 3:
        Row.Text = FString::FromInt(Server.Words[1]);
        Row.Tag = -1;
        break;
    default:
        Row.Text = Server.Name;
        Row.Tag = -1;
        break;
    }
    // Restores the question after case 1 replaced it with the challenge number; otherwise the same
    // row would ask for another detail next time.
    Row.Value = Value;
}

// Index is the row's Value, the same zero-based position that list 2 gives its rows, so a listed
// row can be asked again by its Value while the list stands.
void ServerName(FMenuListRow& Row, int32_t Index)
{
    VersusMenuFlow* Flow = VersusMenuFlow::Get();
    if (!Flow || Index < 0 || Index >= int32_t(Flow->Servers.size()))
    {
        Row.Text = UnknownServer;
        Row.Tag = 0;
        return;
    }
    Row.Text = Flow->Servers[size_t(Index)].Name;
    Row.Tag = -1;
}

// Text ids 16 and 17: a blended category percentage of variant A or B, or
// for kind 10 the overall completion: each half is -1 without a progression
// source, and the source's stat groups are not kept by this build (0).
void SetProgressPercentText(FString& Out, int32_t Kind, int32_t Variant, int32_t Weight)
{
    if (Kind == 10)
    {
        const FMenuMapRegistry* Registry = GetMenuMapRegistry();
        Out = Registry && Registry->HasProgressSource ? u"0 '/." : u"-1 '/.";
        return;
    }
    // Kind here is the row's Value, which picks the category; it isn't the provider's own Kind
    // argument.
    SetPercentText(Out, GetBlendedCategoryPercent(Variant, Kind, float(Weight)));
}

void AddRow(TArray<FMenuListRow>& Rows, int32_t Value, const FString& Text)
{
    FMenuListRow Row;
    Row.Value = Value;
    Row.Text = Text;
    Rows.AddItem(Row);
}
} // namespace

void SetPercentText(FString& Out, float Percent)
{
    const double Value = double(Percent);
    // Beyond this (and NaN) the formatter's own text is kept.
    if (!(std::fabs(Value) < 1e15))
    {
        Out = FString::FromFormat(u"%.0f '/.", Value);
        return;
    }
    // Under the default rounding mode ties go to the even number, as the formatter does: 12.5
    // gives 12 and 13.5 gives 14.
    const double Whole = std::nearbyint(Value);
    constexpr char16_t Suffix[] = u" '/.";
    char16_t Buffer[32];
    // std::size counts the terminator, so the suffix takes 5 places and End is Buffer + 27. The 27
    // places before it hold the at most 15 digits and a sign that the limit above allows.
    char16_t* const End = Buffer + 32 - std::size(Suffix);
    std::copy(std::begin(Suffix), std::end(Suffix), End);
    // The sign is read from the sign bit, not by comparing with zero, so -0.3 rounds to negative
    // zero and reads "-0 '/.", just as the formatter would write it.
    Out = WriteDigitsBefore(End, uint64_t(std::fabs(Whole)), std::signbit(Whole));
}

FString JoinedText(FTextView A, FTextView Separator, FTextView B)
{
    FString Out;
    // The separator is counted and copied even when a neighbour is empty, so an empty A and B
    // around "|" still give "|".
    const int32_t Count = A.Num() + Separator.Num() + B.Num();
    // Returns before any storage is made, so an empty result is a truly empty string and not an
    // array holding a lone terminator.
    if (Count == 0)
        return Out;
    // One more than the characters, for the terminator: "AB", "|" and "C" count 4, take 5 places
    // and end with the zero at index 4.
    Out.AddUninitialized(Count + 1);
    char16_t* Cursor = Out.GetData();
    for (const FTextView Part : {A, Separator, B})
        Cursor = std::copy(Part.begin(), Part.end(), Cursor);
    *Cursor = 0;
    return Out;
}

FString LocalizedMenuText(const char16_t* Name, bool* Found)
{
    // FNAME_Find looks the name up without adding it to the name table. A name never registered
    // comes back as None, and the object search is then skipped.
    const FName Key(Name, FNAME_Find);
    UObject* String =
        Key.IsNone() ? nullptr
                     : UObject::FindObjectByName(UGameString::StaticClass(), ANY_PACKAGE, FName(), FName(), Key, false);
    // Lets callers tell a missing string from one whose text is empty; both return an empty text.
    if (Found)
        *Found = String != nullptr;
    return String ? MenuTextOf(String) : FString();
}

// ---------------------------------------------------------------------------
// Helper texts.

FString FMenuManagerBase::GetSignInStatusText()
{
    switch (GetSignInState())
    {
    case 0: return TextOr(TextNotSignedIn, u"NOT SignedIn");
    case 1: return TextOr(TextSignedInLocally, u"SignedIn LOCALLY");
    case 2: return TextOr(TextSignedInOnline, u"SignedIn ONLINE");
    // Shares the online string with state 2; the two differ only when that string isn't set and
    // the fallback shows.
    case 3: return TextOr(TextSignedInOnline, u"SignedIn NOPRIVILEGE");
    default: return u"Unknown SignIn Status";
    }
}

void FMenuManagerBase::GetSignInErrorText(FString* Out)
{
    if (!Out)
        return;
    // The text is built in layers: a fixed phrase, replaced by the general string, replaced by the
    // one for the error code. Each layer gives way only when the next is found, so Out is never
    // left without a text.
    bool Found = false;
    *Out = LocalizedMenuText(u"Menu_XBLIVE_ERROR_WHILE_SIGNING_IN", &Found);
    if (!Found)
        *Out = u"Unknown error";
    const Live* Layer = Live::Get();
    if (!Layer)
        return;
    // Runs on after a match, which is harmless as the codes are unique.
    for (const FSignInError& Error : SignInErrors)
        if (Error.Code == Layer->Signin.ErrorCode)
        {
            const FString Text = LocalizedMenuText(Error.Name, &Found);
            if (Found)
                *Out = Text;
        }
}

void FMenuManagerBase::GetFriendGameInfoText(FString* Out)
{
    // The online friend list is not in this build: the default stands.
    if (Out)
        *Out = LocalizedMenuText(u"PC_MENU_PLAYER_NO_INFO");
}

FString FMenuManagerBase::GetTeamNameText(int32_t Side)
{
    VersusMenuFlow* Flow = VersusMenuFlow::Get();
    if (!Flow || (Side != 1 && Side != 2))
        return FString();
    // Side 1 owns slots 0 to 2 and side 2 owns slots 3 to 5.
    const int32_t First = Side == 1 ? 0 : 3;
    for (int32_t I = First; I < First + 3; ++I)
        if (const VersusPlayerRecord* Record = Flow->GetSlot(I);
            Record && Record->Identity != 0 && !Record->TeamText.IsEmpty())
            return Record->TeamText;
    return FString();
}

FString FMenuManagerBase::GetPlayerSlotName(int32_t Slot)
{
    // 6 and -1 both stand for the selected slot. The range check comes after this swap because
    // SelectedSlot may itself lie outside 0 to 5.
    if (Slot == 6 || Slot == -1)
        Slot = SelectedSlot;
    const VersusPlayerRecord* Record = Slot >= 0 && Slot <= 5 ? GetPlayerSlot(*this, Slot) : nullptr;
    if (!Record || Record->Identity == 0)
        return FString();
    // Tested before the connecting flags, so a known name shows even while one of those is still
    // set.
    if (Record->Flags & VersusPlayerRecord::FlagNameKnown)
        return Record->Name;
    if (Record->Flags & (VersusPlayerRecord::FlagConnectingB | VersusPlayerRecord::FlagConnectingC |
                         VersusPlayerRecord::FlagConnectingA))
    {
        bool Found = false;
        const FString Text = LocalizedMenuText(u"MENU_XBLIVE_CONNECTING", &Found);
        return Found ? Text : FString(u"???");
    }
    // An occupied slot with neither a known name nor a connecting flag reads empty, the same as a
    // free one.
    return FString();
}

FString FMenuManagerBase::GetTeamSlotName(int32_t Slot)
{
    const VersusPlayerRecord* Record = GetTeamSlot(*this, Slot);
    if (!Record || Record->Identity == 0)
        return FString();
    if (Record->Flags & VersusPlayerRecord::FlagNameKnown)
        return Record->Name;
    if (Record->Flags & (VersusPlayerRecord::FlagConnectingB | VersusPlayerRecord::FlagConnectingC |
                         VersusPlayerRecord::FlagConnectingA))
        return u"???";
    return FString();
}

namespace
{
// One row per entry (values from 1), or the single "no player" row.
template <class TEntry>
void FillPlayerRows(TArray<FMenuListRow>& Rows, const std::vector<TEntry>& Entries)
{
    // The notice row is the only one for an empty list, because the loop below then adds nothing.
    if (Entries.empty())
        AddGameStringRow(Rows, 1, u"PC_MENU_MSG_NO_PLAYER_IN_LIST");
    for (size_t I = 0; I < Entries.size(); ++I)
        AddTextRow(Rows, int32_t(I) + 1, Entries[I].Name);
}
} // namespace

void FMenuManagerBase::FillRecentPlayersList(TArray<FMenuListRow>& Rows)
{
    FillPlayerRows(Rows, RecentPlayers::List());
}

void FMenuManagerBase::FillFriendsList(TArray<FMenuListRow>& Rows)
{
    const LiveOnlineServices* Services = GetLiveServices();
    // The conditional yields a temporary vector, either a copy of the friend entries or an empty
    // one, which lives until the call returns.
    FillPlayerRows(Rows, Services ? Services->Friends.Entries : std::vector<LiveFriendEntry>());
}

// ---------------------------------------------------------------------------
// The text provider.

void FMenuManagerBase::GetMenuText(FMenuListRow* Row, int32_t TextId, int32_t Kind)
{
    if (!Row || TextId < 1 || TextId > 95)
        return;
    // A helper that answers true ends the request, so a case below for an id it handles isn't
    // reached. Check both helpers before adding or changing an id in the switch.
    if (FillMessageText(*this, *Row, TextId))
        return;
    if (GetFriendTeamText(*this, *Row, TextId))
        return;
    switch (TextId)
    {
    case 1: MapAnswer(*Row, Row->Value, Kind); break;
    case 76: ServerDetail(*this, *Row, Kind); break;
    case 8: SelectedMapAnswer(*Row, Kind); break;
    case 2: ServerName(*Row, Row->Value); break;
    case 4:
    {
        const int32_t Slot = FindPlayerSlot(*this, SelectedPlayerB);
        // Slot 6 means the selected slot, as in GetPlayerSlotName.
        Row->Text = GetPlayerSlotName(Slot == 6 ? SelectedSlot : Slot);
        break;
    }
    case 5:
        // Answers through Tag alone: it is cleared when the sign-in state differs from Value, and
        // on a match the row stays as the caller set it.
        if (GetSignInState() != Row->Value)
            Row->Tag = 0;
        break;
    case 6:
    // Id 7 counts from the second side's first slot: Value 1 reads slot 4, while Value 3 becomes
    // 7, which is no slot.
    case 7:
    {
        // Slots past 5 hold no player (and the sum must not overflow).
        const int32_t Slot = TextId == 6 ? Row->Value : Row->Value >= 0 && Row->Value <= 2 ? Row->Value + 3 : 7;
        const FString Name = GetPlayerSlotName(Slot);
        // Checks the range again because Slot still holds the raw request: 6 gave the selected
        // slot's name above but has no record here.
        const VersusPlayerRecord* Record = Slot >= 0 && Slot <= 5 ? GetPlayerSlot(*this, Slot) : nullptr;
        const bool Ready = Record && (Record->Flags2 & VersusPlayerRecord::Flag2Leader);
        const int32_t State = GetPlayerSlotState(*this, Slot);
        // States 0 to 2 show the name alone. Negative states, 3 and 4 add TextStatusA, 5 and 6 add
        // TextStatusB, and anything above 6 reads as unknown.
        if (State <= 2 && State >= 0)
            Row->Text = Name;
        else if (State <= 6)
        {
            const UObject* Status = State <= 4 ? TextStatusA : TextStatusB;
            // Flag2Leader overrides the status: with it set, both status strings give way to the
            // waiting text.
            const FString Second = Ready ? TextOr(TextWaiting, u"En attente") : TextOr(Status, u"");
            Row->Text = JoinedText(Name, u"|", Second);
        }
        else
            Row->Text = JoinedText(Name, u"|", u"UnknownStatus");
        break;
    }
    case 9:
        // Clears the text instead of skipping it, so a reused row doesn't keep its last match
        // type.
        if (GetNetworkMode() != 2)
            Row->Text = FString();
        else if (GetMatchType() == 2)
            Row->Text = TextOr(TextRanking, u"RANKING");
        else
            Row->Text = TextOr(TextStandard, u"STANDARD");
        break;
    case 10: Row->Text = GetTeamSlotName(Row->Value); break;
    case 15:
        SetIntText(Row->Text, GetMedalCount(Row->Value));
        Row->Tag = -1;
        break;
    case 21:
    case 22:
        SetIntText(Row->Text, TextId == 21 ? CountCompletedChallenges() : GetNextUnlockLevel());
        Row->Tag = -1;
        break;
    case 18:
        SetIntText(Row->Text, GetProfileCountB());
        Row->Tag = -1;
        break;
    case 51:
    case 52:
    case 53:
    case 54:
    case 55:
    case 56:
    case 57:
    case 58:
        // The ids run in column order: 51 reads column 0 and 58 reads column 7.
        SetIntText(Row->Text, GetSlotScoreColumn(Row->Value, TextId - 51));
        Row->Tag = -1;
        break;
    case 89:
    case 90:
        // The order is reversed here: id 89 asks for 1 and id 90 for 0.
        SetIntText(Row->Text, GetSideTotal(TextId == 89 ? 1 : 0, Row->Value));
        Row->Tag = -1;
        break;
    case 91:
    case 92:
        SetIntText(Row->Text, GetScoreSheetValue(*this, Row->Value, TextId == 91 ? 1 : 2));
        Row->Tag = -1;
        break;
    case 16:
    case 17:
        // Id 16 is variant 0 and id 17 is variant 1. The row supplies both the category and the
        // blend weight.
        SetProgressPercentText(Row->Text, Row->Value, TextId - 16, Row->Weight);
        Row->Tag = -1;
        break;
    case 20:
        Row->Text = GetAchievementText(*this, Row->Value, 2);
        Row->Tag = GetAchievementValue(*this, Row->Value);
        break;
    case 59:
    case 60:
    // Each id picks one text of the same achievement: 59 takes 4, 60 takes 1 and 69 takes 3,
    // beside the 2 that id 20 uses.
    case 69: Row->Text = GetAchievementText(*this, Row->Value, TextId == 59 ? 4 : TextId == 60 ? 1 : 3); break;
    case 31: Row->Text = GetChallengeName(*this, Row->Value, 0); break;
    case 32: Row->Text = GetChallengeTitle(*this); break;
    case 33: Row->Text = GetChallengeDescription(*this); break;
    case 34:
        Row->Text =
            HasChallengeMedalType(*this, Row->Value) ? IntText(GetChallengeScore(*this, Row->Value)) : FString();
        break;
    case 30:
    {
        // -1 asks for the reason of the popup now held by the manager; other values are error
        // codes themselves.
        const int32_t Code = Row->Value == -1 ? PopupReason : Row->Value;
        Row->Text = MenuTextOf(GetErrorText(Code));
        break;
    }
    case 46: SetIntText(Row->Text, 0); break;
    // The current challenge's record as this machine knows it; Value asks
    // for the lobby's players to count too.
    case 47:
    {
        const int32_t Record = GetChallengeRecordValue(Row->Value);
        // Zero counts as no record, so it reads "-" just like a negative value.
        Row->Text = Record < 1 ? FString(u"-") : IntText(Record);
        break;
    }
    case 48: Row->Text = GetChallengeRecordHolder(*this, Row->Value); break;
    case 61:
        Row->Text = GetPlayerDisplayName();
        Row->Tag = -1;
        break;
    case 62:
        Row->Text = GetAccountName();
        Row->Tag = -1;
        break;
    case 66:
        Row->Text = GetProfileErrorText(*this);
        Row->Tag = -1;
        break;
    case 68:
    {
        const Live* Layer = Live::Get();
        Row->Text = Layer ? FString(Layer->Signin.AccountName) : FString();
        break;
    }
    case 77:
    case 78:
    {
        // The menus keep no progress snapshot in this build: not valid.
        const float None[3] = {};
        // Both ids give the same answer, as TextId isn't passed on.
        SetPercentText(Row->Text, GetCategoryPercent(None, false, Row->Value));
        Row->Tag = -1;
        break;
    }
    case 82:
    case 83:
        // Turns ids 82 and 83 into sides 1 and 2, the only ones GetTeamNameText accepts.
        Row->Text = GetTeamNameText(TextId - 81);
        Row->Tag = -1;
        break;
    case 87:
        GetSignInErrorText(&Row->Text);
        Row->Tag = -1;
        break;
    case 88:
        GetFriendGameInfoText(&Row->Text);
        Row->Tag = -1;
        break;
    case 93:
        Row->Text = GetScoreSignText(Row->Value);
        Row->Tag = -1;
        break;
    case 95:
        Row->Text = IsDemoMode() ? LocalizedMenuText(u"Menu_ALL_DEMO_FIRST_PAGE")
                                 : JoinedText(LocalizedMenuText(u"Menu_XBLIVE_VERSION_NUMBER"), u" 1.02", u"");
        break;
    // No second slot list is kept beside the lobby's six slots: empty.
    case 70: Row->Text = FString(); break;
    case 81: Row->Text = GetVideoConfirmText(*this); break;
    case 50: Row->Text = GetSlotName(Row->Value); break;
    case 49:
        Row->Text = GetNewAchievementText();
        Row->Tag = GetNewAchievementValue();
        break;
    // An id without a case leaves the row untouched, so the caller's text and tags stand.
    default: break;
    }
}

// ---------------------------------------------------------------------------
// The list provider.

void FMenuManagerBase::GetMenuList(TArray<FMenuListRow>* Rows, int32_t ListId, int32_t Kind)
{
    if (!Rows || ListId < 1 || ListId > 86)
        return;
    // As with the texts, a list the helper answers never reaches the switch. Rows isn't emptied
    // here, and the cases that add rows directly append to what the caller passed.
    if (GetFriendTeamList(*this, *Rows, ListId))
        return;
    switch (ListId)
    {
    case 1:
    {
        // Asking for this list has a side effect, as it has for list 2: the chat history is reset,
        // so it isn't a plain read.
        ResetChatHistory(ChatHistory);
        const FMenuMapRegistry* Registry = GetMenuMapRegistry();
        // Missing entries are skipped, so there can be fewer rows than maps. Each row's Value is
        // the map's key, which text id 1 takes to look the map up again.
        for (int32_t I = 0, Count = GetMenuMapCount(Registry); I < Count; ++I)
            if (const FMenuMapDescription* Map = GetMenuMap(I, Registry))
            {
                FMenuListRow Row;
                Row.Value = Map->Key;
                // Locked maps stay in the list, but with their name only.
                MapAnswer(Row, Map, Kind, true);
                Rows->AddItem(Row);
            }
        break;
    }
    case 18:
    {
        const FMenuMapRegistry* Registry = GetMenuMapRegistry();
        // Worked out once, because every map row shows the same count; without a progress source
        // it is -1.
        const FString Count = FString::FromInt(Registry && Registry->HasProgressSource ? GetProfileCountB() : -1);
        for (int32_t I = 0, Maps = GetMenuMapCount(Registry); I < Maps; ++I)
            if (const FMenuMapDescription* Map = GetMenuMap(I, Registry))
                AddRow(*Rows, Map->Key, Count);
        break;
    }
    case 41: FillProfileOptionRows(*Rows); break;
    case 42: FillAccountOptionRows(*Rows); break;
    case 43: FillProfileRows(*Rows); break;
    case 45: FillSoundOptionRows(*Rows); break;
    case 72: AddGameStringRow(*Rows, 4, u"PC_MENU_OPTION_MOUSE_SENSITIVITY"); break;
    case 73: AddGameStringRow(*Rows, 6, u"PC_MENU_VIDEO_SHADOW_QUALITY"); break;
    case 79: FillVolumeRows(*Rows); break;
    case 71: FillChatRows(*Rows, *this); break;
    case 29: FillBindingRows(*this, *Rows, 1); break;
    case 35: FillBindingRows(*this, *Rows, 2); break;
    case 36: FillBindingRows(*this, *Rows, 3); break;
    case 37: FillBindingRows(*this, *Rows, 4); break;
    case 40: FillVideoRows(*Rows); break;
    case 44: FillVideoCheckRows(*Rows); break;
    case 67: FillVideoDetailRows(*Rows); break;
    case 86: FillResolutionRows(*this, *Rows); break;
    case 2:
        ResetChatHistory(ChatHistory);
        // Without a versus flow the list stays empty. Value is the server's index, as text id 2
        // expects.
        if (VersusMenuFlow* Flow = VersusMenuFlow::Get())
            for (size_t I = 0; I < Flow->Servers.size(); ++I)
                AddRow(*Rows, int32_t(I), Flow->Servers[I].Name);
        break;
    case 38: FillRecentPlayersList(*Rows); break;
    case 39: FillFriendsList(*Rows); break;
    case 63:
    case 65:
        for (int32_t I = 0; I < BoardRows; ++I)
        {
            // Lists 63 and 65 differ only in the column read. All ten rows are added even for a
            // short board, with negative values shown as "-".
            const int32_t Value = ListId == 63 ? GetBoardRowRank(*this, I) : GetBoardRowScore(*this, I);
            AddRow(*Rows, I, Value < 0 ? FString(u"-") : FString::FromInt(Value));
        }
        break;
    case 64:
        for (int32_t I = 0; I < BoardRows; ++I)
            AddRow(*Rows, I, GetBoardRowName(*this, I));
        break;
    case 50:
        // The bound is read once, before the loop. If the free slot is 3, rows 0, 1 and 2 are
        // listed, and text id 50 takes the same numbers.
        for (int32_t I = 0, Free = FindFreeSlot(); I < Free; ++I)
            AddRow(*Rows, I, GetSlotName(I));
        break;
    // Lists of glue pages this build does not have yet: no rows.
    default: break;
    }
}
