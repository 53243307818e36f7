/*
 * Keeps keys and their text values in one file and loads it anew for each query or change. A
 * public call takes StoreMutex, gets the path from StoreFile and has ReadStore parse the file; a
 * change is made in memory, and WriteStore then writes everything back. FullPath gives keys one
 * form of separators, which FindKey and KeyOrChildExists rely on. Escape and Unescape are a pair
 * and must change together, or stored text would not come back as it was.
 */
#include "platform/win32/Registry.h"

#include "platform/win32/File.h"
#include "platform/win32/FileSystem.h"
#include "platform/win32/SharedDataFolder.h"
#include "platform/win32/Text.h"
#include "platform/win32/TextConvert.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace plat
{
namespace
{

struct FStoredValue
{
    std::u16string Name;
    std::u16string Value;
};

struct FStoredKey
{
    std::u16string Path; // root word, '\', key path
    std::vector<FStoredValue> Values;
};

using FKeyStore = std::vector<FStoredKey>;

// Guards FileOverride and is held through the whole read, change and write; otherwise two threads
// could start from the same text and the later write would drop the other's change. StoreFile does
// not lock and expects the caller to hold it.
std::mutex StoreMutex;
std::u16string FileOverride;

// The largest store file read; anything larger is not a store of ours.
constexpr int64_t MaxStoreBytes = 16 * 1024 * 1024;

// Empty when there is no data folder; the public functions then return false.
std::u16string StoreFile()
{
    if (!FileOverride.empty())
        return FileOverride;
    const std::u16string Folder = GetCommonDataFolder();
    return Folder.empty() ? std::u16string() : Folder + u"/Registry.txt";
}

// "LocalMachine\Key\Path" with separators made single and the ends trimmed.
std::u16string FullPath(ERegistryRoot Root, std::u16string_view Key)
{
    std::u16string Path = Root == ERegistryRoot::LocalMachine ? u"LocalMachine" : u"CurrentUser";
    // Starts as true so that the first component is parted from the root word. A separator is
    // written only when a character follows it: "/Software//Corvane/" under LocalMachine becomes
    // "LocalMachine\Software\Corvane", and an empty key gives the root word alone.
    bool Separator = true;
    for (char16_t C : Key)
    {
        if (C == u'\\' || C == u'/')
        {
            Separator = true;
            continue;
        }
        if (Separator)
            Path.push_back(u'\\');
        Separator = false;
        Path.push_back(C);
    }
    return Path;
}

// Covers the characters that shape the file: line ends, the '=' after a name, the brackets of a
// header, and the backslash itself. Name "a=b" with value "[c]" is stored as "a\=b=\[c\]", so a
// name that begins with '[' is not taken for a header.
std::string Escape(std::u16string_view Text)
{
    std::u16string Out;
    for (char16_t C : Text)
    {
        switch (C)
        {
        case u'\\': Out += u"\\\\"; break;
        case u'\n': Out += u"\\n"; break;
        case u'\r': Out += u"\\r"; break;
        case u'\0': Out += u"\\0"; break;
        case u'=': Out += u"\\="; break;
        case u'[': Out += u"\\["; break;
        case u']': Out += u"\\]"; break;
        default: Out.push_back(C); break;
        }
    }
    return ToUtf8(Out);
}

// Unescapes Text up to an unescaped Stop character (0: to the end); Pos ends
// on the stop character or at the end. False when Stop was never met.
bool Unescape(std::u16string_view Text, size_t& Pos, char16_t Stop, std::u16string& Out)
{
    for (; Pos < Text.size(); ++Pos)
    {
        char16_t C = Text[Pos];
        if (Stop && C == Stop)
            return true;
        // The escaped character is consumed here, past the Stop test, so "\]" does not end a key
        // path. A backslash at the very end of the text has nothing to escape and is kept as it
        // is.
        if (C == u'\\' && Pos + 1 < Text.size())
        {
            C = Text[++Pos];
            if (C == u'n')
                C = u'\n';
            else if (C == u'r')
                C = u'\r';
            else if (C == u'0')
                C = u'\0';
        }
        Out.push_back(C);
    }
    return Stop == 0;
}

FKeyStore ReadStore(const std::u16string& Path)
{
    FKeyStore Store;
    File In = File::OpenForReading(Path.c_str());
    if (!In.IsOpen())
        return Store;
    const int64_t Size = In.Size();
    if (Size <= 0 || Size > MaxStoreBytes)
        return Store;
    std::string Bytes(size_t(Size), '\0');
    if (In.Read(Bytes.data(), Bytes.size()) != Size)
        return Store;
    const std::u16string Text = FromUtf8(Bytes);
    size_t LineStart = 0;
    while (LineStart < Text.size())
    {
        size_t LineEnd = Text.find(u'\n', LineStart);
        if (LineEnd == std::u16string::npos)
            LineEnd = Text.size();
        std::u16string_view Line(Text.data() + LineStart, LineEnd - LineStart);
        LineStart = LineEnd + 1;
        // Allows for files with CR LF line ends. A carriage return that belongs to a value is
        // stored as "\r" in two characters and is not touched.
        if (!Line.empty() && Line.back() == u'\r')
            Line.remove_suffix(1);
        if (Line.empty())
            continue;
        if (Line[0] == u'[')
        {
            size_t Pos = 1;
            FStoredKey Key;
            // The closing bracket must be the last character of the line; a header with text after
            // it is not accepted.
            if (Unescape(Line, Pos, u']', Key.Path) && Pos + 1 == Line.size())
                Store.push_back(std::move(Key));
            continue;
        }
        // A value belongs to the latest accepted header, so lines before the first one have no
        // owner.
        if (Store.empty())
            continue;
        size_t Pos = 0;
        FStoredValue Value;
        if (!Unescape(Line, Pos, u'=', Value.Name))
            continue;
        ++Pos;
        // With no stop character the rest of the line is the value, and an unescaped '=' in it is
        // kept: "a=b=c" gives name "a" and value "b=c".
        Unescape(Line, Pos, 0, Value.Value);
        Store.back().Values.push_back(std::move(Value));
    }
    return Store;
}

bool WriteStore(const std::u16string& Path, const FKeyStore& Store)
{
    std::string Text;
    for (const FStoredKey& Key : Store)
    {
        Text += '[';
        Text += Escape(Key.Path);
        Text += "]\n";
        for (const FStoredValue& Value : Key.Values)
        {
            Text += Escape(Value.Name);
            Text += '=';
            Text += Escape(Value.Value);
            Text += '\n';
        }
    }
    // One temporary per process: a server and a client of one folder may
    // store their keys at the same moment.
    std::u16string Temporary = Path + u".tmp";
    for (const char Digit : std::to_string(getpid()))
        Temporary += char16_t(Digit);
    File Out = File::OpenForWriting(Temporary.c_str());
    if (!Out.IsOpen())
        return false;
    // The rename comes after a successful write, flush and close, so a failure up to then leaves
    // the old store in place.
    const bool Written = Out.Write(Text.data(), Text.size()) && Out.Flush() && Out.Close();
    if (!Written || !RenameFile(Temporary.c_str(), Path.c_str(), true))
    {
        RemoveFile(Temporary.c_str());
        return false;
    }
    return true;
}

// The result points into Store and is no longer valid once a key is added to it.
FStoredKey* FindKey(FKeyStore& Store, std::u16string_view Path)
{
    for (FStoredKey& Key : Store)
        if (SameTextNoCase(Key.Path, Path))
            return &Key;
    return nullptr;
}

// The key itself, or a stored key below it.
bool KeyOrChildExists(const FKeyStore& Store, std::u16string_view Path)
{
    // The character after the prefix must be a separator: "LocalMachine\Soft" is not a parent of
    // "LocalMachine\Software", where a 'w' stands at that place.
    for (const FStoredKey& Key : Store)
        if (SameTextNoCase(Key.Path, Path) ||
            (Key.Path.size() > Path.size() && Key.Path[Path.size()] == u'\\' &&
             SameTextNoCase(std::u16string_view(Key.Path).substr(0, Path.size()), Path)))
            return true;
    return false;
}

} // namespace

bool RegistryCreateKey(ERegistryRoot Root, std::u16string_view Key)
{
    std::lock_guard<std::mutex> Lock(StoreMutex);
    const std::u16string Path = StoreFile();
    if (Path.empty())
        return false;
    FKeyStore Store = ReadStore(Path);
    const std::u16string Full = FullPath(Root, Key);
    // An existing key needs no change, so the file is not rewritten.
    if (FindKey(Store, Full))
        return true;
    Store.push_back(FStoredKey{Full, {}});
    return WriteStore(Path, Store);
}

bool RegistryKeyExists(ERegistryRoot Root, std::u16string_view Key)
{
    std::lock_guard<std::mutex> Lock(StoreMutex);
    const std::u16string Path = StoreFile();
    return !Path.empty() && KeyOrChildExists(ReadStore(Path), FullPath(Root, Key));
}

bool RegistryQueryText(ERegistryRoot Root, std::u16string_view Key, std::u16string_view Name, std::u16string& Value)
{
    std::lock_guard<std::mutex> Lock(StoreMutex);
    const std::u16string Path = StoreFile();
    if (Path.empty())
        return false;
    FKeyStore Store = ReadStore(Path);
    const FStoredKey* Found = FindKey(Store, FullPath(Root, Key));
    if (!Found)
        return false;
    for (const FStoredValue& Stored : Found->Values)
        if (SameTextNoCase(Stored.Name, Name))
        {
            Value = Stored.Value;
            return true;
        }
    return false;
}

bool RegistrySetText(ERegistryRoot Root, std::u16string_view Key, std::u16string_view Name, std::u16string_view Value)
{
    std::lock_guard<std::mutex> Lock(StoreMutex);
    const std::u16string Path = StoreFile();
    if (Path.empty())
        return false;
    FKeyStore Store = ReadStore(Path);
    const std::u16string Full = FullPath(Root, Key);
    FStoredKey* Found = FindKey(Store, Full);
    if (!Found)
    {
        // A parent may exist through its children alone, without an entry of its own. It gets one
        // here, when it first receives a value.
        if (!KeyOrChildExists(Store, Full))
            return false;
        Store.push_back(FStoredKey{Full, {}});
        Found = &Store.back();
    }
    bool Replaced = false;
    for (FStoredValue& Stored : Found->Values)
        if (SameTextNoCase(Stored.Name, Name))
        {
            // Only the value changes; the name keeps the spelling it was first stored with.
            Stored.Value = Value;
            Replaced = true;
            break;
        }
    if (!Replaced)
        Found->Values.push_back(FStoredValue{std::u16string(Name), std::u16string(Value)});
    return WriteStore(Path, Store);
}

void SetRegistryFileForTests(const std::u16string& Path)
{
    // StoreFile reads this string under the same lock in other threads.
    std::lock_guard<std::mutex> Lock(StoreMutex);
    FileOverride = Path;
}

} // namespace plat
