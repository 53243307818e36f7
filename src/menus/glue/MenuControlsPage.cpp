// The controls page (see the header).

#include "menus/glue/MenuControlsPage.h"

#include "engine/Engine.h"
#include "engine/EngineSubsystems.h"
#include "engine/input/Input.h"
#include "engine/input/PlayerProfile.h"
#include "menus/glue/MenuPendingHandlers.h"
#include "menus/glue/MenuTextProvider.h"
#include "menus/manager/MenuManagerBase.h"
#include "render_base/canvas/Canvas.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace
{
constexpr const char16_t* AxisNames[] = {u"Joy Axe X", u"Joy Axe Y", u"Joy Axe Z",    u"Joy Axe R",
                                         u"Joy Axe U", u"Joy Axe V", u"Joy Slider 1", u"Joy Slider 2"};

// The profile field holding the axis of a movement pair's action.
int32_t AxisOfMoveAction(const UPlayerProfile& Profile, const FString& Action)
{
    struct FPair
    {
        const char16_t* A;
        const char16_t* B;
        int32_t UPlayerProfile::*Field;
    };
    static const FPair Pairs[] = {
        {u"MoveCamLeft", u"MoveCamRight", &UPlayerProfile::CameraHorizontalAxis},
        {u"MoveCamUp", u"MoveCamDown", &UPlayerProfile::CameraVerticalAxis},
        {u"MoveLeft", u"MoveRight", &UPlayerProfile::SideAxis},
        {u"MoveForward", u"MoveBackward", &UPlayerProfile::ForwardAxis},
    };
    for (const FPair& Pair : Pairs)
        if (Action.MatchesTextNoCase(Pair.A) || Action.MatchesTextNoCase(Pair.B))
            return Profile.*(Pair.Field);
    return -2; // another "Move" command: no axis, no text
}

bool StartsWithMove(const FString& Text)
{
    if (Text.Len() < 4)
        return false;
    const char16_t* Data = *Text;
    constexpr char16_t Lower[] = u"move";
    for (int32_t I = 0; I < 4; ++I)
    {
        const char16_t C = Data[I] >= u'A' && Data[I] <= u'Z' ? char16_t(Data[I] - u'A' + u'a') : Data[I];
        if (C != Lower[I])
            return false;
    }
    return true;
}

// The key texts of one list: a stored key name ("IK_Space") is looked up in
// the input (a scan of its key names) and measured once per list, however
// many rows show it. Open addressing over the stored names, which live in
// the profile for the whole fill; the table holds entry numbers (0 free),
// on the stack for lists of the usual size.
class FKeyTextCache
{
public:
    FKeyTextCache(UInput* InInput, const FBindingTextWidth& InWidth, int32_t Expected) : Input(InInput), Width(InWidth)
    {
        size_t Size = 8;
        while (Size < size_t(Expected) * 2)
            Size *= 2;
        if (Size > std::size(SmallTable))
        {
            BigTable.assign(Size, 0);
            Table = BigTable.data();
        }
        else
            std::fill_n(SmallTable, Size, 0);
        Mask = Size - 1;
        Entries.reserve(size_t(Expected));
    }

    // The shown text of a stored key name (ending at a terminator) and its
    // width: the input's display name when it knows the key, else the name.
    std::pair<std::u16string_view, int32_t> Get(const FString& Stored)
    {
        const std::u16string_view Name(*Stored, size_t(Stored.Len()));
        // Key names share their first letters ("IK_"): the length, the last
        // two and a middle letter tell them apart cheaply.
        size_t Hash = Name.size() * 0x9E3779B1u;
        if (!Name.empty())
            Hash ^= (size_t(Name.back()) << 16) ^ (size_t(Name[Name.size() / 2]) << 8) ^
                    size_t(Name[Name.size() > 1 ? Name.size() - 2 : 0]) * 31u;
        Hash ^= Hash >> 7;
        for (size_t I = Hash & Mask;; I = (I + 1) & Mask)
        {
            if (Table[I] == 0)
            {
                FEntry& Entry = Entries.emplace_back();
                Table[I] = int32_t(Entries.size());
                Entry.Name = Name;
                Entry.Shown = Name;
                int32_t Key = 0;
                if (Input && !Name.empty() && Input->LookupKey(Name.data(), Key))
                {
                    // Never more display names than entries: reserved at
                    // once, the list never moves the views' strings.
                    if (Displays.capacity() == 0)
                        Displays.reserve(Entries.capacity());
                    FString& Display = Displays.emplace_back();
                    Input->KeyDisplayName(Key, Display);
                    Entry.Shown = std::u16string_view(*Display, size_t(Display.Len()));
                }
                Entry.Width = Entry.Shown.empty() ? 0 : Width(Entry.Shown.data());
                return {Entry.Shown, Entry.Width};
            }
            const FEntry& Entry = Entries[size_t(Table[I] - 1)];
            // Compared as bytes: the string's own comparison goes a
            // character at a time.
            if (Entry.Name.size() == Name.size() &&
                std::memcmp(Entry.Name.data(), Name.data(), Name.size() * sizeof(char16_t)) == 0)
                return {Entry.Shown, Entry.Width};
        }
    }

private:
    struct FEntry
    {
        std::u16string_view Name;
        std::u16string_view Shown;
        int32_t Width = 0;
    };
    UInput* Input;
    const FBindingTextWidth& Width;
    int32_t SmallTable[128];
    std::vector<int32_t> BigTable;
    int32_t* Table = SmallTable;
    size_t Mask = 0;
    std::vector<FEntry> Entries;
    // The display names the entries' views point into.
    std::vector<FString> Displays;
};

// A text centred in a column: spaces before, the text, spaces after.
struct FCentred
{
    int32_t Before = 0;
    std::u16string_view Text;
    int32_t After = 0;
};

// Centres a text of measured width in a column of Column pixels.
FCentred Centre(std::u16string_view Text, int32_t TextWidth, int32_t Column, int32_t SpaceWidth)
{
    const int32_t Count = (Column - TextWidth) / SpaceWidth;
    // Half the spaces before, rounded toward zero (the float's product where
    // an integer halving could differ from it).
    const int32_t Before = Count < (1 << 24) && Count > -(1 << 24) ? Count / 2 : int32_t(float(Count) * 0.5f);
    return {std::max(Before, 0), Text, std::max(Count - Before, 0)};
}

// Writes the three cells of a row into its text with one allocation of
// exactly its size. A text holding a zero ends the row there, as the
// terminated text it is.
void WriteRowText(FString& Out, const FCentred (&Cells)[3])
{
    size_t Length = 0;
    for (const FCentred& Cell : Cells)
    {
        Length += size_t(Cell.Before);
        const size_t Zero = size_t(TextLengthWithin(Cell.Text.data(), int32_t(Cell.Text.size())));
        if (Zero != Cell.Text.size())
        {
            Length += Zero;
            break;
        }
        Length += Cell.Text.size() + size_t(Cell.After);
    }
    if (Length == 0)
    {
        Out.Empty();
        return;
    }
    Out.Empty(int32_t(Length + 1));
    Out.AddUninitialized(int32_t(Length + 1));
    char16_t* At = Out.GetData();
    char16_t* const End = At + Length;
    for (const FCentred& Cell : Cells)
    {
        At = std::fill_n(At, std::min<ptrdiff_t>(Cell.Before, End - At), u' ');
        At = std::copy_n(Cell.Text.begin(), std::min<ptrdiff_t>(ptrdiff_t(Cell.Text.size()), End - At), At);
        At = std::fill_n(At, std::min<ptrdiff_t>(Cell.After, End - At), u' ');
    }
    *At = 0;
}

UCanvas* FirstViewportCanvas(FMenuManagerBase& Manager)
{
    UEngine* Engine = Manager.Engine;
    UViewport* Viewport = Engine && Engine->Client ? Engine->Client->GetFirstViewport() : nullptr;
    return Viewport ? dynamic_cast<UCanvas*>(Viewport->Canvas) : nullptr;
}

UInput* FirstViewportInput(FMenuManagerBase& Manager)
{
    UEngine* Engine = Manager.Engine;
    UViewport* Viewport = Engine && Engine->Client ? Engine->Client->GetFirstViewport() : nullptr;
    return Viewport ? Viewport->Input : nullptr;
}

// Saves the profile and shows the page again.
void SaveAndRefresh(FMenuManagerBase& Manager, UPlayerProfile* Profile)
{
    if (Profile)
        Profile->WriteProfileFile();
    Manager.RefreshCurrentPage();
    Manager.RefreshPageGroup();
}
} // namespace

const char16_t* JoystickAxisName(int32_t Axis)
{
    return Axis >= 0 && Axis < 8 ? AxisNames[Axis] : u"";
}

void BuildBindingRows(const UPlayerProfile& Profile, UInput* Input, int32_t Category, const FBindingTextWidth& Width,
                      TArray<FMenuListRow>& Rows)
{
    if (Category == 0 || Category == ConflictGroup_NoBinding)
        return;
    // The space is measured once, each name once and each key text once per
    // list. A row's text is written at once into storage of its exact size:
    // its only allocation.
    int32_t SpaceWidth = Width(u" ");
    if (SpaceWidth <= 0)
        SpaceWidth = 1;
    int32_t Listed = 0;
    for (const FProfileActionBinding& Entry : Profile.ActionBindings)
        Listed += Entry.ConflictGroup == Category ? 1 : 0;
    if (Listed == 0)
        return;
    // Two key texts a row at most.
    FKeyTextCache Keys(Input, Width, Listed * 2);
    int32_t AxisWidths[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    const int32_t Column = Profile.KeyColumn >= 0 && Profile.KeyColumn < ProfileKeyColumns ? Profile.KeyColumn : 0;
    // A name without a localized text is shown (and measured) with "<>".
    std::u16string Name;
    // The rows are made at once (one growth of the list, not one a row).
    int32_t Next = Rows.Add(Listed);
    for (int32_t I = 0; I < Profile.ActionBindings.Num(); ++I)
    {
        const FProfileActionBinding& Entry = Profile.ActionBindings[I];
        if (Entry.ConflictGroup != Category)
            continue;
        bool Found = false;
        const FString Localized = LocalizedMenuText(*Entry.ActionName, &Found);
        std::u16string_view Shown;
        if (Found)
            Shown = std::u16string_view(*Localized, size_t(Localized.Len()));
        else
        {
            Name.assign(*Entry.ActionName, size_t(Entry.ActionName.Len()));
            Name.append(u"<>");
            Shown = Name;
        }
        const auto [First, FirstWidth] = Keys.Get(Entry.Keys[Column]);
        std::u16string_view Second;
        int32_t SecondWidth = 0;
        if (StartsWithMove(Entry.ActionName) && Entry.JoyKey.IsEmpty())
        {
            const int32_t Axis = AxisOfMoveAction(Profile, Entry.ActionName);
            Second = JoystickAxisName(Axis);
            if (!Second.empty())
            {
                if (AxisWidths[Axis] < 0)
                    AxisWidths[Axis] = Width(Second.data());
                SecondWidth = AxisWidths[Axis];
            }
        }
        else
            std::tie(Second, SecondWidth) = Keys.Get(Entry.JoyKey);

        // Shown ends at a terminator: the localized string's or the buffer's.
        FCentred Cells[3] = {Centre(Shown, Width(Shown.data()), BindingNameColumn, SpaceWidth),
                             Centre(First, FirstWidth, BindingKeyColumn, SpaceWidth),
                             {}};
        if (!Second.empty())
            Cells[2] = Centre(Second, SecondWidth, BindingSecondColumn, SpaceWidth);
        else
            Cells[2].Before = BindingSecondColumn / SpaceWidth + 1;
        FMenuListRow& Row = Rows[Next++];
        Row.Value = I;
        Row.Tag = -1;
        WriteRowText(Row.Text, Cells);
    }
}

void FillBindingRows(FMenuManagerBase& Manager, TArray<FMenuListRow>& Rows, int32_t Category)
{
    UCanvas* Canvas = FirstViewportCanvas(Manager);
    const UPlayerProfile* Profile = GetCurrentPlayerProfile();
    if (!Canvas || !Profile)
        return;
    float XL = 0.0f, YL = 0.0f;
    if (!Canvas->TextSize(u" ", XL, YL))
        return;
    BuildBindingRows(
        *Profile, FirstViewportInput(Manager), Category,
        [Canvas](const char16_t* Text)
        {
            float W = 0.0f, H = 0.0f;
            Canvas->TextSize(Text, W, H);
            return int32_t(W);
        },
        Rows);
}

void ToggleKeySet(FMenuManagerBase& Manager)
{
    UPlayerProfile* Profile = GetCurrentPlayerProfile();
    if (Profile)
    {
        Profile->KeyColumn = Profile->KeyColumn ? 0 : 1;
        Profile->WriteProfileFile();
        if (UInput* Input = FirstViewportInput(Manager))
            Input->ApplyProfileBindings();
    }
    Manager.RefreshCurrentPage();
    Manager.RefreshPageGroup();
}

int32_t GetKeySet()
{
    const UPlayerProfile* Profile = GetCurrentPlayerProfile();
    return Profile ? Profile->KeyColumn : 0;
}

void StartBindingCapture(FMenuManagerBase& Manager, const FMenuRequest& Request)
{
    Manager.StartKeyCapture(Request.RowValue & 0xFF);
    Manager.RefreshPageGroup();
}

void BindCapturedKey(FMenuManagerBase& Manager, int32_t Key)
{
    UPlayerProfile* Profile = GetCurrentPlayerProfile();
    if (Profile && Profile->AssignKeyToAction(Manager.KeyCaptureBinding, Key, Profile->KeyColumn))
    {
        if (UInput* Input = FirstViewportInput(Manager))
            Input->ApplyProfileBindings();
    }
    SaveAndRefresh(Manager, Profile);
}

void RunControlsPageAction(FMenuManagerBase& Manager, int32_t Action, FMenuRequest& Request)
{
    if (Action == 45)
        StartBindingCapture(Manager, Request);
    else if (Action == 50)
        ToggleKeySet(Manager);
}
