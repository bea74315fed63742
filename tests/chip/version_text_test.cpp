// The version text on bytes alone, built over a buffer that held something before.
#include "chip/version_text.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace quillon {
namespace {

std::array<uint8_t, kVersionFieldLength> Field(const char (&text)[kVersionFieldLength + 1]) {
    std::array<uint8_t, kVersionFieldLength> field;
    std::copy_n(text, kVersionFieldLength, field.begin());
    return field;
}

std::string Text(const std::array<uint8_t, kVersionTextSize>& text) {
    return std::string(text.begin(), text.end());
}

TEST(VersionText, OverwritesTheWholeBufferInEachForm) {
    const std::array<uint8_t, kCodeVersionLength> code{'1', '2', '-', '4', 'A'};
    const auto customer = Field("X-Y\0------");
    const auto cusVer = Field("----------");
    const auto dayVer = Field("23-1021530");
    const VersionFieldBytes fields{code, customer, cusVer, dayVer};
    struct Case {
        VersionTextForm form;
        std::string text;
    };
    using namespace std::string_literals;
    const Case cases[] = {
        {VersionTextForm::kRaw, "12-4A----------X-Y\0------23-1021530"s},
        // Padding goes from CusVer and Customer only, NUL stays; the code
        // version and DayVer keep their dashes.
        {VersionTextForm::kFormatted, "12-4--A-V23-102_15_30-XY\0"s},
        {VersionTextForm::kFormattedShort, "12-4--V23-102_15_30-XY\0"s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.form));
        std::array<uint8_t, kVersionTextSize> text;
        text.fill(0xEE);
        BuildVersionText(fields, c.form, text);
        EXPECT_EQ(Text(text), c.text + std::string(kVersionTextSize - c.text.size(), '\0'));
    }
}

}  // namespace
}  // namespace quillon
