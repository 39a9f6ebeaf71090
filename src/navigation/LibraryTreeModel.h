#pragma once
// The library tree as a lazy item model: the fixed nodes at start, and below them children that
// are built by one query when a node is expanded (the view calls EnsureChildren from its
// expanded signal) and dropped when it collapses (ResetChildren), so the next expansion shows
// the library as it is then.
//
// Threads: main thread only.
#include <QAbstractItemModel>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "navigation/MusicTreeData.h"
#include "navigation/TreeChildren.h"
#include "navigation/TreePath.h"

class QMimeData;

class TLibraryTreeModel : public QAbstractItemModel {
 public:
  static constexpr int KindRole = Qt::UserRole + 1;

  explicit TLibraryTreeModel(QObject* parent = nullptr);
  ~TLibraryTreeModel() override;

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool hasChildren(const QModelIndex& parent = {}) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // A rename typed in the tree is applied after the editor has closed (queued).
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  // Dragging nodes onto nodes (move, or copy with Ctrl).
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                       const QModelIndex& parent) const override;
  bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column, const QModelIndex& parent) override;
  Qt::DropActions supportedDropActions() const override { return Qt::MoveAction | Qt::CopyAction; }
  Qt::DropActions supportedDragActions() const override { return Qt::MoveAction | Qt::CopyAction; }

  // The record of a node (null for the invisible root).
  const TMusicTreeData* Record(const QModelIndex& index) const;
  // Builds a node's children again and merges them in: new ones are inserted, gone ones
  // removed, existing ones (and what is expanded below them) kept. For refreshes while a scan
  // adds tracks.
  void MergeChildren(const QModelIndex& index);
  // Drops a node's built children (on collapse); they are built again on the next expansion.
  void ResetChildren(const QModelIndex& index);
  // Builds the children now when they are not built.
  void EnsureChildren(const QModelIndex& index);
  // The first fixed node of a kind (the Artist root, the Search node, …), searched depth first
  // over the fixed nodes only.
  QModelIndex FixedNode(int kind) const;
  QModelIndex FilesToEditNode() const;

  TTreePath PathOf(const QModelIndex& index) const;
  // Finds the node of a path level by level, building children on the way; invalid when a
  // level has no match.
  QModelIndex Find(const TTreePath& path);
  // The first child of parent (built if needed) that matches.
  QModelIndex FindChild(const QModelIndex& parent, const std::function<bool(const TMusicTreeData&)>& match);

  // Calls fn for every node that exists now (children built so far), parents before children.
  void VisitNodes(const std::function<void(const QModelIndex&)>& fn) const;
  // Replaces a node's record keys (after a merge) and tells the views.
  void SetRecord(const QModelIndex& index, const TMusicTreeData& record);
  // Replaces a node's caption (after a rename) and tells the views.
  void SetCaption(const QModelIndex& index, const QString& caption);
  // Removes one node and its children.
  void RemoveNode(const QModelIndex& index);
  // Other things dropped on nodes (tracks from the track list): the window answers whether the
  // target takes them (test) and carries the drop out.
  using TForeignDrop = std::function<bool(const QMimeData* data, Qt::DropAction action, const QModelIndex& target, bool test)>;
  void SetForeignDropHandler(TForeignDrop handler) { foreignDrop_ = std::move(handler); }
  void SetForeignMimeTypes(QStringList types) { foreignTypes_ = std::move(types); }
  // The icon of an image index, supplied by the window (no icons without it).
  void SetIconProvider(std::function<QVariant(int imageIndex, bool expanded)> provider);

 private:
  struct TNode;
  TNode* nodeOf(const QModelIndex& index) const;
  QModelIndex indexOf(TNode* node) const;
  void addFixed(TNode* parent, std::vector<TFixedNode>& fixed);
  QModelIndex findFixed(TNode* node, int kind) const;
  QModelIndex indexFromRows(const QList<int>& rows) const;

  std::unique_ptr<TNode> root_;
  std::function<QVariant(int, bool)> icons_;
  TForeignDrop foreignDrop_;
  QStringList foreignTypes_;
};
