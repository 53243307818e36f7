// Struct values as text, and the member redirects of older data.
//
// A struct value is written "(A§(n)=1,B§(m)[2]=...)" with only the members
// that differ from the defaults given. Reading is forgiving: blanks and line
// breaks between items, "[i]" indices on member names, unknown members skipped
// with a warning; every failure says where the text went wrong.

#include "object/objects/Property.h"

#include "core/CommandParse.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectLog.h"
#include "object/objects/ObjectNames.h"
#include "object/objects/StructRedirects.h"
#include "object/text/ValueText.h"

#include <cstring>

namespace
{
// Counts characters without the terminator, so a key buffer needs one more. A longer key is cut at
// 63 characters, and the import then normally fails because the next character is not '='.
constexpr int32_t MaxKeyChars = 63;

// The terminating null is not white, which is what keeps the skipping loops inside the text.
bool IsWhite(char16_t C)
{
    return C == u' ' || C == u'\t' || C == u'\r' || C == u'\n';
}

const char16_t* SkipWhite(const char16_t* Text)
{
    while (IsWhite(*Text))
        ++Text;
    return Text;
}

// Used around an index, where a line break is not accepted, unlike between items.
const char16_t* SkipSpacesAndTabs(const char16_t* Text)
{
    while (*Text == u' ' || *Text == u'\t')
        ++Text;
    return Text;
}

// Passes over the value of an unknown member: up to a line end, or outside
// parentheses up to ',' or ')'. Null (after a message) when a quoted run or a
// parenthesis is left open.
const char16_t* SkipUnknownValue(const char16_t* Text, const char16_t* Whole)
{
    // Counts open parentheses so that inner commas don't end the value: in "(X=1,Y=2),B=3" the
    // comma after X=1 is met at depth 1 and passed, and the one before B at depth 0 stops the
    // scan.
    int32_t Depth = 0;
    for (;;)
    {
        const char16_t C = *Text;
        // A ')' at depth 0 belongs to the enclosing struct and is left for the caller, so Depth
        // never goes negative. A line end stops the scan at any depth, and an open parenthesis is
        // then reported below.
        if (!C || C == u'\n' || C == u'\r' || (Depth == 0 && (C == u',' || C == u')')))
            break;
        if (C == u'(')
            ++Depth;
        else if (C == u')')
            --Depth;
        else if (C == u'"')
        {
            // Commas and parentheses inside quotes are text, so the run is passed over as a whole.
            // It has to close on the same line.
            ++Text;
            while (*Text && *Text != u'"' && *Text != u'\n' && *Text != u'\r')
                ++Text;
            if (*Text != u'"')
            {
                ObjectWarning(NAME_Error, u"ImportText: Bad quoted string in: %s", Whole);
                return nullptr;
            }
        }
        ++Text;
    }
    if (Depth > 0)
    {
        ObjectWarning(NAME_Error, u"ImportText: Incomplete parenthesised struct in: ");
        return nullptr;
    }
    return Text;
}

// The member a key names: the first exportable property of that name with
// value bytes; transient members of that name are reported on the way.
UProperty* FindImportMember(UStruct* Struct, FName Key)
{
    for (FPropertyIterator It(Struct); It; ++It)
    {
        UProperty* Member = *It;
        // A member with no value bytes has nothing to import into. The search goes on, as a later
        // member may share the name.
        if (Member->GetFName() != Key || Member->ElementBytes * Member->ElementCount == 0)
            continue;
        if (Member->IsExportable())
            return Member;
        // Reporting does not end the search. If no exportable member follows, the caller gets null
        // and treats the key as unknown.
        if (Member->PropFlags & PropTransient)
            ObjectWarning(NAME_Error, u"%s::%s is transient, it can't have a default value", Struct->GetName(),
                          Member->GetName());
    }
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------------------
// Export.

void UStructProperty::ExportValueText(FString& Out, const uint8_t* Element, const uint8_t* DefaultElement,
                                      uint32_t ExportFlags)
{
    if (!StructType)
        return;
    // Also decides the closing parenthesis: when no member is written, Out gets nothing at all,
    // not "()".
    bool Any = false;
    FString Member;
    for (FPropertyIterator It(StructType); It; ++It)
    {
        UProperty* Property = *It;
        if (!Property->IsExportable() || ((ExportFlags & ExportEditableOnly) && !(Property->PropFlags & PropEditable)))
            continue;
        // Elements of an array member are written one by one, so a text may hold [0] and [2]
        // without [1].
        for (int32_t I = 0; I < Property->ElementCount; ++I)
        {
            // A member whose kind writes no text (a map) is left out entirely.
            if (!Property->ExportElementText(I, Member, Element, DefaultElement,
                                             ExportQuoted | (ExportFlags & ExportEditableOnly)) ||
                Member.IsEmpty())
                continue;
            Out += Any ? u"," : u"(";
            Any = true;
            Out += Property->GetName();
            AppendIndexMarker(Out, Property->GetFName());
            Property->GetFName().SetFlags(NAMEF_TaggedInUse);
            // Single members carry no index; the import reads a missing index as 0.
            if (Property->ElementCount > 1)
            {
                Out += u"[";
                Out += FString::FromInt(I);
                Out += u"]";
            }
            Out += u"=";
            Out += Member;
        }
    }
    if (Any)
        Out += u")";
}

// ---------------------------------------------------------------------------
// Import.

const char16_t* UStructProperty::ImportValueText(const char16_t* Text, uint8_t* Element, uint32_t ImportFlags)
{
    if (!StructType || !Text)
        return nullptr;
    // Text moves forward while parsing; the messages quote the value from its start.
    const char16_t* const Whole = Text;
    // Matches the export, which always asks for quoted member values.
    const uint32_t MemberFlags = ImportFlags | ExportQuoted;

    Text = SkipWhite(Text);
    if (*Text != u'(')
    {
        ObjectWarning(NAME_Warning, u"ImportText: Struct missing '(' in: %s", Whole);
        return nullptr;
    }
    Text = SkipWhite(Text + 1);
    // "()" is valid and leaves Element as it was.
    if (*Text == u')')
        return Text + 1;

    for (;;)
    {
        // Key, optional "[index]", "=".
        Text = SkipWhite(Text);
        char16_t Key[MaxKeyChars + 1];
        int32_t KeyLength = 0;
        while (*Text && *Text != u'\t' && *Text != u' ' && *Text != u'=' && *Text != u'[' && KeyLength < MaxKeyChars)
            Key[KeyLength++] = *Text++;
        Key[KeyLength] = 0;
        Text = SkipSpacesAndTabs(Text);
        // Wider than the int32_t counts it is checked against, so a huge index cannot wrap into a
        // valid one. "[12]" gives 1, then 1 * 10 + 2 = 12.
        int64_t Index = 0;
        if (*Text == u'[')
        {
            Text = SkipSpacesAndTabs(Text + 1);
            while (IsDigitChar(*Text))
            {
                // Once the value is past INT32_MAX further digits are read but not added. It is
                // then larger than any ElementCount and fails the bounds check.
                if (Index <= INT32_MAX)
                    Index = Index * 10 + (*Text - u'0');
                ++Text;
            }
            Text = SkipSpacesAndTabs(Text);
            if (*Text != u']')
            {
                ObjectWarning(NAME_Error, u"ImportText: Illegal array element in: %s", Whole);
                return nullptr;
            }
            ++Text;
        }
        Text = SkipWhite(Text);
        if (*Text != u'=')
        {
            ObjectWarning(NAME_Error, u"ImportText: Missing key name in: %s", Whole);
            return nullptr;
        }
        Text = SkipWhite(Text + 1);

        // The export puts this marker after the name, so it has to be dealt with before the key is
        // looked up.
        ExtractIndexMarker(Key);
        const FName KeyName(Key, FNAME_Find);
        UProperty* Member = KeyName.IsNone() ? nullptr : FindImportMember(StructType, KeyName);
        if (Member)
        {
            // Has to come before ElementIn, which would otherwise address bytes beyond the member.
            // The index cannot be negative, since '-' is not a digit.
            if (Index >= Member->ElementCount)
            {
                ObjectWarning(NAME_Error, u"ImportText: Array index out of bounds in: %s", Whole);
                return nullptr;
            }
            // Older texts wrap this member's value in one more pair of parentheses.
            const bool Wrapped =
                TextEqualsNoCase(Member->GetName(), u"AdditionalCollisionPrimitives") && Text[0] && Text[1] == u'(';
            const char16_t* After = Member->ImportValueText(Wrapped ? Text + 1 : Text,
                                                            Member->ElementIn(Element, int32_t(Index)), MemberFlags);
            if (!After)
            {
                ObjectWarning(NAME_Error, u"ImportText failed in: %s", Whole);
                return nullptr;
            }
            if (Wrapped && *After == u')')
                ++After;
            Text = After;
        }
        else
        {
            // Tried only when the struct has no such member itself, so current names win over
            // redirected ones.
            UProperty* Redirected = nullptr;
            int32_t ExtraOffset = 0;
            if (TextEqualsNoCase(GetName(), u"msLight") && *Key)
                Redirected = FindLightColorMember(StructType, FName(Key, FNAME_Add), ExtraOffset);
            if (Redirected)
            {
                // The redirected member is addressed from Element by its own offset plus the extra
                // one the lookup filled in.
                Text = Redirected->ImportValueText(Text, Element + ExtraOffset + Redirected->ValueOffset, MemberFlags);
                if (!Text)
                {
                    ObjectWarning(NAME_Error, u"ImportText failed in: %s", Whole);
                    return nullptr;
                }
            }
            else
            {
                // Not a failure: the value is passed over and the remaining members are still
                // read.
                ObjectWarning(NAME_Error, u"Unknown member %s in %s", Key, GetName());
                Text = SkipUnknownValue(Text, Whole);
                if (!Text)
                    return nullptr;
            }
        }

        // "," and the next member, or ")".
        Text = SkipWhite(Text);
        if (*Text == u',')
        {
            // A comma right before the end is accepted, so "(A=1,)" reads like "(A=1)".
            Text = SkipWhite(Text + 1);
            if (*Text == u')')
                return Text + 1;
            continue;
        }
        if (*Text == u')')
            return Text + 1;
        ObjectWarning(NAME_Error, u"ImportText: Bad termination in: %s", Whole);
        ObjectWarning(NAME_Error, u"stopped while parsing %s", Text);
        return nullptr;
    }
}
