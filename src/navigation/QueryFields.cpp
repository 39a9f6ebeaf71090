/*
 * Builds the fixed query tables: the operations, the fields with the operation ids each one
 * offers, and the sort fields. QueryOperations and QueryFields make their vectors once, in
 * function-local statics, and every lookup scans them in order. Stored queries keep a field's
 * DBField and an operation's ID, so both must stay as they are for saved text to load again. The
 * sort-field functions clamp the index into the table and map it to a stored expression, a caption
 * or the SQL used in ORDER BY.
 */
#include "navigation/QueryFields.h"

#include <QCoreApplication>
#include <algorithm>

#include "core/Settings.h"

bool TQueryField::Offers(int operationId) const {
  return std::find(Operations.begin(), Operations.end(), operationId) != Operations.end();
}

namespace {
// Translated in the "Query" context.
QString Tr(const char* text) { return QCoreApplication::translate("Query", text); }
// SQL and symbols, which are not translated.
QString L(const char* text) { return QString::fromLatin1(text); }

std::vector<TQueryOperation> MakeOperations() {
  using C = TOperationClass;
  using F = TValueForm;
  const QString extra =
      L("exists (select null from AddSongInfo where AddSongInfo.IdSong=Songs.Id and AddSongInfo.DataType=%1 and "
        "AddSongInfo.TextData");
  // The same pattern for memo texts: Lyrics passes "20000" and Comment "20001" as MemoType.
  const QString memo = L("exists (select null from Memos where Memos.IdSong=Songs.Id and Memos.MemoType=%1 and Memos.MemoText");
  // Ids by group: 1-3 column text, 11-13 extra information, 21-23 memos, 31-36 comparisons, 40-42
  // rating, 100 any text, 201-204 status, 300 list. Only the status rows give a StatusCode; the
  // others keep -1.
  std::vector<TQueryOperation> ops = {
      {Tr("Equals"), L("%1=?"), 1, ekText, C::Plain, F::AsIs},
      {Tr("Contains"), L("%1 like ?"), 2, ekText, C::Plain, F::Contains},
      {Tr("Starts with"), L("%1 like ?"), 3, ekText, C::Plain, F::StartsWith},
      {Tr("Equals"), extra + L("=?)"), 11, ekText, C::Plain, F::AsIs},
      {Tr("Contains"), extra + L(" like ?)"), 12, ekText, C::Plain, F::Contains},
      {Tr("Starts with"), extra + L(" like ?)"), 13, ekText, C::Plain, F::StartsWith},
      {Tr("Equals"), memo + L("=?)"), 21, ekText, C::Plain, F::AsIs},
      {Tr("Contains"), memo + L(" like ?)"), 22, ekText, C::Plain, F::Contains},
      {Tr("Starts with"), memo + L(" like ?)"), 23, ekText, C::Plain, F::StartsWith},
      {L("="), L("%1=?"), 31, ekText, C::Plain, F::AsIs},
      {L(">"), L("%1>?"), 32, ekText, C::Plain, F::AsIs},
      {L(">="), L("%1>=?"), 33, ekText, C::Plain, F::AsIs},
      {L("<"), L("%1<?"), 34, ekText, C::Plain, F::AsIs},
      {L("<="), L("%1<=?"), 35, ekText, C::Plain, F::AsIs},
      {Tr("Between"), L("(%1>=? and %1<=?)"), 36, ekTwoValues, C::Range, F::AsIs},
      {L(">="), L("%1>=?"), 40, ekRating, C::Rating, F::AsIs},
      {L("="), QString(), 41, ekRating, C::Rating, F::AsIs},
      {L("<="), L("%1<=?"), 42, ekRating, C::Rating, F::AsIs},
      {Tr("Contains"), QString(), 100, ekText, C::AnyText, F::AsIs},
      {Tr("Is accesible"), QString(), 201, ekNone, C::Status, F::AsIs, 0},
      {Tr("Is not accesible"), QString(), 202, ekNone, C::Status, F::AsIs, 2},
      {Tr("Is cached"), QString(), 203, ekNone, C::Status, F::AsIs, 1},
      {Tr("Has preview"), QString(), 204, ekNone, C::Status, F::AsIs, 3},
      {Tr("Is"), QString(), 300, ekValueList, C::List, F::AsIs},
  };
  return ops;
}

std::vector<TQueryField> MakeFields() {
  // The order of each list is the order the operations are offered in, so a text field offers
  // "Contains" first and a number field "Between".
  const std::vector<int> text{2, 3, 1}, number{36, 33, 35, 32, 34, 31}, extra{12, 13, 11}, memo{22, 23, 21};
  // Read only while the table is being made, so renaming a custom field later does not change its
  // caption.
  const auto settings = Settings();
  // A custom field with no name is captioned "Custom n" (untranslated).
  auto custom = [&](const QString& caption, int n) {
    return caption.isEmpty() ? QStringLiteral("Custom %1").arg(n) : caption;
  };
  auto textField = [&](const QString& caption, const char* db, const std::vector<int>& ops) {
    return TQueryField{caption, L(db), ops, false, vkText, 1, 0};
  };
  // The multiplier turns the typed unit into the stored one: 128 typed for Bitrate (kbps) is
  // multiplied by 1000 to give 128000.
  auto numberField = [&](const QString& caption, const char* db, double multiplier) {
    return TQueryField{caption, L(db), number, false, vkNumber, multiplier, 0};
  };
  // List fields take no typed value and offer only "Is" (300); list is the classification list
  // type.
  auto listField = [&](const QString& caption, const char* db, int list) {
    return TQueryField{caption, L(db), {300}, false, vkNone, 1, list};
  };
  // Genre is the only field that sets NeedsGenreJoin. Rating has its own operations, and Status
  // tests a track's state with no value.
  std::vector<TQueryField> fields = {
      textField(Tr("Any text field"), "ANT", {100}),
      textField(Tr("Title"), "Songs.SongTitle", text),
      textField(Tr("Artist"), "Artists.Artist", text),
      textField(Tr("Album"), "Albums.Album", text),
      TQueryField{Tr("Genre"), L("Genres.GenreName"), text, true, vkText, 1, 0},
      numberField(Tr("Year"), "Songs.Year", 1),
      TQueryField{Tr("Rating"), L("Songs.Rating"), {40, 42, 41}, false, vkNumber, 1, 0},
      listField(Tr("Mood"), "Mood", 2),
      listField(Tr("Occasion"), "Occasion", 3),
      listField(Tr("Tempo"), "Tempo", 1),
      textField(Tr("Comment"), "20001", memo),
      numberField(Tr("Played #"), "Songs.PlayCounter", 1),
      textField(Tr("Lyrics"), "20000", memo),
      numberField(Tr("Bitrate (kbps)"), "Songs.Bitrate", 1000),
      numberField(Tr("BPM"), "Songs.BPM", 1),
      textField(Tr("Composer"), "Songs.Author", text),
      textField(Tr("Copyright"), "100", extra),
      textField(Tr("Encoder"), "102", extra),
      numberField(Tr("File length (KB)"), "Songs.FileLength", 1024),
      textField(Tr("Involved people"), "204", extra),
      textField(Tr("ISRC"), "402", extra),
      textField(Tr("Lyricist"), "200", extra),
      textField(Tr("Original artist"), "301", extra),
      textField(Tr("Original lyricist"), "302", extra),
      textField(Tr("Original title"), "300", extra),
      textField(Tr("Publisher"), "101", extra),
      listField(Tr("Quality"), "Preference", 4),
      numberField(Tr("Song length (seconds)"), "Songs.SongLength", 1000),
      TQueryField{Tr("Status"), L("STAT"), {201, 202, 203, 204}, false, vkNone, 1, 0},
      textField(custom(settings->Fld1Name, 1), "Songs.Custom1", text),
      textField(custom(settings->Fld2Name, 2), "Songs.Custom2", text),
      textField(custom(settings->Fld3Name, 3), "Songs.Custom3", text),
  };
  return fields;
}

struct TSortField {
  const char* expression;
  const char* caption;
  const char* sql;  // null: the expression
};
// Index 0 must stay the empty "None" entry, because SortFieldIndex falls back to it and
// SortFieldCaption treats it separately. Genre and media names are read by subquery.
const TSortField kSortFields[kSortFieldCount] = {
    {"", "None", nullptr},
    {"Songs.SongTitle", "Title", nullptr},
    {"Albums.Album", "Album", nullptr},
    {"Artists.Artist", "Artist", nullptr},
    {"Genres.GenreName", "Genre", "(select Genres.GenreName from Genres where Genres.IDGenre=Songs.Genre)"},
    {"Songs.Year", "Year", nullptr},
    {"Songs.Rating", "Rating", nullptr},
    {"Songs.PlayCounter", "Played #", nullptr},
    {"Songs.LastTimePlayed", "Last Played", nullptr},
    {"Songs.Bitrate", "Bitrate", nullptr},
    {"Songs.BPM", "BPM", nullptr},
    {"Songs.SongLength", "Length", nullptr},
    {"Songs.FileLength", "File length", nullptr},
    {"Songs.SongOrder", "Track #", nullptr},
    {"Medias.ShowLabel", "Media", "(select Medias.ShowLabel from Medias where Medias.IDMedia=Songs.IdMedia)"},
    {"Songs.SongPath", "Path", nullptr},
};
// Keeps any index inside the table: -3 becomes 0 and 20 becomes 15.
int Clamped(int index) { return std::clamp(index, 0, kSortFieldCount - 1); }
}  // namespace

// A function-local static, so the table is built on first call and the same vector is returned
// afterwards.
const std::vector<TQueryOperation>& QueryOperations() {
  static const std::vector<TQueryOperation> ops = MakeOperations();
  return ops;
}

const std::vector<TQueryField>& QueryFields() {
  static const std::vector<TQueryField> fields = MakeFields();
  return fields;
}

const TQueryOperation* FindQueryOperation(int id) {
  for (const TQueryOperation& op : QueryOperations())
    if (op.ID == id) return &op;
  return nullptr;
}

// The first field whose DBField matches, ignoring case: "songs.year" finds Year.
const TQueryField* FindQueryField(const QString& dbField) {
  for (const TQueryField& f : QueryFields())
    if (f.DBField.compare(dbField, Qt::CaseInsensitive) == 0) return &f;
  return nullptr;
}

QString SortFieldExpression(int index) { return L(kSortFields[Clamped(index)].expression); }

// Index 0 gives the untranslated "None"; every other caption goes through Tr.
QString SortFieldCaption(int index) {
  const int i = Clamped(index);
  return i == 0 ? L("None") : Tr(kSortFields[i].caption);
}

// Index 4 gives the genre subquery and index 5 plain "Songs.Year".
QString SortFieldSql(int index) {
  const TSortField& f = kSortFields[Clamped(index)];
  return L(f.sql ? f.sql : f.expression);
}

// An empty expression matches index 0 first, and any unknown expression also gives 0.
int SortFieldIndex(const QString& expression) {
  for (int i = 0; i < kSortFieldCount; ++i)
    if (expression.compare(QLatin1String(kSortFields[i].expression), Qt::CaseInsensitive) == 0) return i;
  return 0;
}
