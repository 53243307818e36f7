// The engine's input, interaction, profile and texture transformation
// classes and natives reach the program's tables.

#include "RegistrationTestSupport.h"

#include "engine/EngineClasses.h"
#include "engine/TextureTransforms.h"
#include "engine/input/InputKeys.h"
#include "engine/input/Interactions.h"
#include "engine/input/PlayerProfile.h"
#include "object/objects/Class.h"
#include "object/objects/NativeTables.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Property.h"
#include "registration/NativeRecords.h"
#include "render_base/curves/Curve.h"

namespace
{
class InputOffersTest : public FullStartupTest
{
protected:
    void TearDown() override
    {
        FullStartupTest::TearDown();
        // The offers stay for the process otherwise; later tests offer their own.
        ResetNativeRecordProviders();
        GTransformCurves = nullptr;
    }
};
} // namespace

TEST_F(InputOffersTest, TheEngineCompletesItsInputClassesAndTheirNatives)
{
    Start(true);
    EXPECT_EQ(VerifyNativeRecordProviders(), 0);
    for (const char16_t* Name : {u"Interaction", u"Console", u"Interactions", u"InteractionMaster", u"PlayerProfile",
                                 u"Transformation2D", u"Oscillation2D", u"SimpleTranslation2D"})
        EXPECT_TRUE(HasProvidedNativeRecord(Name)) << std::u16string(Name).size();
    EXPECT_EQ(UConsole::StaticClass()->GetSuperClass(), UInteraction::StaticClass());
    EXPECT_EQ(UInteraction::StaticClass()->GetSuperClass(), UInteractions::StaticClass());

    // Every native body of the engine is bound at its index.
    int32_t Count = 0;
    const FNativeFunctionRow* Bodies = GetEngineNativeBodies(Count);
    EXPECT_EQ(Count, 10);
    for (int32_t I = 0; I < Count; ++I)
        EXPECT_EQ(GetNativeEntry(Bodies[I].NativeIndex), Bodies[I].Entry) << Bodies[I].NativeIndex;

    // The profile's config properties and the key enumeration of the interactions.
    EXPECT_NE(FindPropertyInClass(UPlayerProfile::StaticClass(), FName(u"ActionBindings")), nullptr);
    EXPECT_NE(FindPropertyInClass(UPlayerProfile::StaticClass(), FName(u"PlayerName")), nullptr);
    EXPECT_NE(FindKeyEnum(), nullptr);

    // The texture transformations sample the render base's curves.
    EXPECT_EQ(GTransformCurves, GetCurveSamplerForTransforms());
}
