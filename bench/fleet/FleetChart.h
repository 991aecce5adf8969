#pragma once

#include "FleetModel.h"

#include <QString>

// The unpaced schedule beside the paced one: attempts, sign-ins and list queries a second, on a
// logarithmic scale so both fit one axis.
bool DrawFleetChart(const FleetModel& unpaced, const FleetModel& paced, int admitPerSecond,
                    const QString& path);
