// Restoring an actor's replicated values from what a connection last received.

#include "ReplicationTestSupport.h"

#include "engine/actor/ActorNetSlots.h"
#include "net/ActorChannel.h"
#include "net/Replication.h"

TEST_F(ReplicationTest, TheValuesAConnectionLastReceivedAreRestoredFromItsChannelsShadow)
{
    MakeSides();
    ASSERT_TRUE(Connect());
    AActor* A = SpawnRep(FVector(5.0f, 0.0f, 0.0f));
    Health(A) = 10;
    Label(A) = FString(u"sent");
    ASSERT_TRUE(StepUntil([&] { return ClientCopy(A) && Health(ClientCopy(A)) == 10; }));
    auto* Channel = Cast<UActorChannel>(FindConnectionEntry(A, ServerToClient()));
    ASSERT_NE(Channel, nullptr);

    // Changed but not yet sent: the shadow still holds what the client has.
    Health(A) = 99;
    Label(A) = FString(u"unsent");
    ASSERT_TRUE(RestoreFromShadow(Channel, A, nullptr, reinterpret_cast<uint8_t*>(A)));
    EXPECT_EQ(Health(A), 10);
    EXPECT_EQ(Label(A), FString(u"sent"));

    // Through the connection's slot.
    Health(A) = 98;
    ASSERT_TRUE(RestoreFromShadow(nullptr, A, ServerToClient(), reinterpret_cast<uint8_t*>(A)));
    EXPECT_EQ(Health(A), 10);

    // No connection, or an actor that never went to it: nothing is touched.
    Health(A) = 97;
    EXPECT_FALSE(RestoreFromShadow(nullptr, A, nullptr, reinterpret_cast<uint8_t*>(A)));
    AActor* Local = SpawnRep();
    Local->msNetwork.RemoteRole = ROLE_None;
    EXPECT_FALSE(RestoreFromShadow(nullptr, Local, ServerToClient(), reinterpret_cast<uint8_t*>(Local)));
    // A shadow of another class is never read as this one's.
    AActor* Other = Server.Level->SpawnActorOfClass(TestActorClass(), FName(), FVector(), FRotator());
    EXPECT_FALSE(RestoreFromShadow(Channel, Other, nullptr, reinterpret_cast<uint8_t*>(Other)));
    EXPECT_EQ(Health(A), 97);
}
