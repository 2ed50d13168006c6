#pragma once
// Hints are "short|long": the short part is the tool tip, the long part the status text.
// A hint without a bar is both.

#include <QString>
#include <QWidget>

namespace zv {

inline void SetHint(QWidget* widget, const char* hint) {
    QString text = QString::fromUtf8(hint);
    qsizetype bar = text.indexOf(u'|');
    widget->setToolTip(bar < 0 ? text : text.left(bar));
    widget->setStatusTip(bar < 0 ? text : text.mid(bar + 1));
}

}  // namespace zv
