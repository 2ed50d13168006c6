#pragma once
// Fakes of the tree node and list row that the model talks to; they record what the model
// did to them.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "model/urlinfo.h"

namespace zv::test {

// A tree node that owns its children. A node made by a test (no parent) is a root; the
// batch-update and misplaced-add counters live on the root, for the whole tree.
class FakeNode final : public INode {
public:
    FakeNode() = default;
    explicit FakeNode(std::string text, TURLInfo* data = nullptr, FakeNode* parent = nullptr);

    INode* AddChild(const std::string& text, TURLInfo* data) override;
    INode* FirstChild() override;
    TURLInfo* Data() const override { return data_; }
    void SetText(const std::string& text) override { Text = text; }
    // A child is removed from its parent and destroyed; a root only loses its children
    // and is marked Deleted, because the test owns it.
    void Delete() override;
    void BeginUpdate() override;
    void EndUpdate() override;
    void Invalidate() override { ++InvalidateCount; }

    std::string Text;
    FakeNode* Parent = nullptr;
    std::vector<std::unique_ptr<FakeNode>> Children;
    int ImageIndex = -1, SelectedIndex = -1, StateIndex = -1;
    int InvalidateCount = 0;
    bool Deleted = false;  // roots only

    // Tree-wide, on the root.
    int BeginCount = 0;
    int EndCount = 0;
    int UpdateDepth = 0;
    int AddsOutsideUpdate = 0;  // AddChild calls while no batch update was open

    FakeNode* Root();
    size_t ChildCount() const { return Children.size(); }
    FakeNode* Child(size_t i) const { return Children.at(i).get(); }
    std::vector<std::string> ChildTexts() const;
    // The subtree, one line per node below this one, indented two blanks per level.
    std::string Dump() const;

private:
    TURLInfo* data_ = nullptr;
};

// A list row with configurable column tags (default: the main window's six columns). Each
// Update draws it: it takes the texts of its columns from the entry, as the list does.
class FakeRow final : public IRow {
public:
    // Column of the verdict (Tag 99) in the default layout; its sub-item is one less.
    static constexpr int VerdictColumn = 5;

    explicit FakeRow(TURLInfo* data = nullptr, std::vector<int> tags = {0, 1, 2, 3, 4, 99})
        : data_(data), Tags(std::move(tags)) {}

    TURLInfo* Data() const override { return data_; }
    void Update() override;

    // The text of column index + 1 as last drawn, or "<unset>" when it never was.
    std::string SubItem(int index) const;

private:
    TURLInfo* data_;

public:
    std::vector<int> Tags;
    std::map<int, std::string> SubItems;  // by sub-item, from the last Update
    int UpdateCount = 0;
};

}  // namespace zv::test
