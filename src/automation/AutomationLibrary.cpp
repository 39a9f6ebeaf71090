/*
 * Carries out the writes and lookups of the library objects scripts see. Artist and album objects
 * change their shared records through their setters and reach the database only in UpdateDB, which
 * first checks that the row still exists; collections wrap a record in a new script-owned object
 * on each Item call. The database members check the context's AllowRawSql before anything else and
 * turn each failure into a script error, and the settings object saves every write at once and
 * then reloads the program's settings.
 */
#include "automation/AutomationLibrary.h"

#include "automation/AutomationContext.h"
#include "automation/AutomationSongs.h"
#include "core/IniFile.h"
#include "core/Settings.h"
#include "library/DBPlus.h"
#include "library/SongRows.h"

// ---- Artists and albums ---------------------------------------------------------------------

void TCDZArtist::UpdateDB() {
  // An ID of zero or less has no library row, so the database is not asked.
  if (artist_->ID <= 0) return ThrowScriptError(this, QStringLiteral("The artist is not in the library."));
  const TArtistRef stored = GetArtist(artist_->ID);
  if (!stored) return ThrowScriptError(this, QStringLiteral("The artist is not in the library."));
  // The rename runs only when the name differs from the stored one, and a failed rename returns
  // before the comment is written.
  if (stored->Artist != artist_->Artist && !RenameArtist(artist_->ID, artist_->Artist))
    return ThrowScriptError(this, QStringLiteral("The artist could not be renamed."));
  TQueryPlus q;
  // The comment is passed as an argument, not pasted into the statement, so any text the script
  // set is stored as it is.
  q.Text(QStringLiteral("UPDATE Artists SET Comment=? WHERE ID=?")).Arg(artist_->Comment).Arg(artist_->ID);
  if (!q.ExecSQL()) ThrowScriptError(this, QStringLiteral("The artist's comment could not be stored."));
}

QObject* TCDZAlbum::Artist() const {
  return ToScript(new TCDZArtist(TArtistRef::Retain(album_->Artist ? album_->Artist : nullptr)));
}

void TCDZAlbum::UpdateDB() {
  if (album_->ID <= 0) return ThrowScriptError(this, QStringLiteral("The album is not in the library."));
  const TAlbumRef stored = GetAlbum(album_->ID);
  if (!stored) return ThrowScriptError(this, QStringLiteral("The album is not in the library."));
  // Only the name is stored here; nothing else of the album is written.
  if (stored->Album != album_->Album && !EditAlbum(album_->ID, album_->Album, -1, true))
    ThrowScriptError(this, QStringLiteral("The album could not be renamed."));
}

QObject* TCDZArtists::Item(int index) const {
  // An index outside 0..Count-1 gives null to the script, not an error.
  if (index < 0 || index >= Count()) return nullptr;
  return ToScript(new TCDZArtist(items_[size_t(index)]));
}

QObject* TCDZAlbums::Item(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return ToScript(new TCDZAlbum(items_[size_t(index)]));
}

// ---- Database -------------------------------------------------------------------------------

bool TCDZDatabase::allowed() {
  // Each raw-SQL member calls this first and stops when it returns false, after the script error
  // is raised.
  if (context_.AllowRawSql) return true;
  ThrowScriptError(this, QStringLiteral("SQL of a script is not allowed here."));
  return false;
}

void TCDZDatabase::ExecSQL(const QString& sql) {
  if (!allowed()) return;
  // Exceptions from the query reach the script as script errors.
  try {
    TQueryPlus q;
    q.SQL = sql;
    if (!q.ExecSQL()) ThrowScriptError(this, QStringLiteral("The SQL statement failed."));
  } catch (const std::exception& e) {
    ThrowScriptError(this, QString::fromUtf8(e.what()));
  }
}

QObject* TCDZDatabase::QuerySongs(const QString& addSql) {
  if (!allowed()) return nullptr;
  auto q = std::make_unique<TQueryPlus>();
  // A newline separates the track query from the script's clause, e.g. "AND Year>2000 ORDER BY
  // Year".
  q->SQL = TrackQuery() + QLatin1Char('\n') + addSql;
  TCDZSongIterator* it = nullptr;
  try {
    // The iterator opens the query and reads the first row in its constructor, so a bad clause
    // shows up here as an exception or as Opened false.
    it = new TCDZSongIterator(std::move(q));
  } catch (const std::exception&) {
  }
  if (!it || !it->Opened()) {
    // The failed iterator was never handed to the engine, so it is freed here.
    delete it;
    ThrowScriptError(this, QStringLiteral("The track query failed."));
    return nullptr;
  }
  return ToScript(it);
}

// ---- Settings file --------------------------------------------------------------------------

TCDZIniFile::TCDZIniFile() : file_(OpenSettingsFile()) {}
TCDZIniFile::~TCDZIniFile() = default;

QString TCDZIniFile::StringValue(const QString& section, const QString& ident) const {
  // Without a settings file every read gives an empty string.
  return file_ ? file_->ReadString(section, ident, QString()) : QString();
}

void TCDZIniFile::SetStringValue(const QString& section, const QString& ident, const QString& value) {
  if (!file_) return ThrowScriptError(this, QStringLiteral("The settings file cannot be read."));
  file_->WriteString(section, ident, value);
  if (!file_->Save()) return ThrowScriptError(this, QStringLiteral("The settings file could not be saved: ") + file_->ErrorString());
  // The program keeps its settings in memory and writes them back at the close: take the new
  // value in now, so that the close does not write the old one over it.
  ReadIniSettings();
}
