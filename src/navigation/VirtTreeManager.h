#pragma once
// The column manager of one list control: the list's name, its column layout (starting from the
// defaults of that name) and the layout stored per user under
// "Software/Cadenzo/Interface/ListViews/<list name>".
//
// Threads: main thread.
#include <QString>
#include <vector>

#include "navigation/TrackColumns.h"

class TVirtTreeManager {
 public:
  // name identifies the manager (the window's object name); listName picks the defaults and the
  // stored layout ("SongList", "PlaylistView", "BurnAudioView", "MassAlbumJoinList").
  TVirtTreeManager(QString name, QString listName);

  const QString& Name() const { return name_; }

  // Back to the list's default layout for a font of that text height (pixels).
  void SetDefaults(int textHeight = 13);
  // Applies the stored layout over the current one: "Column count" (0 when missing or not a
  // number), then for each of the first that many columns its "Column<i>" subkey: "Width" (50
  // when unreadable; 0 or less hides the column), "Order" and "Visible" (unreadable: kept).
  // Captions are not read back.
  void LoadSettings();
  // Replaces the stored layout with the current one, every column in tag order.
  void StoreSettings() const;

  const std::vector<TVTColumnData>& Columns() const { return columns_; }
  const TVTColumnData* Column(int tag) const;
  void SetVisible(int tag, bool visible);
  void SetWidth(int tag, int width);
  // Moves the column to a display position; the columns between shift by one.
  void MoveColumn(int tag, int position);
  // Tags in display order (by Position, ties by tag).
  std::vector<int> DisplayOrder() const;

 private:
  TVTColumnData* column(int tag);

  QString name_, listName_;
  std::vector<TVTColumnData> columns_;
};
