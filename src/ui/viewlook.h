#pragma once
// What the folder tree and the URL list share in their look: the selection drawn in the
// palette's inactive colours while the view has no keyboard focus (so the user sees which
// view the commands act on), and one row height for every row.

#include <QPalette>
#include <QStyledItemDelegate>

class QAbstractItemView;
class QStyleOptionViewItem;

namespace zv {

// Texts in the scripts that titles use most, so that the fallback fonts they are drawn in
// take part in the row height (the view's own font alone is shorter than a Japanese one).
// Scripts without an installed font are left out: looking for one goes through every font.
extern const char* const RowHeightSample;

// The colours of a selection without the focus: the palette's inactive highlight, or, where
// the palette gives the inactive group the active highlight (the user could not tell the
// views apart then), a pale mix of highlight and base with the normal text colour.
QBrush InactiveHighlight(const QPalette& palette);
QBrush InactiveHighlightedText(const QPalette& palette);

// For a view's initViewItemOption: without the focus the items are drawn as inactive.
void ApplyFocusLook(const QAbstractItemView& view, QStyleOptionViewItem* option);
// The whole view is drawn again when it gains or loses the focus (Qt redraws only the
// current item), since every selected row changes colour.
void RepaintOnFocusChange(QAbstractItemView* view);

// Every row as high as the tallest font the rows can use: measured once per font and
// style, because a uniform row height otherwise comes from whatever row is first.
class TRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TRowDelegate(QAbstractItemView* view);
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    int RowHeight(const QStyleOptionViewItem& option) const;

private:
    mutable QString fontKey_;
    mutable const void* style_ = nullptr;
    mutable int height_ = 0;
};

}  // namespace zv
