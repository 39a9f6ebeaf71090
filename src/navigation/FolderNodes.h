#pragma once
// Folder nodes of the library tree renamed in place and dropped on other folder nodes: library
// folders below a medium of the Location branch (stored paths) and folders of "My Computer"
// (full paths). The disk and the library change through scanning/FolderTransfer.h; these
// functions locate the folders, ask, and bring the tree up to date.
//
// Threads: main thread. Moves between file systems, copies and transfers of computer folders
// run on a worker with a progress display; the tree follows when the worker has ended.
#include <QModelIndex>
#include <QString>
#include <functional>

#include "navigation/LibraryTreeModel.h"

// Renames the folder of a folder node; the node takes the new name and path and its children
// are built again. False when refused or failed (the node stays as it was).
bool RenameFolderNode(TLibraryTreeModel& model, const QModelIndex& index, const QString& name);

// Whether a folder node may be dropped on target: a folder (library or computer) or a medium,
// neither the source, nor below it, nor its parent. The caller checks that the source is a
// folder node that may be dragged.
bool CanDropFolderNode(TLibraryTreeModel& model, const QModelIndex& source, const QModelIndex& target);

// Moves (or copies) the source node's folder into the target node's folder, keeping its name.
// A library folder asks first (move or copy: library content only, or all content); what
// lands on a medium or library folder joins the library. A move within one medium runs at once,
// anything else on a worker. finished (main thread) gets the target node, selected by the
// caller, once the tree has followed. False when nothing was started.
bool TransferFolderNode(TLibraryTreeModel& model, const QModelIndex& source, const QModelIndex& target, bool move,
                        std::function<void(const QModelIndex& target)> finished = {});
