#pragma once
// Event names: the project's event table file (project name + ".ET" + the
// platform letter) lists, per map, the CRC-32 keys of its event names with
// their editor ids. The name converter keeps the keys of the loaded maps in
// an AA tree (a balanced search tree with a level per node); names are
// never kept in memory.
//
// Stored form (little-endian): 0 directory size in bytes (from offset 0 to
// the end of its last entry), 4 entry count, then per entry a 16-bit name
// length L, L bytes of map name, the file offset and the count of the map's
// event list; each list holds 8-byte entries (key, editor id).

#include "sound_engine/base/SndMemory.h"
#include "sound_engine/io/SndFile.h"

#include <cstdint>

// The standard CRC-32 of a name's bytes (case-sensitive).
uint32_t SndEventNameKey(const char* Name);

class CEventNameConverter : public CRivoAllocator
{
public:
    CEventNameConverter();
    ~CEventNameConverter();
    CEventNameConverter(const CEventNameConverter&) = delete;
    CEventNameConverter& operator=(const CEventNameConverter&) = delete;

    // False when the sentinel could not be had.
    bool IsValid() const { return Sentinel != nullptr; }

    // The editor id, or -1 after the not-found report.
    uint32_t GetEditorId(const char* Name);
    uint32_t GetEditorIdByKey(uint32_t Key);
    bool AddMapEvents(const char* MapName, const char* Path);
    bool RemoveMapEvents(const char* MapName, const char* Path);
    // The map's list of (key, editor id) pairs (count words), checked
    // against the file; false when the map is absent or the file corrupt.
    static bool bGetEventListOffsetAndNbOfEvent(SndFileHandle File, const char* MapName, uint32_t& Count,
                                                uint32_t*& List);
    void Clear();
    bool IsEmpty() const;

    // Tree operations (tests and the benchmark).
    void Insert(uint32_t Key, uint32_t EditorId);
    void Delete(uint32_t Key);
    // True when the subtree keeps the AA invariants (tests).
    bool CheckInvariants() const;

private:
    struct FNode;
    FNode* Search(uint32_t Key);
    FNode* NewNode(uint32_t Key, uint32_t EditorId);
    FNode* Skew(FNode* Node);
    FNode* Split(FNode* Node);
    FNode* InsertAt(FNode* Node, uint32_t Key, uint32_t EditorId);
    FNode* DeleteAt(FNode* Node, uint32_t Key);
    void ReleaseSubtree(FNode* Node);
    bool CheckNode(const FNode* Node) const;

    FNode* Root = nullptr;
    FNode* Sentinel = nullptr;
    FNode* Last = nullptr;
    FNode* Deleted = nullptr;
    bool Failed = false;
};

// The event table file of the project (out: path), by the data directories.
void SndEventTablePath(char* Out, uint32_t Size);
bool SndLoadEventTable(const char* MapName);
bool SndUnloadEventTable(const char* MapName);
// The converter's answer, or -1 after the not-found report without one.
uint32_t SndEventNameToEditorId(const char* Name);
// Destroys the converter (the map mode's project unload).
void SndDestroyEventNameConverter();
CEventNameConverter* SndGetEventNameConverter();
