#include "reports/engine/FrScript.h"

namespace fr {

struct Script::Impl {};

Script::Script() : d(std::make_unique<Impl>()) {}
Script::~Script() = default;
Script::Script(Script&&) noexcept = default;
Script& Script::operator=(Script&&) noexcept = default;

Script Script::compile(const QString&) { return Script(); }
bool Script::isEmpty() const { return true; }
QStringList Script::compileErrors() const { return {}; }
void Script::setStepBudget(qint64) {}
bool Script::runMain(ScriptHost&) { return true; }
bool Script::hasProcedure(const QString&) const { return false; }
bool Script::call(const QString& name, const std::vector<Value>&, ScriptHost& host, Value*) {
  host.warning(QStringLiteral("Script: %1 is not built yet").arg(name));
  return false;
}
void Script::reset() {}
bool Script::global(const QString&, Value&) const { return false; }

std::optional<qint64> colorConstant(const QString&) { return std::nullopt; }
QColor colorFromDesigner(qint64) { return QColor(); }

}  // namespace fr
