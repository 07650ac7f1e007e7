// The report script: templates' event handlers run against a host that stands
// for the engine (objects and their properties, variables, datasets), and
// scripts that loop or hold what the interpreter does not run.

#include "FrTestSettings.h"
#include "reports/engine/FrScript.h"

#include <gtest/gtest.h>

#include <map>

using fr::Value;

namespace {

// Converts a UTF-8 literal to QString; every script, key and expected text in these tests passes
// through it.
QString q(const char* s) { return QString::fromUtf8(s); }

// Script host for the tests: the objects map stands for the report's components, and warnings and
// method calls are recorded in order so that tests can count them. Object names are upper-cased
// and property paths are folded by key before any lookup.
class Host : public frtest::TableContext<fr::ScriptHost> {
 public:
  // Each object's properties are keyed by an upper-case dotted path such as "FONT.COLOR".
  // setProperty only replaces keys already present, so a property that is not seeded here is
  // refused.
  std::map<QString, std::map<QString, Value>> objects;  // upper-case object -> upper-case dotted property
  // Every message the script passes to warning(), in order; the tests check that each failure is
  // named once by counting these.
  QStringList warnings;
  // One entry per method call on a known object, as "Object.Path(firstArg)", written with the path
  // as the script spelled it.
  QStringList calls;

  Host() {
    // The four components start with the same property set; NAME is filled from the map key
    // afterwards.
    for (const char* o : {"MEMO1", "RECEPTOR", "TITULO1", "PICTURE1"})
      objects[q(o)] = {{q("VISIBLE"), Value(true)},   {q("TEXT"), Value(QString())}, {q("FONT.COLOR"), Value(qint64(0))},
                       {q("FONT.STYLE"), Value(qint64(0))}, {q("COLOR"), Value(qint64(0x1FFFFFFF))},
                       {q("HEIGHT"), Value(20.0)},   {q("WIDTH"), Value(100.0)},    {q("LEFT"), Value(0.0)},
                       {q("TOP"), Value(0.0)},       {q("NAME"), Value(QString())}};
    // Each object's NAME becomes its upper-case key, e.g. "MEMO1", once the loop above has created
    // the entries.
    for (auto& [name, props] : objects) props[q("NAME")] = Value(name);
    // ENGINE has only these three properties. In the "engine values" case CurY is 100 + 10 = 110,
    // PageNo is 1 and TotalPages is 3, giving "110/1/3".
    objects[q("ENGINE")] = {{q("CURY"), Value(100.0)}, {q("PAGENO"), Value(qint64(1))}, {q("TOTALPAGES"), Value(qint64(3))}};
    // Fields are keyed "DS.FIELD" in upper case, as TableContext::field looks them up. The invoice
    // test rewrites this code before each call of the event.
    fields[q("XMLCABEZAL.TIPODOCCODIGO")] = q("101");
    // With the host's C settings the text reads as 1220.50; the "fields and built-ins" case
    // doubles it to 2441 and formats it as "2,441.00".
    fields[q("XMLCABEZAL.TOTAL")] = q("1,220.50");
  }

  // Folds a script path into a property key. A two-part path whose first part is Memo (in any
  // case) becomes TEXT whatever its second part is, so Titulo1.Memo.Text and Titulo1.Text reach
  // the same entry. Any other path is joined with dots and upper-cased, e.g. {"Font","Color"}
  // gives "FONT.COLOR".
  static QString key(const QStringList& path) {
    QStringList p = path;
    if (p.size() == 2 && p[0].compare(q("Memo"), Qt::CaseInsensitive) == 0) p = QStringList{q("Text")};
    return p.join(QLatin1Char('.')).toUpper();
  }
  // Reads through operator[], so an unknown object or path inserts a default-constructed Value and
  // returns it instead of failing.
  Value prop(const char* object, const char* path) { return objects[q(object)][q(path)]; }

  // Returns false for an unknown object or an unseeded property and leaves out untouched;
  // otherwise it copies the stored Value.
  bool property(const QString& object, const QStringList& path, Value& out) override {
    const auto o = objects.find(object.toUpper());
    if (o == objects.end()) return false;
    const auto p = o->second.find(key(path));
    if (p == o->second.end()) return false;
    out = p->second;
    return true;
  }
  bool hasObject(const QString& name) override { return objects.count(name.toUpper()) > 0; }
  // Refuses an unknown object and any property key that is not already present, e.g.
  // Memo1.NoSuchProperty or Cursor. The refused-assignment test expects these refusals to turn
  // into warnings.
  bool setProperty(const QString& object, const QStringList& path, const Value& v) override {
    const auto o = objects.find(object.toUpper());
    if (o == objects.end() || o->second.find(key(path)) == o->second.end()) return false;
    o->second[key(path)] = v;
    return true;
  }
  // Records every call on a known object, refused ones included, with its first argument written
  // in the host's settings. Only Picture.LoadFromFile succeeds, and out is never set.
  bool callMethod(const QString& object, const QStringList& path, const std::vector<Value>& args, Value& out) override {
    (void)out;
    // A call on an unknown object is refused without being recorded.
    if (!hasObject(object)) return false;
    calls << object + QLatin1Char('.') + path.join(QLatin1Char('.')) + QLatin1Char('(') +
                 (args.empty() ? QString() : args[0].toString(fs)) + QLatin1Char(')');
    // {"Picture","LoadFromFile"} folds to "PICTURE.LOADFROMFILE"; this is the only path that is
    // accepted.
    return key(path) == q("PICTURE.LOADFROMFILE");
  }
  // Stores the value under the upper-case name in TableContext's vars and never refuses.
  // Report.Variables['Empresa'] therefore lands at "EMPRESA", and variable() reads it back
  // whatever the case.
  bool setVariable(const QString& name, const Value& v) override {
    vars[name.toUpper()] = v;
    return true;
  }
  void warning(const QString& message) override { warnings << message; }
};

// One script that mixes globals, an untyped constant, a case-based function, an event handler and
// a main block. It uses all three comment styles, quoted field names, a font-style set, a cast, a
// colour constant and a hex literal.
const char* const kInvoiceScript = R"pas(
var
  Titulo: string;
  Contador: Integer;
  Limite = 3;   // untyped with a value

{ The title by document kind }
function TituloDe(Tipo: Integer): string;
begin
  case Tipo of
    101, 102, 103: Result := 'e-Ticket';
    111..113: Result := 'e-Factura';
  else
    Result := 'CFE ' + IntToStr(Tipo);
  end;
end;

(* The receiver block shows for invoices only *)
procedure ReceptorOnBeforePrint(Sender: TfrxComponent);
begin
  if <XMLCABEZAL."TIPODOCCODIGO"> = 101 then
    Receptor.Visible := False
  else begin
    Receptor.Visible := True;
    Receptor.Font.Style := [fsBold, fsItalic];
  end;
  Titulo1.Memo.Text := TituloDe(StrToInt(<XMLCABEZAL."TIPODOCCODIGO">));
  TfrxMemoView(Sender).Color := clRed;
  Sender.Font.Color := $0000FF00;
  Inc(Contador);
end;

begin
  Titulo := 'x';
  Contador := 10;
  Report.Variables['Empresa'] := '''' + 'Trelvano' + '''';
  Report.Variables['Numero'] := '1-2';
  Report.Variables['Nota'] := 'sin comillas';
  Set('Copias', Limite);
end.
)pas";

// Runs the main block once, then the handler for three document codes, checking the properties it
// writes and the global counter after each call.
TEST(FrScriptEvents, InvoiceHidesTheReceiverForAnETicketAndTitlesByKind) {
  fr::Script s = fr::Script::compile(q(kInvoiceScript));
  EXPECT_TRUE(s.compileErrors().isEmpty()) << s.compileErrors().join(q("\n")).toStdString();
  // The name is given here in a different case from its declaration, so a procedure is expected to
  // be found case-insensitively.
  EXPECT_TRUE(s.hasProcedure(q("receptorOnBeforePrint")));
  Host host;
  // The main block sets the variables; Limite is the untyped constant 3, which Set stores as
  // COPIAS.
  ASSERT_TRUE(s.runMain(host));
  // The script builds the name with a quote on each side from the '''' literals; the variable is
  // expected to hold it without them.
  EXPECT_EQ(host.vars[q("EMPRESA")], Value(q("Trelvano")));
  EXPECT_EQ(host.vars[q("COPIAS")], Value(qint64(3)));
  // A quoted text loses its quotes; other texts are kept as they are.
  EXPECT_EQ(host.vars[q("NUMERO")], Value(q("1-2")));
  EXPECT_EQ(host.vars[q("NOTA")], Value(q("sin comillas")));

  struct Kind {
    const char* code;
    bool receiverVisible;
    qint64 style;
    const char* title;
  };
  // Code 101 matches the first branch: the receiver is hidden and titled e-Ticket, and its style
  // stays at the constructor's 0 because the else branch never runs. Code 111 falls in 111..113,
  // giving e-Factura with the set [fsBold, fsItalic] expected as 3. Code 205 goes to the else
  // branch and gives "CFE 205". Code 101 comes first, because afterwards the style would already
  // be 3.
  const Kind kinds[] = {{"101", false, 0, "e-Ticket"}, {"111", true, 3, "e-Factura"}, {"205", true, 3, "CFE 205"}};
  // Mirrors Contador: the main block set it to 10 and each call Incs it, so the expected values
  // are 11, 12 and 13.
  qint64 counter = 10;
  for (const Kind& k : kinds) {
    host.fields[q("XMLCABEZAL.TIPODOCCODIGO")] = q(k.code);
    // The Sender is an object reference to Receptor, so both Sender.Font.Color and
    // TfrxMemoView(Sender).Color write RECEPTOR's properties.
    ASSERT_TRUE(s.call(q("ReceptorOnBeforePrint"), {Value::object(q("Receptor"))}, host)) << host.warnings.join(q("\n")).toStdString();
    EXPECT_EQ(host.prop("RECEPTOR", "VISIBLE"), Value(k.receiverVisible)) << k.code;
    EXPECT_EQ(host.prop("RECEPTOR", "FONT.STYLE"), Value(k.style)) << k.code;
    EXPECT_EQ(host.prop("TITULO1", "TEXT"), Value(q(k.title))) << k.code;
    // clRed is expected to be stored as 0x0000FF, and $0000FF00 as 0x00FF00. colorFromDesigner
    // below turns the stored value into QColor(255, 0, 0).
    EXPECT_EQ(host.prop("RECEPTOR", "COLOR"), Value(qint64(0x0000FF)));
    EXPECT_EQ(host.prop("RECEPTOR", "FONT.COLOR"), Value(qint64(0x00FF00)));
    Value c;
    ASSERT_TRUE(s.global(q("Contador"), c));
    EXPECT_EQ(c, Value(++counter));
  }
  EXPECT_TRUE(host.warnings.isEmpty()) << host.warnings.join(q("\n")).toStdString();
  EXPECT_EQ(fr::colorFromDesigner(host.prop("RECEPTOR", "COLOR").intValue()), QColor(255, 0, 0));
  // colorConstant gives something that dereferences to the stored number; clNone maps to an
  // invalid QColor, and an unknown name converts to false.
  EXPECT_EQ(fr::colorFromDesigner(*fr::colorConstant(q("clNavy"))), QColor(0, 0, 128));
  EXPECT_FALSE(fr::colorFromDesigner(*fr::colorConstant(q("clNone"))).isValid());
  EXPECT_FALSE(fr::colorConstant(q("clNoSuchColour")));

  // Globals start over on reset.
  s.reset();
  // After reset, runMain must set Contador to 10 again instead of leaving the 13 left by the three
  // calls.
  Value c;
  ASSERT_TRUE(s.runMain(host));
  ASSERT_TRUE(s.global(q("Contador"), c));
  EXPECT_EQ(c, Value(qint64(10)));
}

// One parameterised case: a script that defines F, the value F must return, and a label for the
// output.
struct FunctionCase {
  const char* what;
  const char* script;  // defines function F
  Value result;
};

// Lets gtest print a failing case by its label rather than as raw bytes.
void PrintTo(const FunctionCase& c, std::ostream* os) { *os << c.what; }

// Worked values: 1..10 sums to 55. A loop that ends at the largest or smallest 64-bit value runs
// twice and stops there, without wrapping. Break at 2 leaves "543", and for 3 to 1 runs no turn,
// keeping 7. Skipping the evens leaves 1+3+5+7+9 = 25, and doubling from 1 until past 100 gives
// 128. Delete(2,3) turns 'Trelvano' into 'Tvano'; '-' goes in at 2, '!' at 99 is appended and
// Delete at 50 does nothing. 5+1+10-2 = 14, 1+5+5 = 11, 9*10+3 = 93 and 100*0.22 = 22.0. Defaults
// give '' + '0' + '0' + 'F'.
const FunctionCase kFunctions[] = {
    {"for to", "function F: Integer; var i, s: Integer; begin s := 0; for i := 1 to 10 do s := s + i; Result := s; end;",
     Value(qint64(55))},
    {"for up to the largest whole number ends there",
     "function F: Integer; var i, n: Integer; begin n := 0; for i := 9223372036854775806 to 9223372036854775807 do "
     "n := n + 1; Result := n; end;",
     Value(qint64(2))},
    {"for down to the smallest whole number ends there",
     "function F: Integer; var i, n: Integer; begin n := 0; for i := -9223372036854775807 downto "
     "-9223372036854775807 - 1 do n := n + 1; Result := n; end;",
     Value(qint64(2))},
    {"for downto with break",
     "function F: string; var i: Integer; begin Result := ''; for i := 5 downto 1 do begin if i = 2 then break; "
     "Result := Result + IntToStr(i); end; end;",
     Value(q("543"))},
    {"empty for", "function F: Integer; var i: Integer; begin Result := 7; for i := 3 to 1 do Result := 0; end;",
     Value(qint64(7))},
    {"while and continue",
     "function F: Integer; var i: Integer; begin i := 0; Result := 0; while i < 10 do begin i := i + 1; "
     "if i mod 2 = 0 then continue; Result := Result + i; end; end;",
     Value(qint64(25))},
    {"repeat until", "function F: Integer; begin Result := 1; repeat Result := Result * 2 until Result > 100; end;",
     Value(qint64(128))},
    {"exit early", "function F: string; begin Result := 'a'; if True then exit; Result := 'b'; end;", Value(q("a"))},
    {"exit with a value", "function F: Integer; begin Exit(42); Result := 1; end;", Value(qint64(42))},
    {"result by the function's name", "function F: Integer; begin F := 9; end;", Value(qint64(9))},
    {"var parameter",
     "procedure Twice(var X: Integer); begin X := X * 2; end;\n"
     "function F: Integer; var n: Integer; begin n := 21; Twice(n); Result := n; end;",
     Value(qint64(42))},
    {"recursion", "function Fact(N: Integer): Integer; begin if N <= 1 then Result := 1 else Result := N * Fact(N - 1); end;\n"
                  "function F: Integer; begin Result := Fact(10); end;",
     Value(qint64(3628800))},
    {"procedure called without parentheses",
     "var G: Integer;\nprocedure Bump; begin G := G + 5; end;\nfunction F: Integer; begin G := 1; Bump; Bump; Result := G; end;",
     Value(qint64(11))},
    {"inc and dec", "function F: Integer; var i: Integer; begin i := 5; Inc(i); Inc(i, 10); Dec(i, 2); Result := i; end;",
     Value(qint64(14))},
    {"delete and insert", "function F: string; begin Result := 'Trelvano'; Delete(Result, 2, 3); "
                          "Insert('-', Result, 2); Insert('!', Result, 99); Delete(Result, 50, 1); end;",
     Value(q("T-vano!"))},
    {"case of texts",
     "function F: string; begin case 'b' of 'a': Result := 'A'; 'b': Result := 'B'; end; end;", Value(q("B"))},
    {"case without a match keeps going", "function F: Integer; begin Result := 3; case 9 of 1: Result := 1; end; end;",
     Value(qint64(3))},
    {"comments of three kinds",
     "function F: Integer; // line\nbegin { brace } (* paren *) Result := 1 { inner } + 1; // end\nend;",
     Value(qint64(2))},
    {"fields and built-ins",
     "function F: string; begin Result := FormatFloat('#,##0.00', <XMLCABEZAL.\"TOTAL\"> * 2) + ' ' + "
     "UpperCase(Copy('trelvano', 1, 4)); end;",
     Value(q("2,441.00 TREL"))},
    {"engine values",
     "function F: string; begin Engine.CurY := Engine.CurY + 10; Result := FloatToStr(Engine.CurY) + '/' + "
     "IntToStr(Engine.PageNo) + '/' + IntToStr(Engine.TotalPages); end;",
     Value(q("110/1/3"))},
    {"with an object", "function F: Boolean; begin with Memo1 do begin Visible := False; Height := Height * 2; end; "
                       "Result := Memo1.Visible or (Memo1.Height <> 40); end;",
     Value(false)},
    {"set and get", "function F: Integer; begin Set('N', 5); Result := Get('N') + Report.Variables['N']; end;",
     Value(qint64(10))},
    {"picture from a file", "function F: Boolean; begin Picture1.Picture.LoadFromFile('logo.png'); Result := True; end;",
     Value(true)},
    {"in a set", "function F: Boolean; begin Memo1.Font.Style := [fsBold, fsUnderline]; "
                 "Result := (fsBold in Memo1.Font.Style) and not (fsItalic in Memo1.Font.Style); end;",
     Value(true)},
    {"typed defaults",
     "function F: string; var s: string; i: Integer; d: Double; b: Boolean; begin Result := s + IntToStr(i) + "
     "FloatToStr(d) + IIF(b, 'T', 'F'); end;",
     Value(q("00F"))},
    {"min and max are functions here", "function F: Integer; begin Result := Max(3, 9) * 10 + Min(3, 9); end;",
     Value(qint64(93))},
    {"the sender compared with an object",
     "var Hits: Integer;\nprocedure OnPrint(Sender: TfrxComponent); begin if Sender = Memo1 then Hits := Hits + 1; end;\n"
     "function F: Integer; begin OnPrint(Memo1); OnPrint(Receptor); Result := Hits; end;",
     Value(qint64(1))},
    {"constants", "const Base = 100; Tasa: Double = 0.22;\nfunction F: Double; begin Result := Base * Tasa; end;",
     Value(22.0)},
    {"nested blocks and else-if",
     "function F: string; var x: Integer; begin x := 15; if x < 10 then Result := 'low' else if x < 20 then "
     "begin if x = 15 then Result := 'fifteen' end else Result := 'high'; end;",
     Value(q("fifteen"))},
};

// Runs the same body once for each entry of kFunctions.
class FrScriptFunction : public ::testing::TestWithParam<FunctionCase> {};

// Compiles the case, calls F with no arguments, and requires its value and no warnings at all.
TEST_P(FrScriptFunction, ComputesAsTheDesigner) {
  const FunctionCase& c = GetParam();
  fr::Script s = fr::Script::compile(q(c.script));
  ASSERT_TRUE(s.compileErrors().isEmpty()) << s.compileErrors().join(q("\n")).toStdString();
  Host host;
  Value result;
  // The fourth argument receives F's result; call returns false if the function was stopped.
  ASSERT_TRUE(s.call(q("F"), {}, host, &result)) << host.warnings.join(q("\n")).toStdString();
  EXPECT_EQ(result, c.result);
  EXPECT_TRUE(host.warnings.isEmpty()) << host.warnings.join(q("\n")).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, FrScriptFunction, ::testing::ValuesIn(kFunctions));

// The call reaches the host with the path as written, not upper-cased, and its text argument
// rendered as plain text.
TEST(FrScriptFunction, PictureAndMethodCallsReachTheHost) {
  fr::Script s = fr::Script::compile(q("procedure P; begin Picture1.Picture.LoadFromFile('logo.png'); end;"));
  Host host;
  ASSERT_TRUE(s.call(q("P"), {}, host));
  EXPECT_EQ(host.calls, QStringList{q("Picture1.Picture.LoadFromFile(logo.png)")});
}

// Each script would run forever: an empty loop, a long count, a loop whose body undoes itself,
// endless recursion, or a text that keeps growing. Each must be stopped with a warning that names
// the procedure and says it was stopped.
TEST(FrScriptLimits, RunawayLoopIsStoppedWithOneWarning) {
  const char* loops[] = {
      "procedure Loop; begin while True do ; end;",
      "procedure Loop; var i: Integer; begin for i := 1 to 1000000000 do i := i; end;",
      "procedure Loop; begin repeat until False; end;",
      "procedure Loop; var i: Integer; begin i := 0; while i < 10 do begin i := i + 1; i := i - 1; end; end;",
      "procedure Loop; begin Loop; end;",
      // A text doubled each turn stops on its length long before the memory runs out.
      "procedure Loop; var s: string; begin s := 'x'; while True do s := s + s; end;",
      "procedure Loop; var s: string; begin s := 'xy'; while True do s := StringReplace(s, 'x', s, [rfReplaceAll]); end;",
      // A long text copied each turn counts by its length.
      ("procedure Loop; var s: string; i: Integer; begin s := 'x'; for i := 1 to 22 do s := s + s; "
       "while True do s := Copy(s, 1, 4000000) + 'y'; end;"),
  };
  for (const char* text : loops) {
    fr::Script s = fr::Script::compile(q(text));
    ASSERT_TRUE(s.compileErrors().isEmpty()) << text;
    // A small budget, so that each loop is stopped after few steps.
    s.setStepBudget(10000);
    Host host;
    EXPECT_FALSE(s.call(q("Loop"), {}, host)) << text;
    // Calling the stopped procedure again also fails, yet the count check below allows no second
    // warning.
    EXPECT_FALSE(s.call(q("Loop"), {}, host)) << text;
    ASSERT_EQ(host.warnings.size(), 1) << text << host.warnings.join(q("\n")).toStdString();
    EXPECT_TRUE(host.warnings[0].contains(q("Loop"))) << host.warnings[0].toStdString();
    EXPECT_TRUE(host.warnings[0].contains(q("stopped"))) << host.warnings[0].toStdString();
  }
  // The default budget stops a loop too, and a script within it runs.
  fr::Script s = fr::Script::compile(q("procedure Loop; begin while True do ; end;"));
  Host host;
  EXPECT_FALSE(s.call(q("Loop"), {}, host));
  EXPECT_EQ(host.warnings.size(), 1);
}

// A try block makes the whole procedure fail to compile, with one error naming it. The main block
// and the other event still compile and run.
TEST(FrScriptLimits, UnsupportedStatementSkipsItsEventOnlyWithOneWarning) {
  const char* script = R"pas(
procedure Memo1OnBeforePrint(Sender: TfrxComponent);
begin
  try
    Memo1.Visible := False;
  except
  end;
end;

procedure Memo1OnAfterPrint(Sender: TfrxComponent);
begin
  Memo1.Text := 'after';
end;

begin
  Memo1.Height := 5;
end.
)pas";
  // The raw string begins with a newline, so try is on the script's fourth line, which the
  // expected warning names.
  fr::Script s = fr::Script::compile(q(script));
  ASSERT_EQ(s.compileErrors().size(), 1);
  EXPECT_TRUE(s.compileErrors()[0].contains(q("Memo1OnBeforePrint")));
  Host host;
  ASSERT_TRUE(s.runMain(host));
  // The main block replaced the seeded 20.0 with the integer literal 5, kept as a whole-number
  // Value.
  EXPECT_EQ(host.prop("MEMO1", "HEIGHT"), Value(qint64(5)));
  // The refused procedure is still known by name, but calling it fails and warns only on the first
  // call.
  EXPECT_TRUE(s.hasProcedure(q("Memo1OnBeforePrint")));
  EXPECT_FALSE(s.call(q("Memo1OnBeforePrint"), {Value::object(q("Memo1"))}, host));
  EXPECT_FALSE(s.call(q("Memo1OnBeforePrint"), {Value::object(q("Memo1"))}, host));
  ASSERT_EQ(host.warnings.size(), 1);
  EXPECT_TRUE(host.warnings[0].contains(q("Memo1OnBeforePrint")));
  EXPECT_TRUE(host.warnings[0].contains(q("'try' is outside the script subset (line 4)"))) << host.warnings[0].toStdString();
  // Nothing of the refused event ran, so Visible keeps its seeded true.
  EXPECT_EQ(host.prop("MEMO1", "VISIBLE"), Value(true));
  // The event after it still runs.
  EXPECT_TRUE(s.call(q("Memo1OnAfterPrint"), {Value::object(q("Memo1"))}, host));
  EXPECT_EQ(host.prop("MEMO1", "TEXT"), Value(q("after")));
}

// Each construct in the list is refused, and the one warning quotes it as "outside the script
// subset".
TEST(FrScriptLimits, WhatIsOutsideTheSubsetIsNamed) {
  const std::pair<const char*, const char*> cases[] = {
      {"procedure P(Sender: TfrxComponent); begin if Sender is TfrxMemoView then Memo1.Text := 'm'; end;", "'is'"},
      {"procedure P(Sender: TfrxComponent); begin (Sender as TfrxMemoView).Text := 'm'; end;", "'as'"},
      {"procedure P; begin raise Exception.Create('x'); end;", "'raise'"},
      {"procedure P; label 1; begin goto 1; end;", "'label'"},
      {"procedure P; var a: array of Integer; begin end;", "'array'"},
      {"procedure P; procedure Inner; begin end; begin end;", "'procedure'"},
      {"procedure P; var i: Integer; begin for i in [1, 2] do ; end;", "'in'"},
  };
  for (const auto& [text, word] : cases) {
    fr::Script s = fr::Script::compile(q(text));
    Host host;
    // These calls pass Memo1 as the Sender, although only some of the procedures take it.
    EXPECT_FALSE(s.call(q("P"), {Value::object(q("Memo1"))}, host)) << text;
    ASSERT_EQ(host.warnings.size(), 1) << text;
    EXPECT_TRUE(host.warnings[0].contains(q(word) + q(" is outside the script subset"))) << host.warnings[0].toStdString();
  }
}

// A call that fails stops its event; an assignment whose target or value cannot
// be carried out is left out alone and the event goes on. Each is named once.
TEST(FrScriptLimits, RuntimeFailuresOfCallsStopTheEventThoseOfAssignmentsLeaveThemOut) {
  // A fails on NoSuchThing but still writes 'A', and C's division by zero leaves its assignment
  // out. D's ShowMessage call fails and stops D before it writes. E leaves out both bad
  // assignments and writes 'E'. Rerunning A and calling NotThere twice add only NotThere's
  // warning, six warnings in all.
  const char* script = R"pas(
procedure A; begin NoSuchThing := 1; Memo1.Text := 'A'; end;
procedure C; begin Memo1.Text := 1 div 0; end;
procedure D; begin ShowMessage('hi'); Memo1.Text := 'D'; end;
procedure E; begin Memo1.Text := 'a' * 2; Titulo1.Text := NoSuchValue; Titulo1.Text := 'E'; end;
)pas";
  fr::Script s = fr::Script::compile(q(script));
  ASSERT_TRUE(s.compileErrors().isEmpty()) << s.compileErrors().join(q("\n")).toStdString();
  Host host;
  // The order matters because the warnings are checked by index; the fourth one, for 'a' * 2, is
  // counted but not checked.
  const std::pair<const char*, bool> calls[] = {{"A", true}, {"C", true},         {"D", false},       {"E", true},
                                                {"A", true}, {"NotThere", false}, {"NotThere", false}};
  for (const auto& [p, goesOn] : calls) EXPECT_EQ(s.call(q(p), {}, host), goesOn) << p;
  // Memo1 keeps A's 'A': C and E left their assignments to it out, and D stopped before its own.
  EXPECT_EQ(host.prop("MEMO1", "TEXT"), Value(q("A")));
  EXPECT_EQ(host.prop("TITULO1", "TEXT"), Value(q("E")));
  ASSERT_EQ(host.warnings.size(), 6) << host.warnings.join(q("\n")).toStdString();
  EXPECT_TRUE(host.warnings[0].contains(q("NoSuchThing")));
  EXPECT_TRUE(host.warnings[1].contains(q("division by zero")));
  EXPECT_TRUE(host.warnings[2].contains(q("ShowMessage")));
  EXPECT_TRUE(host.warnings[4].contains(q("NoSuchValue")));
  EXPECT_TRUE(host.warnings[5].contains(q("NotThere")));
}

// A property the host does not take leaves out that statement only: the event
// goes on, and each property (or unknown object) is named once.
TEST(FrScriptLimits, AssignmentTheHostRefusesIsLeftOutOnceNamedAndTheEventGoesOn) {
  // The host refuses each of these targets, yet every event goes on to its last assignment. Three
  // warnings are expected: Titulo1.NoSuchProperty adds none after Memo1.NoSuchProperty, and the
  // second B adds none.
  const char* script = R"pas(
procedure B; begin Memo1.NoSuchProperty := 1; Memo1.Text := 'after'; end;
procedure F;
begin
  Titulo1.NoSuchProperty := 2;
  NoSuchObject.Text := 'x';
  with Titulo1 do Cursor := 3;
  Titulo1.Text := 'also';
end;
)pas";
  fr::Script s = fr::Script::compile(q(script));
  ASSERT_TRUE(s.compileErrors().isEmpty()) << s.compileErrors().join(q("\n")).toStdString();
  Host host;
  // Every call returns true even though some of its assignments were refused.
  for (const char* p : {"B", "F", "B"}) EXPECT_TRUE(s.call(q(p), {}, host)) << p;
  EXPECT_EQ(host.prop("MEMO1", "TEXT"), Value(q("after")));
  EXPECT_EQ(host.prop("TITULO1", "TEXT"), Value(q("also")));
  ASSERT_EQ(host.warnings.size(), 3) << host.warnings.join(q("\n")).toStdString();
  EXPECT_TRUE(host.warnings[0].contains(q("Memo1.NoSuchProperty"))) << host.warnings[0].toStdString();
  EXPECT_TRUE(host.warnings[1].contains(q("NoSuchObject.Text"))) << host.warnings[1].toStdString();
  EXPECT_TRUE(host.warnings[2].contains(q("Cursor"))) << host.warnings[2].toStdString();
}

// Each text is compiled and run, and X is called, with the results ignored. When Y survives
// compilation, it must run and write 'y'.
TEST(FrScriptLimits, BrokenScriptsNeverCrashNorHang) {
  const char* broken[] = {
      "",
      "begin",
      "end.",
      "procedure",
      "procedure X(",
      "procedure X; begin if then end;",
      "procedure X; begin 'open",
      "{ never closed",
      "(* never closed",
      "begin Memo1.Visible := ; end.",
      "type TFoo = class end; procedure Y; begin Memo1.Text := 'y'; end;",
      "procedure X; begin case 1 of end; end; procedure Y; begin Memo1.Text := 'y'; end;",
      "procedure X; var a: array[0..2] of Integer; begin end; procedure Y; begin Memo1.Text := 'y'; end;",
      "begin begin begin begin",
      "procedure X; begin ? end; procedure Y; begin Memo1.Text := 'y'; end;",
      "uses Foo, Bar; procedure Y; begin Memo1.Text := 'y'; end;",
  };
  for (const char* text : broken) {
    fr::Script s = fr::Script::compile(q(text));
    Host host;
    s.runMain(host);
    s.call(q("X"), {}, host);
    // Y is checked only when compilation kept it; in several texts an earlier broken part precedes
    // it.
    if (s.hasProcedure(q("Y"))) {
      EXPECT_TRUE(s.call(q("Y"), {}, host)) << text << host.warnings.join(q("\n")).toStdString();
      EXPECT_EQ(host.prop("MEMO1", "TEXT"), Value(q("y"))) << text;
    }
  }
  // The deepest script allowed, recursing past the call bound: stopped, not overflowed.
  QString nested = q("function R(N: Integer): Integer; begin ");
  for (int i = 0; i < 30; ++i) nested += q("if True then begin ");  // two levels each
  nested += q("Result := IIF(N > 0, R(N + 1) + ((((1)))), 0)");
  for (int i = 0; i < 30; ++i) nested += q(" end");
  nested += q("; end;");
  fr::Script r = fr::Script::compile(nested);
  ASSERT_TRUE(r.compileErrors().isEmpty()) << r.compileErrors().join(q("\n")).toStdString();
  Host deepHost;
  // The call fails instead of overflowing the native stack.
  EXPECT_FALSE(r.call(q("R"), {Value(qint64(1))}, deepHost));
  ASSERT_EQ(deepHost.warnings.size(), 1);
  EXPECT_TRUE(deepHost.warnings[0].contains(q("too deeply"))) << deepHost.warnings[0].toStdString();

  // Deep nesting is refused, not overflowed.
  QString deep = q("procedure X; begin ");
  // Fifty thousand unclosed begins must be refused at compile time, and calling X must then fail
  // with one warning.
  for (int i = 0; i < 50000; ++i) deep += q("begin ");
  fr::Script s = fr::Script::compile(deep);
  EXPECT_FALSE(s.compileErrors().isEmpty());
  Host host;
  EXPECT_FALSE(s.call(q("X"), {}, host));
  EXPECT_EQ(host.warnings.size(), 1);
}

}  // namespace

namespace {

// Mangled versions of texts that work (a character dropped, doubled or replaced)
// must each give a result or a warning, never a crash or a hang.
TEST(FrScriptLimits, MangledScriptsAndExpressionsNeverCrashNorHang) {
  // Working seeds: the invoice script, a function F with nested loops and a case, an expression,
  // and a memo text with bracketed parts.
  const QString seeds[] = {
      q(kInvoiceScript),
      q("function F: Integer; var i: Integer; begin for i := 1 to 3 do begin while i < 0 do ; repeat Inc(i) until "
        "i > 2; end; case i of 1..2: Result := 1; else Result := 2; end; end;"),
      q("IIF(<DS.\"CANT\"> > 2, Format('%2.2f', [SUM(<DS.\"X\">, MasterData1)]), Copy('a''b'#13, 1, 2))"),
      q("[<DS.\"TOTAL\"> #n%2,2f] de [Page#] / [TotalPages#] [IIF(<Line#> mod 2 = 0, 'par', 'impar')]"),
  };
  // The characters a replaced position can take: Pascal punctuation, quotes, brackets, letters,
  // digits and a newline.
  const QString alphabet = q("()[]<>'\"#{}*;:=.,+-/ abc019$%\n");
  quint32 seed = 12345;
  // A linear congruential generator that returns 15 bits, 0..32767, from a fixed start, so
  // failures repeat.
  auto next = [&seed]() {  // a fixed sequence: the same cases on every run
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  // 4000 rounds cycle through the seeds by round % 4, so each seed is mangled 1000 times.
  for (int round = 0; round < 4000; ++round) {
    QString text = seeds[round % 4];
    // Makes one to four edits, stopping early if the text becomes empty.
    for (int edits = 1 + int(next() % 4); edits > 0 && !text.isEmpty(); --edits) {
      // The position is in 0..size-1, so text[at] below is in range.
      const qsizetype at = qsizetype(next() % quint32(text.size()));
      switch (next() % 3) {
        case 0: text.remove(at, 1); break;
        case 1: text.insert(at, text[at]); break;
        default: text[at] = alphabet[qsizetype(next() % quint32(alphabet.size()))];
      }
    }
    Host host;
    fr::Script s = fr::Script::compile(text);
    // A small budget, so that a mangled loop ends quickly.
    s.setStepBudget(5000);
    // Each mangled text goes through every entry point (main block, F, the event, expression and
    // memo text), with their results ignored.
    s.runMain(host);
    s.call(q("F"), {}, host);
    s.call(q("ReceptorOnBeforePrint"), {Value::object(q("Receptor"))}, host);
    fr::ExprError err;
    if (const auto e = fr::Expression::parse(text, &err)) e->evaluate(host, &err);
    fr::MemoText::parse(text).render(host, fr::DisplayFormat{});
  }
  // The test passes once every round has finished without a crash.
  SUCCEED();
}

}  // namespace
