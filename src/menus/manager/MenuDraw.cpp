// Drawing the menus: on the game thread PrepareView and BuildDrawLists
// collect the frame's screen elements and labels; in the rendering task Draw
// draws them (or the loading screen, or the overlay) under DrawLock.
//
// Everything the rendering task reads of a frame (the frame lists, the hit
// rectangles, the legends' row elements, what the frame shows) is rebuilt,
// swapped or freed only while DrawLock is held, so a Draw of the previous
// frame still running on a task worker never reads a list being taken down.
// Draw reads none of the page system's own fields (the current page, the
// step, the overlay's text), which the game thread changes without the lock.

#include "menus/manager/MenuManager.h"

#include "engine/EngineSubsystems.h"
#include "engine/actor/Actor.h"
#include "menus/content/MenuActors.h"
#include "menus/content/MenuHandles.h"
#include "menus/content/elements/MenuFormat.h"
#include "menus/content/items/MenuItem.h"
#include "menus/content/pages/MenuModel.h"
#include "menus/content/pages/MenuPage.h"
#include "menus/content/pages/MenuPageGroup.h"
#include "render_base/canvas/Canvas.h"
#include "render_base/canvas/CanvasBatch.h"
#include "render_base/canvas/Font.h"
#include "render_base/materials/Material.h"
#include "render_base/scene/SceneNode.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
// Labels of live slots reveal one more step after this long (seconds).
constexpr double BlinkInterval = 0.0725;
// Labels fade with distance in steps of this many units, to 150 steps.
constexpr float FadeStepUnits = 50.0f;
constexpr int32_t FadeSteps = 150;
constexpr float FarLabelFactor = 0.1f;
// A label fainter than this has no leader line.
constexpr uint8_t LeaderLineMinAlpha = 199;
const FColor White(255, 255, 255, 255);

bool IsZoomStep(int32_t Step)
{
    return Step >= 60 && Step <= 65;
}

// An item's actor shows in the scene: a menu light with some brightness,
// any other actor without its hidden flag.
bool IsActorShown(const AActor* Actor)
{
    if (!Actor)
        return false;
    if (Actor->IsA(AMenuLight::StaticClass()))
        return LightBrightnessOf(Actor) > 0.0f;
    return (Actor->ActorFlags & AF_Hidden) == 0;
}

// Text wrapped into a box of a width, one line under the other.
void DrawTextInBox(UCanvas* Canvas, TArray<FTextView>& Lines, const FString& Text, UFont* Font, float X, float Y,
                   float Width)
{
    if (!Canvas || !Font || Text.IsEmpty())
        return;
    Lines.Empty(Lines.Capacity());
    Canvas->WrapTextToLineViews(Text, Lines, Width, Font, u'|');
    const int32_t LineHeight = Font->GlyphOrFirst(UFont::GlyphIndexForChar(u'W', Font)).VSize;
    float LineY = Y;
    for (const FTextView& Line : Lines)
    {
        Canvas->DrawTextLine(Line, MenuPixel(X), MenuPixel(LineY), 1.0f, 0.0f, 0.0f, Font, 1.0f, White);
        LineY += float(LineHeight) * Canvas->LineSpacing;
    }
}
} // namespace

// ---------------------------------------------------------------------------
// Persistent elements.

int32_t FMenuManager::RegisterPersistentElement(UMenuElement* Element)
{
    const int32_t Index = PersistentElements.FindItemIndex(Element);
    return Index != -1 ? Index : PersistentElements.AddItem(Element);
}

void FMenuManager::UnregisterPersistentElement(UMenuElement* Element)
{
    const int32_t Index = PersistentElements.FindItemIndex(Element);
    if (Index == -1)
        return;
    plat::ScopeLock Lock(DrawLock);
    PersistentElements.Remove(Index);
}

// ---------------------------------------------------------------------------
// The game thread's half.

void FMenuManager::PrepareView(float DeltaSeconds, UViewport* InViewport)
{
    Viewport = InViewport;
    BuildSceneView(InViewport);
    FMenuManagerBase::PrepareView(DeltaSeconds, InViewport);
    plat::ScopeLock Lock(DrawLock);
    // The skins taken off released item actors were kept through the frame
    // that may still have drawn them; the collector takes them from here.
    PendingSkins.Empty(PendingSkins.Capacity());
    // The labels drawn last frame are what the mouse picks from now.
    HitRects[0].Empty(HitRects[0].Capacity());
    std::swap(HitRects[0], HitRects[1]);
}

void FMenuManager::EmptyFrameLists()
{
    plat::ScopeLock Lock(DrawLock);
    // The lists keep their storage from frame to frame.
    FrameElements.Empty(FrameElements.Capacity());
    FrameLabels.Empty();
    ItemElements.Empty(ItemElements.Capacity());
    FrameShows = EFrameShows::Nothing;
}

void FMenuManager::TakeFrameState()
{
    FrameFont = GMenuDefaultFonts[0];
    if (!CurrentPage)
        FrameShows = EFrameShows::Nothing;
    else if (LoadingScreen)
        FrameShows = EFrameShows::Loading;
    else if (Step == 30)
    {
        FrameShows = EFrameShows::Overlay;
        FrameOverlayPicture = OverlayPicture;
        // The copy keeps its storage while the text stays as long.
        if (!(FrameOverlayText == OverlayText))
            FrameOverlayText = OverlayText;
    }
    else
        FrameShows = EFrameShows::Scene;
}

void FMenuManager::TakeFrameElement(UMenuElement* Element, TArray<UMenuElement*>& List)
{
    if (!Element)
        return;
    Element->PrepareForScreen(FrameCanvas, FrameScreen);
    Element->RefreshContent(this, CurrentPage);
    List.AddItem(Element);
}

void FMenuManager::BuildDrawLists(UViewport* InViewport)
{
    if (!InViewport || !InViewport->RenderDevice)
        return;
    plat::ScopeLock Lock(DrawLock);
    FrameCanvas = Cast<UCanvas>(InViewport->Canvas);
    FrameScreen.Width = FrameCanvas ? FrameCanvas->SizeX : InViewport->SizeX;
    FrameScreen.Height = FrameCanvas ? FrameCanvas->SizeY : InViewport->SizeY;
    FrameScreen.AspectRatio = InViewport->SizeY > 0 ? float(InViewport->SizeX) / float(InViewport->SizeY) : 0.0f;
    FrameViewLocation = CameraLocation;
    FrameViewRotation = (CameraTarget - CameraLocation).ToRotator();
    FrameFOV = AppliedFOV > 0.0f ? AppliedFOV : MenuFOV;
    EmptyFrameLists();
    TakeFrameState();

    // Labels: the group's scene pages while none is entered, then the pages
    // that come and go in a switch, then the current page.
    const bool Entering74 = Step == 74 || Step == 75;
    const bool Entering84 = Step == 84 || Step == 85;
    if (CurrentGroup)
    {
        bool AnyEntered = CurrentPage && CurrentPage->PageState == 3;
        for (UMenuPage* Page : CurrentGroup->Pages)
            if (Page && PageMode(Page) == 0 && Page->PageState == 3)
                AnyEntered = true;
        if (!AnyEntered)
            for (UMenuPage* Page : CurrentGroup->Pages)
                if (Page && PageMode(Page) == 0 && Page != CurrentPage && !(Entering74 && Page == OpeningPage) &&
                    !(Entering84 && Page == IncomingPage))
                    GatherPageLabels(Page, 0);
    }
    if (Entering74 && OpeningPage)
        GatherPageLabels(OpeningPage, 1);
    if (Entering84 && IncomingPage)
        GatherPageLabels(IncomingPage, 1);
    if (CurrentPage)
        GatherPageLabels(CurrentPage, 1);

    // Screen elements.
    TakeFrameElements();
    // The canvas is the frame's only while the lists are built.
    FrameCanvas = nullptr;
}

void FMenuManager::TakeFrameElements()
{
    for (UMenuElement* Element : PersistentElements)
        TakeFrameElement(Element, FrameElements);
    if (ShowOverlayElement && OverlayElement)
        TakeFrameElement(OverlayElement, ItemElements);
    if (!CurrentPage)
        return;
    FMenuDataElement* Focused = nullptr;
    if (PageMode(CurrentPage) != 0 && CurrentPage->GetFocusSlotCount() > 0)
        Focused = GetFocusedItem();
    const bool FocusShows =
        Focused && (Focused->FocusElements[0] || Focused->FocusElements[1] || Focused->FocusElements[2]);
    if (FocusShows)
    {
        for (int32_t I = 0; I < 3; ++I)
            TakeFrameElement(Focused->FocusElements[I] ? Focused->FocusElements[I] : CurrentPage->FixedElements[I],
                             ItemElements);
    }
    else if (CurrentPage->HasFixedElements())
        for (UMenuElement* Element : CurrentPage->FixedElements)
            TakeFrameElement(Element, ItemElements);
}

void FMenuManager::GatherPageLabels(UMenuPage* Page, int32_t Live)
{
    if (!Page || !Page->Model)
        return;
    const double Now = MenuSeconds();
    const bool Blink = Now - LastBlinkTime >= BlinkInterval;
    const bool Entered = Page->PageState == 3;
    FMenuDataElement* Focused = GetFocusedItem();
    const bool FocusStep = Step == 0 || (Step >= 50 && Step <= 53);
    for (FMenuSlotDef* Def : Page->Model->SlotDefs)
    {
        if (!Def || Def->ItemKind == 12 || Def->ItemKind == 15)
            continue;
        FMenuItemList* Items = Page->SlotItems.FindValue(Def->SlotId);
        if (!Items || Items->Num() == 0)
            continue;
        const uint8_t* Stored = Page->SlotValuesB.FindValue(Def->SlotId);
        const uint8_t Alpha = Stored ? *Stored : uint8_t(255);
        const FMenuSlotPlacement* Placement = Page->FindSlotPlacement(Def->SlotId);
        const FVector Direction = Placement ? (Entered ? Placement->AxisA : Placement->AxisB) : FVector();
        const bool SlotLive = Live && (Def->FocusRole == 0 || Def->FocusRole == 2);
        for (FMenuDataElement* Item : *Items)
        {
            if (!Item || !Item->HasLabelSourceText())
                continue;
            if (SlotLive && Blink)
            {
                Item->RevealLimit = 6;
                Item->RevealRunning = 1;
            }
            else
                Item->RevealRunning = 0;
            if (!IsActorShown(Item->Actor) || IsZoomStep(Step))
                continue;
            const int32_t Before = FrameLabels.Num();
            Item->Draw(FrameLabels, FrameCanvas, FrameScreen, Entered ? 1 : 0, SlotLive ? 1 : 0,
                       FocusStep && SlotLive && Item == Focused ? 1 : 0, Def->ItemKind != 3 ? 1 : 0, Direction,
                       Alpha, Page);
            for (int32_t I = Before; I < FrameLabels.Num(); ++I)
                FrameLabels[I].ItemHandle = MenuHandleOf(FrameLabels[I].Item, EMenuHandleKind::Item);
        }
        if (SlotLive && Blink)
            LastBlinkTime = Now;
    }
}

// ---------------------------------------------------------------------------
// The rendering task's half.

void FMenuManager::Draw(UViewport* InViewport)
{
    plat::ScopeLock Lock(DrawLock);
    UCanvas* Canvas = InViewport ? Cast<UCanvas>(InViewport->Canvas) : nullptr;
    if (FrameShows == EFrameShows::Nothing || !Canvas)
        return;
    const float W = float(Canvas->SizeX);
    const float H = float(Canvas->SizeY);
    if (FrameShows == EFrameShows::Loading)
    {
        // MenuBlack and the loading text are set once, when the manager is made.
        if (MenuBlack)
            Canvas->DrawWholeTile(MenuBlack, 0.0f, 0.0f, W, H, White);
        DrawTextInBox(Canvas, BoxLines, LoadingText, FrameFont, 0.25f * W, 0.45f * H, 0.75f * W);
    }
    else if (FrameShows == EFrameShows::Overlay)
    {
        if (FrameOverlayPicture)
            Canvas->DrawWholeTile(FrameOverlayPicture, 0.1f * W, 0.1f * H, 0.8f * W, 0.8f * H, White);
        DrawTextInBox(Canvas, BoxLines, FrameOverlayText, FrameFont, 0.15f * W, 0.15f * H, 0.7f * W);
    }
    else
    {
        FViewSceneNode View(nullptr, InViewport, InViewport->Actor, FrameViewLocation, FrameViewRotation, FrameFOV);
        for (UMenuElement* Element : FrameElements)
            if (Element)
            {
                Element->UpdateLayout(Canvas, FrameScreen);
                Element->Draw(Canvas);
            }
        for (const FMenuLabel& Label : FrameLabels)
            DrawLabel(Canvas, View, Label);
        for (UMenuElement* Element : ItemElements)
            if (Element)
            {
                Element->UpdateLayout(Canvas, FrameScreen);
                Element->Draw(Canvas);
            }
    }
    if (Canvas->Batch)
        Canvas->Batch->Flush();
}

void FMenuManager::DrawLabel(UCanvas* Canvas, const FSceneNodeBase& View, const FMenuLabel& Label)
{
    if (!Canvas || !Canvas->Batch || !Label.Font || !Label.Visible || Label.Lines.Num() == 0)
        return;
    FCanvasBatch& Batch = *Canvas->Batch;
    const FVector Point = Label.Anchor + Label.Offset;
    const FPlane Clip = FSceneView::ProjectPoint(Point, View);
    if (!(Clip.Z > 0.0f && Clip.Z <= 1.0f))
        return;
    const FPlane Pixel = Batch.ClipToCanvas.TransformPlane(FPlane(Clip.X, Clip.Y, Clip.Z, 1.0f));
    const float PX = Pixel.X;
    const float PY = Pixel.Y;

    float Factor = 1.0f;
    if (Label.DistanceFade)
    {
        // The step count is whole, the factor is not: (1 - k/150) cubed in
        // floating point, so labels shrink from the first step on.
        const float Steps = (Point - View.ViewOrigin).Length() / FadeStepUnits;
        const int32_t K = Steps < float(FadeSteps) ? int32_t(Steps) : FadeSteps;
        const float Near = 1.0f - float(K) / float(FadeSteps);
        Factor = K < FadeSteps ? Near * Near * Near : FarLabelFactor;
    }
    const float Scale = Label.Scale * Factor;
    UFont* Font = Label.Font;
    const int32_t E = MenuPixel(float(Font->GlyphOrFirst(UFont::GlyphIndexForChar(u'W', Font)).VSize) * Scale);
    const float Step = float(E) * Canvas->LineSpacing;
    const float FirstY = PY - float(E) + 0.2f * float(E);
    const float FX = Label.Facing.X;
    const float FY = Label.Facing.Y;

    FMenuHitRect Hit;
    Hit.ItemHandle = Label.ItemHandle;
    Hit.MinX = MenuPixel(PX);
    Hit.MaxX = MenuPixel(PX);
    Hit.MinY = MenuPixel(FirstY);
    Hit.MaxY = MenuPixel(FirstY);
    float Y = FirstY;
    float FirstWidth = 0.0f;
    for (int32_t I = 0; I < Label.Lines.Num(); ++I)
    {
        const FString& Line = Label.Lines[I];
        int32_t Width = 0;
        int32_t Height = 0;
        Canvas->MeasureLine(*Line, Font, Scale, Scale, Width, Height);
        const float Wf = float(Width);
        if (I == 0)
            FirstWidth = Wf;
        float X = PX;
        float LineY = Y;
        if (Label.Alignment == 1)
        {
            X = PX - FX * Wf * 0.5f;
            LineY = Y - FY * Wf * 0.5f;
        }
        else if (Label.Alignment == 2)
        {
            X = PX - FX * Wf;
            LineY = Y - FY * Wf;
        }
        // A revealing label shows its text in its present state on the first
        // line and the others only once it has reached the first line.
        const FString* Shown = &Line;
        if (Label.Reveal)
            Shown = I == 0 ? &Label.Text : (Label.Text == Label.Lines[0] ? &Line : nullptr);
        if (Shown && !Shown->IsEmpty())
            Canvas->DrawTextLine(**Shown, MenuPixel(X), MenuPixel(LineY), Label.Facing.X, Label.Facing.Y, Label.Facing.Z,
                                 Font, Scale, Label.Colour);
        Hit.MinX = std::min(Hit.MinX, MenuPixel(X));
        Hit.MaxX = std::max(Hit.MaxX, MenuPixel(X + Wf));
        Hit.MinY = std::min(Hit.MinY, MenuPixel(LineY));
        Hit.MaxY = std::max(Hit.MaxY, MenuPixel(LineY + Step));
        Y += Step;
    }
    HitRects[1].AddItem(Hit);

    if (!Label.LeaderLine || Label.Colour.A <= LeaderLineMinAlpha)
        return;
    float StartY = FirstY;
    if (Label.LineAbove)
        StartY -= (Canvas->LineSpacing + 0.1f) * float(E);
    const FPlane AnchorClip = FSceneView::ProjectPoint(Label.Anchor, View);
    const FPlane AnchorPixel = Batch.ClipToCanvas.TransformPlane(FPlane(AnchorClip.X, AnchorClip.Y, AnchorClip.Z, 1.0f));
    Batch.DrawLine(PX, StartY, AnchorPixel.X, AnchorPixel.Y, Label.Colour);
    if (Label.Alignment == 1)
        Batch.DrawLine(PX - FirstWidth * 0.5f * FX, StartY - FirstWidth * 0.5f * FY, PX + FirstWidth * 0.5f * FX,
                       StartY + FirstWidth * 0.5f * FY, Label.Colour);
    else if (Label.Alignment == 2)
        Batch.DrawLine(PX, StartY, PX - FirstWidth * FX, StartY - FirstWidth * FY, Label.Colour);
    else
        Batch.DrawLine(PX, StartY, PX + FirstWidth * FX, StartY + FirstWidth * FY, Label.Colour);
}
