#pragma once

class QObject;
class ReleaseGoodWatch;

// The notifier's trial of a new version: it has done its job once, for a shop with a stored
// sign-in, the order socket is open for 2 minutes or an order is printed, or, for a shop
// without, the sign-in window is shown and a sign-in exchange answered. A clean end is recorded
// at exit; when the trial's time runs out the notifier ends and Relvane puts the previous set
// back.
namespace ReleaseGood {
// Started with the controller; nothing is watched unless the running version is on trial.
ReleaseGoodWatch* Watch(QObject* parent);
void CleanEnd();
} // namespace ReleaseGood
