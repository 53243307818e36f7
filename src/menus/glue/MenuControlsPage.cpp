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

#include <deque>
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
// the profile for the whole fill.
class FKeyTextCache
{
public:
    FKeyTextCache(UInput* InInput, const FBindingTextWidth& InWidth, int32_t Expected) : Input(InInput), Width(InWidth)
    {
        size_t Size = 8;
        while (Size < size_t(Expected) * 2)
            Size *= 2;
        Slots.resize(Size);
    }

    // The shown text of a stored key name (ending at a terminator) and its
    // width: the input's display name when it knows the key, else the name.
    std::pair<std::u16string_view, int32_t> Get(const FString& Stored)
    {
        const std::u16string_view Name(*Stored, size_t(Stored.Len()));
        uint64_t Hash = 1469598103934665603ull;
        for (const char16_t C : Name)
            Hash = (Hash ^ C) * 1099511628211ull;
        const size_t Mask = Slots.size() - 1;
        for (size_t I = size_t(Hash) & Mask;; I = (I + 1) & Mask)
        {
            FSlot& Slot = Slots[I];
            if (!Slot.Used)
            {
                Slot.Used = true;
                Slot.Name = Name;
                Slot.Shown = Name;
                int32_t Key = 0;
                if (Input && !Name.empty() && Input->LookupKey(Name.data(), Key))
                {
                    FString& Display = Displays.emplace_back();
                    Input->KeyDisplayName(Key, Display);
                    Slot.Shown = std::u16string_view(*Display, size_t(Display.Len()));
                }
                Slot.Width = Slot.Shown.empty() ? 0 : Width(Slot.Shown.data());
                return {Slot.Shown, Slot.Width};
            }
            if (Slot.Name == Name)
                return {Slot.Shown, Slot.Width};
        }
    }

private:
    struct FSlot
    {
        std::u16string_view Name;
        std::u16string_view Shown;
        int32_t Width = 0;
        bool Used = false;
    };
    UInput* Input;
    const FBindingTextWidth& Width;
    std::vector<FSlot> Slots;
    std::deque<FString> Displays; // stable: the slots' views point into them
};

void AppendSpaces(std::u16string& Out, int32_t Count)
{
    if (Count > 0)
        Out.append(size_t(Count), u' ');
}

// Centres a text of measured width in a column of Column pixels.
void AppendCentred(std::u16string& Out, std::u16string_view Text, int32_t TextWidth, int32_t Column, int32_t SpaceWidth)
{
    const int32_t Count = (Column - TextWidth) / SpaceWidth;
    const int32_t Before = int32_t(float(Count) * 0.5f);
    AppendSpaces(Out, Before);
    Out.append(Text);
    AppendSpaces(Out, Count - Before);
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
    // list. The texts are built in buffers kept over the rows, so a row
    // allocates only its own text.
    int32_t SpaceWidth = Width(u" ");
    if (SpaceWidth <= 0)
        SpaceWidth = 1;
    std::u16string Line;
    std::u16string Name;
    int32_t Listed = 0;
    for (const FProfileActionBinding& Entry : Profile.ActionBindings)
        Listed += Entry.ConflictGroup == Category ? 1 : 0;
    if (Listed == 0)
        return;
    // Two key texts a row at most.
    FKeyTextCache Keys(Input, Width, Listed * 2);
    int32_t AxisWidths[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    const int32_t Column = Profile.KeyColumn >= 0 && Profile.KeyColumn < ProfileKeyColumns ? Profile.KeyColumn : 0;
    // The rows are made at once (one growth of the list, not one a row).
    int32_t Next = Rows.Add(Listed);
    for (int32_t I = 0; I < Profile.ActionBindings.Num(); ++I)
    {
        const FProfileActionBinding& Entry = Profile.ActionBindings[I];
        if (Entry.ConflictGroup != Category)
            continue;
        bool Found = false;
        const FString Localized = LocalizedMenuText(*Entry.ActionName, &Found);
        const FString& Shown = Found ? Localized : Entry.ActionName;
        Name.assign(*Shown, size_t(Shown.Len()));
        if (!Found)
            Name.append(u"<>");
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

        Line.clear();
        AppendCentred(Line, Name, Width(Name.c_str()), BindingNameColumn, SpaceWidth);
        AppendCentred(Line, First, FirstWidth, BindingKeyColumn, SpaceWidth);
        if (!Second.empty())
            AppendCentred(Line, Second, SecondWidth, BindingSecondColumn, SpaceWidth);
        else
            AppendSpaces(Line, BindingSecondColumn / SpaceWidth + 1);
        FMenuListRow& Row = Rows[Next++];
        Row.Value = I;
        Row.Tag = -1;
        Row.Text = Line.c_str();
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
    BuildBindingRows(*Profile, FirstViewportInput(Manager), Category,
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
