// The end of the server's replication pass: every pawn's frame actions are
// cleared, and a pawn with a controller takes bit 0 of the controller's
// "InputFlags" as its bit 1 (a remote player's pawn keeps the bit its
// client reported); its other flag bits stay.

#include "ReplicationTestSupport.h"

#include "engine/actor/ControllerRecords.h"
#include "engine/level/Level.h"
#include "net/ReplicationPass.h"

TEST_F(ReplicationTest, TheEndOfThePassClearsThePawnsFrameActionsAndCarriesTheControllersInputBit)
{
    UClass* FlaggedClass = MakeActorClass(
        u"FlaggedController", {}, [](ScriptAsm::FScriptClassBuilder& B) { B.Member<UIntProperty>(u"InputFlags"); },
        AController::StaticClass());
    MakeSides();
    constexpr uint32_t Other = 0x4 | 0x100; // bits the pass leaves alone
    struct FCase
    {
        const char* Name;
        int Controller; // 0 none, 1 a class without the word, 2 the flagged class, 3 its remote player's
        int32_t InputFlags;
        uint32_t PawnFlagsBefore;
        uint32_t PawnFlagsAfter;
    };
    const FCase Cases[] = {
        {"no controller keeps bit 1", 0, 0, Other | 0x3, Other | PawnFlag_ControllerInput},
        {"no controller, bit 1 clear", 0, 0, Other | 0x1, Other},
        {"a controller without the word clears bit 1", 1, 0, Other | 0x3, Other},
        {"input bit 0 sets bit 1", 2, 0x1, Other | 0x1, Other | PawnFlag_ControllerInput},
        {"input bit 0 clear clears bit 1", 2, 0x2 | 0x4, Other | 0x3, Other},
        {"both bits", 2, 0x3, 0, PawnFlag_ControllerInput},
        {"a remote player's pawn keeps its client's bit", 3, 0, Other | 0x3, Other | PawnFlag_ControllerInput},
        {"a remote player's pawn keeps its client's clear bit", 3, 0x1, Other | 0x1, Other},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        auto* Pawn =
            static_cast<APawn*>(Server.Level->SpawnActorOfClass(APawn::StaticClass(), FName(), FVector(), FRotator()));
        ASSERT_NE(Pawn, nullptr);
        if (Case.Controller)
        {
            UClass* Class = Case.Controller >= 2 ? FlaggedClass : AController::StaticClass();
            auto* Controller =
                static_cast<AController*>(Server.Level->SpawnActorOfClass(Class, FName(), FVector(), FRotator()));
            ASSERT_NE(Controller, nullptr);
            if (Case.Controller >= 2)
                ActorMember<int32_t>(Controller, u"InputFlags") = Case.InputFlags;
            if (Case.Controller == 3)
                Controller->msNetwork.RemoteRole = ROLE_AutonomousProxy;
            Pawn->Controller = Controller;
        }
        Pawn->PawnFlags = Case.PawnFlagsBefore;
        Pawn->ActionCount = 3;

        TickNetServer(Server.Level, Server.Driver);
        EXPECT_EQ(Pawn->PawnFlags, Case.PawnFlagsAfter);
        EXPECT_EQ(Pawn->ActionCount, 0u);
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
