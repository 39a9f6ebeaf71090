#pragma once
// Opening, checking and closing the library database.
//
// The database layer is not built yet: opening releases the start-up lock and reports
// success, the version check and first-time actions do nothing, closing takes the lock back.

// 0 when open, -1 when the database could not be opened.
int OpenLibraryDatabase();
void CloseLibraryDatabase();
bool LibraryDatabaseOpen();
int CheckDatabaseVersion();
int DoFirstTimeActions();
