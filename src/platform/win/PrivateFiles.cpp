#include "platform/PrivateFiles.h"

#include <QDebug>

// Windows: the data folder and the temporary folder are under the user's profile, whose
// permissions already keep other users out, and new files take them from their folder. Taking
// group and other rights has no meaning there; the profile's own list of rights serves.
namespace PrivateFiles {
void RestrictNewFiles() {}

int Tighten(const QStringList&, QStringList*) {
    static bool said = false;
    if (!said)
        qInfo("files : the profile's permissions keep the shop's files on Windows");
    said = true;
    return 0;
}
} // namespace PrivateFiles
