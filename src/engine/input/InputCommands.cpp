// The input's console commands, key names and the binding strings written
// from the player profile's action table.

#include "core/CommandParse.h"
#include "core/Localize.h"
#include "core/LogOutput.h"
#include "engine/Engine.h"
#include "engine/EngineServices.h"
#include "engine/LevelRecords.h"
#include "engine/input/Input.h"
#include "engine/input/InputBindings.h"
#include "engine/input/InputReflection.h"
#include "engine/input/PlayerProfile.h"
#include "object/objects/Class.h"
#include "object/objects/Property.h"
#include "object/script/ScriptEvents.h"
#include "object/startup/GameString.h"
#include "platform/win32/Text.h"

#include <cmath>
#include <cstring>

namespace
{

// Size in characters of the key name buffers, terminator included, so a name read into one keeps
// at most 255 characters.
constexpr int32_t KeyTextCapacity = 256;

// Pairs a key code with the escape text that KeyDisplayName hands out in place of a name.
struct FKeyIcon
{
    int32_t Key;
    const char16_t* Text;
};

// Keys the canvas draws as pictures.
constexpr FKeyIcon KeyIcons[] = {
    {1, u"\\Zl"},  {2, u"\\Zr"},  {4, u"\\Zm"},  {5, u"\\Zx"},  {6, u"\\Zy"},   {8, u"\\Z2"},   {13, u"\\Z1"},
    {16, u"\\Z4"}, {17, u"\\Z3"}, {18, u"\\Z6"}, {46, u"\\Z5"}, {236, u"\\Zu"}, {237, u"\\Zd"},
};

// Keys whose display name is a localized text of section "KeyNames".
bool HasLocalizedName(int32_t Key)
{
    // Code 46 is cut out of the 32 to 47 range because it has an icon, which KeyDisplayName looks
    // for first. Codes rejected here get their text from the viewport.
    return Key == 9 || Key == 19 || Key == 20 || Key == 27 || (Key >= 32 && Key <= 47 && Key != 46) ||
           (Key >= 96 && Key <= 111) || Key == 144 || (Key >= 200 && Key <= 215) || (Key >= 228 && Key <= 235) ||
           (Key >= 240 && Key <= 243);
}

const char16_t* SkipBlanks(const char16_t* Text)
{
    while (*Text == u' ' || *Text == u'\t')
        ++Text;
    return Text;
}

// The text of a game-string object: its first text member.
bool GameStringText(UObject* Object, FString& Out)
{
    if (!Object || !Object->GetClass())
        return false;
    // The first string property in iteration order wins. One without an address is passed over,
    // and Out stays untouched when none is found.
    for (FPropertyIterator It(Object->GetClass()); It; ++It)
        if (It->IsA(UStrProperty::StaticClass()))
            if (uint8_t* Value = MemberAddressOf(Object, *It))
            {
                Out = ValueAt<FString>(Value);
                return true;
            }
    return false;
}

FString Bracketed(const FString& Text, bool Brackets)
{
    return Brackets ? FString::FromFormat(u"[%s]", *Text) : Text;
}

// The console's stick-as-buttons step: a press on the side the stick is
// pushed to, a release of the other side, both released in the dead zone.
// False when a key of the other axis holds the stick (the command ends).
bool StickStep(UInput& Input, bool Horizontal, const FAxisButtonsParams& P, FLogOutput& Output)
{
    // A nonzero latch means the key is held by an earlier synthetic press. This step only reads
    // the latches, and they decide whether a press or release is sent at all.
    auto Latched = [&Input](int32_t Key) { return Input.AxisButtonLatch[AxisButtonLatchIndex(Key)] != 0; };
    auto Release = [&](int32_t Key)
    {
        if (Latched(Key))
            Input.PressSyntheticKey(Key, false, Output);
    };
    const int32_t Negative = Horizontal ? InputKey::StickLeft : InputKey::StickUp;
    const int32_t Positive = Horizontal ? InputKey::StickRight : InputKey::StickDown;
    const int32_t OtherA = Horizontal ? InputKey::StickUp : InputKey::StickRight;
    const int32_t OtherB = Horizontal ? InputKey::StickDown : InputKey::StickLeft;
    const float V = P.Value, D = P.DeadZone;
    // The horizontal axis tests its positive side first, the vertical its negative side.
    int32_t Side = 0;
    // The dead zone includes both its edges: with D = 0.25, a V of 0.25 or -0.25 gives 0, 0.3
    // gives 1 and -0.3 gives -1. The test order shows only with a negative D: at V = 0 and D =
    // -0.1 the horizontal axis gives 1, the vertical -1.
    if (Horizontal)
        Side = V - D > 0.0f ? 1 : (V + D >= 0.0f ? 0 : -1);
    else
        Side = V + D < 0.0f ? -1 : (V - D <= 0.0f ? 0 : 1);
    // Comes before the check of the other axis, so a centred stick can release its keys even while
    // the other axis holds one.
    if (Side == 0)
    {
        Release(Negative);
        Release(Positive);
        return true;
    }
    // Leaves before any event is sent, so the latches of this axis stay as they were.
    if (Latched(OtherA) || Latched(OtherB))
        return false;
    const int32_t Pressed = Side < 0 ? Negative : Positive;
    // The limit matters only for the first press: with V = 0.5 and SPEEDBASE 1, a limit of 0.4
    // lets the key go down and 0.5 does not. Once latched, the key is kept when the value sinks
    // below the limit, until the stick enters the dead zone or changes sides.
    if (!Latched(Pressed) && std::fabs(V * P.SpeedBase) > P.Limit)
        Input.PressSyntheticKey(Pressed, true, Output);
    // Runs even when the limit held back the press, so a stick thrown from one side to the other
    // does not leave the old key held.
    Release(Side < 0 ? Positive : Negative);
    return true;
}

// The rows tried last on what a command leaves: "QUALITY", "SAY",
// "TEAMSAY" and "ARG". They never stop the command chain.
int32_t ExecTrailingCommands(UInput& Input, const char16_t* Str)
{
    if (TryConsumeCommand(u"QUALITY", Str))
    {
        // The command counts as consumed even when there is no voice chat to receive the bit rate.
        if (GEngineServices.VoiceChat)
            GEngineServices.VoiceChat->SetEncoderBitRate(ParseDecimalInt(Str));
        return 0;
    }
    for (const bool Team : {false, true})
    {
        if (!TryConsumeCommand(Team ? u"TEAMSAY" : u"SAY", Str))
            continue;
        // Leading blanks are dropped so that a message of blanks alone counts as empty and is not
        // sent.
        const FString Message(SkipBlanks(Str));
        UPlayerProfile* Profile = GetCurrentPlayerProfile();
        UObject* Player = Input.GetViewportActor();
        if (Message.IsEmpty() || !Profile || !Player)
            return 0;
        // Stays -1 for SAY. For TEAMSAY a missing team record or index drops the message, because
        // sending it with -1 would make it look like a plain SAY.
        int32_t TeamIndex = -1;
        if (Team)
        {
            UObject* TeamRecord = ReadObjectMember(ReadObjectMember(Player, u"PlayerReplicationInfo"), u"Team");
            if (!TeamRecord || !ReadIntMember(TeamRecord, u"TeamIndex", TeamIndex))
                return 0;
        }
        // For a player shown as Ann, "hi" becomes "Ann (team): hi" or "Ann : hi".
        const FString Text =
            FString::FromFormat(Team ? u"%s (team): %s" : u"%s : %s", *Profile->GetDisplayName(), *Message);
        FScriptEventCall Event(ReadObjectMember(Player, u"MessageManager"), FName(u"SimpleStringToTeam"));
        // The arguments are positional: text, team index, the integer 7, then the float 5.0. Their
        // order has to match the parameters of the script event.
        Event.Add(Text).Add(FScriptEventValue(TeamIndex)).Add(FScriptEventValue(int32_t(7)));
        Event.Add(FScriptEventValue(5.0f)).Call();
        return 0;
    }
    if (TryConsumeCommand(u"ARG", Str) && Input.Viewport)
        Input.Viewport->StartForceFeedback(0, 100, 1);
    return 0;
}

} // namespace

// ---------------------------------------------------------------------------
// Key names.

FString UInput::KeyShortName(int32_t Key)
{
    if (Key < 0 || Key >= InputKeyCount)
        return FString();
    const FString Name = KeyNameOf(KeyEnum, Key).ToString();
    // Drops the first three characters of the enum name, so a name of eight characters keeps its
    // last five. Three or fewer leave an empty text.
    return Name.Len() > 3 ? Name.Suffix(Name.Len() - 3) : FString();
}

// Tries the icon, then the localized text or the viewport's key name, and falls back to the short
// name. A code out of range gives an empty text.
void UInput::KeyDisplayName(int32_t Key, FString& Out)
{
    Out.Empty();
    if (Key < 0 || Key >= InputKeyCount)
        return;
    for (const FKeyIcon& Icon : KeyIcons)
        if (Icon.Key == Key)
        {
            // Returns before the upper-casing below, which would turn "\Zl" into "\ZL", a
            // different escape.
            Out = Icon.Text;
            return;
        }
    const FString Short = KeyShortName(Key);
    if (HasLocalizedName(Key))
        Out = LookupLocalizedText(nullptr, *Short, u"KeyNames", u"Engine");
    else if (Viewport)
        Viewport->GetKeyNameText(Key, Out);
    else
        Out = u"UNKNOWN";
    // "UNKNOWN" from whichever source above means no name was found. Without a viewport, this is
    // how a key that is not localized ends up with its short name.
    if (Out.MatchesTextNoCase(u"UNKNOWN"))
        Out = Short;
    Out = Out.UpperCased();
}

// Returns 1 and sets Key on a match. Otherwise it returns 0 and leaves Key alone, so callers must
// test the result before using Key as an index.
int32_t UInput::LookupKey(const char16_t* Text, int32_t& Key)
{
    if (!Text)
        return 0;
    char16_t Name[KeyTextCapacity];
    size_t Length = 0;
    while (Text[Length] && Length < KeyTextCapacity - 1)
    {
        Name[Length] = Text[Length];
        ++Length;
    }
    Name[Length] = 0;
    // Works on the local copy, so the caller's text is not altered.
    ExtractIndexMarker(Name);
    // FNAME_Find only looks the name up, so mistyped key names add nothing to the name table. An
    // unregistered name comes back as None, hence the extra test that still lets a literal "None"
    // through.
    const FName Found(Name, FNAME_Find);
    if (Found.IsNone() && plat::TextCompareNoCase(Name, u"None") != 0)
        return 0;
    for (int32_t Code = 0; Code < InputKeyCount; ++Code)
        if (KeyNameOf(KeyEnum, Code) == Found)
        {
            Key = Code;
            return 1;
        }
    return 0;
}

// ---------------------------------------------------------------------------
// Profile bindings and key escapes.

void UInput::GetBoundKeyText(FString& Out, char16_t Code, char16_t Next, bool Brackets)
{
    if (Code == u'\\')
    {
        Out = u"\\";
        return;
    }
    // A Next of 'l' gives "\Zl", the same form as the entries of KeyIcons. Since this returns
    // first, an action whose letter is 'Z' is never reached below.
    if (Code == u'Z')
    {
        const char16_t Escape[3] = {u'\\', Next, 0};
        Out = Escape;
        return;
    }
    if (UPlayerProfile* Profile = GetCurrentPlayerProfile())
    {
        // Every value other than 1 selects column 0, which keeps the index within the two columns
        // used.
        const int32_t Column = Profile->KeyColumn == 1 ? 1 : 0;
        for (const FProfileActionBinding& Entry : Profile->ActionBindings)
        {
            if (Entry.Letter.Len() != 1 || Entry.Letter[0] != Code)
                continue;
            int32_t Key = 0;
            // An entry without a usable key does not end the search, as a later entry may carry
            // the same letter.
            if (!LookupKey(*Entry.Keys[Column], Key))
                continue;
            FString Name;
            KeyDisplayName(Key, Name);
            Out = Bracketed(Name, Brackets);
            return;
        }
    }
    FString NoKey;
    const FName NoKeyName(u"PC_MENU_BIND_NOKEY", FNAME_Find);
    UObject* GameString = NoKeyName.IsNone() ? nullptr
                                             : UObject::FindObjectByName(UGameString::StaticClass(), ANY_PACKAGE,
                                                                         FName(), FName(), NoKeyName, false);
    if (GameString && GameStringText(GameString, NoKey))
    {
        Out = Bracketed(NoKey, Brackets);
        return;
    }
    // Last resort, bracketed whatever Brackets says: 'J' gives "[no Key for /J]".
    Out = FString::FromFormat(u"[no Key for /%c]", Code);
}

void UInput::ApplyProfileBindings()
{
    UPlayerProfile* Profile = GetCurrentPlayerProfile();
    // A profile without an action table keeps the configured strings: it
    // would otherwise leave every key unbound.
    if (Profile && Profile->ActionBindings.Num() > 0)
    {
        // Clearing comes first because the loop below appends. Keys that no entry names end up
        // unbound.
        for (FString& Binding : KeyBindings)
            Binding.Empty();
        const int32_t Column = Profile->KeyColumn == 1 ? 1 : 0;
        for (const FProfileActionBinding& Entry : Profile->ActionBindings)
        {
            if (Entry.ConflictGroup == ConflictGroup_NoBinding)
                continue;
            // The chosen column and JoyKey are both bound, so one action can sit on two keys.
            for (const FString* KeyName : {&Entry.Keys[Column], &Entry.JoyKey})
            {
                int32_t Key = 0;
                if (KeyName->IsEmpty() || !LookupKey(**KeyName, Key))
                    continue;
                // Actions sharing a key are joined in table order with the separator of binding
                // strings: "Jump" followed by "Use" becomes "Jump | Use".
                if (KeyBindings[Key].IsEmpty())
                    KeyBindings[Key] = Entry.Command;
                else
                    KeyBindings[Key] = KeyBindings[Key] + u" | " + Entry.Command;
            }
        }
    }
    // Has to follow the loop, which settles the strings, and also runs when the configured strings
    // were kept.
    RebuildBindings();
}

void UInput::ApplyCurrentProfile()
{
    UPlayerProfile* Profile = GetCurrentPlayerProfile();
    if (!Profile)
        return;
    // Loading comes first because ApplyProfileBindings reads the action table of the same profile.
    Profile->LoadCurrentProfile();
    ApplyProfileBindings();
}

// ---------------------------------------------------------------------------
// Console commands.

int32_t UInput::ExecInputCommand(const char16_t* Command, FLogOutput& Output)
{
    if (!Command)
        return 0;
    const char16_t* Str = Command;
    if (TryConsumeCommand(u"MODIFYBINDING", Str))
    {
        char16_t KeyName[KeyTextCapacity];
        if (ReadNextToken(Str, KeyName, KeyTextCapacity, false))
        {
            const FName Name(KeyName, FNAME_Find);
            // Compares whole enum names, and a name that was never registered skips the loop. The
            // command is consumed even if no key matched.
            for (int32_t Key = InputKey::LeftMouse; !Name.IsNone() && Key <= InputKey::OEMClear; ++Key)
                if (KeyNameOf(KeyEnum, Key) == Name)
                {
                    for (FInputBinding* Binding : KeyBindingObjects[Key])
                        Binding->Modify(SkipBlanks(Str));
                    break;
                }
        }
        return 1;
    }
    // Does not return: what follows the word is still offered to the commands below.
    if (TryConsumeCommand(u"INVERTAXIS", Str))
        for (const int32_t Key : {InputKey::JoyR, InputKey::JoyU})
            for (FInputBinding* Binding : KeyBindingObjects[Key])
                Binding->Modify(u"INVERTAXIS");

    for (const bool Horizontal : {false, true})
        if (TryConsumeCommand(Horizontal ? u"HAXISBUTTONS" : u"VAXISBUTTONS", Str))
            return StickStep(*this, Horizontal, ReadAxisButtonsParams(Str), Output) ? ExecTrailingCommands(*this, Str)
                                                                                    : 0;
    // A key pressed or released the way the viewport's devices report one:
    // what drives a client without a keyboard (typed lines, command files).
    for (const bool Down : {true, false})
        if (TryConsumeCommand(Down ? u"KEYDOWN" : u"KEYUP", Str))
        {
            char16_t KeyName[KeyTextCapacity] = {};
            int32_t Key = 0;
            // Code 0 is refused even when its name is found. The buffer starts zeroed so that the
            // message can print it when no token was read.
            if (!ReadNextToken(Str, KeyName, KeyTextCapacity, false) || !LookupKey(KeyName, Key) || Key <= 0)
            {
                FLogOutput::WriteFormatted(&Output, u"Input: no key named '%s'", KeyName);
                return 1;
            }
            // Sent through the engine's InputEvent instead of straight to this input, so it takes
            // the path of a device event. Without an engine to reach, the command is consumed with
            // no effect.
            if (Viewport && Viewport->Client && Viewport->Client->Engine)
                Viewport->Client->Engine->InputEvent(Viewport, 0, Key,
                                                     Down ? InputEventKind::Press : InputEventKind::Release, 0.0f);
            return 1;
        }
    if (TryConsumeCommand(u"KEYNAME", Str))
    {
        FLogOutput::WriteLine(&Output, KeyShortName(ParseDecimalInt(Str)));
        return 1;
    }
    if (TryConsumeCommand(u"LOCALIZEDKEYNAME", Str))
    {
        FString Name;
        KeyDisplayName(ParseDecimalInt(Str), Name);
        FLogOutput::WriteLine(&Output, Name);
        return 1;
    }
    if (TryConsumeCommand(u"KEYBINDING", Str))
    {
        char16_t KeyName[KeyTextCapacity];
        int32_t Key = 0;
        // The order of the tests matters: Key is a valid index only after LookupKey succeeds. An
        // unknown or unbound key prints nothing.
        if (ReadNextToken(Str, KeyName, KeyTextCapacity, false) && LookupKey(KeyName, Key) &&
            !KeyBindings[Key].IsEmpty())
            FLogOutput::WriteLine(&Output, KeyBindings[Key]);
        return 1;
    }
    if (TryConsumeCommand(u"PLAYERNAME", Str))
    {
        // The whole rest is the name; nothing of it runs as a further command.
        UPlayerProfile* Profile = GetCurrentPlayerProfile();
        // A name the profile does not accept is neither written to file nor shown to other code
        // through the replication info.
        if (Profile && Profile->SetStoredPlayerName(FString(Str)))
        {
            Profile->WriteProfileFile();
            if (UObject* Info = ReadObjectMember(GetViewportActor(), u"PlayerReplicationInfo"))
                if (FString* Name = TextMember(Info, u"PlayerName"))
                    *Name = Profile->PlayerName;
        }
        return 0;
    }
    return ExecTrailingCommands(*this, Str);
}
