#include "app/QtDialogs.h"

#include <QDialog>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

namespace platform {

void QtDialogs::message(DialogKind kind, const QString& text) {
  QMessageBox box;
  box.setIcon(kind == DialogKind::Error     ? QMessageBox::Critical
              : kind == DialogKind::Warning ? QMessageBox::Warning
              : kind == DialogKind::Plain   ? QMessageBox::NoIcon
                                            : QMessageBox::Information);
  // A plain message box, as the platform's, under the program's name.
  box.setWindowTitle(kind == DialogKind::Plain ? QGuiApplication::applicationDisplayName() : dialogKindWord(kind));
  // Messages carry what the service or a file said: shown as given, never
  // rendered as markup.
  box.setTextFormat(Qt::PlainText);
  box.setText(text);
  box.setStandardButtons(QMessageBox::Ok);
  box.exec();
}

bool QtDialogs::question(DialogKind kind, const QString& text) {
  // A message box places its buttons by role, in the order the platform
  // gives those roles: its own row keeps No, then OK, on every platform.
  QDialog box;
  box.setWindowTitle(dialogKindWord(kind));
  auto* icono = new QLabel(&box);
  const int lado = box.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &box);
  const auto dibujo = kind == DialogKind::Warning ? QStyle::SP_MessageBoxWarning : QStyle::SP_MessageBoxQuestion;
  icono->setPixmap(box.style()->standardIcon(dibujo, nullptr, &box).pixmap(lado, lado));
  icono->setAlignment(Qt::AlignTop);
  auto* mensaje = new QLabel(&box);
  mensaje->setTextFormat(Qt::PlainText);
  mensaje->setText(text);
  mensaje->setWordWrap(true);
  mensaje->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* no = new QPushButton(QStringLiteral("No"), &box);
  auto* ok = new QPushButton(QStringLiteral("OK"), &box);
  ok->setDefault(true);
  auto* botones = new QHBoxLayout;
  botones->addStretch();
  botones->addWidget(no);
  botones->addWidget(ok);
  auto* todo = new QGridLayout(&box);
  todo->addWidget(icono, 0, 0);
  todo->addWidget(mensaje, 0, 1);
  todo->addLayout(botones, 1, 0, 1, 2);
  todo->setSizeConstraint(QLayout::SetFixedSize);
  // Escape and the close box reject: they mean No.
  QObject::connect(no, &QPushButton::clicked, &box, &QDialog::reject);
  QObject::connect(ok, &QPushButton::clicked, &box, &QDialog::accept);
  ok->setFocus();
  return box.exec() == QDialog::Accepted;
}

namespace {
// The system error window closes by its close box only: Escape, which closes
// a dialog, does nothing here.
class VentanaTexto : public QDialog {
 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Escape) {
      event->accept();
      return;
    }
    QDialog::keyPressEvent(event);
  }
};
}  // namespace

void QtDialogs::textWindow(const QString& caption, const QStringList& lines) {
  VentanaTexto w;
  w.setWindowTitle(caption);
  w.setFixedSize(612, 335);
  auto* layout = new QVBoxLayout(&w);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* memo = new QPlainTextEdit(&w);
  memo->setReadOnly(true);
  memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo->setPlainText(lines.join(u'\n'));
  layout->addWidget(memo);
  auto* panel = new QFrame(&w);
  panel->setFrameShape(QFrame::Panel);
  panel->setFixedHeight(41);
  layout->addWidget(panel);
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    w.move(screen->availableGeometry().center() - w.rect().center());
  w.exec();
}

}  // namespace platform
