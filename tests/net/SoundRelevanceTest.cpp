// A remote player hears an actor's sound only while the actor's channel to
// his connection is relevant.

#include "ReplicationTestSupport.h"

#include "../engine/HearingControllers.h"

#include "engine/actor/ActorNetSlots.h"
#include "engine/actor/ActorSounds.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/level/Level.h"
#include "net/ActorChannel.h"
#include "net/NetConnection.h"

#include <memory>

// Sends the same sound through changing channel states and reads the recorder's running total: it
// goes from 0 to 1 on the first send, stays at 1 through three refused sends, and reaches 2 once
// the state is put back.
TEST_F(ReplicationTest, ARemotePlayerHearsASoundOnlyWhileTheActorIsRelevantToHisConnection)
{
    MakeSides();
    ASSERT_TRUE(Connect());
    auto* Player = Cast<APlayerController>(ServerPlayer);
    ASSERT_NE(Player, nullptr);
    Player->ControllerFlags |= ControllerFlag_IsPlayer;
    // The controller is made the head of the level's list by hand, so the sends below have a
    // listener to find.
    Server.Info->ControllerList = Player;

    AActor* Near = SpawnRep(FVector(10.0f, 0.0f, 0.0f));
    // The client's copy arrives through a channel, so once it exists the server holds one for
    // Near.
    ASSERT_TRUE(StepUntil([&] { return ClientCopy(Near) != nullptr; }));
    AActor* Unreplicated = Server.Level->SpawnActorOfClass(TestActorClass(), FName(), FVector(), FRotator());
    ASSERT_NE(Unreplicated, nullptr);
    Unreplicated->msNetwork.RemoteRole = ROLE_None;

    FControllerServices* Saved = GEngineServices.Controllers;
    auto Hearing = std::make_unique<FHearingControllers>(*Saved);
    GEngineServices.Controllers = Hearing.get();
    UObject* Sound = Unreplicated;

    SendSoundToListeners(Near, 4, Near, Sound);
    ASSERT_EQ(Hearing->Heard.size(), 1u);
    EXPECT_EQ(Hearing->Heard[0].Controller, Player);

    // No channel to the connection: not heard.
    SendSoundToListeners(Unreplicated, 4, Unreplicated, Sound);
    EXPECT_EQ(Hearing->Heard.size(), 1u);

    // A channel closed for irrelevance: not heard.
    auto* Channel = Cast<UActorChannel>(FindConnectionEntry(Near, ServerToClient()));
    ASSERT_NE(Channel, nullptr);
    // Only the flag changes; the channel stays in its slot, and no step runs that could update it.
    Channel->bRelevant = 0;
    SendSoundToListeners(Near, 4, Near, Sound);
    EXPECT_EQ(Hearing->Heard.size(), 1u);
    Channel->bRelevant = 1;

    // Slots not in use: no connection hears it.
    Near->msNetwork.NetFlags |= NF_SlotsUnused;
    SendSoundToListeners(Near, 4, Near, Sound);
    EXPECT_EQ(Hearing->Heard.size(), 1u);
    Near->msNetwork.NetFlags &= ~NF_SlotsUnused;
    // The rise from 1 to 2 shows that the flags caused the silence, not a lost listener or
    // channel.
    SendSoundToListeners(Near, 4, Near, Sound);
    EXPECT_EQ(Hearing->Heard.size(), 2u);

    // Hearing is destroyed with this scope, so the global must stop pointing at it first.
    GEngineServices.Controllers = Saved;
    Server.Info->ControllerList = nullptr;
}
