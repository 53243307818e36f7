// Sprites: the draw through the shared blend, the blend's settings by
// texture flags and style, a plain material used as it is, and the pass
// that draws nothing.

#include "RenderTestSupport.h"

#include "core/math/Color.h"
#include "render/actors/SpriteDraw.h"
#include "render/scene/StaticMeshBatch.h"
#include "render_base/materials/SharedObjects.h"
#include "render_base/materials/Texture.h"
#include "render_base/scene/SceneNode.h"

namespace
{
// Draws one textured sprite actor through DrawSpriteActor and judges the result by the calls the
// recording render interface noted and by the state left in the shared blend. The fixture supplies
// the actor, its 64 by 32 texture and a hand-filled scene node. A test picks the pass in
// RI.CurrentPass first, then draws, then reads Calls or GetSpriteBlend. The blend is one object
// shared by successive draws, so its settings carry over from one draw to the next within a test.
class SpriteDrawTest : public RenderTest
{
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        Node.ScreenPixelX = FVector(2, 0, 0);
        Node.ScreenPixelY = FVector(0, 0, -3);
        Sprite = MakeActor(FVector(100, 0, 50));
        Sprite->msVisual.DrawType = DT_Sprite;
        Texture = Make<UTexture>();
        Texture->USize = 64;
        Texture->VSize = 32;
        Sprite->SetMaterial(Texture);
    }
    void TearDown() override
    {
        // The shared blend points at this test's texture through its Material, so the shared
        // objects are reset before the base fixture is torn down.
        ResetSharedRenderObjects();
        RenderTest::TearDown();
    }
    FWorldSceneNode Node{nullptr, nullptr};
    AActor* Sprite = nullptr;
    UTexture* Texture = nullptr;
};

TEST_F(SpriteDrawTest, ATextureSpriteDrawsOneFanThroughTheSharedBlend)
{
    RI.CurrentPass = 5;
    DrawSpriteActor(Node, Sprite, &RI);
    const std::vector<std::string> Draws = Calls({u"DrawPrimitive"});
    ASSERT_EQ(Draws.size(), 1u);
    EXPECT_NE(Draws[0].find("2 "), std::string::npos) << Draws[0]; // a fan of two triangles
    UFinalBlend* Blend = GetSpriteBlend();
    ASSERT_NE(Blend, nullptr);
    // The sprite's material was a bare texture, so the draw wraps it: the blend takes the texture
    // as its Material and is what gets drawn with.
    EXPECT_EQ(Blend->Material, Texture);
    EXPECT_TRUE(Blend->BlendFlags & 0x8);
}

TEST_F(SpriteDrawTest, NothingInPassTwo)
{
    // The pass has to be set before the draw. In pass 2 even the material call is absent, so the
    // sprite is dropped before any state is touched.
    RI.CurrentPass = 2;
    DrawSpriteActor(Node, Sprite, &RI);
    EXPECT_TRUE(Calls({u"DrawPrimitive", u"SetMaterial"}).empty());
}

TEST_F(SpriteDrawTest, BlendSettingsByTextureFlagsAndStyle)
{
    struct FCase
    {
        const char* Name;
        uint32_t TextureFlags;
        uint8_t Style;
        uint8_t Mode;
        uint8_t AlphaReference;
        uint32_t LowBits; // bits 0-2 of BlendFlags
    };
    // Texture flags outrank the style: a masked texture with style 3 gives mode 0, while style 3
    // alone gives mode 4. The row order matters too, since the last row leaves mode 5 behind for
    // the check after the loop.
    const FCase Cases[] = {
        {"masked texture, any style", TextureFlag_Masked, 3, 0, 127, 0x7},
        {"masked style", 0, 2, 0, 127, 0x7},
        {"alpha texture", 0x02, 3, 2, 0, 0x6},
        {"style 3", 0, 3, 4, 0, 0x2},
        {"style 4", 0, 4, 1, 0, 0x2},
        {"style 6", 0, 6, 6, 0, 0x2},
        {"style 7", 0, 7, 5, 0, 0x2},
    };
    RI.CurrentPass = 5;
    for (const FCase& Case : Cases)
    {
        Texture->TextureFlags = Case.TextureFlags;
        Sprite->msDisplay.Style = Case.Style;
        DrawSpriteActor(Node, Sprite, &RI);
        UFinalBlend* Blend = GetSpriteBlend();
        EXPECT_EQ(Blend->FrameBlendMode, Case.Mode) << Case.Name;
        EXPECT_EQ(Blend->BlendFlags & 0x7, Case.LowBits) << Case.Name;
        // The alpha reference is compared just for modes 0 and 2, so the 0 in the other rows is a
        // filler and not an expectation.
        if (Case.Mode != 4 && Case.Mode != 1 && Case.Mode != 6 && Case.Mode != 5)
        {
            EXPECT_EQ(Blend->AlphaReference, Case.AlphaReference) << Case.Name;
        }
    }
    // Another style keeps what the blend last received.
    Sprite->msDisplay.Style = 1;
    // Style 1 with no texture flags selects no mode, so the 5 written by the style 7 row is still
    // there.
    DrawSpriteActor(Node, Sprite, &RI);
    EXPECT_EQ(GetSpriteBlend()->FrameBlendMode, 5);
}

// The heat pass and the two field passes take the actor's values before the
// draw; a sprite has no fade pass of its own.
TEST_F(SpriteDrawTest, VisionPassesHandTheActorsValuesBeforeTheDraw)
{
    Sprite->msDisplay.HeatIntensity = 0.5f;
    Sprite->msDisplay.HeatOpacity = 0.25f;
    Sprite->msDisplay.EMFIntensity = 0.0f;
    Sprite->msDisplay.EMFOpacity = 3.0f;
    struct FCase
    {
        int32_t Pass;
        std::vector<std::string> Expected;
    };
    // The first number tells whether the value is non-zero and the second is the value itself.
    // Heat intensity 0.5 gives "1 0.5 0" in pass 1, field intensity 0 gives "0 0 0" in pass 12,
    // and field opacity 3 gives "1 3 0" in pass 13.
    const FCase Cases[] = {
        {1, {"SetPassOptionB 1 0.5 0", "DrawPrimitive"}}, {3, {"DrawPrimitive"}},
        {12, {"SetPassOptionB 0 0 0", "DrawPrimitive"}},  {13, {"SetPassOptionC 1 3 0", "DrawPrimitive"}},
        {5, {"DrawPrimitive"}},
    };
    for (const FCase& Case : Cases)
    {
        RI.ForgetCalls();
        RI.CurrentPass = Case.Pass;
        DrawSpriteActor(Node, Sprite, &RI);
        std::vector<std::string> Seen = Calls({u"SetPassOptionB", u"SetPassOptionC", u"SetFade", u"DrawPrimitive"});
        ASSERT_FALSE(Seen.empty()) << Case.Pass;
        // Cuts the arguments off the last call, which should be the draw, so that the rows compare
        // its name alone. The assertion before it keeps back() off an empty vector.
        Seen.back() = Seen.back().substr(0, Seen.back().find(' '));
        EXPECT_EQ(Seen, Case.Expected) << Case.Pass;
    }
}

TEST_F(SpriteDrawTest, AMaterialThatIsNoTextureIsUsedItself)
{
    UMaterial* Plain = Opaque();
    Sprite->SetMaterial(Plain);
    RI.CurrentPass = 5;
    DrawSpriteActor(Node, Sprite, &RI);
    const std::vector<std::string> Materials = Calls({u"SetMaterial"});
    ASSERT_EQ(Materials.size(), 1u);
    EXPECT_EQ(Calls({u"DrawPrimitive"}).size(), 1u);
}
} // namespace
