#include "platform/Dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QPushButton>
#include <QVBoxLayout>
#include <QFrame>
#include <cstdio>

namespace platform {

namespace {
QString kindWord(DialogKind k) {
  switch (k) {
    case DialogKind::Error: return QStringLiteral("Error");
    case DialogKind::Warning: return QStringLiteral("Advertencia");
    case DialogKind::Confirmation: return QStringLiteral("Confirmación");
    case DialogKind::Information: return QStringLiteral("Información");
  }
  return {};
}
}  // namespace

// ---- Qt ----

void QtDialogs::message(DialogKind kind, const QString& text) {
  QMessageBox box;
  box.setIcon(kind == DialogKind::Error     ? QMessageBox::Critical
              : kind == DialogKind::Warning ? QMessageBox::Warning
                                            : QMessageBox::Information);
  box.setWindowTitle(kindWord(kind));
  box.setText(text);
  box.setStandardButtons(QMessageBox::Ok);
  box.exec();
}

bool QtDialogs::question(DialogKind kind, const QString& text) {
  QMessageBox box;
  box.setIcon(kind == DialogKind::Warning ? QMessageBox::Warning : QMessageBox::Question);
  box.setWindowTitle(kindWord(kind));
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

// ---- headless ----

HeadlessDialogs::HeadlessDialogs(Sink sink) : sink_(std::move(sink)) {}

void HeadlessDialogs::emitLine(const QString& line) {
  std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
  if (sink_) sink_(line);
}

void HeadlessDialogs::message(DialogKind kind, const QString& text) {
  emitLine(kindWord(kind) + QStringLiteral(": ") + text);
}

bool HeadlessDialogs::question(DialogKind kind, const QString& text) {
  emitLine(kindWord(kind) + QStringLiteral(": ") + text + QStringLiteral(" -> No (sin pantalla)"));
  return false;
}

void HeadlessDialogs::textWindow(const QString& caption, const QStringList& lines) {
  emitLine(caption + QStringLiteral(": ") + lines.join(QStringLiteral(" | ")));
}

// ---- scripted ----

void ScriptedDialogs::message(DialogKind kind, const QString& text) {
  calls_.push_back({Call::Type::Message, kind, text, {}, false});
}

bool ScriptedDialogs::question(DialogKind kind, const QString& text) {
  bool a = false;
  if (!answers_.empty()) {
    a = answers_.front();
    answers_.pop_front();
  }
  calls_.push_back({Call::Type::Question, kind, text, {}, a});
  return a;
}

void ScriptedDialogs::textWindow(const QString& caption, const QStringList& lines) {
  calls_.push_back({Call::Type::TextWindow, DialogKind::Error, caption, lines, false});
}

QStringList ScriptedDialogs::messages(DialogKind kind) const {
  QStringList out;
  for (const Call& c : calls_)
    if (c.type == Call::Type::Message && c.kind == kind) out.append(c.text);
  return out;
}

// ---- process-wide ----

namespace {
std::unique_ptr<Dialogs>& instance() {
  static std::unique_ptr<Dialogs> d;
  return d;
}
}  // namespace

bool hasDisplay() {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
  const QString p = QGuiApplication::platformName();
  return p != QLatin1String("offscreen") && p != QLatin1String("minimal");
}

Dialogs& dialogs() {
  auto& d = instance();
  if (!d) {
    if (hasDisplay())
      d = std::make_unique<QtDialogs>();
    else
      d = std::make_unique<HeadlessDialogs>();
  }
  return *d;
}

std::unique_ptr<Dialogs> setDialogs(std::unique_ptr<Dialogs> d) {
  auto old = std::move(instance());
  instance() = std::move(d);
  return old;
}

}  // namespace platform
