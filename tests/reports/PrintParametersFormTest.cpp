// The print-parameters dialog, offscreen: its checks, its switches, and the
// choices a job takes from it.

#include "PrintJobTestUtil.h"

#include "platform/CodePage.h"
#include "reports/forms/MorlaNextPrintForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDomDocument>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyleOptionGroupBox>
#include <QToolButton>

#include <climits>

using namespace printjobtest;
using platform::DialogKind;

class PrintParametersFormTest : public PrintJobFixture {
 protected:
  void SetUp() override {
    PrintJobFixture::SetUp();
    testenv::writeFile(folder + QStringLiteral("/Trelvano.MPTemplates.xml"),
                       "<L>"
                       "<E><TYPE>Efact</TYPE><FILE> /p/ticket.fr3 </FILE><IMAGE/><NAME>Ticket</NAME></E>"
                       "<E><TYPE>Efact</TYPE><FILE>/p/a4.fr3</FILE><IMAGE>/p/fondo.png</IMAGE><NAME>A4</NAME></E>"
                       "</L>");
    TFormPrintParameters::setPrinterSource([] { return QStringList{"Laser", "Ticketera"}; });
    setSelectorParametros(Pido_Parametros_Impresion);  // as the program installs it
  }
  void TearDown() override {
    TFormPrintParameters::setPrinterSource({});
    setModalRunner({});
    setSelectorParametros({});
    PrintJobFixture::TearDown();
  }

  // A job written through the dialog, driven by `drive` (which clicks OK or not).
  QDomElement jobThroughDialog(TMorlaNextPrintXML& job, const std::function<void(TFormPrintParameters&)>& drive) {
    setModalRunner([&](TFormPrintParameters& f) {
      drive(f);
      return f.result();
    });
    job.tempdir = temp;
    const QString path = job.generoIXML(QStringLiteral("Efact"), true, false);
    static QDomDocument doc;
    EXPECT_TRUE(doc.setContent(platform::fromAnsi(testenv::readFile(path))));
    return doc.documentElement();
  }
};

TEST_F(PrintParametersFormTest, LoadsTemplatesPrintersAndCopies) {
  TFormPrintParameters f;
  f.cargo_form(QStringLiteral("Efact"));
  EXPECT_EQ(f.windowTitle(), QStringLiteral("Parametros de Impresión"));
  ASSERT_EQ(f.cboplantilla->count(), 2);
  EXPECT_EQ(f.cboplantilla->currentText(), QStringLiteral("Ticket"));
  EXPECT_EQ(f.path_plantilla->text(), QStringLiteral(" /p/ticket.fr3 "));
  EXPECT_TRUE(f.path_imagenes->text().isEmpty());
  f.cboplantilla->setCurrentIndex(1);
  EXPECT_EQ(f.path_plantilla->text(), QStringLiteral("/p/a4.fr3"));
  EXPECT_EQ(f.path_imagenes->text(), QStringLiteral("/p/fondo.png"));

  EXPECT_EQ(f.impresora->count(), 3);
  EXPECT_EQ(f.impresora->currentIndex(), 0);
  EXPECT_TRUE(f.impresora->currentText().isEmpty());
  EXPECT_EQ(f.cant_copias->text(), QStringLiteral("1"));
  EXPECT_TRUE(f.impresion->isChecked());
  EXPECT_FALSE(f.exportacion->isChecked());
  EXPECT_EQ(f.tipo_exportacion->currentIndex(), -1);
  EXPECT_TRUE(f.grpexport->isEnabled());
  EXPECT_TRUE(testenv::dialogs().calls().empty());
}

TEST_F(PrintParametersFormTest, NoTemplateOfTheKindIsSaid) {
  TFormPrintParameters f;
  f.cargo_form(QStringLiteral("Remito"));
  EXPECT_EQ(f.cboplantilla->count(), 0);
  // A plain message box: no icon.
  EXPECT_EQ(testenv::dialogs().messages(DialogKind::Plain), QStringList{"Debe definir alguna plantilla"});
  EXPECT_EQ(testenv::dialogs().calls().size(), 1u);
}

// The catalogue's paths show as they are written, markup included.
TEST_F(PrintParametersFormTest, PathsShowAsWritten) {
  testenv::writeFile(folder + QStringLiteral("/Trelvano.MPTemplates.xml"),
                     "<L><E><TYPE>Efact</TYPE><FILE>/p/&lt;b&gt;a4&lt;/b&gt;.fr3</FILE>"
                     "<IMAGE>/p/fondo&amp;amp;.png</IMAGE><NAME>A4</NAME></E></L>");
  TFormPrintParameters f;
  f.cargo_form(QStringLiteral("Efact"));
  for (const auto& [label, text] : {std::pair{f.path_plantilla, QStringLiteral("/p/<b>a4</b>.fr3")},
                                    std::pair{f.path_imagenes, QStringLiteral("/p/fondo&amp;.png")}}) {
    EXPECT_EQ(label->text(), text);
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << text.toStdString();
  }
}

// Tab walks the controls in the designed order; the flat button beside
// "Archivo" takes no focus.
TEST_F(PrintParametersFormTest, TabWalksTheControlsInTheirOrder) {
  TFormPrintParameters f;
  f.cargo_form(QStringLiteral("Efact"));
  f.show();
  f.activateWindow();
  for (int i = 0; i < 100 && !f.isActiveWindow(); ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  ASSERT_TRUE(f.isActiveWindow());
  f.cboplantilla->setFocus();
  QList<QWidget*> recorrido{QApplication::focusWidget()};
  for (int i = 0; i < 11; ++i) {
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(QApplication::focusWidget(), &tab);
    recorrido << QApplication::focusWidget();
  }
  const QList<QWidget*> esperado = {f.cboplantilla, f.impresion,   f.impresora,        f.preview,
                                    f.cant_copias,  f.exportacion, f.tipo_exportacion, f.archivo,
                                    f.enviarMail,   f.BitBtn1,     f.BitBtn2,          f.cboplantilla};
  EXPECT_EQ(recorrido, esperado);
  EXPECT_FALSE(f.SpeedButton1->focusPolicy() & Qt::TabFocus);
}

TEST_F(PrintParametersFormTest, CopiesMustBeAWholeNumber) {
  struct Case {
    const char* text;
    std::optional<int> value;
  };
  const Case cases[] = {{"2", 2},          {" 3", 3},      {"0", 0},   {"-1", -1},         {"+4", 4},
                        {"$1F", 31},       {"0x10", 16},   {"", {}},   {"abc", {}},        {"1.5", {}},
                        {"2 ", {}},        {"-", {}},      {"$", {}},  {"2147483648", {}}, {"-2147483648", INT_MIN}};
  for (const Case& c : cases) EXPECT_EQ(StrToIntStrict(QString::fromLatin1(c.text)), c.value) << c.text;

  TFormPrintParameters f;
  f.cargo_form(QStringLiteral("Efact"));
  f.cant_copias->setText(QStringLiteral("1.5"));
  f.BitBtn1->click();
  EXPECT_NE(f.result(), QDialog::Accepted);
  f.cant_copias->setText(QStringLiteral(" 3"));
  f.BitBtn1->click();
  EXPECT_EQ(f.result(), QDialog::Accepted);
  EXPECT_EQ(testenv::dialogs().messages(DialogKind::Error), QStringList{"Cant de copias incorrecta"});
}

TEST_F(PrintParametersFormTest, MissingTemplateIsCheckedFirst) {
  TFormPrintParameters f;
  f.cant_copias->setText(QStringLiteral("abc"));
  f.BitBtn1->click();
  EXPECT_NE(f.result(), QDialog::Accepted);
  EXPECT_EQ(testenv::dialogs().messages(DialogKind::Error),
            QStringList{"Debe seleccionar la plantilla a utilizar en la impresión"});
}

TEST_F(PrintParametersFormTest, CheckBoxesSwitchTheirGroups) {
  TFormPrintParameters f;
  f.cargo_form(QStringLiteral("Efact"));
  f.impresion->click();
  EXPECT_FALSE(f.impresora->isEnabled());
  EXPECT_FALSE(f.cant_copias->isEnabled());
  EXPECT_FALSE(f.preview->isEnabled());
  f.impresion->click();
  EXPECT_TRUE(f.impresora->isEnabled());
  EXPECT_TRUE(f.cant_copias->isEnabled());
  f.preview->click();
  EXPECT_FALSE(f.impresora->isEnabled());
  EXPECT_TRUE(f.cant_copias->isEnabled());
  f.exportacion->click();
  EXPECT_TRUE(f.archivo->isEnabled());
  f.exportacion->click();
  EXPECT_FALSE(f.archivo->isEnabled());
  EXPECT_FALSE(f.tipo_exportacion->isEnabled());
}

TEST_F(PrintParametersFormTest, SaveButtonProposesTheType) {
  TFormPrintParameters f;
  QStringList proposed;
  QString answer;
  f.saveas = [&](const QString& p) {
    proposed << p;
    return answer;
  };
  f.SpeedButton1->click();
  f.tipo_exportacion->setCurrentIndex(1);
  answer = QStringLiteral("/x/informe.html");
  f.SpeedButton1->click();
  EXPECT_EQ(proposed, (QStringList{"Reporte.", "Reporte.HTML"}));
  EXPECT_EQ(f.archivo->text(), QStringLiteral("/x/informe.html"));
  answer.clear();  // cancelled
  f.SpeedButton1->click();
  EXPECT_EQ(f.archivo->text(), QStringLiteral("/x/informe.html"));
}

TEST_F(PrintParametersFormTest, JobTakesTheChoices) {
  struct Case {
    const char* what;
    std::function<void(TFormPrintParameters&)> drive;
    QStringList expected;  // copies, printers, savetofile, picture_path, send_mail
  };
  const auto ok = [](TFormPrintParameters& f) { f.BitBtn1->click(); };
  const Case cases[] = {
      {"defaults", ok, {"1", "0", "/caller.pdf", "", "NO"}},
      {"printer, copies, second template, mail",
       [&](TFormPrintParameters& f) {
         f.cboplantilla->setCurrentIndex(1);
         f.impresora->setCurrentIndex(2);
         f.cant_copias->setText("4");
         f.enviarMail->click();
         ok(f);
       },
       {"4", "Ticketera", "/caller.pdf", "/p/fondo.png", "SI"}},
      {"preview wins over the printer",
       [&](TFormPrintParameters& f) {
         f.impresora->setCurrentIndex(1);
         f.preview->click();
         ok(f);
       },
       {"1", "-2", "/caller.pdf", "", "NO"}},
      {"no printing",
       [&](TFormPrintParameters& f) {
         f.cant_copias->setText("7");
         f.impresion->click();
         ok(f);
       },
       {"1", "", "/caller.pdf", "", "NO"}},
      {"export with a type",
       [&](TFormPrintParameters& f) {
         f.exportacion->click();
         f.tipo_exportacion->setCurrentIndex(0);
         f.archivo->setText("/out/rep.v1.html");
         ok(f);
       },
       {"1", "0", "/out/rep.v1.PDF", "", "NO"}},
      {"export without a type",
       [&](TFormPrintParameters& f) {
         f.exportacion->click();
         f.archivo->setText("/out/rep.html");
         ok(f);
       },
       {"1", "0", ".", "", "NO"}},
      {"cancel keeps the fields",
       [&](TFormPrintParameters& f) {
         f.cant_copias->setText("9");
         f.enviarMail->click();
         f.BitBtn2->click();
       },
       {"6", "caller", "/caller.pdf", "", "NO"}},
  };
  for (const Case& c : cases) {
    TMorlaNextPrintXML job;
    job.copies = 6;
    job.printer = QStringLiteral("caller");
    job.savetofile = QStringLiteral("/caller.pdf");
    const QDomElement root = jobThroughDialog(job, c.drive);
    const QStringList got{root.attribute("copies"), root.attribute("printers"), root.attribute("savetofile"),
                          root.attribute("picture_path"), root.attribute("send_mail")};
    EXPECT_EQ(got, c.expected) << c.what;
    const QString expectedTemplate = QString(c.what).startsWith("cancel") ? QString()
                                     : QString(c.what).startsWith("printer") ? QStringLiteral("/p/a4.fr3")
                                                                              : QStringLiteral("/p/ticket.fr3");
    EXPECT_EQ(root.firstChildElement("TEMPLATES").firstChildElement("TEMPLATE").attribute("file"), expectedTemplate)
        << c.what;
  }
}

TEST_F(PrintParametersFormTest, MalformedCatalogueStopsTheJob) {
  testenv::writeFile(folder + QStringLiteral("/Trelvano.MPTemplates.xml"), "<L><E>");
  bool shown = false;
  setModalRunner([&](TFormPrintParameters&) {
    shown = true;
    return int(QDialog::Accepted);
  });
  TMorlaNextPrintXML job;
  EXPECT_THROW(job.generoIXML(QStringLiteral("Efact"), true, false), PrintJobError);
  EXPECT_FALSE(shown);
  EXPECT_TRUE(filesIn(temp).isEmpty());
}

// With the fonts this platform has, every caption shows whole, no text lies
// under another control, and each group's own caption is hidden whole under
// the check box that stands in for it (its five leading blanks make room for
// the box), so the two never show side by side or one over the other.
TEST_F(PrintParametersFormTest, EveryTextShowsWhole) {
  TFormPrintParameters f;
  f.cargo_form(QStringLiteral("Efact"));
  f.show();
  auto place = [&f](const QWidget* w) { return QRect(w->mapTo(&f, QPoint(0, 0)), w->size()); };
  // To look at it: TRELVANO_FORM_PNG=/path keeps a grab of the dialog.
  if (const QString keep = qEnvironmentVariable("TRELVANO_FORM_PNG"); !keep.isEmpty()) f.grab().save(keep);
  auto name = [](const QWidget* w) {
    if (auto* l = qobject_cast<const QLabel*>(w)) return l->text().toStdString();
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) return b->text().toStdString();
    return std::string(w->metaObject()->className());
  };

  QList<QWidget*> captions;
  for (QLabel* l : f.findChildren<QLabel*>())
    if (l != f.path_plantilla && l != f.path_imagenes) captions << l;  // those two show a path, cut by design
  for (QAbstractButton* b : f.findChildren<QAbstractButton*>())
    if (!b->text().isEmpty()) captions << b;
  ASSERT_EQ(captions.size(), 13);
  for (QWidget* w : captions) {
    QSize needed = w->sizeHint();
    if (auto* b = qobject_cast<QPushButton*>(w))  // a push button's hint has a minimum width of its own
      needed.setWidth(b->fontMetrics().horizontalAdvance(b->text()) +
                      2 * b->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b));
    EXPECT_LE(needed.width(), w->width()) << name(w);
    EXPECT_LE(needed.height(), w->height()) << name(w);
  }
  // No control lies over another (a check box over its group box is the design).
  const QList<QWidget*> controls = {
      f.Label1,    f.cboplantilla, f.Label2,      f.path_plantilla, f.Label7,     f.path_imagenes,    f.Label5,
      f.impresora, f.Label6,       f.cant_copias, f.preview,        f.Label4,     f.tipo_exportacion, f.Label3,
      f.archivo,   f.SpeedButton1, f.impresion,   f.exportacion,    f.enviarMail, f.BitBtn1,          f.BitBtn2};
  for (qsizetype i = 0; i < controls.size(); ++i) {
    EXPECT_TRUE(f.rect().contains(place(controls[i]))) << name(controls[i]);
    for (qsizetype j = i + 1; j < controls.size(); ++j)
      EXPECT_FALSE(place(controls[i]).intersects(place(controls[j])))
          << name(controls[i]) << " / " << name(controls[j]);
  }

  for (auto [grupo, casilla] : {std::pair{f.grpimpresin, f.impresion}, {f.grpexport, f.exportacion}}) {
    QStyleOptionGroupBox o;
    o.initFrom(grupo);
    o.text = grupo->title();
    o.textAlignment = grupo->alignment();
    o.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
    o.lineWidth = 1;
    const QRect caption = grupo->style()
                              ->subControlRect(QStyle::CC_GroupBox, &o, QStyle::SC_GroupBoxLabel, grupo)
                              .translated(grupo->mapTo(&f, QPoint(0, 0)));
    // The caption's own text, after the blanks that make room for the box.
    const QRect text = caption.adjusted(grupo->fontMetrics().horizontalAdvance(QStringLiteral("     ")), 0, 0, 0);
    EXPECT_TRUE(place(casilla).contains(text)) << name(casilla);
    EXPECT_TRUE(casilla->autoFillBackground()) << name(casilla);  // the caption does not show through
  }
}
