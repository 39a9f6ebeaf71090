#include "library/DBPlus.h"

TGTMREWSync& DatabaseLock() {
  static TGTMREWSync lock;
  return lock;
}

void TakeDatabaseLockAtStart() { DatabaseLock().BeginWrite(); }
