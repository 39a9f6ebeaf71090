/*
 * Presents the library tree as a single-column Qt item model whose internal pointers are owned
 * TNode objects. Fixed nodes come from BuildFixedTree when the model is constructed. Lazy nodes
 * get their children from BuildChildren only when EnsureChildren is called, and ResetChildren or
 * MergeChildren rebuild them later. Drags carry a node as its chain of rows from the top. Drops
 * and edits are deferred to the next event-loop turn and handed to DropNode and RenameNode. Other
 * code locates nodes by fixed kind, by a path of records, or by visiting every built node.
 */
#include "navigation/LibraryTreeModel.h"

#include <QDataStream>
#include <QIODevice>
#include <QMimeData>
#include <QTimer>

#include "Comps/Trace.h"
#include "navigation/NodeKinds.h"
#include "navigation/TreeActions.h"

namespace {
// Marks drags that started inside this tree. Any payload without this format is offered to
// foreignDrop_ instead.
const QString kNodeMime = QStringLiteral("application/x-cadenzo-tree-node");
}  // namespace

// The node owns its record and its children, while Parent is a non-owning back pointer. Lazy means
// the children come from BuildChildren. Built means they are already present, or were never
// needed. Fixed marks nodes from BuildFixedTree, the only ones findFixed searches. The root has no
// record.
struct TLibraryTreeModel::TNode {
  std::unique_ptr<TMusicTreeData> Data;
  TNode* Parent = nullptr;
  std::vector<std::unique_ptr<TNode>> Children;
  bool Lazy = false;
  bool Built = false;
  bool Fixed = false;
  // Finds the node's position by a linear scan of its parent's children. The root reports row 0.
  int Row() const {
    if (!Parent) return 0;
    for (size_t i = 0; i < Parent->Children.size(); ++i)
      if (Parent->Children[i].get() == this) return static_cast<int>(i);
    return 0;
  }
};

// The root is marked built and has no record, so EnsureChildren and ResetChildren leave it alone.
TLibraryTreeModel::TLibraryTreeModel(QObject* parent) : QAbstractItemModel(parent), root_(std::make_unique<TNode>()) {
  root_->Built = true;
  std::vector<TFixedNode> fixed = BuildFixedTree();
  addFixed(root_.get(), fixed);
}

TLibraryTreeModel::~TLibraryTreeModel() = default;

// Moves each record out of the given vector and recurses into the children before attaching the
// node. No model signals are sent, which is only correct while no view is attached, as in the
// constructor.
void TLibraryTreeModel::addFixed(TNode* parent, std::vector<TFixedNode>& fixed) {
  for (TFixedNode& f : fixed) {
    auto node = std::make_unique<TNode>();
    node->Data = std::move(f.Data);
    node->Parent = parent;
    node->Lazy = f.Lazy;
    node->Fixed = true;
    node->Built = !f.Lazy;
    addFixed(node.get(), f.Children);
    parent->Children.push_back(std::move(node));
  }
}

// The internal pointer of every valid index is its TNode. An invalid index stands for the root, so
// calls without a parent address the top level.
TLibraryTreeModel::TNode* TLibraryTreeModel::nodeOf(const QModelIndex& index) const {
  return index.isValid() ? static_cast<TNode*>(index.internalPointer()) : root_.get();
}

// The root maps to the invalid index, following the Qt convention. For any other node the row is
// recomputed from its parent.
QModelIndex TLibraryTreeModel::indexOf(TNode* node) const {
  return !node || node == root_.get() ? QModelIndex() : createIndex(node->Row(), 0, node);
}

// Only column 0 exists, and out-of-range rows give an invalid index. Nothing is built here, so an
// unexpanded lazy node has no rows yet.
QModelIndex TLibraryTreeModel::index(int row, int column, const QModelIndex& parent) const {
  const TNode* p = nodeOf(parent);
  if (column != 0 || row < 0 || row >= static_cast<int>(p->Children.size())) return {};
  return createIndex(row, 0, p->Children[static_cast<size_t>(row)].get());
}

QModelIndex TLibraryTreeModel::parent(const QModelIndex& child) const {
  if (!child.isValid()) return {};
  return indexOf(nodeOf(child)->Parent);
}

int TLibraryTreeModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid() && parent.column() != 0) return 0;
  return static_cast<int>(nodeOf(parent)->Children.size());
}

int TLibraryTreeModel::columnCount(const QModelIndex&) const { return 1; }

QVariant TLibraryTreeModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const TNode* n = nodeOf(index);
  // The record can be dereferenced without a check because a valid index never refers to the root.
  const TMusicTreeData& d = *n->Data;
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: {
      const TNodeKindInfo& kind = KindInfo(d.Kind);
      // A rating is shown as its stars.
      if (kind.Caption == TCaptionRule::Rating && d.ListType >= 0 && role == Qt::DisplayRole)
        return d.ListType == 0 ? QStringLiteral("\u2606") : QString(d.ListType / 2, QChar(0x2605)) + (d.ListType % 2 ? QStringLiteral("\u00BD") : QString());
      const bool filtered = kind.Filter && kind.Filter().Active();
      // The suffix appears, in edit text too, whenever the kind has a filter and that filter is
      // active.
      return filtered ? d.Caption + QStringLiteral(" (filtered)") : d.Caption;
    }
    case Qt::DecorationRole:
      // Without an icon provider the node has no decoration.
      return icons_ ? icons_(d.ImageIndex, false) : QVariant();
    case KindRole:
      return d.Kind;
    default:
      return {};
  }
}

bool TLibraryTreeModel::hasChildren(const QModelIndex& parent) const {
  const TNode* n = nodeOf(parent);
  // An unbuilt lazy node claims children so that the view draws an expander before anything is
  // built.
  return (n->Lazy && !n->Built) || !n->Children.empty();
}

// Children are built when the view expands a node (EnsureChildren from its expanded signal),
// never on a generic fetch: a model walker would otherwise build the whole library and the
// whole file system below My Computer.
bool TLibraryTreeModel::canFetchMore(const QModelIndex&) const { return false; }

// This is reached only when called directly, since canFetchMore always refuses.
void TLibraryTreeModel::fetchMore(const QModelIndex& parent) { EnsureChildren(parent); }

void TLibraryTreeModel::EnsureChildren(const QModelIndex& index) {
  TNode* n = nodeOf(index);
  // Returns early for the root, for non-lazy nodes and for nodes already built, so repeated
  // expansion builds only once.
  if (!n->Lazy || n->Built || !n->Data) return;
  n->Built = true;  // set first: a builder that fails leaves what it added
  TTreeChildren children = BuildChildren(*n->Data);
  if (children.empty()) {
    // Nothing below: the expander goes away.
    Q_EMIT dataChanged(index, index);
    return;
  }
  beginInsertRows(index, 0, static_cast<int>(children.size()) - 1);
  // Children are appended in the builder's order, and each lazy child starts unbuilt.
  for (TTreeChild& c : children) {
    auto node = std::make_unique<TNode>();
    node->Data = std::move(c.Data);
    node->Parent = n;
    node->Lazy = c.Lazy;
    node->Built = !c.Lazy;
    n->Children.push_back(std::move(node));
  }
  endInsertRows();
}

void TLibraryTreeModel::ResetChildren(const QModelIndex& index) {
  TNode* n = nodeOf(index);
  // Clearing destroys the child nodes and their subtrees, and the removal signals invalidate any
  // persistent indexes into them. Resetting Built makes the next EnsureChildren call rebuild the
  // children.
  if (!n->Lazy || !n->Built) return;
  if (!n->Children.empty()) {
    beginRemoveRows(index, 0, static_cast<int>(n->Children.size()) - 1);
    n->Children.clear();
    endRemoveRows();
  }
  n->Built = false;
}

Qt::ItemFlags TLibraryTreeModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  // Every valid node offers dragging and dropping. Whether a drop is actually accepted is decided
  // in canDropMimeData.
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
  if (CanRenameNode(*nodeOf(index)->Data)) f |= Qt::ItemIsEditable;
  return f;
}

bool TLibraryTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !index.isValid()) return false;
  const QPersistentModelIndex at(index);
  const QString text = value.toString();
  // The rename runs on the next event-loop turn. The persistent index skips it if the node has
  // gone in between. Returning true means the edit was accepted, not that the rename succeeded.
  QTimer::singleShot(0, this, [this, at, text] {
    if (at.isValid()) RenameNode(*this, at, text);
  });
  return true;
}

QStringList TLibraryTreeModel::mimeTypes() const { return QStringList{kNodeMime} + foreignTypes_; }

// More than one index yields no data, which cancels the drag.
QMimeData* TLibraryTreeModel::mimeData(const QModelIndexList& indexes) const {
  if (indexes.size() != 1) return nullptr;
  // The node as its rows from the top: valid while the tree is not rebuilt under the drag.
  QList<int> rows;
  // For example, the third child of the first top-level node gives [0, 2].
  for (QModelIndex i = indexes.front(); i.isValid(); i = i.parent()) rows.prepend(i.row());
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  out << rows;
  auto* mime = new QMimeData;
  mime->setData(kNodeMime, bytes);
  return mime;
}

// Walks down from the root without building any children, so a row that no longer exists gives an
// invalid index.
QModelIndex TLibraryTreeModel::indexFromRows(const QList<int>& rows) const {
  QModelIndex at;
  for (const int r : rows) {
    at = index(r, 0, at);
    if (!at.isValid()) return {};
  }
  return at;
}

bool TLibraryTreeModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int, int,
                                        const QModelIndex& parent) const {
  // A foreign payload needs a provider and a real target node. The provider is called with true,
  // meaning check only.
  if (data && !data->hasFormat(kNodeMime)) return foreignDrop_ && parent.isValid() && foreignDrop_(data, action, parent, true);
  if (!data) return false;
  QList<int> rows;
  QDataStream in(data->data(kNodeMime));
  in >> rows;
  // The const_cast is there because CanDropNode takes a non-const model. Rows that have become
  // stale yield an invalid source.
  return CanDropNode(const_cast<TLibraryTreeModel&>(*this), indexFromRows(rows), parent);
}

bool TLibraryTreeModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int, int, const QModelIndex& parent) {
  if (!canDropMimeData(data, action, -1, -1, parent)) return false;
  if (!data->hasFormat(kNodeMime)) {
    // The same provider is called again with false, which performs the drop.
    foreignDrop_(data, action, parent, false);
    return false;  // the source view must not remove anything itself
  }
  QList<int> rows;
  QDataStream in(data->data(kNodeMime));
  in >> rows;
  const QPersistentModelIndex source(indexFromRows(rows)), target(parent);
  // Any action other than copy is treated as a move.
  const bool copy = action == Qt::CopyAction;
  // After the drag has ended: the view must not remove the dragged row itself.
  QTimer::singleShot(0, this, [this, source, target, copy] {
    if (source.isValid() && target.isValid()) DropNode(*this, source, target, copy);
  });
  // Returning false stops the view from removing the source row after a MoveAction.
  return false;
}

// Updates the children in place. Children that still match by SameNode keep their nodes, so their
// built subtrees and their expansion in the view survive.
void TLibraryTreeModel::MergeChildren(const QModelIndex& index) {
  TNode* n = nodeOf(index);
  if (!n->Lazy || !n->Built || !n->Data) return;
  TTreeChildren fresh = BuildChildren(*n->Data);
  // Remove what is gone.
  for (int row = static_cast<int>(n->Children.size()) - 1; row >= 0; --row) {
    const TMusicTreeData& old = *n->Children[static_cast<size_t>(row)]->Data;
    const bool kept = std::any_of(fresh.begin(), fresh.end(), [&](const TTreeChild& c) { return c.Data->SameNode(old); });
    if (kept) continue;
    beginRemoveRows(index, row, row);
    n->Children.erase(n->Children.begin() + row);
    endRemoveRows();
  }
  // Insert what is new at its place in the fresh order.
  for (size_t i = 0; i < fresh.size(); ++i) {
    const bool present = i < n->Children.size() && n->Children[i]->Data->SameNode(*fresh[i].Data);
    if (present) {
      n->Children[i]->Data->Caption = fresh[i].Data->Caption;
      continue;
    }
    const auto existing = std::find_if(n->Children.begin(), n->Children.end(),
                                       [&](const auto& c) { return c->Data->SameNode(*fresh[i].Data); });
    if (existing != n->Children.end()) continue;  // present elsewhere (order changed): left there
    // For example, with children [A, C] and fresh [A, B, C], B is neither at row 1 nor anywhere
    // else, so it is inserted at row 1, giving [A, B, C].
    const int row = static_cast<int>(std::min(i, n->Children.size()));
    beginInsertRows(index, row, row);
    auto node = std::make_unique<TNode>();
    node->Data = std::move(fresh[i].Data);
    node->Parent = n;
    node->Lazy = fresh[i].Lazy;
    node->Built = !fresh[i].Lazy;
    n->Children.insert(n->Children.begin() + row, std::move(node));
    endInsertRows();
  }
}

const TMusicTreeData* TLibraryTreeModel::Record(const QModelIndex& index) const {
  // Returns null for an invalid index, which is the root and has no record.
  return index.isValid() ? nodeOf(index)->Data.get() : nullptr;
}

// A depth-first search that stops at the first match. It descends only through fixed nodes, so
// lazily built nodes are never returned.
QModelIndex TLibraryTreeModel::findFixed(TNode* node, int kind) const {
  for (const auto& c : node->Children) {
    if (!c->Fixed) continue;
    if (c->Data->Kind == kind) return indexOf(c.get());
    if (const QModelIndex found = findFixed(c.get(), kind); found.isValid()) return found;
  }
  return {};
}

QModelIndex TLibraryTreeModel::FixedNode(int kind) const { return findFixed(root_.get(), kind); }

QModelIndex TLibraryTreeModel::FilesToEditNode() const {
  // The Library node and Files to Edit share a kind: Files to Edit is the one inside Library.
  const QModelIndex library = FixedNode(nkLibraryRoot);
  for (const auto& c : nodeOf(library)->Children)
    if (c->Data->Kind == nkLibraryRoot) return indexOf(c.get());
  return {};
}

TTreePath TLibraryTreeModel::PathOf(const QModelIndex& index) const {
  TTreePath path;
  for (const TNode* n = nodeOf(index); n && n != root_.get(); n = n->Parent)
    path.Records.insert(path.Records.begin(), *n->Data);
  return path;
}

QModelIndex TLibraryTreeModel::FindChild(const QModelIndex& parent,
                                         const std::function<bool(const TMusicTreeData&)>& match) {
  // The parent's children are built first, so lookups can reach into nodes that were never
  // expanded.
  EnsureChildren(parent);
  for (const auto& c : nodeOf(parent)->Children)
    if (match(*c->Data)) return indexOf(c.get());
  return {};
}

QModelIndex TLibraryTreeModel::Find(const TTreePath& path) {
  QModelIndex at;
  for (const TMusicTreeData& record : path.Records) {
    // Each step may build children. An empty path returns the invalid index.
    at = FindChild(at, [&record](const TMusicTreeData& d) { return d.SameNode(record); });
    if (!at.isValid()) return {};
  }
  return at;
}

void TLibraryTreeModel::VisitNodes(const std::function<void(const QModelIndex&)>& fn) const {
  std::vector<TNode*> stack;
  // Children are pushed in reverse so that they are popped in tree order, giving a pre-order walk.
  // Only nodes already built are visited.
  for (auto it = root_->Children.rbegin(); it != root_->Children.rend(); ++it) stack.push_back(it->get());
  while (!stack.empty()) {
    TNode* n = stack.back();
    stack.pop_back();
    fn(indexOf(n));
    for (auto it = n->Children.rbegin(); it != n->Children.rend(); ++it) stack.push_back(it->get());
  }
}

void TLibraryTreeModel::SetRecord(const QModelIndex& index, const TMusicTreeData& record) {
  if (!index.isValid()) return;
  *nodeOf(index)->Data = record;
  Q_EMIT dataChanged(index, index);
}

void TLibraryTreeModel::SetCaption(const QModelIndex& index, const QString& caption) {
  if (!index.isValid()) return;
  nodeOf(index)->Data->Caption = caption;
  Q_EMIT dataChanged(index, index);
}

void TLibraryTreeModel::RemoveNode(const QModelIndex& index) {
  if (!index.isValid()) return;
  TNode* n = nodeOf(index);
  TNode* p = n->Parent;
  const int row = n->Row();
  // Erasing destroys the whole subtree. For a top-level node the parent index is invalid and p is
  // the root.
  beginRemoveRows(index.parent(), row, row);
  p->Children.erase(p->Children.begin() + row);
  endRemoveRows();
}

void TLibraryTreeModel::SetIconProvider(std::function<QVariant(int, bool)> provider) {
  icons_ = std::move(provider);
  // Only the top-level rows are announced as changed.
  if (!root_->Children.empty()) Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, 0));
}
