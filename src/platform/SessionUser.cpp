/*
 * Gives the process's real user id in decimal, such as "1000".
 */
#include "platform/SessionUser.h"

#include <unistd.h>

QString SessionUser::Id() {
    return QString::number(::getuid());
}
