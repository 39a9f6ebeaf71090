#pragma once
// "Add Tracks to the Library": the dialog that picks the folders to scan and the file types to
// read, and the command that shows it and starts the scan.
//
// The folder tree shows folders only (no hidden ones, none of the kernel's trees under /proc,
// /sys, /dev and /run except /run/media), read lazily when a folder is expanded. Its top items
// are the home folder, the mount points of the present volumes and "/". A ticked folder is
// scanned with all its subfolders: the folders below it show as ticked and cannot be ticked on
// their own, the folders above it show as partly ticked.
#include <QDialog>
#include <QModelIndex>
#include <QPersistentModelIndex>
#include <QStringList>
#include <functional>

class QListWidget;
class QPushButton;
class QTreeView;
class TFolderTreeModel;

class TFAddFolders : public QDialog {
  Q_OBJECT

 public:
  // The model role holding a folder's absolute path.
  static constexpr int FolderPathRole = Qt::UserRole + 1;

  explicit TFAddFolders(QWidget* parent = nullptr, const QStringList& proposal = {});
  ~TFAddFolders() override;

  // Ticks these folders (and only these) and expands the tree to them; one folder is also
  // selected. Paths that are not folders are left out.
  void SetProposedFolders(const QStringList& folders);

  // The ticked folders: absolute, sorted, without those inside another ticked folder.
  QStringList CheckedFolders() const;
  // The ticked file types, upper case, sorted.
  QStringList CheckedExtensions() const;

  // Expands the tree down to the folder and makes it visible. Its index, or an invalid index
  // when the tree does not show it (hidden, missing, or below a system folder).
  QModelIndex RevealFolder(const QString& path);

  QTreeView* FolderTree() const { return tree_; }
  QListWidget* ExtensionList() const { return extensions_; }
  QPushButton* AdvancedButton() const { return advanced_; }

  void done(int result) override;  // keeps the dialog's size

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void UpdateOkButton();

  QPersistentModelIndex firstProposal_;  // brought to the middle of the tree when shown

  TFolderTreeModel* model_ = nullptr;
  QTreeView* tree_ = nullptr;
  QListWidget* extensions_ = nullptr;
  QPushButton* advanced_ = nullptr;
  QPushButton* ok_ = nullptr;
};

// What "&Advanced" opens (the scan options); installed by the options dialog. Without one the
// button is disabled. Main thread only.
void SetAdvancedOptionsHandler(std::function<void(QWidget* parent)> handler);

// Shows the dialog modally with the proposed folders ticked (none: the user's Music folder if
// it exists, else the home folder). On OK with a folder ticked, the ticked file types become the
// ScanExts setting (saved to the settings file) and a scan of the ticked folders starts. True
// when the scan started.
bool ScanFoldersCommand(QWidget* parent, const QStringList& proposal);
