#pragma once
// Reads back a PDF with the poppler tools: words with their boxes (pdftotext
// -bbox), page sizes, a page as an image (pdftoppm), and QR codes (zbarimg).

#include <QImage>
#include <QString>
#include <QStringList>

#include <vector>

namespace pdfprobe {

struct Word {
  QString text;
  double xMin = 0, yMin = 0, xMax = 0, yMax = 0;  // points from the page's top-left corner
};

struct Page {
  double width = 0, height = 0;  // points
  std::vector<Word> words;

  // Words line by line, left to right, joined by single spaces.
  QString text() const;
  // The first word equal to text; null when there is none.
  const Word* find(const QString& text) const;
  int count(const QString& text) const;
};

// Every page of the PDF; empty when it cannot be read.
std::vector<Page> read(const QString& pdfPath);

struct Image {
  int page = 0;
  int width = 0, height = 0;  // pixels of the embedded image
  QString encoding;           // "image" (lossless), "jpeg", ...
  bool interpolated = false;  // the reader is asked to smooth it
  int bitsPerComponent = 0;
};

// The images placed on the pages (pdfimages -list).
std::vector<Image> images(const QString& pdfPath);

// The page (from 1) rendered at dpi.
QImage raster(const QString& pdfPath, int page, int dpi);

// The QR codes zbarimg finds in the image, one text per code.
QStringList decodeQr(const QImage& image);
// The same for a picture file.
QStringList decodeQrFile(const QString& path);

// Points per template pixel (96 dpi).
constexpr double kPtPerPx = 72.0 / 96.0;

}  // namespace pdfprobe
