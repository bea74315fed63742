// What a firmware in the flash says about itself, on bytes alone: the layout
// rule a ROM identification selects, the layout read from a sector table, and
// the version text built from the version fields.
//
// Input: [0..7] ROM identification (code, version, byte 6, byte 7), [8..42]
// the version fields as read (code version 5, Customer 10, CusVer 10, DayVer
// 10), then the bytes read at the sector table. Each input builds the text in
// all three forms.
//
// What holds for any input: the rule is settled (no rule that still depends
// on byte 6); a fixed layout needs no table, a table layout exactly 32 or 43
// bytes, and what lies past them changes nothing; a table whose first four
// bytes read erased is no firmware; a table layout's length and CRC start are
// the table's fields. The raw text is the fields as given, then zeros; the
// formatted texts begin with the code version's first four characters and '-',
// fit in 42 bytes, and differ only by the '-' and fifth code character that the
// shorter form leaves out.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "chip/firmware_layout.h"
#include "chip/version_text.h"

namespace {

using namespace quillon;

constexpr size_t kRom = 8;
constexpr size_t kFields = kCodeVersionLength + 3 * kVersionFieldLength;
constexpr size_t kHeader = kRom + kFields;
constexpr uint8_t kUntouched = 0xEE;

void Check(bool holds) {
    if (!holds) std::abort();
}

uint32_t BigEndian32(std::span<const uint8_t> b, size_t at) {
    return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
           static_cast<uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

bool SameResult(const LayoutResult& a, const LayoutResult& b) {
    return a.found == b.found && (a.found != LayoutFound::kLayout ||
                                  (a.layout.start == b.layout.start &&
                                   a.layout.end == b.layout.end && a.layout.crc == b.layout.crc));
}

void CheckTableLayout(FirmwareLayout rule, std::span<const uint8_t> table,
                      const LayoutResult& got) {
    const size_t length = SectorTableLength(rule);
    Check(length == (rule == FirmwareLayout::kShortSectorTable ? 32u : 43u));
    if (table.size() < length) {
        Check(got.found == LayoutFound::kNone);
        return;
    }
    Check(SameResult(got, LayoutFrom(rule, table.first(length))));
    if (ReadsErased(table.first(kSectorTableSignature))) {
        Check(got.found == LayoutFound::kNoFirmware);
        return;
    }
    Check(got.found == LayoutFound::kLayout);
    const FlashLayout& l = got.layout;
    if (rule == FirmwareLayout::kShortSectorTable) {
        Check(l.start % 256 == 0 && l.end - l.start == table[9] * 256u &&
              l.crc == table[14] * 256u);
    } else {
        Check(l.end - l.start == BigEndian32(table, 19) && l.crc == BigEndian32(table, 39));
    }
}

void CheckLayout(std::span<const uint8_t> rom, std::span<const uint8_t> table) {
    const FirmwareLayout rule = LayoutRuleFor(rom);
    Check(rule != FirmwareLayout::kLongSectorTableIfMarked &&
          rule != FirmwareLayout::kFixedC000OrLongByMarker);
    const LayoutResult got = LayoutFrom(rule, table);
    switch (rule) {
        case FirmwareLayout::kShortSectorTable:
        case FirmwareLayout::kLongSectorTable:
            CheckTableLayout(rule, table, got);
            return;
        case FirmwareLayout::kUnsupported:
            Check(SectorTableLength(rule) == 0 && got.found == LayoutFound::kNone);
            return;
        default:
            Check(SectorTableLength(rule) == 0 && got.found == LayoutFound::kLayout);
            Check(got.layout.start < got.layout.end);
            Check(SameResult(got, LayoutFrom(rule, {})));
            return;
    }
}

using Text = std::array<uint8_t, kVersionTextSize>;

Text Build(const VersionFieldBytes& fields, VersionTextForm form) {
    Text text;
    text.fill(kUntouched);
    BuildVersionText(fields, form, text);
    return text;
}

bool ZerosFrom(const Text& text, size_t at) {
    return std::all_of(text.begin() + static_cast<long>(at), text.end(),
                       [](uint8_t b) { return b == 0; });
}

void CheckVersionText(const VersionFieldBytes& f) {
    const Text raw = Build(f, VersionTextForm::kRaw);
    Check(std::equal(f.codeVer.begin(), f.codeVer.end(), raw.begin()));
    Check(std::equal(f.cusVer.begin(), f.cusVer.end(), raw.begin() + 5));
    Check(std::equal(f.customer.begin(), f.customer.end(), raw.begin() + 15));
    Check(std::equal(f.dayVer.begin(), f.dayVer.end(), raw.begin() + 25));
    Check(ZerosFrom(raw, 35));

    const Text full = Build(f, VersionTextForm::kFormatted);
    const Text shortened = Build(f, VersionTextForm::kFormattedShort);
    for (const Text* text : {&full, &shortened}) {
        Check(std::equal(f.codeVer.begin(), f.codeVer.begin() + 4, text->begin()));
        Check((*text)[4] == '-');
        Check(ZerosFrom(*text, 42));
    }
    // Where CusVer ends in the text, the full form has '-' and the fifth character.
    const auto kept = static_cast<size_t>(
        std::count_if(f.cusVer.begin(), f.cusVer.end(), [](uint8_t b) { return b != '-'; }));
    const size_t at = kCodeVersionLength + kept;
    Check(full[at] == '-' && full[at + 1] == f.codeVer[4]);
    Check(std::equal(full.begin(), full.begin() + static_cast<long>(at), shortened.begin()));
    Check(std::equal(full.begin() + static_cast<long>(at) + 2, full.end() - 2,
                     shortened.begin() + static_cast<long>(at)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kHeader) return 0;
    const std::span<const uint8_t> in(data, size);
    CheckLayout(in.first(kRom), in.subspan(kHeader));

    const std::span<const uint8_t> fields = in.subspan(kRom, kFields);
    const VersionFieldBytes f{
        fields.subspan<0, kCodeVersionLength>(), fields.subspan<5, kVersionFieldLength>(),
        fields.subspan<15, kVersionFieldLength>(), fields.subspan<25, kVersionFieldLength>()};
    CheckVersionText(f);
    return 0;
}
