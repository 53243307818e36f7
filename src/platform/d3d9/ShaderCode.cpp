/*
 * Packs SPIR-V, its constant table and entry names into a Direct3D 9 style token stream, and takes
 * such a stream apart again. The writer emits a version word, an entry block, a table block, as
 * many SPIR-V blocks as it needs, then the end word. Reading is layered: ReadShaderCode measures
 * and copies code of unknown size and parses the copy, while ParseShaderCode measures first so
 * that its own loop can rely on the block lengths. Both directions share the tags and the text
 * layout, so they have to change together.
 */
#include "platform/d3d9/ShaderCode.h"

#include <algorithm>
#include <cstring>

namespace plat::d3d9
{
namespace
{

constexpr uint32_t CommentToken = 0xFFFE;
// Code a caller hands over has no size: it is walked for at most this many words.
constexpr size_t MaxCodeWords = size_t(1) << 24;

constexpr uint32_t FourCC(char A, char B, char C, char D)
{
    return uint32_t(uint8_t(A)) | (uint32_t(uint8_t(B)) << 8) | (uint32_t(uint8_t(C)) << 16) |
           (uint32_t(uint8_t(D)) << 24);
}
constexpr uint32_t SpirvTag = FourCC('S', 'P', 'V', 'C');  // one piece of the SPIR-V
constexpr uint32_t TableTag = FourCC('M', 'G', 'C', 'T');  // the constant table
constexpr uint32_t EntryTag = FourCC('M', 'G', 'E', 'P');  // entry point and creator
// The length field of a comment token has 15 bits (16 to 30), and the tag counts towards it.
constexpr uint32_t MaxCommentWords = 0x7FFF;

// Stores the length in bytes, then the text padded with zeros to whole words: "main" takes 1 + 1
// words, a text of five characters 1 + 2, an empty one just its length.
void PutText(std::vector<uint32_t>& Out, const std::string& Text)
{
    Out.push_back(uint32_t(Text.size()));
    std::vector<uint32_t> Words((Text.size() + 3) / 4, 0);
    std::memcpy(Words.data(), Text.data(), Text.size());
    Out.insert(Out.end(), Words.begin(), Words.end());
}

// Moves At past the text so that calls can be chained; the word count is compared with what is
// left before anything is copied.
bool GetText(const uint32_t*& At, const uint32_t* End, std::string& Out)
{
    if (At >= End)
        return false;
    const uint32_t Length = *At++;
    const size_t Words = (size_t(Length) + 3) / 4;
    if (size_t(End - At) < Words)
        return false;
    Out.assign(reinterpret_cast<const char*>(At), Length);
    At += Words;
    return true;
}

void PutComment(std::vector<uint32_t>& Out, uint32_t Tag, const std::vector<uint32_t>& Body)
{
    // A body of two words gives length 3 with its tag, so the token is 0x0003FFFE.
    Out.push_back(CommentToken | (uint32_t(Body.size() + 1) << 16));
    Out.push_back(Tag);
    Out.insert(Out.end(), Body.begin(), Body.end());
}

} // namespace

std::vector<uint32_t> WriteShaderCode(const FShaderCode& Code)
{
    std::vector<uint32_t> Out;
    Out.push_back((Code.Pixel ? 0xFFFF0000u : 0xFFFE0000u) | (Code.Major << 8) | Code.Minor);
    std::vector<uint32_t> Entry;
    PutText(Entry, Code.EntryPoint);
    PutText(Entry, Code.Creator);
    PutComment(Out, EntryTag, Entry);
    std::vector<uint32_t> Table;
    Table.push_back(uint32_t(Code.Constants.size()));
    for (const FShaderConstant& C : Code.Constants)
    {
        PutText(Table, C.Name);
        Table.insert(Table.end(), {uint32_t(C.Set), C.RegisterIndex, C.RegisterCount, C.Class, C.Type, C.Rows,
                                   C.Columns, C.Elements});
    }
    // A table too large for one block is not possible for shader model 3
    // (a few hundred registers), but the SPIR-V is split into blocks.
    PutComment(Out, TableTag, Table);
    // Each piece holds at most 32765 words, which with its tag stays within the length field;
    // 40000 words become pieces of 32765 and 7235.
    for (size_t At = 0; At < Code.Spirv.size(); At += MaxCommentWords - 2)
    {
        const size_t Count = std::min<size_t>(MaxCommentWords - 2, Code.Spirv.size() - At);
        std::vector<uint32_t> Piece(Code.Spirv.begin() + At, Code.Spirv.begin() + At + Count);
        PutComment(Out, SpirvTag, Piece);
    }
    Out.push_back(ShaderEndToken);
    return Out;
}

size_t MeasureShaderCode(const uint32_t* Words, size_t MaxWords)
{
    if (!Words || MaxWords < 2 || (Words[0] >> 16) < 0xFFFE)
        return 0;
    size_t At = 1;
    while (At < MaxWords)
    {
        const uint32_t Token = Words[At];
        if (Token == ShaderEndToken)
            return At + 1;
        if ((Token & 0xFFFF) != CommentToken)
            return 0; // this layer's code holds nothing but comments
        // A length that runs past MaxWords ends the loop, and the result is 0.
        At += 1 + (Token >> 16);
    }
    return 0;
}

bool ParseShaderCode(const uint32_t* Words, size_t MaxWords, FShaderCode& Out)
{
    // A nonzero size proves that each block ends before an end word, so the loop below needs no
    // bound of its own. A failure further on can leave Out partly filled.
    const size_t Size = MeasureShaderCode(Words, MaxWords);
    if (!Size)
        return false;
    Out = FShaderCode();
    Out.Pixel = (Words[0] >> 16) == 0xFFFF;
    Out.Major = (Words[0] >> 8) & 0xFF;
    Out.Minor = Words[0] & 0xFF;
    bool HasTable = false;
    for (size_t At = 1; Words[At] != ShaderEndToken;)
    {
        const uint32_t Length = Words[At] >> 16;
        const uint32_t* Body = Words + At + 1;
        const uint32_t* End = Body + Length;
        At += 1 + Length;
        if (Length == 0)
            continue;
        const uint32_t Tag = *Body++;
        // Pieces are joined in stream order; blocks with an unknown tag are skipped.
        if (Tag == SpirvTag)
            Out.Spirv.insert(Out.Spirv.end(), Body, End);
        else if (Tag == EntryTag)
        {
            if (!GetText(Body, End, Out.EntryPoint) || !GetText(Body, End, Out.Creator))
                return false;
        }
        else if (Tag == TableTag)
        {
            if (Body >= End)
                return false;
            const uint32_t Count = *Body++;
            // Count comes from the data, but the first entry that does not fit in the block stops
            // the loop.
            for (uint32_t I = 0; I < Count; ++I)
            {
                FShaderConstant C;
                if (!GetText(Body, End, C.Name) || End - Body < 8)
                    return false;
                if (Body[0] > uint32_t(EConstantSet::Sampler))
                    return false;
                C.Set = EConstantSet(Body[0]);
                C.RegisterIndex = Body[1], C.RegisterCount = Body[2], C.Class = Body[3], C.Type = Body[4];
                C.Rows = Body[5], C.Columns = Body[6], C.Elements = Body[7];
                Body += 8;
                Out.Constants.push_back(std::move(C));
            }
            HasTable = true;
        }
    }
    // The entry block may be absent, which leaves the default entry point; the table and SPIR-V
    // starting with its magic number are required.
    return HasTable && !Out.Spirv.empty() && Out.Spirv[0] == 0x07230203u;
}

bool ReadShaderCode(const uint32_t* Function, std::vector<uint32_t>& Out, bool Pixel)
{
    const size_t Size = MeasureShaderCode(Function, MaxCodeWords);
    if (!Size || ((Function[0] >> 16) == 0xFFFF) != Pixel)
        return false;
    Out.assign(Function, Function + Size);
    // Parsed only serves as a check and is dropped; the caller gets the raw words.
    FShaderCode Parsed;
    return ParseShaderCode(Out.data(), Out.size(), Parsed);
}

} // namespace plat::d3d9
