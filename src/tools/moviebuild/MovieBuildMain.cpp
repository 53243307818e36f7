// moviebuild: makes the screens' movies, pictures and glyph fonts from a
// readable source into an output folder.
//
//   moviebuild <source.txt> <output folder>

#include "tools/moviebuild/ScreenContent.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

// Exit code 2 means wrong arguments, 1 a source that cannot be read or parsed or a file that
// cannot be written, 0 success. The whole source is parsed before the first file is made, so a bad
// line leaves the output folder untouched; a failed write stops the run and keeps the files
// written before it.
int main(int ArgCount, char** Args)
{
    if (ArgCount != 3)
    {
        std::fprintf(stderr, "usage: moviebuild <source.txt> <output folder>\n");
        return 2;
    }
    std::ifstream Source(Args[1], std::ios::binary);
    if (!Source)
    {
        std::fprintf(stderr, "moviebuild: cannot read %s\n", Args[1]);
        return 1;
    }
    std::stringstream Text;
    Text << Source.rdbuf();
    std::vector<FContentItem> Items;
    std::string Error;
    if (!ParseScreenContent(Text.str(), Items, Error))
    {
        std::fprintf(stderr, "moviebuild: %s: %s\n", Args[1], Error.c_str());
        return 1;
    }
    const std::filesystem::path Folder(Args[2]);
    for (const FContentItem& Item : Items)
        for (const FContentFile& File : MakeContentFiles(Item))
        {
            const std::filesystem::path Path = Folder / File.File;
            // A folder that cannot be made is not reported here: the stream then fails to open,
            // and the check after the write names the path.
            std::error_code Ignored;
            std::filesystem::create_directories(Path.parent_path(), Ignored);
            std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
            Out.write(reinterpret_cast<const char*>(File.Bytes.data()), std::streamsize(File.Bytes.size()));
            if (!Out)
            {
                std::fprintf(stderr, "moviebuild: cannot write %s\n", Path.string().c_str());
                return 1;
            }
        }
    return 0;
}
