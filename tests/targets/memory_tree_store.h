// A target tree kept in memory, and a computer whose drives and folders a test chooses.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "targets/target_text_case.h"
#include "targets/target_tree.h"
#include "targets/target_tree_store.h"

namespace qws::test {

// Every node lives in one map keyed by id, while the top-level list is kept apart in top_, because
// id 0 stands for "no node" and for the top level as a parent. Ids come from a counter that only
// grows, so a removed node's id is never handed out again within one store.
class MemoryTreeStore : public TargetTreeStore {
 public:
  // A parent of 0 marks a top-level node. Children keep their insertion order, which is the order
  // FirstChild and NextSibling walk.
  struct Node {
    NodeId parent = 0;
    std::vector<NodeId> children;
    std::u16string text;
    TargetNodeKind kind = TargetNodeKind::FileNode;
    CheckState check = CheckState::None;
    bool expanded = false;
  };

  // Returns 0 for a node without children. A parent of 0 gives the first top-level node.
  NodeId FirstChild(NodeId parent) const override {
    const std::vector<NodeId>& list = Children(parent);
    return list.empty() ? 0 : list.front();
  }
  // Scans the parent's list for the node and returns the entry after it, or 0 when the node is
  // last. An unknown id makes at() throw std::out_of_range.
  NodeId NextSibling(NodeId node) const override {
    const std::vector<NodeId>& list = Children(nodes_.at(node).parent);
    for (size_t i = 0; i + 1 < list.size(); ++i) {
      if (list[i] == node) return list[i + 1];
    }
    return 0;
  }
  NodeId Parent(NodeId node) const override { return nodes_.at(node).parent; }
  TargetNodeKind Kind(NodeId node) const override { return nodes_.at(node).kind; }
  std::u16string Text(NodeId node) const override { return nodes_.at(node).text; }
  CheckState Check(NodeId node) const override { return nodes_.at(node).check; }
  void SetCheck(NodeId node, CheckState state) override { nodes_.at(node).check = state; }
  // The int argument is ignored, so no icon is stored. The new node always goes to the end of its
  // parent's list and always starts collapsed.
  NodeId Insert(NodeId parent, const std::u16string& text, int, TargetNodeKind kind,
                CheckState state) override {
    // Pre-increment makes the first id 1, which keeps 0 free for "none".
    const NodeId id = ++last_;
    nodes_[id] = {parent, {}, text, kind, state, false};
    MutableChildren(parent).push_back(id);
    return id;
  }
  void Remove(NodeId node) override {
    // The child list is copied first, because each recursive Remove erases that child from this
    // very list. Iterating the live vector would be invalidated. Descendants go before the node
    // itself.
    for (NodeId child : std::vector<NodeId>(nodes_.at(node).children)) Remove(child);
    // This must run before nodes_.erase, since the parent is read from the node's own entry.
    std::erase(MutableChildren(nodes_.at(node).parent), node);
    nodes_.erase(node);
  }
  void Expand(NodeId node) override { nodes_.at(node).expanded = true; }
  void Select(NodeId node) override { selected = node; }
  void Redraw(NodeId) override {}

  // The node at a path of texts from the top, such as {"Computer", "C:\\", "A"}; 0 if none.
  NodeId At(std::initializer_list<std::u16string_view> texts) const {
    // When several children share a text, the loop does not stop at the first match, so the last
    // one wins. With two top-level "Computer" nodes, the later one is returned. An empty list of
    // texts returns 0.
    NodeId current = 0;
    for (std::u16string_view text : texts) {
      NodeId next = 0;
      for (NodeId child : Children(current)) {
        if (nodes_.at(child).text == text) next = child;
      }
      if (!next) return 0;
      current = next;
    }
    return current;
  }
  const Node& node(NodeId id) const { return nodes_.at(id); }
  std::vector<std::u16string> ChildTexts(NodeId parent) const {
    std::vector<std::u16string> texts;
    for (NodeId child : Children(parent)) texts.push_back(nodes_.at(child).text);
    return texts;
  }

  // Holds the last node passed to Select, or 0 before any. Remove leaves it untouched.
  NodeId selected = 0;

 private:
  const std::vector<NodeId>& Children(NodeId parent) const {
    return parent ? nodes_.at(parent).children : top_;
  }
  std::vector<NodeId>& MutableChildren(NodeId parent) {
    return parent ? nodes_.at(parent).children : top_;
  }
  std::map<NodeId, Node> nodes_;
  std::vector<NodeId> top_;
  NodeId last_ = 0;
};

// A test fills drives and folders directly. listings counts every ListFolder call, including calls
// that find nothing. It is mutable because ListFolder is const.
class TableTreeSystem : public TargetTreeSystem {
 public:
  std::vector<DriveRoot> drives;
  // Folder (with its trailing "\") -> entries; a folder not listed cannot be listed.
  std::map<std::u16string, std::vector<FolderEntry>> folders;
  mutable int listings = 0;

  std::vector<DriveRoot> Drives() const override { return drives; }
  // No path is ever reported as an existing non-folder.
  bool IsExistingNonFolder(std::u16string_view) const override { return false; }
  // Drive roots are matched without regard to case. A root that is not listed gives NoRootDir.
  DriveKind DriveKindOf(std::u16string_view root) const override {
    for (const DriveRoot& drive : drives) {
      if (EqualsIgnoringCase(drive.root, root)) return drive.kind;
    }
    return DriveKind::NoRootDir;
  }
  // The first key in map order that matches without regard to case wins, and its entries are
  // returned as a copy. A folder that is not listed gives nullopt, not an empty list.
  std::optional<std::vector<FolderEntry>> ListFolder(std::u16string_view folder) const override {
    ++listings;
    for (const auto& [name, entries] : folders) {
      if (EqualsIgnoringCase(name, folder)) return entries;
    }
    return std::nullopt;
  }
  // Fixed icon indexes, 1 for paths and 2 for network names, let a test tell the two kinds apart.
  int PathIcon(std::u16string_view) override { return 1; }
  int NetworkNameIcon(std::u16string_view) override { return 2; }
};

}  // namespace qws::test
