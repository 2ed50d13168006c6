// The window-less tree node of the command-line program.
#include "app/cli/headless.h"

#include <gtest/gtest.h>

#include <vector>

namespace zv::cli {
namespace {

std::vector<TURLInfo*> Order(const THeadlessNode& node) {
    std::vector<TURLInfo*> out;
    for (const auto& child : node.Children()) out.push_back(child->Data());
    return out;
}

TEST(HeadlessNode, DeleteKeepsTheOrderOfTheRest) {
    TURLInfo e[5];
    THeadlessNode root;
    std::vector<INode*> nodes;
    for (TURLInfo& entry : e) nodes.push_back(root.AddChild("", &entry));
    EXPECT_EQ(root.FirstChild(), nodes[0]);

    // Front removal, as ClearChildren does it, moves none of the other children: each
    // deletion costs the same however many follow.
    const void* secondSlot = &root.Children()[1];
    nodes[0]->Delete();
    EXPECT_EQ(static_cast<const void*>(&root.Children().front()), secondSlot);
    EXPECT_EQ(root.FirstChild(), nodes[1]);
    nodes[3]->Delete();
    EXPECT_EQ(Order(root), (std::vector<TURLInfo*>{&e[1], &e[2], &e[4]}));
    nodes[4]->Delete();
    EXPECT_EQ(Order(root), (std::vector<TURLInfo*>{&e[1], &e[2]}));

    INode* grandchild = nodes[1]->AddChild("", &e[0]);
    EXPECT_EQ(nodes[1]->FirstChild(), grandchild);
    root.Delete();  // the root frees its children only
    EXPECT_EQ(root.FirstChild(), nullptr);
    EXPECT_EQ(root.AddChild("", &e[3])->Data(), &e[3]);
}

}  // namespace
}  // namespace zv::cli
