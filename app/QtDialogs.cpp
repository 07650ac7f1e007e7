#include "app/QtDialogs.h"

#include <QDialog>
#include <QFrame>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace platform {

void QtDialogs::message(DialogKind kind, const QString& text) {
  QMessageBox box;
  box.setIcon(kind == DialogKind::Error     ? QMessageBox::Critical
              : kind == DialogKind::Warning ? QMessageBox::Warning
                                            : QMessageBox::Information);
  box.setWindowTitle(dialogKindWord(kind));
  box.setText(text);
  box.setStandardButtons(QMessageBox::Ok);
  box.exec();
}

bool QtDialogs::question(DialogKind kind, const QString& text) {
  QMessageBox box;
  box.setIcon(kind == DialogKind::Warning ? QMessageBox::Warning : QMessageBox::Question);
  box.setWindowTitle(dialogKindWord(kind));
  box.setText(text);
  // No first, then OK, as the original; Escape and the close box mean No.
  QPushButton* no = box.addButton(QMessageBox::No);
  QPushButton* ok = box.addButton(QMessageBox::Ok);
  box.setEscapeButton(no);
  box.setDefaultButton(ok);
  box.exec();
  return box.clickedButton() == ok;
}

void QtDialogs::textWindow(const QString& caption, const QStringList& lines) {
  QDialog w;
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
