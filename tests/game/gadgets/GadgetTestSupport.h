#pragma once
// What the gadget tests share: the registration of the inventory's classes
// (with the cameras their gadgets build on) and of native bodies, and the
// defaults of a class whose actors the server replicates at once.

#include "engine/LevelTestSupport.h"
#include "engine/actor/Actor.h"
#include "game/BoxCollisionHash.h"
#include "game/GameClasses.h"
#include "mesh_anim/particles/ParticleClasses.h"
#include "object/objects/Class.h"
#include "object/objects/NativeClassTable.h"

#include <cstdint>

// The camera rows (bases of the binocular cameras, the projectile and the
// kill camera's pawns), then the inventory's, the emitters (bases of the
// grenades' clouds), then the pending registrations.
inline void RegisterGadgetClasses()
{
    int32_t Count = 0;
    const FNativeClassRow* Emitters = GetParticleNativeRecords(Count);
    RegisterNativeClassRows(FName(u"Engine"), Emitters, Count);
    const FNativeClassRow* Cameras = GetCameraNativeRecords(Count);
    RegisterNativeClassRows(FName(u"LevelTests", FNAME_Add), Cameras, Count);
    const FNativeClassRow* Rows = GetInventoryNativeRecords(Count);
    RegisterNativeClassRows(FName(u"LevelTests", FNAME_Add), Rows, Count);
    ProcessPendingRegistrations();
}

inline void RegisterNativeBodies(const FNativeFunctionRow* (*Get)(int32_t&))
{
    int32_t Count = 0;
    const FNativeFunctionRow* Bodies = Get(Count);
    for (int32_t Row = 0; Row < Count; ++Row)
        UClass::RegisterNativeFunction(Bodies[Row].NativeIndex, Bodies[Row].Entry, Bodies[Row].ClassName,
                                       Bodies[Row].FunctionName);
}

// Authority here, simulated on the clients, sent every tick to everybody.
inline void ReplicateAtOnce(UClass* Class)
{
    auto* Defaults = static_cast<AActor*>(Class->GetDefaultObject());
    Defaults->msNetwork.Role = ROLE_Authority;
    Defaults->msNetwork.RemoteRole = ROLE_SimulatedProxy;
    Defaults->msNetwork.NetUpdateRate = 100.0f;
    Defaults->msNetwork.NetFlags |= NF_AlwaysRelevant;
}

// A level with the gadgets' classes whose collision is the test's box hash.
class GadgetBoxLevelTest : public LevelTest
{
protected:
    void SetUp() override
    {
        LevelTest::SetUp();
        RegisterGadgetClasses();
        MakeLevel();
        Level->CollisionHash = &Hash;
    }
    void TearDown() override
    {
        if (Level)
            Level->CollisionHash = nullptr;
        LevelTest::TearDown();
    }

    FBoxCollisionHash Hash;
};
