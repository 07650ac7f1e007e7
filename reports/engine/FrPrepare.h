#pragma once
// Inside the engine: laying out the pages of a template from its datasets.
// Bands are walked as the designer arranges them (titles, page headers and
// footers, data bands with their headers, footers, groups and details); memo
// text goes through the expression language, display formats, aggregates and
// highlights; the report script's events run through the host.

#include "reports/engine/FrExpr.h"
#include "reports/engine/FrRender.h"
#include "reports/engine/FrTemplate.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace fr::detail {

// A dataset of text values, with the record the bands stand on.
struct Dataset {
  QString name;
  QHash<QString, int> fieldIndex;  // lower-case names
  QList<QStringList> rows;
  int cursor = 0;
};

// What the report hands to a preparation.
struct PrepareInput {
  const Template& tmpl;
  QHash<QString, Dataset>& datasets;        // by lower-case name
  const QHash<QString, QImage>& pictures;   // by lower-case object name
  const FormatSettings& settings;
  std::function<double()> clock;            // designer date of now
  // A warning given once per kind for the report in hand.
  std::function<void(const QString& kind, const QString& message)> warnOnce;
};

// The pages of every visible template page, in order. Runs the template twice
// when it asks for two passes, or when its expressions or script read the page
// total while the pages are laid out.
std::vector<PreparedPage> preparePages(const PrepareInput& in);

QString datasetKey(const QString& name);

}  // namespace fr::detail
