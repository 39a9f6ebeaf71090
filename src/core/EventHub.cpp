/*
 * Holds the process's one event hub, created on first use.
 */
#include "core/EventHub.h"

TEventHub& Events() {
  static TEventHub hub;
  return hub;
}
