#include "library/DatabaseManage.h"

#include "Comps/Trace.h"
#include "library/DBPlus.h"

namespace {
bool gOpen = false;
}

int OpenLibraryDatabase() {
  if (gOpen) return 0;
  gOpen = true;
  DatabaseLock().EndWrite();
  return 0;
}

void CloseLibraryDatabase() {
  Trace(TraceCat::DB, "DB - Going to Close.");
  if (gOpen) {
    DatabaseLock().BeginWrite();
    gOpen = false;
  }
  Trace(TraceCat::DB, "DB - Closed.");
}

bool LibraryDatabaseOpen() { return gOpen; }
int CheckDatabaseVersion() { return 0; }
int DoFirstTimeActions() { return 0; }
