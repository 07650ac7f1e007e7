// The Qt boxes of the dialog interface, under the offscreen platform.

#include "app/QtDialogs.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleFactory>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace {

using platform::DialogKind;

// A style that lays dialog buttons out as one platform does.
class EstiloBotones : public QProxyStyle {
 public:
  // Every hint except the button layout comes from a fixed Fusion style, so only the layout order
  // varies between runs.
  explicit EstiloBotones(int orden) : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))), orden_(orden) {}
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    // QDialogButtonBox reads this hint to decide the left-to-right order of its buttons.
    if (hint == SH_DialogButtonLayout) return orden_;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }

 private:
  int orden_;
};

// This removes every '&' mnemonic marker, so "&No" compares as "No".
QString sinAtajo(QString texto) { return texto.remove(u'&'); }

// A question shows No, then OK, left to right, whatever order the platform
// style gives buttons of those roles; only OK answers yes, and Escape and the
// close box answer no.
TEST(QtDialogs, QuestionsShowNoThenOkAndOnlyOkIsYes) {
  // setStyle changes the whole application, so the original style is restored by name after the
  // loop.
  const QString estiloAntes = QApplication::style()->name();
  platform::QtDialogs dialogos;
  const struct {
    const char* nombre;
    std::function<void(QWidget*, QPushButton* no, QPushButton* ok)> cierro;
    bool respuesta;
  } maneras[] = {
      {"OK", [](QWidget*, QPushButton*, QPushButton* ok) { ok->click(); }, true},
      {"No", [](QWidget*, QPushButton* no, QPushButton*) { no->click(); }, false},
      {"Escape",
       [](QWidget* w, QPushButton*, QPushButton*) {
         QKeyEvent tecla(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
         QApplication::sendEvent(w, &tecla);
       },
       false},
      {"close box", [](QWidget* w, QPushButton*, QPushButton*) { w->close(); }, false},
  };
  // There are five layouts, times two kinds and four ways of closing, giving 40 questions.
  const int ordenes[] = {QDialogButtonBox::WinLayout, QDialogButtonBox::MacLayout, QDialogButtonBox::KdeLayout,
                         QDialogButtonBox::GnomeLayout, QDialogButtonBox::AndroidLayout};
  for (const int orden : ordenes) {
    QApplication::setStyle(new EstiloBotones(orden));
    for (const DialogKind tipo : {DialogKind::Warning, DialogKind::Confirmation}) {
      for (const auto& m : maneras) {
        SCOPED_TRACE(std::to_string(orden) + " " + m.nombre);
        QStringList botones;
        QString titulo, texto;
        // question() blocks in its own event loop, so this zero-delay timer must be queued before
        // the call. It then fires while the box is open.
        QTimer::singleShot(0, [&] {
          QWidget* w = QApplication::activeModalWidget();
          ASSERT_NE(w, nullptr);
          titulo = w->windowTitle();
          QList<QPushButton*> visibles;
          for (QPushButton* b : w->findChildren<QPushButton*>())
            if (b->isVisible()) visibles << b;
          // Buttons are ordered by their x position in the dialog's coordinates, which gives the
          // on-screen order rather than the child order.
          std::sort(visibles.begin(), visibles.end(), [w](QPushButton* a, QPushButton* b) {
            return a->mapTo(w, QPoint(0, 0)).x() < b->mapTo(w, QPoint(0, 0)).x();
          });
          for (QPushButton* b : visibles) botones << sinAtajo(b->text());
          // With any other number of buttons the box is just closed, so question() returns and the
          // button check reports the mismatch instead of blocking.
          if (visibles.size() == 2)
            m.cierro(w, visibles[0], visibles[1]);
          else
            w->close();
        });
        EXPECT_EQ(dialogos.question(tipo, QStringLiteral("¿Seguro?")), m.respuesta);
        EXPECT_EQ(botones, (QStringList{"No", "OK"}));
        EXPECT_EQ(titulo, platform::dialogKindWord(tipo));
      }
    }
  }
  QApplication::setStyle(QStyleFactory::create(estiloAntes));
}

// How a label shows its text: rich text renders markup and entities.
bool comoTextoPlano(const QLabel* l) {
  // An AutoText label whose text looks like markup would render it. Only PlainText, or AutoText on
  // text that does not look rich, shows the characters as given.
  return l->textFormat() == Qt::PlainText || (l->textFormat() == Qt::AutoText && !Qt::mightBeRichText(l->text()));
}

// What the service or a file says reaches the boxes as it is: markup and
// entities in it are shown as characters, never rendered.
TEST(QtDialogs, MessagesShowTheirTextExactlyAsGiven) {
  platform::QtDialogs dialogos;
  const QString textos[] = {
      QStringLiteral("Error ws: <b>Rechazado</b> &amp; fin"),
      QStringLiteral("<html><body>hola</body></html>"),
      QStringLiteral("a < b & c > d\nsegunda <i>línea</i>"),
  };
  for (const QString& texto : textos) {
    SCOPED_TRACE(texto.toStdString());
    // The lambda holds texto by reference. This works because each message or question call blocks
    // until the queued check closes the box.
    const auto miro = [&](bool pregunta) {
      QTimer::singleShot(0, [&, pregunta] {
        QWidget* w = QApplication::activeModalWidget();
        ASSERT_NE(w, nullptr);
        int conTexto = 0;
        for (const QLabel* l : w->findChildren<QLabel*>()) {
          if (l->text() != texto) continue;
          ++conTexto;
          EXPECT_TRUE(comoTextoPlano(l)) << (pregunta ? "question" : "message");
        }
        // Exactly one label must carry the whole text, so a text split across labels or shown
        // twice fails.
        EXPECT_EQ(conTexto, 1) << (pregunta ? "question" : "message");
        w->close();
      });
    };
    for (const DialogKind tipo : {DialogKind::Error, DialogKind::Warning, DialogKind::Information}) {
      miro(false);
      dialogos.message(tipo, texto);
    }
    for (const DialogKind tipo : {DialogKind::Warning, DialogKind::Confirmation}) {
      miro(true);
      (void)dialogos.question(tipo, texto);
    }
  }
}

// Each kind of message with its icon; a plain message with none, under the
// program's name.
TEST(QtDialogs, PlainMessagesHaveNoIcon) {
  platform::QtDialogs dialogos;
  const struct {
    DialogKind tipo;
    QMessageBox::Icon icono;
  } casos[] = {{DialogKind::Error, QMessageBox::Critical},
               {DialogKind::Warning, QMessageBox::Warning},
               {DialogKind::Information, QMessageBox::Information},
               {DialogKind::Plain, QMessageBox::NoIcon}};
  for (const auto& c : casos) {
    SCOPED_TRACE(platform::dialogKindWord(c.tipo).toStdString());
    // Question is a value no case expects, so a check that never ran fails.
    QMessageBox::Icon icono = QMessageBox::Question;
    QString titulo;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      icono = box->icon();
      titulo = box->windowTitle();
      box->close();
    });
    dialogos.message(c.tipo, QStringLiteral("Debe definir alguna plantilla"));
    EXPECT_EQ(icono, c.icono);
    EXPECT_EQ(titulo, c.tipo == DialogKind::Plain ? QGuiApplication::applicationDisplayName()
                                                  : platform::dialogKindWord(c.tipo));
  }
}

// The system error window: its lines as given (a last empty one too), closed
// by its close box and not by Escape.
TEST(QtDialogs, SystemErrorWindowClosesOnlyByItsCloseBox) {
  platform::QtDialogs dialogos;
  // The empty lines matter. Joined, the five lines end in "\n", and the document then counts an
  // empty last block, so blockCount must be 5.
  const QStringList lineas = {"Formulario: ImpQuery", "Descripción: <b>Error</b> &amp;", "", "Otros Datos: SELECT 1",
                              ""};
  QString mostrado;
  bool abiertaTrasEscape = false;
  QTimer::singleShot(0, [&] {
    QWidget* w = QApplication::activeModalWidget();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), "Error de sistema");
    const auto memos = w->findChildren<QPlainTextEdit*>();
    ASSERT_EQ(memos.size(), 1);
    mostrado = memos[0]->toPlainText();
    EXPECT_EQ(memos[0]->document()->blockCount(), lineas.size());
    // Escape is sent to both the memo and the window, so neither one may close the box.
    for (QWidget* destino : {static_cast<QWidget*>(memos[0]), w}) {
      QKeyEvent tecla(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QApplication::sendEvent(destino, &tecla);
    }
    // Processing events lets any close triggered by Escape take effect before visibility is read.
    QApplication::processEvents();
    abiertaTrasEscape = w->isVisible();
    w->close();
  });
  dialogos.textWindow(QStringLiteral("Error de sistema"), lineas);
  EXPECT_TRUE(abiertaTrasEscape);
  // The text must come back exactly, markup and entities included.
  EXPECT_EQ(mostrado, lineas.join(u'\n'));
}

}  // namespace
