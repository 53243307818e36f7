// The controller work's native bodies bind to the registration table's rows
// of the same index, class and name.

#include "controller/ControllerWork.h"
#include "registration/NativeFunctionTable.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Takes the list of native bodies the controller code offers and looks each one up by index in the
// engine's controller part of the registration table. The row found must carry the same class and
// function names and be marked NB_Own, and the body must have an entry to call.
TEST(ControllerOffersTest, EveryBodyMatchesItsTableRow)
{
    int32_t Count = 0;
    const FNativeFunctionRow* Bodies = GetControllerNativeBodies(Count);
    ASSERT_GT(Count, 0);
    const FNativeRunPart Part = GetEngineControllerNativePart();
    for (int32_t I = 0; I < Count; ++I)
    {
        bool bFound = false;
        // The search ends at the first row with this index, so a second row with the same index
        // would not be compared.
        for (int32_t R = 0; R < Part.Count && !bFound; ++R)
        {
            const FNativeTableRow& Row = Part.Rows[R];
            if (Row.NativeIndex != Bodies[I].NativeIndex)
                continue;
            bFound = true;
            EXPECT_EQ(std::u16string(Row.ClassName), std::u16string(Bodies[I].ClassName)) << Bodies[I].NativeIndex;
            EXPECT_EQ(std::u16string(Row.FunctionName), std::u16string(Bodies[I].FunctionName))
                << Bodies[I].NativeIndex;
            EXPECT_EQ(Row.Body, NB_Own) << Bodies[I].NativeIndex;
        }
        EXPECT_TRUE(bFound) << Bodies[I].NativeIndex;
        EXPECT_NE(Bodies[I].Entry, nullptr);
    }
}
} // namespace
