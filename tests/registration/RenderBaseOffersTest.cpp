// The render base's records and native bodies reach the program's tables.

#include "RegistrationTestSupport.h"

#include "object/objects/Class.h"
#include "object/objects/NativeTables.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Property.h"
#include "registration/NativeRecords.h"
#include "render_base/canvas/Canvas.h"
#include "render_base/canvas/CanvasNatives.h"
#include "render_base/device/NullRenderDevice.h"
#include "render_base/materials/Texture.h"

namespace
{
// Starts the whole program and checks that what the render base contributes can be found in the
// shared tables. The single test goes from class records to native entries to config properties,
// so a failure shows which kind of registration did not arrive. The fixture adds nothing to its
// base, whose set-up and tear-down bracket the test; the test itself still has to call Start
// before any lookup.
class RenderBaseOffersTest : public FullStartupTest
{
};
} // namespace

TEST_F(RenderBaseOffersTest, TheRenderBaseCompletesTheEngineClassesAndTheirNatives)
{
    Start(true);
    EXPECT_EQ(VerifyNativeRecordProviders(), 0);
    // A failure prints the length of the name, which is different for each entry: 6 is Canvas, 19
    // is BasicModernMaterial.
    for (const char16_t* Name : {u"NullRenderDevice", u"Canvas", u"Font", u"Curve", u"Texture", u"FinalBlend",
                                 u"BasicModernMaterial", u"IndexBuffer", u"ConvexVolume"})
        EXPECT_TRUE(HasProvidedNativeRecord(Name)) << std::u16string(Name).size();
    auto* Canvas =
        static_cast<UClass*>(UObject::FindObjectByPath(UClass::StaticClass(), nullptr, u"Engine.Canvas", true));
    EXPECT_EQ(Canvas, UCanvas::StaticClass());
    // The registered size must equal the compiler's own, so a record carrying a base class's size
    // would show up here.
    EXPECT_EQ(Canvas->InstanceSize, int32_t(sizeof(UCanvas)));
    EXPECT_EQ(UNullRenderDevice::StaticClass()->GetSuperClass(), URenderDevice::StaticClass());
    EXPECT_EQ(UTexture::StaticClass()->GetSuperClass(), UBitmapMaterial::StaticClass());

    // The canvas natives are bound at their indices.
    EXPECT_EQ(GetNativeEntry(1231), &UCanvasNatives::execDrawText);
    EXPECT_EQ(GetNativeEntry(1244), &UCanvasNatives::execWrapStringToArray);
    EXPECT_EQ(GetNativeEntry(3085), &UCanvasNatives::execSetClip);

    // The client's and the render device's config properties.
    EXPECT_NE(FindPropertyInClass(UClient::StaticClass(), FName(u"Gamma")), nullptr);
    EXPECT_NE(FindPropertyInClass(UClient::StaticClass(), FName(u"TextureDetailWorld")), nullptr);
    EXPECT_NE(FindPropertyInClass(URenderDevice::StaticClass(), FName(u"HighDetailActors")), nullptr);
}
