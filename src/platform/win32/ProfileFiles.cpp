/*
 * Reads and replaces single values of an ini file, working on views into one text buffer.
 * ReadWhole loads the file, SplitLines cuts it into lines, and SectionOf and PairOf classify them.
 * Reading stops at the first match; writing first locates section and key, then builds the new
 * text line by line and hands it to WriteWhole. The buffer must stay unchanged while its lines are
 * in use.
 */
#include "platform/win32/ProfileFiles.h"

#include "platform/win32/File.h"
#include "platform/win32/FileSystem.h"

#include <cerrno>
#include <vector>

namespace plat
{
namespace
{

// Large enough for any options file; a longer file is not a profile file.
constexpr int64_t LargestProfileFile = 16 * 1024 * 1024;

std::string_view Trim(std::string_view Text)
{
    while (!Text.empty() && (Text.front() == ' ' || Text.front() == '\t'))
        Text.remove_prefix(1);
    while (!Text.empty() && (Text.back() == ' ' || Text.back() == '\t'))
        Text.remove_suffix(1);
    return Text;
}

// Folds A to Z alone, so the bytes of other letters must match exactly and the locale plays no
// part.
bool SameNoCase(std::string_view A, std::string_view B)
{
    if (A.size() != B.size())
        return false;
    for (size_t Index = 0; Index < A.size(); ++Index)
    {
        char X = A[Index], Y = B[Index];
        if (X >= 'A' && X <= 'Z')
            X = char(X - 'A' + 'a');
        if (Y >= 'A' && Y <= 'Z')
            Y = char(Y - 'A' + 'a');
        if (X != Y)
            return false;
    }
    return true;
}

// One line of the file: its text without the line end, and the line end.
struct Line
{
    std::string_view Text;
    std::string_view End;
};

// Accepts CR LF, a lone LF and a lone CR as line ends. "a\r\nb" gives "a" with "\r\n" and "b" with
// an empty end; the empty end marks a last line that was not closed. The views point into Content,
// which must outlive them.
std::vector<Line> SplitLines(std::string_view Content)
{
    std::vector<Line> Lines;
    size_t Start = 0;
    while (Start < Content.size())
    {
        size_t Stop = Start;
        while (Stop < Content.size() && Content[Stop] != '\r' && Content[Stop] != '\n')
            ++Stop;
        size_t After = Stop;
        if (After < Content.size() && Content[After] == '\r')
            ++After;
        if (After < Content.size() && Content[After] == '\n')
            ++After;
        Lines.push_back({Content.substr(Start, Stop - Start), Content.substr(Stop, After - Stop)});
        Start = After;
    }
    return Lines;
}

// The section a line opens, or false when it opens none.
bool SectionOf(std::string_view Text, std::string_view& Name)
{
    Text = Trim(Text);
    if (Text.size() < 2 || Text.front() != '[')
        return false;
    const size_t Close = Text.find(']');
    if (Close == std::string_view::npos)
        return false;
    // Text after the bracket is ignored: "[ Video ] x" opens "Video".
    Name = Trim(Text.substr(1, Close - 1));
    return true;
}

// The key and value of a line, or false for a line without '=' or a comment.
bool PairOf(std::string_view Text, std::string_view& Key, std::string_view& Value)
{
    const std::string_view Trimmed = Trim(Text);
    if (Trimmed.empty() || Trimmed.front() == ';')
        return false;
    const size_t Equals = Trimmed.find('=');
    if (Equals == std::string_view::npos)
        return false;
    Key = Trim(Trimmed.substr(0, Equals));
    Value = Trim(Trimmed.substr(Equals + 1));
    // One matching pair is taken off, so "'a'" in double quotes keeps its single ones. The size
    // test stops a lone quotation mark from counting as both ends.
    if (Value.size() >= 2 && (Value.front() == '"' || Value.front() == '\'') && Value.back() == Value.front())
        Value = Value.substr(1, Value.size() - 2);
    return true;
}

// The whole file; false when it exists but cannot be read, or is no
// profile file by its size. A missing file reads as empty.
bool ReadWhole(const char16_t* Path, std::string& Content, bool& Exists)
{
    Content.clear();
    File In = File::OpenForReading(Path);
    Exists = In.IsOpen();
    // A missing file counts as success with empty content, which lets a write create it; another
    // open error fails, so the write gives up before touching the file.
    if (!Exists)
        return In.LastError() == ENOENT;
    const int64_t Size = In.Size();
    if (Size < 0 || Size > LargestProfileFile)
        return false;
    Content.resize(size_t(Size));
    return In.Read(Content.data(), Content.size()) == Size;
}

bool WriteWhole(const char16_t* Path, const std::string& Content)
{
    const std::u16string Temporary = std::u16string(Path) + u".tmp";
    {
        File Out = File::OpenForWriting(Temporary.c_str());
        if (!Out.IsOpen())
            return false;
        // Closing is part of the test because a write error may show up only then. The file must
        // be complete before the rename puts it in place of the old one.
        if (!Out.Write(Content.data(), Content.size()) || !Out.Close())
        {
            RemoveFile(Temporary.c_str(), true);
            return false;
        }
    }
    if (!RenameFile(Temporary.c_str(), Path, true))
    {
        RemoveFile(Temporary.c_str(), true);
        return false;
    }
    return true;
}

} // namespace

bool ReadProfileText(const char16_t* Path, std::string_view Section, std::string_view Key, std::string& Value)
{
    std::string Content;
    bool Exists = false;
    if (!Path || !ReadWhole(Path, Content, Exists) || !Exists)
        return false;
    bool InSection = false;
    for (const Line& Each : SplitLines(Content))
    {
        std::string_view Name, LineKey, LineValue;
        if (SectionOf(Each.Text, Name))
        {
            // Only the first section of the name is read.
            if (InSection)
                return false;
            InSection = SameNoCase(Name, Trim(Section));
        }
        else if (InSection && PairOf(Each.Text, LineKey, LineValue) && SameNoCase(LineKey, Trim(Key)))
        {
            // Copies the text, since LineValue points into the local Content.
            Value.assign(LineValue);
            return true;
        }
    }
    return false;
}

bool WriteProfileText(const char16_t* Path, std::string_view Section, std::string_view Key, std::string_view Value)
{
    auto HasBreak = [](std::string_view Text) { return Text.find_first_of("\r\n") != std::string_view::npos; };
    Section = Trim(Section);
    Key = Trim(Key);
    // These would not read back as given: a line break would split the pair, "a=b" as a key would
    // be read as key "a", and a ']' would end the section name early.
    if (!Path || Section.empty() || Key.empty() || HasBreak(Section) || HasBreak(Key) || HasBreak(Value) ||
        Key.find('=') != std::string_view::npos || Section.find(']') != std::string_view::npos)
        return false;
    std::string Content;
    bool Exists = false;
    if (!ReadWhole(Path, Content, Exists))
        return false;

    const std::string NewPair = std::string(Key) + "=" + std::string(Value);
    const std::vector<Line> Lines = SplitLines(Content);
    // Where the section's lines are, and the key's line when it is there.
    size_t SectionLine = Lines.size(), LastContent = Lines.size(), KeyLine = Lines.size();
    for (size_t Index = 0; Index < Lines.size(); ++Index)
    {
        std::string_view Name, LineKey, LineValue;
        if (SectionOf(Lines[Index].Text, Name))
        {
            if (SectionLine != Lines.size())
                break;
            if (SameNoCase(Name, Section))
                SectionLine = LastContent = Index;
        }
        else if (SectionLine != Lines.size())
        {
            if (!Trim(Lines[Index].Text).empty())
                LastContent = Index;
            if (PairOf(Lines[Index].Text, LineKey, LineValue) && SameNoCase(LineKey, Key))
            {
                KeyLine = Index;
                break;
            }
        }
    }

    std::string Result;
    Result.reserve(Content.size() + NewPair.size() + Section.size() + 8);
    auto AppendLine = [&Result](std::string_view Text, std::string_view End) {
        Result.append(Text);
        // A last line without an end gets one here, so that a pair or header added after it starts
        // on its own line.
        Result.append(End.empty() ? std::string_view("\r\n") : End);
    };
    for (size_t Index = 0; Index < Lines.size(); ++Index)
    {
        if (Index == KeyLine)
        {
            // The replaced line keeps its own line end, so a file with plain LF ends does not
            // become mixed at this point.
            AppendLine(NewPair, Lines[Index].End);
            continue;
        }
        AppendLine(Lines[Index].Text, Lines[Index].End);
        // Without a matching section LastContent is still Lines.size(), which Index never reaches,
        // so the pair is not added here but below with its new header.
        if (KeyLine == Lines.size() && Index == LastContent)
            AppendLine(NewPair, {});
    }
    if (SectionLine == Lines.size())
    {
        std::string Header(1, '[');
        Header.append(Section);
        Header.push_back(']');
        AppendLine(Header, {});
        AppendLine(NewPair, {});
    }
    return WriteWhole(Path, Result);
}

} // namespace plat
