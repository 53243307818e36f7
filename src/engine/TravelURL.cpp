// Travel URLs: parsing relative to a base, options, printing and the
// defaults of section "URL".

#include "engine/TravelURL.h"

#include "core/SerializeTypes.h"
#include "core/SettingsStore.h"
#include "platform/win32/Text.h"

#include <cstring>

namespace
{

// Turns a travel text into protocol, host, port, map, options and portal, and prints such a URL
// back as text. StaticInit fills the shared defaults below, which the constructors,
// IsLocalInternal and ToString read on each call, so it has to run before URLs are built. Parse
// starts from those defaults, lays the base over them as the travel type asks, then cuts a private
// copy of the text into pieces: options and portal first, then protocol, host and port, and last
// the map. A rejected text ends as the default URL with Valid = 0.
FTravelURLDefaults GURLDefaults;

// Options a partial travel does not carry over: they only make sense once.
constexpr const char16_t* OneShotOptions[] = {u"PUSH", u"POP", u"PEER", u"LOAD", u"QUIET"};

// Options that say who the player is; an absolute travel to a local map keeps them.
constexpr const char16_t* IdentityOptions[] = {u"Name=", u"Team=",  u"Class=",        u"Skin=",
                                               u"Face=", u"Voice=", u"OverrideClass="};

bool IsAsciiAlnum(char16_t C)
{
    return (C >= u'0' && C <= u'9') || (C >= u'a' && C <= u'z') || (C >= u'A' && C <= u'Z');
}

// Compares only as many characters as Prefix has, so an empty prefix matches every text.
bool BeginsWithNoCase(const char16_t* Text, const char16_t* Prefix)
{
    const size_t Length = plat::TextLength(Prefix);
    return plat::TextCompareNoCase(Text, Prefix, Length) == 0;
}

bool HasBlank(const FString& Text)
{
    for (const char16_t* C = Text.CharsOrEmpty(); *C; ++C)
        if (*C == u' ')
            return true;
    return false;
}

// Index of the first C in Text, or -1.
int32_t IndexOf(const char16_t* Text, char16_t C)
{
    for (int32_t I = 0; Text[I]; ++I)
        if (Text[I] == C)
            return I;
    return -1;
}

// True when the characters at Text are the extension (case-insensitive over
// its length) and what follows is not an ASCII letter or digit.
bool IsExtensionAt(const char16_t* Text, const FString& Extension)
{
    const int32_t Length = Extension.Len();
    if (plat::TextCompareNoCase(Text, Extension.CharsOrEmpty(), size_t(Length)) != 0)
        return false;
    // The comparison stopped at a zero of Text only when both ended together.
    for (int32_t I = 0; I < Length; ++I)
        if (!Text[I])
            return false;
    // With extension "unr", "unr" matches but "unrated" does not, because the letter after it
    // continues the word. That keeps a host such as "my.unrated" from passing for a map file.
    return !IsAsciiAlnum(Text[Length]);
}

// The key of an option for replacement: up to and including its first '=';
// the whole text, terminator included, when it has none.
size_t OptionKeyLength(const char16_t* Text)
{
    // "Name=Bob" gives 5, so any "Name=" option matches. "LOAD" also gives 5, its terminator
    // included, so it matches "LOAD" but not "LOADED".
    const int32_t Equals = IndexOf(Text, u'=');
    return Equals >= 0 ? size_t(Equals) + 1 : plat::TextLength(Text) + 1;
}

} // namespace

FTravelURLDefaults& FTravelURL::Defaults()
{
    return GURLDefaults;
}

void FTravelURL::StaticInit()
{
    FTravelURLDefaults& D = GURLDefaults;
    // Clears what an earlier call left, so absent keys end up empty even on a second start.
    D = FTravelURLDefaults();
    if (!GSettingsStore)
        return;
    struct
    {
        const char16_t* Key;
        FString* Value;
    } const Texts[] = {
        {u"Protocol", &D.Protocol}, {u"ProtocolDescription", &D.ProtocolDescription},
        {u"Name", &D.Name},         {u"Map", &D.Map},
        {u"LocalMap", &D.LocalMap}, {u"Host", &D.Host},
        {u"Portal", &D.Portal},     {u"MapExt", &D.MapExt},
        {u"SaveExt", &D.SaveExt},
    };
    // An absent key reads as null and leaves its field as it was reset above.
    for (const auto& Entry : Texts)
        if (const char16_t* Value = GSettingsStore->ReadText(u"URL", Entry.Key))
            *Entry.Value = Value;
    GSettingsStore->ReadInt(u"URL", u"Port", D.Port);
}

void FTravelURL::StaticExit()
{
    GURLDefaults = FTravelURLDefaults();
}

FTravelURL::FTravelURL(const char16_t* MapText)
{
    ResetToDefaults(MapText);
}

FTravelURL::FTravelURL(const FTravelURL* Base, const char16_t* Text, int32_t TravelType)
{
    Parse(Base, Text, TravelType);
}

void FTravelURL::ResetToDefaults(const char16_t* MapText)
{
    const FTravelURLDefaults& D = GURLDefaults;
    Protocol = D.Protocol;
    Host = D.Host;
    Port = D.Port;
    // Only null selects the default map; an empty text gives an empty map.
    Map = MapText ? FString(MapText) : D.Map;
    Op.Empty();
    Portal = D.Portal;
    // Marks the URL valid, so a caller that rejects a text has to clear Valid after this call.
    Valid = 1;
}

void FTravelURL::Parse(const FTravelURL* Base, const char16_t* Text, int32_t TravelType)
{
    const FTravelURLDefaults& D = GURLDefaults;
    ResetToDefaults(nullptr);

    // The parser writes terminators into this copy, so the caller's text stays unchanged. The
    // extra element holds the terminator of a text cut at 1024 characters.
    char16_t Work[TravelURLTextChars + 1];
    int32_t Length = 0;
    if (Text)
        while (Length < TravelURLTextChars && Text[Length])
        {
            Work[Length] = Text[Length];
            ++Length;
        }
    Work[Length] = 0;

    if (Base && TravelType == TRAVEL_Relative)
    {
        Protocol = Base->Protocol;
        Host = Base->Host;
        Map = Base->Map;
        Portal = Base->Portal;
        Port = Base->Port;
    }
    // Runs before the text's own options are read, so that those can replace inherited ones with
    // the same key.
    if (Base && (TravelType == TRAVEL_Partial || TravelType == TRAVEL_Relative))
        for (const FString& Option : Base->Op)
        {
            bool OneShot = false;
            for (const char16_t* Word : OneShotOptions)
                OneShot = OneShot || Option.MatchesTextNoCase(Word);
            if (!OneShot)
                Op.AddItem(Option);
        }

    bool Invalid = false;
    bool HostFound = false;
    bool MapFound = false;
    char16_t* Cursor = Work;
    while (*Cursor == u' ')
        ++Cursor;

    // Options and portal, each segment running to the next '?' or '#'.
    char16_t* Delimiter = Cursor;
    // Options and portal are split off before anything else, so a dot, colon or slash inside them
    // is not taken for part of a host or port. "Level?Name=Bob#Start" leaves "Level" at Cursor,
    // option "Name=Bob" and portal "Start".
    while (*Delimiter && *Delimiter != u'?' && *Delimiter != u'#')
        ++Delimiter;
    if (*Delimiter)
    {
        // Remembers which delimiter opened the segment, since the next line overwrites it with the
        // terminator.
        char16_t Kind = *Delimiter;
        *Delimiter = 0;
        char16_t* Segment = Delimiter + 1;
        for (;;)
        {
            char16_t* End = Segment;
            while (*End && *End != u'?' && *End != u'#')
                ++End;
            const char16_t Next = *End;
            *End = 0;
            // A single blank in an option or portal rejects the whole text.
            if (IndexOf(Segment, u' ') >= 0)
            {
                Invalid = true;
                break;
            }
            if (Kind == u'?')
                AddOption(Segment);
            else
                Portal = Segment;
            if (!Next)
                break;
            Kind = Next;
            Segment = End + 1;
        }
    }

    bool DrivePath = false;
    // One character before a colon is a drive letter; a protocol needs at least two, see below.
    if (!Invalid && plat::TextLength(Cursor) > 2 && Cursor[1] == u':')
    {
        // "C:\Maps\Level.unr": a local file.
        Protocol = D.Protocol;
        Host = D.Host;
        Portal = D.Portal;
        Map = Cursor;
        Host = FString();
        // Moves to the terminator so that the map step further down finds nothing left and keeps
        // this path.
        Cursor += plat::TextLength(Cursor);
        HostFound = MapFound = true;
        DrivePath = true;
    }

    if (!Invalid && !DrivePath)
    {
        const int32_t Colon = IndexOf(Cursor, u':');
        const int32_t Dot = IndexOf(Cursor, u'.');
        // The colon ends a protocol only when no dot precedes it. In "host.net:7777" the dot is at
        // 4 and the colon at 8, so the colon is left for the port.
        if (Colon >= 2 && (Dot < 0 || Colon < Dot))
        {
            Cursor[Colon] = 0;
            Protocol = Cursor;
            Cursor += Colon + 1;
        }

        if (*Cursor == u'/')
        {
            // A single leading slash is rejected. Two slashes announce a host: the inherited one
            // is dropped, and the step below fills in a new one if a name with a dot follows.
            if (Cursor[1] != u'/')
                Invalid = true;
            else
            {
                Cursor += 2;
                Host = FString();
                HostFound = true;
            }
        }

        const int32_t HostDot = Invalid ? -1 : IndexOf(Cursor, u'.');
        // A dot means a host unless a map or save extension follows it: "Level.unr" stays a map
        // when MapExt is "unr", while "host.net/Level" is split at its slash.
        if (HostDot >= 1 && !IsExtensionAt(Cursor + HostDot + 1, D.MapExt) &&
            !IsExtensionAt(Cursor + HostDot + 1, D.SaveExt))
        {
            char16_t* HostPart = Cursor;
            const int32_t Slash = IndexOf(Cursor, u'/');
            if (Slash >= 0)
            {
                Cursor[Slash] = 0;
                Cursor += Slash + 1;
            }
            else
                Cursor += plat::TextLength(Cursor);
            const int32_t PortColon = IndexOf(HostPart, u':');
            if (PortColon >= 0)
            {
                int64_t Number = 0;
                // Keeps the low 32 bits after each digit, so a long number wraps and cannot
                // overflow the 64-bit sum: 4294967297 becomes 1. Reading stops at the first
                // character that is no digit, and no digits give port 0.
                for (const char16_t* Digit = HostPart + PortColon + 1; *Digit >= u'0' && *Digit <= u'9'; ++Digit)
                    Number = (Number * 10 + (*Digit - u'0')) & 0xFFFFFFFF;
                Port = int32_t(uint32_t(Number));
                HostPart[PortColon] = 0;
            }
            Host = HostPart;
            // Discards a map inherited from the base, since it belonged to another host. A map
            // after the slash overwrites this value below.
            Map = IsLocalInternal() ? D.Map : FString();
            HostFound = true;
        }
    }

    // Has to wait until the protocol is settled, because IsLocalInternal compares it with the
    // default one.
    if (!Invalid && Base && TravelType == TRAVEL_Absolute && IsLocalInternal())
        for (const FString& Option : Base->Op)
        {
            bool Identity = false;
            for (const char16_t* Prefix : IdentityOptions)
                Identity = Identity || BeginsWithNoCase(Option.CharsOrEmpty(), Prefix);
            if (!Identity)
                continue;
            // Never -1 here, because each identity prefix ends in '='. The key is compared without
            // the '=', and an option given in the text wins over the base's.
            const int32_t KeyLength = IndexOf(Option.CharsOrEmpty(), u'=');
            bool Present = false;
            for (const FString& Mine : Op)
                Present = Present ||
                          plat::TextCompareNoCase(Mine.CharsOrEmpty(), Option.CharsOrEmpty(), size_t(KeyLength)) == 0;
            if (!Present)
                Op.AddItem(Option);
        }

    if (!Invalid && *Cursor)
    {
        // For a local URL the rest may be "Map/Portal": "Level/Start" gives map "Level" and portal
        // "Start", replacing a portal set by '#'. A closing slash is accepted, but more text after
        // it is rejected. With another protocol the whole rest, slashes included, becomes the map.
        if (IsLocalInternal())
        {
            MapFound = true;
            const int32_t Slash = IndexOf(Cursor, u'/');
            if (Slash >= 0)
            {
                Cursor[Slash] = 0;
                char16_t* PortalText = Cursor + Slash + 1;
                const int32_t Second = IndexOf(PortalText, u'/');
                if (Second >= 0)
                {
                    if (PortalText[Second + 1])
                        Invalid = true;
                    PortalText[Second] = 0;
                }
                Portal = PortalText;
            }
            Map = Cursor;
        }
        else
            Map = Cursor;
    }

    // A text that yields no host, map or option is rejected too. Inherited options count, so an
    // empty text can still be valid for a partial or relative travel.
    if (Invalid || HasBlank(Protocol) || HasBlank(Host) || HasBlank(Portal) || (!HostFound && !MapFound && !Op.Num()))
    {
        ResetToDefaults(nullptr);
        // Must follow the reset, which sets Valid to 1.
        Valid = 0;
    }
}

bool FTravelURL::IsLocalInternal() const
{
    return Protocol.MatchesNoCase(GURLDefaults.Protocol);
}

bool FTravelURL::HasOption(const char16_t* Text) const
{
    if (!Text)
        return false;
    for (const FString& Option : Op)
        if (Option.MatchesTextNoCase(Text))
            return true;
    return false;
}

// With prefix "Name=" the option "Name=Bob" gives "Bob". The result points into the stored option,
// so it must not be used after Op or that option changes.
const char16_t* FTravelURL::GetOption(const char16_t* Prefix, const char16_t* Fallback) const
{
    if (!Prefix)
        return Fallback;
    const size_t Length = plat::TextLength(Prefix);
    for (const FString& Option : Op)
        if (plat::TextCompareNoCase(Option.CharsOrEmpty(), Prefix, Length) == 0)
            return Option.CharsOrEmpty() + Length;
    return Fallback;
}

void FTravelURL::AddOption(const char16_t* Text)
{
    if (!Text)
        return;
    const size_t KeyLength = OptionKeyLength(Text);
    for (FString& Option : Op)
        if (plat::TextCompareNoCase(Option.CharsOrEmpty(), Text, KeyLength) == 0)
        {
            // Replaces in place, so the option keeps its position in the list and in the printed
            // URL.
            Option = Text;
            return;
        }
    Op.AddItem(FString(Text));
}

bool FTravelURL::RemoveOption(const char16_t* Text)
{
    if (!Text)
        return false;
    const size_t KeyLength = OptionKeyLength(Text);
    bool Removed = false;
    // Walks backwards so that removing an entry does not shift one that is still to be checked.
    for (int32_t I = Op.Num() - 1; I >= 0; --I)
        if (plat::TextCompareNoCase(Op[I].CharsOrEmpty(), Text, KeyLength) == 0)
        {
            Op.Remove(I);
            Removed = true;
        }
    return Removed;
}

FString FTravelURL::ToString(bool Full) const
{
    const FTravelURLDefaults& D = GURLDefaults;
    FString Result;
    const bool OtherHost = !Host.MatchesNoCase(D.Host);
    if (!Protocol.MatchesNoCase(D.Protocol) || Full)
    {
        Result += Protocol;
        Result += u":";
        if (OtherHost)
            Result += u"//";
    }
    if (OtherHost || Port != D.Port)
    {
        Result += Host;
        if (Port != D.Port)
        {
            Result += u":";
            Result += FString::FromInt(Port);
        }
        Result += u"/";
    }
    Result += Map;
    for (const FString& Option : Op)
    {
        Result += u"?";
        Result += Option;
    }
    if (!Portal.IsEmpty())
    {
        Result += u"#";
        Result += Portal;
    }
    return Result;
}

FSerializer& operator<<(FSerializer& Ar, FTravelURL& URL)
{
    // This order is the serialized layout; changing it would make data written earlier unreadable.
    Ar << URL.Protocol << URL.Host << URL.Map << URL.Portal;
    Ar << URL.Op;
    Ar << URL.Port << URL.Valid;
    return Ar;
}
