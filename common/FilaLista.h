#pragma once
// One item of a list view or a drop-down list, as the code that does the work
// hands it to the window layer (app/Llenadores), which alone touches widgets.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>
#include <utility>

struct TFilaLista {
  // One text per column; a drop-down list shows the first.
  QStringList textos;
  // Data of column 0 by role (Qt::UserRole and after), in the order given.
  QList<std::pair<int, QVariant>> datos;
  // The tick box of column 0, when the list has tick boxes.
  std::optional<bool> marcado;
};

// Progress of a long save, in percent (0-100), after each step.
using TAvance = std::function<void(int porcentaje)>;
