#include "update/VersionLabel.h"

#include "support/Velbrook_Lib.h"

namespace VersionLabel {
VersionLabelState StateFor(bool answered, ManifestVerdict verdict) {
    if (!answered)
        return VersionLabelState::NoAnswer;
    switch (verdict) {
    case ManifestVerdict::Install:
        return VersionLabelState::UpdateNeeded;
    case ManifestVerdict::Current:
        return VersionLabelState::Current;
    case ManifestVerdict::Refused:
        break;
    }
    return VersionLabelState::NoAnswer;
}

QString Text(VersionLabelState state, const QString& published) {
    switch (state) {
    case VersionLabelState::NoAnswer:
        return {};
    case VersionLabelState::Current:
        return QStringLiteral("# 최신버전입니다. -") + Velbrook_Lib::GetAppVersion();
    case VersionLabelState::UpdateNeeded:
        return QStringLiteral("# 업데이트가 필요합니다. -") + Velbrook_Lib::GetAppVersion();
    case VersionLabelState::Downloading:
        return QStringLiteral("# 업데이트를 받고 있습니다. - Ver ") + published;
    case VersionLabelState::Installing:
        return QStringLiteral("# 업데이트를 설치하고 있습니다. - Ver ") + published;
    }
    return {};
}
} // namespace VersionLabel
