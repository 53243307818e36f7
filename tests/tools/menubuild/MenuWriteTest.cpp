// The menu compiler's writer with the item statements: an item's command
// that names a page the source lacks is refused with the page and the name.

#include "tools/menubuild/MenuWrite.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>
#include <string>

namespace
{
TEST(MenuWriteTest, RefusesAnItemCommandToAnUnknownPage)
{
    const std::string Text = "model M\nslot 1 events=0\ngroup G\npage P M\n"
                             "item 1 id=200\non 0 action 9\nitem 1 id=201\non 0 open Nowhere\n";
    FMenuSource Source;
    std::string Error;
    ASSERT_TRUE(ParseMenuSource(Text, Source, Error)) << Error;
    const std::filesystem::path File =
        std::filesystem::temp_directory_path() / ("mg_menuwrite_" + std::to_string(::getpid()) + ".mpd");
    StartMenuObjectSystem();
    EXPECT_FALSE(WriteMenuPackage(Source, File.u16string(), Error));
    StopMenuObjectSystem();
    EXPECT_EQ(Error, "page P: unknown page 'Nowhere'");
    EXPECT_FALSE(std::filesystem::exists(File));
}
} // namespace
