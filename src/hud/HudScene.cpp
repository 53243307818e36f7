/*
 * Builds a complete set of HUD items in code and animates them. BuildHudScene makes the shared
 * meshes and curves first, adds the items in the order of their HudScene_ numbers, then shows and
 * validates them and hands AnimateScene to the element as its per-tick behaviour. AnimateScene
 * finds its items again by those numbers, so the order of the AddItem calls and the constants must
 * change together. An item that could not be made is still added as null, which keeps the later
 * numbers right.
 */
#include "hud/HudScene.h"

#include "core/LogOutput.h"
#include "engine/LevelRecords.h"
#include "engine/TextureTransforms.h"
#include "hud/HudElements.h"
#include "hud/items/HudAnimations.h"
#include "hud/items/HudCameraItems.h"
#include "hud/items/HudCircularGauge.h"
#include "hud/items/HudGauges.h"
#include "hud/items/HudIconNumber.h"
#include "hud/items/HudPlacedItems.h"
#include "hud/items/HudText2D.h"
#include "hud/items/HudTextBitmap.h"
#include "mesh_anim/static_mesh/StaticMesh.h"
#include "mesh_anim/texture/Cubemap.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectFlags.h"
#include "render_base/curves/Curve.h"
#include "render_base/materials/ModernMaterial.h"

#include <cmath>
#include <initializer_list>

namespace
{
template <class T>
T* MakeHudObject(UObject* Outer)
{
    // Making the object and running its native constructor are separate steps, and the second is
    // skipped for null. Callers get that null and must check for it.
    auto* Object = static_cast<T*>(UObject::MakeObject(T::StaticClass(), Outer, FName(), OF_Transient));
    if (Object)
        UObject::RunNativeConstructor(Object);
    return Object;
}

FStaticMeshSourceTriangle PanelTriangle(const FVector& A, const FVector& B, const FVector& C, float Side)
{
    FStaticMeshSourceTriangle Triangle;
    const FVector Corners[3] = {A, B, C};
    for (int32_t K = 0; K < 3; ++K)
    {
        Triangle.Vertices[K] = Corners[K];
        Triangle.Colors[K] = FColor(255, 255, 255, 255);
        // Maps the square's Y and Z from -Side/2..Side/2 to 0..1, with V turned over so that it
        // grows downwards. For Side 40 the corner Y -20, Z 20 gets (0, 0) and the corner Y 20, Z
        // -20 gets (1, 1).
        Triangle.UVs[K][0] = FMeshUV{Corners[K].Y / Side + 0.5f, 0.5f - Corners[K].Z / Side};
    }
    Triangle.NumUVs = 1;
    Triangle.SmoothingMask = 1;
    return Triangle;
}

// The validation every element of the scene must pass.
void CheckElement(UHudDisplayElement* Element)
{
    FString Error;
    // A null element passes silently. A failure is only logged; the element stays in its item.
    if (Element && !Element->Validate(Error))
        FLogOutput::WriteFormatted(GWarningOutput, u"HUD: the %s of the player's HUD is not valid: %s",
                                   Element->GetClass()->GetName(), *Error);
}

template <class T>
T* AddElement(UHudItemToDisplay* Item, UStaticMesh* Visual, const FVector& Offset, float Scale = 0.1f)
{
    // The element goes into the same outer as its item. It joins the item's list only once its
    // offset, scales and mesh are set; with the default scale of 0.1 the highlight scale is 0.15.
    T* Element = MakeHudObject<T>(Item->GetOuter());
    if (!Element)
        return nullptr;
    Element->Offset = Offset;
    Element->GlobalScale = Scale;
    Element->NormalScale = Scale;
    Element->HighlightScale = Scale * 1.5f;
    Element->SetVisual(Visual);
    Item->Elements.AddItem(Element);
    return Element;
}

UHudText2DElement* AddText(UHudItemToDisplay* Item, UStaticMesh* Visual, const char16_t* Text, const FVector& Offset)
{
    UHudText2DElement* Label = MakeHudObject<UHudText2DElement>(Item->GetOuter());
    if (!Label)
        return nullptr;
    Label->Text = Text;
    Label->Offset = Offset;
    // Texts validate with the element's common checks, which ask for a mesh.
    Label->Visual = Visual;
    Label->SetDirection(FVector(1.0f, 0.0f, 0.0f));
    Item->AddText(Label);
    return Label;
}

struct FSceneAssets
{
    UStaticMesh* Panel = nullptr;
    UStaticMesh* Section = nullptr;
    UCurve* Ramp = nullptr;   // 0 to 255 over Fraction 0 to 1
    UCurve* FadeIn = nullptr; // 0 to 100 % over half a second
    UCurve* Bob = nullptr;    // out and back over a second
};

UHudItemToDisplay_InCamera* MakeStatusItem(UObject* Outer, const FSceneAssets& Assets)
{
    auto* Item = MakeHudObject<UHudItemToDisplay_InCamera>(Outer);
    if (!Item)
        return nullptr;
    Item->PositionA = FVector(120.0f, -52.0f, -36.0f);
    Item->PositionB = FVector(120.0f, -52.0f, -48.0f);
    // Starts the item in pose B, 12 units below pose A, so that the show transition has a way to
    // go.
    Item->SetPosition(Item->PositionB);
    Item->MaxAnimationOffset = 4.0f;

    auto* Panel = AddElement<UHudStaticMeshElement>(Item, Assets.Panel, FVector(0.0f, 0.0f, 0.0f), 0.2f);
    if (Panel)
    {
        // AnimateScene switches ColourIndex between 0 and 1, so the table needs both entries.
        Panel->UseColourTable = 1;
        Panel->ColourTable.AddItem(FColor(40, 160, 255, 255));
        Panel->ColourTable.AddItem(FColor(255, 90, 40, 255));
    }
    if (auto* Ring = AddElement<UHudCircularGaugeElement>(Item, Assets.Section, FVector(0.0f, 6.0f, 0.0f)))
    {
        Ring->AlphaCurve = Assets.Ramp;
        Ring->PrivateMaterials = 1;
    }
    AddElement<UHudCursorGaugeElement>(Item, Assets.Panel, FVector(0.0f, -6.0f, 0.0f), 0.05f);
    AddElement<UHudRectangularGaugeElement>(Item, Assets.Panel, FVector(0.0f, 10.0f, -4.0f));
    AddElement<UHudUVTransformGaugeElement>(Item, Assets.Panel, FVector(0.0f, 10.0f, 4.0f));
    // Gives one offset per digit cell in steps of 1/11: digit 3 starts at 3/11, about 0.273.
    // AnimateScene uses indices 0 to 9.
    if (auto* Number = AddElement<UHud3DNumberElement>(Item, Assets.Panel, FVector(0.0f, -12.0f, 0.0f)))
        for (int32_t Digit = 0; Digit < 11; ++Digit)
            Number->AddDigitOffset(float(Digit) / 11.0f, 0.0f);
    // The textures come from the panel mesh's own material list. It must not be empty, because
    // AnimateScene takes a remainder by the icon's texture count.
    if (auto* Icon = AddElement<UHudAnimatedIconElement>(Item, Assets.Panel, FVector(0.0f, -16.0f, 0.0f)))
        for (const FStaticMeshMaterial& Entry : Assets.Panel->Materials)
            Icon->AddTexture(static_cast<UMaterial*>(Entry.Material));
    if (UHudText2DElement* Label = AddText(Item, Assets.Panel, u"STATUS", FVector(0.0f, 0.0f, 6.0f)))
    {
        Label->DrawLine = 1;
        Label->LineEndOffset = FVector(0.0f, 2.0f, -2.0f);
        Label->FontSize = 1;
    }

    auto* Show = new FHudTransitionAnim();
    Show->UseOpacity = 1;
    Show->OpacityCurve = Assets.FadeIn;
    // Poses A and B differ in Z alone (-36 against -48), so only the third position curve is
    // needed. The duration of 0.5 matches the last input of the FadeIn curve; change both
    // together.
    Show->UsePosition[2] = 1;
    Show->PositionCurves[2] = Assets.FadeIn;
    Show->Duration = 0.5f;
    Item->SetEventAnimation(HudScene_ShowCode, Show);
    auto* Bob = new FHudAdditiveAnim();
    Bob->UsePosition[0] = Bob->UsePosition[1] = Bob->UsePosition[2] = 1;
    Bob->PositionCurves[0] = Bob->PositionCurves[1] = Bob->PositionCurves[2] = Assets.Bob;
    // All three axes share the curve, but the factors 0, 0 and 3 leave movement on the third one
    // only.
    Bob->PositionFactors[0] = 0.0f;
    Bob->PositionFactors[1] = 0.0f;
    Bob->PositionFactors[2] = 3.0f;
    Bob->Duration = 1.0f;
    Item->SetEventAnimation(HudScene_BobCode, Bob);
    return Item;
}

// The scene's behaviour each tick: the gauges follow a slow wave, the
// number counts seconds, the icon blinks, the wheel's selection moves on
// every two seconds, the status item bobs every three and the pointer looks
// from the player.
void AnimateScene(FHudItemElement& Element, AHUD& Hud, float DeltaSeconds)
{
    // Tick has already added DeltaSeconds to Clock, so the subtraction gives the clock as it stood
    // before this tick.
    const float Before = Element.Clock - DeltaSeconds;
    const float Now = Element.Clock;
    // True when a multiple of Period lies between the two clock values: for 3 seconds, 2.99 to
    // 3.01 takes the floor from 0 to 1. A long tick that passes several multiples still counts
    // once.
    auto Crossed = [&](float Period) { return std::floor(Before / Period) != std::floor(Now / Period); };
    if (UHudItemToDisplay* Status =
            Element.Items.IsValidIndex(HudScene_Status) ? Element.Items[HudScene_Status] : nullptr)
    {
        // Shifts the sine from -1..1 to 0..1, the range Fraction is used in; one full wave takes
        // about 6.28 seconds.
        const float Wave = 0.5f + 0.5f * std::sin(Now);
        for (UHudDisplayElement* Part : Status->Elements)
            if (Part)
                Part->Fraction = Wave;
        for (UHudDisplayElement* Part : Status->Elements)
        {
            // Whole seconds, last digit only: at 12.7 seconds this is 12 % 10 = 2.
            if (auto* Number = Cast<UHud3DNumberElement>(Part))
                Number->DigitIndex = int32_t(Now) % 10;
            if (auto* Icon = Cast<UHudAnimatedIconElement>(Part))
                Icon->ShowTexture(0, int32_t(Now * 2.0f) % Icon->TextureList.Num());
            // Elements without a colour table are left alone. The colour is 1 while the sine is
            // positive, so for about the first 3.14 seconds of each wave.
            if (auto* Panel = Cast<UHudStaticMeshElement>(Part); Panel && Panel->UseColourTable)
                Panel->ColourIndex = Wave > 0.5f ? 1 : 0;
        }
        if (Crossed(3.0f))
            Element.QueueEvent(HudScene_Status, HudScene_BobCode);
    }
    // The count check also guards the remainder against zero. With four items the crossing at 2
    // seconds selects item 1, following the item 0 chosen at build time, and the one at 8 seconds
    // returns to 0.
    if (Crossed(2.0f) && Element.Wheel.Settings.WheelItems.Num())
        SelectWheelItem(Element.Wheel, int32_t(Now / 2.0f) % Element.Wheel.Settings.WheelItems.Num());
    // Marks the bitmaps as changed although their text is the same.
    if (Crossed(5.0f))
        for (UHudZoneInTextBitmap* Bitmap : Element.Bitmaps)
            if (Bitmap)
                Bitmap->Dirty = 1;
    // Set anew each tick because the HUD's PlayerOwner is reassigned on every HUD tick and may be
    // null.
    if (auto* Pointer = Element.Items.IsValidIndex(HudScene_Pointer)
                            ? Cast<UHudItemToDisplay_Turning>(Element.Items[HudScene_Pointer])
                            : nullptr)
        Pointer->ViewerActor = Hud.PlayerOwner;
}
} // namespace

UCurve* MakeHudCurve(UObject* Outer, std::initializer_list<FCurvePoint> Points)
{
    UCurve* Curve = MakeHudObject<UCurve>(Outer);
    if (!Curve)
        return nullptr;
    // Each point after the first closes a segment that starts at the one before, so three points
    // give two segments and a single point gives none. The pointer refers into the list, which
    // outlives the loop.
    const FCurvePoint* Previous = nullptr;
    for (const FCurvePoint& Point : Points)
    {
        if (Previous)
        {
            FCurveSegment Segment;
            Segment.Start = *Previous;
            Segment.End = Point;
            Curve->Segments.AddItem(Segment);
        }
        Previous = &Point;
    }
    return Curve;
}

UStaticMesh* MakeHudPanelMesh(UObject* Outer, float Side)
{
    UStaticMesh* Mesh = MakeHudObject<UStaticMesh>(Outer);
    auto* Material = MakeHudObject<UTranspBasicModernMaterial>(Outer);
    auto* Scroll = MakeHudObject<USimpleScale2D>(Outer);
    // All three objects are needed; if one is missing, the caller gets null and must do without
    // the mesh.
    if (!Mesh || !Material || !Scroll)
        return nullptr;
    Material->DiffuseColor = FColor(255, 255, 255, 255);
    Material->CoordinateSets.AddZeroed(1);
    Material->CoordinateSets.Last().Transforms.AddItem(Scroll);
    FStaticMeshMaterial Entry;
    Entry.Material = Material;
    Mesh->Materials.AddItem(Entry);
    // Half the side to each direction centres the square: Side 40 spans -20 to 20. The two
    // triangles share the diagonal and list their corners in the same turning direction, so both
    // face the same way; keep that order.
    const float H = Side * 0.5f;
    Mesh->SourceTriangles.AddItem(PanelTriangle(FVector(0, -H, -H), FVector(0, H, H), FVector(0, H, -H), Side));
    Mesh->SourceTriangles.AddItem(PanelTriangle(FVector(0, -H, -H), FVector(0, -H, H), FVector(0, H, H), Side));
    FString Error;
    // A failed build is logged and the mesh is still returned, so null tells only of objects that
    // could not be made.
    if (!Mesh->Build(&Error))
        FLogOutput::WriteFormatted(GWarningOutput, u"HUD: the panel mesh was not built: %s", *Error);
    return Mesh;
}

void BuildHudScene(FHudItemElement& Element, AHUD& Hud)
{
    UObject* Outer = Hud.GetOuter();
    FSceneAssets Assets;
    Assets.Panel = MakeHudPanelMesh(Outer, 40.0f);
    Assets.Section = MakeHudPanelMesh(Outer, 12.0f);
    // Starts at 60 rather than 0, so a Fraction of 0 still maps to a value above zero.
    Assets.Ramp = MakeHudCurve(Outer, {{0.0f, 60.0f}, {1.0f, 255.0f}});
    Assets.FadeIn = MakeHudCurve(Outer, {{0.0f, 0.0f}, {0.5f, 100.0f}});
    Assets.Bob = MakeHudCurve(Outer, {{0.0f, 0.0f}, {0.5f, 100.0f}, {1.0f, 0.0f}});
    // MakeStatusItem reads the panel's materials without a check of its own. On this return no
    // items are added and Animate stays as it was.
    if (!Assets.Panel || !Assets.Section)
        return;

    Element.AddItem(MakeStatusItem(Outer, Assets));

    // The wheel: four items on a circle round the view direction, in the
    // frame of a centre item ahead of the camera.
    auto* Centre = MakeHudObject<UHudItemToDisplay_InCamera>(Outer);
    if (Centre)
        Centre->SetPosition(FVector(110.0f, 40.0f, -30.0f));
    Element.AddItem(Centre);
    FHudWheelSettings Wheel;
    Wheel.WheelAxis = FVector(1.0f, 0.0f, 0.0f);
    // Stands at right angles to the wheel's axis, so turning it about that axis describes a circle
    // of radius 12.
    Wheel.StartVector = FVector(0.0f, 0.0f, 12.0f);
    for (int32_t I = 0; I < 4; ++I)
    {
        auto* Spoke = MakeHudObject<UHudItemToDisplay_InCamera>(Outer);
        if (Spoke)
        {
            // Ties the spoke to the centre item, so moving the centre is enough to move the wheel.
            Spoke->ParentItem = Centre;
            AddElement<UHudStaticMeshElement>(Spoke, Assets.Section, FVector());
        }
        Element.AddItem(Spoke);
        Wheel.WheelItems.AddItem(Spoke);
    }
    // Called after the loop because the settings must already list the spokes; the selection then
    // works on the wheel set up here.
    SetupItemWheel(Element.Wheel, Wheel);
    SelectWheelItem(Element.Wheel, 0);

    auto* Marker = MakeHudObject<UHudItemToDisplay_FacingCamera>(Outer);
    if (Marker)
    {
        Marker->UseTargetPoint = 1;
        AddElement<UHudStaticMeshElement>(Marker, Assets.Section, FVector());
        AddText(Marker, Assets.Section, u"ORIGIN", FVector(0.0f, 0.0f, 4.0f));
    }
    Element.AddItem(Marker);

    auto* Block = MakeHudObject<UHudItemToDisplay_SquaredText>(Outer);
    if (Block)
    {
        Block->SetPosition(FVector(120.0f, 45.0f, 35.0f));
        Block->BlockHeight = 60;
        AddText(Block, Assets.Panel, u"Marrowgate", FVector());
        AddText(Block, Assets.Panel, u"HUD items running", FVector());
    }
    Element.AddItem(Block);

    auto* World = MakeHudObject<UHudItemToDisplay_InWorld>(Outer);
    if (World)
    {
        World->UseFixedPoint = 1;
        World->FixedPoint = FVector(0.0f, 0.0f, 120.0f);
        AddElement<UHudStaticMeshElement>(World, Assets.Panel, FVector(), 1.0f);
    }
    Element.AddItem(World);

    auto* Pointer = MakeHudObject<UHudItemToDisplay_Turning>(Outer);
    if (Pointer)
    {
        Pointer->UseTargetPoint = 1;
        Pointer->TurningOffset = FVector(100.0f, 0.0f, 40.0f);
        // The rest position equals the turning offset; a change to one should be weighed for the
        // other.
        Pointer->RestPosition = Pointer->TurningOffset;
        Pointer->ClampRotation = 1;
        Pointer->MinRotation = FRotator(-8192, -8192, 0);
        Pointer->MaxRotation = FRotator(8192, 8192, 0);
        AddElement<UHudStaticMeshElement>(Pointer, Assets.Section, FVector());
    }
    Element.AddItem(Pointer);

    // A text plate the status panel can show.
    auto* Plate = MakeHudObject<UTextBitmap>(Outer);
    auto* PlateText = MakeHudObject<UHudZoneInTextBitmap>(Outer);
    // The plate and its text are only of use together; without either one no bitmap is registered
    // and the rest of the scene goes on.
    if (Plate && PlateText)
    {
        Plate->USize = 128;
        Plate->VSize = 32;
        PlateText->TargetTexture = Plate;
        PlateText->Text = u"HUD ONLINE";
        PlateText->AreaWidth = 0;
        PlateText->AreaHeight = 0;
        PlateText->HorizontalAlignment = 1;
        PlateText->VerticalAlignment = 1;
        Element.AddTextBitmap(PlateText);
    }

    // Runs after the last AddItem so that it reaches every item, and checks texts as well as
    // elements.
    for (UHudItemToDisplay* Item : Element.Items)
        if (Item)
        {
            Item->ShowHudElementItems(1);
            for (UHudDisplayElement* Part : Item->Elements)
                CheckElement(Part);
            for (UHudText2DElement* Text : Item->Texts)
                CheckElement(Text);
        }
    // Only queued here: the element is not built yet, so the transition plays in the first tick
    // after BuildScene.
    Element.QueueEvent(HudScene_Status, HudScene_ShowCode);
    Element.Animate = &AnimateScene;
}
