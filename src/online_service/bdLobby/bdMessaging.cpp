/*
 * Turns serialized lobby messages into objects and stores them until they are removed. Fetched
 * lists come in through readMessages and pushed messages through handlePushMessage; both end in
 * addMessage, which reads the type, has the factory create the object and lets it read its own
 * fields. The factory is shared by the whole process, while each messaging object has its own
 * store. Starting a task needs the task manager that the lobby service sets on connecting; reading
 * and storing do not.
 */
#include "online_service/bdLobby/bdMessaging.h"

#include "online_service/bdCore/bdLog.h"
#include "online_service/bdCore/bdSingletonRegistry.h"

#include <initializer_list>

namespace
{
bdLobbyMessageFactory* Factory = nullptr;

void DestroyFactory()
{
    delete Factory;
    // Cleared so that a later getFactory makes a new factory instead of returning the deleted one.
    Factory = nullptr;
}

template <class Class>
void Register(bdLobbyMessageFactory& Target, uint32_t Type)
{
    auto* Creator = new bdTypedCreator<bdLobbyMessage, Class>();
    // registerClass refuses a type that is already registered, as happens for a second messaging
    // object; the creator then still belongs to this function and must be deleted.
    if (!Target.registerClass(Type, Creator))
        delete Creator;
}

template <class Class>
void RegisterAll(bdLobbyMessageFactory& Target, std::initializer_list<uint32_t> Types)
{
    for (const uint32_t Type : Types)
        Register<Class>(Target, Type);
}

// Reads a counted list of messages into the store.
class bdMessageListReader final : public bdReplyValue
{
public:
    explicit bdMessageListReader(bdMessaging& InMessaging) : Messaging(InMessaging) {}
    bool handleResult(uint32_t Count, bdBitBuffer& Reply) override
    {
        // Stops at the first unreadable message, because the start of the next one is then
        // unknown. With a count of 3 and a bad second message, the first stays stored and the
        // third is never read.
        for (uint32_t Index = 0; Index < Count; ++Index)
            if (!Messaging.addMessage(Reply))
                return false;
        return true;
    }

private:
    bdMessaging& Messaging;
};
} // namespace

bdLobbyMessageFactory& bdMessaging::getFactory()
{
    if (!Factory)
    {
        Factory = new bdLobbyMessageFactory();
        // Done only when a factory is made, so the clean-up is not added again on each call.
        bdSingletonRegistry::getInstance().addCleanupFunction(&DestroyFactory);
    }
    return *Factory;
}

bdMessaging::bdMessaging() : bdRemoteService(nullptr)
{
    bdLobbyMessageFactory& Target = getFactory();
    // The numbers are the types found on the wire, and each picks the class that parses the
    // fields. Together these calls cover 1 to 39 with no gap or repeat.
    Register<bdUserDataMessage>(Target, 1);
    RegisterAll<bdUserMessage>(Target, {2, 3, 4, 6, 7, 9, 10, 11, 12, 34, 35, 36});
    Register<bdUserIdDataMessage>(Target, 5);
    Register<bdUserBufferMessage>(Target, 8);
    Register<bdUserPairDataMessage>(Target, 13);
    RegisterAll<bdUserPairMessage>(Target, {14, 15, 16, 17, 18, 20, 21, 24, 25, 26, 27, 28, 37, 38, 39});
    Register<bdUserPairIdDataMessage>(Target, 19);
    RegisterAll<bdUserPairBufferMessage>(Target, {22, 23});
    Register<bdLobbyMessage>(Target, 29);
    RegisterAll<bdUserPairTextBufferMessage>(Target, {30, 31});
    RegisterAll<bdUserPairTextMessage>(Target, {32, 33});
}

bdMessaging::~bdMessaging()
{
    m_messages.clear();
}

bdRemoteTask* bdMessaging::getMessages(uint8_t RequestByte, uint32_t FirstIndex, uint32_t Maximum, bool FirstFlag,
                                       bool SecondFlag)
{
    return startTaskWith(BD_MESSAGING_SERVICE, 1, RequestByte, FirstIndex, Maximum, FirstFlag, SecondFlag);
}

bdRemoteTask* bdMessaging::task4(uint8_t RequestByte, uint64_t ID)
{
    return startTaskWith(BD_MESSAGING_SERVICE, 4, RequestByte, ID);
}

bool bdMessaging::readMessages(bdRemoteTask* Task)
{
    bdMessageListReader Reader(*this);
    return bdRemoteTaskManager::readTaskResults(Task, m_lastError, &Reader,
                                                [](uint8_t OperationID) {
                                                    return OperationID == 1 || OperationID == 5 ? bdReplyShape::Counted
                                                                                                : bdReplyShape::None;
                                                });
}

bool bdMessaging::addMessage(bdBitBuffer& Buffer)
{
    uint32_t Type = 0;
    const bool TypeRead = Buffer.readUInt32(Type);
    // Falls back to 0, a type the constructor registers no class for.
    if (!TypeRead)
        Type = 0;
    const bdReference<bdLobbyMessage> Message(getFactory().create(Type));
    if (Message.isNull())
        return false;
    const bool Ok = TypeRead && Message->deserialize(Buffer);
    // Ok plays no part in storing. A duplicate is dropped but still returns Ok, so a list holding
    // one is read to its end.
    if (Message->getMessageID() == 0 || isNewMessage(Message->getMessageID()))
        m_messages.pushBack(Message);
    return Ok;
}

void bdMessaging::handlePushMessage(const bdReference<bdMessage>& Message)
{
    if (Message.notNull())
        addMessage(*Message->getPayload());
}

bdReference<bdLobbyMessage> bdMessaging::getMessage(uint32_t Index) const
{
    if (Index >= m_messages.getSize())
    {
        bdLogMessage(bdLogType::Error, "bd/err", "lobbyservice", "bdArray<T>::operator[], rangecheck failed");
        return bdReference<bdLobbyMessage>();
    }
    return m_messages[Index];
}

void bdMessaging::removeMessage(uint32_t Index)
{
    const uint32_t Count = m_messages.getSize();
    if (Index >= Count)
        return;
    // Removing index 1 from A, B, C, D leaves A, D, C. A caller walking upwards must look at the
    // same index again after a removal.
    if (Index != Count - 1)
        m_messages[Index] = m_messages[Count - 1];
    m_messages.removeAt(Count - 1);
}

// Compares with the messages still held, so an id counts as new again once its message has been
// removed.
bool bdMessaging::isNewMessage(uint64_t MessageID) const
{
    for (const bdReference<bdLobbyMessage>& Stored : m_messages)
        if (Stored->getMessageID() == MessageID)
            return false;
    return true;
}
