/*
 * Both tag tool dialogs here return false at once, applying nothing.
 */
#include "ui/TagToolDialogs.h"

bool RunAutoTagDialog(QWidget*, const std::vector<TSongListData*>&) { return false; }
bool RunAutoRenameDialog(QWidget*, const std::vector<TSongListData*>&) { return false; }
