/*
 * Sets up the settings, format plug-ins and library database without a window. The constructor
 * reads the settings, LoadFormats installs the plug-in registry, and Open opens the database and
 * loads its caches. The destructor undoes these steps in reverse.
 */
#include "CliLibrary.h"

#include "core/Settings.h"
#include "formats/FormatsHandler.h"
#include "library/ArtistsManage.h"
#include "library/DBPlus.h"
#include "library/DatabaseManage.h"
#include "library/Lists.h"
#include "scanning/MediaManage.h"

TCliLibrary::TCliLibrary() { ReadIniSettings(); }

TCliLibrary::~TCliLibrary() {
  // The global registry is cleared before the handlers are freed, so no pointer to freed handlers
  // stays registered.
  SetFormatRegistry(nullptr);
  formats_.reset();
  // The database is closed only if Open got as far as setting open_.
  if (open_) CloseLibraryDatabase();
}

void TCliLibrary::LoadFormats() {
  formats_ = std::make_unique<TFormatHandlers>(Settings()->WAPluginPath);
  formats_->Load();
  SetFormatRegistry(formats_.get());
  RegisterPluginFileTypes();
}

QString TCliLibrary::Open() {
  TakeDatabaseLockAtStart();
  if (OpenLibraryDatabase() != 0 || !LibraryDatabaseOpen())
    return QStringLiteral("cannot open the library %1").arg(Settings()->DBName);
  open_ = true;
  CheckDatabaseVersion();
  DoFirstTimeActions();
  EnsureArtistAlbumIndexes();
  UpdateDrives();
  LoadMediaCache();
  LoadGenreLists();
  LoadValueLists();
  return {};
}
