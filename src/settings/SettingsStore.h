#pragma once

#include "shared/TPrintInfo.h"
#include "shared/TShop.h"

#include <QString>

// setting.ini of the data folder: the shop record, the print settings, the sound files and the
// start with the desktop session.
namespace SettingsStore {
// Steps of the shop record that come from the file (and the PrinterName migration from the
// ComPort section); with withSounds also Sound_Repeat and the three sound paths. The service
// query that completes the record lives with the service client (GetShopInfo).
TShop ReadShop(bool withSounds);
// Reads the four print keys into info; on failure logs "GetPrintInfo err : " and leaves it.
void GetPrintInfo(TPrintInfo& info);
TPrintInfo GetPrintInfo();
// How far back (minutes) the orders missed while offline are printed after a connect; 0 is off.
int CatchUpMinutes();
QString GetSoundFile(qint32 choice, qint32 repeatMode);
void SetAutoRun(bool on);
bool GetAutoRun();
// The Exec line SetAutoRun(true) writes.
QString AutoRunCommand();
// The same for a given program folder.
QString AutoRunCommandFor(const QString& programFolder);

// The credentials as the sign-in writes them; the protected keys are sealed on the way.
bool WriteProtected(const QString& key, const QString& value);
QString ReadProtected(const QString& key);
// The eight keys of a successful sign-in, in their order; false when one could not be written.
bool WriteSignIn(const TShop& shop);
// Whether setting.ini already holds this sign-in (phone, code, shop ids and access codes), so
// that a write that failed (a full disk) loses nothing.
bool HoldsSignIn(const TShop& shop);
// Seals the plain credentials an older file left and restricts the file to its owner; run once
// at start. Returns how many values were sealed.
int ProtectStoredCredentials();
} // namespace SettingsStore
