#include "ui/treeview.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QToolTip>

#include "ui/images.h"
#include "ui/listview.h"
#include "ui/qtext.h"
#include "ui/viewlook.h"

namespace zv {

TTreeItem::TTreeItem(TTreeView* tree, const std::string& text, TURLInfo* data)
    : QTreeWidgetItem(UserType), tree_(tree), data_(data) {
    setText(0, U8(text));
}

INode* TTreeItem::AddChild(const std::string& text, TURLInfo* data) {
    auto* item = new TTreeItem(tree_, text, data);
    addChild(item);
    return item;
}

void TTreeItem::SetText(const std::string& text) {
    setText(0, U8(text));
}

INode* TTreeItem::FirstChild() {
    return childCount() > 0 ? Child(0) : nullptr;
}

void TTreeItem::BeginUpdate() {
    tree_->BeginUpdate();
}
void TTreeItem::EndUpdate() {
    tree_->EndUpdate();
}

void TTreeItem::Invalidate() {
    // Hidden nodes need no redraw: their picture is computed when they are drawn. This keeps
    // a fill of many rows from asking the view for the place of every node.
    if (tree_->InUpdate()) return;
    for (QTreeWidgetItem* p = parent(); p; p = p->parent())
        if (!p->isExpanded()) return;
    emitDataChanged();
}

QVariant TTreeItem::data(int column, int role) const {
    if (role == Qt::DecorationRole && column == 0) {
        if (!data_) return {};
        return ViewImage(EntryImageIndex(*data_, parent() == nullptr));
    }
    return QTreeWidgetItem::data(column, role);
}

TTreeView::TTreeView(QWidget* parent) : QTreeWidget(parent) {
    setColumnCount(1);
    setHeaderHidden(true);
    setIndentation(19);
    setRootIsDecorated(false);
    setSortingEnabled(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setIconSize(QSize(16, 16));
    setUniformRowHeights(true);
    setItemDelegate(new TRowDelegate(this));
    RepaintOnFocusChange(this);
    // The one column is as wide as its widest visible name, so a long name scrolls the
    // tree sideways instead of being cut with an ellipsis.
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setTextElideMode(Qt::ElideNone);
}

void TTreeView::initViewItemOption(QStyleOptionViewItem* option) const {
    QTreeWidget::initViewItemOption(option);
    ApplyFocusLook(*this, option);
}

QString TTreeView::CutName(const QPoint& pos) const {
    const QModelIndex index = indexAt(pos);
    if (!index.isValid()) return {};
    const QRect shown = visualRect(index);
    // The item's own width (picture and text), not the column's.
    const QSize need = sizeHintForIndex(index);
    const QRect visible = viewport()->rect();
    if (shown.left() >= visible.left() && shown.left() + need.width() <= visible.right() + 1)
        return {};
    return index.data(Qt::DisplayRole).toString();
}

bool TTreeView::viewportEvent(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        const QString name = CutName(help->pos());
        if (name.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), name, viewport(),
                               visualRect(indexAt(help->pos())));
        return true;
    }
    return QTreeWidget::viewportEvent(e);
}

void TTreeView::BeginUpdate() {
    if (updateDepth_++ == 0) {
        setUpdatesEnabled(false);
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
}

void TTreeView::EndUpdate() {
    if (updateDepth_ > 0 && --updateDepth_ == 0) {
        QGuiApplication::restoreOverrideCursor();
        setUpdatesEnabled(true);
    }
}

}  // namespace zv
