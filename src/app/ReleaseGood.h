#pragma once

class QObject;
class ReleaseGoodWatch;

// The notifier's trial of a new version: it works once the order socket is open or, for a shop
// not signed in, the sign-in window is shown; a clean end is recorded at exit.
namespace ReleaseGood {
// Started with the controller; nothing is watched unless the running version is on trial.
ReleaseGoodWatch* Watch(QObject* parent);
void CleanEnd();
} // namespace ReleaseGood
