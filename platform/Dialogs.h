#pragma once
// Every message and question of the program goes through this interface, so
// the code that does the work never touches a widget. Three implementations:
// Qt message boxes (app/QtDialogs, the one layer that links Qt Widgets),
// headless (log and stderr, questions answered No) and scripted (tests).

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace platform {

// Plain: a message box with no icon.
enum class DialogKind { Error, Warning, Confirmation, Information, Plain };

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // A message with one button (OK).
  virtual void message(DialogKind kind, const QString& text) = 0;
  // A question with the buttons No and OK; true exactly when OK closed it.
  virtual bool question(DialogKind kind, const QString& text) = 0;
  // A modal window with a caption and a list of text lines, closed by its
  // close box.
  virtual void textWindow(const QString& caption, const QStringList& lines) = 0;
};

// The caption of a message or question of that kind.
QString dialogKindWord(DialogKind kind);

// No display: every message goes to stderr and to the sink (the program's
// log) as one line, after its kind's word unless it already begins with it;
// on stderr its carriage returns end lines as line feeds. Every question is
// answered No, and that is said too.
class HeadlessDialogs : public Dialogs {
 public:
  using Sink = std::function<void(const QString& line)>;
  explicit HeadlessDialogs(Sink sink = {});
  void setSink(Sink sink) { sink_ = std::move(sink); }
  bool hasSink() const { return static_cast<bool>(sink_); }
  void message(DialogKind kind, const QString& text) override;
  bool question(DialogKind kind, const QString& text) override;
  void textWindow(const QString& caption, const QStringList& lines) override;

 private:
  void emitLine(const QString& line);
  Sink sink_;
};

// Tests: records every call and answers questions from a queue (No when the
// queue is empty).
class ScriptedDialogs : public Dialogs {
 public:
  struct Call {
    enum class Type { Message, Question, TextWindow } type;
    DialogKind kind;
    QString text;        // message or question text, or the window caption
    QStringList lines;   // text window lines
    bool answer = false;  // what a question was answered
  };
  void message(DialogKind kind, const QString& text) override;
  bool question(DialogKind kind, const QString& text) override;
  void textWindow(const QString& caption, const QStringList& lines) override;

  void pushAnswer(bool okPressed) { answers_.push_back(okPressed); }
  const std::vector<Call>& calls() const { return calls_; }
  void clear() { calls_.clear(); answers_.clear(); }
  // The texts of every message of the given kind, in order.
  QStringList messages(DialogKind kind) const;

 private:
  std::vector<Call> calls_;
  std::deque<bool> answers_;
};

// The process-wide dialogs. Without one installed: headless; the program
// installs its Qt boxes at start-up when it has a display.
Dialogs& dialogs();
std::unique_ptr<Dialogs> setDialogs(std::unique_ptr<Dialogs> d);
// True when the program can show windows (a GUI application on a real display).
bool hasDisplay();

}  // namespace platform
