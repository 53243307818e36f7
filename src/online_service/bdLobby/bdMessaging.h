#pragma once
// The messaging service (service 6), built into the lobby service: it
// fetches lobby messages from the server's mailbox, takes the ones the
// server pushes, turns each into an object of its class through the lobby
// message factory (39 message types, 11 classes) and keeps them until the
// online layer reads and removes them. A message whose id is already held
// is dropped; messages with id 0 are always kept.

#include "online_service/bdConnection/bdMessage.h"
#include "online_service/bdCore/bdContainers.h"
#include "online_service/bdCore/bdReference.h"
#include "online_service/bdLobby/bdLobbyMessages.h"
#include "online_service/bdLobby/bdRemoteTaskManager.h"
#include "online_service/bdLobby/bdTypedFactory.h"

#include <cstdint>

using bdLobbyMessageFactory = bdTypedFactory<bdLobbyMessage>;

class bdMessaging : public bdRemoteService
{
public:
    // Makes sure the factory exists and registers a creator for each
    // message type (a later messaging object finds them registered).
    bdMessaging();
    ~bdMessaging() override;

    // The process's lobby message factory, made on first use and destroyed
    // by the kit's clean-up of its singletons.
    static bdLobbyMessageFactory& getFactory();

    // Task 1: UChar8 request byte, UInt32 first index, UInt32 maximum, Bool
    // first flag, Bool second flag. Error 2 without a task manager.
    bdRemoteTask* getMessages(uint8_t RequestByte, uint32_t FirstIndex, uint32_t Maximum, bool FirstFlag,
                              bool SecondFlag);
    // Task 4: UChar8 request byte, UInt64 id.
    bdRemoteTask* task4(uint8_t RequestByte, uint64_t ID);
    // Reads the messages of a task's reply (operations 1 and 5 carry a
    // counted list of them) into the store.
    bool readMessages(bdRemoteTask* Task);
    // Reads one message (UInt32 type, then its class's fields) and keeps it
    // unless its id is held already; false when it cannot be read (it is
    // kept all the same once its class is known).
    bool addMessage(bdBitBuffer& Buffer);
    void handlePushMessage(const bdReference<bdMessage>& Message);

    uint32_t getNumMessages() const { return m_messages.getSize(); }
    // Null (reported) past the end.
    bdReference<bdLobbyMessage> getMessage(uint32_t Index) const;
    // The last message takes the removed one's place.
    void removeMessage(uint32_t Index);
    bool isNewMessage(uint64_t MessageID) const;

private:
    bdArray<bdReference<bdLobbyMessage>> m_messages;
};
