#pragma once
// Auto-Tag from Filename and Auto-Rename Files: tags proposed from file names, and files renamed
// from their tags, both shown in a grid the user checks before anything changes.
#include <vector>

class QWidget;
class TSongListData;

// Both run modally on the given tracks (the records are the caller's and take the changes)
// and return whether anything was applied.
bool RunAutoTagDialog(QWidget* parent, const std::vector<TSongListData*>& songs);
bool RunAutoRenameDialog(QWidget* parent, const std::vector<TSongListData*>& songs);
