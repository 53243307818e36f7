/*
 * Maps the CRC-32 keys of event names to editor ids for the maps that are loaded. Loading a map
 * finds its list in the project's event table file and inserts the pairs into a balanced tree;
 * unloading reads the same list again and deletes its keys. One sentinel node stands in for every
 * missing child, so the tree code follows links without null tests. The converter is made by the
 * first load and destroyed when an unload leaves the tree empty. Even a lookup writes to the
 * sentinel and to Last, so calls must not overlap.
 */
#include "sound_engine/project/SndEventNames.h"

#include "sound_engine/base/SndBytes.h"
#include "sound_engine/base/SndError.h"
#include "sound_engine/base/SndString.h"
#include "sound_engine/io/SndDataDirectories.h"
#include "sound_engine/output/SndTransfer.h"
#include "sound_engine/project/SndProject.h"

#include <cstdio>
#include <cstring>
#include <new>

struct CEventNameConverter::FNode : public CRivoAllocator
{
    virtual ~FNode() = default;
    uint32_t EditorId = 0;
    uint32_t Key = 0;
    FNode* Left = nullptr;
    FNode* Right = nullptr;
    uint32_t One = 1;
    // A new node enters as a leaf at level 1; the sentinel is set to 0, one below every leaf.
    int32_t Level = 1;
};

namespace
{
// Null until the first load and again after the destroy, so users test it first.
CEventNameConverter* Converter = nullptr;
constexpr uint32_t NotFound = 0xFFFFFFFFu;

// Folds ASCII letters only and leaves other bytes as they are, whatever the locale.
char Fold(char Character)
{
    return Character >= 'A' && Character <= 'Z' ? char(Character - 'A' + 'a') : Character;
}

// A stored name of Length bytes (no zero) equals Wanted ignoring case.
bool SameNameNoCase(const uint8_t* Stored, uint16_t Length, const char* Wanted)
{
    // The lengths must match first, which keeps the loop inside both names, as the stored one has
    // no terminator.
    if (!Wanted || std::strlen(Wanted) != Length)
        return false;
    for (uint16_t Index = 0; Index < Length; ++Index)
        if (Fold(char(Stored[Index])) != Fold(Wanted[Index]))
            return false;
    return true;
}
} // namespace

// A null name is keyed like an empty one. Case counts here, whereas map names are compared without
// it.
uint32_t SndEventNameKey(const char* Name)
{
    return SndCrc32(Name ? Name : "");
}

// Without a sentinel the converter stays inert: lookups, inserts, deletes and Clear test for it
// and do nothing.
CEventNameConverter::CEventNameConverter()
{
    Sentinel = new FNode();
    if (!Sentinel)
        return;
    // The self links let expressions such as Node->Right->Right->Level be read at the edge of the
    // tree.
    Sentinel->Left = Sentinel->Right = Sentinel;
    Sentinel->Level = 0;
    Root = Last = Deleted = Sentinel;
}

CEventNameConverter::~CEventNameConverter()
{
    if (!Sentinel)
        return;
    ReleaseSubtree(Root);
    delete Sentinel;
}

// Frees both children before the node, since their links are read from it.
void CEventNameConverter::ReleaseSubtree(FNode* Node)
{
    if (Node == Sentinel)
        return;
    ReleaseSubtree(Node->Left);
    ReleaseSubtree(Node->Right);
    delete Node;
}

void CEventNameConverter::Clear()
{
    if (!Sentinel)
        return;
    ReleaseSubtree(Root);
    Root = Last = Deleted = Sentinel;
}

bool CEventNameConverter::IsEmpty() const
{
    return Root == Sentinel;
}

// Returns the sentinel when the key is absent. Callers must compare the node with Sentinel, not
// its key, because the sentinel has just been given the wanted key.
CEventNameConverter::FNode* CEventNameConverter::Search(uint32_t Key)
{
    Sentinel->Key = Key; // every search ends
    FNode* Node = Root;
    while (Node->Key != Key)
        Node = Key < Node->Key ? Node->Left : Node->Right;
    Last = Node;
    return Node;
}

uint32_t CEventNameConverter::GetEditorIdByKey(uint32_t Key)
{
    if (!Sentinel)
        return NotFound;
    FNode* Node = Search(Key);
    return Node == Sentinel ? NotFound : Node->EditorId;
}

uint32_t CEventNameConverter::GetEditorId(const char* Name)
{
    const uint32_t Id = GetEditorIdByKey(SndEventNameKey(Name));
    if (Id == NotFound)
        SND_fn_vDisplayErrorEx(SndErrWarning, "ERROR: Cannot find the following event in the *.et? table!");
    return Id;
}

CEventNameConverter::FNode* CEventNameConverter::NewNode(uint32_t Key, uint32_t EditorId)
{
    FNode* Node = new FNode();
    // Handing back the sentinel leaves the tree well formed without this key; Failed carries the
    // loss to AddMapEvents.
    if (!Node)
    {
        Failed = true;
        return Sentinel;
    }
    Node->Key = Key;
    Node->EditorId = EditorId;
    Node->Left = Node->Right = Sentinel;
    return Node;
}

// Removes a left child on the node's own level by rotating right: 5 with left child 3, both on
// level 1, becomes 3 with right child 5. Levels and key order stay as they were. The sentinel has
// to be excluded, as it is its own left child on an equal level.
CEventNameConverter::FNode* CEventNameConverter::Skew(FNode* Node)
{
    if (Node == Sentinel || Node->Left->Level != Node->Level)
        return Node;
    FNode* Top = Node->Left;
    Node->Left = Top->Right;
    Top->Right = Node;
    return Top;
}

// Breaks up two right links in a row on one level by rotating left and raising the middle node: 3,
// 5, 7 on level 1 become 5 on level 2 above 3 and 7.
CEventNameConverter::FNode* CEventNameConverter::Split(FNode* Node)
{
    if (Node == Sentinel || Node->Right == Sentinel || Node->Right->Right->Level != Node->Level)
        return Node;
    FNode* Top = Node->Right;
    Node->Right = Top->Left;
    Top->Left = Node;
    ++Top->Level;
    return Top;
}

// Rebalances each node of the path on the way back up and returns the subtree's new top, which the
// caller must store. Skew goes first because it can create the right chain that Split resolves.
// Inserting 7, 5, 3 shows both: 5 is skewed above 7, then 3 above 5, and the chain 3, 5, 7 is
// split into 5 above 3 and 7.
CEventNameConverter::FNode* CEventNameConverter::InsertAt(FNode* Node, uint32_t Key, uint32_t EditorId)
{
    if (Node == Sentinel)
        return NewNode(Key, EditorId);
    if (Key < Node->Key)
        Node->Left = InsertAt(Node->Left, Key, EditorId);
    else if (Key > Node->Key)
        Node->Right = InsertAt(Node->Right, Key, EditorId);
    else
        return Node; // the first editor id of a key wins
    return Split(Skew(Node));
}

void CEventNameConverter::Insert(uint32_t Key, uint32_t EditorId)
{
    if (Sentinel)
        Root = InsertAt(Root, Key, EditorId);
}

// Goes right on an equal key as well, so the descent ends either on the node itself or on the next
// larger key. Deleted remembers the last node where it turned right, the only one that can hold
// the key, and Last the bottom node. With 5 above 3 and 7, deleting 5 ends on 7, whose key and id
// move into the node of 5 before the node of 7 is freed.
CEventNameConverter::FNode* CEventNameConverter::DeleteAt(FNode* Node, uint32_t Key)
{
    if (Node == Sentinel)
        return Node;
    Last = Node;
    if (Key < Node->Key)
        Node->Left = DeleteAt(Node->Left, Key);
    else
    {
        Deleted = Node;
        Node->Right = DeleteAt(Node->Right, Key);
    }
    // When the key is absent, Deleted holds another key or the sentinel, and the tree stays
    // unchanged.
    if (Node == Last && Deleted != Sentinel && Deleted->Key == Key)
    {
        Deleted->Key = Node->Key;
        Deleted->EditorId = Node->EditorId;
        Deleted = Sentinel;
        // The bottom node has no left child, so its right child, or the sentinel, can take its
        // place without losing a subtree.
        FNode* Replacement = Node->Right;
        delete Node;
        // Keeps the callers that are still unwinding from comparing with a freed node.
        Last = Sentinel;
        return Replacement;
    }
    // A child two levels down shows that the removal made this subtree too low, so the node drops
    // a level.
    if (Node->Left->Level < Node->Level - 1 || Node->Right->Level < Node->Level - 1)
    {
        --Node->Level;
        // A right child that shared the old level has to come down too, or it would stand above
        // its parent.
        if (Node->Right->Level > Node->Level)
            Node->Right->Level = Node->Level;
        // Lowering can leave left links and long right chains on one level, so the skews along the
        // right side come first and the splits then cut what has become a pure right chain.
        Node = Skew(Node);
        Node->Right = Skew(Node->Right);
        if (Node->Right != Sentinel)
            Node->Right->Right = Skew(Node->Right->Right);
        Node = Split(Node);
        Node->Right = Split(Node->Right);
    }
    return Node;
}

void CEventNameConverter::Delete(uint32_t Key)
{
    if (!Sentinel)
        return;
    // DeleteAt trusts Deleted only if it was set during this descent, so it must start as the
    // sentinel.
    Deleted = Sentinel;
    Root = DeleteAt(Root, Key);
    Deleted = Last = Sentinel;
}

// A left child must lie exactly one level lower, a right child on the same level or one lower, and
// a right grandchild strictly lower. Keys are compared with the direct children only.
bool CEventNameConverter::CheckNode(const FNode* Node) const
{
    if (Node == Sentinel)
        return true;
    if (Node->Left->Level != Node->Level - 1)
        return false;
    if (Node->Right->Level != Node->Level && Node->Right->Level != Node->Level - 1)
        return false;
    if (Node->Right != Sentinel && Node->Right->Right->Level >= Node->Level)
        return false;
    if (Node->Left != Sentinel && !(Node->Left->Key < Node->Key))
        return false;
    if (Node->Right != Sentinel && !(Node->Right->Key > Node->Key))
        return false;
    return CheckNode(Node->Left) && CheckNode(Node->Right);
}

bool CEventNameConverter::CheckInvariants() const
{
    return Sentinel && Sentinel->Level == 0 && CheckNode(Root);
}

// On true the caller owns List and frees it with SND_fn_vFreeSnd; a map with an empty list also
// gives true, with Count 0 and List null. An absent map gives false without a report.
bool CEventNameConverter::bGetEventListOffsetAndNbOfEvent(SndFileHandle File, const char* MapName, uint32_t& Count,
                                                        uint32_t*& List)
{
    Count = 0;
    List = nullptr;
    const int64_t FileSize = SndGetFileSize64(File);
    uint8_t Head[8];
    if (SND_fn_ulSeekFileSnd(File, 0, 0) != 0 || SND_fn_ulReadFileSnd(File, 8, Head) != 8)
        return false;
    const uint32_t DirectoryBytes = SndLoad32(Head);
    const uint32_t Entries = SndLoad32(Head + 4);
    // The directory holds its own two words and must lie inside the file.
    if (DirectoryBytes < 8 || int64_t(DirectoryBytes) > FileSize)
    {
        SND_fn_vDisplayError(SndErrReadFile, "ERROR: Event table file is corrupted.");
        return false;
    }
    auto* Directory = static_cast<uint8_t*>(SND_fn_pvMallocSnd(DirectoryBytes));
    if (!Directory)
        return false;
    bool Found = false;
    uint32_t ListOffset = 0;
    uint32_t ListCount = 0;
    bool Corrupt = false;
    if (SND_fn_ulSeekFileSnd(File, 0, 0) == 0 && SND_fn_ulReadFileSnd(File, DirectoryBytes, Directory) == DirectoryBytes)
    {
        // Kept in 64 bits so that the sums below cannot wrap around on bad lengths.
        uint64_t Cursor = 8;
        for (uint32_t Entry = 0; Entry < Entries && !Found; ++Entry)
        {
            // The length word must lie inside the directory before it is read, and the name with
            // its two tail words before they are. Running out before a match means that the entry
            // count is wrong.
            if (Cursor + 2 > DirectoryBytes)
            {
                Corrupt = true;
                break;
            }
            const uint16_t Length = SndLoad16(Directory + Cursor);
            if (Cursor + 2 + Length + 8 > DirectoryBytes)
            {
                Corrupt = true;
                break;
            }
            const uint8_t* Tail = Directory + Cursor + 2 + Length;
            if (SameNameNoCase(Directory + Cursor + 2, Length, MapName))
            {
                Found = true;
                ListOffset = SndLoad32(Tail);
                ListCount = SndLoad32(Tail + 4);
            }
            // An entry takes 2 + L + 8 bytes: a name of 5 characters at offset 8 is followed by
            // the entry at 23.
            Cursor += 2 + uint64_t(Length) + 8;
        }
    }
    else
        Corrupt = true;
    SND_fn_vFreeSnd(Directory);
    // The list must lie inside the file before its count sizes a buffer: 3 entries at offset 100
    // need a file of at least 124 bytes.
    if (Corrupt || (Found && !SndRangeInside(ListOffset, ListCount, 8, uint64_t(FileSize))))
    {
        SND_fn_vDisplayError(SndErrReadFile, "ERROR: Event table file is corrupted.");
        return false;
    }
    if (!Found)
        return false;
    if (SND_fn_ulSeekFileSnd(File, int32_t(ListOffset), 0) != ListOffset)
        return false;
    if (ListCount == 0)
        return true;
    const uint32_t Bytes = ListCount * 8;
    auto* Raw = static_cast<uint8_t*>(SND_fn_pvMallocSnd(Bytes));
    if (!Raw)
        return false;
    if (SND_fn_ulReadFileSnd(File, Bytes, Raw) != Bytes)
    {
        SND_fn_vFreeSnd(Raw);
        return false;
    }
    // Decoded in place into native words (key, editor id).
    auto* Words = reinterpret_cast<uint32_t*>(Raw);
    // Works in place because each word is loaded from the same four bytes that it then overwrites.
    for (uint32_t Index = 0; Index < ListCount * 2; ++Index)
        Words[Index] = SndLoad32(Raw + Index * 4);
    Count = ListCount;
    List = Words;
    return true;
}

bool CEventNameConverter::AddMapEvents(const char* MapName, const char* Path)
{
    SndFileHandle File = SND_fn_hOpenFileReadSnd(Path);
    if (File == SndInvalidFile())
    {
        SndReportFormatted(true, SndErrOpenFile, "Event table file name is invalid ! Cannot find the following file : %s",
                           Path);
        return false;
    }
    uint32_t Count = 0;
    uint32_t* List = nullptr;
    if (!bGetEventListOffsetAndNbOfEvent(File, MapName, Count, List))
    {
        SND_fn_vCloseFileSnd(File);
        return false;
    }
    // Cleared for each call, so the result speaks of this map alone. After a failed allocation the
    // pairs that were inserted stay in the tree.
    Failed = false;
    for (uint32_t Index = 0; Index < Count; ++Index)
        Insert(List[2 * Index], List[2 * Index + 1]);
    SND_fn_vFreeSnd(List);
    SND_fn_vCloseFileSnd(File);
    return !Failed;
}

// The tree does not record which map a key came from, so the file must still be readable to learn
// what to delete. Keys that are not in the tree are ignored.
bool CEventNameConverter::RemoveMapEvents(const char* MapName, const char* Path)
{
    SndFileHandle File = SND_fn_hOpenFileReadSnd(Path);
    if (File == SndInvalidFile())
    {
        SndReportFormatted(true, SndErrOpenFile, "ERROR: %s is missing. We need it to work correctly", Path);
        return false;
    }
    uint32_t Count = 0;
    uint32_t* List = nullptr;
    if (!bGetEventListOffsetAndNbOfEvent(File, MapName, Count, List))
    {
        SND_fn_vCloseFileSnd(File);
        return false;
    }
    for (uint32_t Index = 0; Index < Count; ++Index)
        Delete(List[2 * Index]);
    SND_fn_vFreeSnd(List);
    SND_fn_vCloseFileSnd(File);
    return true;
}

void SndEventTablePath(char* Out, uint32_t Size)
{
    char Letter = 0;
    SndGetPlatformLetter(&Letter);
    char FileName[64];
    // A project named Game with the letter X gives Game.ETX.
    std::snprintf(FileName, sizeof(FileName), "%s.ET%c", SndGetProjectName(), Letter);
    SND_fn_vResolveFileName(FileName, Out, Size);
}

bool SndLoadEventTable(const char* MapName)
{
    if (!SndHasEventNameSupport())
        return true;
    char Path[SndDirectoryBytes];
    SndEventTablePath(Path, sizeof(Path));
    if (!Converter)
    {
        Converter = new CEventNameConverter();
        if (!Converter)
            return false;
        // A converter without its sentinel is dropped at once, so that a later load can try again.
        if (!Converter->IsValid())
        {
            delete Converter;
            Converter = nullptr;
            return false;
        }
    }
    return Converter->AddMapEvents(MapName, Path);
}

bool SndUnloadEventTable(const char* MapName)
{
    if (!SndHasEventNameSupport() || !Converter)
        return true;
    char Path[SndDirectoryBytes];
    SndEventTablePath(Path, sizeof(Path));
    const bool Removed = Converter->RemoveMapEvents(MapName, Path);
    // Tested whether or not the removal worked, so a converter left empty by a failed load goes as
    // well.
    if (Converter->IsEmpty())
        SndDestroyEventNameConverter();
    return Removed;
}

uint32_t SndEventNameToEditorId(const char* Name)
{
    if (!Converter)
    {
        SND_fn_vDisplayErrorEx(SndErrWarning, "ERROR: Cannot find the following event in the *.et? table!");
        return NotFound;
    }
    return Converter->GetEditorId(Name);
}

// May be called again without harm, since deleting null does nothing. A pointer taken earlier from
// SndGetEventNameConverter is dead afterwards.
void SndDestroyEventNameConverter()
{
    delete Converter;
    Converter = nullptr;
}

CEventNameConverter* SndGetEventNameConverter()
{
    return Converter;
}
