// The shared empty iterator body: code that loops over it steps over the
// iterator's operands and the loop and goes on after the closing marker.

#include "object/objects/StateFrame.h"
#include "registration/NativeFunctionTable.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace
{
class FCodeFrame final : public FScriptFrame
{
public:
    FCodeFrame(uint8_t* Code, int32_t Size) : FScriptFrame(nullptr, nullptr, Code, Size, nullptr, 0) {}
    ~FCodeFrame() = default;
};
} // namespace

TEST(EmptyIteratorTest, TheLoopIsSteppedOverWithoutRunningAnything)
{
    // Operands: int 7, one, end; the closing-marker offset 14; the body (an
    // int statement); the closing marker 47 at 14; then return nothing.
    uint8_t Code[] = {28, 7, 0, 0, 0, 37, 21, 14, 0, 28, 1, 0, 0, 0, 47, 8, 11};
    FCodeFrame Frame(Code, int32_t(sizeof(Code)));
    EmptyIteratorBody(nullptr, Frame, nullptr);
    EXPECT_EQ(Frame.CodePos, Code + 15);

    // Operands cut short: the frame stops at the end of its code, nothing is read outside it.
    uint8_t Cut[] = {28, 7, 0};
    FCodeFrame CutFrame(Cut, int32_t(sizeof(Cut)));
    EmptyIteratorBody(nullptr, CutFrame, nullptr);
    EXPECT_EQ(CutFrame.CodePos, Cut + sizeof(Cut));
}
