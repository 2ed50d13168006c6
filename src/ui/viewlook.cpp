/*
 * Gives item views a pale selection while they lack the focus, and rows of one height.
 * ApplyFocusLook changes just the option of the item being drawn, so a focus change shows on the
 * other rows only after a repaint, which the event filter from RepaintOnFocusChange asks for.
 * TRowDelegate keeps its last measured height and measures again when the font or the style
 * differs.
 */
#include "ui/viewlook.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QStyle>
#include <QStyleOptionViewItem>

namespace zv {

const char* const RowHeightSample = "Xgjpqy ÁÉÎ ÅÇ αβγ Жщ あア漢字ぁ 한글";

namespace {
bool HasOwnInactiveHighlight(const QPalette& palette) {
    return palette.brush(QPalette::Inactive, QPalette::Highlight) !=
           palette.brush(QPalette::Active, QPalette::Highlight);
}
}  // namespace

QBrush InactiveHighlight(const QPalette& palette) {
    if (HasOwnInactiveHighlight(palette))
        return palette.brush(QPalette::Inactive, QPalette::Highlight);
    // A pale form of the highlight: plainly a selection, plainly not the focused one.
    const QColor high = palette.color(QPalette::Active, QPalette::Highlight);
    const QColor base = palette.color(QPalette::Active, QPalette::Base);
    // Two parts highlight to three parts base: a highlight of 0 on a base of 255 gives 765 / 5 =
    // 153. The result stays within 0 to 255 because both inputs do.
    auto mix = [](int a, int b) { return (2 * a + 3 * b) / 5; };
    return QColor(mix(high.red(), base.red()), mix(high.green(), base.green()),
                  mix(high.blue(), base.blue()));
}

QBrush InactiveHighlightedText(const QPalette& palette) {
    if (HasOwnInactiveHighlight(palette))
        return palette.brush(QPalette::Inactive, QPalette::HighlightedText);
    return palette.brush(QPalette::Active, QPalette::Text);
}

void ApplyFocusLook(const QAbstractItemView& view, QStyleOptionViewItem* option) {
    if (view.hasFocus() || view.viewport()->hasFocus()) return;
    // The style picks the inactive group of the palette for an item that is not active.
    option->state &= ~QStyle::State_Active;
    const QPalette& palette = option->palette;
    // Both colours are worked out before either is set. palette refers to option->palette, so once
    // the pale highlight is stored there, HasOwnInactiveHighlight would return true and the text
    // colour would come from the inactive group instead of the normal text.
    QBrush highlight = InactiveHighlight(palette);
    QBrush text = InactiveHighlightedText(palette);
    option->palette.setBrush(QPalette::Inactive, QPalette::Highlight, highlight);
    option->palette.setBrush(QPalette::Inactive, QPalette::HighlightedText, text);
    option->palette.setCurrentColorGroup(QPalette::Inactive);
}

namespace {
class TFocusRepaint final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut)
            static_cast<QAbstractItemView*>(watched)->viewport()->update();
        // False lets the view handle the focus event itself as well.
        return false;
    }
};
}  // namespace

void RepaintOnFocusChange(QAbstractItemView* view) {
    // The view is the filter's parent and so deletes it. The cast in eventFilter relies on the
    // filter being installed on item views only.
    view->installEventFilter(new TFocusRepaint(view));
}

TRowDelegate::TRowDelegate(QAbstractItemView* view) : QStyledItemDelegate(view) {}

int TRowDelegate::RowHeight(const QStyleOptionViewItem& option) const {
    const QWidget* widget = option.widget;
    const QStyle* style = widget ? widget->style() : QApplication::style();
    const QString key = option.font.key();
    if (height_ > 0 && key == fontKey_ && style == style_) return height_;
    // The style measures the sample as it measures a row: text layout with the fallback
    // fonts, the picture and the item's margins.
    QStyleOptionViewItem sample(option);
    sample.features |= QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration;
    sample.text = QString::fromUtf8(RowHeightSample);
    sample.textElideMode = Qt::ElideNone;
    sample.icon = QIcon();
    if (sample.decorationSize.isEmpty()) sample.decorationSize = QSize(16, 16);
    // Far wider than the sample, so that a lack of width cannot wrap it and make the row taller.
    sample.rect = QRect(0, 0, 100000, 1000);
    QSize size = style->sizeFromContents(QStyle::CT_ItemViewItem, &sample, QSize(), widget);
    fontKey_ = key;
    style_ = style;
    // With 16 pixel pictures a row is at least 18 high, even if the style reports less.
    height_ = std::max(size.height(), sample.decorationSize.height() + 2);
    return height_;
}

QSize TRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(RowHeight(option));
    return size;
}

}  // namespace zv
