#pragma once
// What the track list of a tree node holds: for each node kind the condition and order that
// follow the track query's joins, with every value bound as a parameter, the initial sort keys,
// and the loader that reads the rows (or, for My Computer folders, the files) one by one.
//
// Threads: NodeQuery on any thread (it reads the media cache); LoadNodeTracks on the filling
// worker (each row is read under the database lock, other statements run between rows).
#include <QString>
#include <QVariantList>
#include <functional>

#include "navigation/MusicTreeData.h"
#include "navigation/TrackSort.h"

class TSongListData;

enum class TListSource {
  None,            // the list stays empty
  Query,           // the track query with the node's condition
  Playlist,        // a playlist's entries in their order
  ComputerFolder,  // the audio files of a folder, read from disk and looked up in the library
  NowPlaying,      // the player's Now Playing list is shown instead
  Web,             // the web view is shown instead
};

struct TNodeQuery {
  TListSource Source = TListSource::None;
  QString Condition;    // "AND …" after the joins; "?" for each parameter
  QString Order;        // "ORDER BY …" or empty
  QVariantList Params;  // in the order of the "?" of Condition
  TSortKeys Keys;       // the list's initial sort keys
  int Limit = 0;        // at most this many rows (0: no limit)
  QString Folder;       // ComputerFolder: the folder whose files are listed
  // Dead links and unsynchronized tags keep only some rows; runs on the filling thread.
  std::function<bool(TSongListData& song)> Keep;
};

// The list of a node. Playlists list their entries; Search and AutoPlaylists come from the
// installed query builder (empty without one).
TNodeQuery NodeQuery(const TMusicTreeData& node);

// The statement of a Query or Playlist source. The order is left out when the list has sort
// keys (it is sorted by them anyway): the first rows then come before the database has sorted
// them all.
QString NodeQuerySql(const TNodeQuery& query);

// The builder of the Search node's and AutoPlaylists' queries (installed by the query editor):
// fills the query's condition, order, parameters and limit; false leaves the list empty.
using TQueryListBuilder = std::function<bool(const TMusicTreeData& node, TNodeQuery& query)>;
void SetQueryListBuilder(TQueryListBuilder builder);

// Reads the rows of the list in order and hands each new record to sink; stops before the next row once stop() is true. Playlist entries get their entry id and
// position (0, 1, 2, …). Returns the number of records handed over.
int LoadNodeTracks(const TNodeQuery& query, const std::function<void(TSongRef)>& sink,
                   const std::function<bool()>& stop);
