#pragma once
// The storage service (service 10) keeps a user's files on the server; the
// profiles service (service 8) creates a user's profile and tells whether
// one exists. Each operation starts a remote task and answers it (null when
// it did not start: getLastError says why); once the task is done,
// getResults reads its reply into a result object.

#include "online_service/bdCore/bdReference.h"
#include "online_service/bdLobby/bdRemoteTaskManager.h"
#include "online_service/bdLobby/bdTaskResults.h"

#include <cstdint>

// One file's description.
class bdFileInfo : public bdReferencable, public bdWireValue
{
public:
    static constexpr uint32_t MaxNameLength = 128;

    // UInt64 file id, UInt32 first and second values, Bool first and second
    // flags, UInt64 owner id, String name; a flag that could not be read
    // becomes 0.
    bool deserialize(bdBitBuffer& Buffer) override;

    uint64_t m_fileID = 0;
    uint32_t m_firstValue = 0;
    uint32_t m_secondValue = 0;
    // 2 until read, then 0 or 1.
    int32_t m_firstFlag = 2;
    int32_t m_secondFlag = 2;
    uint64_t m_ownerID = 0;
    char m_fileName[MaxNameLength] = {};
    uint32_t m_fileSize = 0;
};

// A file's description and its contents.
class bdFileData : public bdFileInfo
{
public:
    // Room for Size bytes of contents (owned).
    explicit bdFileData(uint32_t Size = 0);
    ~bdFileData() override;
    bdFileData(const bdFileData&) = delete;
    bdFileData& operator=(const bdFileData&) = delete;

    // The caller's block, not owned; its Size bytes are what an upload sends.
    void setData(const void* Data, uint32_t Size);
    const uint8_t* getData() const { return m_data; }
    // The description, then a Blob of at most the size given at construction
    // into the owned contents; the file size becomes the blob's length.
    bool deserialize(bdBitBuffer& Buffer) override;

private:
    void freeData();

    uint8_t* m_data = nullptr;
    // The bytes a read may put into an owned block.
    uint32_t m_capacity = 0;
    bool m_ownsData = false;
};

// The new file's id.
class bdUploadFileResult : public bdSingleReplyValue
{
public:
    uint64_t m_fileID = 0;

protected:
    bool readValue(bdBitBuffer& Reply) override { return Reply.readUInt64(m_fileID); }
};

// File descriptions, each record a UInt32 file size and a bdFileInfo.
class bdFileInfoList : public bdRecordList<bdReference<bdFileInfo>>
{
protected:
    bool readRecord(bdReference<bdFileInfo>& Entry, bdBitBuffer& Reply) override;
};

// Files with their contents, each record a UInt32 file size and a
// bdFileData of that size.
class bdFileDataList : public bdRecordList<bdReference<bdFileData>>
{
protected:
    bool readRecord(bdReference<bdFileData>& Entry, bdBitBuffer& Reply) override;
};

// Whether the profile exists.
class bdCheckProfileExistsResult : public bdSingleReplyValue
{
public:
    bool m_exists = false;

protected:
    bool readValue(bdBitBuffer& Reply) override { return Reply.readBool(m_exists); }
};

class bdStorage : public bdRemoteService
{
public:
    using bdRemoteService::bdRemoteService;

    // Task 1: Bool flag B, String name (at most 128 characters), Bool flag
    // A, Blob of the file's contents.
    bdRemoteTask* uploadFile(uint8_t RequestByte, const char* Name, const bdFileData& File, bool FlagA, bool FlagB);
    // Task 4.
    bdRemoteTask* removeFile(uint8_t RequestByte, uint64_t FileID);
    // Task 5: answered with a file data list.
    bdRemoteTask* getFile(uint8_t RequestByte, uint64_t FileID);
    // Task 7: answered with a file information list.
    bdRemoteTask* listFilesByOwner(uint8_t RequestByte, uint64_t OwnerID, uint32_t FirstIndex, uint16_t Maximum);
    // Task 8: answered with a file information list.
    bdRemoteTask* listFiles(uint8_t RequestByte, uint32_t FirstIndex, uint16_t Maximum);
    // Operations 1 and 5 answer one result, 7 and 8 a counted list.
    bool getResults(bdRemoteTask* Task, bdReplyValue* Result);
};

class bdProfiles : public bdRemoteService
{
public:
    using bdRemoteService::bdRemoteService;

    // Task 1: the profile record's own serialisation.
    bdRemoteTask* createProfile(uint8_t RequestByte, const bdWireValue* Profile);
    // Task 7: answered with a bdCheckProfileExistsResult.
    bdRemoteTask* checkProfileExists(uint8_t RequestByte, uint64_t UserID);
    // Whatever the operation id, one result follows it.
    bool getResults(bdRemoteTask* Task, bdReplyValue* Result);
};
