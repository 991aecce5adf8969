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
// The user's private runtime folder (single-instance lock, wake-up socket, hand-over files):
// $XDG_RUNTIME_DIR when it is this user's, else a folder of the program's own under the user's
// cache folder, never a fixed name in a shared folder. Looked up once; empty when no private
// place can be had, and RuntimeDirError() says why.
QString RuntimeDir();
QString RuntimeDirError();
// The same look-up, done afresh.
QString FindRuntimeDir(QString* error);
// Temporary folder with a trailing "/".
QString TempDir();
// Folder of the running program.
QString AppDir();
// Full path of the running program.
QString AppFile();
} // namespace Paths
