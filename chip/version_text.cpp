/*
 * Builds the 56-byte version text in place. BuildVersionText zeroes the buffer, copies the 5-byte
 * code version to its front, then has the raw or formatted builder append from offset 5 through a
 * TextWriter's single cursor.
 */
#include "chip/version_text.h"

#include <algorithm>

namespace quillon {

namespace {

using Field = std::span<const uint8_t, kVersionFieldLength>;

class TextWriter {
  public:
    TextWriter(std::span<uint8_t, kVersionTextSize> text, size_t pos) : text_(text), pos_(pos) {}
    // Put does not check pos_; the fixed field lengths keep it inside 56 bytes. Raw writes 35
    // bytes, and formatted writes at most 5 + 10 + 2 + 2 + 6 + 1 + 2 + 1 + 2 + 1 + 10 = 42.
    void Put(uint8_t byte) { text_[pos_++] = byte; }
    void Put(std::span<const uint8_t> bytes) {
        for (uint8_t b : bytes) Put(b);
    }
    // The firmware pads its text fields with '-'; the formatted text drops the padding.
    void PutWithoutPadding(Field field) {
        for (uint8_t b : field)
            if (b != '-') Put(b);
    }

  private:
    std::span<uint8_t, kVersionTextSize> text_;
    size_t pos_;
};

void BuildRawText(const VersionFieldBytes& f, std::span<uint8_t, kVersionTextSize> text) {
    TextWriter out(text, kCodeVersionLength);
    for (Field field : {f.cusVer, f.customer, f.dayVer}) out.Put(field);
}

void BuildFormattedText(const VersionFieldBytes& f, bool withVariant,
                        std::span<uint8_t, kVersionTextSize> text) {
    // The fifth code character must be saved before index 4 becomes '-', because it reappears
    // after CusVer. For example, 1234A with CusVer ABC gives 1234-ABC-A.
    const uint8_t variant = text[4];
    text[4] = '-';
    TextWriter out(text, kCodeVersionLength);
    out.PutWithoutPadding(f.cusVer);
    if (withVariant) {
        out.Put('-');
        out.Put(variant);
    }
    out.Put('-');
    out.Put('V');
    // DayVer 2301021530 splits 6/2/2 into V230102_15_30.
    out.Put(f.dayVer.subspan<0, 6>());
    out.Put('_');
    out.Put(f.dayVer.subspan<6, 2>());
    out.Put('_');
    out.Put(f.dayVer.subspan<8, 2>());
    out.Put('-');
    out.PutWithoutPadding(f.customer);
}

}  // namespace

void BuildVersionText(const VersionFieldBytes& fields, VersionTextForm form,
                      std::span<uint8_t, kVersionTextSize> text) {
    std::fill(text.begin(), text.end(), 0);
    std::copy(fields.codeVer.begin(), fields.codeVer.end(), text.begin());
    switch (form) {
        case VersionTextForm::kRaw:
            BuildRawText(fields, text);
            break;
        case VersionTextForm::kFormatted:
            BuildFormattedText(fields, true, text);
            break;
        case VersionTextForm::kFormattedShort:
            BuildFormattedText(fields, false, text);
            break;
    }
}

}  // namespace quillon
