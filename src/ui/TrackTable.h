#pragma once
// What every table of tracks shares (the track list, the Now Playing lists): grey rows for
// tracks that cannot be played, the current entry in bold, yellow cells whose tag differs, the
// rating as stars and its choice when edited, and the columns laid out, moved, resized and
// chosen through the list's column manager.
class QTableView;
class TVirtTreeManager;

// Sets up view (its model already set) with the delegate and the columns of columns, which the
// header's moves, resizes and its context menu (the column chooser) keep up to date.
void SetUpTrackTable(QTableView* view, TVirtTreeManager* columns);
