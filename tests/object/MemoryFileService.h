/*
 * Keeps whole files as byte vectors in one map, so that code written against FFileService can
 * load, save, list and rename without a disk. Paths are turned into map keys by Key(), and the
 * serializers handed out pass their calls on to memory streams. A writer touches the map only in
 * its destructor, so the service must outlive its writers, and a saved file cannot be seen before
 * its writer is deleted. Tests set up and inspect the state directly through the public map,
 * switches and counter.
 */
#pragma once
// TEST DOUBLE: a file service over files kept in memory, for the package
// tests. A reader gets its own copy of the file (as an open file keeps the
// data it had), a writer's bytes become the file when it is deleted, and a
// rename replaces the destination in one step; both can be made to fail.

#include "core/Array.h"
#include "core/FileService.h"
#include "core/MemoryStream.h"
#include "core/String.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class FMemoryFileService final : public FFileService
{
public:
    using FBytes = std::vector<uint8_t>;

    // Makes paths compare equal whatever their slashes or ASCII case: "..\System\Core.u" becomes
    // "../SYSTEM/CORE.U". Dots are not resolved, so two routes to one folder give different keys.
    // Null gives the empty key.
    static std::u16string Key(const char16_t* Path)
    {
        std::u16string Text(Path ? Path : u"");
        for (char16_t& C : Text)
        {
            if (C == u'\\')
                C = u'/';
            if (C >= u'a' && C <= u'z')
                C = char16_t(C - 32);
        }
        return Text;
    }

    void Startup(int32_t) override {}
    void Shutdown() override {}
    FSerializer* OpenForReading(const char16_t* Path, uint32_t, FLogOutput*) override
    {
        auto Found = Files.find(Key(Path));
        if (Found == Files.end())
            return nullptr;
        // Counts successful opens only; a missing file has already returned null.
        ++ReadsOpened;
        return new FCopyReader(Found->second);
    }
    // Opening leaves an existing file as it is. A writer deleted without any output still stores
    // an empty file.
    FSerializer* OpenForWriting(const char16_t* Path, uint32_t, FLogOutput*) override
    {
        if (RefuseWrites)
            return nullptr;
        return new FCommitWriter(*this, Key(Path));
    }
    int32_t QueryFileSize(const char16_t* Path) override
    {
        auto Found = Files.find(Key(Path));
        // -1 tells a missing file from an empty one, which gives 0.
        return Found == Files.end() ? -1 : int32_t(Found->second.size());
    }
    int32_t RemoveFile(const char16_t* Path, int32_t RequireExists, int32_t) override
    {
        const size_t Removed = Files.erase(Key(Path));
        return Removed || !RequireExists ? 1 : 0;
    }
    int32_t DuplicateFile(const char16_t*, const char16_t*, int32_t, int32_t, int32_t, int32_t, FCopyProgress*) override
    {
        return COPY_MiscFail;
    }
    int32_t RenameFile(const char16_t* Dest, const char16_t* Source, int32_t Replace, int32_t, int32_t) override
    {
        auto Found = Files.find(Key(Source));
        // Each refusal comes before the map is changed, so a failed rename leaves source and
        // destination intact.
        if (FailRenames || Found == Files.end() || (!Replace && Files.count(Key(Dest))))
            return 0;
        // The bytes are taken out and the source erased before the destination is stored. With the
        // same key for both, erasing last would delete the file just written.
        FBytes Bytes = std::move(Found->second);
        Files.erase(Found);
        Files[Key(Dest)] = std::move(Bytes);
        return 1;
    }
    int64_t QueryFileTime(const char16_t*) override { return 0; }
    int32_t CreateFolder(const char16_t*, int32_t) override { return 1; }
    int32_t RemoveFolder(const char16_t*, int32_t, int32_t) override { return 1; }
    // Patterns of the form "<folder>/*<ending>": the files directly in the
    // folder whose names end so (any case), in name order.
    void ListFiles(TArray<FString>& Result, const char16_t* Pattern, int32_t, int32_t, int32_t WithFolder) override
    {
        Result.Empty();
        const std::u16string Wanted = Key(Pattern);
        const size_t Star = Wanted.find(u'*');
        // A pattern without a star lists nothing, even if it names an existing file exactly.
        if (Star == std::u16string::npos)
            return;
        const std::u16string Folder = Wanted.substr(0, Star);
        const std::u16string Ending = Wanted.substr(Star + 1);
        for (const auto& [Name, Bytes] : Files)
        {
            if (Name.size() < Folder.size() + Ending.size() || Name.compare(0, Folder.size(), Folder) != 0 ||
                Name.compare(Name.size() - Ending.size(), Ending.size(), Ending) != 0 ||
                Name.find(u'/', Folder.size()) != std::u16string::npos)
                continue;
            // Names come out in key form, in capitals: "PKG/A.U" with the folder, "A.U" without.
            const std::u16string Shown = WithFolder ? Name : Name.substr(Folder.size());
            Result.AddItem(FString(Shown.c_str()));
        }
    }
    int32_t SetWorkingFolder(const char16_t*) override { return 1; }
    FString GetWorkingFolder() override { return FString(); }
    FString GetProgramFolder() override { return FString(); }

    bool Exists(const char16_t* Path) const { return Files.count(Key(Path)) != 0; }
    // Creates an empty file if there is none, so ask Exists() first where that matters.
    FBytes& Bytes(const char16_t* Path) { return Files[Key(Path)]; }

    // Direct access needs keys in the form Key() returns.
    std::map<std::u16string, FBytes> Files;
    bool FailRenames = false;
    bool RefuseWrites = false;
    int32_t ReadsOpened = 0;

private:
    class FCopyReader final : public FSerializer
    {
    public:
        explicit FCopyReader(const FBytes& Source)
        {
            if (!Source.empty())
            {
                Data.AddZeroed(int32_t(Source.size()));
                std::memcpy(Data.GetData(), Source.data(), Source.size());
            }
            // Made only once Data is filled, hence the pointer: a plain member would be built
            // before this body runs.
            Inner = std::make_unique<FMemoryReader>(Data);
            Loading = 1;
        }
        void TransferBytes(void* Bytes, int32_t Count) override
        {
            Inner->TransferBytes(Bytes, Count);
            // Callers see only the outer object's flag, so an inner failure is carried over and,
            // once set, stays.
            Error |= Inner->Error;
        }
        int32_t GetPosition() override { return Inner->GetPosition(); }
        int32_t GetTotalSize() override { return Inner->GetTotalSize(); }
        void SetPosition(int32_t Position) override
        {
            Inner->SetPosition(Position);
            Error |= Inner->Error;
        }

    private:
        TArray<uint8_t> Data;
        std::unique_ptr<FMemoryReader> Inner;
    };

    class FCommitWriter final : public FSerializer
    {
    public:
        FCommitWriter(FMemoryFileService& InOwner, std::u16string InKey)
            : Owner(InOwner), Path(std::move(InKey)), Inner(Data)
        {
            Saving = 1;
        }
        // Replaces the whole file with what Data holds at the end, including bytes rewritten after
        // a SetPosition().
        ~FCommitWriter() override { Owner.Files[Path] = FBytes(Data.GetData(), Data.GetData() + Data.Num()); }
        void TransferBytes(void* Bytes, int32_t Count) override { Inner.TransferBytes(Bytes, Count); }
        int32_t GetPosition() override { return Inner.GetPosition(); }
        void SetPosition(int32_t Position) override { Inner.SetPosition(Position); }

    private:
        FMemoryFileService& Owner;
        std::u16string Path;
        // Declared before Inner, which is constructed from it; members are built in this order.
        TArray<uint8_t> Data;
        FMemoryWriter Inner;
    };
};
