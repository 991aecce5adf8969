#pragma once

// The C library reads the zone anew for every local time it makes (a stat of /etc/localtime
// each time) unless TZ names one; a program stamping each log line and each ledger step pays
// that many times per order. Naming the system's own zone once at start keeps the same zone
// and skips the checks. A zone changed while the program runs applies from its next start.
namespace LocalTimeZone {
// Sets TZ to the system's zone file when TZ is unset; before any thread starts.
void Pin();
} // namespace LocalTimeZone
