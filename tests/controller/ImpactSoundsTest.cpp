// The pawn impact sounds a client loads at start-up: found by their full
// names, kept rooted for the process, and a name that resolves to nothing
// (or to something that is not a sound) leaves its slot empty without
// stopping the start-up.

#include "ControllerTestSupport.h"

#include "controller/states/ImpactSounds.h"
#include "engine/EngineServices.h"
#include "engine/SoundResource.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectFlags.h"
#include "object/objects/Package.h"

#include <gtest/gtest.h>

namespace
{
class ImpactSoundsTest : public ControllerTest
{
protected:
    void TearDown() override
    {
        ResetImpactSounds();
        ControllerTest::TearDown();
    }
    static UObject* MakeIn(UClass* Class, UObject* Outer, const char16_t* Name)
    {
        return UObject::MakeObject(Class, Outer, FName(Name, FNAME_Add), 0);
    }
};
} // namespace

TEST_F(ImpactSoundsTest, TheStartUpLoadsTheHumanSoundAndLeavesAnUnresolvedOneEmpty)
{
    ResetImpactSounds();
    UObject* Package = MakeIn(UPackage::StaticClass(), nullptr, u"LD_Common");
    UObject* Group = MakeIn(UPackage::StaticClass(), Package, u"Group_Rivo");
    UObject* Human = MakeIn(USound::StaticClass(), Group, u"Play_Impact_Human");
    // The critical name resolves to a package, not a sound.
    MakeIn(UPackage::StaticClass(), Group, u"Play_Impact_Cri");

    InstallControllerWork();
    ASSERT_NE(GEngineServices.Controllers, nullptr);
    GEngineServices.Controllers->SetupImpactSounds();
    EXPECT_EQ(GetImpactSounds().Human, Human);
    EXPECT_EQ(GetImpactSounds().Critical, nullptr);
    EXPECT_NE(Human->GetFlags() & OF_Rooted, 0u);

}
