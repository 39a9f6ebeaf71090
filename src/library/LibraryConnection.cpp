// Opening and closing the library database named by the settings.
#include <QFileInfo>

#include "Comps/DialogService.h"
#include "Comps/Trace.h"
#include "core/Settings.h"
#include "library/DBPlus.h"
#include "library/DatabaseManage.h"

int OpenLibraryDatabase() {
  Trace(TraceCat::DB, "DB - Going to Open.");
  const auto settings = Settings();
  int result = 0;
  if (settings->DatabaseType != 1) {
    ShowError(QStringLiteral("The library database type %1 (setting DatabaseType) is not supported; "
                             "type 1, the library file, is.")
                  .arg(settings->DatabaseType));
    result = -1;
  } else if (const QString error = OpenSqliteLibrary(settings->DBName); !error.isEmpty()) {
    ShowError(QStringLiteral("The library database %1 cannot be opened: %2").arg(settings->DBName, error));
    result = -1;
  } else if (QString why; !CreateBaseSchema(&why)) {
    // Without its tables every later statement would fail: the library is not open.
    ShowError(QStringLiteral("The library database %1 cannot be opened: its tables could not be created (%2).")
                  .arg(settings->DBName, why));
    SetLibraryConnection(nullptr);
    result = -1;
  }
  // The start-up hold of the lock ends here, whether or not the open worked.
  if (DatabaseLock().HeldByMe()) DatabaseLock().EndWrite();
  Trace(TraceCat::DB, "DB - Opened.");
  return result;
}

void CloseLibraryDatabase() {
  Trace(TraceCat::DB, "DB - Going to Close.");
  DatabaseLock().BeginWrite();  // held from now on: no statement runs on a closed database
  SetLibraryConnection(nullptr);
  Trace(TraceCat::DB, "DB - Closed.");
}

bool LibraryDatabaseOpen() {
  TDatabaseLockGuard lock;
  return LibraryConnection() != nullptr;
}
