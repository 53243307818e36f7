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

#include <string>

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

// The input's display name of a stored key name; the name itself when the
// input does not know it.
FString KeyText(UInput* Input, const FString& Name)
{
    int32_t Key = 0;
    if (Input && !Name.IsEmpty() && Input->LookupKey(*Name, Key))
    {
        FString Display;
        Input->KeyDisplayName(Key, Display);
        return Display;
    }
    return Name;
}

void AppendSpaces(std::u16string& Out, int32_t Count)
{
    if (Count > 0)
        Out.append(size_t(Count), u' ');
}

// Centres a text of measured width in a column of Column pixels.
void AppendCentred(std::u16string& Out, const FString& Text, int32_t TextWidth, int32_t Column, int32_t SpaceWidth)
{
    const int32_t Count = (Column - TextWidth) / SpaceWidth;
    const int32_t Before = int32_t(float(Count) * 0.5f);
    AppendSpaces(Out, Before);
    Out.append(*Text, size_t(Text.Len()));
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
    int32_t SpaceWidth = Width(FString(u" "));
    if (SpaceWidth <= 0)
        SpaceWidth = 1;
    std::u16string Line;
    const int32_t Column = Profile.KeyColumn >= 0 && Profile.KeyColumn < ProfileKeyColumns ? Profile.KeyColumn : 0;
    for (int32_t I = 0; I < Profile.ActionBindings.Num(); ++I)
    {
        const FProfileActionBinding& Entry = Profile.ActionBindings[I];
        if (Entry.ConflictGroup != Category)
            continue;
        bool Found = false;
        FString Name = LocalizedMenuText(*Entry.ActionName, &Found);
        if (!Found)
            Name = Entry.ActionName + u"<>";
        const FString First = KeyText(Input, Entry.Keys[Column]);
        FString Second;
        if (StartsWithMove(Entry.ActionName) && Entry.JoyKey.IsEmpty())
            Second = JoystickAxisName(AxisOfMoveAction(Profile, Entry.ActionName));
        else
            Second = KeyText(Input, Entry.JoyKey);

        Line.clear();
        AppendCentred(Line, Name, Width(Name), BindingNameColumn, SpaceWidth);
        AppendCentred(Line, First, Width(First), BindingKeyColumn, SpaceWidth);
        if (!Second.IsEmpty())
            AppendCentred(Line, Second, Width(Second), BindingSecondColumn, SpaceWidth);
        else
            AppendSpaces(Line, BindingSecondColumn / SpaceWidth + 1);
        FMenuListRow Row;
        Row.Value = I;
        Row.Tag = -1;
        Row.Text = FString(Line.c_str());
        Rows.AddItem(std::move(Row));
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
                     [Canvas](const FString& Text)
                     {
                         float W = 0.0f, H = 0.0f;
                         Canvas->TextSize(*Text, W, H);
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
