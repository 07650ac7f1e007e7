#pragma once
// The engine's HTML output: the prepared pages drawn with QPainter, as for the
// PDF, onto a paint device that writes one self-contained HTML document. Each
// page is a block of the paper's size, centred, one under another; each text
// item of a laid-out line is a positioned element of real text on the line's
// baseline, in the face, size, style and colour the engine set it in (the
// browser never wraps it again); lines, frames, fills, shapes and barcodes are
// inline SVG, pictures PNG data inside it. Drawing order is kept.

#include "reports/engine/FrRender.h"

#include <QString>

#include <vector>

class QIODevice;

namespace fr::detail {

// Writes the document into out; false when the output failed.
bool writeHtml(const std::vector<PreparedPage>& pages, const QString& title, QIODevice& out);

}  // namespace fr::detail
