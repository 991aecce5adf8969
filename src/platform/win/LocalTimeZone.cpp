#include "platform/LocalTimeZone.h"

// Windows gives the zone from its registry once per process: nothing to pin.
void LocalTimeZone::Pin() {}
