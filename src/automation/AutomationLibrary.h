#pragma once
// Library objects for scripts: artists and albums (single and collections), a medium, the
// library database and the settings file.
#include <QObject>
#include <memory>
#include <vector>

#include "library/ArtistsManage.h"
#include "scanning/MediaManage.h"

class IniFile;
struct TAutomationContext;

class TCDZArtist : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString Comment READ Comment WRITE SetComment)
  Q_PROPERTY(QString Name READ Name WRITE SetName)
  Q_PROPERTY(int ID READ ID)

 public:
  explicit TCDZArtist(TArtistRef artist) : artist_(std::move(artist)) {}
  QString Comment() const { return artist_->Comment; }
  void SetComment(const QString& v) { artist_->Comment = v; }
  QString Name() const { return artist_->Artist; }
  void SetName(const QString& v) { artist_->Artist = v; }
  int ID() const { return artist_->ID; }
  // Stores the name and the comment in the artist's row (an artist not in the library: an error).
  Q_INVOKABLE void UpdateDB();

 private:
  TArtistRef artist_;
};

class TCDZAlbum : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* Artist READ Artist)
  Q_PROPERTY(int ID READ ID)
  Q_PROPERTY(QString Name READ Name WRITE SetName)

 public:
  explicit TCDZAlbum(TAlbumRef album) : album_(std::move(album)) {}
  QObject* Artist() const;
  int ID() const { return album_->ID; }
  QString Name() const { return album_->Album; }
  void SetName(const QString& v) { album_->Album = v; }
  // Stores the name in the album's row (an album not in the library: an error).
  Q_INVOKABLE void UpdateDB();

 private:
  TAlbumRef album_;
};

class TCDZArtists : public QObject {
  Q_OBJECT
  Q_PROPERTY(int Count READ Count)

 public:
  explicit TCDZArtists(std::vector<TArtistRef> items) : items_(std::move(items)) {}
  int Count() const { return int(items_.size()); }
  Q_INVOKABLE QObject* Item(int index) const;

 private:
  std::vector<TArtistRef> items_;
};

class TCDZAlbums : public QObject {
  Q_OBJECT
  Q_PROPERTY(int Count READ Count)

 public:
  explicit TCDZAlbums(std::vector<TAlbumRef> items) : items_(std::move(items)) {}
  int Count() const { return int(items_.size()); }
  Q_INVOKABLE QObject* Item(int index) const;

 private:
  std::vector<TAlbumRef> items_;
};

// A private copy of a medium's record; writes change only the copy.
class TCDZMedia : public QObject {
  Q_OBJECT
  Q_PROPERTY(int ID READ ID)
  Q_PROPERTY(QString MediaLabel READ MediaLabel WRITE SetMediaLabel)
  Q_PROPERTY(int SerialNumber READ SerialNumber WRITE SetSerialNumber)
  Q_PROPERTY(int DriveType READ DriveType WRITE SetDriveType)

 public:
  explicit TCDZMedia(TMediaInfo info) : info_(std::move(info)) {}
  int ID() const { return info_.IDMedia; }
  QString MediaLabel() const { return info_.ShowLabel; }
  void SetMediaLabel(const QString& v) { info_.ShowLabel = v; }
  int SerialNumber() const { return info_.SerialNumber; }
  void SetSerialNumber(int v) { info_.SerialNumber = v; }
  int DriveType() const { return info_.DriveType; }
  void SetDriveType(int v) { info_.DriveType = v; }

 private:
  TMediaInfo info_;
};

// The library database. Both members run SQL the script wrote: refused when the context does
// not allow raw SQL.
class TCDZDatabase : public QObject {
  Q_OBJECT

 public:
  explicit TCDZDatabase(const TAutomationContext& context) : context_(context) {}
  Q_INVOKABLE void ExecSQL(const QString& sql);
  // The track query continued by addSql ("AND ... ORDER BY ..."; empty: every track).
  Q_INVOKABLE QObject* QuerySongs(const QString& addSql);

 private:
  bool allowed();
  const TAutomationContext& context_;
};

// The settings file. A write is saved at once and the program's settings are read again, so
// that the program's own save keeps it.
class TCDZIniFile : public QObject {
  Q_OBJECT

 public:
  TCDZIniFile();
  ~TCDZIniFile() override;
  Q_INVOKABLE QString StringValue(const QString& section, const QString& ident) const;
  Q_INVOKABLE void SetStringValue(const QString& section, const QString& ident, const QString& value);

 private:
  std::unique_ptr<IniFile> file_;
};
