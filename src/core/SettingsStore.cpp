/*
 * Keeps ini-style settings files in memory as sections of key and value texts. ResolveFile turns a
 * caller's file name into a cache key and parses the file on first use; reads and writes then work
 * on that cached copy. Changes set the file's Modified flag, and SaveFiles passes the cached files
 * to WriteBack, which stores the modified ones unless NeverSave is set. Startup has to supply the
 * system and user file names before a call relies on a null file name or on the User.ini and
 * System.ini aliases.
 */
#include "core/SettingsStore.h"

#include "core/CommandParse.h"
#include "core/FileHelpers.h"
#include "core/FileService.h"
#include "core/LogEvents.h"
#include "core/LogOutput.h"
#include "platform/win32/Sync.h"
#include "platform/win32/Text.h"
#include "platform/win32/TextFormat.h"

#include <new>

#include <unistd.h>

FSettingsStore* GSettingsStore = nullptr;
// Optional. When it returns 1, ResolveFileName prefers a file of the same name in the XENON
// folder, if one exists there.
FSettingsPlatformHook GSettingsPlatformHook = nullptr;

namespace
{

const char16_t* OrEmpty(const char16_t* Text)
{
    return Text ? Text : u"";
}

// The minimum of two characters keeps a lone quotation mark from counting as both the opening and
// the closing one.
bool StartsAndEndsWithQuote(const char16_t* Text, size_t Length)
{
    return Length >= 2 && Text[0] == u'"' && Text[Length - 1] == u'"';
}

// Appends Text with CR and LF written as spaces: one pair is always one line.
void AppendOneLine(FString& Out, const FString& Text)
{
    const char16_t* Chars = Text.CharsOrEmpty();
    const int32_t Length = Text.Len();
    // Start marks the first character not yet copied; runs between breaks are appended whole. CR
    // and LF are replaced separately, so a CR LF pair becomes two spaces.
    int32_t Start = 0;
    for (int32_t I = 0; I < Length; ++I)
        if (Chars[I] == u'\r' || Chars[I] == u'\n')
        {
            if (I > Start)
                Out += FString(I - Start, Chars + Start);
            Out += u" ";
            Start = I + 1;
        }
    if (Start == 0)
        Out += Chars;
    else if (Start < Length)
        Out += Chars + Start;
}

void ReportSettingsProblem(const FString& Line)
{
    if (GLogOutput)
        GLogOutput->WriteEvent(*Line, NAME_Warning);
}

void ReportWriteFailure(const FString& Name)
{
    ReportSettingsProblem(FString(u"Failed to save settings file ") + Name + u"; the changes stay in memory");
}

// Stands for a zero character of a file while its lines are checked.
constexpr char16_t ZeroMark = 0xFFFF;

// A line that holds a zero character is broken: it becomes an empty line,
// which parsing skips, and every other line is kept. The number of broken
// lines; FirstLine gets the number (from 1) of the first.
int32_t BlankBrokenLines(FString& Text, int32_t& FirstLine)
{
    // Works in place and keeps the text's length. Line numbers are counted before any blanking
    // takes effect, so they match the file as stored. FirstLine is left untouched when no line is
    // broken.
    char16_t* Chars = Text.GetData();
    const int32_t Length = Text.Len();
    int32_t Broken = 0;
    int32_t LineNumber = 1;
    int32_t Start = 0;
    bool Holds = false;
    for (int32_t I = 0; I <= Length; ++I)
    {
        // The position just past the end acts as a line break, so a last line without one is
        // checked too.
        const char16_t C = I < Length ? Chars[I] : u'\n';
        if (C != u'\r' && C != u'\n')
        {
            Holds |= C == ZeroMark;
            continue;
        }
        if (Holds)
        {
            // The whole line is overwritten with line feeds, including any part before the mark,
            // so no half-read key or value survives.
            for (int32_t J = Start; J < I; ++J)
                Chars[J] = u'\n';
            if (Broken++ == 0)
                FirstLine = LineNumber;
        }
        // CR LF is one line end; without this skip it would count as two lines and the reported
        // number would be too high.
        if (C == u'\r' && I + 1 < Length && Chars[I + 1] == u'\n')
            ++I;
        ++LineNumber;
        Start = I + 1;
        Holds = false;
    }
    return Broken;
}

} // namespace

// --- Text form ----------------------------------------------------------

namespace
{

// Parses Text, cutting its lines in place.
void ParseSettingsTextInPlace(FSettingsFile& File, char16_t* Text)
{
    // Replaces the file's former sections and destroys Text on the way: line ends, closing
    // brackets, equals signs and closing quotes become terminators, so the pieces can be used as
    // strings without copying. The text must be writable and zero-terminated.
    File.Sections.Empty();
    char16_t* P = Text;
    FSettingsSection* Current = nullptr;
    while (*P)
    {
        while (*P == u'\r' || *P == u'\n')
            ++P;
        // Only leading spaces are dropped; trailing spaces stay part of the line. A closing
        // bracket followed by a space therefore does not make a section header.
        while (*P == u' ')
            ++P;
        char16_t* Line = P;
        while (*P && *P != u'\r' && *P != u'\n')
            ++P;
        const size_t LineLength = size_t(P - Line);
        // Ends the line as a string and steps past the break. At the end of the text P stays on
        // the terminator, which stops the outer loop.
        if (*P)
            *P++ = 0;
        if (LineLength == 0 || Line[0] == u';')
            continue;
        // A single "[" is no header, because its first character is also its last and is not "]".
        if (Line[0] == u'[' && Line[LineLength - 1] == u']')
        {
            Line[LineLength - 1] = 0;
            char16_t* Name = Line + 1;
            ExtractIndexMarker(Name);
            ExtractIndexMarker(Name);
            // A header that appears again continues the section found earlier instead of starting
            // a new one.
            Current = File.Sections.FindValue(Name);
            if (!Current)
                Current = &File.Sections.AddPair(FString(Name), FSettingsSection());
            continue;
        }
        // Pairs ahead of the first section header belong to no section and are dropped.
        if (!Current)
            continue;
        // The first equals sign splits the line, so "A=B=C" gives the key "A" and the value "B=C".
        // Spaces around the sign are not trimmed, and a line without the sign is ignored.
        char16_t* Equals = Line;
        while (*Equals && *Equals != u'=')
            ++Equals;
        if (!*Equals)
            continue;
        *Equals = 0;
        char16_t* Key = Line;
        char16_t* Value = Equals + 1;
        // Measured from the full line length, since the line is already cut at the equals sign.
        // For Key="a b" the line has 9 characters and the value starts at 4, which leaves 5
        // including both marks.
        const size_t ValueLength = size_t(Line + LineLength - Value);
        ExtractIndexMarker(Key);
        ExtractIndexMarker(Key);
        // Just one pair of marks is removed, which undoes the extra pair that ExportSettingsText
        // may add.
        if (StartsAndEndsWithQuote(Value, ValueLength))
        {
            Value[ValueLength - 1] = 0;
            ++Value;
        }
        Current->AddPair(FString(Key), FString(Value));
    }
}

} // namespace

void ParseSettingsText(FSettingsFile& File, const char16_t* Text)
{
    // A private copy, taken first: the text may be one of the file's own values.
    const size_t Length = Text ? plat::TextLength(Text) : 0;
    // A null text counts as empty and so clears the sections. The file's Modified flag is not
    // touched here.
    TArray<char16_t> Work;
    Work.ResizeExact(int32_t(Length + 1), sizeof(char16_t), u"TArray", TypedArrayTags.Realloc);
    char16_t* Copy = Work.GetData();
    for (size_t I = 0; I < Length; ++I)
        Copy[I] = Text[I];
    Copy[Length] = 0;
    ParseSettingsTextInPlace(File, Copy);
}

// Appends to Out without clearing it. A file with no sections adds nothing, which WriteBack uses
// to recognise that there is nothing to store; a section without pairs still gets its header.
void ExportSettingsText(const FSettingsFile& File, FString& Out)
{
    for (const auto& Section : File.Sections)
    {
        Out += u"[";
        AppendOneLine(Out, Section.Key);
        Out += u"]\r\n";
        for (const auto& Pair : Section.Value)
        {
            AppendOneLine(Out, Pair.Key);
            Out += u"=";
            // A value that would read back differently is enclosed in one more
            // pair of quotation marks, which reading removes again: one that is
            // itself enclosed in marks, and one whose line would look like a
            // section header.
            const size_t ValueLength = size_t(Pair.Value.Len());
            // A stored value "x" with its marks is written as ""x"". The key [a with the value b]
            // would give the line [a=b], which reads as a header; written as [a="b]" it ends in a
            // mark and stays a pair.
            const bool Protect = StartsAndEndsWithQuote(Pair.Value.CharsOrEmpty(), ValueLength) ||
                                 (Pair.Key.Len() > 0 && Pair.Key[0] == u'[' && ValueLength > 0 &&
                                  Pair.Value[int32_t(ValueLength - 1)] == u']');
            if (Protect)
                Out += u"\"";
            AppendOneLine(Out, Pair.Value);
            if (Protect)
                Out += u"\"";
            Out += u"\r\n";
        }
        Out += u"\r\n";
    }
}

// --- Store --------------------------------------------------------------

void* FSettingsStore::operator new(size_t Size)
{
    // A failed allocation has to throw, because a new expression using this form does not check
    // for null before it constructs the object.
    void* Block = AllocateMemory(Size, u"new");
    if (!Block)
        throw std::bad_alloc();
    return Block;
}

void FSettingsStore::operator delete(void* Block)
{
    FreeMemory(Block);
}

FSettingsStore* CreateSettingsStore()
{
    return new FIniSettingsStore;
}

FIniSettingsStore::~FIniSettingsStore()
{
    // Last chance to store modified files; whatever still fails to save here is lost with the
    // cache.
    SaveFiles(true, nullptr);
}

FString FIniSettingsStore::ResolveFileName(const char16_t* File) const
{
    const char16_t* Given = File ? File : SystemFileName.CharsOrEmpty();
    const int32_t Length = int32_t(plat::TextLength(Given));
    // A dot in the fourth or fifth place from the end counts as an extension. "Game" becomes
    // "Game.ini" while "a.ini" stays as it is. Names under five characters always get the
    // extension, and testing the length first keeps both indexes inside the text.
    const bool AddExtension = Length < 5 || (Given[Length - 4] != u'.' && Given[Length - 5] != u'.');
    // One allocation: the name, then the extension when it needs one.
    FString Name(Length + (AddExtension ? 4 : 0), Given);
    if (AddExtension)
        for (int32_t I = 0; I < 4; ++I)
            Name.GetData()[Length + I] = u".ini"[I];
    // Tested after the extension is added, so "user" and "User.ini" both lead to the user file
    // name given to Startup.
    if (Name.MatchesTextNoCase(u"User.ini"))
        Name = UserFileName;
    else if (Name.MatchesTextNoCase(u"System.ini"))
        Name = SystemFileName;
    // Done after the aliases are replaced, so the variant is looked up under the real file name.
    // The plain name stays when the variant does not exist.
    if (GSettingsPlatformHook && GFileService && GSettingsPlatformHook() == 1)
    {
        FString Variant = FString(u"XENON\\") + Name;
        if (GFileService->QueryFileSize(*Variant) >= 0)
            Name = std::move(Variant);
    }
    return Name;
}

FSettingsFile* FIniSettingsStore::ResolveFile(const char16_t* File, bool Create)
{
    // The resolved name is the cache key. Once cached, a file is not read from disk again until
    // its entry is removed, so later changes on disk go unseen.
    FString Name = ResolveFileName(File);
    if (FSettingsFile* Cached = Files.FindValue(Name))
        return Cached;
    const bool Present = GFileService && GFileService->QueryFileSize(*Name) >= 0;
    // Something under that name that cannot be read (a folder, a pipe, a file
    // without read permission) is there all the same.
    const bool Unreadable = GFileService && !Present && GFileService->QueryFileTime(*Name) != 0;
    // A missing file is not cached on a plain read, so the next read looks for it again. With
    // Create set the result is never null, and callers such as WriteText and ForgetFile rely on
    // that.
    if (!Create && !Present && !Unreadable)
        return nullptr;
    TArray<uint8_t> Bytes;
    // A file that does not exist counts as read whole: it starts out empty and may be saved later.
    const bool ReadWhole = !Present || ReadFileToByteArray(Bytes, GFileService, *Name);
    // Added before the read result is judged, so an unreadable file is cached as well and its
    // problem is reported once, not on every access.
    FSettingsFile& Loaded = Files.AddPair(FString(Name), FSettingsFile());
    if (Unreadable || !ReadWhole)
    {
        // Written back, the file would lose everything that could not be read.
        Loaded.NeverSave = 1;
        ReportSettingsProblem(FString(u"Settings file ") + Name +
                              u" exists but cannot be read; its settings are not used and it is not saved");
        return &Loaded;
    }
    // Zero characters come back as ZeroMark; a real zero would end the text early for the parser
    // and hide the lines after it.
    FString Text = DecodeTextFile(Bytes.GetData(), size_t(Bytes.Num()), ZeroMark);
    int32_t FirstBroken = 0;
    if (const int32_t Broken = BlankBrokenLines(Text, FirstBroken))
    {
        char16_t Line[160];
        plat::FormatText(Line, 160, u": skipped %i line(s) holding a zero byte, the first is line %i", Broken,
                         FirstBroken);
        ReportSettingsProblem(FString(u"Settings file ") + Name + Line);
    }
    // Text is local and not needed afterwards, so the parser may cut it up without the copy that
    // ParseSettingsText makes.
    if (Text.Len() > 0)
        ParseSettingsTextInPlace(Loaded, Text.GetData());
    return &Loaded;
}

// The result points into the cached value, not to a copy, so a later write to the key or the
// release of the file can invalidate it. Null means the section, key or file is missing; a key
// with an empty value gives an empty text.
const char16_t* FIniSettingsStore::ReadText(const char16_t* Section, const char16_t* Key, const char16_t* File)
{
    if (!Section || !Key)
        return nullptr;
    FSettingsFile* Found = ResolveFile(File, false);
    if (!Found)
        return nullptr;
    const FSettingsSection* Pairs = Found->Sections.FindValue(Section);
    if (!Pairs)
        return nullptr;
    const FString* Value = Pairs->FindValue(Key);
    return Value ? Value->CharsOrEmpty() : nullptr;
}

bool FIniSettingsStore::ReadBool(const char16_t* Section, const char16_t* Key, bool& Value, const char16_t* File)
{
    const char16_t* Text = ReadText(Section, Key, File);
    if (!Text)
        return false;
    // "True" in any case and the number 1 are true; any other text is false, yet the call still
    // reports success because the key exists. Value keeps the caller's default only when the key
    // is missing.
    Value = plat::TextCompareNoCase(Text, u"True") == 0 || ParseDecimalInt(Text) == 1;
    return true;
}

bool FIniSettingsStore::ReadInt(const char16_t* Section, const char16_t* Key, int32_t& Value, const char16_t* File)
{
    const char16_t* Text = ReadText(Section, Key, File);
    if (!Text)
        return false;
    // Success means that the key was found, not that its text is a valid number.
    Value = ParseDecimalInt(Text);
    return true;
}

bool FIniSettingsStore::ReadFloat(const char16_t* Section, const char16_t* Key, float& Value, const char16_t* File)
{
    const char16_t* Text = ReadText(Section, Key, File);
    if (!Text)
        return false;
    Value = float(ParseDecimalFloat(Text));
    return true;
}

bool FIniSettingsStore::ReadSection(const char16_t* Section, char16_t* Buffer, int32_t Capacity, const char16_t* File)
{
    // Without a usable buffer the call only tests whether the section exists.
    const bool HasBuffer = Buffer && Capacity > 0;
    if (HasBuffer)
        Buffer[0] = 0;
    if (!Section)
        return false;
    FSettingsFile* Found = ResolveFile(File, false);
    const FSettingsSection* Pairs = Found ? Found->Sections.FindValue(Section) : nullptr;
    if (!Pairs)
        return false;
    if (!HasBuffer)
        return true;
    // Counts the characters written so far, in 64 bits so the size check cannot overflow. The pair
    // A=1 takes four characters with its terminator and needs a capacity of at least 5 because of
    // the final one. The first pair that does not fit ends the list, and the result is still true.
    int64_t Used = 0;
    for (const auto& Pair : *Pairs)
    {
        const int64_t KeyLength = Pair.Key.Len();
        const int64_t ValueLength = Pair.Value.Len();
        // The pair, '=', its terminator, and the list's final terminator.
        if (Used + KeyLength + 1 + ValueLength + 1 + 1 > Capacity)
            break;
        char16_t* Out = Buffer + Used;
        for (int64_t I = 0; I < KeyLength; ++I)
            *Out++ = Pair.Key.CharsOrEmpty()[I];
        *Out++ = u'=';
        for (int64_t I = 0; I < ValueLength; ++I)
            *Out++ = Pair.Value.CharsOrEmpty()[I];
        *Out++ = 0;
        Used = Out - Buffer;
    }
    // Closes the list with a second zero after the last pair's own; the size check kept this place
    // free.
    Buffer[Used] = 0;
    return true;
}

// Hands out the cached section itself, so edits by the caller take effect at once. Such edits
// cannot be noticed here, which is why the file is marked as modified in advance unless access is
// read-only.
FSettingsSection* FIniSettingsStore::ReadSectionAlt(const char16_t* Section, bool Create, bool ReadOnly,
                                                    const char16_t* File)
{
    if (!Section)
        return nullptr;
    FSettingsFile* Found = ResolveFile(File, Create);
    if (!Found)
        return nullptr;
    FSettingsSection* Pairs = Found->Sections.FindValue(Section);
    if (!Pairs && Create)
        Pairs = &Found->Sections.AddPair(FString(Section), FSettingsSection());
    // The caller may change the pairs it gets.
    if (!ReadOnly || Create)
        Found->Modified = 1;
    return Pairs;
}

void FIniSettingsStore::ClearSection(const char16_t* Section, const char16_t* File)
{
    if (!Section)
        return;
    FSettingsFile* Found = ResolveFile(File, false);
    FSettingsSection* Pairs = Found ? Found->Sections.FindValue(Section) : nullptr;
    if (!Pairs || Pairs->Num() == 0)
        return;
    // Only the pairs go. The section stays in the map and its header is still written on save.
    Pairs->Empty();
    Found->Modified = 1;
}

void FIniSettingsStore::WriteText(const char16_t* Section, const char16_t* Key, const char16_t* Value,
                                  const char16_t* File)
{
    if (!Section || !Key)
        return;
    Value = OrEmpty(Value);
    FSettingsFile* Target = ResolveFile(File, true);
    FSettingsSection* Pairs = Target->Sections.FindValue(Section);
    if (!Pairs)
        Pairs = &Target->Sections.AddPair(FString(Section), FSettingsSection());
    if (FString* Stored = Pairs->FindValue(Key))
    {
        // A value that differs only in case counts as unchanged: writing "true" over "True" keeps
        // the old text and causes no save.
        if (Stored->MatchesTextNoCase(Value))
            return;
        *Stored = Value;
    }
    else
    {
        Pairs->AddPair(FString(Key), FString(Value));
    }
    Target->Modified = 1;
}

void FIniSettingsStore::WriteBool(const char16_t* Section, const char16_t* Key, bool Value, const char16_t* File)
{
    WriteText(Section, Key, Value ? u"True" : u"False", File);
}

void FIniSettingsStore::WriteInt(const char16_t* Section, const char16_t* Key, int32_t Value, const char16_t* File)
{
    // The temporary string lives until the call returns, long enough for WriteText to copy its
    // characters.
    WriteText(Section, Key, *FString::FromInt(Value), File);
}

void FIniSettingsStore::WriteFloat(const char16_t* Section, const char16_t* Key, float Value, const char16_t* File)
{
    // Room for every float in "%f" form (the largest takes 47 characters).
    char16_t Text[64];
    // The "%f" form has six decimals, so 1.5 is stored as 1.500000.
    plat::FormatText(Text, 64, u"%f", double(Value));
    WriteText(Section, Key, Text, File);
}

bool FIniSettingsStore::WriteBack(const FString& Name, FSettingsFile& File)
{
    // True here means that nothing failed. A NeverSave file is thus no obstacle to SaveFiles,
    // which may release it together with its unsaved changes.
    if (!File.Modified || File.NeverSave)
        return true;
    FString Text;
    ExportSettingsText(File, Text);
    if (Text.Len() == 0)
    {
        // No sections: nothing to store, and the file on disk stays as it is.
        File.Modified = 0;
        return true;
    }
    // The new text goes to a temporary file that then replaces the old one
    // in one step, so a failure at any point leaves the old file whole. The
    // temporary's name carries the process id: a server and a client started
    // from the same folder save the same files, and a shared temporary would
    // let one process rename away the other's half-written text.
    bool Saved = false;
    if (GFileService)
    {
        // For Game.ini and process 123 this is Game.ini.tmp123, in the same folder as the target.
        const FString Temporary = Name + u".tmp" + FString::FromInt(int32_t(getpid()));
        // The rename runs only if the whole text was written, so an incomplete temporary never
        // replaces the settings file.
        Saved = WriteStringToTextFile(GFileService, Text, *Temporary) &&
                GFileService->RenameFile(*Name, *Temporary, 1, 0, 0) != 0;
        if (!Saved)
            GFileService->RemoveFile(*Temporary, 1, 0);
    }
    if (!Saved)
    {
        // Modified stays set, so the next save tries this file again.
        ReportWriteFailure(Name);
        return false;
    }
    File.Modified = 0;
    return true;
}

bool FIniSettingsStore::SaveFiles(bool Release, const char16_t* File)
{
    TArray<FString> Failed;
    for (int32_t I = 0; I < Files.Num(); ++I)
    {
        auto& Pair = Files.GetPair(I);
        // The name is compared with the cache key as given, ignoring case. No extension or alias
        // is applied, so the caller must pass the resolved name.
        if (File && !Pair.Key.MatchesTextNoCase(File))
            continue;
        // A failure does not stop the loop; the remaining files still get their turn.
        if (!WriteBack(Pair.Key, Pair.Value))
            Failed.AddItem(Pair.Key);
    }
    if (Release)
    {
        // A file whose changes could not be stored stays cached.
        auto IsFailed = [&Failed](const FString& Name)
        {
            for (const FString& F : Failed)
                if (F.MatchesNoCase(Name))
                    return true;
            return false;
        };
        if (File)
        {
            if (!IsFailed(FString(File)))
                Files.RemovePair(File);
        }
        else if (Failed.Num() == 0)
        {
            Files.Empty();
        }
        else
        {
            // Some files failed, so the cache is rebuilt with just those. Their contents are
            // moved, and the rest go when the old map is replaced.
            TMapBase<FString, FSettingsFile> Kept;
            for (auto& Pair : Files)
                if (IsFailed(Pair.Key))
                    Kept.AddPair(std::move(Pair.Key), std::move(Pair.Value));
            Files = std::move(Kept);
        }
    }
    return Failed.Num() == 0;
}

bool FIniSettingsStore::DropFile(const char16_t* File)
{
    if (!File)
        return false;
    // Brings the file into the cache first, so a resolved name that was not cached yet also
    // reports success. The entry is then removed without saving, and unsaved changes go with it.
    ResolveFile(File, true);
    return Files.RemovePair(File) != 0;
}

void FIniSettingsStore::ForgetFile(const char16_t* File)
{
    // The settings stay cached and usable; only saving is turned off. Create is set so that there
    // is always an entry to mark.
    ResolveFile(File, true)->NeverSave = 1;
}

void FIniSettingsStore::Startup(const char16_t* SystemFile, const char16_t* UserFile)
{
    // Both names are kept exactly as given, with no extension added, and a null name becomes
    // empty. Files already cached keep their keys.
    SystemFileName = OrEmpty(SystemFile);
    UserFileName = OrEmpty(UserFile);
}

void FIniSettingsStore::Shutdown()
{
    // Files that could not be saved remain cached, so the destructor tries them once more.
    SaveFiles(true, nullptr);
}

void FIniSettingsStore::ListFilesToLog(FLogOutput& Output)
{
    // The flags of the log name are consulted only once the names are initialized; before that the
    // listing is written regardless.
    if (NamesInitialized() && (NAME_Log.GetFlags() & NAMEF_Suppressed))
        return;
    // Held over the heading and the statistics, so other threads that take this lock cannot write
    // between them.
    plat::ScopeLock Lock(Output.Lock);
    Output.WriteEvent(u"Files map:", NAME_Log);
    Files.LogHashStats([&Output](const char16_t* Line) { Output.WriteEvent(Line, NAME_Log); });
}

void FIniSettingsStore::ParseFileText(const char16_t* File, bool Create, const FString& Text)
{
    // Replaces the file's cached sections rather than merging into them. If the file is missing
    // and Create is false, the text is ignored.
    if (FSettingsFile* Target = ResolveFile(File, Create))
        ParseSettingsText(*Target, Text.CharsOrEmpty());
}

void FIniSettingsStore::ExportFileText(const char16_t* File, bool Create, FString& Out)
{
    // Writes the cached state, including changes not yet saved, and appends it to Out. Out is left
    // alone when no file is found.
    if (FSettingsFile* Source = ResolveFile(File, Create))
        ExportSettingsText(*Source, Out);
}
