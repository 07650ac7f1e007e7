#include "PdfProbe.h"

#include "support/TestEnv.h"

#include <QProcess>
#include <QRegularExpression>

#include <algorithm>

namespace pdfprobe {

namespace {

QByteArray run(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit) return {};
  return p.readAllStandardOutput();
}

QString unescape(QString s) {
  s.replace(QLatin1String("&lt;"), QLatin1String("<"))
      .replace(QLatin1String("&gt;"), QLatin1String(">"))
      .replace(QLatin1String("&quot;"), QLatin1String("\""))
      .replace(QLatin1String("&apos;"), QLatin1String("'"))
      .replace(QLatin1String("&amp;"), QLatin1String("&"));
  return s;
}

}  // namespace

QString Page::text() const {
  // Lines top to bottom (words within 2 pt of a line's top belong to it), each left to right.
  std::vector<const Word*> order;
  for (const Word& w : words) order.push_back(&w);
  std::stable_sort(order.begin(), order.end(), [](const Word* a, const Word* b) { return a->yMin < b->yMin; });
  QStringList parts;
  for (size_t i = 0; i < order.size();) {
    size_t j = i;
    while (j < order.size() && order[j]->yMin - order[i]->yMin < 2.0) ++j;
    std::stable_sort(order.begin() + long(i), order.begin() + long(j),
                     [](const Word* a, const Word* b) { return a->xMin < b->xMin; });
    for (size_t k = i; k < j; ++k) parts << order[k]->text;
    i = j;
  }
  return parts.join(QLatin1Char(' '));
}

const Word* Page::find(const QString& text) const {
  for (const Word& w : words)
    if (w.text == text) return &w;
  return nullptr;
}

int Page::count(const QString& text) const {
  int n = 0;
  for (const Word& w : words) n += w.text == text;
  return n;
}

std::vector<Page> read(const QString& pdfPath) {
  const QString html = QString::fromUtf8(run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdfPath, QStringLiteral("-")}));
  static const QRegularExpression tag(QStringLiteral(
      R"re(<page width="([\d.]+)" height="([\d.]+)">|<word xMin="([\d.-]+)" yMin="([\d.-]+)" xMax="([\d.-]+)" yMax="([\d.-]+)">([^<]*)</word>)re"));
  std::vector<Page> pages;
  for (auto it = tag.globalMatch(html); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    if (!m.captured(1).isEmpty()) {
      pages.push_back(Page{m.captured(1).toDouble(), m.captured(2).toDouble(), {}});
    } else if (!pages.empty()) {
      pages.back().words.push_back(Word{unescape(m.captured(7)), m.captured(3).toDouble(), m.captured(4).toDouble(),
                                        m.captured(5).toDouble(), m.captured(6).toDouble()});
    }
  }
  return pages;
}

std::vector<Image> images(const QString& pdfPath) {
  const QString out = QString::fromUtf8(run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdfPath}));
  std::vector<Image> list;
  for (const QString& line : out.split(QLatin1Char('\n')).mid(2)) {
    const QStringList f = line.simplified().split(QLatin1Char(' '));
    if (f.size() < 10 || f[2] != QLatin1String("image")) continue;
    list.push_back(Image{f[0].toInt(), f[3].toInt(), f[4].toInt(), f[8], f[9] == QLatin1String("yes"), f[7].toInt()});
  }
  return list;
}

QImage raster(const QString& pdfPath, int page, int dpi) {
  const QString base = testenv::tempDir() + QStringLiteral("/page");
  run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-f"), QString::number(page),
                                   QStringLiteral("-l"), QString::number(page), QStringLiteral("-png"),
                                   QStringLiteral("-singlefile"), pdfPath, base});
  return QImage(base + QStringLiteral(".png"));
}

QStringList decodeQr(const QImage& image) {
  const QString path = testenv::tempDir() + QStringLiteral("/qr.png");
  image.save(path);
  return decodeQrFile(path);
}

QStringList decodeQrFile(const QString& path) {
  const QString out = QString::fromUtf8(run(QStringLiteral("zbarimg"), {QStringLiteral("-q"), QStringLiteral("--raw"), path}));
  return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

}  // namespace pdfprobe
