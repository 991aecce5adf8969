#pragma once

#include <QtGlobal>

// The four print settings of setting.ini.
struct TPrintInfo {
    qint32 PrintCnt = 0;
    qint32 PrintType = 0;
    qint32 PrintTime = 0;
    qint32 PrintOrigin = 0;

    bool operator==(const TPrintInfo&) const = default;
};
