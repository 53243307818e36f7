// The projector statement: a placed projector keeps its flags, reach and
// the image the map compiler draws for it in the map package; a receiving
// actor is marked for projectors; bad statements are refused with a clear
// error.

#include "tools/mapbuild/DepotMapFixture.h"

#include "engine/Projector.h"
#include "engine/actor/Actor.h"
#include "render_base/materials/Texture.h"
#include "tools/mapbuild/MapProjectors.h"

#include <gtest/gtest.h>

namespace
{
// Takes projector statements through the map source parser, the image builder and the package
// writer, and checks what each one yields. The parser cases add their statement to this small map,
// which already places a projector and an Info actor, so a failure comes from the added text. The
// image test calls the builder directly and needs no map. The DepotFileTest cases write a package:
// one loads it back and looks its actors up by name, the other expects the write to fail, because
// the actor's class is checked there and not while parsing.
const std::string OneRoom = "room A 0 0 0 512 512 256\n"
                            "actor Engine.Projector proj 100 100 100\n"
                            "actor Engine.Info info 50 50 50\n";

// The table settles which statements read and which are refused. The full statement is then parsed
// once more to check the value stored for each setting, which the table does not look at.
TEST_F(DepotMapTest, ProjectorStatementsAreReadOrRefused)
{
    // The image size is refused both at 48, which is no power of two, and at 512, which is one,
    // while 128 reads. The last row holds a line break, so it adds two statements and tests the
    // duplicate.
    const struct
    {
        const char* Statement;
        const char* Error; // empty: read
    } Cases[] = {
        {"projector proj", ""},
        {"projector proj flags=4211 fov=40 trace=400 blend=2 tag=Crate image=128 color=1,2,3", ""},
        {"projector", "projector needs an actor"},
        {"projector ghost", "before it is placed"},
        {"projector proj fov=180", "is no flags"},
        {"projector proj fov=12.5", "is no flags"},
        {"projector proj trace=0", "is no flags"},
        {"projector proj image=48", "is no flags"},
        {"projector proj image=512", "is no flags"},
        {"projector proj color=1,2", "is no flags"},
        {"projector proj flags=-1", "is no flags"},
        {"projector proj shiny", "is no flags"},
        {"projector proj\nprojector proj", "is given twice"},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Statement);
        FMapSource Source;
        std::string Error;
        const bool Read = ParseMapSource(OneRoom + Case.Statement + "\n", Source, Error);
        if (*Case.Error == 0)
        {
            EXPECT_TRUE(Read) << Error;
            continue;
        }
        EXPECT_FALSE(Read);
        // A row gives only a part of the message, so several kinds of bad setting share the text
        // "is no flags".
        EXPECT_NE(Error.find(Case.Error), std::string::npos) << Error;
    }
    const FMapSource Source = ParseSource(OneRoom + "projector proj flags=4211 fov=40 trace=400 blend=2 tag=Crate "
                                                    "image=128 color=1,2,3\n");
    // Stops the test here on a wrong count, since the next line takes element 0 unchecked.
    ASSERT_EQ(Source.Projectors.size(), 1u);
    const FMapProjector& Read = Source.Projectors[0];
    EXPECT_EQ(Read.Flags, 4211u);
    EXPECT_EQ(Read.Fov, 40);
    EXPECT_EQ(Read.TraceDistance, 400);
    EXPECT_EQ(Read.BlendKind, 2);
    EXPECT_EQ(Read.Tag, "Crate");
    EXPECT_EQ(Read.ImageSize, 128);
    // The outer parentheses keep the preprocessor from splitting the braced list at its commas
    // into extra macro arguments.
    EXPECT_EQ(Read.Color, (std::array<int, 3>{1, 2, 3}));
}

TEST(MapProjectorImage, ARingRoundACrossInTheColourClearElsewhere)
{
    for (int Size : {8, 64, 256})
    {
        SCOPED_TRACE(Size);
        const std::vector<uint8_t> Texels = BuildProjectorImage(Size, {200, 100, 50});
        // Four bytes per texel, with alpha last. This has to hold before At is used, because At
        // indexes without a bounds check.
        ASSERT_EQ(Texels.size(), size_t(Size * Size * 4));
        // Rows are stored one after another: at size 64, texel (32, 32) starts at byte (32 * 64 +
        // 32) * 4 = 8320.
        auto At = [&](int X, int Y) { return &Texels[(size_t(Y) * size_t(Size) + size_t(X)) * 4]; };
        // The centre is on the cross; a corner is outside the ring.
        const uint8_t* Centre = At(Size / 2, Size / 2);
        EXPECT_EQ(Centre[0], 200);
        EXPECT_EQ(Centre[1], 100);
        EXPECT_EQ(Centre[2], 50);
        EXPECT_EQ(Centre[3], 255);
        // Texel (1, 1) lies one step inside the border, so this checks the shape itself and not
        // the clear edge tested below.
        EXPECT_EQ(At(1, 1)[3], 0);
        // The border stays clear, so a clamped image throws nothing beyond it.
        for (int I = 0; I < Size; ++I)
        {
            EXPECT_EQ(At(I, 0)[3], 0);
            EXPECT_EQ(At(0, I)[3], 0);
            EXPECT_EQ(At(I, Size - 1)[3], 0);
            EXPECT_EQ(At(Size - 1, I)[3], 0);
        }
    }
}

TEST_F(DepotFileTest, TheHallsProjectorKeepsItsSettingsAndItsImage)
{
    ULevel* Level = WriteAndLoad();
    ASSERT_NE(Level, nullptr);
    AProjector* Mark = nullptr;
    AActor* Crate = nullptr;
    for (AActor* Actor : Level->Actors[0].Actors)
    {
        // The level's actor list may hold null entries, which must be skipped before a name is
        // asked for.
        if (!Actor)
            continue;
        if (Actor->GetName() == std::u16string_view(u"proj_crate_mark"))
            Mark = Cast<AProjector>(Actor);
        if (Actor->GetName() == std::u16string_view(u"sma_crate2"))
            Crate = Actor;
    }
    // Fails when no actor has the name and also when the one that has it is not a projector, as
    // the cast then leaves null.
    ASSERT_NE(Mark, nullptr);
    EXPECT_EQ(Mark->ProjectorFlags, PRF_ProjectOnBSP | PRF_ProjectOnStaticMeshes | PRF_NeverExpires | PRF_ClipBSP |
                                        PRF_ClipStaticMeshes | PRF_StaticMeshGeometry);
    EXPECT_EQ(Mark->FOV, 40);
    EXPECT_EQ(Mark->MaxTraceDistance, 400);
    EXPECT_EQ(Mark->msPosition.Rotation.Yaw, 16384);
    EXPECT_EQ(Mark->GetDrawScale(), 1.0f);
    auto* Image = Cast<UTexture>(Mark->MaterialSet.ProjectedMaterial);
    ASSERT_NE(Image, nullptr);
    EXPECT_EQ(Image->GetName(), std::u16string_view(u"proj_crate_markImage"));
    EXPECT_EQ(Image->USize, 64);
    ASSERT_EQ(Image->Mips.Num(), 1);
    EXPECT_EQ(Image->Mips[0].Data.Num(), 64 * 64 * 4);
    // The middle texel of the 64 by 64 image, at the same row-by-row offset the image test uses.
    const uint8_t* Centre = &Image->Mips[0].Data[(32 * 64 + 32) * 4];
    EXPECT_EQ(Centre[0], 220);
    EXPECT_EQ(Centre[3], 255);
    // The crate under it takes projectors; the others do not.
    ASSERT_NE(Crate, nullptr);
    EXPECT_NE(Crate->msCollision.CollisionFlags & ProjectorReceiver_Accepts, 0u);
}

// The Info actor is placed before the statement, so the name is known and only its class is wrong.
// The message must name the actor.
TEST_F(DepotFileTest, AProjectorStatementOnAnotherActorIsRefusedByTheWriter)
{
    FMapSource Source = ParseSource(OneRoom + "projector info\n");
    const std::string File = (Folder / "Refused.mgx").string();
    std::string Error;
    EXPECT_FALSE(WriteMapPackage(Source, std::u16string(File.begin(), File.end()), Error));
    EXPECT_NE(Error.find("'info' is no placed projector"), std::string::npos) << Error;
}
} // namespace
