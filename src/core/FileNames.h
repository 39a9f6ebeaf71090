#pragma once
// File names as the program keeps them. Linux names are bytes; most are UTF-8, but a name from
// an old disk or a Windows copy may hold bytes that are not (a Latin-1 "caf\xe9.mp3"). Such a
// name is kept as text that still names the very same bytes:
//   - valid UTF-8 decodes as usual, so a name reads as it always did;
//   - each byte of a sequence that is not valid UTF-8 becomes the private-use character
//     U+EF80 + (byte - 0x80) (bytes 0x80..0xFF onto U+EF80..U+EFFF, the "UTF-8b" style of
//     escape), so the text is valid Unicode and goes through SQLite, JSON and Qt unchanged;
//   - a name that really holds one of U+EF80..U+EFFF (valid UTF-8 EE BE 80..EE BF BF) has
//     the bytes of that character escaped the same way: U+EF80..U+EFFF in a decoded name
//     always stand for single bytes, and no two names decode to the same text.
// EncodePath gives the bytes back exactly for every text DecodePath made. Text that holds
// these characters but that DecodePath never makes (escapes that together are valid UTF-8,
// "\uEFC3\uEFA9") is encoded as written, as plain UTF-8: it never turns into another
// existing name ("é").
//
// Every path that reaches the system (open, stat, a plug-in's char*) goes through EncodePath;
// Qt's file classes encode a path as plain UTF-8 and cannot reach an escaped name, so the
// helpers below open and stat by the encoded bytes. Where a name is shown, ShownPath turns
// the escapes into U+FFFD.
#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>
#include <QString>
#include <vector>

class QFile;

QString DecodePath(QByteArrayView bytes);
QByteArray EncodePath(const QString& path);

// The path with each escaped byte shown as U+FFFD (the text itself when it has none).
QString ShownPath(const QString& path);
// Whether the path holds escaped bytes (a name that is not valid UTF-8).
bool HasEscapedBytes(const QString& path);

// stat() on the encoded path (follows links). False when it fails.
bool StatPath(const QString& path, struct stat* st);
bool PathExists(const QString& path);
bool PathIsFile(const QString& path);  // a regular file (or a link to one)
bool PathIsFolder(const QString& path);
bool PathIsReadable(const QString& path);  // access(R_OK)
// The path made absolute against the working folder and cleaned ("." and ".." removed); no
// link is resolved. An empty path stays empty.
QString AbsolutePath(const QString& path);
// The absolute path with links resolved (realpath); empty when it does not exist.
QString CanonicalPath(const QString& path);

// Opens file (a closed one; an open file has no name) on the encoded path: read-only, or read and write
// when mode holds WriteOnly (the file must exist; it is neither created nor truncated, unless
// mode holds Truncate too: then a missing file is created and an existing one emptied). The
// handle is closed with the file. False with errno's text in *error when it cannot be opened.
bool OpenPathFile(QFile& file, const QString& path, QIODevice::OpenMode mode = QIODevice::ReadOnly,
                  QString* error = nullptr);

// Removes the file at the encoded path; false when it cannot (errno says why).
bool RemovePath(const QString& path);
// Renames from to to (a file, a link or a folder) only when nothing is at to: never replaces
// an entry, not even an empty folder. Atomic (renameat2 RENAME_NOREPLACE); where the file
// system lacks it, a file is hard-linked then unlinked and a folder checked then renamed.
// False with errno set (EEXIST when to exists).
bool RenamePathNoReplace(const QString& from, const QString& to);
// fsync on a folder, so the entries renamed into it last through a crash. False when it fails.
bool SyncFolder(const QString& folder);
// Creates folder and its missing parents by the encoded path (what QDir::mkpath does for names
// that are UTF-8). True when the folder exists afterwards.
bool MakeFolderPath(const QString& folder);

// One entry of a folder listing: its decoded name, and what a link leads to.
struct TFolderEntry {
  QString Name;
  bool Folder = false;  // else a regular file
  qint64 Size = 0;
};
// The files and folders in folder (links followed, hidden entries and anything else left out),
// sorted by name ignoring case: what QDir lists, names that are not UTF-8 included.
std::vector<TFolderEntry> ListFolderEntries(const QString& folder);

// Removes the temporary copies a killed writer left in folder: regular files of this user whose
// name starts with prefix (exact bytes) and that nobody has written for ten minutes (a copy in
// progress is written all the time). The number removed.
int RemoveStaleTemporaries(const QString& folder, const QByteArray& prefix);
