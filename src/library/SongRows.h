#pragma once
// The track query every track list, AutoPlaylist and automation query starts with, and the
// reader that turns its rows into song records.
#include <QString>
#include <QVariantList>
#include <functional>
#include <vector>

#include "library/DBPlus.h"
#include "library/SongData.h"

// "SELECT Songs.<each column the record holds>, Artists.Artist, Albums.Album, AlbArt.Id as
//  IDAlbArt, AlbArt.Artist as AlbArt FROM Songs, Artists, Albums, Artists AlbArt WHERE <the
//  joins> " — the caller appends its conditions ("AND ...") and order.
const QString& TrackQuery();

// Reads rows of an opened track query. The column positions are looked up once, when the
// reader is made for the result set; each row is then read by position.
using TSongLocationResolver = std::function<QString(int idMedia, const QString& storedPath)>;

class TSongRowReader {
 public:
  explicit TSongRowReader(const TQueryPlus& query);
  // Fills song from the query's current row (the stored path becomes a location the user can
  // reach, see SetSongLocationResolver).
  void Read(TSongListData& song) const;

 private:
  const TQueryPlus& q_;
  struct TColumns;
  std::shared_ptr<const TColumns> c_;
  TSongLocationResolver resolver_;
};

// Turns a stored path (without its medium's mount point) into the path shown and opened. The
// media layer installs it; until then the stored path is used as it is.
void SetSongLocationResolver(TSongLocationResolver resolver);

// Runs the track query with the given conditions (appended after the joins, e.g.
// "AND Songs.IDArtist=? ORDER BY Songs.SongTitle") and returns the records. Empty when the
// statement was skipped.
TSongRefs LoadSongs(const QString& conditions, const QVariantList& params = {});
