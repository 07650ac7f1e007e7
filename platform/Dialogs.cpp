#include "platform/Dialogs.h"

#include "platform/Replaceable.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <cstdio>

namespace platform {

QString dialogKindWord(DialogKind k) {
  switch (k) {
    case DialogKind::Error: return QStringLiteral("Error");
    case DialogKind::Warning: return QStringLiteral("Advertencia");
    case DialogKind::Confirmation: return QStringLiteral("Confirmación");
    case DialogKind::Information: return QStringLiteral("Información");
    case DialogKind::Plain: return QStringLiteral("Mensaje");
  }
  return {};
}

// ---- headless ----

HeadlessDialogs::HeadlessDialogs(Sink sink) : sink_(std::move(sink)) {}

void HeadlessDialogs::emitLine(const QString& line) {
  // The log keeps a message's carriage returns; a terminal would write each
  // line over the last.
  QString terminal = line;
  terminal.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
  std::fprintf(stderr, "%s\n", terminal.toLocal8Bit().constData());
  if (sink_) sink_(line);
}

namespace {

// The message with its kind's word in front, unless it already begins with
// it ("Error: ...", as the CFE builder's texts do).
QString withKind(DialogKind kind, const QString& text) {
  const QString word = dialogKindWord(kind);
  if (text.startsWith(word) && text.mid(word.size()).trimmed().startsWith(u':')) return text;
  return word + QStringLiteral(": ") + text;
}

}  // namespace

void HeadlessDialogs::message(DialogKind kind, const QString& text) { emitLine(withKind(kind, text)); }

bool HeadlessDialogs::question(DialogKind kind, const QString& text) {
  emitLine(withKind(kind, text) + QStringLiteral(" -> No (sin pantalla)"));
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
constinit Replaceable<Dialogs> installed;
}  // namespace

bool hasDisplay() {
  // Asked by class name: this layer links no Qt Widgets.
  const QCoreApplication* app = QCoreApplication::instance();
  if (!app || !app->inherits("QApplication")) return false;
  const QString p = QGuiApplication::platformName();
  return p != QLatin1String("offscreen") && p != QLatin1String("minimal");
}

Dialogs& dialogs() {
  return installed.get([] { return std::make_unique<HeadlessDialogs>(); });
}

std::unique_ptr<Dialogs> setDialogs(std::unique_ptr<Dialogs> d) { return installed.replace(std::move(d)); }

}  // namespace platform
