/*
 * Gives the Windows logon name, or "user" when the system reports none.
 */
#include "platform/SessionUser.h"

#include <windows.h>

QString SessionUser::Id() {
    wchar_t name[257];
    DWORD size = 257;
    if (!GetUserNameW(name, &size) || size == 0)
        return QStringLiteral("user");
    return QString::fromWCharArray(name, int(size - 1));
}
