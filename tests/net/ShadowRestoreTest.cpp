// Restoring an actor's replicated values from what a connection last received.

#include "ReplicationTestSupport.h"

#include "engine/actor/ActorNetSlots.h"
#include "net/ActorChannel.h"
#include "net/Replication.h"
#include "object/objects/Property.h"

#include <functional>
#include <vector>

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

// Change detection passes over runs of plain values with one comparison: a
// change anywhere in a run, and only that change, is still found.
TEST_F(ReplicationTest, EachChangedElementIsFoundAloneAmongItsUnchangedNeighbours)
{
    MakeSides();
    AActor* A = SpawnRep();
    std::vector<uint8_t> Shadow;
    MakeShadow(Shadow, RepClass, reinterpret_cast<uint8_t*>(A));
    const int32_t HealthSlot = FindNamedProperty(RepClass, u"Health")->ReplicationIndex;
    const int32_t SpeedSlot = FindNamedProperty(RepClass, u"Speed")->ReplicationIndex;
    const int32_t ScoresSlot = FindNamedProperty(RepClass, u"Scores")->ReplicationIndex;
    struct FCase
    {
        const char* Name;
        std::function<void(bool)> Change; // true: change, false: undo
        std::vector<int32_t> Expected;
    };
    const FCase Cases[] = {
        {"nothing", [](bool) {}, {}},
        {"health", [&](bool On) { Health(A) = On ? 7 : 0; }, {HealthSlot}},
        {"speed", [&](bool On) { Speed(A) = On ? 1.5f : 0.0f; }, {SpeedSlot}},
        {"first score", [&](bool On) { Score(A, 0) = On ? 1 : 0; }, {ScoresSlot}},
        {"last score", [&](bool On) { Score(A, 3) = On ? 1 : 0; }, {ScoresSlot + 3}},
        {"two scores", [&](bool On) { Score(A, 1) = Score(A, 2) = On ? 4 : 0; }, {ScoresSlot + 1, ScoresSlot + 2}},
        {"label",
         [&](bool On) { Label(A) = FString(On ? u"x" : u""); },
         {FindNamedProperty(RepClass, u"Label")->ReplicationIndex}},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        Case.Change(true);
        std::vector<int32_t> Changed;
        FindChangedSlots(A, Shadow, nullptr, nullptr, Changed);
        EXPECT_EQ(Changed, Case.Expected);
        Case.Change(false);
    }
    DestroyShadow(Shadow, RepClass);
}
