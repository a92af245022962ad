#pragma once
// Start-up and shut-down of the engine's process-wide objects, called
// explicitly by the program (and by tests); each is idempotent, and a
// start-up after a shut-down starts afresh.
//
// Start-up, in order: the database data list with "MEMORY" and "TEMP";
// DesignTimeDatabaseFlag := False; the session list with the default session
// "Default"; the list of wide-string cells; the hooks of the expression
// language, the storage layer and LASTAUTOINC; the parser of sub-selects.
// Shut-down, in order: the session list (every session, last first); every
// database data and the list; the wide-string cells; the LASTAUTOINC opener; the
// sub-select parser.

#include <cstddef>
#include <string>

namespace zeb {

void StartupEngine();
void ShutdownEngine() noexcept;
bool EngineStarted() noexcept;

// A heap cell for the wide text of a calculated field, freed at shut-down.
std::u16string& AddWideStringCell();
std::size_t WideStringCellCount() noexcept;

}  // namespace zeb
