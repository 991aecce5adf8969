#pragma once

#include "FleetModel.h"

#include <QString>

// Today's schedule beside the drawn one: attempts, sign-ins and list queries a second, on a
// logarithmic scale so both fit one axis.
bool DrawFleetChart(const FleetModel& today, const FleetModel& spread, int admitPerSecond,
                    const QString& path);
