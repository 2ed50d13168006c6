// Sizes of the main window's fixed parts, measured from its font.
#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QLayout>

#include "ui/mainform.h"

namespace zv {

namespace {

// The width a label needs for a text, as the label itself measures it (frame, margins and
// indent included).
int LabelWidthFor(QLabel* label, const char* text) {
    const QString shown = label->text();
    label->setText(QString::fromUtf8(text));
    const int width = label->sizeHint().width();
    label->setText(shown);
    return width;
}

// The design heights (25 and 30) are kept unless the font needs more.
void FitHeight(QWidget* panel, int design) {
    panel->layout()->invalidate();
    panel->setFixedHeight(std::max(design, panel->layout()->sizeHint().height()));
}

}  // namespace

void TFormMain::FitToFont() {
    StaticTextListNum->setFixedWidth(LabelWidthFor(StaticTextListNum, ListNumWidest));
    // The check box, "件数" and the count box as the layout places them, and a gap of one
    // line's height between the check box and the label.
    QLayout* sub = PanelGuideSub->layout();
    sub->invalidate();
    PanelGuideSub->setFixedWidth(sub->sizeHint().width() + fontMetrics().height());
    PanelCheckStatus->setFixedWidth(LabelWidthFor(LabelCheckStatus, CheckStatusWidest));
    FitHeight(PanelGuide, 25);
    FitHeight(PanelCheckBusy, 30);
}

void TFormMain::changeEvent(QEvent* e) {
    QMainWindow::changeEvent(e);
    if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange) {
        FitToFont();
        StatusBarResize();
    }
}

}  // namespace zv
