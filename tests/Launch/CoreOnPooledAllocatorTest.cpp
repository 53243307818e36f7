// The core containers and the name table running on the pooled allocator, as
// they do in the program: its blocks are aligned only as far as their size
// class allows, so variable-length records must size themselves to keep their
// alignment.

#include "Launch/WindowsAllocator.h"
#include "core/HashMap.h"
#include "core/Names.h"
#include "core/String.h"

#include <gtest/gtest.h>

namespace
{
class CoreOnPooledAllocator : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ShutdownNames();
        Pooled.Startup();
        Previous = GAllocator;
        GAllocator = &Pooled;
    }
    void TearDown() override
    {
        ShutdownNames();
        GAllocator = Previous;
        Pooled.ReleaseAllMemory();
    }

    FWindowsAllocator Pooled{size_t(1) << 30};
    FMemoryAllocator* Previous = nullptr;
};
} // namespace

TEST_F(CoreOnPooledAllocator, NameEntriesOfEveryLengthKeepTheirAlignment)
{
    RegisterBuiltInNames();
    std::u16string Text;
    for (int Length = 1; Length < 40; ++Length)
    {
        Text.push_back(char16_t(u'a' + Length % 26));
        const FName Name = FName::FindOrAdd((Text + u"_x").c_str(), FNAME_Add);
        ASSERT_FALSE(Name.IsNone());
        EXPECT_EQ(reinterpret_cast<uintptr_t>(NameTable[Name.GetIndex()]) % alignof(FNameRecord), 0u);
        EXPECT_EQ(FName::FindOrAdd((Text + u"_X").c_str(), FNAME_Find), Name);
    }
    EXPECT_EQ(FName::FindOrAdd(u"engine", FNAME_Find).GetIndex(), 21);
}

TEST_F(CoreOnPooledAllocator, StringsAndMapsWork)
{
    TMapBase<FString, FString> Map;
    for (int Index = 0; Index < 200; ++Index)
        Map.SetValue(FString::FromInt(Index), FString(u"value ") + FString::FromInt(Index));
    ASSERT_NE(Map.FindValue(FString(u"150")), nullptr);
    EXPECT_TRUE(*Map.FindValue(FString(u"150")) == u"value 150");
    EXPECT_EQ(Map.RemovePair(FString(u"150")), 1);
    EXPECT_EQ(Map.FindValue(FString(u"150")), nullptr);
}
