#pragma once
// The columns of the track lists: their tags (the identifiers sorting, cell texts and editing
// use), captions, alignment and the default layouts of the named lists.
#include <QString>
#include <vector>

// Column tags of a track list. The model's column number is the tag; the view orders and hides
// columns by the layout (TVTColumnData).
enum TColumnTag : int {
  ctTitle = 0,
  ctArtist = 1,
  ctAlbum = 2,
  ctFilename = 3,
  ctLength = 4,
  ctYear = 5,
  ctGenre = 6,
  ctPlayed = 7,
  ctLastPlayed = 8,
  ctTrack = 9,
  ctRating = 10,
  ctBitrate = 11,
  ctMedia = 12,
  ctCustom1 = 13,
  ctCustom2 = 14,
  ctCustom3 = 15,
  ctFileSize = 16,
  ctBPM = 17,
  ctSampleRate = 18,
  ctChannels = 19,
  ctLeveling = 20,
  ctAlbumArtist = 21,
  ctPath = 22,
  ctType = 23,
};
constexpr int kTrackColumnCount = 24;

enum class TColumnAlign { Left, Right };

// One column of a list's layout.
struct TVTColumnData {
  QString Caption;
  int Width = 0;  // pixels
  TColumnAlign Alignment = TColumnAlign::Left;
  int Tag = 0;
  int Position = 0;  // display position
  bool Visible = true;
  bool operator==(const TVTColumnData&) const = default;
};

// The caption of a column: fixed texts, the custom fields' captions from the settings.
QString ColumnCaption(int tag);
TColumnAlign ColumnAlignment(int tag);
// Whether the cells of a column can be edited in place.
bool ColumnEditable(int tag);

// The default layout of a named list, its widths scaled from a text height of 13 pixels to
// textHeight (integer multiply-divide). "PlaylistView" and "BurnAudioView" get the narrow set
// with only Title, Artist and Length visible; every other name ("SongList",
// "MassAlbumJoinList") the full set.
std::vector<TVTColumnData> DefaultColumns(const QString& listName, int textHeight = 13);
