#include "platform/drawing/png_encoding.h"

#include <QBuffer>
#include <QImageWriter>
#include <QList>
#include <array>
#include <cstdint>

namespace {

// Qt's PNG compression scale runs 0 to 100 in steps of ten zlib levels: 15 is level 1.
constexpr int kPngCompression = 15;
constexpr int kMaxPaletteColours = 256;

// Colour to palette index: open addressing over four times the palette's size, so that a
// lookup rarely probes twice.
class PaletteIndex {
public:
    PaletteIndex() { slots_.fill(kEmpty); }

    // The colour's index, added when new; -1 once a 257th colour turns up.
    int IndexOf(QRgb colour, QList<QRgb>* palette) {
        std::uint32_t slot = (colour * 2654435761U) >> (32 - kSlotBits);
        while (slots_[slot] != kEmpty) {
            if (colours_[slot] == colour) {
                return slots_[slot];
            }
            slot = (slot + 1) & (kSlots - 1);
        }
        if (palette->size() == kMaxPaletteColours) {
            return -1;
        }
        slots_[slot] = static_cast<std::int16_t>(palette->size());
        colours_[slot] = colour;
        palette->append(colour);
        return slots_[slot];
    }

private:
    static constexpr int kSlotBits = 10;
    static constexpr std::uint32_t kSlots = 1U << kSlotBits;
    static constexpr std::int16_t kEmpty = -1;
    std::array<std::int16_t, kSlots> slots_{};
    std::array<QRgb, kSlots> colours_{};
};

}  // namespace

QImage ToExactIndexed8(const QImage& image) {
    if (image.format() != QImage::Format_RGB32) {
        return {};
    }
    QImage indexed(image.size(), QImage::Format_Indexed8);
    if (indexed.isNull()) {
        return {};
    }
    QList<QRgb> palette;
    PaletteIndex lookup;
    const int width = image.width();
    const int height = image.height();
    for (int y = 0; y < height; ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        uchar* out = indexed.scanLine(y);
        // Runs of one colour are the rule: look up only where the colour changes.
        // Format_RGB32 keeps 0xFF in the unused byte; the palette says so too.
        QRgb run = in[0];
        int runIndex = lookup.IndexOf(run | 0xFF000000U, &palette);
        if (runIndex < 0) {
            return {};
        }
        for (int x = 0; x < width; ++x) {
            if (in[x] != run) {
                run = in[x];
                runIndex = lookup.IndexOf(run | 0xFF000000U, &palette);
                if (runIndex < 0) {
                    return {};
                }
            }
            out[x] = static_cast<uchar>(runIndex);
        }
    }
    indexed.setColorTable(palette);
    return indexed;
}

bool EncodePng(const QImage& image, QByteArray* png, std::string* reason) {
    const QImage indexed = ToExactIndexed8(image);
    QBuffer buffer(png);
    buffer.open(QIODevice::WriteOnly | QIODevice::Append);
    QImageWriter writer(&buffer, "png");
    writer.setCompression(kPngCompression);
    if (!writer.write(indexed.isNull() ? image : indexed)) {
        *reason = "cannot encode the PNG: " + writer.errorString().toStdString();
        return false;
    }
    return true;
}
