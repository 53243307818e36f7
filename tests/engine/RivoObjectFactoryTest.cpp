// The sound engine's object factory record: ids, the registration of load
// data, and loads that use a registered image only for its own id.

#include "engine/RivoObjectFactory.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

namespace
{

class FRecordingSource final : public RivoObjectSource
{
public:
    void* BuildFromImage(uint32_t Id, const void* Image, uint32_t ImageSize, int32_t& TypeCode) override
    {
        Loads.push_back("image " + std::to_string(Id) + " " + std::to_string(ImageSize));
        TypeCode = 1;
        return const_cast<void*>(Image);
    }
    void* BuildFromFile(uint32_t Id, int32_t& TypeCode) override
    {
        Loads.push_back("file " + std::to_string(Id));
        TypeCode = 2;
        return Fail ? nullptr : &Loads;
    }
    std::vector<std::string> Loads;
    bool Fail = false;
};

} // namespace

// The record is four members and never built on the heap.
static_assert(std::is_standard_layout_v<RivoObjectFactory>);

TEST(RivoObjectFactoryTest, IdsCountFromOneAndResetsKeepTheCounter)
{
    RivoObjectFactory Factory;
    EXPECT_EQ(Factory.m_NextUniqueId, 1u);
    EXPECT_EQ(Factory.m_RegisteredId, 0u);
    EXPECT_EQ(Factory.m_RegisteredData, nullptr);
    EXPECT_EQ(Factory.m_RegisteredDataSize, 0u);
    for (uint32_t Expected = 1; Expected <= 5; ++Expected)
        EXPECT_EQ(Factory.GenerateUniqueId(nullptr), Expected);

    char Image[16] = {};
    const uint32_t Registered = 0x1234;
    Factory.RegisterNextLoadData(Registered, Image, sizeof(Image));
    FRecordingSource Source;
    int32_t Type = 0;
    // The registered id loads from the image, and the registration goes.
    EXPECT_EQ(Factory.LoadObject(Registered, Type, Source), Image);
    EXPECT_EQ(Type, 1);
    EXPECT_EQ(Factory.m_RegisteredId, 0u);
    EXPECT_EQ(Factory.m_RegisteredData, nullptr);
    EXPECT_EQ(Factory.m_RegisteredDataSize, 0u);
    EXPECT_EQ(Factory.GenerateUniqueId(nullptr), 6u);
}

TEST(RivoObjectFactoryTest, AnotherIdNeverLoadsFromTheRegisteredImage)
{
    RivoObjectFactory Factory;
    char Image[8] = {};
    Factory.RegisterNextLoadData(7u, Image, sizeof(Image));
    FRecordingSource Source;
    int32_t Type = 0;
    EXPECT_EQ(Factory.LoadObject(9u, Type, Source), &Source.Loads);
    EXPECT_EQ(Type, 2);
    // The registration waits for its own id.
    EXPECT_EQ(Factory.m_RegisteredId, 7u);
    EXPECT_EQ(Factory.m_RegisteredData, Image);
    Source.Fail = true;
    EXPECT_EQ(Factory.LoadObject(10u, Type, Source), nullptr);
    EXPECT_EQ(Factory.LoadObject(7u, Type, Source), Image);
    EXPECT_EQ(Source.Loads, (std::vector<std::string>{"file 9", "file 10", "image 7 8"}));
    // With nothing registered every load reads its file.
    EXPECT_EQ(Factory.LoadObject(7u, Type, Source), nullptr);
    EXPECT_EQ(Source.Loads.back(), "file 7");
}

TEST(RivoObjectFactoryTest, AssignmentSharesTheRegisteredImage)
{
    RivoObjectFactory Source;
    Source.GenerateUniqueId(nullptr);
    Source.GenerateUniqueId(nullptr);
    int Image = 0;
    Source.RegisterNextLoadData(3u, &Image, 4);
    RivoObjectFactory Target;
    RivoObjectFactory& Result = (Target = Source);
    EXPECT_EQ(&Result, &Target);
    EXPECT_EQ(Target.m_NextUniqueId, 3u);
    EXPECT_EQ(Target.m_RegisteredId, 3u);
    EXPECT_EQ(Target.m_RegisteredData, &Image);
    EXPECT_EQ(Target.m_RegisteredDataSize, 4u);
    // Assigning a factory to itself changes nothing.
    RivoObjectFactory& Self = Target;
    Target = Self;
    EXPECT_EQ(Target.m_NextUniqueId, 3u);
    EXPECT_EQ(Target.m_RegisteredData, &Image);
}
