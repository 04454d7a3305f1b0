#pragma once

#include <QByteArray>
#include <QImage>
#include <string>

// PNG files of drawn pictures, quick to make and exact. A chart is black on white with the
// greys of smoothed text: a few hundred colours at most, which a palette holds at one byte a
// pixel instead of three, and which the fastest zlib level squeezes about as well as the
// default (long runs of white).

// The image as an 8-bit indexed image with exactly its colours, in order of first
// appearance; a null image when it has more than 256, or is not Format_RGB32.
QImage ToExactIndexed8(const QImage& image);

// Appends image as PNG to *png; the PNG reads back with the same colour at every pixel.
// False with the reason when Qt's writer fails.
bool EncodePng(const QImage& image, QByteArray* png, std::string* reason);
