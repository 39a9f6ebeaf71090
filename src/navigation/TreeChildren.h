#pragma once
// The library tree's content: the fixed nodes made at start and, for every expandable kind, the
// children built by one query when the node is expanded. Pure data: no widgets, so the builders
// are tested on a real library without a window.
//
// Threads: main thread (the builders hold the database lock while they read their rows).
#include <QString>
#include <QVariantList>
#include <memory>
#include <vector>

#include "navigation/MusicTreeData.h"

struct TTreeChild {
  std::unique_ptr<TMusicTreeData> Data;
  bool Lazy = false;  // has children, built when it is expanded
};
using TTreeChildren = std::vector<TTreeChild>;

class TQueryData;

// The artist and album roots' filters (kept while the program runs).
struct TTreeFilter {
  bool ByCount = false;
  int MinCount = 0;
  bool AccessibleOnly = false;
  bool ByQuery = false;
  // The track condition of the filter query ("Songs.… AND …" without WHERE or ORDER BY) and
  // its parameters; the query editor fills it.
  QString QueryCondition;
  QVariantList QueryParams;
  // Sets QueryCondition and QueryParams to the condition of query (none for a query never set).
  void SetQuery(const TQueryData& query);
  bool Active() const { return ByCount || AccessibleOnly || ByQuery; }
};
TTreeFilter& ArtistFilter();
TTreeFilter& AlbumFilter();

// The fixed top of the tree, in display order, with each node's fixed children (nested).
struct TFixedNode {
  std::unique_ptr<TMusicTreeData> Data;
  bool Lazy = false;
  std::vector<TFixedNode> Children;
};
std::vector<TFixedNode> BuildFixedTree();

// The children of an expandable node, rebuilt from the library (or the file system for My
// Computer folders) each time.
TTreeChildren BuildChildren(const TMusicTreeData& node);

// Node captions that follow the library: an album with its artist, a medium with its place.
QString AlbumCaption(const QString& album, const QString& artist);
QString DecadeCaption(int year);  // 1987 -> "1980's"
QString RatingCaption(int halfStars);
// The title letter a title belongs to (its first character, upper case), as the Title root
// lists them; a blank for an empty title.
QChar TitleLetterOf(const QString& title);

// Albums with fewer tracks than this count as partial when looking for multiple-artist albums.
constexpr int kPartialAlbumTracks = 6;
