#pragma once
// M3U playlist text: the one reader of the program (the scanner, the player and the export all
// use it) and the writer of the extended form. Pure text work: no library, no media; the caller
// decides for each entry whether its path is written relative to the list's folder.
//
// Read: UTF-8 (a byte-order mark dropped), UTF-16 with its mark, else Latin-1; LF or CRLF line
// ends; lines trimmed of spaces and tabs; "#EXTINF:seconds,title" gives the length and title of
// the next entry, "#CADENZO_ID:" and "#MEDIA_SN:" (our own) its library id and medium serial;
// other "#" lines are comments. A line with "\" and no "/" is an old Windows entry ("\" becomes
// "/"). "scheme://…" lines are URLs ("file://" URLs become local paths); "C:/…" (and the
// program's "?:/…" for an absent medium) are kept as written but name nothing here. Relative
// paths are resolved against the list's folder, "." and ".." components removed.
// Bounded: at most kM3UMaxBytes are read (cut at the last whole line), at most kM3UMaxEntries
// entries kept, lines longer than kM3UMaxLineChars, lines holding a NUL and lines naming
// nothing (".") are skipped.
//
// Any thread; no shared state.
#include <QByteArray>
#include <QString>
#include <vector>

constexpr qint64 kM3UMaxBytes = 16 * 1024 * 1024;
constexpr int kM3UMaxEntries = 100000;
constexpr int kM3UMaxLineChars = 64 * 1024;
// The longest title written into an "#EXTINF" line.
constexpr int kM3UMaxTitleChars = 4096;

struct TM3UEntry {
  QString Path;          // absolute local path, a URL, or a foreign path as written
  bool IsLocal = true;   // false for URLs and foreign (drive-letter) paths
  bool HasInfo = false;  // an "#EXTINF" line came with it
  int Seconds = -1;      // from "#EXTINF"; -1 unknown
  QString Title;         // from "#EXTINF"
  int LibraryId = -1;    // "#CADENZO_ID:"
  qint32 MediaSerial = -1;  // "#MEDIA_SN:"; -1 unknown

  bool operator==(const TM3UEntry&) const = default;
};

struct TM3UList {
  std::vector<TM3UEntry> Entries;
  bool Extended = false;   // began with "#EXTM3U"
  bool Truncated = false;  // more bytes or entries than the bounds allow
  int SkippedLines = 0;    // too long, holding a NUL, naming nothing
};

// The text of M3U bytes (see above for the encodings).
QString DecodeM3UText(const QByteArray& bytes);
// Parses a whole list; relative entries are resolved against folder (kept relative when the
// folder is empty).
TM3UList ParseM3U(const QByteArray& bytes, const QString& folder);
// Reads at most kM3UMaxBytes of the file and parses them against the file's folder. ok (when
// given) tells whether the file could be opened.
TM3UList ReadM3UFile(const QString& path, bool* ok = nullptr);

// ---- Writing ------------------------------------------------------------------------------

// path relative to folder, on whole components: the longest common folder, then "../" for each
// component of folder below it, then the rest of path ("/music/lists/" and "/music/rock/a.mp3"
// give "../rock/a.mp3"). caseInsensitive compares components ignoring case. Empty when path is
// not absolute, folder is empty, or they share nothing (not even "/").
QString M3URelativePath(const QString& path, const QString& folder, bool caseInsensitive);

// The title as an "#EXTINF" line may hold it: control characters and line or paragraph
// separators become spaces, trimmed, at most kM3UMaxTitleChars.
QString M3UInfoTitle(const QString& title);

// The line for an entry's Path as written: a URL or foreign path (IsLocal false) and an absolute
// path as they are; a relative path the reader would take for something else (a comment, a
// URL, a drive path, an old Windows entry, leading blanks) gets "./" in front. Empty when no
// line can carry the path: empty, holding a line break or NUL, ending in a blank, or too long.
QString M3UPathLine(const TM3UEntry& entry);

// An extended M3U list ("#EXTM3U" first) in UTF-8 with LF line ends. Each entry's Path is the
// text to write (already made relative where wanted); entries whose path cannot be written are
// left out and counted in skipped.
QByteArray FormatM3U(const std::vector<TM3UEntry>& entries, int* skipped = nullptr);
