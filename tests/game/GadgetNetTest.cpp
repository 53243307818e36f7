// A gadget between the server and its owning client over a real connection:
// charges spent on the server arrive in the client's copy, the client's
// refill request is carried out on the server and comes back as the
// replicated charge, and the client's selection reaches the server. A
// player's inventory on its own client: the copies of the gadgets join the
// copy of the manager however late its reference arrives, and take the
// selection that the player's own copy of its evolution manager keeps.

#include "engine/LevelTestSupport.h"
#include "net/ReplicationTestSupport.h"

#include "engine/EngineGlobals.h"
#include "engine/actor/ReplicatedState.h"
#include "game/GameClasses.h"
#include "game/versus/EvolutionManager.h"
#include "game/weapons/Gadget.h"
#include "game/weapons/InventoryManager.h"
#include "net/Replication.h"
#include "net/ReplicationPass.h"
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
                B.NativeFunction(u"PostNetBeginPlay", 1414, 0);
            },
            AGadget::StaticClass());
        ReplicatedDefaults(GadgetClass);
        // Every machine fills a copy's charge at its net begin play.
        static_cast<AGadget*>(GadgetClass->GetDefaultObject())->MaxCharge = 5;
        RegisterNativeClass<AEvolutionManager>(FName(u"LevelTests"), 0, UObject::StaticClass(),
                                               &AEvolutionManager::StaticConstructor);
        ProcessPendingRegistrations();
        InventoryClass = MakeActorClass(u"NetInventory", {}, {}, AInventoryManager::StaticClass());
        ReplicatedDefaults(InventoryClass);
        // Only its owner's connection gets the manager: one without an
        // owner stays on the server.
        static_cast<AActor*>(InventoryClass->GetDefaultObject())->msNetwork.NetFlags |= NF_OwnerRelevantOnly;
    }

    static void ReplicatedDefaults(UClass* Class)
    {
        auto* Defaults = static_cast<AActor*>(Class->GetDefaultObject());
        Defaults->msNetwork.Role = ROLE_Authority;
        Defaults->msNetwork.RemoteRole = ROLE_SimulatedProxy;
        Defaults->msNetwork.NetUpdateRate = 100.0f;
    }

    // A gadget of the player's in the server's manager, as the manager's
    // spawning leaves it.
    AGadget* AddServerGadget(AInventoryManager* Manager, int32_t InventoryIndex)
    {
        auto* Gadget = static_cast<AGadget*>(
            Server.Level->SpawnActorOfClass(GadgetClass, FName(), FVector(), FRotator(), nullptr, 0, ServerPlayer));
        if (!Gadget)
            return nullptr;
        Gadget->InventoryManager = Manager;
        Gadget->InventoryIndex = InventoryIndex;
        Manager->AddItem(Gadget);
        return Gadget;
    }

    UClass* GadgetClass = nullptr;
    UClass* InventoryClass = nullptr;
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

TEST_F(GadgetNetTest, AClientsCopiesOfItsGadgetsJoinItsInventoryAndTakeTheSelectionItsEvolutionManagerKeeps)
{
    MakeSides();
    ASSERT_TRUE(Connect());
    AActor* Player = nullptr;
    ASSERT_TRUE(StepUntil([&] { return (Player = ClientCopy(ServerPlayer)) != nullptr; }));
    Client.Info->LocalPlayerController = Player;

    // The gadgets reach the client before their manager does: the manager
    // has no owner yet, so no connection gets it, and the gadgets' copies
    // begin play with no manager.
    auto* Manager = static_cast<AInventoryManager*>(
        Server.Level->SpawnActorOfClass(InventoryClass, FName(), FVector(), FRotator()));
    ASSERT_NE(Manager, nullptr);
    AGadget* Gadgets[3] = {AddServerGadget(Manager, 2), AddServerGadget(Manager, 1), AddServerGadget(Manager, 3)};
    AGadget* Copies[3] = {};
    ASSERT_TRUE(StepUntil(
        [&]
        {
            for (int32_t I = 0; I < 3; ++I)
                if (!(Copies[I] = static_cast<AGadget*>(ClientCopy(Gadgets[I]))) || Copies[I]->InventoryIndex == 0 ||
                    (Copies[I]->msNetwork.NetFlags & NF_PendingActor))
                    return false;
            return true;
        }));
    // (The server's local player stand-in has no evolution manager: the
    // server selects nothing itself.)
    for (int32_t I = 0; I < 3; ++I)
    {
        EXPECT_EQ(Copies[I]->InventoryManager, nullptr);
        EXPECT_FALSE(Gadgets[I]->IsSelected());
    }

    // Once owned, the manager reaches its owner's client, and the copies
    // join its list in inventory order, with no duplicate when later values
    // arrive. Without an evolution manager on the client nothing is chosen.
    Manager->SetOwner(ServerPlayer);
    AInventoryManager* ManagerCopy = nullptr;
    ASSERT_TRUE(StepUntil(
        [&]
        {
            ManagerCopy = static_cast<AInventoryManager*>(ClientCopy(Manager));
            return ManagerCopy && ManagerCopy->GetGadgetCount() == 3;
        }));
    EXPECT_EQ(ManagerCopy->GetGadgetAt(0), Copies[1]);
    EXPECT_EQ(ManagerCopy->GetGadgetAt(1), Copies[0]);
    EXPECT_EQ(ManagerCopy->GetGadgetAt(2), Copies[2]);
    Gadgets[0]->UseCharge(1);
    ASSERT_TRUE(StepUntil([&] { return Copies[0]->Charge == Gadgets[0]->Charge; }, 100));
    EXPECT_EQ(ManagerCopy->GetGadgetCount(), 3);
    EXPECT_EQ(ManagerCopy->GetSelectedGadgetIndex(), -1);

    // The player's evolution manager reaches its owner's client only (a
    // second client gets no copy); the copy, once it knows its owner is the
    // local player, has the inventory select the gadget it keeps (its record
    // is not loaded yet: the first).
    ASSERT_NE(ConnectAnotherClient(), nullptr);
    auto* Evolution = static_cast<AEvolutionManager*>(Server.Level->SpawnActorOfClass(
        AEvolutionManager::StaticClass(), FName(), FVector(), FRotator(), nullptr, 0, ServerPlayer));
    ASSERT_NE(Evolution, nullptr);
    AActor* EvolutionCopy = nullptr;
    ASSERT_TRUE(StepUntil([&] { return (EvolutionCopy = ClientCopy(Evolution)) != nullptr; }));
    // Its owner arrives with a later run of values (this fixture's actors do
    // not send Owner: the copies are given it, and the evolution manager's
    // copy takes a run of values as the network code hands one over).
    EXPECT_EQ(ManagerCopy->GetSelectedGadgetIndex(), -1);
    EvolutionCopy->Owner = Player;
    ManagerCopy->Owner = Player;
    FReplicatedState Values;
    SaveReplicatedState(EvolutionCopy, Values);
    ApplyReplicatedState(EvolutionCopy, Values);
    EXPECT_EQ(ManagerCopy->GetSelectedGadgetIndex(), 0);
    EXPECT_LT(EvolutionCopy->msNetwork.Role, ROLE_Authority);
    EXPECT_FALSE(Copies[0]->IsSelected());
    EXPECT_FALSE(Copies[2]->IsSelected());
    for (int32_t Steps = 0; Steps < 20; ++Steps)
        Step();
    EXPECT_EQ(CopyOn(OtherClients[0], Evolution), nullptr);

    // A gadget added later takes the gadget the player's record kept for
    // his side (with no pawn, the mercenary's), and the client's choice is
    // reported to the server.
    auto* Local = static_cast<AEvolutionManager*>(EvolutionCopy);
    Local->SetPlayerName(u"..");
    Local->EnsureProgressRecord();
    ASSERT_NE(Local->GetRecord(), nullptr);
    Local->GetRecord()->SavedGadgetMerc = 2;
    AGadget* Late = AddServerGadget(Manager, 4);
    ASSERT_NE(Late, nullptr);
    ASSERT_TRUE(StepUntil([&] { return ManagerCopy->GetGadgetCount() == 4; }));
    EXPECT_EQ(ManagerCopy->GetSelectedGadgetIndex(), 2);
    EXPECT_TRUE(Copies[2]->IsSelected());
    EXPECT_FALSE(Copies[1]->IsSelected());
    ASSERT_TRUE(StepUntil([&] { return Gadgets[2]->IsSelected(); }, 100));
}

// The server picks a gadget of its own when it builds the inventory, which
// the owning client never sees and so never unselects: the choice the client
// reports replaces it (and any other), while a permanent gadget stays.
TEST_F(GadgetNetTest, TheClientsReportedChoiceReplacesTheServersOwnSelection)
{
    MakeSides();
    auto* Manager = static_cast<AInventoryManager*>(
        Server.Level->SpawnActorOfClass(InventoryClass, FName(), FVector(), FRotator()));
    ASSERT_NE(Manager, nullptr);
    AGadget* First = AddServerGadget(Manager, 1);
    AGadget* Chosen = AddServerGadget(Manager, 2);
    AGadget* Permanent = AddServerGadget(Manager, 3);
    ASSERT_TRUE(First && Chosen && Permanent);
    First->GadgetFlags |= GadgetFlag_Selected;
    Permanent->GadgetFlags |= GadgetFlag_Permanent | GadgetFlag_Selected;

    Chosen->ServerSetSelected(true);
    EXPECT_TRUE(Chosen->IsSelected());
    EXPECT_FALSE(First->IsSelected());
    EXPECT_TRUE(Permanent->IsSelected());
    // What a stock's reload recharges: the client's choice, not the first.
    EXPECT_EQ(Manager->GetSelectedGadget(), Chosen);

    // Letting go of a choice touches no other gadget.
    First->GadgetFlags |= GadgetFlag_Selected;
    Chosen->ServerSetSelected(false);
    EXPECT_FALSE(Chosen->IsSelected());
    EXPECT_TRUE(First->IsSelected());
    EXPECT_TRUE(Permanent->IsSelected());
}
