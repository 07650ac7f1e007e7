// The report language's share of a printed page: a hundred memo texts with
// fields, expressions and display formats rendered against one data row, and a
// script event run per row. Parsing happens once (the cache); each iteration is
// what every page costs again.
// Run by hand: build/bench/bench_report_language

#include "reports/engine/FrExpr.h"
#include "reports/engine/FrScript.h"

#include <benchmark/benchmark.h>

#include <QHash>

namespace {

class Row : public fr::ScriptHost {
 public:
  fr::FormatSettings fs = fr::FormatSettings::c();
  QHash<QString, QString> fields;
  QHash<QString, fr::Value> props;
  Row() {
    for (int i = 0; i < 40; ++i) fields.insert(QStringLiteral("F%1").arg(i), QStringLiteral("%1.50").arg(1000 + i));
    fields.insert(QStringLiteral("TIPODOCCODIGO"), QStringLiteral("111"));
    fields.insert(QStringLiteral("FECHA"), QStringLiteral("05/03/2026"));
  }
  bool field(const QString&, const QString& f, fr::Value& out) override {
    const auto it = fields.constFind(f);
    if (it == fields.constEnd()) return false;
    out = fr::Value(it.value());
    return true;
  }
  bool variable(const QString& name, fr::Value& out) override {
    if (name == QLatin1String("Page#") || name == QLatin1String("TotalPages#")) {
      out = fr::Value(qint64(1));
      return true;
    }
    return false;
  }
  bool hasObject(const QString&) override { return true; }
  bool setProperty(const QString& o, const QStringList& p, const fr::Value& v) override {
    props.insert(o + p.join(QLatin1Char('.')), v);
    return true;
  }
  bool setVariable(const QString&, const fr::Value&) override { return true; }
  void warning(const QString&) override {}
  double clock() override { return 46000.5; }
  const fr::FormatSettings& settings() override { return fs; }
};

std::vector<QString> pageTexts() {
  std::vector<QString> t;
  for (int i = 0; i < 40; ++i) t.push_back(QStringLiteral("[XMLCABEZAL.\"F%1\"]").arg(i));
  for (int i = 0; i < 20; ++i) t.push_back(QStringLiteral("Importe: [<XMLCABEZAL.\"F%1\"> #n%2,2f]").arg(i));
  for (int i = 0; i < 20; ++i) t.push_back(QStringLiteral("[FormatFloat('#,##0.00', <XMLCABEZAL.\"F%1\"> * 1.22)]").arg(i));
  for (int i = 0; i < 10; ++i)
    t.push_back(QStringLiteral("[IIF(<XMLCABEZAL.\"TIPODOCCODIGO\"> = 101, 'e-Ticket', 'e-Factura')] %1").arg(i));
  for (int i = 0; i < 5; ++i) t.push_back(QStringLiteral("Página [Page#] de [TotalPages#]"));
  for (int i = 0; i < 5; ++i) t.push_back(QStringLiteral("[<XMLCABEZAL.\"FECHA\"> #ddd/mm/yyyy] literal %1").arg(i));
  return t;
}

void BM_HundredMemos(benchmark::State& state) {
  Row row;
  const std::vector<QString> texts = pageTexts();
  fr::DisplayFormat money{fr::FormatKind::Numeric, QStringLiteral("%2.2n"), {}, {}};
  for (auto _ : state) {
    qsizetype total = 0;
    for (const QString& t : texts) total += fr::MemoText::cached(t).render(row, money).size();
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_HundredMemos)->Unit(benchmark::kMicrosecond);

void BM_ScriptEvent(benchmark::State& state) {
  Row row;
  fr::Script s = fr::Script::compile(QStringLiteral(
      "function TituloDe(Tipo: Integer): string; begin case Tipo of 101: Result := 'e-Ticket'; "
      "111..113: Result := 'e-Factura'; else Result := 'CFE'; end; end;\n"
      "procedure ReceptorOnBeforePrint(Sender: TfrxComponent); begin "
      "Receptor.Visible := <XMLCABEZAL.\"TIPODOCCODIGO\"> <> 101; "
      "Titulo.Memo.Text := TituloDe(StrToInt(<XMLCABEZAL.\"TIPODOCCODIGO\">)); end;"));
  const std::vector<fr::Value> args{fr::Value::object(QStringLiteral("Receptor"))};
  for (auto _ : state) benchmark::DoNotOptimize(s.call(QStringLiteral("ReceptorOnBeforePrint"), args, row));
}
BENCHMARK(BM_ScriptEvent)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
