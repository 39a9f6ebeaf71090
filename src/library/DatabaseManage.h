#pragma once
#include <QString>

// Opening and closing the library database, its schema, the upgrades that bring an older
// library to the current version, and the fixed rows every library has.

// Opens the library named by the settings (DBName, DatabaseType). 0 when open, -1 when not;
// either way the start-up lock is released (statements on a failed connection then fail
// with the retry question).
int OpenLibraryDatabase();
// Takes the lock for good and closes the connection.
void CloseLibraryDatabase();
bool LibraryDatabaseOpen();

// Creates the tables of a new, empty library (the schema before the upgrades, with DBInfo at
// 0.0.0 and the ID3 genres 0 to 125). Does nothing when the tables exist. False (and the
// engine's words in error) when they could not be made, as on a full disk: nothing of them is
// left, and the library cannot be used.
bool CreateBaseSchema(QString* error = nullptr);
// Brings the schema to the current version, each step with its version record in one
// transaction, then repairs serial numbers.
void CheckDatabaseVersion();
// The same up to the given version and no further (libraries of earlier versions, for tests).
void UpgradeDatabaseTo(int major, int minor, int release);
// Ensures the fixed rows: artist 0, album 0, the network media row.
void DoFirstTimeActions();
// The id of the network media row (set by DoFirstTimeActions), or -1.
int NetworkMediaId();

// Run at every open, after DoFirstTimeActions. Makes the unique indexes on Artists.ArtistKey and
// on Albums (IDArtist, AlbumKey), which keep artists one per name and albums one per album artist
// and name, ignoring letter case, even when several threads scan. Then gives the rows that have
// no look-up key (inserted by another program, or the fixed rows) the key of their path or name
// (LookupKey); an artist or album whose key another row already has keeps none (a trace line
// counts them) and is still found by name. False (and a trace line) when an index could not be
// made, for instance because the library already holds two such artists, or a key not filled.
bool EnsureLookupKeys();
