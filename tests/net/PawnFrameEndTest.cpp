// The end of the server's replication pass: every pawn's frame actions are
// cleared, and a pawn's controller keeps a copy of its server-decides bit
// (bit 0 into bit 1 of its flag word, a remote player's too) for the next
// pass; the pawn's other flag bits, its controller-input bit among them,
// stay as they were.

#include "ReplicationTestSupport.h"

#include "engine/actor/ControllerRecords.h"
#include "engine/actor/PawnTypes.h"
#include "engine/level/Level.h"
#include "net/ReplicationPass.h"

TEST_F(ReplicationTest, TheEndOfThePassClearsThePawnsFrameActionsAndKeepsTheServersSayForTheNextPass)
{
    MakeSides();
    constexpr uint32_t Ledge = 0x4; // a bit of the word the pass leaves alone
    struct FCase
    {
        const char* Name;
        bool bController;
        bool bRemotePlayer;
        uint32_t StateFlagsBefore;
        uint32_t StateFlagsAfter;
    };
    const FCase Cases[] = {
        {"no controller", false, false, 0, 0},
        {"the server decides: the copy follows", true, false, ControllerState_ControlledByServer,
         ControllerState_ControlledByServer | ControllerState_ControlledByServerCopy},
        {"handed back: the copy clears", true, false, ControllerState_ControlledByServerCopy | Ledge, Ledge},
        {"a remote player's too", true, true, ControllerState_ControlledByServer | Ledge,
         ControllerState_ControlledByServer | ControllerState_ControlledByServerCopy | Ledge},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        auto* Pawn =
            static_cast<APawn*>(Server.Level->SpawnActorOfClass(APawn::StaticClass(), FName(), FVector(), FRotator()));
        ASSERT_NE(Pawn, nullptr);
        AController* Controller = nullptr;
        if (Case.bController)
        {
            Controller = static_cast<AController*>(
                Server.Level->SpawnActorOfClass(AController::StaticClass(), FName(), FVector(), FRotator()));
            ASSERT_NE(Controller, nullptr);
            Controller->StateFlags = Case.StateFlagsBefore;
            if (Case.bRemotePlayer)
                Controller->msNetwork.RemoteRole = ROLE_AutonomousProxy;
            Pawn->Controller = Controller;
        }
        Pawn->PawnFlags = 0x100 | 0x3;
        Pawn->ActionCount = 3;
        Pawn->AuthorityActionCount = 2;

        TickNetServer(Server.Level, Server.Driver);
        EXPECT_EQ(Pawn->PawnFlags, 0x100u | PawnFlag_ControllerInput) << "only the frame's action flag goes";
        EXPECT_EQ(Pawn->ActionCount, 0u);
        EXPECT_EQ(Pawn->AuthorityActionCount, 0);
        if (Controller)
        {
            EXPECT_EQ(Controller->StateFlags, Case.StateFlagsAfter);
        }
        Server.Level->DestroyLevelActor(Pawn);
    }

    // A client's level is not the server's: nothing changes there.
    auto* ClientPawn =
        static_cast<APawn*>(Client.Level->SpawnActorOfClass(APawn::StaticClass(), FName(), FVector(), FRotator()));
    ASSERT_NE(ClientPawn, nullptr);
    ClientPawn->PawnFlags = 0x3;
    ClientPawn->ActionCount = 2;
    ASSERT_TRUE(Connect());
    TickNetServer(Client.Level, Client.Driver);
    EXPECT_EQ(ClientPawn->PawnFlags, 0x3u);
    EXPECT_EQ(ClientPawn->ActionCount, 2u);
}
