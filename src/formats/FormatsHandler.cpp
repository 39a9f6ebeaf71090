/*
 * Loads shared-library format plug-ins from a folder and sends the tag reading and writing of
 * their file types through them. TFormatHandler::Load opens one library, resolves all of its
 * exported functions and accepts it only at the matching interface version. Each handler
 * serialises its calls to the plug-in with a mutex. TFormatHandlers keeps the loaded handlers in
 * folder order and finds the one that takes a given path, and a process-wide atomic pointer set by
 * SetFormatRegistry lets the free functions reach it. Writes go to the work path of a
 * TTagFileUpdate, which is committed only after the plug-in succeeds.
 */
#include "formats/FormatsHandler.h"

#include "formats/TagFileUpdate.h"
#include "formats/TagText.h"

#include <QDir>
#include <QFileInfo>
#include <atomic>
#include <dlfcn.h>
#include <vector>

#include "cdz_format.h"
#include "Comps/DialogService.h"
#include "Comps/Trace.h"
#include "core/FileNames.h"
#include "core/Settings.h"
#include "library/ArtistsManage.h"
#include "library/Lists.h"

namespace {
// Set by SetFormatRegistry; the registry's destructor clears it only when it still points at that
// registry.
std::atomic<TFormatHandlers*> gRegistry{nullptr};
// A length request from GetString above this is refused.
constexpr int32_t kMaxString = 1 << 20;  // longest value taken from a plug-in

// "dir/name." and "ext" of a path (the dot of the last path component).
void SplitAtExtension(const QString& path, QByteArray* upToDot, QByteArray* ext) {
  const qsizetype slash = path.lastIndexOf(u'/');
  // Only a dot after the last slash counts, so "a.b/c" has no extension. The dot stays with the
  // first part: "x/song.flac" gives "x/song." and "flac".
  const qsizetype dot = path.lastIndexOf(u'.');
  if (dot > slash) {
    *upToDot = path.left(dot + 1).toUtf8();
    *ext = path.mid(dot + 1).toUtf8();
  } else {
    *upToDot = path.toUtf8();
    // Without an extension the whole path goes into the first part and ext is empty.
    ext->clear();
  }
}

bool IsFormatPluginName(const QString& fileName) {
  if (!fileName.endsWith(QStringLiteral(".so"), Qt::CaseInsensitive)) return false;
  const qsizetype underscore = fileName.indexOf(u'_');
  // A name such as "f_xyz.so" qualifies: the part before the first underscore must be exactly "f"
  // in either case, and the name must end in ".so" in any case.
  return underscore > 0 && fileName.left(underscore).compare(QStringLiteral("f"), Qt::CaseInsensitive) == 0;
}
}  // namespace

struct TFormatHandler::TApi {
  decltype(&FORMAT_GetAbiVersion) GetAbiVersion;
  decltype(&FORMAT_OpenFile) OpenFile;
  decltype(&FORMAT_CloseFile) CloseFile;
  decltype(&FORMAT_UpdateTag) UpdateTag;
  decltype(&FORMAT_GetInteger) GetInteger;
  decltype(&FORMAT_GetString) GetString;
  decltype(&FORMAT_GetDouble) GetDouble;
  decltype(&FORMAT_SetString) SetString;
  decltype(&FORMAT_SetInteger) SetInteger;
  decltype(&FORMAT_CanHandle) CanHandle;
  decltype(&FORMAT_GetFileTypeCount) GetFileTypeCount;
  decltype(&FORMAT_GetFileTypeInfo) GetFileTypeInfo;
};

std::unique_ptr<TFormatHandler> TFormatHandler::Load(const QString& path, QString* error) {
  // The handler exists before the library is loaded, so returning null on any later failure
  // unloads the library through the destructor.
  std::unique_ptr<TFormatHandler> h(new TFormatHandler);
  h->path_ = path;
  // RTLD_NOW makes unresolved symbols fail here rather than at a later call; RTLD_LOCAL keeps the
  // plug-in's symbols out of the resolution of libraries loaded afterwards.
  h->module_ = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
  if (!h->module_) {
    Trace(TraceCat::Formats, QStringLiteral("Could not load plug-in ") + path);
    *error = QString::fromLocal8Bit(::dlerror());
    return nullptr;
  }
  auto api = std::make_unique<TApi>();
  QStringList missing;
  // Every missing symbol is recorded, so one error message lists all of them rather than only the
  // first.
  const auto resolve = [&](auto& fn, const char* name) {
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(h->module_, name));
    if (!fn) missing << QString::fromLatin1(name);
  };
  resolve(api->GetAbiVersion, "FORMAT_GetAbiVersion");
  resolve(api->OpenFile, "FORMAT_OpenFile");
  resolve(api->CloseFile, "FORMAT_CloseFile");
  resolve(api->UpdateTag, "FORMAT_UpdateTag");
  resolve(api->GetInteger, "FORMAT_GetInteger");
  resolve(api->GetString, "FORMAT_GetString");
  resolve(api->GetDouble, "FORMAT_GetDouble");
  resolve(api->SetString, "FORMAT_SetString");
  resolve(api->SetInteger, "FORMAT_SetInteger");
  resolve(api->CanHandle, "FORMAT_CanHandle");
  resolve(api->GetFileTypeCount, "FORMAT_GetFileTypeCount");
  resolve(api->GetFileTypeInfo, "FORMAT_GetFileTypeInfo");
  if (!missing.isEmpty()) {
    *error = QStringLiteral("It does not export %1.").arg(missing.join(QStringLiteral(", ")));
    return nullptr;  // the destructor unloads it
  }
  // The version is checked only after every symbol has resolved, because GetAbiVersion is one of
  // those symbols.
  if (const int32_t v = api->GetAbiVersion(); v != CDZ_FORMAT_ABI_VERSION) {
    *error = QStringLiteral("It was built for interface version %1; this program uses version %2.")
                 .arg(v)
                 .arg(CDZ_FORMAT_ABI_VERSION);
    return nullptr;
  }
  // api_ is set only for an accepted plug-in; every other method uses it without a check.
  h->api_ = std::move(api);
  return h;
}

TFormatHandler::~TFormatHandler() {
  if (!module_) return;
  Trace(TraceCat::Formats, QStringLiteral("Going to unload ") + path_);
  ::dlclose(module_);
}

QStringList TFormatHandler::FileTypes() {
  std::lock_guard<std::mutex> lock(calls_);
  QStringList types;
  const int32_t n = api_->GetFileTypeCount();
  // At most 1000 types are asked for. A null entry or a null extension is skipped, and each
  // extension is cut to 32 characters.
  for (int32_t i = 0; i < n && i < 1000; ++i)
    if (const CdzFormatFileType* t = api_->GetFileTypeInfo(i); t && t->extension)
      types << QString::fromUtf8(t->extension).left(32);
  return types;
}

bool TFormatHandler::CanHandle(const QString& path) {
  QByteArray upToDot, ext;
  SplitAtExtension(path, &upToDot, &ext);
  // The path is split before the lock is taken, so only the plug-in call itself is serialised.
  std::lock_guard<std::mutex> lock(calls_);
  return api_->CanHandle(upToDot.constData(), ext.constData()) != 0;
}

// Holds the call lock.
QString TFormatHandler::getString(int handle, int property, bool* delivered) {
  std::vector<char> buf(256);
  for (;;) {
    // A result of 0 means the text fitted into the buffer; a positive r is the buffer size needed;
    // anything else is a failure. For example, a 300-byte title first returns 300, the buffer
    // grows to 300, and the second call returns 0.
    const int32_t r = api_->GetString(handle, property, buf.data(), static_cast<int32_t>(buf.size()));
    if (r == 0) {
      buf.back() = '\0';  // whatever the plug-in did, the text ends in the buffer
      *delivered = true;
      return QString::fromUtf8(buf.data());
    }
    // A request that would not grow the buffer is refused, so the loop cannot repeat at the same
    // size forever; it also cannot grow past kMaxString.
    if (r < 0 || r > kMaxString || static_cast<size_t>(r) <= buf.size()) {
      *delivered = false;
      return {};
    }
    buf.assign(static_cast<size_t>(r), '\0');
  }
}

int TFormatHandler::Read(TSongListData& song) {
  const QByteArray path = EncodePath(song.SongPath);
  // Everything the plug-in delivers is taken while the file is open; the look-ups in the
  // library come after the close, so a failing look-up never leaves a handle open.
  constexpr int kStrings = CDZ_PROP_SUBTITLE + 1;
  // Property numbers index texts directly, from CDZ_PROP_TITLE through CDZ_PROP_SUBTITLE.
  QString texts[kStrings];
  TReplayGainTexts gain;
  {
    std::lock_guard<std::mutex> lock(calls_);
    int32_t handle = 0;
    // -2 tells a failed open apart from ReadByPlugin's -1 for a path no plug-in takes.
    if (api_->OpenFile(&handle, path.constData(), CDZ_FORMAT_MODE_READ) != 0) return -2;
    // AddInfo is loaded before any value is taken, because the fields set after the close write
    // into *song.AddInfo.
    song.LoadAddInfo();
    int32_t v = 0;
    // Track numbers count from 1 in the plug-in and from 0 in SongOrder, so track 5 gives order 4.
    if (api_->GetInteger(handle, CDZ_PROP_TRACK, &v) == 0 && v > 0) song.SetSongOrder(v - 1);
    // A value of 0 is no value: an unknown rate or channel count is left unknown.
    if (api_->GetInteger(handle, CDZ_PROP_FREQUENCY, &v) == 0 && v > 0) song.SamplingFrequency = v;
    // One channel is stored as Stereo 0, and any other positive count as 1.
    if (api_->GetInteger(handle, CDZ_PROP_CHANNELS, &v) == 0 && v > 0) song.Stereo = static_cast<int16_t>(v == 1 ? 0 : 1);
    if (api_->GetInteger(handle, CDZ_PROP_BITRATE, &v) == 0 && v > 0) song.BitRate = v;
    if (api_->GetInteger(handle, CDZ_PROP_YEAR, &v) == 0 && v > 0) song.SetYear(v);
    // Ratings above 100 are clamped to 100, and negative ones are ignored.
    if (api_->GetInteger(handle, CDZ_PROP_RATING, &v) == 0 && v >= 0) song.Rating = std::min(v, 100);
    double seconds = 0;
    // Seconds are taken only below 1e7, which keeps the milliseconds within int32. For example,
    // 215.4 becomes 215400.
    if (api_->GetDouble(handle, CDZ_PROP_LENGTH, &seconds) == 0 && seconds > 0 && seconds < 1e7)
      song.SongLength = static_cast<int32_t>(std::llround(seconds * 1000));
    for (int property = CDZ_PROP_TITLE; property < kStrings; ++property) {
      bool got = false;
      // got is not used here: an undelivered string comes back empty and leaves its field
      // unchanged below.
      texts[property] = getString(handle, property, &got);
    }
    readReplayGain(handle, gain);
    api_->CloseFile(handle);
  }
  // Replay gain is applied only after the file is closed.
  TakeReplayGain(song, gain);

  TSongAddInfo& add = *song.AddInfo;
  // An empty text keeps whatever the song already had.
  const auto take = [&](int property, QString& field) {
    if (!texts[property].isEmpty()) field = texts[property];
  };
  take(CDZ_PROP_TITLE, song.SongTitle);
  take(CDZ_PROP_COMMENT, add.Comment);
  take(CDZ_PROP_PUBLISHER, add.Publisher);
  take(CDZ_PROP_COPYRIGHT, add.Copyright);
  take(CDZ_PROP_ISRC, add.ISRC);
  take(CDZ_PROP_ENCODER, add.Encoder);
  take(CDZ_PROP_COMPOSER, song.Author);
  take(CDZ_PROP_LYRICIST, add.Lyricist);
  take(CDZ_PROP_CONDUCTOR, add.Conductor);
  take(CDZ_PROP_SUBTITLE, add.Subtitle);
  if (const QString& s = texts[CDZ_PROP_ARTIST]; !s.isEmpty()) {
    song.Artist = s;
    song.IDArtist = FindOrCreateArtist(s, false);
  }
  if (const QString& s = texts[CDZ_PROP_ALBUM_ARTIST]; !s.isEmpty()) {
    song.AlbArt = s;
    song.IDAlbArt = FindOrCreateArtist(s, false);
  } else {
    // Without an album artist the track artist stands in, along with its id, so the album lookup
    // below is keyed on it.
    song.AlbArt = song.Artist;
    song.IDAlbArt = song.IDArtist;
  }
  if (const QString& s = texts[CDZ_PROP_ALBUM]; !s.isEmpty()) {
    song.Album = s;
    song.IDAlbum = FindOrCreateAlbum(song.IDAlbArt, s, false);
  }
  if (const QString& s = texts[CDZ_PROP_GENRE]; !s.isEmpty()) song.SetGenre(GenreIdOfName(s, true));
  return 0;
}

int TFormatHandler::Write(TSongListData& song, const QString& file) {
  const QByteArray path = EncodePath(file);
  std::lock_guard<std::mutex> lock(calls_);
  int32_t handle = 0;
  // -1 on a failed open; otherwise the result is UpdateTag's.
  if (api_->OpenFile(&handle, path.constData(), CDZ_FORMAT_MODE_UPDATE) != 0) return -1;
  song.LoadAddInfo();
  // The three integers are always sent, even 0, while text fields are sent only when non-empty.
  api_->SetInteger(handle, CDZ_PROP_TRACK, song.SongOrder + 1);
  api_->SetInteger(handle, CDZ_PROP_YEAR, song.Year);
  api_->SetInteger(handle, CDZ_PROP_RATING, song.Rating);
  // Each add-info field below is guarded against a null AddInfo.
  const TSongAddInfo* add = song.AddInfo;
  const QString genre = song.GetGenreName();
  const std::pair<int, QString> texts[] = {
      {CDZ_PROP_TITLE, song.SongTitle},
      {CDZ_PROP_ARTIST, song.Artist},
      {CDZ_PROP_ALBUM, song.Album},
      {CDZ_PROP_GENRE, genre},
      {CDZ_PROP_COMMENT, add ? add->Comment : QString()},
      {CDZ_PROP_PUBLISHER, add ? add->Publisher : QString()},
      {CDZ_PROP_COPYRIGHT, add ? add->Copyright : QString()},
      {CDZ_PROP_ISRC, add ? add->ISRC : QString()},
      {CDZ_PROP_ENCODER, add ? add->Encoder : QString()},
      {CDZ_PROP_COMPOSER, song.Author},
      {CDZ_PROP_LYRICIST, add ? add->Lyricist : QString()},
      {CDZ_PROP_CONDUCTOR, add ? add->Conductor : QString()},
      {CDZ_PROP_ALBUM_ARTIST, song.AlbArt},
      {CDZ_PROP_SUBTITLE, add ? add->Subtitle : QString()},
  };
  for (const auto& [property, value] : texts)
    if (!value.isEmpty()) api_->SetString(handle, property, value.toUtf8().constData());
  const int result = api_->UpdateTag(handle);
  // The file is closed whether or not UpdateTag succeeded.
  api_->CloseFile(handle);
  return result;
}

namespace {
constexpr int32_t kReplayGainProperties[] = {CDZ_PROP_REPLAYGAIN_TRACK_GAIN, CDZ_PROP_REPLAYGAIN_TRACK_PEAK,
                                             CDZ_PROP_REPLAYGAIN_ALBUM_GAIN, CDZ_PROP_REPLAYGAIN_ALBUM_PEAK};
// The property table and kReplayGainFields must pair up index by index.
static_assert(std::size(kReplayGainProperties) == std::size(kReplayGainFields));
}  // namespace

// Holds the call lock.
void TFormatHandler::readReplayGain(int handle, TReplayGainTexts& texts) {
  for (size_t i = 0; i < std::size(kReplayGainProperties); ++i) {
    bool got = false;
    // Each value is cut to 256 characters, and an undelivered one becomes empty.
    texts.*kReplayGainFields[i].Text = getString(handle, kReplayGainProperties[i], &got).left(256);
  }
}

int TFormatHandler::ReadReplayGain(const QString& file, TReplayGainTexts& texts) {
  const QByteArray path = EncodePath(file);
  std::lock_guard<std::mutex> lock(calls_);
  int32_t handle = 0;
  if (api_->OpenFile(&handle, path.constData(), CDZ_FORMAT_MODE_READ) != 0) return -1;
  readReplayGain(handle, texts);
  api_->CloseFile(handle);
  return 0;
}

int TFormatHandler::WriteReplayGain(const QString& file, const TReplayGainTexts& texts) {
  const QByteArray path = EncodePath(file);
  std::lock_guard<std::mutex> lock(calls_);
  int32_t handle = 0;
  if (api_->OpenFile(&handle, path.constData(), CDZ_FORMAT_MODE_UPDATE) != 0) return -1;
  int result = 0;
  // The first failing SetString stops the loop and skips UpdateTag; empty texts are not sent.
  for (size_t i = 0; i < std::size(kReplayGainProperties) && result == 0; ++i)
    if (const QString& text = texts.*kReplayGainFields[i].Text; !text.isEmpty())
      result = api_->SetString(handle, kReplayGainProperties[i], text.toUtf8().constData());
  if (result == 0) result = api_->UpdateTag(handle);
  api_->CloseFile(handle);
  return result;
}

// ---- Registry ---------------------------------------------------------------------------

TFormatHandlers::TFormatHandlers(QString folder) : folder_(std::move(folder)) {
  // A non-empty folder always ends with a slash.
  if (!folder_.isEmpty() && !folder_.endsWith(u'/')) folder_ += u'/';
}

TFormatHandlers::~TFormatHandlers() {
  // Clears the global pointer only when it still names this registry, so destroying another
  // registry leaves the current one in place.
  if (gRegistry.load() == this) gRegistry = nullptr;
}

int TFormatHandlers::Load() {
  // Sorted by name, so plug-ins are loaded, and later asked, in that order.
  const QFileInfoList entries = QDir(folder_).entryInfoList(QDir::Files, QDir::Name);
  for (const QFileInfo& fi : entries) {
    if (!IsFormatPluginName(fi.fileName())) continue;
    QString error;
    // A plug-in that fails to load is reported and skipped; the remaining ones still load.
    if (std::unique_ptr<TFormatHandler> h = TFormatHandler::Load(fi.absoluteFilePath(), &error))
      handlers_.push_back(std::move(h));
    else
      ShowError(QStringLiteral("Problem with openning plugin ") + fi.fileName() + QStringLiteral(". ") + error);
  }
  return static_cast<int>(handlers_.size());
}

TFormatHandler* TFormatHandlers::FindFormatPlugin(const QString& path) const {
  // The first handler in load order whose CanHandle accepts the path is returned.
  for (const auto& h : handlers_)
    if (h->CanHandle(path)) return h.get();
  return nullptr;
}

QStringList TFormatHandlers::FileTypes() const {
  QStringList types;
  for (const auto& h : handlers_) types += h->FileTypes();
  return types;
}

void SetFormatRegistry(TFormatHandlers* registry) { gRegistry = registry; }
TFormatHandlers* FormatRegistry() { return gRegistry.load(); }

void RegisterPluginFileTypes() {
  TFormatHandlers* r = FormatRegistry();
  if (!r) return;
  const QStringList types = r->FileTypes();
  if (types.isEmpty()) return;
  // Extensions already listed in any letter case are skipped; new ones are added in upper case,
  // and the whole list is then sorted.
  EditSettings([&](TSettingsValues& v) {
    for (const QString& t : types)
      if (!v.ScanExts.contains(t, Qt::CaseInsensitive)) v.ScanExts << t.toUpper();
    std::sort(v.ScanExts.begin(), v.ScanExts.end());
  });
}

int ReadByPlugin(TSongListData& song) {
  TFormatHandlers* r = FormatRegistry();
  TFormatHandler* h = r ? r->FindFormatPlugin(song.SongPath) : nullptr;
  if (!h) return -1;
  const int result = h->Read(song);
  if (result != 0) Trace(TraceCat::Formats, QStringLiteral("The format plug-in %1 could not read %2").arg(QFileInfo(h->FileName()).fileName(), song.SongPath));
  return result;
}

int WriteByPlugin(TSongListData& song) {
  TFormatHandlers* r = FormatRegistry();
  TFormatHandler* h = r ? r->FindFormatPlugin(song.SongPath) : nullptr;
  if (!h) return tfrCannotOpen;
  // The plug-in writes to the update's work path, and only a successful write reaches Commit; a
  // nonzero result from Begin is returned unchanged.
  TTagFileUpdate update(song.SongPath, "FormatPlugin");
  if (const int result = update.Begin()) return result;
  if (h->Write(song, update.WorkPath()) != 0) return tfrSaveFailed;
  return update.Commit();
}

int ReadReplayGainByPlugin(const QString& path, TReplayGainTexts& texts) {
  TFormatHandlers* r = FormatRegistry();
  TFormatHandler* h = r ? r->FindFormatPlugin(path) : nullptr;
  // A missing plug-in and a failed read both give tfrCannotOpen.
  return h && h->ReadReplayGain(path, texts) == 0 ? tfrOk : tfrCannotOpen;
}

int WriteReplayGainByPlugin(const QString& path, const TReplayGainTexts& texts) {
  TFormatHandlers* r = FormatRegistry();
  TFormatHandler* h = r ? r->FindFormatPlugin(path) : nullptr;
  if (!h) return tfrCannotOpen;
  TTagFileUpdate update(path, "FormatPlugin");
  if (const int result = update.Begin()) return result;
  if (h->WriteReplayGain(update.WorkPath(), texts) != 0) return tfrSaveFailed;
  return update.Commit();
}
