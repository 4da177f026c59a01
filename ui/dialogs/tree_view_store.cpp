/*
 * Maps target tree nodes onto a tree view control. Each NodeId is the HTREEITEM cast to another
 * type, a null node stands for the root in FirstChild and Insert, and a null item comes back as a
 * null node. The node kind is kept in the item's lParam, and the check state is kept as the state
 * image index.
 */
#include "ui/dialogs/tree_view_store.h"

#include <string>

#include "base/u16.h"

namespace qws {

NodeId TreeViewStore::FirstChild(NodeId parent) const {
  return ToNode(TreeView_GetChild(tree_, parent ? ToItem(parent) : TVI_ROOT));
}

NodeId TreeViewStore::NextSibling(NodeId node) const {
  return ToNode(TreeView_GetNextSibling(tree_, ToItem(node)));
}

NodeId TreeViewStore::Parent(NodeId node) const {
  return ToNode(TreeView_GetParent(tree_, ToItem(node)));
}

TargetNodeKind TreeViewStore::Kind(NodeId node) const {
  TVITEMW item{};
  item.mask = TVIF_PARAM | TVIF_HANDLE;
  item.hItem = ToItem(node);
  TreeView_GetItem(tree_, &item);
  return static_cast<TargetNodeKind>(item.lParam);
}

// Text longer than the 511 characters the buffer holds comes back truncated. The control may point
// pszText at its own buffer, which is why the returned pointer is read and checked for null.
std::u16string TreeViewStore::Text(NodeId node) const {
  wchar_t buffer[512] = {};
  TVITEMW item{};
  item.mask = TVIF_TEXT | TVIF_HANDLE;
  item.hItem = ToItem(node);
  item.pszText = buffer;
  item.cchTextMax = static_cast<int>(std::size(buffer));
  TreeView_GetItem(tree_, &item);
  return ToU16(item.pszText ? item.pszText : L"");
}

// The state image index sits in bits 12 to 15: a state of 0x2000 gives the CheckState with value
// 2.
CheckState TreeViewStore::Check(NodeId node) const {
  const UINT state = TreeView_GetItemState(tree_, ToItem(node), TVIS_STATEIMAGEMASK);
  return static_cast<CheckState>((state & TVIS_STATEIMAGEMASK) >> 12);
}

void TreeViewStore::SetCheck(NodeId node, CheckState state) {
  TreeView_SetItemState(tree_, ToItem(node), INDEXTOSTATEIMAGEMASK(static_cast<int>(state)),
                        TVIS_STATEIMAGEMASK);
}

// Items are appended after their siblings and use one icon whether selected or not. The wide copy
// only has to live through the insert call, because the control keeps its own copy of the text.
NodeId TreeViewStore::Insert(NodeId parent, const std::u16string& text, int icon,
                             TargetNodeKind kind, CheckState state) {
  std::wstring wide = ToWide(text);
  TVINSERTSTRUCTW insert{};
  insert.hParent = parent ? ToItem(parent) : TVI_ROOT;
  insert.hInsertAfter = TVI_LAST;
  insert.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_STATE | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
  insert.item.pszText = wide.data();
  insert.item.iImage = insert.item.iSelectedImage = icon;
  insert.item.lParam = static_cast<LPARAM>(kind);
  insert.item.state = INDEXTOSTATEIMAGEMASK(static_cast<int>(state));
  insert.item.stateMask = TVIS_STATEIMAGEMASK;
  return ToNode(TreeView_InsertItem(tree_, &insert));
}

void TreeViewStore::Remove(NodeId node) { TreeView_DeleteItem(tree_, ToItem(node)); }

void TreeViewStore::Expand(NodeId node) { TreeView_Expand(tree_, ToItem(node), TVE_EXPAND); }

// followSelection_ is false during the selection change, so selection notifications sent while the
// selection changes can tell this selection apart from the user's.
void TreeViewStore::Select(NodeId node) {
  followSelection_ = false;
  TreeView_SelectItem(tree_, ToItem(node));
  TreeView_EnsureVisible(tree_, ToItem(node));
  followSelection_ = true;
}

// Only the item's own row is invalidated; an item whose rectangle cannot be read, for example one
// that is not visible, is not redrawn.
void TreeViewStore::Redraw(NodeId node) {
  RECT rect{};
  if (TreeView_GetItemRect(tree_, ToItem(node), &rect, FALSE)) {
    InvalidateRect(tree_, &rect, TRUE);
  }
}

}  // namespace qws
