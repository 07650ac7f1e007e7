#pragma once
// The report script (a template's ScriptText): the Pascal-like subset templates
// use. The engine compiles it once per prepare, runs the main "begin ... end."
// block once, and calls the event handlers the template names
// (Memo1OnBeforePrint(Sender: TfrxComponent)) as their events come.
//
//   Script s = Script::compile(tpl.scriptText);
//   s.setStepBudget(...);                       // optional
//   s.runMain(host);
//   if (s.hasProcedure("Memo1OnBeforePrint"))
//     s.call("Memo1OnBeforePrint", {Value::object("Memo1")}, host);
//
// Supported: var (typed or not) and const sections, begin/end, if/then/else,
// case/of/else, for to/downto, while, repeat/until, :=, procedures and
// functions with parameters (var parameters too) and Result, calls with or
// without parentheses, exit, break, continue, with, comments // { } (* *), the
// expression language's operators and built-ins, <DS."F">, variables, objects
// and their properties through ScriptHost, set literals [fsBold, fsItalic]
// (bit masks), colour constants (clRed, $00BBGGRR), Engine.*, Report.Variables['X'],
// Set('X', v) and Get('X'), Inc, Dec, Delete and Insert on variables, type casts
// of the sender (TfrxMemoView(Sender).Text).
// A procedure holding a statement outside the subset is skipped whenever it is
// called, with one warning naming it; the others still run. An assignment to a
// property the host does not take is left out, with one warning per property,
// and the procedure goes on. A call that takes more than the step budget is
// stopped with a warning. Never throws.

#include "reports/engine/FrExpr.h"
#include "reports/engine/FrValue.h"

#include <QColor>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace fr {

// What the script asks of the engine, beyond what expressions ask (ExprContext:
// fields, variables, system values, clock, settings). Object names compare
// ignoring case; paths are the property names after the object, as written
// ("Font", "Color"), and "Memo1.Memo.Text" comes as {"Memo", "Text"}.
class ScriptHost : public ExprContext {
 public:
  // Whether a name is a report object (Memo1, MasterData1, Page1) or one of the
  // host's own: "Engine" (CurY, PageNo, TotalPages, FinalPass), "Report".
  virtual bool hasObject(const QString& name) = 0;
  // Memo1.Visible := False -> ("Memo1", {"Visible"}, false). False when the object
  // or property is unknown or the value does not fit (the script then warns).
  virtual bool setProperty(const QString& object, const QStringList& path, const Value& v) = 0;
  // Picture.LoadFromFile('x.png') on Picture1 -> ("Picture1", {"Picture", "LoadFromFile"},
  // {'x.png'}). False when unknown.
  virtual bool callMethod(const QString& object, const QStringList& path, const std::vector<Value>& args,
                          Value& out) {
    (void)object, (void)path, (void)args, (void)out;
    return false;
  }
  // Report.Variables['X'] := v, Set('X', v). The name comes without quotes.
  virtual bool setVariable(const QString& name, const Value& v) = 0;
  // Warnings from the script (skipped events, runaway loops, failed statements).
  virtual void warning(const QString& message) = 0;
};

class Script {
 public:
  static constexpr qint64 kDefaultStepBudget = 1'000'000;

  Script();
  ~Script();
  Script(Script&&) noexcept;
  Script& operator=(Script&&) noexcept;

  // Never fails: what does not parse is kept as errors (compileErrors) and the
  // procedures that hold it are marked as skipped.
  static Script compile(const QString& text);

  bool isEmpty() const;
  // Messages of what did not compile (one per skipped procedure or main block).
  QStringList compileErrors() const;

  // Statements (and loop turns) one call may run before it is stopped.
  void setStepBudget(qint64 steps);

  // Runs the main "begin ... end." block, when there is one. False (and a warning
  // through host) when it was skipped or stopped.
  bool runMain(ScriptHost& host);

  bool hasProcedure(const QString& name) const;
  // Calls a procedure or function of the script. False, with one warning
  // through host (once per procedure for a skipped one), when it is unknown,
  // skipped or fails; *result receives a function's Result.
  bool call(const QString& name, const std::vector<Value>& args, ScriptHost& host, Value* result = nullptr);

  // Global variables keep their values between calls until reset().
  void reset();
  bool global(const QString& name, Value& out) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> d;
};

// Colour constants of the designer (clRed, clBlack, ... clNone) as $00BBGGRR
// integers; nullopt when unknown.
std::optional<qint64> colorConstant(const QString& name);
// A $00BBGGRR integer as a colour; system colours ($FF0000nn) as the template
// reader shows them; clNone, clDefault and other numbers: invalid.
QColor colorFromDesigner(qint64 bgr);

}  // namespace fr
