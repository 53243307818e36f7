#pragma once
// The registration tests' pieces: the class tree of the tables seen from the
// tests (independent of the registration code), and a fixture over the
// program's real start-up order (FullStartupSupport.h).

#include "FullStartupSupport.h"

#include "core/String.h"
#include "registration/ClassTable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

std::u16string Folded(const char16_t* Text);

// One class of the tables as the tests see it.
struct FTestClass
{
    std::u16string Name;
    std::u16string Package;
    const FClassTableRow* Row = nullptr; // null for the Core classes
    std::u16string Super;                // empty for Object
};

// Every class of the tables, Core first (its names and supers taken from the
// registered Core rows), keyed by folded name.
class FTestClassTree
{
public:
    FTestClassTree();
    const FTestClass* Find(const std::u16string& Name) const;
    // The chain of names from the class up to Object (at most 64 steps).
    std::vector<std::u16string> Chain(const std::u16string& Name) const;
    bool IsUnder(const std::u16string& Name, const std::u16string& Ancestor) const;
    std::vector<FTestClass> Classes; // in registration order

private:
    std::map<std::u16string, size_t> ByName;
};

// The program's start-up and shut-down as a test fixture.
class FullStartupTest : public ::testing::Test, protected FFullStartup
{
protected:
    void SetUp() override { Enter(); }
    void TearDown() override { Leave(); }
};
