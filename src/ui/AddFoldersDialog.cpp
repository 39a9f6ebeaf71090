/*
 * Shows a modal dialog where the user ticks folders to scan and file types to read, and starts the
 * scan after OK. TFolderTreeModel reads each folder's subfolders from disk the first time that
 * folder is expanded. It keeps no tick flag on its nodes: one set of ticked paths is the only tick
 * state, and data() works out each row's tick, colour and tooltip from that set by comparing path
 * prefixes. The dialog adds the top items, ticks the proposed folders and opens the tree down to
 * them through FindFolder, and enables OK only while at least one folder and one type are ticked.
 * ScanFoldersCommand stores the chosen types in the settings and passes the outermost ticked
 * folders to the scan thread.
 */
#include "ui/AddFoldersDialog.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QPalette>
#include <QPushButton>
#include <QSet>
#include <QStandardPaths>
#include <QStyle>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <vector>

#include "Comps/Trace.h"
#include "core/Settings.h"
#include "scanning/FolderScanner.h"
#include "scanning/MediaManage.h"
#include "scanning/ScanSetting.h"
#include "scanning/VolumeTable.h"
#include "ui/FormManager.h"

namespace {
// A function-local static, so the handler exists on first use whatever the order of static
// initialisation. It stays empty until SetAdvancedOptionsHandler sets it.
std::function<void(QWidget*)>& AdvancedHandler() {
  static std::function<void(QWidget*)> handler;
  return handler;
}

// Resolves a relative path against the current directory, then removes ".", ".." and repeated or
// trailing slashes. For example, "/home/u/a//b/../c/" becomes "/home/u/a/c". Node paths and ticked
// paths are compared as plain strings, so every path has to go through this first.
QString CleanFolder(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

// Whether inner lies below outer (both clean and absolute; a folder is not inside itself).
bool IsInside(const QString& inner, const QString& outer) {
  // Every absolute path other than "/" itself lies inside "/". The general rule below would look
  // for a second "/" after the prefix and wrongly return false.
  if (outer == QLatin1String("/")) return inner.size() > 1 && inner.startsWith(u'/');
  // Checking the character after the prefix stops "/home/an" from counting as the holder of
  // "/home/ann". Example: inner "/mnt/a/b", outer "/mnt/a": the size is 8 > 6, the prefix matches,
  // and the character at index 6 is '/', so the result is true.
  return inner.size() > outer.size() && inner.startsWith(outer) && inner.at(outer.size()) == u'/';
}

bool IsSameOrInside(const QString& inner, const QString& outer) { return inner == outer || IsInside(inner, outer); }

// The kernel's trees are never listed; /run stays as the way to /run/media.
bool IsHiddenSystemFolder(const QString& path) {
  // A system mount point is kept only when /run/media lies below it. That is how "/run" stays
  // visible while the other system trees are dropped.
  return IsSystemMountPoint(path) && !IsInside(QStringLiteral("/run/media"), path);
}

// Matches any component that starts with a dot, at any depth, for example "/media/.x" or
// "/home/u/.cache/y".
bool HasHiddenComponent(const QString& path) { return path.contains(QLatin1String("/.")); }

QString JoinPath(const QString& folder, const QString& name) {
  // Avoids a doubled slash under the root: "/" with "usr" gives "/usr", and "/home" with "u" gives
  // "/home/u".
  return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

// Falls back to the home folder when the Music location is unknown or is not an existing folder.
QStringList DefaultProposal() {
  const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
  if (!music.isEmpty() && QFileInfo(music).isDir()) return {music};
  return {QDir::homePath()};
}
}  // namespace

// The folder tree: nodes are read when first expanded; the tick state lives in one set of
// paths, so a folder shown under two top items (home and "/") shows the same state twice.
class TFolderTreeModel : public QAbstractItemModel {
 public:
  // The kind only selects the row's icon in data().
  enum class TKind { Folder, Home, Volume, Root };

  // The invisible root is marked as read, so fetchMore never lists a directory for it. Its only
  // children are the top items that AddTop adds. The four icons are looked up once here instead of
  // on every data() call.
  explicit TFolderTreeModel(QObject* owner) : QAbstractItemModel(owner), root_(std::make_unique<TNode>()) {
    root_->fetched = true;
    const QStyle* style = QApplication::style();
    folderIcon_ = icons_.icon(QAbstractFileIconProvider::Folder);
    driveIcon_ = icons_.icon(QAbstractFileIconProvider::Drive);
    homeIcon_ = style->standardIcon(QStyle::SP_DirHomeIcon);
    rootIcon_ = icons_.icon(QAbstractFileIconProvider::Computer);
  }

  // Top items are added before the model is shown.
  void AddTop(const QString& path, const QString& caption, TKind kind) {
    auto node = std::make_unique<TNode>();
    node->path = path;
    node->caption = caption;
    node->kind = kind;
    node->parent = root_.get();
    // row holds the node's place among its parent's children. IndexOf needs it to rebuild an index
    // from a node pointer.
    node->row = static_cast<int>(root_->children.size());
    root_->children.push_back(std::move(node));
  }

  // Each index carries its TNode as the internal pointer. An invalid parent stands for the root,
  // so row r of the root is the r-th top item.
  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override {
    const TNode* node = NodeOf(parent);
    if (column != 0 || row < 0 || row >= static_cast<int>(node->children.size())) return {};
    return createIndex(row, 0, node->children[static_cast<size_t>(row)].get());
  }

  // For a top item the parent node is the root, and IndexOf turns that into an invalid index.
  QModelIndex parent(const QModelIndex& child) const override {
    if (!child.isValid()) return {};
    return IndexOf(NodeOf(child)->parent);
  }

  int rowCount(const QModelIndex& parent = {}) const override {
    // Only column 0 has children. The column check keeps views from asking for rows under other
    // columns.
    return parent.column() > 0 ? 0 : static_cast<int>(NodeOf(parent)->children.size());
  }
  int columnCount(const QModelIndex& = {}) const override { return 1; }

  // A node that has not been read yet claims to have children, so the view draws an expand mark
  // without touching the disk. After reading, the node has children only if it has subfolders.
  bool hasChildren(const QModelIndex& parent = {}) const override {
    const TNode* node = NodeOf(parent);
    return !node->fetched || !node->children.empty();
  }
  bool canFetchMore(const QModelIndex& parent) const override { return !NodeOf(parent)->fetched; }

  void fetchMore(const QModelIndex& parent) override {
    TNode* node = NodeOf(parent);
    // fetched is set before the directory is read. A second call, including one from FindFolder,
    // returns at once even when the read found nothing.
    if (node->fetched) return;
    node->fetched = true;
    std::vector<std::unique_ptr<TNode>> found;
    // Without QDir::Hidden, folders whose names start with a dot are left out.
    const QFileInfoList entries = QDir(node->path).entryInfoList(
        QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase | QDir::LocaleAware);
    for (const QFileInfo& entry : entries) {
      // Each child's path is built from the node's own path, so it always starts with the parent's
      // path plus "/". IsInside and the component walk in FindFolder rely on this.
      const QString path = JoinPath(node->path, entry.fileName());
      // Drops the system trees under "/" but keeps "/run" as the way to /run/media.
      if (IsHiddenSystemFolder(path)) continue;
      auto child = std::make_unique<TNode>();
      child->path = path;
      child->caption = entry.fileName();
      child->parent = node;
      child->row = static_cast<int>(found.size());
      found.push_back(std::move(child));
    }
    if (found.empty()) {
      // With no children, hasChildren now returns false. The signal makes the view redraw the row
      // without its expand mark.
      Q_EMIT dataChanged(parent, parent);  // the expand mark goes
      return;
    }
    // The children are collected first and inserted in one block: three subfolders become rows 0
    // to 2.
    beginInsertRows(parent, 0, static_cast<int>(found.size()) - 1);
    node->children = std::move(found);
    endInsertRows();
  }

  // Every tick-related role is worked out from checked_ on each call, so a change to the ticks
  // only needs dataChanged and no node updates.
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    const TNode* node = NodeOf(index);
    switch (role) {
      case Qt::DisplayRole:
        return node->caption;
      case Qt::DecorationRole:
        switch (node->kind) {
          case TKind::Home: return homeIcon_;
          case TKind::Volume: return driveIcon_;
          case TKind::Root: return rootIcon_;
          case TKind::Folder: return folderIcon_;
        }
        return {};
      case Qt::ToolTipRole: {
        const QString holder = TickedHolder(node->path);
        // For example, "/home/u/Music/Jazz" with "/home/u/Music" ticked shows its path and then
        // "Scanned with /home/u/Music" on a second line.
        return holder.isEmpty() ? node->path : node->path + QStringLiteral("\nScanned with ") + holder;
      }
      case Qt::ForegroundRole:
        // Greys out folders that are covered by a ticked folder above them.
        if (!TickedHolder(node->path).isEmpty()) return QApplication::palette().brush(QPalette::Disabled, QPalette::Text);
        return {};
      case Qt::CheckStateRole:
        // With checked_ = {"/home/u/Music"}: "/home" is partly checked, "/home/u/Music/Jazz" is
        // checked (and greyed), and "/tmp" is unchecked.
        if (checked_.contains(node->path) || !TickedHolder(node->path).isEmpty()) return Qt::Checked;
        return HasTickedInside(node->path) ? Qt::PartiallyChecked : Qt::Unchecked;
      case TFAddFolders::FolderPathRole:
        return node->path;
      default:
        return {};
    }
  }

  Qt::ItemFlags flags(const QModelIndex& index) const override {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // A folder inside a ticked one is scanned anyway: its box shows the tick but does not take one.
    if (TickedHolder(NodeOf(index)->path).isEmpty()) f |= Qt::ItemIsUserCheckable;
    return f;
  }

  bool setData(const QModelIndex& index, const QVariant& value, int role) override {
    // setData repeats the flags() check, so covered folders cannot be ticked through the model
    // either.
    if (!index.isValid() || role != Qt::CheckStateRole || !(flags(index) & Qt::ItemIsUserCheckable)) return false;
    const QString& path = NodeOf(index)->path;
    // Ticking a folder leaves any ticked folders below it in checked_. They become covered, and
    // CheckedFolders leaves them out. Unticking the outer folder shows them as ticked on their own
    // again.
    if (value.toInt() == Qt::Checked)
      checked_.insert(path);
    else
      checked_.remove(path);
    // One tick can change the state of every ancestor (partly checked) and every descendant
    // (covered), so all loaded rows are refreshed.
    TickStatesChanged(root_.get());
    return true;
  }

  void SetChecked(const QStringList& paths) {
    // The whole set is replaced. Entries match rows only as exact strings, so callers pass clean
    // absolute paths, as SetProposedFolders does.
    checked_ = QSet<QString>(paths.begin(), paths.end());
    TickStatesChanged(root_.get());
  }
  const QSet<QString>& Checked() const { return checked_; }

  // The index of a folder, reading the folders on the way; invalid when the tree does not
  // show it.
  QModelIndex FindFolder(const QString& folder) {
    // The search starts at the top item with the longest path that holds the folder.
    // "/media/u/disk/x" is therefore found under its volume item rather than under "/".
    const QString path = CleanFolder(folder);
    TNode* node = nullptr;
    for (const auto& top : root_->children)
      if (IsSameOrInside(path, top->path) && (!node || top->path.size() > node->path.size())) node = top.get();
    // Walks down one path component per step, reading each folder on the way, until the node's
    // path equals the target.
    while (node && node->path != path) {
      fetchMore(IndexOf(node));
      // rest is the part after the node's path and its slash. Node "/home/u" with target
      // "/home/u/Music/Jazz" gives rest "Music/Jazz", so next is "/home/u/Music". Under "/" there
      // is no extra slash to skip.
      const QString rest = path.mid(node->path.endsWith(u'/') ? node->path.size() : node->path.size() + 1);
      const QString next = JoinPath(node->path, rest.section(u'/', 0, 0));
      const auto it = std::find_if(node->children.begin(), node->children.end(),
                                   [&](const std::unique_ptr<TNode>& c) { return c->path == next; });
      // A component missing from the tree (a hidden folder, a dropped system folder or an
      // unreadable one) ends the walk with no node.
      node = it == node->children.end() ? nullptr : it->get();
    }
    return node ? IndexOf(node) : QModelIndex();
  }

 private:
  // One folder row. Children are owned through unique_ptr, and nodes are never removed, so the raw
  // pointers stored in indexes stay valid as long as the model exists.
  struct TNode {
    QString path, caption;
    TKind kind = TKind::Folder;
    TNode* parent = nullptr;
    int row = 0;
    // Whether the folder's subfolders have been read. Reading happens at most once, so later
    // changes on disk do not show.
    bool fetched = false;
    std::vector<std::unique_ptr<TNode>> children;
  };

  TNode* NodeOf(const QModelIndex& index) const {
    return index.isValid() ? static_cast<TNode*>(index.internalPointer()) : root_.get();
  }
  QModelIndex IndexOf(const TNode* node) const {
    // createIndex needs a non-const pointer. The root maps to an invalid index, which matches
    // NodeOf.
    return !node || node == root_.get() ? QModelIndex() : createIndex(node->row, 0, const_cast<TNode*>(node));
  }

  // The ticked folder that path lies inside, or empty.
  QString TickedHolder(const QString& path) const {
    // When ticked folders are nested, QSet order decides which of the holders is returned.
    for (const QString& c : checked_)
      if (IsInside(path, c)) return c;
    return {};
  }
  bool HasTickedInside(const QString& path) const {
    // True when any ticked folder lies strictly below path. This drives the partly checked state.
    return std::any_of(checked_.begin(), checked_.end(), [&](const QString& c) { return IsInside(c, path); });
  }

  // Every loaded row may show a different tick now.
  void TickStatesChanged(TNode* node) {
    if (node->children.empty()) return;
    const QModelIndex parent = IndexOf(node);
    Q_EMIT dataChanged(index(0, 0, parent), index(static_cast<int>(node->children.size()) - 1, 0, parent),
                     {Qt::CheckStateRole, Qt::ForegroundRole, Qt::ToolTipRole});
    for (const auto& child : node->children) TickStatesChanged(child.get());
  }

  std::unique_ptr<TNode> root_;
  // The only tick state in the model, keyed by clean absolute path.
  QSet<QString> checked_;
  QFileIconProvider icons_;
  QIcon folderIcon_, driveIcon_, homeIcon_, rootIcon_;
};

TFAddFolders::TFAddFolders(QWidget* parent, const QStringList& proposal) : QDialog(parent) {
  setObjectName(QStringLiteral("FAddFolders"));
  setWindowTitle(QStringLiteral("Select Folders to Add to the Library"));

  model_ = new TFolderTreeModel(this);
  const QString home = CleanFolder(QDir::homePath());
  // When home is "/", the root item already shows it. Both paths are also in listed, so a drive
  // mounted at either one is skipped.
  if (home != QLatin1String("/"))
    model_->AddTop(home, QStringLiteral("Home (%1)").arg(home), TFolderTreeModel::TKind::Home);
  std::vector<TDriveInfo> drives = PresentDrives();
  // Sorting by mount point gives the volume items a stable order.
  std::sort(drives.begin(), drives.end(),
            [](const TDriveInfo& a, const TDriveInfo& b) { return a.MountPoint < b.MountPoint; });
  QSet<QString> listed{home, QStringLiteral("/")};
  for (const TDriveInfo& d : drives) {
    if (d.AudioCD || d.MountPoint.isEmpty()) continue;
    const QString point = CleanFolder(d.MountPoint);
    // Skips mount points already shown, system mounts, hidden mount points and mount points that
    // are not existing folders.
    if (listed.contains(point) || IsSystemMountPoint(point) || HasHiddenComponent(point) || !QFileInfo(point).isDir())
      continue;
    listed.insert(point);
    // A labelled drive shows as, for example, "Backup (/media/u/Backup)". An unlabelled drive
    // shows its path only.
    const QString caption = d.Label.isEmpty() ? point : QStringLiteral("%1 (%2)").arg(d.Label, point);
    model_->AddTop(point, caption, TFolderTreeModel::TKind::Volume);
  }
  // The root item is added last, below home and the volumes.
  model_->AddTop(QStringLiteral("/"), QStringLiteral("File System (/)"), TFolderTreeModel::TKind::Root);

  auto* intro = new QLabel(
      QStringLiteral("Tick the folders whose tracks should be added. The folders inside a ticked folder are "
                     "scanned too."),
      this);
  intro->setWordWrap(true);

  tree_ = new QTreeView(this);
  tree_->setObjectName(QStringLiteral("FolderTree"));
  tree_->setModel(model_);
  tree_->setHeaderHidden(true);
  tree_->setUniformRowHeights(true);
  tree_->setSelectionMode(QAbstractItemView::SingleSelection);
  // Long paths scroll sideways instead of being cut short.
  tree_->header()->setStretchLastSection(false);
  tree_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  auto* foldersLabel = new QLabel(QStringLiteral("&Folders:"), this);
  foldersLabel->setBuddy(tree_);

  extensions_ = new QListWidget(this);
  extensions_->setObjectName(QStringLiteral("FileTypes"));
  const auto settings = Settings();
  QStringList types = KnownScanExtensions();
  // Types kept in the settings but unknown now are added in upper case, so they can still be
  // ticked. The compare ignores case, so "mp3" does not duplicate "MP3".
  for (const QString& e : settings->ScanExts)
    if (!types.contains(e, Qt::CaseInsensitive)) types.append(e.toUpper());  // a plug-in not loaded now
  types.sort();
  for (const QString& type : types) {
    auto* item = new QListWidgetItem(type, extensions_);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    item->setCheckState(settings->ScanExts.contains(type, Qt::CaseInsensitive) ? Qt::Checked : Qt::Unchecked);
  }
  extensions_->setFixedWidth(120);
  auto* typesLabel = new QLabel(QStringLiteral("Add file &types:"), this);
  typesLabel->setBuddy(extensions_);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  ok_ = buttons->button(QDialogButtonBox::Ok);
  advanced_ = new QPushButton(QStringLiteral("&Advanced"), this);
  // With auto-default off, Enter does not press Advanced while it has focus.
  advanced_->setAutoDefault(false);
  // Decided once, when the dialog is built. A handler installed later does not enable an open
  // dialog.
  advanced_->setEnabled(static_cast<bool>(AdvancedHandler()));
  advanced_->setToolTip(QStringLiteral("Options of the scan"));
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(advanced_);
  bottom->addStretch(1);
  bottom->addWidget(buttons);

  auto* treeColumn = new QVBoxLayout;
  treeColumn->addWidget(foldersLabel);
  treeColumn->addWidget(tree_, 1);
  auto* typesColumn = new QVBoxLayout;
  typesColumn->addWidget(typesLabel);
  typesColumn->addWidget(extensions_, 1);
  auto* middle = new QHBoxLayout;
  middle->addLayout(treeColumn, 1);
  middle->addLayout(typesColumn);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(intro);
  layout->addLayout(middle, 1);
  layout->addLayout(bottom);

  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(advanced_, &QPushButton::clicked, this, [this] {
    const auto handler = AdvancedHandler();  // a copy: the handler may install another
    if (handler) handler(this);
  });
  // Tick changes reach UpdateOkButton through the model's dataChanged, including the ones
  // TickStatesChanged emits.
  connect(model_, &QAbstractItemModel::dataChanged, this, &TFAddFolders::UpdateOkButton);
  connect(extensions_, &QListWidget::itemChanged, this, &TFAddFolders::UpdateOkButton);

  resize(560, 480);
  // The fixed size applies only until a saved size, if any, is restored.
  RestoreFormGeometry(this);
  // Runs last, because it needs tree_, the model and ok_.
  SetProposedFolders(proposal);
}

TFAddFolders::~TFAddFolders() = default;

void TFAddFolders::SetProposedFolders(const QStringList& folders) {
  QStringList clean;
  for (const QString& f : folders)
    if (QFileInfo(f).isDir()) clean.append(CleanFolder(f));
  clean.removeDuplicates();
  model_->SetChecked(clean);
  tree_->clearSelection();
  // Clears any earlier proposal, so showEvent does not scroll to an old folder.
  firstProposal_ = QPersistentModelIndex();
  for (const QString& f : clean) {
    const QModelIndex shown = RevealFolder(f);
    // Keeps the first proposed folder the tree can actually show; folders it cannot reach are
    // skipped.
    if (!firstProposal_.isValid()) firstProposal_ = shown;
  }
  // A single proposal is also selected. With several, none is selected.
  if (clean.size() == 1 && firstProposal_.isValid()) tree_->setCurrentIndex(firstProposal_);
  UpdateOkButton();
}

QStringList TFAddFolders::CheckedFolders() const {
  const QSet<QString>& all = model_->Checked();
  QStringList folders;
  // Leaves out folders covered by another ticked one: {"/a", "/a/b", "/c"} gives ["/a", "/c"].
  for (const QString& f : all)
    if (std::none_of(all.begin(), all.end(), [&](const QString& outer) { return IsInside(f, outer); }))
      folders.append(f);
  folders.sort();
  return folders;
}

QStringList TFAddFolders::CheckedExtensions() const {
  QStringList types;
  for (int i = 0; i < extensions_->count(); ++i)
    if (extensions_->item(i)->checkState() == Qt::Checked) types.append(extensions_->item(i)->text().toUpper());
  types.sort();
  return types;
}

QModelIndex TFAddFolders::RevealFolder(const QString& path) {
  const QModelIndex index = model_->FindFolder(path);
  if (!index.isValid()) return {};
  // Expands every ancestor, from the parent up to the top item, so the row can be seen.
  for (QModelIndex up = index.parent(); up.isValid(); up = up.parent()) tree_->expand(up);
  tree_->scrollTo(index);
  return index;
}

void TFAddFolders::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Only now does the tree know its height.
  if (firstProposal_.isValid()) tree_->scrollTo(firstProposal_, QAbstractItemView::PositionAtCenter);
}

void TFAddFolders::done(int result) {
  // Runs for both OK and Cancel, so the size is kept either way.
  SaveFormGeometry(this);
  QDialog::done(result);
}

void TFAddFolders::UpdateOkButton() {
  // Counts the raw ticked set. A covered folder can only exist under a ticked one, so a non-empty
  // set always means something will be scanned.
  ok_->setEnabled(!model_->Checked().isEmpty() && !CheckedExtensions().isEmpty());
}

void SetAdvancedOptionsHandler(std::function<void(QWidget* parent)> handler) {
  AdvancedHandler() = std::move(handler);
}

bool ScanFoldersCommand(QWidget* parent, const QStringList& proposal) {
  // An empty proposal is replaced by the Music folder, or by home when there is no Music folder.
  TFAddFolders dialog(parent, proposal.isEmpty() ? DefaultProposal() : proposal);
  if (dialog.exec() != QDialog::Accepted) return false;
  const QStringList folders = dialog.CheckedFolders();
  // Returns false without saving anything if no folder is ticked after OK.
  if (folders.isEmpty()) return false;
  const QStringList types = dialog.CheckedExtensions();
  // The ticked types become ScanExts and are written to the settings file before the scan starts.
  EditSettings([&](TSettingsValues& v) { v.ScanExts = types; });
  WriteIniSettings();
  auto setting = std::make_unique<TScanSetting>();
  // The extensions are read back from the settings after the edit, not taken from the local list.
  setting->Extensions = Settings()->ScanExts;
  Trace(TraceCat::Scan, QStringLiteral("Add Tracks: scanning %1 for %2").arg(folders.join(u';'), types.join(u';')));
  // The scan setting is handed over to StartScanThread, and its result is the command's result.
  return StartScanThread(folders, std::move(setting));
}
