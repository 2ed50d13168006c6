// Sizes of the main window's fixed parts, measured from its font.
#include <QCheckBox>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>
#include <numeric>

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

std::vector<int> FitColumnWidths(const std::vector<int>& wanted, const std::vector<bool>& shrink,
                                 int minimum, int available) {
    std::vector<int> widths = wanted;
    const int missing = std::accumulate(wanted.begin(), wanted.end(), 0) - available;
    if (missing <= 0) return widths;
    int spare = 0;  // what the shrinkable columns have above minimum
    for (size_t i = 0; i < wanted.size(); ++i)
        if (shrink[i]) spare += std::max(0, wanted[i] - minimum);
    if (spare <= 0) return widths;
    const int take = std::min(missing, spare);
    // Cumulative shares, so that the parts add up to take exactly.
    int before = 0, given = 0;
    for (size_t i = 0; i < wanted.size(); ++i) {
        if (!shrink[i]) continue;
        before += std::max(0, wanted[i] - minimum);
        const int upTo = static_cast<int>(static_cast<int64_t>(take) * before / spare);
        widths[i] -= upTo - given;
        given = upTo;
    }
    return widths;
}

QRect PlaceOnScreen(const QRect& screen, const QRect& stored) {
    QRect placed(stored.topLeft(), stored.size().boundedTo(screen.size()));
    if (placed.right() > screen.right()) placed.moveRight(screen.right());
    if (placed.bottom() > screen.bottom()) placed.moveBottom(screen.bottom());
    if (placed.left() < screen.left()) placed.moveLeft(screen.left());
    if (placed.top() < screen.top()) placed.moveTop(screen.top());
    return placed;
}

void TFormMain::FitDefaultColumns() {
    const int count = ColumnCount();
    std::vector<int> wanted(static_cast<size_t>(count));
    std::vector<bool> shrink(static_cast<size_t>(count), false);
    for (int j = 0; j < count; ++j) {
        const int tag = ColumnTag(j);
        const bool stored = tag >= 0 && tag < StoredColumnCount && Option.LColumn[tag] > 0;
        wanted[static_cast<size_t>(j)] =
            j == count - 1 ? TextWidth(StatColumnSample) : ColumnWidth(j);
        // The texts of any length give way; numbers and dates are shown whole.
        shrink[static_cast<size_t>(j)] =
            !stored && (tag == TagTitle || tag == TagURL || tag == TagServer);
    }
    // The list as wide as the splitter gives it, less its frame and a vertical scroll bar.
    const int available = ListView->width() - 2 * ListView->frameWidth() -
                          ListView->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr,
                                                         ListView->verticalScrollBar());
    const std::vector<int> widths =
        FitColumnWidths(wanted, shrink, TextWidth("xxxxxxxx"), available);
    for (int j = 0; j + 1 < count; ++j)
        if (widths[static_cast<size_t>(j)] != wanted[static_cast<size_t>(j)])
            SetColumnWidth(j, widths[static_cast<size_t>(j)]);
    // The stretched last column never gets narrower than it was when it began to stretch
    // (Qt's default section size): it starts from its widest verdict instead.
    if (count > 0 && ListView->header()->stretchLastSection()) {
        ListView->header()->setStretchLastSection(false);
        SetColumnWidth(count - 1, wanted.back());
        ListView->header()->setStretchLastSection(true);
    }
}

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
