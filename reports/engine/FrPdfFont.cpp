/*
 * Reads a TrueType face's tables from a QRawFont and builds small TrueType fonts holding only
 * chosen glyphs, for embedding in a PDF. of() caches one parsed face per family, style name,
 * weight and style, under a mutex shared by all threads. read() checks the tables and takes
 * metrics scaled to 1000 units per em. subset() copies outlines without instructions, renumbers
 * composite parts, writes a cmap, and rebuilds the table directory and checksums. Reads and writes
 * outside a table yield 0 or do nothing, so a truncated table gives zeros rather than a crash.
 */
#include "reports/engine/FrPdfFont.h"

#include <QHash>
#include <QtEndian>

#include <algorithm>
#include <mutex>

namespace fr::detail {

namespace {

// Big-endian read; an out-of-range offset gives 0.
quint16 u16(const QByteArray& t, qsizetype at) {
  if (at < 0 || at + 2 > t.size()) return 0;
  return quint16(uchar(t.at(at)) << 8 | uchar(t.at(at + 1)));
}
qint16 s16(const QByteArray& t, qsizetype at) { return qint16(u16(t, at)); }
quint32 u32(const QByteArray& t, qsizetype at) { return quint32(u16(t, at)) << 16 | u16(t, at + 2); }
void put16(QByteArray& t, qsizetype at, quint16 v) {
  if (at >= 0 && at + 2 <= t.size()) qToBigEndian<quint16>(v, t.data() + at);
}
void append16(QByteArray& t, quint16 v) {
  char b[2];
  qToBigEndian<quint16>(v, b);
  t.append(b, 2);
}
void append32(QByteArray& t, quint32 v) {
  char b[4];
  qToBigEndian<quint32>(v, b);
  t.append(b, 4);
}

// Table checksum: the sum of big-endian 32-bit words, with the last word zero-padded, wrapping on
// overflow; bytes 01 02 03 04 05 give 0x01020304 + 0x05000000.
quint32 checksum(const QByteArray& t) {
  quint32 sum = 0;
  for (qsizetype i = 0; i < t.size(); ++i) sum += quint32(uchar(t.at(i))) << (24 - 8 * (i % 4));
  return sum;
}

// Keeps printable ASCII other than space and the PDF delimiters; char is signed here, so bytes of
// 128 and up are negative and dropped.
QByteArray plainName(const QByteArray& name) {
  QByteArray clean;
  for (char c : name)
    if (c > 32 && c < 127 && !QByteArray("()<>[]{}/%#").contains(c)) clean += c;
  return clean;
}

// The PostScript name (name 6) from the name table; only the characters a PDF name may hold plainly.
QByteArray postscriptNameOf(const QByteArray& name) {
  // Name table: the record count is at 2 and the string storage offset at 4; 12-byte records start
  // at 6, holding platform, name ID at +6, length at +8 and offset at +10.
  const int count = u16(name, 2);
  const int strings = u16(name, 4);
  QByteArray found;
  for (int i = 0; i < count && found.isEmpty(); ++i) {
    const qsizetype rec = 6 + 12 * i;
    const int platform = u16(name, rec), id = u16(name, rec + 6);
    const int length = u16(name, rec + 8), offset = u16(name, rec + 10);
    if (id != 6 || strings + offset + length > name.size()) continue;
    const QByteArray raw = name.mid(strings + offset, length);
    if (platform == 3 || platform == 0) {
      // Platforms 0 and 3 hold UTF-16BE; every second byte is the low byte of each unit, which for
      // ASCII is the character.
      for (qsizetype k = 1; k < raw.size(); k += 2) found += raw[k];
    } else if (platform == 1) {
      found = raw;
    }
  }
  return plainName(found);
}

}  // namespace

std::shared_ptr<const TrueTypeFace> TrueTypeFace::of(const QRawFont& font) {
  // Qt's last resort for a character no installed font has is a face of no
  // file and no tables, that even fails to give its family name.
  if (!font.isValid() || font.fontTable("head").isEmpty()) return nullptr;
  // Null results are cached too, so a face that fails to parse is not read again.
  static std::mutex mutex;
  static QHash<QString, std::shared_ptr<const TrueTypeFace>> faces;
  const QString key = font.familyName() + QLatin1Char('|') + font.styleName() + QLatin1Char('|') +
                      QString::number(font.weight()) + QLatin1Char('|') + QString::number(int(font.style()));
  std::lock_guard<std::mutex> lock(mutex);
  const auto it = faces.constFind(key);
  if (it != faces.constEnd()) return *it;
  // read() runs under the lock, so a second thread asking for the same face waits instead of
  // reading it twice.
  auto face = read(font);
  faces.insert(key, face);
  return face;
}

std::shared_ptr<const TrueTypeFace> TrueTypeFace::read(const QRawFont& font) {
  auto f = std::make_shared<TrueTypeFace>();
  f->head_ = font.fontTable("head");
  f->hhea_ = font.fontTable("hhea");
  f->maxp_ = font.fontTable("maxp");
  f->hmtx_ = font.fontTable("hmtx");
  f->loca_ = font.fontTable("loca");
  f->glyf_ = font.fontTable("glyf");
  f->post_ = font.fontTable("post");
  f->os2_ = font.fontTable("OS/2");
  // head must reach indexToLocFormat at 50, hhea must reach numberOfHMetrics at 34, and maxp must
  // reach numGlyphs at 4.
  if (f->head_.size() < 54 || f->hhea_.size() < 36 || f->maxp_.size() < 6 || f->loca_.isEmpty() ||
      f->glyf_.isEmpty())
    return nullptr;
  f->unitsPerEm = u16(f->head_, 18);
  f->numGlyphs = u16(f->maxp_, 4);
  f->numberOfHMetrics_ = u16(f->hhea_, 34);
  f->longLoca_ = s16(f->head_, 50) == 1;
  // hmtx needs 4 bytes per long metric, and loca needs numGlyphs + 1 offsets of 4 or 2 bytes.
  if (f->unitsPerEm <= 0 || f->numGlyphs <= 0 || f->numberOfHMetrics_ <= 0 ||
      f->hmtx_.size() < 4 * f->numberOfHMetrics_ ||
      f->loca_.size() < (f->longLoca_ ? 4 : 2) * (qsizetype(f->numGlyphs) + 1))
    return nullptr;

  // With unitsPerEm 2048, an xMin of -200 becomes about -97.7.
  const double scale = 1000.0 / f->unitsPerEm;
  const double xMin = s16(f->head_, 36), yMin = s16(f->head_, 38), xMax = s16(f->head_, 40), yMax = s16(f->head_, 42);
  f->bbox = QRectF(xMin * scale, yMin * scale, (xMax - xMin) * scale, (yMax - yMin) * scale);
  f->ascent = s16(f->hhea_, 4) * scale;
  f->descent = s16(f->hhea_, 6) * scale;
  if (f->post_.size() >= 32) {
    // A 16.16 fixed number: 0xFFF40000 gives -12.0.
    f->italicAngle = qint32(u32(f->post_, 4)) / 65536.0;
    f->stemV = s16(f->post_, 10) * scale;  // the underline's thickness: a fair stem width
  }
  f->postscriptName = postscriptNameOf(font.fontTable("name"));
  if (f->postscriptName.isEmpty())
    f->postscriptName = plainName(font.familyName().toLatin1());
  return f;
}

// Glyphs past the last long metric take its advance.
int TrueTypeFace::advance(quint32 glyph) const {
  const quint32 i = std::min<quint32>(glyph, quint32(numberOfHMetrics_ - 1));
  return u16(hmtx_, 4 * qsizetype(i));
}

std::pair<quint32, quint32> TrueTypeFace::glyphRange(quint32 glyph) const {
  if (glyph >= quint32(numGlyphs)) return {0, 0};
  // Short loca entries store half the offset.
  quint32 from = longLoca_ ? u32(loca_, 4 * qsizetype(glyph)) : 2u * u16(loca_, 2 * qsizetype(glyph));
  quint32 to = longLoca_ ? u32(loca_, 4 * qsizetype(glyph) + 4) : 2u * u16(loca_, 2 * qsizetype(glyph) + 2);
  to = std::min<quint32>(to, quint32(glyf_.size()));
  return from < to ? std::pair{from, to} : std::pair{0u, 0u};
}

// glyphs is in and out: a glyph's position in it is its new id, and composite parts not yet listed
// are appended. The loop re-reads the size, so appended parts are copied too. cmap pairs a
// character with its new id.
QByteArray TrueTypeFace::subset(std::vector<quint32>& glyphs, const std::vector<std::pair<uint, quint16>>& cmap) const {
  // Old number to new, for the components of composite glyphs.
  QHash<quint32, quint16> renumbered;
  for (size_t i = 0; i < glyphs.size(); ++i) renumbered.insert(glyphs[i], quint16(i));

  QByteArray glyf, loca, hmtx;
  for (size_t i = 0; i < glyphs.size(); ++i) {
    // This offset marks where glyph i starts, so a glyph skipped by continue keeps its metrics but
    // gets an empty outline.
    append32(loca, quint32(glyf.size()));
    const quint32 old = glyphs[i];
    // Every glyph gets a long metric: the advance of the last long entry for high ids, and the
    // side bearing from the array that follows.
    const quint32 i0 = std::min<quint32>(old, quint32(numberOfHMetrics_ - 1));
    append16(hmtx, u16(hmtx_, 4 * qsizetype(i0)));
    append16(hmtx, old < quint32(numberOfHMetrics_)
                       ? u16(hmtx_, 4 * qsizetype(old) + 2)
                       : u16(hmtx_, 4 * qsizetype(numberOfHMetrics_) + 2 * (qsizetype(old) - numberOfHMetrics_)));
    const auto [from, to] = glyphRange(old);
    if (to - from < 10) continue;
    QByteArray g = glyf_.mid(from, to - from);
    const int contours = s16(g, 0);
    if (contours >= 0) {
      // A simple glyph: its outline without the instructions.
      const qsizetype at = 10 + 2 * qsizetype(contours);
      const qsizetype length = u16(g, at);
      if (at + 2 + length > g.size()) continue;
      g.remove(at + 2, length);
      put16(g, at, 0);
    } else {
      // A composite: its parts are renumbered (and added), its instructions dropped.
      qsizetype at = 10;
      bool more = true;
      while (more && at + 4 <= g.size()) {
        const quint16 flags = u16(g, at);
        const quint32 part = u16(g, at + 2);
        auto found = renumbered.constFind(part);
        if (found == renumbered.constEnd()) {
          found = renumbered.insert(part, quint16(glyphs.size()));
          glyphs.push_back(part);
        }
        // Clears the instructions flag, because everything after the last component is cut off.
        put16(g, at, flags & ~0x0100);
        put16(g, at + 2, *found);
        // Each component holds 4 bytes of flags and index, 4 or 2 bytes of arguments, and a scale
        // of 2, 4 or 8 bytes; flags 0x0009 give 4 + 4 + 2 = 10.
        at += 4 + ((flags & 0x0001) ? 4 : 2) + ((flags & 0x0008) ? 2 : (flags & 0x0040) ? 4 : (flags & 0x0080) ? 8 : 0);
        more = flags & 0x0020;
      }
      // A composite running past its data is left as an empty outline.
      if (at > g.size()) continue;
      g.truncate(at);
    }
    glyf += g;
    while (glyf.size() % 4) glyf += '\0';
  }
  append32(loca, quint32(glyf.size()));
  const quint16 count = quint16(glyphs.size());

  QByteArray head = head_.left(54), hhea = hhea_.left(36), maxp = maxp_;
  // checksumAdjustment must be zero while the font's checksum is taken at 327.
  put16(head, 8, 0);
  put16(head, 10, 0);
  // loca was written with 32-bit offsets.
  put16(head, 50, 1);  // long offsets
  // numberOfHMetrics equals the glyph count, since every glyph has a long metric.
  put16(hhea, 34, count);
  put16(maxp, 4, count);
  QByteArray post = post_.size() >= 32 ? post_.left(32) : QByteArray(32, '\0');
  put16(post, 0, 3);  // no glyph names
  put16(post, 2, 0);

  // Characters to glyphs, one segment each, and the closing segment.
  std::vector<std::pair<uint, quint16>> bmp;
  // Format 4 covers the BMP only, and 0xFFFF is the closing segment. After sorting, only the first
  // pair for a character is kept, which is the one with the lowest id.
  for (const auto& m : cmap)
    if (m.first < 0xFFFF) bmp.push_back(m);
  std::sort(bmp.begin(), bmp.end());
  bmp.erase(std::unique(bmp.begin(), bmp.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
            bmp.end());
  // Each character gets its own segment with idDelta = id - character (mod 65536) and
  // idRangeOffset 0. The closing segment maps 0xFFFF by delta 1 to glyph 0.
  const int segments = int(bmp.size()) + 1;
  int log2 = 0;
  while ((2 << log2) <= segments) ++log2;
  QByteArray map;
  append16(map, 4);
  // 14 header bytes, the reserved pad, and four arrays of 2 bytes per segment.
  append16(map, quint16(16 + 8 * segments));
  append16(map, 0);
  append16(map, quint16(2 * segments));
  append16(map, quint16(2 << log2));
  append16(map, quint16(log2));
  append16(map, quint16(2 * segments - (2 << log2)));
  for (const auto& m : bmp) append16(map, quint16(m.first));
  append16(map, 0xFFFF);
  append16(map, 0);
  for (const auto& m : bmp) append16(map, quint16(m.first));
  append16(map, 0xFFFF);
  for (const auto& m : bmp) append16(map, quint16(m.second - m.first));
  append16(map, 1);
  for (int i = 0; i < segments; ++i) append16(map, 0);
  QByteArray cmapTable;
  append16(cmapTable, 0);
  // One encoding record: Windows Unicode BMP (3, 1), with its subtable at 12.
  append16(cmapTable, 1);
  append16(cmapTable, 3);
  append16(cmapTable, 1);
  append32(cmapTable, 12);
  cmapTable += map;

  struct Table {
    const char* tag;
    const QByteArray* data;
  };
  std::vector<Table> tables = {{"cmap", &cmapTable}, {"glyf", &glyf}, {"head", &head}, {"hhea", &hhea},
                               {"hmtx", &hmtx},      {"loca", &loca}, {"maxp", &maxp}, {"post", &post}};
  // Tags sort by byte value, and uppercase 'O' comes before 'c'.
  if (!os2_.isEmpty()) tables.insert(tables.begin(), Table{"OS/2", &os2_});  // sorts first

  const int n = int(tables.size());
  int pow = 0;
  while ((2 << pow) <= n) ++pow;
  QByteArray font;
  append32(font, 0x00010000);
  append16(font, quint16(n));
  append16(font, quint16(16 << pow));
  append16(font, quint16(pow));
  append16(font, quint16(16 * n - (16 << pow)));
  // Table data starts after the 12-byte header and the 16-byte records, and each table is padded
  // to 4 bytes.
  quint32 offset = 12 + 16 * n;
  for (const Table& t : tables) {
    font.append(t.tag, 4);
    append32(font, checksum(*t.data));
    append32(font, offset);
    append32(font, quint32(t.data->size()));
    offset += (quint32(t.data->size()) + 3) & ~3u;
  }
  qsizetype headAt = 0;
  for (const Table& t : tables) {
    if (t.data == &head) headAt = font.size();
    font += *t.data;
    while (font.size() % 4) font += '\0';
  }
  // The whole-font checksum is taken while head's adjustment field is zero, and the result is
  // stored in that field.
  const quint32 adjustment = 0xB1B0AFBAu - checksum(font);
  qToBigEndian<quint32>(adjustment, font.data() + headAt + 8);
  return font;
}

}  // namespace fr::detail
