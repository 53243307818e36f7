/*
 * Feeds hand-built wire messages to the lobby's message store and checks which class each one
 * becomes, what is kept and what is refused. The helpers write the fields common to a message, a
 * test appends the fields of its type, and addMessage reads the resulting bit buffer; one test
 * goes in through handlePushMessage instead. Stored messages are looked up by position, so the
 * order in which a test adds them matters. The creators that turn a type number into a class sit
 * in a factory shared by all stores, which is why the last test counts repeated registrations and
 * rebuilds the singletons.
 */
#include "online_service/bdLobby/LobbyTestSupport.h"

#include "online_service/bdCore/bdSingletonRegistry.h"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

using namespace online_test;

namespace
{

// Passes the exact bit count, not the byte count, so the unused bits that fill up the last byte do
// not pass for content. The cut-off messages below have to run out where their last field ends.
bdReference<bdBitBuffer> BufferOf(const FWireBits& Bits)
{
    const std::vector<uint8_t> Bytes = Bits.Bytes();
    return new bdBitBuffer(Bytes.data(), Bits.BitCount(), true);
}

// The base fields of a lobby message of this type and id.
FWireBits Base(uint32_t Type, uint64_t MessageID)
{
    FWireBits Bits;
    Bits.U32(Type).U64(1).U64(MessageID).U32(2).Bool(false);
    return Bits;
}

// The sender's id and name come straight after the base fields. Whatever belongs to one type only
// is appended to this result by the caller.
FWireBits User(uint32_t Type, uint64_t MessageID)
{
    FWireBits Bits = Base(Type, MessageID);
    Bits.U64(10).Str("Sender");
    return Bits;
}

TEST(MessagingTest, EveryTypeMakesItsClassAndReadsItsFields)
{
    FLogCapture Log;
    bdMessaging Messaging;
    struct FCase
    {
        std::vector<uint32_t> Types;
        const std::type_info& Class;
        // The fields after the user message's.
        FWireBits Tail;
        // False for type 29 alone, whose message has no sender and is therefore built from Base.
        bool IsUser = true;
    };
    const std::vector<uint8_t> Four = {1, 2, 3, 4};
    // The lookups after the loop depend on the order of these rows. Type 1, twelve plain user
    // types and type 5 fill positions 0 to 13, so type 8 lands at 14; type 13 and the fifteen pair
    // types fill 15 to 30, so type 19 lands at 31. Adding or moving a row shifts them.
    const FCase Cases[] = {
        {{1}, typeid(bdUserDataMessage), FWireBits().U16(4).Blob(Four)},
        {{2, 3, 4, 6, 7, 9, 10, 11, 12, 34, 35, 36}, typeid(bdUserMessage), FWireBits()},
        {{5}, typeid(bdUserIdDataMessage), FWireBits().Blob({7, 7}).U16(0)},
        {{8}, typeid(bdUserBufferMessage), FWireBits().Blob(Four)},
        {{13}, typeid(bdUserPairDataMessage), FWireBits().U64(11).Str("Peer").U16(4).Blob(Four)},
        {{14, 15, 16, 17, 18, 20, 21, 24, 25, 26, 27, 28, 37, 38, 39},
         typeid(bdUserPairMessage),
         FWireBits().U64(11).Str("Peer")},
        {{19}, typeid(bdUserPairIdDataMessage), FWireBits().U64(11).Str("Peer").Blob(Four).U16(2).Blob({5, 6})},
        {{22, 23}, typeid(bdUserPairBufferMessage), FWireBits().U64(11).Str("Peer").Blob({})},
        {{29}, typeid(bdLobbyMessage), FWireBits(), false},
        {{30, 31}, typeid(bdUserPairTextBufferMessage), FWireBits().U64(11).Str(std::string(100, 'p')).Blob(Four)},
        {{32, 33}, typeid(bdUserPairTextMessage), FWireBits().U64(11).Str(std::string(100, 'p'))},
    };
    uint32_t Count = 0;
    for (const FCase& Case : Cases)
        for (const uint32_t Type : Case.Types)
        {
            SCOPED_TRACE(Type);
            // The id differs for each type, because a repeated id would be dropped and the count
            // checked below would fall behind.
            FWireBits Bits = Case.IsUser ? User(Type, 100 + Type) : Base(Type, 100 + Type);
            Bits.Append(Case.Tail);
            EXPECT_TRUE(Messaging.addMessage(*BufferOf(Bits)));
            ASSERT_EQ(++Count, Messaging.getNumMessages());
            const bdReference<bdLobbyMessage> Message = Messaging.getMessage(Count - 1);
            // Compares the exact dynamic class. A dynamic_cast would also accept a class derived
            // from the expected one.
            EXPECT_EQ(Case.Class, typeid(*Message));
            EXPECT_EQ(Type, Message->getType());
            EXPECT_EQ(100u + Type, Message->getMessageID());
        }
    // The rows name each type from 1 to 39 once: 1 + 12 + 1 + 1 + 1 + 15 + 1 + 2 + 1 + 2 + 2.
    EXPECT_EQ(39u, Count);

    const auto* PairData = dynamic_cast<const bdUserPairIdDataMessage*>(Messaging.getMessage(31).get());
    ASSERT_NE(nullptr, PairData);
    EXPECT_EQ(4u, PairData->getIDLength());
    EXPECT_EQ(2u, PairData->getData().getSize());
    const auto* Text = dynamic_cast<const bdUserPairTextMessage*>(Messaging.getMessage(Count - 1).get());
    ASSERT_NE(nullptr, Text);
    EXPECT_EQ(std::string(100, 'p'), Text->getSecondUserName());
    const auto* Buffer = dynamic_cast<const bdUserBufferMessage*>(Messaging.getMessage(14).get());
    ASSERT_NE(nullptr, Buffer);
    ASSERT_TRUE(Buffer->getBuffer().notNull());
    EXPECT_EQ(4u, Buffer->getBuffer()->getSize());
}

TEST(MessagingTest, DuplicateIdsAreDroppedButIdZeroIsAlwaysKept)
{
    FLogCapture Log;
    bdMessaging Messaging;
    for (int Copy = 0; Copy < 2; ++Copy)
    {
        // On the second pass 77 is already known and is dropped, yet addMessage still returns
        // true. Id 0 is stored both times, which makes 1 + 2 = 3 messages.
        EXPECT_TRUE(Messaging.addMessage(*BufferOf(User(3, 77))));
        EXPECT_TRUE(Messaging.addMessage(*BufferOf(User(3, 0))));
    }
    EXPECT_EQ(3u, Messaging.getNumMessages());
    EXPECT_FALSE(Messaging.isNewMessage(77));
    // Asking does not record the id: 78 is still accepted when it is pushed below.
    EXPECT_TRUE(Messaging.isNewMessage(78));

    // A pushed message takes the same road.
    const std::vector<uint8_t> Bytes = User(3, 78).Bytes();
    Messaging.handlePushMessage(
        new bdMessage(BD_LOBBY_SERVICE_PUSH_MESSAGE, Bytes.data(), uint32_t(Bytes.size()), true, nullptr, 0));
    EXPECT_EQ(4u, Messaging.getNumMessages());
}

TEST(MessagingTest, UnknownTypesAndUnreadableMessages)
{
    FLogCapture Log;
    bdMessaging Messaging;
    EXPECT_FALSE(Messaging.addMessage(*BufferOf(User(40, 5))));
    EXPECT_TRUE(Log.Contains("No creator registered for object type."));
    // A 16-bit field stands where the 32-bit type belongs, so no class can be chosen and nothing
    // is stored.
    EXPECT_FALSE(Messaging.addMessage(*BufferOf(FWireBits().U16(3))));
    EXPECT_EQ(0u, Messaging.getNumMessages());
    // Known class, unreadable fields: kept all the same.
    FWireBits Cut;
    Cut.U32(3).U64(1);
    // A false result does not mean that nothing was stored: the type was readable, so the message
    // existed before its id turned out to be missing.
    EXPECT_FALSE(Messaging.addMessage(*BufferOf(Cut)));
    EXPECT_EQ(1u, Messaging.getNumMessages());
}

TEST(MessagingTest, DataBlobsAreBoundedByTheirAnnouncedLength)
{
    FLogCapture Log;
    bdMessaging Messaging;
    FWireBits TooLong = User(1, 1);
    TooLong.U16(10).Blob(std::vector<uint8_t>(12, 1));
    // This message fails but stays in the store at position 0, which is why the two good ones are
    // looked up at 1 and 2.
    EXPECT_FALSE(Messaging.addMessage(*BufferOf(TooLong)));
    EXPECT_TRUE(Log.Contains("Reading BLOB failed. Buffer too small."));

    FWireBits Shorter = User(1, 2);
    Shorter.U16(10).Blob(std::vector<uint8_t>(8, 2));
    EXPECT_TRUE(Messaging.addMessage(*BufferOf(Shorter)));
    // An announced length far beyond the message asks for no more than it holds.
    FWireBits Boasting = User(1, 3);
    Boasting.U16(60000).Blob(std::vector<uint8_t>(4, 3));
    EXPECT_TRUE(Messaging.addMessage(*BufferOf(Boasting)));
    ASSERT_EQ(3u, Messaging.getNumMessages());
    const auto* Kept = dynamic_cast<const bdUserDataMessage*>(Messaging.getMessage(1).get());
    ASSERT_NE(nullptr, Kept);
    // The announced length stays as sent, 10, while the size is that of the blob, 8. Code that
    // walks the data has to go by the size.
    EXPECT_EQ(10, Kept->getData().getAnnouncedLength());
    EXPECT_EQ(8u, Kept->getData().getSize());
    const auto* Boasted = dynamic_cast<const bdUserDataMessage*>(Messaging.getMessage(2).get());
    ASSERT_NE(nullptr, Boasted);
    EXPECT_EQ(4u, Boasted->getData().getSize());
    EXPECT_EQ(3, Boasted->getData().getData()[3]);
    // A buffer blob beyond 1,024 bytes fails.
    FWireBits Huge = User(8, 4);
    Huge.Blob(std::vector<uint8_t>(1025, 4));
    EXPECT_FALSE(Messaging.addMessage(*BufferOf(Huge)));
}

TEST(MessagingTest, RemovingPutsTheLastMessageInPlace)
{
    FLogCapture Log;
    bdMessaging Messaging;
    for (uint64_t ID = 1; ID <= 3; ++ID)
        ASSERT_TRUE(Messaging.addMessage(*BufferOf(User(2, ID))));
    // The last message fills the gap, so ids 1, 2, 3 become 3, 2. Order is not kept, and a
    // position remembered from before a removal may name another message.
    Messaging.removeMessage(0);
    ASSERT_EQ(2u, Messaging.getNumMessages());
    EXPECT_EQ(3u, Messaging.getMessage(0)->getMessageID());
    EXPECT_EQ(2u, Messaging.getMessage(1)->getMessageID());
    Messaging.removeMessage(5);
    EXPECT_EQ(2u, Messaging.getNumMessages());
    EXPECT_TRUE(Messaging.getMessage(2).isNull());
    EXPECT_TRUE(Log.Contains("bdArray<T>::operator[], rangecheck failed"));
}

TEST(MessagingTest, FactoryKeepsTheFirstCreatorsAndGoesWithTheSingletons)
{
    FLogCapture Log;
    bdMessaging First;
    // The first store may or may not log, depending on whether an earlier test has already filled
    // the shared factory. Clearing here makes the 39 lines those of the second store alone.
    Log.Clear();
    bdMessaging Second;
    EXPECT_EQ(39, Log.Count("Creator already registered for object type"));
    EXPECT_TRUE(Log.Contains("Creator already registered for object type 39."));

    bdSingletonRegistry& Registry = bdSingletonRegistry::getInstance();
    // After the clean-up the registry refuses new clean-up functions, so it is reset before the
    // factory is asked for again. That factory is then empty.
    Registry.cleanUp();
    EXPECT_FALSE(Registry.addCleanupFunction([] {}));
    Registry.resetForTests();
    EXPECT_FALSE(bdMessaging::getFactory().isRegistered(1));
    // Constructing a store is what registers the creators, so a new one is needed before type 39
    // is known again.
    bdMessaging Third;
    EXPECT_TRUE(bdMessaging::getFactory().isRegistered(39));
}

} // namespace
