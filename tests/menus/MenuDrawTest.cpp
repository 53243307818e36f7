// The flat menu elements (texts, pictures, legends) and the manager's
// drawing, on a real canvas of a test viewport whose render interface
// records: layout at a 4:3 and a wide screen, variants and voices, label
// projection, fading and hit rectangles, the loading screen and overlay,
// and a Draw racing ResetPages on another thread.

#include "../core/PosixTestFileService.h"
#include "../engine/TableStreamSupport.h"
#include "../object/ScriptAssembler.h"
#include "../render_base/RenderBaseTestSupport.h"
#include "MenuTestSupport.h"

#include "engine/actor/Actor.h"
#include "engine/maps/MapServices.h"
#include "menus/content/MenuClasses.h"
#include "menus/content/MenuHandles.h"
#include "menus/content/elements/MenuLegend.h"
#include "menus/content/elements/MenuPicture.h"
#include "menus/content/elements/MenuText.h"
#include "menus/content/elements/MenuZone.h"
#include "menus/content/items/MenuItem.h"
#include "menus/content/items/MenuItemKinds.h"
#include "menus/content/pages/MenuCube.h"
#include "menus/content/pages/MenuModel.h"
#include "menus/content/pages/MenuPage.h"
#include "mesh_anim/MeshAnimClasses.h"
#include "object/objects/NativeClassTable.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/objects/Property.h"
#include "object/packages/Linker.h"
#include "object/startup/GameString.h"
#include "render_base/canvas/Canvas.h"
#include "render_base/canvas/CanvasBatch.h"
#include "render_base/canvas/Font.h"
#include "render_base/device/RecordingRenderInterface.h"
#include "render_base/materials/Texture.h"
#include "render_base/scene/SceneNode.h"

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace
{
const FMenuScreenInfo Screen43{640, 480, 640.0f / 480.0f};
const FMenuScreenInfo ScreenWide{1280, 720, 1280.0f / 720.0f};

// A menu manager whose text provider answers "Id <id> arg <value> kind <kind>".
class FTextMenuManager : public FRecordingMenuManager
{
public:
    void GetMenuText(FMenuListRow* Row, int32_t TextId, int32_t Kind) override
    {
        Row->Text = FString::FromFormat(u"Id %i arg %i kind %i", TextId, Row->Value, Kind);
        Row->Tag = TextVoice;
    }
    int32_t TextVoice = -1;
};

class MenuDrawTest : public RenderBaseTest
{
protected:
    void RegisterExtraClasses() override
    {
        int32_t Count = 0;
        const FNativeClassRow* Rows = GetMapNativeRecords(Count);
        RegisterNativeClassRows(FName(u"Engine"), Rows, Count);
        Rows = GetMeshAnimNativeRecords(Count);
        RegisterNativeClassRows(FName(u"Engine"), Rows, Count);
        Rows = GetMenuNativeRecords(Count);
        RegisterNativeClassRows(FName(u"MGXMenus", FNAME_Add), Rows, Count);
    }
    void SetUp() override
    {
        RenderBaseTest::SetUp();
        Viewport = MakeViewport(640, 480);
        ASSERT_TRUE(Viewport->Lock(0, nullptr));
        Canvas = Cast<UCanvas>(Viewport->Canvas);
        ASSERT_NE(Canvas, nullptr);
        Canvas->Refresh();
        Font = MakeFont(u" abcdefghijklmnopqrstuvwxyzW", 10, 12);
        Interface = &Device->Recorder;
        ScriptAsm::FScriptClassBuilder Builder(GetTransientPackage(), u"TestGameString", UGameString::StaticClass());
        Builder.Member<UStrProperty>(u"Text");
        Builder.Member<UObjectProperty>(u"Voice");
        StringClass = Builder.Finish();
        Manager = new FTextMenuManager();
    }
    void TearDown() override
    {
        delete Manager;
        RenderBaseTest::TearDown();
    }

    template <class T>
    T* New(const char16_t* Name = nullptr)
    {
        return static_cast<T*>(UObject::MakeObject(T::StaticClass(), GetTransientPackage(),
                                                   Name ? FName(Name, FNAME_Add) : FName(), 0));
    }
    UGameString* String(const char16_t* Text, UObject* Voice = nullptr, const char16_t* Name = nullptr)
    {
        auto* Made = static_cast<UGameString*>(
            UObject::MakeObject(StringClass, GetTransientPackage(), Name ? FName(Name, FNAME_Add) : FName(), 0));
        ValueAt<FString>(FindNamedProperty(StringClass, u"Text")->ElementIn(reinterpret_cast<uint8_t*>(Made))) = Text;
        ValueAt<UObject*>(FindNamedProperty(StringClass, u"Voice")->ElementIn(reinterpret_cast<uint8_t*>(Made))) =
            Voice;
        return Made;
    }
    UMenuZone* Zone(FMenuFraction Size, FMenuFraction Offset, FMenuFraction SizeWide, FMenuFraction OffsetWide)
    {
        auto* Made = New<UMenuZone>();
        Made->SizeFraction = Made->BackgroundSizeFraction = Size;
        Made->OffsetFraction = Made->BackgroundOffsetFraction = Offset;
        Made->SizeFractionWide = Made->BackgroundSizeFractionWide = SizeWide;
        Made->OffsetFractionWide = Made->BackgroundOffsetFractionWide = OffsetWide;
        return Made;
    }
    UMenuTextFormat* TextFormat(int32_t Vertical = 1, int32_t Horizontal = 1)
    {
        auto* Made = New<UMenuTextFormat>();
        Made->Font = Font;
        Made->ReferenceHeight = 480;
        Made->VerticalAlignment = Vertical;
        Made->HorizontalAlignment = Horizontal;
        return Made;
    }
    // A text element with a text source showing the text.
    UMenuTextElement* TextElement(const char16_t* Text, UMenuFormat* Format, UMenuZone* InZone)
    {
        auto* Made = New<UMenuTextElement>();
        Made->Format = Format;
        Made->Zone = InZone;
        Made->SetTextSource(String(Text));
        Made->DisplayText = Text;
        return Made;
    }
    TArray<uint8_t> SaveObject(UObject* Object, int32_t Version = 275)
    {
        TArray<uint8_t> Out;
        FTableWriter Writer(Out, Table, Version);
        Object->SerializeContents(Writer);
        EXPECT_EQ(Writer.Error, 0);
        return Out;
    }
    void LoadObject(UObject* Object, const TArray<uint8_t>& Bytes, int32_t Version = 275)
    {
        FTableReader Reader(Bytes, Table, Version);
        Object->SerializeContents(Reader);
        EXPECT_EQ(Reader.Error, 0);
    }
    // The vertices drawn since the last call (the batch flushed first).
    int32_t DrawnVertices()
    {
        Canvas->Batch->Flush();
        int32_t Count = 0;
        for (const FRecordedDraw& Draw : Interface->GetDraws())
            Count += Draw.Stride > 0 ? Draw.Vertices.Num() / Draw.Stride : 0;
        Interface->ForgetCalls();
        return Count;
    }

    UTestViewport* Viewport = nullptr;
    UCanvas* Canvas = nullptr;
    UFont* Font = nullptr;
    FRecordingRenderInterface* Interface = nullptr;
    UClass* StringClass = nullptr;
    FTextMenuManager* Manager = nullptr;
    FObjectTable Table;
};

// ---------------------------------------------------------------------------
// Text elements.

TEST_F(MenuDrawTest, TextsWrapAndAlignInTheirZonesOnBothScreenShapes)
{
    // 4:3: zone 320x120 at (64, 48); wide: 320x180 at (640, 360), scale 1.5
    // and 7 pixels between lines. The table gives the first and last lines.
    UMenuZone* Area = Zone({0.5f, 0.25f}, {0.1f, 0.1f}, {0.25f, 0.25f}, {0.5f, 0.5f});
    struct FCase
    {
        int32_t Vertical;
        int32_t Horizontal;
        FMenuScreenInfo Screen;
        int32_t X0, X1, Y0, Y1;
    };
    const FCase Cases[] = {
        {1, 1, Screen43, 209, 214, 90, 114},
        {0, 0, Screen43, 64, 64, 48, 72},
        {2, 2, Screen43, 354, 364, 132, 156},
        {3, 3, Screen43, 0, 0, 0, 24},
        {1, 1, ScreenWide, 777, 785, 416, 466},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(testing::Message() << Case.Vertical << "/" << Case.Horizontal << " at " << Case.Screen.Width);
        UMenuTextFormat* Style = TextFormat(Case.Vertical, Case.Horizontal);
        Style->LineSpacingFractionWide = 0.01f;
        UMenuTextElement* Text = TextElement(u"abc|de", Style, Area);
        Text->UpdateLayout(Canvas, Case.Screen);
        // The break character ends the line at once and adds an empty one
        // (the canvas's wrapping rule).
        ASSERT_EQ(Text->Lines.Num(), 3);
        EXPECT_EQ(Str(Text->Lines[0]), u"abc");
        EXPECT_EQ(Str(Text->Lines[1]), u"");
        EXPECT_EQ(Str(Text->Lines[2]), u"de");
        EXPECT_EQ(Text->LineX[0], Case.X0);
        EXPECT_EQ(Text->LineX[2], Case.X1);
        EXPECT_EQ(Text->LineY[0], Case.Y0);
        EXPECT_EQ(Text->LineY[2], Case.Y1);
        EXPECT_EQ(Text->LayoutDirty, 0);
    }
    // Exactly 1.5 is not wide: no line spacing.
    UMenuTextFormat* Style = TextFormat();
    Style->LineSpacingFractionWide = 0.5f;
    Style->UpdateForScreen({600, 400, 1.5f});
    EXPECT_EQ(Style->LineSpacing, 0);
    Style->UpdateForScreen({640, 400, 1.6f});
    EXPECT_EQ(Style->LineSpacing, 200);
}

TEST_F(MenuDrawTest, TextsLargerThanTheirZoneStartAtItsEdge)
{
    // A 6x24 zone at (64, 48): every 10-pixel character is a line of its own
    // wider than the zone, and three lines (36) are taller than it.
    UMenuZone* Small = Zone({0.01f, 0.05f}, {0.1f, 0.1f}, {0.01f, 0.05f}, {0.1f, 0.1f});
    for (const auto& [Alignment, X] : {std::pair{1, 64}, std::pair{2, 60}})
    {
        SCOPED_TRACE(Alignment);
        UMenuTextElement* Text = TextElement(u"abc", TextFormat(Alignment, Alignment), Small);
        Text->UpdateLayout(Canvas, Screen43);
        ASSERT_EQ(Text->Lines.Num(), 3);
        EXPECT_EQ(Text->LineX[0], X);
        EXPECT_EQ(Text->LineY[0], 48);
        EXPECT_EQ(Text->LineY[2], 72);
    }

    // A stored scale far too large lays out without overflowing.
    UMenuTextFormat* Huge = TextFormat(2, 2);
    Huge->Scale = 1.0e30f;
    Huge->LineSpacingFraction = 1.0e30f;
    UMenuTextElement* Giant = TextElement(u"ab", Huge, Small);
    Giant->UpdateLayout(Canvas, Screen43);
    EXPECT_EQ(Giant->Lines.Num(), 2);

    // No text source: no lines whatever the own text; no font: no lines,
    // reported once, and nothing drawn.
    auto* Bare = New<UMenuTextElement>();
    Bare->Format = TextFormat();
    Bare->Zone = Small;
    Bare->SetOwnText(u"own", nullptr, 1);
    Bare->UpdateLayout(Canvas, Screen43);
    EXPECT_EQ(Bare->Lines.Num(), 0);
    UMenuTextFormat* NoFont = TextFormat();
    NoFont->Font = nullptr;
    UMenuTextElement* Fontless = TextElement(u"abc", NoFont, Small);
    Fontless->UpdateLayout(Canvas, Screen43);
    Fontless->LayoutDirty = 1;
    Fontless->UpdateLayout(Canvas, ScreenWide);
    EXPECT_EQ(Fontless->Lines.Num(), 0);
    int32_t Reports = 0;
    for (const std::u16string& Line : Log.Lines)
        Reports += Line.find(u"has no font") != std::u16string::npos ? 1 : 0;
    EXPECT_EQ(Reports, 1);
    DrawnVertices();
    Fontless->Draw(Canvas);
    EXPECT_EQ(DrawnVertices(), 0);
}

TEST_F(MenuDrawTest, TextsFromTheProviderAreLaidOutAgainOnlyWhenTheAnswerChanges)
{
    auto* Page = New<UMenuPage>();
    UMenuTextElement* Text = TextElement(u"source", TextFormat(), Zone({0.5f, 0.5f}, {}, {0.5f, 0.5f}, {}));
    Text->TextId = 4;
    Text->TextArg = 2;
    Text->RefreshContent(Manager, Page);
    EXPECT_EQ(Str(Text->DisplayText), u"Id 4 arg 2 kind 3");
    Text->UpdateLayout(Canvas, Screen43);
    ASSERT_EQ(Text->Lines.Num(), 1);
    EXPECT_EQ(Text->LayoutDirty, 0);
    // The same answer next frame: the lines stand.
    Text->RefreshContent(Manager, Page);
    EXPECT_EQ(Text->LayoutDirty, 0);
    // Another answer is laid out again.
    Text->TextArg = 3;
    Text->RefreshContent(Manager, Page);
    EXPECT_EQ(Text->LayoutDirty, 1);
    Text->UpdateLayout(Canvas, Screen43);
    ASSERT_EQ(Text->Lines.Num(), 1);
    EXPECT_EQ(Str(Text->Lines[0]), u"Id 4 arg 3 kind 3");
}

TEST_F(MenuDrawTest, VariantsSwitchWithTheirConditionsAndTheFirstRefreshReportsAChange)
{
    auto* Page = New<UMenuPage>();
    UMenuTextElement* Text = TextElement(u"source", TextFormat(), Zone({0.5f, 0.5f}, {}, {0.5f, 0.5f}, {}));
    // Without variants: the first refresh reports the change from "never chosen".
    EXPECT_EQ(Text->RefreshContent(Manager, Page), 1);
    EXPECT_EQ(Text->SelectedVariant, -1);
    EXPECT_EQ(Text->RefreshContent(Manager, Page), 0);

    // Variant 0 needs the page to be current and hides the text; variant 1
    // always applies with the text of its string; variant 2 ties with 1.
    Text->Variants[Text->AddVariant()].Condition.RequireCurrentPage = 1;
    const int32_t Second = Text->AddVariant();
    Text->Variants[Second].Shown = 1;
    Text->Variants[Second].TextSource = String(u"second");
    Text->Variants[Text->AddVariant()].Shown = 1;
    Text->SelectedVariant = -2;
    EXPECT_EQ(Text->RefreshContent(Manager, Page), 1);
    EXPECT_EQ(Text->SelectedVariant, 1);
    EXPECT_EQ(Str(Text->DisplayText), u"second");
    EXPECT_EQ(Text->Shown, 1);
    EXPECT_EQ(Text->LayoutDirty, 1);
    Text->UpdateLayout(Canvas, Screen43);
    ASSERT_EQ(Text->Lines.Num(), 1);
    EXPECT_EQ(Str(Text->Lines[0]), u"second");

    Manager->CurrentPage = Page;
    EXPECT_EQ(Text->RefreshContent(Manager, Page), 1);
    EXPECT_EQ(Text->SelectedVariant, 0);
    EXPECT_EQ(Text->Shown, 0);
    EXPECT_EQ(Str(Text->GetDisplayedText()), u"");
    EXPECT_EQ(Text->RefreshContent(Manager, Page), 0);
    Manager->CurrentPage = nullptr;

    // No variant applies: the text id's text with the default shown flag.
    Text->Variants.Empty();
    Text->AddVariant();
    Text->Variants[0].Condition.RequireCurrentPage = 1;
    Text->TextId = 7;
    Text->TextArg = 3;
    Text->ShownByDefault = 1;
    EXPECT_EQ(Text->RefreshContent(Manager, Page), 1);
    EXPECT_EQ(Text->SelectedVariant, -1);
    EXPECT_EQ(Str(Text->DisplayText), u"Id 7 arg 3 kind 3");
    EXPECT_EQ(Text->UseOwnText, 1);
    EXPECT_EQ(Text->Shown, 1);

    // The provider's voice comes back as a handle in the row's tag; a number
    // that is no live handle is no voice. (Without variants every refresh
    // fetches the text.)
    Text->Variants.Empty();
    auto* Voice = New<UMenuZone>(u"Voice");
    Manager->TextVoice = MenuHandleOf(Voice, EMenuHandleKind::Object);
    Text->RefreshContent(Manager, Page);
    EXPECT_EQ(Text->Voice, Voice);
    EXPECT_EQ(Text->GetCurrentVoice(), Voice);
    ReleaseMenuHandle(Voice);
    Text->RefreshContent(Manager, Page);
    EXPECT_EQ(Text->Voice, nullptr);
    Manager->TextVoice = 12345;
    Text->RefreshContent(Manager, Page);
    EXPECT_EQ(Text->Voice, nullptr);
}

TEST_F(MenuDrawTest, VoicesPlayOnTheCubeOnceInModeOne)
{
    auto* Cube = New<UMenuCube>();
    Cube->Actor = Viewport->Actor;
    Manager->MenuCube = Cube;
    auto* Voice = New<UMenuZone>(u"Hello"); // any object stands for a sound here
    UMenuTextElement* Text = TextElement(u"hi", TextFormat(), Zone({0.5f, 0.5f}, {}, {0.5f, 0.5f}, {}));
    Text->SetTextSource(String(u"hi", Voice));
    Manager->VoiceMode = 1;
    Text->RefreshContent(Manager, nullptr);
    ASSERT_EQ(Manager->Calls.size(), 1u);
    EXPECT_EQ(Manager->Calls[0], "PlaySound 9 Hello");
    EXPECT_EQ(Text->VoiceState, 0);
    Text->Reset();
    Text->RefreshContent(Manager, nullptr);
    EXPECT_EQ(Manager->Calls.size(), 1u); // played once for the element's life
    Manager->VoiceMode = 2;
    Text->Reset();
    Text->RefreshContent(Manager, nullptr);
    EXPECT_EQ(Manager->Calls.size(), 2u);
    Manager->VoiceMode = 0;
    Text->Reset();
    Text->RefreshContent(Manager, nullptr);
    EXPECT_EQ(Manager->Calls.size(), 2u);
    EXPECT_EQ(Text->VoiceState, 0);

    // With variants a replay request plays nothing and stays pending.
    Manager->VoiceMode = 2;
    Text->AddVariant();
    Text->RefreshContent(Manager, nullptr); // the choice changes: state 2 plays
    const size_t Played = Manager->Calls.size();
    Text->Reset();
    Text->RefreshContent(Manager, nullptr);
    EXPECT_EQ(Manager->Calls.size(), Played);
    EXPECT_EQ(Text->VoiceState, 3);
    Manager->MenuCube = nullptr;
}

TEST_F(MenuDrawTest, TextElementsKeepTheirDataThroughASaveAndOlderArchivesTakeDefaults)
{
    UMenuTextElement* Text = TextElement(u"x", TextFormat(), Zone({0.5f, 0.5f}, {}, {0.5f, 0.5f}, {}));
    Text->ShownByDefault = 0;
    Text->SpeakByDefault = 0;
    Text->TextId = 12;
    Text->TextArg = 4;
    const int32_t V = Text->AddVariant();
    Text->Variants[V].TextId = 9;
    Text->Variants[V].Speak = 1;
    Text->Variants[V].Icon = MakeTexture(4, 4);
    Text->Variants[V].Condition.RequiredFocusSlot = 3;
    const TArray<uint8_t> Saved = SaveObject(Text);
    auto* Loaded = New<UMenuTextElement>();
    LoadObject(Loaded, Saved);
    EXPECT_EQ(Loaded->TextSource, Text->TextSource);
    EXPECT_EQ(Loaded->Shown, 0);
    EXPECT_EQ(Loaded->SpeakByDefault, 0);
    EXPECT_EQ(Loaded->TextId, 12);
    EXPECT_EQ(Loaded->TextArg, 4);
    ASSERT_EQ(Loaded->Variants.Num(), 1);
    EXPECT_EQ(Loaded->Variants[0].TextId, 9);
    EXPECT_EQ(Loaded->Variants[0].Icon, Text->Variants[V].Icon);
    EXPECT_EQ(Loaded->Variants[0].Condition.RequiredFocusSlot, 3);
    const TArray<uint8_t> Again = SaveObject(Loaded);
    EXPECT_EQ(std::vector<uint8_t>(Again.begin(), Again.end()), std::vector<uint8_t>(Saved.begin(), Saved.end()));

    // Version 221: an inline text is read and dropped; no variants, ids or
    // speech flags yet.
    const TArray<uint8_t> Old = SaveObject(Text, 221);
    auto* Older = New<UMenuTextElement>();
    LoadObject(Older, Old, 221);
    EXPECT_EQ(Older->TextSource, nullptr);
    EXPECT_EQ(Older->Variants.Num(), 0);
    EXPECT_EQ(Older->Shown, 1);
    EXPECT_EQ(Older->TextId, 0);
    EXPECT_EQ(Older->TextArg, -1);
    EXPECT_EQ(Older->SpeakByDefault, 1);
    Older->UpdateLayout(Canvas, Screen43);
    EXPECT_EQ(Older->Lines.Num(), 0);
}

// ---------------------------------------------------------------------------
// Pictures.

TEST_F(MenuDrawTest, PicturesAreSizedByTheScreenAndPlacedByTheirAlignments)
{
    auto* Style = New<UMenuPictureFormat>();
    Style->HeightFractionWide = 0.05f;
    Style->WidthFractionWide = 0.5f;
    auto* Picture = New<UMenuPictureElement>();
    Picture->Format = Style;
    Picture->Zone = Zone({0.5f, 0.5f}, {0.1f, 0.1f}, {0.5f, 0.5f}, {0.0f, 0.0f});
    Picture->Picture = MakeTexture(8, 8);
    Picture->UpdateLayout(Canvas, ScreenWide);
    EXPECT_EQ(Style->PictureWidth, 36); // square whatever the width fractions say
    EXPECT_EQ(Style->PictureHeight, 36);
    EXPECT_EQ(Picture->PictureX, (640 - 36) / 2);
    EXPECT_EQ(Picture->PictureY, (360 - 36) / 2);

    // The same screen again keeps the place even when the format changed; a
    // new aspect ratio with the same size places it again.
    Style->HorizontalAlignment = 3;
    Style->VerticalAlignment = 2;
    Picture->UpdateLayout(Canvas, ScreenWide);
    EXPECT_EQ(Picture->PictureX, (640 - 36) / 2);
    Picture->UpdateLayout(Canvas, {1280, 720, 1.7f});
    EXPECT_EQ(Picture->PictureX, 0);
    EXPECT_EQ(Picture->PictureY, 360 - 36);

    // Forced defaults: centred vertically, every fraction 0.05.
    auto* Forced = New<UMenuPictureFormat>();
    Forced->ForceDefaults = 1;
    Forced->VerticalAlignment = 0;
    Forced->WidthFraction = 0.3f;
    auto* Reloaded = New<UMenuPictureFormat>();
    LoadObject(Reloaded, SaveObject(Forced));
    EXPECT_EQ(Reloaded->VerticalAlignment, 1);
    EXPECT_EQ(Reloaded->WidthFraction, 0.05f);
    EXPECT_EQ(Reloaded->HeightFractionWide, 0.05f);

    // Drawn: the background over the zone and the picture.
    Picture->Background = MakeTexture(4, 4);
    DrawnVertices();
    Picture->Draw(Canvas);
    EXPECT_GT(DrawnVertices(), 0);
}

// ---------------------------------------------------------------------------
// Legends.

TEST_F(MenuDrawTest, LegendsLoadTheKeyboardIconsOnTheirFirstFourRows)
{
    UPackage* Menus = FindOrMakePackage(nullptr, FName(u"Menus_txt", FNAME_Add));
    UPackage* Icons = FindOrMakePackage(Menus, FName(u"Icons", FNAME_Add));
    UTexture* Keys[4] = {MakeTexture(4, 4, Icons, u"Mat_PC_Del"), MakeTexture(4, 4, Icons, u"Mat_PC_Space"),
                         MakeTexture(4, 4, Icons, u"Mat_PC_Back"), MakeTexture(4, 4, Icons, u"Mat_PC_Enter")};
    UTexture* Stored = MakeTexture(4, 4);
    auto* Legend = New<UMenuLegendElement>();
    for (int32_t I = 0; I < 5; ++I)
        Legend->SetEntry(I * 10, Stored, String(u"row"), I & 1);
    Legend->SetEntry(20, Stored, nullptr, 0); // a row without text loses its icon
    auto* Source = New<UMenuTextElement>();
    Source->Variants[Source->AddVariant()].TextSource = String(u"variant");
    Source->AddVariant();
    Legend->SetEntryVariants(30, Source);

    auto* Loaded = New<UMenuLegendElement>();
    LoadObject(Loaded, SaveObject(Legend));
    ASSERT_EQ(Loaded->Entries.Num(), 5);
    for (int32_t I = 0; I < 5; ++I)
    {
        SCOPED_TRACE(I);
        const FMenuLegendEntry* Entry = Loaded->Entries.FindValue(I); // keys 0, 1, 2 ... on load
        ASSERT_NE(Entry, nullptr);
        UMaterial* Expected = I == 2 ? nullptr : I < 4 ? static_cast<UMaterial*>(Keys[I]) : Stored;
        EXPECT_EQ(Entry->Icon, Expected);
        EXPECT_EQ(Entry->Speak, I & 1);
    }
    // The variants come back on the entry at that position, their icons the
    // entry's when they have a text, else none.
    const FMenuLegendEntry* Fourth = Loaded->Entries.FindValue(3);
    ASSERT_EQ(Fourth->Variants.Num(), 2);
    EXPECT_EQ(Fourth->Variants[0].Icon, Keys[3]);
    EXPECT_EQ(Fourth->Variants[1].Icon, nullptr);

    // Without the keyboard icons the first rows load without a picture.
    for (int32_t I = 0; I < 4; ++I)
        ASSERT_TRUE(Keys[I]->Rename(FName(FString::FromFormat(u"Gone%i", I).CharsOrEmpty(), FNAME_Add),
                                    GetTransientPackage()));
    auto* Bare = New<UMenuLegendElement>();
    LoadObject(Bare, SaveObject(Legend));
    EXPECT_EQ(Bare->Entries.FindValue(0)->Icon, nullptr);
    EXPECT_EQ(Bare->Entries.FindValue(4)->Icon, Stored);

    // Removing and clearing.
    EXPECT_EQ(Bare->RemoveEntry(4), 1);
    EXPECT_EQ(Bare->RemoveEntry(4), 0);
    Bare->ClearEntries();
    EXPECT_EQ(Bare->Entries.Num(), 0);
}

TEST_F(MenuDrawTest, LegendRowsAreBuiltPerScreenOnTheGameThread)
{
    auto* Style = New<UMenuLegendFormat>();
    Style->HorizontalAlignment = 0;
    Style->VerticalAlignment = 0;
    auto* Legend = New<UMenuLegendElement>();
    Legend->Format = Style;
    // 4:3: zone 0.5 x 0.5 at (0.1, 0.2); wide: 0.25 x 0.5 at (0.5, 0.1).
    Legend->Zone = Zone({0.5f, 0.5f}, {0.1f, 0.2f}, {0.25f, 0.5f}, {0.5f, 0.1f});
    Legend->TextFormat = TextFormat(0, 0);
    Legend->PictureFormat = New<UMenuPictureFormat>();
    for (int32_t I = 0; I < 6; ++I)
        Legend->SetEntry(I, MakeTexture(4, 4), String(u"ab"), 0);

    // Layout alone builds nothing: the rows are made before the frame.
    Legend->UpdateLayout(Canvas, Screen43);
    EXPECT_EQ(Legend->RowElements.Num(), 0);
    Legend->PrepareForScreen(Canvas, Screen43);
    ASSERT_EQ(Legend->RowElements.Num(), 6); // RowCount 4 sizes the block, not the rows
    // Rows of 0.2 x 0.5 = 0.1 of the screen height: row 5 starts at 0.2 + 0.5.
    const auto& Last = Legend->RowElements.GetPair(5);
    EXPECT_FLOAT_EQ(Last.Key->Zone->OffsetFraction.Y, 0.2f + 5 * 0.1f);
    EXPECT_FLOAT_EQ(Last.Key->Zone->OffsetFraction.X, 0.1f);
    EXPECT_FLOAT_EQ(Last.Value->Zone->OffsetFraction.X, 0.1f + 0.2f * 0.5f);
    EXPECT_FLOAT_EQ(Last.Value->Zone->SizeFraction.X, 0.6f * 0.5f);
    EXPECT_FLOAT_EQ(Last.Value->Zone->OffsetFractionWide.X, 0.5f + 0.2f * 0.25f);
    // The rows show their texts once refreshed (the manager refreshes
    // before it lays out).
    while (Legend->RefreshContent(Manager, nullptr))
        ;
    Legend->UpdateLayout(Canvas, Screen43);
    ASSERT_EQ(Last.Value->LineY.Num(), 1);
    EXPECT_NEAR(Last.Value->Zone->Rect.Y, 336, 1);
    EXPECT_EQ(Last.Value->LineY[0], Last.Value->Zone->Rect.Y);
    EXPECT_NEAR(Last.Value->LineX[0], 128, 1);

    // The same screen keeps the rows; another rebuilds them all.
    UMenuPictureElement* FirstIcon = Legend->RowElements.GetPair(0).Key;
    Legend->PrepareForScreen(Canvas, Screen43);
    EXPECT_EQ(Legend->RowElements.GetPair(0).Key, FirstIcon);
    Legend->PrepareForScreen(Canvas, ScreenWide);
    ASSERT_EQ(Legend->RowElements.Num(), 6);
    EXPECT_NE(Legend->RowElements.GetPair(0).Key, FirstIcon);

    // Every row's first refresh reports a change, one row per refresh.
    int32_t Changes = 0;
    while (Legend->RefreshContent(Manager, nullptr))
        ++Changes;
    EXPECT_EQ(Changes, 6);

    // A row whose text is not shown draws neither its text nor its icon.
    Legend->UpdateLayout(Canvas, ScreenWide);
    DrawnVertices();
    Legend->Draw(Canvas);
    const int32_t All = DrawnVertices();
    Legend->RowElements.GetPair(0).Value->Shown = 0;
    Legend->Draw(Canvas);
    const int32_t Fewer = DrawnVertices();
    EXPECT_GT(All, 0);
    EXPECT_LT(Fewer, All);
}

TEST_F(MenuDrawTest, ARowVariantWithAnIconReplacesTheRowPicture)
{
    auto* Legend = New<UMenuLegendElement>();
    Legend->Format = New<UMenuLegendFormat>();
    Legend->Zone = Zone({0.5f, 0.5f}, {}, {0.5f, 0.5f}, {});
    UTexture* Plain = MakeTexture(4, 4);
    UTexture* Locked = MakeTexture(4, 4);
    Legend->SetEntry(0, Plain, String(u"go"), 0);
    auto* Source = New<UMenuTextElement>();
    const int32_t V = Source->AddVariant();
    Source->Variants[V].Condition.RequireCurrentPage = 1;
    Source->Variants[V].Icon = Locked;
    Legend->SetEntryVariants(0, Source);
    Legend->PrepareForScreen(Canvas, Screen43);
    UMenuPictureElement* Icon = Legend->RowElements.GetPair(0).Key;
    EXPECT_EQ(Icon->Picture, Plain);
    auto* Page = New<UMenuPage>();
    EXPECT_EQ(Legend->RefreshContent(Manager, Page), 1); // first refresh: no variant applies
    EXPECT_EQ(Icon->Picture, Plain);
    Manager->CurrentPage = Page;
    EXPECT_EQ(Legend->RefreshContent(Manager, Page), 1);
    EXPECT_EQ(Icon->Picture, Locked);
    Manager->CurrentPage = nullptr;
}

// ---------------------------------------------------------------------------
// Labels and the manager's frame.

class MenuLabelDrawTest : public MenuDrawTest
{
protected:
    void SetUp() override
    {
        MenuDrawTest::SetUp();
        View = new FViewSceneNode(nullptr, Viewport, Viewport->Actor, FVector(), FRotator(), 90.0f);
    }
    void TearDown() override
    {
        delete View;
        MenuDrawTest::TearDown();
    }
    FMenuLabel Label(const FVector& Anchor, uint8_t Alpha = 255)
    {
        FMenuLabel Made;
        Made.Font = Font;
        Made.Colour = FColor(255, 255, 255, Alpha);
        Made.Facing = FVector(1, 0, 0);
        Made.Anchor = Anchor;
        Made.Lines.AddItem(FString(u"abc"));
        Made.Text = u"abc";
        Made.ItemHandle = 1234;
        return Made;
    }
    // The width of the hit rectangle a label adds (-1: none added).
    int32_t HitWidth(const FMenuLabel& Made)
    {
        const int32_t Before = Manager->HitRects[1].Num();
        Manager->DrawLabel(Canvas, *View, Made);
        if (Manager->HitRects[1].Num() == Before)
            return -1;
        const FMenuHitRect& Hit = Manager->HitRects[1][Before];
        EXPECT_EQ(Hit.ItemHandle, 1234);
        return Hit.MaxX - Hit.MinX;
    }
    FViewSceneNode* View = nullptr;
};

TEST_F(MenuLabelDrawTest, LabelsScaleWithDistanceAndAddHitRectanglesOnlyInFront)
{
    // "abc" is 30 pixels at full scale; the factor is (1 - k/150) cubed in
    // floating point, one tenth from 7,500 units.
    struct FCase
    {
        float Distance;
        int32_t Width;
    };
    for (const FCase& Case : {FCase{10.0f, 30}, FCase{3000.0f, 6}, FCase{7499.0f, 0}, FCase{7500.0f, 3},
                              FCase{20000.0f, 3}})
    {
        SCOPED_TRACE(Case.Distance);
        EXPECT_EQ(HitWidth(Label(FVector(Case.Distance, 0, 0))), Case.Width);
    }
    // A point just in front of the camera projects far off the canvas: its
    // pixels are bounded, not overflowed.
    EXPECT_GE(HitWidth(Label(FVector(0.5f, 1.0e6f, 0))), -1);
    FMenuLabel Flat = Label(FVector(3000, 0, 0));
    Flat.DistanceFade = 0;
    EXPECT_EQ(HitWidth(Flat), 30);
    // Behind the camera: nothing drawn, no rectangle.
    EXPECT_EQ(HitWidth(Label(FVector(-100, 0, 0))), -1);
    FMenuLabel Hidden = Label(FVector(100, 0, 0));
    Hidden.Visible = 0;
    EXPECT_EQ(HitWidth(Hidden), -1);

    // The leader line and underline need an alpha above 199.
    DrawnVertices();
    Manager->DrawLabel(Canvas, *View, Label(FVector(100, 10, 10), 199));
    const int32_t Faint = DrawnVertices();
    Manager->DrawLabel(Canvas, *View, Label(FVector(100, 10, 10), 200));
    const int32_t Strong = DrawnVertices();
    EXPECT_GT(Faint, 0);
    EXPECT_EQ(Strong, Faint + 4); // two lines of two points

    // The rectangles drawn become the ones picked from after the next PrepareView.
    Manager->HitRects[0].Empty();
    const int32_t Drawn = Manager->HitRects[1].Num();
    Manager->PrepareView(0.0f, Viewport);
    EXPECT_EQ(Manager->HitRects[0].Num(), Drawn);
    EXPECT_EQ(Manager->HitRects[1].Num(), 0);
}

TEST(MenuLabelListTest, ATakenLabelStartsOverButForItsStringsStorage)
{
    FMenuLabelList Labels;
    FMenuLabel& First = Labels.Add();
    First.Visible = 0;
    First.ItemHandle = 7;
    First.Reveal = 1;
    First.Text = u"three";
    const TArray<FString> Three = {FString(u"one"), FString(u"two"), FString(u"six")};
    AssignMenuLines(First.Lines, Three);
    Labels.Add();
    EXPECT_EQ(Labels.Num(), 2);

    Labels.Empty();
    EXPECT_EQ(Labels.Num(), 0);
    EXPECT_EQ(Labels.begin(), Labels.end());
    FMenuLabel& Again = Labels.Add();
    EXPECT_EQ(&Again, &First);
    EXPECT_EQ(Again.Visible, 1);
    EXPECT_EQ(Again.ItemHandle, -1);
    EXPECT_EQ(Again.Reveal, 0);
    // Fewer lines drop the rest; lines of the same length keep their storage.
    const char16_t* Storage = *Again.Lines[0];
    const TArray<FString> One = {FString(u"uno")};
    AssignMenuLines(Again.Lines, One);
    ASSERT_EQ(Again.Lines.Num(), 1);
    EXPECT_EQ(*Again.Lines[0], Storage);
    EXPECT_EQ(Str(Again.Lines[0]), u"uno");
    AssignMenuLines(Again.Lines, Three);
    ASSERT_EQ(Again.Lines.Num(), 3);
    EXPECT_EQ(Str(Again.Lines[2]), u"six");
    int32_t Seen = 0;
    for (const FMenuLabel& Label : Labels)
        Seen += &Label == &Again ? 1 : 100;
    EXPECT_EQ(Seen, 1);
}

TEST_F(MenuDrawTest, LabelsAreGatheredForShownItemsOutsideTheZooms)
{
    auto* Page = New<UMenuPage>();
    Page->Model = New<UMenuModel>();
    FMenuSlotDef* Def = Page->Model->AddSlotDef(1);
    Def->ItemKind = 8;
    FMenuDataElement* Item = CreateMenuItem(8, Def, Page);
    ASSERT_NE(Item, nullptr);
    Item->SetOwnText(u"abc", 1);
    Item->Actor = New<AActor>();
    Page->GetSlotItems(1).AddItem(Item);
    FMenuDataElement* Silent = CreateMenuItem(8, Def, Page); // no label text: no label
    Silent->Actor = Item->Actor;
    Page->GetSlotItems(1).AddItem(Silent);
    Page->SlotValuesB.SetValue(1, uint8_t(120));
    GMenuDefaultFonts[0] = GMenuDefaultFonts[1] = Font;
    Manager->CurrentPage = Page;

    Manager->BuildDrawLists(Viewport);
    ASSERT_EQ(Manager->FrameLabels.Num(), 1);
    const FMenuLabel& Label = Manager->FrameLabels[0];
    EXPECT_EQ(Label.Item, Item);
    EXPECT_EQ(Label.Colour.A, 120);
    EXPECT_EQ(ResolveMenuHandleAs<FMenuDataElement>(Label.ItemHandle, EMenuHandleKind::Item), Item);
    // The next frame of the same label reuses its strings' storage.
    ASSERT_EQ(Label.Lines.Num(), 1);
    const char16_t* LineStorage = *Label.Lines[0];
    const char16_t* TextStorage = *Label.Text;
    Manager->BuildDrawLists(Viewport);
    ASSERT_EQ(Manager->FrameLabels.Num(), 1);
    EXPECT_EQ(*Manager->FrameLabels[0].Lines[0], LineStorage);
    EXPECT_EQ(*Manager->FrameLabels[0].Text, TextStorage);
    EXPECT_EQ(Str(Manager->FrameLabels[0].Lines[0]), u"abc");
    // A shorter label in the reused entry: its own lines and text only.
    Item->SetOwnText(u"x", 1);
    Manager->BuildDrawLists(Viewport);
    ASSERT_EQ(Manager->FrameLabels.Num(), 1);
    ASSERT_EQ(Manager->FrameLabels[0].Lines.Num(), 1);
    EXPECT_EQ(Str(Manager->FrameLabels[0].Lines[0]), u"x");
    // Zooms gather none; nor does a hidden actor.
    Manager->Step = 61;
    Manager->BuildDrawLists(Viewport);
    EXPECT_EQ(Manager->FrameLabels.Num(), 0);
    Manager->Step = 0;
    Item->Actor->ActorFlags |= AF_Hidden;
    Manager->BuildDrawLists(Viewport);
    EXPECT_EQ(Manager->FrameLabels.Num(), 0);

    Manager->CurrentPage = nullptr;
    GMenuDefaultFonts[0] = GMenuDefaultFonts[1] = nullptr;
    ReleaseMenuHandle(Item);
}

TEST_F(MenuDrawTest, TheLoadingScreenAndTheOverlayReplaceTheScene)
{
    auto* Page = New<UMenuPage>();
    Page->Model = New<UMenuModel>();
    Page->Model->Mode = 1;
    UMenuTextElement* Text = TextElement(u"abc", TextFormat(), Zone({0.5f, 0.5f}, {}, {0.5f, 0.5f}, {}));
    EXPECT_EQ(Manager->RegisterPersistentElement(Text), 0);
    EXPECT_EQ(Manager->RegisterPersistentElement(Text), 0);
    EXPECT_EQ(Manager->PersistentElements.Num(), 1);

    // Without a current page nothing is drawn.
    Manager->BuildDrawLists(Viewport);
    DrawnVertices();
    Manager->Draw(Viewport);
    EXPECT_EQ(DrawnVertices(), 0);

    Manager->CurrentPage = Page;
    Manager->BuildDrawLists(Viewport);
    ASSERT_EQ(Manager->FrameElements.Num(), 1);
    Manager->Draw(Viewport);
    EXPECT_EQ(Text->Lines.Num(), 1);
    const int32_t Scene = DrawnVertices();
    EXPECT_EQ(Scene, 3 * 6); // three glyph quads

    // The loading screen: the black picture over the whole canvas and the
    // loading text, even in the overlay step.
    Manager->LoadingScreen = 1;
    Manager->Step = 30;
    Manager->MenuBlack = MakeTexture(4, 4);
    Manager->LoadingText = u"ab";
    GMenuDefaultFonts[0] = Font;
    // Draw shows the frame that was built, not the state changed since.
    Manager->Draw(Viewport);
    EXPECT_EQ(DrawnVertices(), Scene);
    Manager->BuildDrawLists(Viewport);
    Manager->Draw(Viewport);
    EXPECT_EQ(DrawnVertices(), 6 + 2 * 6);
    Manager->LoadingScreen = 0;
    Manager->OverlayText = u"abcd";
    Manager->BuildDrawLists(Viewport);
    // The game thread may change the overlay text while the frame is drawn.
    Manager->OverlayText = u"a much longer text than the frame's";
    Manager->Draw(Viewport);
    EXPECT_EQ(DrawnVertices(), 4 * 6);
    GMenuDefaultFonts[0] = nullptr;
    Manager->Step = 0;
    // A reset of the pages leaves nothing to draw, whatever was built.
    Manager->BuildDrawLists(Viewport);
    Manager->ResetPages();
    Manager->Draw(Viewport);
    EXPECT_EQ(DrawnVertices(), 0);

    Manager->UnregisterPersistentElement(Text);
    EXPECT_EQ(Manager->PersistentElements.Num(), 0);
    Manager->CurrentPage = nullptr;
}

TEST_F(MenuDrawTest, ADrawRacingResetPagesNeverReadsFreedLists)
{
    auto* Page = New<UMenuPage>();
    Page->Model = New<UMenuModel>();
    UMenuTextElement* Text = TextElement(u"abc def", TextFormat(), Zone({0.5f, 0.5f}, {}, {0.5f, 0.5f}, {}));
    auto* Legend = New<UMenuLegendElement>();
    Legend->Format = New<UMenuLegendFormat>();
    Legend->Zone = Zone({0.5f, 0.5f}, {}, {0.5f, 0.5f}, {});
    Legend->TextFormat = TextFormat();
    Legend->SetEntry(0, nullptr, String(u"go"), 0);
    std::atomic<bool> Stop{false};
    std::atomic<int32_t> Draws{0};
    std::thread Renderer([&] {
        while (!Stop.load())
        {
            Manager->Draw(Viewport);
            Draws.fetch_add(1);
        }
    });
    for (int32_t I = 0; I < 400; ++I)
    {
        Manager->CurrentPage = Page;
        Manager->RegisterPersistentElement(Text);
        Manager->RegisterPersistentElement(Legend);
        Manager->BuildDrawLists(Viewport);
        // The page system goes on between frames: the overlay step comes and
        // goes with texts of changing length.
        Manager->Step = I % 2 ? 30 : 0;
        Manager->OverlayText = I % 3 ? u"short" : u"a much longer overlay text";
        // A new screen makes the legend rebuild its rows while a Draw may run.
        Legend->LastScreen = FMenuScreenInfo();
        Manager->PrepareView(0.0f, Viewport);
        Manager->ResetPages();
    }
    // Let the renderer run at least once whatever the scheduling.
    while (Draws.load() == 0)
        std::this_thread::yield();
    Stop = true;
    Renderer.join();
    Manager->Step = 0;
    EXPECT_EQ(Manager->FrameElements.Num(), 0);
    EXPECT_EQ(Manager->CurrentPage, nullptr);
}
} // namespace

// ---------------------------------------------------------------------------
// The demo menu package as the build makes it.

TEST_F(MenuDrawTest, TheDemoStartPageDrawsItsTextsAndLegendWithItsOwnFont)
{
    namespace fs = std::filesystem;
    const fs::path Built = fs::path(MG_DEMO_MENUS) / "ProtoMenuDiagram.mpd";
    if (!fs::exists(Built))
        GTEST_SKIP() << "the demo menu package is not built (target demo_menus)";
    FPosixTestFileService Disk;
    FFileService* Memory = GFileService;
    GFileService = &Disk;
    const fs::path Saved = fs::current_path();
    fs::current_path(MG_DEMO_MENUS);
    UObject* Package = UObject::LoadPackageByName(nullptr, u"ProtoMenuDiagram.mpd", 0);
    fs::current_path(Saved);
    ASSERT_NE(Package, nullptr);
    auto* Start =
        Cast<UMenuPage>(UObject::FindObjectByPath(UMenuPage::StaticClass(), nullptr, u"ProtoMenuDiagram.Start", false));
    auto* MediumFont =
        Cast<UFont>(UObject::FindObjectByPath(UFont::StaticClass(), nullptr, u"ProtoMenuDiagram.MediumFont", false));
    ASSERT_NE(Start, nullptr);
    ASSERT_NE(MediumFont, nullptr);
    // The font: a glyph for every code below 128 on one page with texels.
    ASSERT_EQ(MediumFont->Glyphs.Num(), 128);
    ASSERT_EQ(MediumFont->Pages.Num(), 1);
    ASSERT_NE(MediumFont->Pages[0], nullptr);
    ASSERT_EQ(MediumFont->Pages[0]->Mips.Num(), 1);
    EXPECT_EQ(MediumFont->Pages[0]->Mips[0].Data.Num(), 128 * 128 * 4);
    EXPECT_EQ(MediumFont->Glyphs[u'A'].USize, 8);
    // Letters are drawn from the font's glyph table, stretched to the cell
    // less a texel above and below: 'I' lights its stem and leaves the
    // cell's left column dark, where an outlined cell would be lit.
    const TArray<uint8_t>& Texels = MediumFont->Pages[0]->Mips[0].Data;
    const auto Texel = [&](int32_t U, int32_t V) { return Texels[(V * 128 + U) * 4]; };
    const FFontGlyph& I = MediumFont->Glyphs[u'I'];
    EXPECT_EQ(Texel(I.StartU + 3, I.StartV + 7), 255);
    EXPECT_EQ(Texel(I.StartU + 1, I.StartV + 7), 0);
    EXPECT_EQ(Texel(I.StartU, I.StartV + 5), 0);
    EXPECT_EQ(Texel(I.StartU + 2, I.StartV + 1), 255); // the top bar

    // The Options page shows the emblem picture from its image table.
    auto* Options =
        Cast<UMenuPage>(UObject::FindObjectByPath(UMenuPage::StaticClass(), nullptr, u"ProtoMenuDiagram.Options", false));
    ASSERT_NE(Options, nullptr);
    auto* Emblem = Cast<UMenuPictureElement>(Options->FixedElements[2]);
    ASSERT_NE(Emblem, nullptr);
    auto* Image = Cast<UTexture>(Emblem->Picture);
    ASSERT_NE(Image, nullptr);
    ASSERT_EQ(Image->Mips.Num(), 1);
    EXPECT_EQ(Image->Mips[0].Data.Num(), 16 * 16 * 4);
    // The package keeps no bitmap values: the textures take their size and
    // true-colour format from their first mip when they load.
    EXPECT_EQ(Image->USize, 16);
    EXPECT_EQ(Image->VSize, 16);
    EXPECT_EQ(Image->Format, TextureFormat_RGBA8);
    EXPECT_EQ(MediumFont->Pages[0]->USize, 128);
    EXPECT_EQ(MediumFont->Pages[0]->Format, TextureFormat_RGBA8);
    EXPECT_EQ(Image->Mips[0].Data[0], 0);        // the ring's corner is clear
    EXPECT_EQ(Image->Mips[0].Data[5 * 4], 255);  // its top edge is lit

    auto* Title = Cast<UMenuTextElement>(Start->FixedElements[0]);
    auto* Sides = Cast<UMenuTextElement>(Start->FixedElements[1]);
    auto* Keys = Cast<UMenuLegendElement>(Start->FixedElements[2]);
    ASSERT_NE(Title, nullptr);
    ASSERT_NE(Sides, nullptr);
    ASSERT_NE(Keys, nullptr);
    auto* Style = Cast<UMenuTextFormat>(Title->Format);
    ASSERT_NE(Style, nullptr);
    EXPECT_EQ(Style->Font, MediumFont);
    EXPECT_EQ(Keys->Entries.Num(), 2);

    // Frames at each screen shape: the texts read their ids from the text
    // provider and draw a quad per glyph, the legend builds and draws its
    // rows. Nothing is reported as lacking a font.
    Manager->CurrentPage = Start;
    for (const auto& [Width, Height] : {std::pair{640, 480}, std::pair{1280, 720}})
    {
        SCOPED_TRACE(Width);
        Viewport->SizeX = Width;
        Viewport->SizeY = Height;
        Canvas->Refresh();
        // A legend refreshes one changed row a frame: the second frame
        // fills the second row.
        Manager->BuildDrawLists(Viewport);
        Manager->BuildDrawLists(Viewport);
        ASSERT_EQ(Manager->ItemElements.Num(), 3);
        DrawnVertices();
        Manager->Draw(Viewport);
        const int32_t Vertices = DrawnVertices();
        EXPECT_EQ(Title->GetDisplayedText(), FString(u"Id 95 arg -1 kind 3"));
        EXPECT_EQ(Sides->GetDisplayedText(), FString(u"Id 13 arg -1 kind 3"));
        ASSERT_EQ(Title->Lines.Num(), 1);
        EXPECT_EQ(Title->LineY[0], int32_t(float(Height) * 0.05f));
        // Every character of every laid-out line (the blank space glyph
        // too) is a quad of six vertices.
        const auto Characters = [](const UMenuTextElement* Text) {
            int32_t Count = 0;
            for (const FString& Line : Text->Lines)
                Count += int32_t(Str(Line).size());
            return Count;
        };
        int32_t Drawn = Characters(Title) + Characters(Sides);
        ASSERT_EQ(Keys->RowElements.Num(), 2);
        int32_t Row = 0;
        for (auto& Pair : Keys->RowElements)
        {
            SCOPED_TRACE(Row);
            EXPECT_EQ(Pair.Value->GetDisplayedText(),
                      FString::FromFormat(u"Id %i arg -1 kind 3", Row++ == 0 ? 47 : 13));
            EXPECT_GE(Pair.Value->Lines.Num(), 1);
            Drawn += Characters(Pair.Value);
        }
        EXPECT_GE(Drawn, 4 * 17);
        EXPECT_EQ(Vertices, Drawn * 6);
    }
    EXPECT_FALSE(Log.Contains(u"has no font"));
    Manager->CurrentPage = nullptr;
    Manager->BuildDrawLists(Viewport);
    DetachLoaders(nullptr, 0, 0);
    GFileService = Memory;
}
