#pragma once
// The tables of the schema by subject; schema.cpp joins them in this order.

#include <span>

#include "app/base/schema/schema.h"

namespace app::schema {

// Samples, series and readings.
std::span<const Table> SampleTables();
// Test plans, frames and limit curves.
std::span<const Table> PlanTables();
// Master data of the user data file and the station tables.
std::span<const Table> MasterTables();

}  // namespace app::schema
