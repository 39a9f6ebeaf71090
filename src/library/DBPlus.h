#pragma once
// The library database's lock: one re-entrant lock around every statement. The main thread
// holds it from start-up until the database is open, and again after it is closed, so no
// worker's statement can run on a closed database.
#include "Comps/RWSync.h"

TGTMREWSync& DatabaseLock();
// Called once at start-up, before any worker starts.
void TakeDatabaseLockAtStart();
