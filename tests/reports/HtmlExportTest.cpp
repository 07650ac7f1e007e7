// The holder's HTML export of the prepared pages, looked at in a real browser
// (headless Chromium, installed by scripts/install-deps.sh) beside the PDF of
// the same pages, and the targets it cannot write, which fail as the PDF's do.

#include "EngineTestUtil.h"
#include "reports/ReporteFr3.h"
#include "support/PdfProbe.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// How far a word may stand from where the PDF puts it, in CSS pixels (96 dpi).
// The browser sets the same Liberation faces at the same sizes on the same
// baselines, but a word's box starts at the font's ascent rounded to whole
// pixels (up to half a pixel off the PDF's), and glyphs fall on the browser's
// own sub-pixel steps along a line (a word late in a long line drifts by a
// fraction of a pixel). A wrong size, face or baseline moves words by more.
constexpr double kTolerancePx = 1.5;

QString browser() { return QStandardPaths::findExecutable(QStringLiteral("chromium")); }

// The browser's standard output for a page of this machine, in a fresh profile, with
// the background services that would reach for the network switched off.
QByteArray runBrowser(const QString& file, const QStringList& mode) {
  QProcess p;
  p.setProgram(browser());
  p.setArguments(QStringList{QStringLiteral("--headless"), QStringLiteral("--no-sandbox"),
                             QStringLiteral("--disable-gpu"), QStringLiteral("--disable-quic"),
                             QStringLiteral("--no-first-run"), QStringLiteral("--disable-background-networking"),
                             QStringLiteral("--disable-component-update"), QStringLiteral("--disable-sync"),
                             QStringLiteral("--hide-scrollbars"), QStringLiteral("--window-size=1000,1200"),
                             QStringLiteral("--user-data-dir=") + testenv::tempDir()} +
                 mode + QStringList{QUrl::fromLocalFile(file).toString()});
  p.start();
  if (!p.waitForFinished(60000)) {
    p.kill();
    p.waitForFinished();
    return {};
  }
  return p.readAllStandardOutput();
}

struct ShownWord {
  QString text;
  QRectF box;  // from the page's top-left corner
};

struct ShownPage {
  QRectF box;  // in the browser's window
  std::vector<ShownWord> words;
};

struct Shown {
  double windowWidth = 0;
  std::vector<ShownPage> pages;
};

// Appended to a copy of the page: every word of every text, with the box the
// browser gives it, per page (the body's blocks), written into the document as
// base64 JSON so that the dumped DOM carries it untouched.
const char kProbe[] = R"(<script>(function () {
  var pages = [];
  document.querySelectorAll('body > div').forEach(function (page) {
    var at = page.getBoundingClientRect();
    var out = {box: [at.left, at.top, at.width, at.height], words: []};
    var walk = document.createTreeWalker(page, NodeFilter.SHOW_TEXT);
    for (var node = walk.nextNode(); node; node = walk.nextNode()) {
      var re = /\S+/g, m;
      while ((m = re.exec(node.data))) {
        var range = document.createRange();
        range.setStart(node, m.index);
        range.setEnd(node, m.index + m[0].length);
        var b = range.getBoundingClientRect();
        out.words.push([m[0], b.left - at.left, b.top - at.top, b.width, b.height]);
      }
    }
    pages.push(out);
  });
  var json = JSON.stringify({width: document.documentElement.clientWidth, pages: pages});
  var pre = document.createElement('pre');
  pre.textContent = 'PROBE:' + btoa(unescape(encodeURIComponent(json))) + ':PROBE';
  document.documentElement.appendChild(pre);
})();</script>)";

Shown browse(const QString& html) {
  QByteArray page = testenv::readFile(html);
  const qsizetype end = page.lastIndexOf("</body>");
  page.insert(end < 0 ? page.size() : end, kProbe);
  const QString probed = testenv::writeFile(testenv::tempDir() + QStringLiteral("/probed.html"), page);
  const QByteArray dom = runBrowser(probed, {QStringLiteral("--dump-dom")});
  const qsizetype from = dom.lastIndexOf("PROBE:"), to = dom.indexOf(":PROBE", from + 6);
  Shown shown;
  if (from < 0 || to < 0) return shown;
  const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromBase64(dom.mid(from + 6, to - from - 6))).object();
  shown.windowWidth = o.value("width").toDouble();
  for (const QJsonValue& p : o.value("pages").toArray()) {
    const QJsonArray b = p.toObject().value("box").toArray();
    ShownPage sp{QRectF(b[0].toDouble(), b[1].toDouble(), b[2].toDouble(), b[3].toDouble()), {}};
    for (const QJsonValue& w : p.toObject().value("words").toArray()) {
      const QJsonArray a = w.toArray();
      sp.words.push_back({a[0].toString(), QRectF(a[1].toDouble(), a[2].toDouble(), a[3].toDouble(), a[4].toDouble())});
    }
    shown.pages.push_back(std::move(sp));
  }
  return shown;
}

QStringList sortedTexts(const std::vector<pdfprobe::Word>& words) {
  QStringList l;
  for (const auto& w : words) l << w.text;
  l.sort();
  return l;
}

QStringList sortedTexts(const std::vector<ShownWord>& words) {
  QStringList l;
  for (const auto& w : words) l << w.text;
  l.sort();
  return l;
}

constexpr double px(double pt) { return pt / pdfprobe::kPtPerPx; }

// A listing of three pages: texts in the three faces, bold, italic and
// underlined, a justified paragraph, a turned and a clipped text, page
// numbers, a line, a filled and framed shape, a framed memo on a fill, the
// service's QR as a picture, a QR code and a Code 128 barcode with its text.
class HtmlExport : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::dialogs().clear();
    dir = testenv::tempDir() + u'/';
    r.Inicializar();
    r.setDestinationDirectory(dir);
    r.setReportFile(QStringLiteral("Listado"));
  }

  void prepare() {
    r.LoadTemplateFromStream(testenv::readFile(enginetest::fixture(QStringLiteral("html-pages.fr3"))));
    r.QR = std::make_unique<QImage>(enginetest::qrImage("CFE A-123 total 1234,50", 4));
    TReportDataSet& items = r.DataSets.AddReportDataSet(QStringLiteral("ITEMS"));
    for (int i = 1; i <= 100; ++i) {
      items.AddData(QStringLiteral("CODIGO"), QStringLiteral("A-%1").arg(i, 3, 10, QLatin1Char('0')), i);
      items.AddData(QStringLiteral("DESC"),
                    i == 7 ? QStringLiteral("Tornillos <M6> & arandelas «inox»")
                           : QStringLiteral("Artículo número %1 del depósito").arg(i),
                    i);
      items.AddData(QStringLiteral("IMPORTE"), QString::number(i * 137.25, 'f', 2), i);
    }
    r.AddReport();
  }

  TReporteFr3 r;
  QString dir;
};

TEST_F(HtmlExport, BrowserShowsEveryPageWithTheTextsWhereThePdfHasThem) {
  ASSERT_FALSE(browser().isEmpty()) << "chromium is not installed: scripts/install-deps.sh installs it";
  prepare();
  const QString pdf = r.SaveAsPdf();
  const QString html = r.SaveAsHtml();
  ASSERT_EQ(html, dir + "Listado.html");
  const auto pdfPages = pdfprobe::read(pdf);
  ASSERT_EQ(pdfPages.size(), 3u);

  // One file: nothing it shows comes from elsewhere.
  const QString text = QString::fromUtf8(testenv::readFile(html));
  static const QRegularExpression outside(
      QStringLiteral(R"re((?:src|href)\s*=\s*(?!["']?(?:data:|#))|url\((?!["']?(?:data:|#)))re"),
      QRegularExpression::CaseInsensitiveOption);
  EXPECT_FALSE(outside.match(text).hasMatch()) << outside.match(text).captured(0).toStdString();

  const Shown shown = browse(html);
  ASSERT_EQ(shown.pages.size(), pdfPages.size());
  for (size_t i = 0; i < pdfPages.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "page " << i + 1);
    const pdfprobe::Page& p = pdfPages[i];
    const ShownPage& s = shown.pages[i];
    // The paper's size, centred in the window, each page under the one before.
    EXPECT_NEAR(s.box.width(), px(p.width), 1.0);
    EXPECT_NEAR(s.box.height(), px(p.height), 1.0);
    EXPECT_NEAR(s.box.left(), (shown.windowWidth - s.box.width()) / 2, 1.0);
    if (i > 0) {
      EXPECT_GE(s.box.top(), shown.pages[i - 1].box.bottom());
    }

    EXPECT_EQ(sortedTexts(s.words), sortedTexts(p.words));
    std::vector<bool> taken(s.words.size());
    for (const pdfprobe::Word& w : p.words) {
      // The same word nearest to where the PDF has it.
      const QPointF want(px(w.xMin), px(w.yMin));
      size_t best = s.words.size();
      double bestDistance = 0;
      for (size_t k = 0; k < s.words.size(); ++k) {
        if (taken[k] || s.words[k].text != w.text) continue;
        const double d = QLineF(s.words[k].box.topLeft(), want).length();
        if (best == s.words.size() || d < bestDistance) best = k, bestDistance = d;
      }
      if (best == s.words.size()) continue;  // the texts' comparison above tells
      taken[best] = true;
      const QRectF got = s.words[best].box;
      EXPECT_NEAR(got.left(), px(w.xMin), kTolerancePx) << w.text.toStdString();
      EXPECT_NEAR(got.top(), px(w.yMin), kTolerancePx) << w.text.toStdString();
      EXPECT_NEAR(got.right(), px(w.xMax), kTolerancePx) << w.text.toStdString();
      EXPECT_NEAR(got.bottom(), px(w.yMax), kTolerancePx) << w.text.toStdString();
    }
  }
}

// The first page as the browser paints it beside the PDF's at the same
// resolution, compared in blocks of 8 by 8 pixels (text edges fall on other
// sub-pixels in each): fills, frames, lines, the picture and the barcodes
// stand where the PDF has them, and the codes read back.
TEST_F(HtmlExport, BrowserPaintsTheFirstPageAsThePdfDoes) {
  ASSERT_FALSE(browser().isEmpty()) << "chromium is not installed: scripts/install-deps.sh installs it";
  prepare();
  const QString pdf = r.SaveAsPdf();
  const QString html = r.SaveAsHtml();
  const Shown shown = browse(html);
  ASSERT_FALSE(shown.pages.empty());
  const QString png = testenv::tempDir() + QStringLiteral("/shot.png");
  runBrowser(html, {QStringLiteral("--screenshot=") + png});
  const QImage shot = QImage(png).convertToFormat(QImage::Format_RGB32);
  const QImage paper = pdfprobe::raster(pdf, 1, 96).convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(shot.isNull());
  ASSERT_FALSE(paper.isNull());
  const QPoint at = shown.pages[0].box.topLeft().toPoint();
  ASSERT_GE(shot.width(), at.x() + paper.width());
  ASSERT_GE(shot.height(), at.y() + paper.height());

  constexpr int kBlock = 8;
  int blocks = 0, apart = 0;
  QStringList where;
  for (int by = 0; by + kBlock <= paper.height(); by += kBlock)
    for (int bx = 0; bx + kBlock <= paper.width(); bx += kBlock) {
      double sum[2][3] = {};
      for (int y = by; y < by + kBlock; ++y)
        for (int x = bx; x < bx + kBlock; ++x) {
          const QRgb a = paper.pixel(x, y), b = shot.pixel(at.x() + x, at.y() + y);
          sum[0][0] += qRed(a), sum[0][1] += qGreen(a), sum[0][2] += qBlue(a);
          sum[1][0] += qRed(b), sum[1][1] += qGreen(b), sum[1][2] += qBlue(b);
        }
      ++blocks;
      double worst = 0;
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(sum[0][c] - sum[1][c]) / (kBlock * kBlock));
      if (worst > 48) {
        ++apart;
        if (where.size() < 10) where << QStringLiteral("%1,%2").arg(bx).arg(by);
      }
    }
  EXPECT_LE(apart, blocks / 1000) << where.join(' ').toStdString();

  const QStringList codes = pdfprobe::decodeQrFile(png);
  EXPECT_TRUE(codes.contains("CFE A-123 total 1234,50")) << codes.join('|').toStdString();
  EXPECT_TRUE(codes.contains("https://example.test/cfe/A-123")) << codes.join('|').toStdString();
  EXPECT_TRUE(codes.contains("TRV2024001")) << codes.join('|').toStdString();
}

// Where the PDF cannot be written, neither can the page: the same answer,
// the same message (naming its own file), and nothing left behind.
TEST_F(HtmlExport, TargetsThatCannotBeWrittenFailAsForThePdf) {
  struct Case {
    const char* name;
    std::function<void(TReporteFr3&, const QString&)> arrange;
  } cases[] = {
      {"a file that cannot be deleted",
       [](TReporteFr3& h, const QString& d) {
         h.AddReport();
         for (const char* ext : {".pdf", ".html"}) QDir().mkpath(d + "Listado" + ext + "/held");
       }},
      {"a folder that does not exist",
       [](TReporteFr3& h, const QString& d) {
         h.AddReport();
         h.setDestinationDirectory(d + "no/such");
       }},
      {"nothing prepared", [](TReporteFr3&, const QString&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TReporteFr3 h;
    h.Inicializar();
    const QString d = testenv::tempDir() + u'/';
    h.setDestinationDirectory(d);
    h.setReportFile(QStringLiteral("Listado"));
    h.LoadTemplateFromStream(testenv::readFile(enginetest::fixture(QStringLiteral("html-pages.fr3"))));
    h.DataSets.AddReportDataSet(QStringLiteral("ITEMS")).AddData(QStringLiteral("CODIGO"), QStringLiteral("A-001"), 1);
    c.arrange(h, d);
    const QStringList before = QDir(d).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    testenv::dialogs().clear();
    EXPECT_EQ(h.SaveAsPdf(), QString());
    const QStringList pdfSays = testenv::dialogs().messages(platform::DialogKind::Error);
    testenv::dialogs().clear();
    EXPECT_EQ(h.SaveAsHtml(), QString());
    const QStringList htmlSays = testenv::dialogs().messages(platform::DialogKind::Error);
    EXPECT_EQ(QStringList(pdfSays).replaceInStrings(".pdf", ".html"), htmlSays);
    EXPECT_EQ(QDir(d).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
  }
}

}  // namespace
