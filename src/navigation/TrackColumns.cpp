/*
 * Holds the fixed defaults of the track-list columns in a table indexed by column tag and answers
 * caption, alignment and editability queries from it. A null caption means one of the custom
 * fields, whose name comes from the settings. DefaultColumns builds one list's layout from the
 * table, giving the narrow lists their own widths and visible set and scaling all widths to the
 * text height.
 */
#include "navigation/TrackColumns.h"

#include "core/Settings.h"

namespace {
// The table's rows must stay in the order of the TColumnTag values, because a tag is used directly
// as the index. Position is the default display position, separate from the tag.
struct TColumnDefault {
  const char* caption;  // null: a custom field's caption from the settings
  TColumnAlign align;
  bool visible;
  int position;
  int width;
  bool editable;
};

constexpr TColumnAlign L = TColumnAlign::Left, R = TColumnAlign::Right;

// Indexed by tag.
constexpr TColumnDefault kColumns[kTrackColumnCount] = {
    {"Title", L, true, 0, 150, true},
    {"Artist", L, true, 1, 110, true},
    {"Album", L, true, 2, 110, true},
    {"Filename", L, true, 8, 170, true},
    {"Length", R, true, 9, 47, false},
    {"Year", R, true, 4, 40, true},
    {"Genre", L, true, 5, 80, true},
    {"Played #", R, true, 14, 60, false},
    {"Last Played", R, true, 15, 110, false},
    {"Track #", R, true, 10, 50, true},
    {"Rating", R, true, 6, 60, true},
    {"Bitrate", R, true, 12, 45, true},
    {"Media", L, true, 16, 140, false},
    {nullptr, L, false, 17, 80, true},
    {nullptr, L, false, 18, 80, true},
    {nullptr, L, false, 19, 80, true},
    {"File size", R, true, 13, 60, false},
    {"BPM", R, false, 20, 40, true},
    {"Sample Rate", R, false, 21, 70, false},
    {"Channels", L, true, 22, 60, false},
    {"Leveling", R, true, 11, 60, false},
    {"Album Artist", L, false, 3, 110, true},
    {"Path", L, true, 7, 40, true},
    {"Type", L, false, 23, 50, false},
};

bool ValidTag(int tag) { return tag >= 0 && tag < kTrackColumnCount; }
}  // namespace

QString ColumnCaption(int tag) {
  if (!ValidTag(tag)) return {};
  if (const char* caption = kColumns[tag].caption) return QString::fromLatin1(caption);
  const auto s = Settings();
  const QString& custom = tag == ctCustom1 ? s->Fld1Name : tag == ctCustom2 ? s->Fld2Name : s->Fld3Name;
  // A custom field with no name in the settings gets a numbered caption; for example, Custom2
  // gives "Custom 2".
  return custom.isEmpty() ? QStringLiteral("Custom %1").arg(tag - ctCustom1 + 1) : custom;
}

TColumnAlign ColumnAlignment(int tag) { return ValidTag(tag) ? kColumns[tag].align : TColumnAlign::Left; }

bool ColumnEditable(int tag) { return ValidTag(tag) && kColumns[tag].editable; }

std::vector<TVTColumnData> DefaultColumns(const QString& listName, int textHeight) {
  const bool narrow = listName == QLatin1String("PlaylistView") || listName == QLatin1String("BurnAudioView");
  std::vector<TVTColumnData> columns;
  columns.reserve(kTrackColumnCount);
  for (int tag = 0; tag < kTrackColumnCount; ++tag) {
    const TColumnDefault& d = kColumns[tag];
    int width = d.width;
    bool visible = d.visible;
    if (narrow) {
      if (tag == ctTitle) width = 135;
      if (tag == ctArtist) width = 80;
      // In the narrow lists every column other than Title, Artist and Length is hidden, whatever
      // its default.
      visible = tag == ctTitle || tag == ctArtist || tag == ctLength;
    }
    // The multiplication comes first so integer division loses less; for example, width 150 at
    // textHeight 20 gives 3000 / 13 = 230.
    columns.push_back({ColumnCaption(tag), width * textHeight / 13, d.align, tag, d.position, visible});
  }
  return columns;
}
