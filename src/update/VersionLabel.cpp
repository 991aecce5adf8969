#include "update/VersionLabel.h"

#include "support/Velbrook_Lib.h"

namespace VersionLabel {
VersionLabelState StateFor(bool answered, const VersionAnswer& answer,
                           const QString& localVersion) {
    if (!answered)
        return VersionLabelState::NoAnswer;
    if (!answer.isEmpty() && answer.Value(QStringLiteral("Version")) != localVersion)
        return VersionLabelState::UpdateNeeded;
    return VersionLabelState::Current;
}

QString Text(VersionLabelState state) {
    switch (state) {
    case VersionLabelState::NoAnswer:
        return {};
    case VersionLabelState::Current:
        return QStringLiteral("# 최신버전입니다. -") + Velbrook_Lib::GetAppVersion();
    case VersionLabelState::UpdateNeeded:
        return QStringLiteral("# 업데이트가 필요합니다. -") + Velbrook_Lib::GetAppVersion();
    }
    return {};
}
} // namespace VersionLabel
