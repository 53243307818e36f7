#pragma once
// The settings store: the one process-wide cache of ini files.
//
// A file is read from disk the first time it is named; reads and writes then
// work on the cached text, and modified files are written back when asked and
// when the store shuts down. "File" arguments are file names (see
// FIniSettingsStore::ResolveFile); null means the system file. Sections and
// keys compare without regard to case.
//
// Ini text, both ways:
//   [Section]            a line whose first character is '[' and last is ']'
//   Key=Value            split at the first '='; neither side is trimmed; a
//                        value enclosed in quotation marks loses them
//   ;comment             ignored, as are lines without '=' and pairs before
//                        the first header
// Lines end at CR or LF; spaces (not tabs) at a line start are skipped. A
// line of a file that holds a zero byte is broken: it is skipped with a
// warning and the lines after it are read as usual. A file that exists but
// cannot be read whole is used empty, with a warning, and never written back
// (that would lose what it holds). Index markers ("\u00A7(n)") are cut out
// of section names and keys. Written back as "[Section]" CR LF, "Key=Value"
// CR LF per pair, and CR LF after each section.

#include "core/HashMap.h"
#include "core/String.h"

#include <cstddef>
#include <cstdint>

class FLogOutput;

// Every pair of one section in insertion order, duplicates included; a
// lookup by key finds the pair added last.
class FSettingsSection : public TMapBase<FString, FString>
{
};

// One cached file.
struct FSettingsFile
{
    TMapBase<FString, FSettingsSection> Sections; // in the order first met
    int32_t Modified = 0;                         // set by every change, cleared by a successful write-back
    int32_t NeverSave = 0;                        // set: never written back
};

class FSettingsStore
{
public:
    FSettingsStore() = default;
    FSettingsStore(const FSettingsStore&) = delete;
    FSettingsStore& operator=(const FSettingsStore&) = delete;

    // Stores live in the global allocator (tag "new").
    static void* operator new(size_t Size);
    static void operator delete(void* Block);

    // Slot order is part of the interface.
    // Reads: true when the file, section and key exist (Value is then set),
    // else false with Value untouched.
    virtual bool ReadBool(const char16_t* Section, const char16_t* Key, bool& Value,
                          const char16_t* File = nullptr) = 0;
    virtual bool ReadInt(const char16_t* Section, const char16_t* Key, int32_t& Value,
                         const char16_t* File = nullptr) = 0;
    virtual bool ReadFloat(const char16_t* Section, const char16_t* Key, float& Value,
                           const char16_t* File = nullptr) = 0;
    // The cached value ("" for an empty one) or null; valid until that value
    // changes or its section or file is cleared or dropped.
    virtual const char16_t* ReadText(const char16_t* Section, const char16_t* Key, const char16_t* File = nullptr) = 0;
    // Fills Buffer with "key=value" strings, each terminated, and one more
    // terminator after the last; pairs that do not fit whole are left out.
    virtual bool ReadSection(const char16_t* Section, char16_t* Buffer, int32_t Capacity,
                             const char16_t* File = nullptr) = 0;
    // The section itself for direct use (created with the file when Create);
    // the file is marked modified unless ReadOnly is set without Create.
    virtual FSettingsSection* ReadSectionAlt(const char16_t* Section, bool Create, bool ReadOnly,
                                             const char16_t* File = nullptr) = 0;
    virtual void ClearSection(const char16_t* Section, const char16_t* File = nullptr) = 0;
    virtual void WriteBool(const char16_t* Section, const char16_t* Key, bool Value,
                           const char16_t* File = nullptr) = 0;
    virtual void WriteInt(const char16_t* Section, const char16_t* Key, int32_t Value,
                          const char16_t* File = nullptr) = 0;
    virtual void WriteFloat(const char16_t* Section, const char16_t* Key, float Value,
                            const char16_t* File = nullptr) = 0;
    virtual void WriteText(const char16_t* Section, const char16_t* Key, const char16_t* Value,
                           const char16_t* File = nullptr) = 0;
    // Writes back the modified files (all, or those cached under File) and,
    // with Release, removes them from the cache. True when every write that
    // was needed succeeded; a file that failed stays cached and modified.
    virtual bool SaveFiles(bool Release, const char16_t* File = nullptr) = 0;
    virtual bool DropFile(const char16_t* File) = 0;
    virtual void ForgetFile(const char16_t* File) = 0;
    virtual void Startup(const char16_t* SystemFile, const char16_t* UserFile) = 0;
    virtual void Shutdown() = 0;
    virtual void ListFilesToLog(FLogOutput& Output) = 0;
    virtual void ParseFileText(const char16_t* File, bool Create, const FString& Text) = 0;
    virtual void ExportFileText(const char16_t* File, bool Create, FString& Out) = 0;
    virtual ~FSettingsStore() = default;
};

class FIniSettingsStore : public FSettingsStore
{
public:
    FIniSettingsStore() = default;
    ~FIniSettingsStore() override;

    bool ReadBool(const char16_t* Section, const char16_t* Key, bool& Value, const char16_t* File = nullptr) override;
    bool ReadInt(const char16_t* Section, const char16_t* Key, int32_t& Value, const char16_t* File = nullptr) override;
    bool ReadFloat(const char16_t* Section, const char16_t* Key, float& Value, const char16_t* File = nullptr) override;
    const char16_t* ReadText(const char16_t* Section, const char16_t* Key, const char16_t* File = nullptr) override;
    bool ReadSection(const char16_t* Section, char16_t* Buffer, int32_t Capacity,
                     const char16_t* File = nullptr) override;
    FSettingsSection* ReadSectionAlt(const char16_t* Section, bool Create, bool ReadOnly,
                                     const char16_t* File = nullptr) override;
    void ClearSection(const char16_t* Section, const char16_t* File = nullptr) override;
    void WriteBool(const char16_t* Section, const char16_t* Key, bool Value, const char16_t* File = nullptr) override;
    void WriteInt(const char16_t* Section, const char16_t* Key, int32_t Value, const char16_t* File = nullptr) override;
    void WriteFloat(const char16_t* Section, const char16_t* Key, float Value, const char16_t* File = nullptr) override;
    void WriteText(const char16_t* Section, const char16_t* Key, const char16_t* Value,
                   const char16_t* File = nullptr) override;
    bool SaveFiles(bool Release, const char16_t* File = nullptr) override;
    bool DropFile(const char16_t* File) override;
    void ForgetFile(const char16_t* File) override;
    void Startup(const char16_t* SystemFile, const char16_t* UserFile) override;
    void Shutdown() override;
    void ListFilesToLog(FLogOutput& Output) override;
    void ParseFileText(const char16_t* File, bool Create, const FString& Text) override;
    void ExportFileText(const char16_t* File, bool Create, FString& Out) override;

    // The name a file is cached under: ".ini" appended unless the name ends in
    // an extension of three or four characters; "User.ini" and "System.ini"
    // (any case) stand for the user and system files; on platform 1 an
    // existing "XENON\<name>" is preferred.
    FString ResolveFileName(const char16_t* File) const;
    // The cached file, loaded from disk on first use. Without Create a file
    // that is neither cached nor on disk gives null and is not cached.
    FSettingsFile* ResolveFile(const char16_t* File, bool Create);

    // The file map: file name -> file, in the order first named.
    const TMapBase<FString, FSettingsFile>& GetFiles() const { return Files; }
    const FString& GetSystemFileName() const { return SystemFileName; }
    const FString& GetUserFileName() const { return UserFileName; }

private:
    bool WriteBack(const FString& Name, FSettingsFile& File);

    TMapBase<FString, FSettingsFile> Files;
    FString SystemFileName;
    FString UserFileName;
};

// Replaces the contents of File by the parsed text (the modified flag stays).
void ParseSettingsText(FSettingsFile& File, const char16_t* Text);
// Appends the ini text of File to Out.
void ExportSettingsText(const FSettingsFile& File, FString& Out);

// The one store; null until core start-up creates it and after shut-down.
extern FSettingsStore* GSettingsStore;

// Allocates (tag "new") and constructs a store with no names and no files;
// deleting it writes modified files back first.
FSettingsStore* CreateSettingsStore();

// The platform value of the System object, or -1 while there is none;
// installed by the object system. Used for the "XENON\" file variants.
using FSettingsPlatformHook = int32_t (*)();
extern FSettingsPlatformHook GSettingsPlatformHook;
