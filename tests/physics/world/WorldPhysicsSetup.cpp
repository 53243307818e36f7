// The engine's world tests (moves, line checks, blasts, ledges) run against
// the physics work's level collision object: the physics services are
// installed for the whole run, and every test starts with a physics manager
// (a test that shuts the engine down releases it).

#include "engine/EngineServices.h"
#include "physics/PhysicsManager.h"
#include "physics/PhysicsServices.h"

#include <gtest/gtest.h>

namespace
{
class FWorldPhysics final : public ::testing::EmptyTestEventListener
{
    void OnTestStart(const ::testing::TestInfo&) override
    {
        InstallPhysicsServices();
        if (!GPhysicsManager.GetSdk())
            GPhysicsManager.Init(FPhysicsManagerParams());
    }
    void OnTestProgramEnd(const ::testing::UnitTest&) override
    {
        GPhysicsManager.Release();
        UninstallPhysicsServices();
    }
};

const bool Registered = []
{
    ::testing::UnitTest::GetInstance()->listeners().Append(new FWorldPhysics);
    return true;
}();
} // namespace
