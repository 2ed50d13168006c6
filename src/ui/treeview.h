#pragma once
// The folder tree: a QTreeWidget whose items are the model's tree nodes.

#include <QTreeWidget>
#include <string>

#include "model/urlinfo.h"

namespace zv {

class TTreeView;

class TTreeItem final : public QTreeWidgetItem, public INode {
public:
    TTreeItem(TTreeView* tree, const std::string& text, TURLInfo* data);

    INode* AddChild(const std::string& text, TURLInfo* data) override;
    INode* FirstChild() override;
    TURLInfo* Data() const override { return data_; }
    void SetText(const std::string& text) override;
    void Delete() override { delete this; }
    void BeginUpdate() override;
    void EndUpdate() override;
    void Invalidate() override;

    // The picture follows the entry's current fields whenever the node is drawn.
    QVariant data(int column, int role) const override;
    TTreeItem* Child(int i) const { return static_cast<TTreeItem*>(child(i)); }
    TTreeItem* Parent() const { return static_cast<TTreeItem*>(parent()); }

private:
    TTreeView* tree_;
    TURLInfo* data_;
};

class TTreeView final : public QTreeWidget {
    Q_OBJECT
public:
    explicit TTreeView(QWidget* parent = nullptr);
    // Batch update of the nodes with the busy cursor; nests.
    void BeginUpdate();
    void EndUpdate();
    bool InUpdate() const { return updateDepth_ > 0; }
    TTreeItem* Selected() const { return static_cast<TTreeItem*>(currentItem()); }
    TTreeItem* Top() const { return static_cast<TTreeItem*>(topLevelItem(0)); }
    // The whole name of the node at a point of the viewport when the panel cuts it off
    // (too wide, or scrolled sideways), else empty: the tooltip there.
    QString CutName(const QPoint& pos) const;

protected:
    void initViewItemOption(QStyleOptionViewItem* option) const override;
    bool viewportEvent(QEvent* e) override;

private:
    int updateDepth_ = 0;
};

// Data of a tree item, null for null and for the placeholder.
inline TURLInfo* ItemData(const QTreeWidgetItem* item) {
    return item ? static_cast<const TTreeItem*>(item)->Data() : nullptr;
}

}  // namespace zv
