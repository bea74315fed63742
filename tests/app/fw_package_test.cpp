// The firmware package: parsing sound and damaged packages, loading the
// package resource, and the package this test program carries.
#include "app/fw_package.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/resource.h"
#include "tests/testing/program_run.h"

namespace quillon {
namespace {

// One entry as Pack lays it out. The name goes into a 64-byte field padded with zeros.
struct TestEntry {
    uint8_t key;
    std::array<uint8_t, 4> id;
    std::string name;
    std::vector<uint8_t> image;
};

std::vector<uint8_t> Image(size_t size, uint8_t seed) {
    std::vector<uint8_t> image(size);
    // Byte i is seed + 7i + i/256. Without the last term, bytes i and i+256 would be equal,
    // because 7·256 is a multiple of 256. An image read from an offset 256 bytes off would then
    // still match.
    for (size_t i = 0; i < size; ++i) image[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
    return image;
}

// Least significant byte first: 300 becomes 2C 01 00 00.
void PutLe32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Lays a package out byte by byte, independently of the parser.
std::vector<uint8_t> Pack(const std::vector<TestEntry>& entries, size_t filler = 0,
                          uint8_t headerByte = 0) {
    // Layout: 16 header bytes of headerByte, a count byte at offset 16, then each entry. An entry
    // is a key, a 4-byte id, a 4-byte length and a 64-byte name (73 bytes in all), followed by its
    // image. `filler` zero bytes come last.
    std::vector<uint8_t> out(16, headerByte);
    // Only the low byte of the count is kept, which is why ManySmallEntries stops at 255.
    out.push_back(static_cast<uint8_t>(entries.size()));
    for (const auto& e : entries) {
        out.push_back(e.key);
        out.insert(out.end(), e.id.begin(), e.id.end());
        PutLe32(out, static_cast<uint32_t>(e.image.size()));
        std::array<uint8_t, 64> name{};
        std::copy(e.name.begin(), e.name.end(), name.begin());
        out.insert(out.end(), name.begin(), name.end());
        out.insert(out.end(), e.image.begin(), e.image.end());
    }
    out.resize(out.size() + filler, 0);
    return out;
}

// A heap copy of exactly the package's size: a read past the end is caught
// by AddressSanitizer.
class ExactBuffer {
  public:
    // A zero-size new[] still yields a pointer, so empty packages go through the same path.
    explicit ExactBuffer(const std::vector<uint8_t>& bytes)
        : size_(bytes.size()), data_(new uint8_t[bytes.size()]) {
        std::copy(bytes.begin(), bytes.end(), data_.get());
    }
    std::span<const uint8_t> Span() const { return {data_.get(), size_}; }
    const uint8_t* Data() const { return data_.get(); }

  private:
    size_t size_;
    std::unique_ptr<uint8_t[]> data_;
};

// Checks parsed entries against what was packed, including where each image
// lies in the package and that its bytes are the stored ones.
void ExpectEntries(const std::vector<FwPackageEntry>& parsed, const std::vector<TestEntry>& packed,
                   const uint8_t* package) {
    ASSERT_EQ(parsed.size(), packed.size());
    // The first entry starts right after the header and count, at 17, and its image begins 73
    // bytes later, at 90.
    size_t offset = 17;
    for (size_t i = 0; i < packed.size(); ++i) {
        SCOPED_TRACE("entry " + std::to_string(i));
        const FwPackageEntry& got = parsed[i];
        const TestEntry& want = packed[i];
        EXPECT_EQ(got.key, want.key);
        EXPECT_TRUE(std::equal(want.id.begin(), want.id.end(), got.firmwareId));
        std::array<uint8_t, 64> name{};
        std::copy(want.name.begin(), want.name.end(), name.begin());
        EXPECT_TRUE(std::equal(name.begin(), name.end(), got.name));
        EXPECT_EQ(got.length, want.image.size());
        EXPECT_EQ(got.image, package + offset + 73);
        EXPECT_TRUE(std::equal(want.image.begin(), want.image.end(), got.image));
        // After a 300-byte first image, the second entry starts at 17 + 73 + 300 = 390.
        offset += 73 + want.image.size();
    }
}

// --- sound packages ---

struct SoundCase {
    const char* name;
    std::vector<TestEntry> entries;
    size_t filler;
};

class SoundPackage : public testing::TestWithParam<SoundCase> {};

// Because of ExactBuffer, any read past the last image or the filler fails under AddressSanitizer.
TEST_P(SoundPackage, ParsesEveryEntryInOrder) {
    const SoundCase& c = GetParam();
    const ExactBuffer package(Pack(c.entries, c.filler));
    std::vector<FwPackageEntry> entries;
    ASSERT_TRUE(ParsePackage(package.Span(), entries));
    ExpectEntries(entries, c.entries, package.Data());
}

// Image sizes cycle from 0 to 4, and each id's last byte is the index, so neighbouring entries
// differ.
std::vector<TestEntry> ManySmallEntries(size_t count) {
    std::vector<TestEntry> entries;
    for (size_t i = 0; i < count; ++i)
        entries.push_back({static_cast<uint8_t>(i),
                           {1, 2, 3, static_cast<uint8_t>(i)},
                           "e",
                           Image(i % 5, static_cast<uint8_t>(i))});
    return entries;
}

const std::array<uint8_t, 4> kIdA{0x51, 0x44, 0x4D, 0x31};
const std::array<uint8_t, 4> kIdB{0xFE, 0x00, 0x80, 0x7F};

// Covers a zero count with and without trailing zeros, and zero-length images both in the middle
// and at the end. It also covers 5 × 4096 filler bytes after a 70000-byte image, a repeated key
// and id, a name filling all 64 bytes with no terminator, and the most entries a one-byte count
// holds.
INSTANTIATE_TEST_SUITE_P(
    Packages, SoundPackage,
    testing::Values(
        SoundCase{"CountZero", {}, 0}, SoundCase{"CountZeroWithFiller", {}, 4096},
        SoundCase{
            "OneEntry", {{0x88, kIdA, "2411ADEMO------QUILLON---2411281030", Image(300, 1)}}, 0},
        SoundCase{"ZeroLengthEntryFollowedByAnother",
                  {{0x88, kIdA, "empty", {}}, {0x85, kIdB, "next", Image(9, 2)}},
                  0},
        SoundCase{"ZeroLengthEntryEndingThePackage", {{0x88, kIdA, "empty", {}}}, 0},
        SoundCase{"TrailingZeroFiller",
                  {{0x88, kIdA, "a", Image(70000, 3)}, {0x92, kIdB, "b", Image(1, 4)}},
                  5 * 4096},
        SoundCase{"SameKeyAndIdTwice",
                  {{0x88, kIdA, "first", Image(17, 5)}, {0x88, kIdA, "second", Image(18, 6)}},
                  0},
        SoundCase{"FullLengthName", {{0x16, kIdB, std::string(64, 'N'), Image(2, 7)}}, 0},
        SoundCase{"MostEntriesACountHolds", ManySmallEntries(255), 0}),
    [](const testing::TestParamInfo<SoundCase>& info) { return info.param.name; });

TEST(ParsePackage, ZeroLengthImagePointsAtTheNextEntry) {
    const ExactBuffer package(Pack({{0x88, kIdA, "empty", {}}, {0x85, kIdB, "next", Image(9, 2)}}));
    std::vector<FwPackageEntry> entries;
    ASSERT_TRUE(ParsePackage(package.Span(), entries));
    ASSERT_EQ(entries.size(), 2u);
    // A zero-length image points where its bytes would begin, which is the next entry's key byte.
    EXPECT_EQ(entries[0].image, package.Data() + 17 + 73);
    EXPECT_EQ(*entries[0].image, 0x85);  // the next entry's key
}

TEST(ParsePackage, HeaderBytesChangeNothing) {
    const std::vector<TestEntry> packed{{0x88, kIdA, "x", Image(40, 8)}};
    // The header bytes carry no meaning to the parser, so zero, alternating and all-ones headers
    // parse alike.
    for (uint8_t header : {0x00, 0x5A, 0xFF}) {
        SCOPED_TRACE(header);
        const ExactBuffer package(Pack(packed, 0, header));
        std::vector<FwPackageEntry> entries;
        ASSERT_TRUE(ParsePackage(package.Span(), entries));
        ExpectEntries(entries, packed, package.Data());
    }
}

TEST(ParsePackage, AppendsAfterWhatTheListHeld) {
    const ExactBuffer package(Pack({{0x88, kIdA, "x", Image(4, 9)}}));
    // The prefilled entry shows that ParsePackage appends rather than clearing the vector.
    std::vector<FwPackageEntry> entries(1);
    entries[0].key = 0x42;
    ASSERT_TRUE(ParsePackage(package.Span(), entries));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].key, 0x42);
    EXPECT_EQ(entries[1].key, 0x88);
}

// --- damaged packages ---

std::vector<uint8_t> WithLength(std::vector<uint8_t> package, size_t entryAt, uint32_t length) {
    // The length field starts 5 bytes into an entry, after the key and the 4-byte id.
    for (int i = 0; i < 4; ++i) package[entryAt + 5 + i] = static_cast<uint8_t>(length >> (8 * i));
    return package;
}

std::vector<uint8_t> Truncated(std::vector<uint8_t> package, size_t missing) {
    package.resize(package.size() - missing);
    return package;
}

std::vector<uint8_t> WithCount(std::vector<uint8_t> package, uint8_t count) {
    package[16] = count;
    return package;
}

struct DamagedCase {
    const char* name;
    std::vector<uint8_t> bytes;
    PackageFault::Kind kind;
    size_t entry;
};

class DamagedPackage : public testing::TestWithParam<DamagedCase> {};

// The key 0x42 entry shows that a rejected parse leaves the vector exactly as it was. The fault
// gives the kind and the zero-based entry where parsing stopped.
TEST_P(DamagedPackage, IsRejectedWholeWithoutReadingPastTheEnd) {
    const DamagedCase& c = GetParam();
    const ExactBuffer package(c.bytes);
    std::vector<FwPackageEntry> entries(1);
    entries[0].key = 0x42;
    PackageFault fault;
    EXPECT_FALSE(ParsePackage(package.Span(), entries, &fault));
    ASSERT_EQ(entries.size(), 1u) << "a damaged package must add no entries";
    EXPECT_EQ(entries[0].key, 0x42);
    EXPECT_EQ(fault.kind, c.kind);
    EXPECT_EQ(fault.entry, c.entry);
}

// Two entries with 100 and 50 image bytes, filling the package exactly. A count of 3 or 0xFF
// therefore finds entry 2's header missing right at the end.
const std::vector<uint8_t> kTwoEntries =
    Pack({{0x88, kIdA, "a", Image(100, 1)}, {0x88, kIdB, "b", Image(50, 2)}});
// The second entry starts at 17 + 73 + 100 = 190, and the package is 190 + 73 + 50 = 313 bytes.
const size_t kSecondEntryAt = 17 + 73 + 100;

// Sixteen bytes lack the count byte at offset 16. Pack({}) is 17 bytes, so a count of 1 finds no
// entry header. A length of 224 would run the first image from 90 to 314, one byte past the end.
// 73 plus 0xFFFFFFFF − 72 is exactly 2^32, so an end computed in 32 bits would fall back on the
// entry's own start.
INSTANTIATE_TEST_SUITE_P(
    Packages, DamagedPackage,
    testing::Values(
        DamagedCase{"Empty", {}, PackageFault::Kind::kNoCount, 0},
        DamagedCase{"HeaderWithoutCount", std::vector<uint8_t>(16, 0), PackageFault::Kind::kNoCount,
                    0},
        DamagedCase{"CountWithoutEntries", WithCount(Pack({}), 1), PackageFault::Kind::kEntryHeader,
                    0},
        DamagedCase{"EntryHeaderCutShort", Truncated(Pack({{0x88, kIdA, "a", {}}}), 1),
                    PackageFault::Kind::kEntryHeader, 0},
        DamagedCase{"ImageOneByteShort", Truncated(kTwoEntries, 1), PackageFault::Kind::kImage, 1},
        DamagedCase{"CountBeyondTheEntries", WithCount(kTwoEntries, 3),
                    PackageFault::Kind::kEntryHeader, 2},
        DamagedCase{"CountOfAllOnes", WithCount(kTwoEntries, 0xFF),
                    PackageFault::Kind::kEntryHeader, 2},
        DamagedCase{"FirstLengthPastTheEnd", WithLength(kTwoEntries, 17, 100 + 73 + 50 + 1),
                    PackageFault::Kind::kImage, 0},
        DamagedCase{"SecondLengthPastTheEnd", WithLength(kTwoEntries, kSecondEntryAt, 51),
                    PackageFault::Kind::kImage, 1},
        DamagedCase{"LengthOfAllOnes", WithLength(kTwoEntries, 17, 0xFFFFFFFFu),
                    PackageFault::Kind::kImage, 0},
        DamagedCase{"LengthWrappingTheOffset",
                    WithLength(kTwoEntries, kSecondEntryAt, 0xFFFFFFFFu - 72),
                    PackageFault::Kind::kImage, 1}),
    [](const testing::TestParamInfo<DamagedCase>& info) { return info.param.name; });

// The package is 17 + 78 + 73 + 93 = 261 bytes. Every prefix from 0 to 260 bytes lacks part of a
// header or image that the count of 3 promises. That includes the 168-byte prefix ending right
// after the zero-length entry.
TEST(ParsePackage, EveryTruncationOfASoundPackageIsRejected) {
    const std::vector<uint8_t> whole = Pack(
        {{0x88, kIdA, "a", Image(5, 1)}, {0x88, kIdA, "b", {}}, {0x92, kIdB, "c", Image(20, 2)}});
    for (size_t size = 0; size < whole.size(); ++size) {
        const ExactBuffer prefix(std::vector<uint8_t>(whole.begin(), whole.begin() + size));
        std::vector<FwPackageEntry> entries;
        EXPECT_FALSE(ParsePackage(prefix.Span(), entries)) << "size " << size;
        EXPECT_TRUE(entries.empty()) << "size " << size;
    }
    const ExactBuffer full(whole);
    std::vector<FwPackageEntry> entries;
    EXPECT_TRUE(ParsePackage(full.Span(), entries));
    EXPECT_EQ(entries.size(), 3u);
}

// Random damage to the count, the lengths or anything else: whatever the
// parser accepts lies wholly inside the package, entry after entry.
TEST(ParsePackage, AcceptedEntriesAlwaysLieInsideThePackage) {
    // Three entries and 20 filler bytes make 301 in all. Of the 0 to 39 bytes cut, up to 20 remove
    // only filler, while longer cuts reach into the last image.
    const std::vector<uint8_t> sound = Pack({{0x88, kIdA, "a", Image(30, 1)},
                                             {0x85, kIdB, "b", Image(3, 2)},
                                             {0x92, kIdA, "c", Image(12, 3)}},
                                            20);
    // A fixed seed, so every run builds the same 3000 packages and a failure repeats.
    std::mt19937 random(20241128);
    // Offset 16 is the count. 22, 125 and 201 are the low bytes of the first, second and third
    // lengths, and 126 is the second length's next byte.
    const std::array<size_t, 5> hotSpots{16, 17 + 5, 17 + 73 + 30 + 5, 17 + 73 + 30 + 73 + 3 + 5,
                                         17 + 73 + 30 + 5 + 1};
    size_t accepted = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> bytes = sound;
        // Removes 0 to 39 bytes from the end of the package.
        bytes.resize(bytes.size() - random() % 40);
        for (unsigned k = 0, n = 1 + random() % 3; k < n; ++k) {
            // Half of the changes land on a hot spot. An offset beyond a truncated package is
            // skipped.
            const size_t at =
                (random() % 2) ? hotSpots[random() % hotSpots.size()] : random() % bytes.size();
            if (at < bytes.size()) bytes[at] = static_cast<uint8_t>(random());
        }
        const ExactBuffer package(bytes);
        std::vector<FwPackageEntry> entries;
        if (!ParsePackage(package.Span(), entries)) {
            EXPECT_TRUE(entries.empty());
            continue;
        }
        ++accepted;
        // An accepted package has as many entries as its count byte says. Each image starts 73
        // bytes after the previous one ends and ends no later than the package does.
        ASSERT_EQ(entries.size(), bytes[16]);
        const uint8_t* next = package.Data() + 17;
        const uint8_t* end = package.Data() + bytes.size();
        for (const auto& e : entries) {
            ASSERT_EQ(e.image, next + 73);
            ASSERT_LE(e.length, static_cast<size_t>(end - e.image));
            next = e.image + e.length;
        }
    }
    // Guards against damage so heavy that the checks on accepted packages never run.
    EXPECT_GT(accepted, 0u) << "the damage should leave some packages sound";
}

// --- loading the package resource ---

struct Resource {
    std::vector<uint8_t> bytes;
    // EmbeddedResource takes the type before the name, so Entry(134) changes only the id.
    platform::EmbeddedResource Entry(platform::ResourceName name = kFwResourceId,
                                     platform::ResourceName type = kFwResourceType) const {
        return {type, name, bytes.data(), bytes.data() + bytes.size()};
    }
};

// The state LoadPackageResource must leave after any failure.
bool IsEmpty(const FwPackage& package) {
    return package.data == nullptr && package.size == 0 && package.entries.empty();
}

class LoadPackage : public testing::Test {
  protected:
    const std::vector<TestEntry> packed_{{0x88, kIdA, "first", Image(1000, 1)},
                                         {0x85, kIdB, "second", Image(10, 2)}};
    // The 64 trailing zero bytes parse as filler.
    const Resource sound_{Pack(packed_, 64)};

    // Loads a sound package first, so each test also shows that what a
    // failed load leaves behind is an empty package, not the earlier one.
    void LoadSoundFirst() {
        const platform::EmbeddedResource table[] = {sound_.Entry()};
        const platform::ResourceModule module(table);
        ASSERT_EQ(LoadPackageResource(package_, &module), 0);
        ASSERT_EQ(package_.entries.size(), 2u);
    }

    FwPackage package_;
};

TEST_F(LoadPackage, CopiesAndParsesTheResource) {
    // The entry with id 134 comes first and must be passed over for the one with the package's id.
    const platform::EmbeddedResource table[] = {sound_.Entry(134), sound_.Entry()};
    const platform::ResourceModule module(table);
    ASSERT_EQ(LoadPackageResource(package_, &module), 0);
    ASSERT_EQ(package_.size, sound_.bytes.size());
    EXPECT_NE(package_.data.get(), sound_.bytes.data()) << "the package must be a copy";
    EXPECT_TRUE(std::equal(sound_.bytes.begin(), sound_.bytes.end(), package_.data.get()));
    // The entries point into the copy, not into the resource.
    ExpectEntries(package_.entries, packed_, package_.data.get());
}

TEST_F(LoadPackage, ReloadingReplacesTheEntries) {
    LoadSoundFirst();
    const std::vector<TestEntry> other{{0x92, kIdB, "only", Image(5, 9)}};
    const Resource resource{Pack(other)};
    const platform::EmbeddedResource table[] = {resource.Entry()};
    const platform::ResourceModule module(table);
    // Unlike ParsePackage, a reload replaces the entries instead of appending to them, so only the
    // one new entry remains.
    ASSERT_EQ(LoadPackageResource(package_, &module), 0);
    ExpectEntries(package_.entries, other, package_.data.get());
}

struct LoadFailureCase {
    const char* name;
    std::vector<platform::EmbeddedResource> table;
};

// kDamaged is copied from kSound when initialised, so kSound must stay defined above it. Both last
// the whole run because the tables point into their bytes.
const Resource kSound{Pack({{0x88, kIdA, "a", Image(8, 1)}})};
const Resource kDamaged{Truncated(kSound.bytes, 1)};
const Resource kEmpty{};

class LoadPackageFailure : public LoadPackage,
                           public testing::WithParamInterface<LoadFailureCase> {};

TEST_P(LoadPackageFailure, ReportsMessage107AndLeavesNoPackage) {
    LoadSoundFirst();
    const platform::ResourceModule module(GetParam().table);
    EXPECT_EQ(LoadPackageResource(package_, &module), kMsgFwResourceFailed);
    EXPECT_TRUE(IsEmpty(package_));
}

// Each of these fails: no resources, a matching id under another text type or a numbered type, a
// resource without bytes, a zero-size resource, and a package one byte short.
INSTANTIATE_TEST_SUITE_P(
    Resources, LoadPackageFailure,
    testing::Values(LoadFailureCase{"NoResources", {}},
                    LoadFailureCase{"OtherId", {kSound.Entry(134)}},
                    LoadFailureCase{"OtherTextType", {kSound.Entry(kFwResourceId, u"FX")}},
                    LoadFailureCase{"NumberedType", {kSound.Entry(kFwResourceId, uint16_t{10})}},
                    LoadFailureCase{"CannotBeLoaded",
                                    {{kFwResourceType, kFwResourceId, nullptr, nullptr}}},
                    LoadFailureCase{"SizeZero", {kEmpty.Entry()}},
                    LoadFailureCase{"DamagedPackage", {kDamaged.Entry()}}),
    [](const testing::TestParamInfo<LoadFailureCase>& info) { return info.param.name; });

TEST_F(LoadPackage, AllocationFailureReportsMessage108) {
    LoadSoundFirst();
    // Static, so the allocator lambda can record the size without a capture.
    static size_t requested;
    requested = 0;
    const platform::EmbeddedResource table[] = {sound_.Entry()};
    const platform::ResourceModule module(table);
    const PackageAllocator failing = [](size_t size) {
        requested = size;
        return std::unique_ptr<uint8_t[]>();
    };
    EXPECT_EQ(LoadPackageResource(package_, &module, failing), kMsgAllocFailed);
    EXPECT_EQ(requested, sound_.bytes.size()) << "the copy is exactly the resource's size";
    EXPECT_TRUE(IsEmpty(package_));
}

// --- the resource stand-in ---

TEST(Resource, TextNamesIgnoreCaseAndNeverMatchNumbers) {
    const Resource r{Pack({})};
    const platform::EmbeddedResource table[] = {r.Entry(7, u"Fw"), r.Entry(u"LOGO", 3)};
    const platform::ResourceModule module(table);
    // Text names match regardless of case.
    EXPECT_EQ(platform::FindResourceW(&module, 7, u"fW"), &table[0]);
    EXPECT_EQ(platform::FindResourceW(&module, u"logo", 3), &table[1]);
    EXPECT_EQ(platform::FindResourceW(&module, 7, u"FWX"), nullptr);
    // The text "7" never matches the number 7, nor "3" the number 3.
    EXPECT_EQ(platform::FindResourceW(&module, u"7", u"FW"), nullptr);
    EXPECT_EQ(platform::FindResourceW(&module, u"LOGO", u"3"), nullptr);
}

// This program links the build's package resource, as the application does.
TEST(EmbeddedPackage, IsFoundByTypeAndIdWithTheFileBytes) {
    // Reads the file named by QUILLON_EMBEDDED_PACKAGE so the resource can be compared with it
    // byte for byte.
    const std::vector<uint8_t> file = quillon_test::ReadBytes(QUILLON_EMBEDDED_PACKAGE);
    ASSERT_FALSE(file.empty()) << "cannot read " << QUILLON_EMBEDDED_PACKAGE;

    // A null name gives this program's own module.
    const platform::HMODULE self = platform::GetModuleHandleW(nullptr);
    ASSERT_NE(self, nullptr);
    const platform::HRSRC found = platform::FindResourceW(self, 133, u"FW");
    ASSERT_NE(found, nullptr);
    const auto* bytes =
        static_cast<const uint8_t*>(platform::LockResource(platform::LoadResource(self, found)));
    ASSERT_NE(bytes, nullptr);
    ASSERT_EQ(platform::SizeofResource(self, found), file.size());
    EXPECT_TRUE(std::equal(file.begin(), file.end(), bytes));

    // Only type "FW" with id 133 is present; another id, type or module name finds nothing.
    EXPECT_EQ(platform::FindResourceW(self, 134, u"FW"), nullptr);
    EXPECT_EQ(platform::FindResourceW(self, 133, u"RCDATA"), nullptr);
    EXPECT_EQ(platform::FindResourceW(self, 133, uint16_t{10}), nullptr);
    EXPECT_EQ(platform::GetModuleHandleW(u"other.dll"), nullptr);
}

TEST(EmbeddedPackage, LoadsIntoTheSameEntriesAsTheFile) {
    const std::vector<uint8_t> file = quillon_test::ReadBytes(QUILLON_EMBEDDED_PACKAGE);
    std::vector<FwPackageEntry> fromFile;
    ASSERT_TRUE(ParsePackage(file, fromFile));

    FwPackage package;
    // Without a module argument, the load uses this program's own resource.
    ASSERT_EQ(LoadPackageResource(package), 0);
    ASSERT_EQ(package.entries.size(), fromFile.size());
    // Image pointers differ between the two sides, so entries are compared by key, id, length and
    // image bytes.
    for (size_t i = 0; i < fromFile.size(); ++i) {
        EXPECT_EQ(package.entries[i].key, fromFile[i].key);
        EXPECT_EQ(0, std::memcmp(package.entries[i].firmwareId, fromFile[i].firmwareId, 4));
        ASSERT_EQ(package.entries[i].length, fromFile[i].length);
        EXPECT_EQ(0, std::memcmp(package.entries[i].image, fromFile[i].image, fromFile[i].length));
    }
}

}  // namespace
}  // namespace quillon
