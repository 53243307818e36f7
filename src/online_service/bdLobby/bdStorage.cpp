/*
 * Starts the file and profile tasks and reads file records from their replies. In a list, each
 * record's size is read first, then the record reads its own description and, for file data, its
 * contents. A bdFileData either owns a block it allocated for a reply or points at a caller's
 * block for an upload; m_ownsData tells the two apart.
 */
#include "online_service/bdLobby/bdStorage.h"

#include "online_service/bdCore/bdMemory.h"

#include <cstring>

bool bdFileInfo::deserialize(bdBitBuffer& Buffer)
{
    bool Ok = Buffer.readUInt64(m_fileID) && Buffer.readUInt32(m_firstValue) && Buffer.readUInt32(m_secondValue);
    // If an earlier field fails, both flags stay 2. If the first flag fails, the second is not
    // read and both become 0.
    if (Ok)
    {
        bool Flag = false;
        Ok = Buffer.readBool(Flag);
        m_firstFlag = Ok && Flag ? 1 : 0;
        Flag = false;
        Ok = Ok && Buffer.readBool(Flag);
        m_secondFlag = Ok && Flag ? 1 : 0;
    }
    return Ok && Buffer.readUInt64(m_ownerID) && Buffer.readString(m_fileName, sizeof(m_fileName));
}

bdFileData::bdFileData(uint32_t Size)
{
    m_fileSize = Size;
    if (Size)
    {
        m_data = static_cast<uint8_t*>(bdAllocate(Size));
        // When the allocation fails, size and capacity both end as 0, so the object never claims
        // bytes it does not have.
        m_ownsData = m_data != nullptr;
        if (m_data)
        {
            std::memset(m_data, 0, Size);
            m_capacity = Size;
        }
        else
            m_fileSize = 0;
    }
}

bdFileData::~bdFileData()
{
    freeData();
}

void bdFileData::freeData()
{
    // A block given to setData belongs to the caller and is not freed here. Clearing the flag
    // below keeps a second call, such as the destructor's, from freeing twice.
    if (m_ownsData)
        bdDeallocate(m_data);
    m_data = nullptr;
    m_capacity = 0;
    m_ownsData = false;
}

void bdFileData::setData(const void* Data, uint32_t Size)
{
    // Releases an owned block before its pointer is replaced. The capacity stays 0 afterwards, so
    // a later read is offered no room in the caller's const bytes.
    freeData();
    m_data = static_cast<uint8_t*>(const_cast<void*>(Data));
    m_fileSize = Data ? Size : 0;
}

bool bdFileData::deserialize(bdBitBuffer& Buffer)
{
    if (!bdFileInfo::deserialize(Buffer))
        return false;
    // Goes in as the room in the block and comes back as the blob's length: with room for 100
    // bytes, a 60-byte blob leaves m_fileSize at 60.
    uint32_t Length = m_capacity;
    if (!Buffer.readBlob(m_data, Length))
        return false;
    m_fileSize = Length;
    return true;
}

bool bdFileInfoList::readRecord(bdReference<bdFileInfo>& Entry, bdBitBuffer& Reply)
{
    uint32_t FileSize = 0;
    if (!Reply.readUInt32(FileSize))
        return false;
    Entry = new bdFileInfo();
    // Kept from the list's own read, because bdFileInfo::deserialize does not read a size.
    Entry->m_fileSize = FileSize;
    return Entry->deserialize(Reply);
}

bool bdFileDataList::readRecord(bdReference<bdFileData>& Entry, bdBitBuffer& Reply)
{
    uint32_t FileSize = 0;
    if (!Reply.readUInt32(FileSize))
        return false;
    // The contents travel in this reply: a size beyond what is left of it
    // cannot be true, and is not allocated.
    if (FileSize > bdUnreadBytes(Reply))
        return false;
    // With 800 bits unread, a FileSize of 100 gets here and 101 does not.
    Entry = new bdFileData(FileSize);
    return Entry->deserialize(Reply);
}

bdRemoteTask* bdStorage::uploadFile(uint8_t RequestByte, const char* Name, const bdFileData& File, bool FlagA,
                                    bool FlagB)
{
    // FlagB goes before the name and FlagA after it, the reverse of the parameters. Both are bool,
    // so the compiler would not notice a swap.
    return startTaskWith(BD_STORAGE_SERVICE, 1, RequestByte, FlagB, bdTextArgument{Name, bdFileInfo::MaxNameLength},
                         FlagA, bdBlobArgument{File.getData(), File.m_fileSize});
}

bdRemoteTask* bdStorage::removeFile(uint8_t RequestByte, uint64_t FileID)
{
    return startTaskWith(BD_STORAGE_SERVICE, 4, RequestByte, FileID);
}

bdRemoteTask* bdStorage::getFile(uint8_t RequestByte, uint64_t FileID)
{
    return startTaskWith(BD_STORAGE_SERVICE, 5, RequestByte, FileID);
}

bdRemoteTask* bdStorage::listFilesByOwner(uint8_t RequestByte, uint64_t OwnerID, uint32_t FirstIndex, uint16_t Maximum)
{
    return startTaskWith(BD_STORAGE_SERVICE, 7, RequestByte, OwnerID, FirstIndex, Maximum);
}

bdRemoteTask* bdStorage::listFiles(uint8_t RequestByte, uint32_t FirstIndex, uint16_t Maximum)
{
    return startTaskWith(BD_STORAGE_SERVICE, 8, RequestByte, FirstIndex, Maximum);
}

bool bdStorage::getResults(bdRemoteTask* Task, bdReplyValue* Result)
{
    return bdRemoteTaskManager::readTaskResults(Task, m_lastError, Result,
                                                [](uint8_t OperationID)
                                                {
                                                    switch (OperationID)
                                                    {
                                                    // Operation 5 reads one record with no count before
                                                    // it, even when the result object is a list.
                                                    case 1:
                                                    case 5: return bdReplyShape::Single;
                                                    case 7:
                                                    case 8: return bdReplyShape::Counted;
                                                    default: return bdReplyShape::None;
                                                    }
                                                });
}

bdRemoteTask* bdProfiles::createProfile(uint8_t RequestByte, const bdWireValue* Profile)
{
    // Without a profile, only the request byte is sent.
    return startTaskWith(BD_PROFILES_SERVICE, 1, RequestByte, bdRecordArgument{Profile});
}

bdRemoteTask* bdProfiles::checkProfileExists(uint8_t RequestByte, uint64_t UserID)
{
    return startTaskWith(BD_PROFILES_SERVICE, 7, RequestByte, UserID);
}

bool bdProfiles::getResults(bdRemoteTask* Task, bdReplyValue* Result)
{
    return bdRemoteTaskManager::readTaskResults(Task, m_lastError, Result,
                                                [](uint8_t) { return bdReplyShape::Single; });
}
