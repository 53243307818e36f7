/*
 * Keeps the master directory, a linked list of partial directories, a soft directory and the
 * current language as shared state, and turns bare file names into full paths from them. Setters
 * normalise the master and partial texts first and then store them under the sound lock. Resolving
 * asks SndTocLookup which kinds of path to try, builds each candidate with SndBuildDataPath and
 * takes the first that passes. The master directory must be set before a partial one is accepted.
 */
#include "sound_engine/io/SndDataDirectories.h"

#include "sound_engine/base/SndError.h"
#include "sound_engine/base/SndMemory.h"
#include "sound_engine/base/SndThread.h"
#include "sound_engine/io/SndFile.h"
#include "sound_engine/io/SndToc.h"

#include "platform/win32/FileSystem.h"

#include <cstring>

namespace
{

struct PartialList;

struct PartialNode
{
    char Path[SndDirectoryBytes];
    PartialNode* Next;
    PartialNode* Previous;
    PartialList* Owner;
};

// Doubly linked in order of adding, which is also the search order. Head and Tail are both null
// exactly when Count is 0, so adding and removing must update all three together.
struct PartialList
{
    PartialNode* Head = nullptr;
    PartialNode* Tail = nullptr;
    uint32_t Count = 0;
};

// An empty text means no master directory is set; SND_fn_vAddPartialDirectory tests the first
// character for this.
char GMaster[SndDirectoryBytes];
char GSoft[SndDirectoryBytes];
// A length of 0 means no language, and language folders are then left out of the directory
// comparisons.
sndCString GLanguage;
PartialList GPartials;
SndLanguageChangedHook GLanguageChanged = nullptr;

// Candidate paths are built in a buffer of this size.
constexpr uint32_t CandidateBytes = SndDirectoryBytes;

// Reports Text (code 47) when the call cannot go on; answers whether so.
bool Refused(bool CannotGoOn, const char* Text)
{
    if (CannotGoOn)
        SND_fn_vDisplayErrorEx(SndErrDirectory, Text);
    return CannotGoOn;
}

// The texts of one directory call's normalisation failures.
struct DirectoryTexts
{
    const char* Memory;
    const char* Final;
};

// A copy of Path with every separator a backslash, or null (reported) when
// memory fails or a non-empty path lacks its final separator. The caller
// releases the copy.
char* NormalisedCopy(const char* Path, const DirectoryTexts& Texts)
{
    const size_t Length = std::strlen(Path);
    auto* Copy = static_cast<char*>(SND_fn_pvMallocSnd(Length + 1));
    if (Refused(!Copy, Texts.Memory))
        return nullptr;
    // The loop runs to Length inclusive so that the closing zero is copied as well.
    for (size_t Index = 0; Index <= Length; ++Index)
        Copy[Index] = Path[Index] == '/' ? '\\' : Path[Index];
    // An empty path passes: the Length test comes first and also keeps Length - 1 from wrapping
    // round.
    if (Refused(Length && Copy[Length - 1] != '\\', Texts.Final))
    {
        SND_fn_vFreeSnd(Copy);
        return nullptr;
    }
    return Copy;
}

void ReleasePartials()
{
    for (PartialNode* Node = GPartials.Head; Node;)
    {
        // Next is read before the node is freed, as the node can't be touched afterwards.
        PartialNode* Next = Node->Next;
        SND_fn_vFreeSnd(Node);
        Node = Next;
    }
    GPartials = {};
}

bool Exists(const char* Path)
{
    return plat::FileExists(SndEnginePath(Path).c_str());
}

bool Opens(const char* Path)
{
    SndFileHandle File = SND_fn_hOpenFileReadSnd(Path);
    if (File == SndInvalidFile())
        return false;
    SND_fn_vCloseFileSnd(File);
    return true;
}

// Directory + language + '\' equals Path, ignoring case. False (reported,
// code 10) when the joined text would not fit.
bool IsLanguageFolderOf(const char* Directory, const char* Path, bool& TooLong)
{
    const uint32_t Language = GLanguage.GetLength();
    // The 2 covers the added backslash and the closing zero. With a limit of 256, directory and
    // language may hold 253 characters together; 254 is refused.
    if (Language + std::strlen(Directory) + 2 >= SndDirectoryBytes)
    {
        SND_fn_vDisplayError(SndErrMemory, "Invalid size of path.");
        TooLong = true;
        return false;
    }
    char Joined[SndDirectoryBytes];
    Joined[0] = 0;
    SND_fn_vStrncat(Joined, Directory, SndDirectoryBytes);
    SND_fn_vStrncat(Joined, GLanguage.GetText(), SndDirectoryBytes);
    SND_fn_vStrncat(Joined, "\\", SndDirectoryBytes);
    return SND_fn_lStriCmp(Joined, Path) == 0;
}

// The caller holds the sound lock, since the list is walked here. SND_fn_vAddPartialDirectory uses
// this to keep duplicates out, so a language folder of a known directory isn't added either.
bool IsDataDirectoryLocked(const char* Path)
{
    if (SND_fn_lStriCmp(GMaster, Path) == 0)
        return true;
    const bool WithLanguage = GLanguage.GetLength() != 0;
    bool TooLong = false;
    // A match gives true, while a joined text that is too long ends the whole search with false.
    // TooLong tells the two apart, as IsLanguageFolderOf returns false for both a mismatch and an
    // overflow.
    if (WithLanguage && (IsLanguageFolderOf(GMaster, Path, TooLong) || TooLong))
        return !TooLong;
    for (PartialNode* Node = GPartials.Head; Node; Node = Node->Next)
    {
        if (SND_fn_lStriCmp(Node->Path, Path) == 0)
            return true;
        if (WithLanguage && (IsLanguageFolderOf(Node->Path, Path, TooLong) || TooLong))
            return !TooLong;
    }
    return false;
}

void ReportNotFound(const char* FileName)
{
    SndReportFormatted(true, SndErrOpenFile, "File %s cannot be found in any DataDirectory", FileName);
}

} // namespace

// Checks the room before each copy, so Out is never overrun, but after a false result it may hold
// just the first parts. For example "D:\Snd\" (7), "French" (6) with its backslash and "a.wav" (5)
// need 7 + 6 + 1 + 5 + 1 = 20 bytes: a Size of 20 succeeds and 19 fails.
bool SndBuildDataPath(const char* Directory, const char* Name, char* Out, uint32_t Size, bool WithLanguage)
{
    if (!Directory || !Name || !Out || Size == 0)
        return false;
    const size_t DirectoryLength = strnlen(Directory, SndDirectoryBytes - 1);
    if (DirectoryLength + 1 > Size)
        return false;
    std::memcpy(Out, Directory, DirectoryLength);
    size_t Length = DirectoryLength;
    Out[Length] = 0;
    if (WithLanguage)
    {
        const uint32_t Language = GLanguage.GetLength();
        // One extra byte is for the backslash after the language, the other for the closing zero.
        if (Length + Language + 1 + 1 > Size)
            return false;
        std::memcpy(Out + Length, GLanguage.GetText(), Language);
        Length += Language;
        Out[Length++] = '\\';
        Out[Length] = 0;
    }
    const size_t NameLength = std::strlen(Name);
    if (Length + NameLength + 1 > Size)
        return false;
    std::memcpy(Out + Length, Name, NameLength + 1);
    return true;
}

void SND_fn_vSetMasterDirectory(const char* Path)
{
    if (Refused(!Path, "Error in SND_fn_vSetMasterDirectory : Game send us a NULL pointer string"))
        return;
    // The copy is checked before GMaster is touched, so a refused path leaves the former master
    // directory in place.
    char* Copy = NormalisedCopy(Path, {"Error in SND_fn_vSetMasterDirectory : Memory Allocation failed",
                                       "Error in SND_fn_vSetMasterDirectory : path string must include final \\ or /."});
    if (!Copy)
        return;
    {
        SndSoundLockScope Lock;
        SND_fn_vStrncpy(GMaster, Copy, SndDirectoryBytes);
    }
    SND_fn_vFreeSnd(Copy);
}

bool SND_fn_bGetMasterDirectory(char* Out, uint32_t Size)
{
    if (Refused(!Out, "Error in SND_fn_vGetMasterDirectory : the function receive a NULL pointer string"))
        return false;
    SndSoundLockScope Lock;
    SND_fn_vStrncpy(Out, GMaster, Size);
    return true;
}

void SND_fn_vAddPartialDirectory(const char* Path)
{
    // The tests run in order and stop at the first refusal, so only one of the two errors is
    // reported.
    if (Refused(!Path, "Error in SndFile:SND_fn_vAddPartialDirectory : Game send us a NULL pointer string") ||
        Refused(!GMaster[0], "Error in SndFile:SND_fn_vAddPartialDirectory : Game has not set the Master Directory."))
        return;
    char* Copy = NormalisedCopy(Path, {"Error in SND_fn_vAddPartialDirectory : Memory Allocation failed",
                                       "Error in SND_fn_vAddPartialDirectory : path string must include final \\ or /."});
    if (!Copy)
        return;
    {
        // The duplicate test and the linking share one lock; otherwise two threads could both find
        // the path absent and add it twice.
        SndSoundLockScope Lock;
        if (!IsDataDirectoryLocked(Copy))
        {
            auto* Node = static_cast<PartialNode*>(SND_fn_pvMallocSnd(sizeof(PartialNode)));
            if (Node)
            {
                SND_fn_vStrncpy(Node->Path, Copy, SndDirectoryBytes);
                Node->Next = nullptr;
                Node->Previous = GPartials.Tail;
                Node->Owner = &GPartials;
                if (GPartials.Tail)
                    GPartials.Tail->Next = Node;
                else
                    GPartials.Head = Node;
                GPartials.Tail = Node;
                ++GPartials.Count;
            }
        }
    }
    SND_fn_vFreeSnd(Copy);
}

// Path is compared as given, without the normalising done on adding, while the stored texts have
// backslashes and a final one. An unknown path changes nothing.
void SND_fn_vRemovePartialDirectory(const char* Path)
{
    if (!Path)
        return;
    SndSoundLockScope Lock;
    for (PartialNode* Node = GPartials.Head; Node; Node = Node->Next)
        if (SND_fn_lStriCmp(Node->Path, Path) == 0)
        {
            if (Node->Previous)
                Node->Previous->Next = Node->Next;
            else
                GPartials.Head = Node->Next;
            if (Node->Next)
                Node->Next->Previous = Node->Previous;
            else
                GPartials.Tail = Node->Previous;
            --GPartials.Count;
            SND_fn_vFreeSnd(Node);
            // Leaving at once is needed: the loop's step would read Next from the freed node.
            return;
        }
}

// Clearing the first byte of GMaster makes SND_fn_vAddPartialDirectory refuse until a master is
// set again. The soft directory and the language are kept.
void SND_fn_vPurgeAllDirectories()
{
    SndSoundLockScope Lock;
    std::memset(GMaster, 0, sizeof(GMaster));
    ReleasePartials();
}

uint32_t SND_fn_ulGetNumberOfPartialDirectory()
{
    // With two partial directories this gives 3, while SND_fn_bGetOnePartialDirectory accepts only
    // the indices 0 and 1.
    return GPartials.Count + 1;
}

bool SND_fn_bGetOnePartialDirectory(uint32_t Index, char* Out, uint32_t Size)
{
    if (!Out)
    {
        SND_fn_vDisplayErrorEx(SndErrWarning, "Invalid string pointer.");
        return false;
    }
    SndSoundLockScope Lock;
    if (Index >= GPartials.Count)
    {
        SND_fn_vDisplayErrorEx(SndErrWarning,
                               "Partial directory element number is bigger than current number of PArtial directories.");
        return false;
    }
    // The index was checked against Count under the same lock, so the walk can't run past the last
    // node.
    PartialNode* Node = GPartials.Head;
    for (uint32_t Step = 0; Step < Index; ++Step)
        Node = Node->Next;
    SND_fn_vStrncpy(Out, Node->Path, Size);
    return true;
}

const char* SND_fn_szGetSoftDirectory()
{
    // Hands out the shared buffer itself, so the text the caller sees changes with the next
    // SND_fn_vSetSoftDirectory.
    return GSoft;
}

void SND_fn_vSetSoftDirectory(const char* Path)
{
    SndSoundLockScope Lock;
    // A null Path empties the soft directory. The text is stored without normalising or a check
    // for a final separator.
    SND_fn_vStrncpy(GSoft, Path ? Path : "", SndDirectoryBytes);
}

bool SND_fn_bIsDataDirectory(const char* Path)
{
    if (!Path)
        return false;
    SndSoundLockScope Lock;
    return IsDataDirectoryLocked(Path);
}

void SND_fn_vSetCurrentLangDirectory(const char* Name)
{
    // Unlike SND_fn_vSetCurrentLanguage, this replaces the language without calling the hook.
    GLanguage = Name;
}

const sndCString& SND_fn_csGetCurrentLangDirectory()
{
    return GLanguage;
}

void SND_fn_vSetCurrentLanguage(const char* Name)
{
    SndSoundLockScope Lock;
    if (GLanguage.CompareNoCase(Name) == 0)
        return;
    // Must be read before the assignment: the first language set after none doesn't call the hook,
    // a change from one to another does.
    const bool HadLanguage = GLanguage.GetLength() != 0;
    GLanguage = Name;
    if (HadLanguage && GLanguageChanged)
        GLanguageChanged();
}

void SndSetLanguageChangedHook(SndLanguageChangedHook Hook)
{
    GLanguageChanged = Hook;
}

void SND_fn_vDesInitSndData()
{
    // Assigned directly, so the language hook isn't called during shutdown.
    GLanguage = static_cast<const char*>(nullptr);
    SND_fn_vPurgeAllDirectories();
}

void SND_fn_vResolveFileName(const char* FileName, char* Out, uint32_t Size)
{
    if (!Out || Size == 0)
        return;
    std::memset(Out, 0, Size);
    if (!FileName)
        return;
    char Candidate[CandidateBytes];
    const bool HasLanguage = GLanguage.GetLength() != 0;
    bool Found = false;
    bool Fits = true;
    // Tries one candidate; a candidate that does not fit ends the search.
    auto Try = [&](const char* Directory, bool WithLanguage, bool Test) {
        // Once a candidate is found or one doesn't fit, the remaining calls do nothing, so the
        // order of the calls below is the order of preference.
        if (Found || !Fits)
            return;
        if (!SndBuildDataPath(Directory, FileName, Candidate, CandidateBytes, WithLanguage))
        {
            Fits = false;
            return;
        }
        Found = !Test || Exists(Candidate);
    };
    // An answer other than the three handled below tries no candidate and ends as not found.
    const ESndTocAnswer Answer = SndTocLookup(FileName);
    if (Answer == SndTocLocalised || Answer == SndTocPlain)
    {
        const bool WithLanguage = Answer == SndTocLocalised;
        for (PartialNode* Node = GPartials.Head; Node; Node = Node->Next)
            Try(Node->Path, WithLanguage, true);
        // The SndToc says the file is there: the master directory needs no test.
        Try(GMaster, WithLanguage, false);
    }
    else if (Answer == SndTocAbsent)
    {
        // Without an entry to go by, each path is tested on disk: the plain partial directories,
        // their language folders, the plain master directory, then its language folder.
        for (PartialNode* Node = GPartials.Head; Node; Node = Node->Next)
            Try(Node->Path, false, true);
        if (HasLanguage)
            for (PartialNode* Node = GPartials.Head; Node; Node = Node->Next)
                Try(Node->Path, true, true);
        Try(GMaster, false, true);
        if (HasLanguage)
            Try(GMaster, true, true);
    }
    if (!Found || !Fits)
    {
        ReportNotFound(FileName);
        SND_fn_vStrncpy(Out, FileName, Size - 1 ? Size - 1 : 1);
        return;
    }
    // Out was zeroed above. A Size of 256 passes 255, and a Size of 1 passes 1 instead of 0.
    SND_fn_vStrncpy(Out, Candidate, Size - 1 ? Size - 1 : 1);
}

// Searches the master directory first, the reverse of SND_fn_vResolveFileName, and doesn't ask the
// SndToc. A path that doesn't fit is skipped and the search goes on.
bool SND_fn_bFileNameExist(const char* FileName)
{
    if (!FileName)
        return false;
    char Candidate[SndDirectoryBytes];
    if (SndBuildDataPath(GMaster, FileName, Candidate, SndDirectoryBytes, false) && Opens(Candidate))
        return true;
    for (PartialNode* Node = GPartials.Head; Node; Node = Node->Next)
        if (SndBuildDataPath(Node->Path, FileName, Candidate, SndDirectoryBytes, false) && Opens(Candidate))
            return true;
    return false;
}

bool SND_fn_bLoadDataInMem(void* Buffer, uint32_t Size, const char* Path, uint32_t Offset)
{
    SndFileHandle File = SND_fn_hOpenFileReadSnd(Path);
    if (File == SndInvalidFile())
        return false;
    // A failed seek skips the read, and a short read counts as failure though Buffer may be partly
    // filled. The file is closed either way.
    const bool Read = SndSeekFileTo(File, Offset) && SND_fn_ulReadFileSnd(File, Size, Buffer) == Size;
    SND_fn_vCloseFileSnd(File);
    return Read;
}

void SndResolveInMaster(const char* FileName, char* Out, uint32_t Size)
{
    if (!Out || Size == 0)
        return;
    std::memset(Out, 0, Size);
    if (!FileName)
        return;
    char Candidate[SndDirectoryBytes];
    // Stays the bare name when the joined path is too long or the file doesn't exist; both cases
    // are reported alike.
    const char* Result = FileName;
    if (SndBuildDataPath(GMaster, FileName, Candidate, SndDirectoryBytes, false) && Exists(Candidate))
        Result = Candidate;
    else
        ReportNotFound(FileName);
    SND_fn_vStrncpy(Out, Result, Size - 1 ? Size - 1 : 1);
}
