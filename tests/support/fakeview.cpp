/*
 * Keeps a tree and list rows in memory so that tests can see what the model did to them. Tree
 * changes are counted on the root, found by climbing the Parent pointers, whichever node the call
 * came through. Rows pull their texts from the entry when updated, so a change to an entry stays
 * out of SubItems until then.
 */
#include "support/fakeview.h"

#include <algorithm>

#include "check/results.h"

namespace zv::test {

FakeNode::FakeNode(std::string text, TURLInfo* data, FakeNode* parent)
    : Text(std::move(text)), Parent(parent), data_(data) {}

FakeNode* FakeNode::Root() {
    FakeNode* node = this;
    while (node->Parent) node = node->Parent;
    return node;
}

INode* FakeNode::AddChild(const std::string& text, TURLInfo* data) {
    FakeNode* root = Root();
    if (root->UpdateDepth == 0) ++root->AddsOutsideUpdate;
    // Each child is held by its own pointer, so the returned address stays valid when Children
    // grows.
    Children.push_back(std::make_unique<FakeNode>(text, data, this));
    return Children.back().get();
}

INode* FakeNode::FirstChild() {
    return Children.empty() ? nullptr : Children.front().get();
}

void FakeNode::Delete() {
    if (!Parent) {
        Children.clear();
        Deleted = true;
        return;
    }
    auto& siblings = Parent->Children;
    auto it = std::find_if(siblings.begin(), siblings.end(),
                           [this](const auto& child) { return child.get() == this; });
    // Nothing may touch a member after the erase, as the object itself is gone.
    if (it != siblings.end()) siblings.erase(it);  // destroys this
}

void FakeNode::BeginUpdate() {
    FakeNode* root = Root();
    ++root->BeginCount;
    ++root->UpdateDepth;
}

void FakeNode::EndUpdate() {
    FakeNode* root = Root();
    ++root->EndCount;
    --root->UpdateDepth;
}

std::vector<std::string> FakeNode::ChildTexts() const {
    std::vector<std::string> out;
    for (const auto& child : Children) out.push_back(child->Text);
    return out;
}

std::string FakeNode::Dump() const {
    std::string out;
    // A lambda cannot name itself, so it is handed to itself as self to recurse.
    auto walk = [&out](const FakeNode& node, int depth, auto& self) -> void {
        for (const auto& child : node.Children) {
            out.append(static_cast<size_t>(depth) * 2, ' ');
            out += child->Text + "\n";
            self(*child, depth + 1, self);
        }
    };
    walk(*this, 0, walk);
    return out;
}

void FakeRow::Update() {
    ++UpdateCount;
    if (!data_) return;
    // Column 0 is the row's caption and has no sub-item, hence the shift by one: with the default
    // tags, column 5 with tag 99 fills SubItems[4].
    for (size_t column = 1; column < Tags.size(); ++column)
        SubItems[static_cast<int>(column) - 1] = EntryColumnText(*data_, Tags[column]);
}

std::string FakeRow::SubItem(int index) const {
    auto it = SubItems.find(index);
    return it == SubItems.end() ? "<unset>" : it->second;
}

}  // namespace zv::test
