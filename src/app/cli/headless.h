#pragma once
// A tree node without a window, for the commands that scan favorites headless.

#include <algorithm>
#include <deque>
#include <memory>
#include <string>

#include "model/urlinfo.h"

namespace zv::cli {

// Owns its children. A node that has no parent (the root) is owned by its creator, so its
// Delete only frees the children.
class THeadlessNode final : public INode {
public:
    THeadlessNode() = default;
    THeadlessNode(TURLInfo* data, THeadlessNode* parent) : data_(data), parent_(parent) {}

    INode* AddChild(const std::string&, TURLInfo* data) override {
        children_.push_back(std::make_unique<THeadlessNode>(data, this));
        return children_.back().get();
    }
    INode* FirstChild() override { return children_.empty() ? nullptr : children_.front().get(); }
    TURLInfo* Data() const override { return data_; }
    void Delete() override {
        if (!parent_) {
            children_.clear();
            return;
        }
        auto& siblings = parent_->children_;
        auto it = std::find_if(siblings.begin(), siblings.end(),
                               [this](const auto& child) { return child.get() == this; });
        if (it != siblings.end()) siblings.erase(it);  // destroys this
    }
    void BeginUpdate() override {}
    void EndUpdate() override {}
    void Invalidate() override {}

    const std::deque<std::unique_ptr<THeadlessNode>>& Children() const { return children_; }

private:
    TURLInfo* data_ = nullptr;
    THeadlessNode* parent_ = nullptr;
    // ClearChildren always deletes the first child: a deque removes it without moving the
    // rest, so freeing a large folder stays linear.
    std::deque<std::unique_ptr<THeadlessNode>> children_;
};

}  // namespace zv::cli
