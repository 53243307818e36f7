// The scripted texture: its size, its update and its natives, called by
// their native indices as script reaches them.

#include "RenderBaseTestSupport.h"

#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "render_base/RenderBaseClasses.h"
#include "render_base/canvas/Canvas.h"
#include "render_base/canvas/CanvasBatch.h"
#include "render_base/canvas/Font.h"
#include "render_base/device/RecordingRenderInterface.h"
#include "render_base/materials/Material.h"
#include "render_base/materials/ScriptedTexture.h"

#include <cstring>

namespace
{
// One rectangle rebuilt from recorded vertices: two opposite corners, with depth and colour taken
// from the first vertex.
struct FTile
{
    float X0, Y0, X1, Y1, Z;
    FColor Color;
    UMaterial* Material;
};

class ScriptedTextureTest : public RenderBaseTest
{
protected:
    void SetUp() override
    {
        // The base set-up comes first, because the viewport, device and font helpers used below
        // belong to it.
        RenderBaseTest::SetUp();
        Viewport = MakeViewport(640, 480);
        ASSERT_TRUE(Viewport->Lock(0, nullptr));
        Interface = &Device->Recorder;
        // Glyphs are 10 wide and 12 high, and the set covers each letter of the placeholder text.
        // Widths in the tests are therefore the character count times 10.
        Font = MakeFont(u"Dabcdefghilnt ", 10, 12);
        if (UCanvas* Canvas = Cast<UCanvas>(Viewport->Canvas))
            Canvas->SmallFont = Font;
        Texture = static_cast<UScriptedTexture*>(
            UObject::MakeObject(UScriptedTexture::StaticClass(), GetTransientPackage(), FName(), 0));
        // MakeObject is followed by an explicit run of the native constructor before the tests use
        // the texture.
        UObject::RunNativeConstructor(Texture);
        // This context is only prepared here. A test passes it to Update, or copies it into the
        // texture to imitate being inside an update.
        Context.RenderInterface = Interface;
        Context.Viewport = Viewport;
    }

    // Calls the native bound at Index with a parameter block.
    void CallNative(int32_t Index, void* Block, uint32_t OmittedBits = 0)
    {
        // Looks the index up in the native table and calls the entry as script would, with the
        // block as its parameters. FAIL leaves this helper but not the test that called it.
        int32_t Count = 0;
        const FNativeFunctionRow* Rows = GetRenderBaseNativeBodies(Count);
        for (int32_t I = 0; I < Count; ++I)
            if (Rows[I].NativeIndex == Index)
            {
                uint32_t Bits = OmittedBits;
                Rows[I].Entry(Texture, Block, nullptr, &Bits);
                return;
            }
        FAIL() << "no native at " << Index;
    }

    // The tiles drawn (six vertices each) since the last forget.
    std::vector<FTile> Tiles()
    {
        std::vector<FTile> Result;
        for (const FRecordedDraw& Draw : Interface->GetDraws())
        {
            if (Draw.Kind != PrimTriangleList)
                continue;
            // Draws keep their vertices as raw bytes, so they are copied into typed storage first.
            // One draw may batch several tiles: 12 vertices give two.
            std::vector<FCanvasVertex> V(size_t(Draw.Vertices.Num()) / sizeof(FCanvasVertex));
            std::memcpy(V.data(), Draw.Vertices.GetData(), V.size() * sizeof(FCanvasVertex));
            for (size_t I = 0; I + 5 < V.size(); I += 6)
                Result.push_back({V[I].X, V[I].Y, V[I + 2].X, V[I + 2].Y, V[I].Z, V[I].Color, Draw.Material});
        }
        return Result;
    }

    UTestViewport* Viewport = nullptr;
    FRecordingRenderInterface* Interface = nullptr;
    UFont* Font = nullptr;
    UScriptedTexture* Texture = nullptr;
    FScriptedTextureContext Context;
};

// The native reads its parameters straight from this memory, so the order and types of the fields
// have to match its parameter list.
struct FTextBlock
{
    int32_t X, Y;
    FString Text;
    UObject* Font;
    FColor Color;
};
// The sizes come back through pointers, so a native that does nothing leaves the caller's
// variables as they were.
struct FTextSizeBlock
{
    FString Text;
    UObject* Font;
    int32_t* Width;
    int32_t* Height;
};
} // namespace

TEST_F(ScriptedTextureTest, SetSizeSetsClampsBitsAndRevision)
{
    int32_t Block[2] = {256, 128};
    const int32_t Before = Texture->Revision;
    CallNative(1225, Block);
    EXPECT_EQ(Texture->USize, 256);
    EXPECT_EQ(Texture->VSize, 128);
    EXPECT_EQ(Texture->ClampU, 256);
    EXPECT_EQ(Texture->ClampV, 128);
    // The bit counts are the base 2 logarithms of the sizes: 256 is 2 to the 8th and 128 is 2 to
    // the 7th.
    EXPECT_EQ(Texture->UBits, 8);
    EXPECT_EQ(Texture->VBits, 7);
    EXPECT_EQ(Texture->Revision, Before + 1);
    // A changed clamp size becomes the size, and asks for a redraw.
    Texture->ClampU = 64;
    Texture->NotifyPropertyChanged(0, nullptr, 0, -1);
    EXPECT_EQ(Texture->USize, 64);
    EXPECT_EQ(Texture->Revision, Before + 2);
}

TEST_F(ScriptedTextureTest, RenderTargetAnswersTheTexturesSizeAndRevision)
{
    Texture->SetSize(32, 16);
    FScriptedTextureTarget* Target = Texture->GetRenderTarget();
    // Asking again returns the same target and adds no reference, which is why the count below is
    // still 1.
    ASSERT_EQ(Target, Texture->GetRenderTarget());
    EXPECT_EQ(Target->GetWidth(), 32);
    EXPECT_EQ(Target->GetHeight(), 16);
    EXPECT_EQ(Target->GetRevision(), Texture->Revision);
    EXPECT_EQ(Target->GetCacheId() % 256, 224u);
    EXPECT_EQ(Target->RefCount, 1);
}

TEST_F(ScriptedTextureTest, DetachedTextureShowsTheCentredPlaceholder)
{
    Texture->SetSize(256, 128);
    Interface->ForgetCalls();
    ASSERT_TRUE(Texture->Update(Context, true));
    const std::vector<FTile> Drawn = Tiles();
    ASSERT_GE(Drawn.size(), 2u);
    EXPECT_EQ(Drawn[0].X0, 0.0f);
    EXPECT_EQ(Drawn[0].Y0, 0.0f);
    EXPECT_EQ(Drawn[0].X1, 256.0f);
    EXPECT_EQ(Drawn[0].Y1, 128.0f);
    EXPECT_EQ(Drawn[0].Color, FColor(128, 128, 128, 128));
    // Measuring draws the text at (0, 0) in a colour of four zero channels;
    // "Detached client" is 15 glyphs of 10 pixels: 150 wide, so x = 128 - 75.
    EXPECT_EQ(Drawn[1].X0, 0.0f);
    EXPECT_EQ(Drawn[1].Color, FColor(0, 0, 0, 0));
    const FTile* Shown = nullptr;
    // The first opaque black tile is the first glyph of the visible text. The measuring pass is
    // passed over because its colour has zero alpha.
    for (const FTile& Tile : Drawn)
        if (!Shown && Tile.Color == FColor(0, 0, 0, 255))
            Shown = &Tile;
    ASSERT_NE(Shown, nullptr);
    EXPECT_EQ(Shown->X0, 53.0f);
    // The text starts 8 above the middle line at 64. Centring by the 12 pixel glyph height would
    // have given 58.
    EXPECT_EQ(Shown->Y0, 56.0f);
    EXPECT_EQ(Interface->CountCalls(u"Clear"), 1);
    EXPECT_EQ(Texture->Context.RenderInterface, nullptr); // forgotten after the update
}

TEST_F(ScriptedTextureTest, UnchangedCachedTextureIsNotRedrawn)
{
    Texture->SetSize(64, 64);
    ASSERT_TRUE(Texture->Update(Context, true));
    Interface->ForgetCalls();
    // The revision has not moved since the first update and the second argument says the target is
    // still cached, so the call returns false without touching the interface.
    EXPECT_FALSE(Texture->Update(Context, true));
    EXPECT_TRUE(Interface->GetCalls().Num() == 0);
    // The device lost the target: it is drawn again.
    EXPECT_TRUE(Texture->Update(Context, false));
    // A texture without a size is never drawn.
    Texture->SetSize(0, 64);
    // One zero dimension is enough to refuse the update.
    EXPECT_FALSE(Texture->Update(Context, true));
}

TEST_F(ScriptedTextureTest, DrawingNativesNeedAnUpdateAndAFont)
{
    Texture->SetSize(64, 64);
    FTextBlock Text{4, 5, FString(u"ab"), Font, FColor(1, 2, 3, 4)};
    // -1 is a value no measurement gives, so it shows whether the native wrote its results.
    int32_t W = -1, H = -1;
    FTextSizeBlock Size{FString(u"abc"), Font, &W, &H};
    // Outside an update nothing is drawn or measured.
    Interface->ForgetCalls();
    CallNative(1226, &Text);
    CallNative(1227, &Size);
    EXPECT_TRUE(Tiles().empty());
    EXPECT_EQ(W, -1);

    // Setting the context by hand puts the texture in the state it has during an update. The null
    // fonts are then the one reason left for drawing nothing.
    Texture->Context = Context;
    Text.Font = nullptr;
    Size.Font = nullptr;
    CallNative(1226, &Text);
    CallNative(1227, &Size);
    EXPECT_TRUE(Tiles().empty());
    EXPECT_EQ(W, -1);

    Text.Font = Font;
    Size.Font = Font;
    CallNative(1226, &Text);
    CallNative(1227, &Size);
    // Three glyphs of 10 make 30, and the height is that of one line, 12.
    EXPECT_EQ(W, 30);
    EXPECT_EQ(H, 12);
    const std::vector<FTile> Drawn = Tiles();
    // Measuring may add tiles of its own, so this is a lower bound. The text native ran first,
    // which makes tile 0 the glyph "a" at (4, 5).
    ASSERT_GE(Drawn.size(), 2u);
    EXPECT_EQ(Drawn[0].X0, 4.0f);
    EXPECT_EQ(Drawn[0].Y0, 5.0f);
    EXPECT_EQ(Drawn[0].Color, FColor(1, 2, 3, 4));

    // The first four floats are position and size, not two corners: the right edge is 10 + 30 = 40
    // and the bottom 20 + 40 = 60.
    struct
    {
        float F[8];
        UObject* Material;
        FColor Color;
    } Tile{{10, 20, 30, 40, 0, 0, 8, 8}, nullptr, FColor(9, 9, 9, 9)};
    Interface->ForgetCalls();
    CallNative(1228, &Tile);
    const std::vector<FTile> TileDrawn = Tiles();
    ASSERT_EQ(TileDrawn.size(), 1u);
    EXPECT_EQ(TileDrawn[0].X1, 40.0f);
    EXPECT_EQ(TileDrawn[0].Y1, 60.0f);
    EXPECT_EQ(TileDrawn[0].Z, 0.0f);
    // Update clears the context itself, but here it was set by hand and must be emptied by hand.
    Texture->Context = FScriptedTextureContext();
}

TEST_F(ScriptedTextureTest, PortalClearsItsRectangleAndRestoresTheFieldOfView)
{
    Texture->SetSize(128, 128);
    Texture->Context = Context;
    // A value of its own, so that the check at the end can tell a restored field of view from one
    // the portal left behind.
    World.FieldOfView = 75.0f;
    struct
    {
        int32_t X, Y, XL, YL;
        UObject* Camera;
        float Location[3];
        int32_t Rotation[3];
        int32_t FieldOfView;
        uint32_t Flag;
    } Block{8, 16, 32, 24, nullptr, {}, {}, 0, 0};
    Interface->ForgetCalls();
    // Bits count parameters from zero, with Location and Rotation as one each: FieldOfView is
    // number 7 and Flag number 8.
    CallNative(1229, &Block, (1u << 7) | (1u << 8)); // both optional parameters left out
    const std::vector<FTile> Drawn = Tiles();
    ASSERT_EQ(Drawn.size(), 1u);
    EXPECT_EQ(Drawn[0].X0, 8.0f);
    // The bottom edge is Y + YL = 16 + 24 = 40. Depth 1 sets this clearing tile apart from
    // ordinary tiles, which are drawn at 0.
    EXPECT_EQ(Drawn[0].Y1, 40.0f);
    EXPECT_EQ(Drawn[0].Z, 1.0f);
    EXPECT_EQ(Drawn[0].Color, FColor(0, 0, 0, 255));
    auto* Blend = Cast<UFinalBlend>(Drawn[0].Material);
    ASSERT_NE(Blend, nullptr);
    EXPECT_EQ(Blend->FrameBlendMode, 7);
    EXPECT_EQ(World.FieldOfView, 75.0f);
    EXPECT_EQ(Interface->CountCalls(u"SetViewport"), 1);
    Texture->Context = FScriptedTextureContext();
}
