// A gadget between the server and its owning client over a real connection:
// charges spent on the server arrive in the client's copy, the client's
// refill request is carried out on the server and comes back as the
// replicated charge, and the client's selection reaches the server.

#include "engine/LevelTestSupport.h"
#include "net/ReplicationTestSupport.h"

#include "engine/EngineGlobals.h"
#include "game/GameClasses.h"
#include "game/weapons/Gadget.h"
#include "net/Replication.h"
#include "object/objects/NativeClassTable.h"

#include <gtest/gtest.h>

namespace
{
class GadgetNetTest : public ReplicationTest
{
protected:
    void SetUp() override
    {
        ReplicationTest::SetUp();
        int32_t Count = 0;
        const FNativeClassRow* Rows = GetInventoryNativeRecords(Count);
        RegisterNativeClassRows(FName(u"LevelTests", FNAME_Add), Rows, Count);
        ProcessPendingRegistrations();
        const FNativeFunctionRow* Bodies = GetGadgetNativeRows(Count);
        for (int32_t Row = 0; Row < Count; ++Row)
            UClass::RegisterNativeFunction(Bodies[Row].NativeIndex, Bodies[Row].Entry, Bodies[Row].ClassName,
                                           Bodies[Row].FunctionName);
        // The script side's calls to the server.
        GadgetClass = MakeActorClass(
            u"NetGadget", {},
            [&](ScriptAsm::FScriptClassBuilder& B)
            {
                auto& Reload = B.NativeFunction(u"serverReloadAllCharge", 2984, FUNC_Replicated | FUNC_NetReliable);
                Reload.Param<UIntProperty>(u"N");
                Reload.Function->ReplicationOffset = NETCOND_NotAuthority;
                auto& Select = B.NativeFunction(u"serverSetSelected", 3116, FUNC_Replicated | FUNC_NetReliable);
                Select.Param<UBoolProperty>(u"bNewSelected");
                Select.Function->ReplicationOffset = NETCOND_NotAuthority;
            },
            AGadget::StaticClass());
        auto* Defaults = static_cast<AActor*>(GadgetClass->GetDefaultObject());
        Defaults->msNetwork.Role = ROLE_Authority;
        Defaults->msNetwork.RemoteRole = ROLE_SimulatedProxy;
        Defaults->msNetwork.NetUpdateRate = 100.0f;
    }

    UClass* GadgetClass = nullptr;
};
} // namespace

TEST_F(GadgetNetTest, ChargesFollowTheServerAndTheClientsRefillAndSelectionAreCarriedOutThere)
{
    MakeSides();
    ASSERT_TRUE(Connect());
    auto* Gadget = static_cast<AGadget*>(
        Server.Level->SpawnActorOfClass(GadgetClass, FName(), FVector(), FRotator(), nullptr, 0, ServerPlayer));
    ASSERT_NE(Gadget, nullptr);
    Gadget->MaxCharge = 5;
    Gadget->Charge = 5;
    Gadget->InventoryIndex = 2;
    AGadget* Copy = nullptr;
    ASSERT_TRUE(StepUntil(
        [&]
        {
            Copy = static_cast<AGadget*>(ClientCopy(Gadget));
            return Copy && Copy->Charge == 5 && Copy->InventoryIndex == 2;
        }));
    EXPECT_LT(Copy->msNetwork.Role, ROLE_Authority);

    // Spent on the server: the copy follows.
    EXPECT_EQ(Gadget->UseCharge(3), 2);
    ASSERT_TRUE(StepUntil([&] { return Copy->Charge == 2; }, 100));

    // The client asks for a refill: only the server changes the charge, and
    // its value comes back.
    CallRemote(Client, Copy, u"serverReloadAllCharge", -1);
    EXPECT_EQ(Copy->Charge, 2);
    ASSERT_TRUE(StepUntil([&] { return Gadget->Charge == 5 && Copy->Charge == 5; }, 100));
    // A refill to a number is held to the maximum.
    CallRemote(Client, Copy, u"serverReloadAllCharge", 9);
    ASSERT_TRUE(StepUntil([&] { return Gadget->Charge == 5; }, 100));
    CallRemote(Client, Copy, u"serverReloadAllCharge", 1);
    ASSERT_TRUE(StepUntil([&] { return Gadget->Charge == 1 && Copy->Charge == 1; }, 100));

    // The owning client selects it: the server hears of it.
    EXPECT_FALSE(Gadget->IsSelected());
    GNetDriver = Client.Driver;
    EXPECT_TRUE(Copy->Select(false));
    GNetDriver = nullptr;
    ASSERT_TRUE(StepUntil([&] { return Gadget->IsSelected(); }, 100));
    GNetDriver = Client.Driver;
    EXPECT_FALSE(Copy->Unselect(false));
    GNetDriver = nullptr;
    ASSERT_TRUE(StepUntil([&] { return !Gadget->IsSelected(); }, 100));
}
