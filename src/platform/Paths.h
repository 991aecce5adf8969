#pragma once

#include <QString>

// Where the program keeps its files. Folder results end without a separator unless noted.
namespace Paths {
// $XDG_CONFIG_HOME, else ~/.config (the roaming application data of the original).
QString AppDataDir();
// <application data>/Velbrook/BrivantaOrder
QString DataDir();
// <data folder>/log/ (with the trailing separator)
QString LogDir();
QString SettingIni();
QString ConfigIni();
// $XDG_DATA_HOME/Velbrook/BrivantaOrder.key
QString KeyFile();
// Per-user runtime folder for the single-instance lock.
QString RuntimeDir();
// Temporary folder with a trailing "/".
QString TempDir();
// Folder of the running program.
QString AppDir();
// Full path of the running program.
QString AppFile();
} // namespace Paths
