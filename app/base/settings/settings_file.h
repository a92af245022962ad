#pragma once
// The workstation's settings file "userforms.ini" in the program folder: one
// reader and one writer per section, the only way into the file. The file is
// read once per start (and again only when another program changed it
// meanwhile); every reader reads that copy, every writer changes it and
// replaces the file in one step, so readers see what was written.
//
// The file's path is set once at start-up (SetSettingsFile) and kept in the
// station's state (IniFileName), which every routine is given; every routine
// uses that one path. Without it readers give their defaults and writers
// raise.
//
// A missing file, a missing key, or an integer key that is not a number
// gives the default; a file that cannot be read gives every default. A file
// the system does not let the program write goes to the reporter the
// program installed (below); without one, writers raise ini::EIniFileError.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "app/base/state/app_state.h"
#include "platform/serial/port_path.h"

namespace app {

inline constexpr const char* kSettingsFileName = "userforms.ini";

// state.IniFileName := the program folder (ExeDir form, with its final
// "/") joined with "userforms.ini".
void SetSettingsFile(AppState& state, const std::string& program_folder);

// Position and size of a window in pixels.
struct WindowBounds {
    std::int32_t Height = 0;
    std::int32_t Top = 0;
    std::int32_t Width = 0;
    std::int32_t Left = 0;
};

// ---- A settings file that cannot be written ----------------------------------------------
// A program folder the tester may only read must not stop the station: the
// program runs on with the settings it read. The first write of a start that
// the file does not take is handed to the reporter (with the file's error
// text), which says so once; later failures of that start are dropped, and
// no writer raises for them, so the command that wrote (an export, closing
// a window, the exit) goes on. A new settings file (SetSettingsFile) or a
// new reporter reports again. Without a reporter, writers raise.
using SettingsNotWritten = std::function<void(const std::string& why)>;
void SetSettingsWriteReporter(SettingsNotWritten report);

// While one lives, writes whose loss the tester cannot feel are dropped
// without a word when the file does not take them: what the program read or
// its defaults put back at start (the torque-head keys, the language), and a
// window's place kept early that the exit writes again. So a start does not
// greet the tester with a box; they do not use up the one report of a start.
class QuietSettingsWrites {
  public:
    QuietSettingsWrites();
    ~QuietSettingsWrites();
    QuietSettingsWrites(const QuietSettingsWrites&) = delete;
    QuietSettingsWrites& operator=(const QuietSettingsWrites&) = delete;
};

// ---- Window sections ------------------------------------------------------------------
// The program lays out the windows of a first start on the screen it finds:
// bounds set here stand in for a window section's own defaults (keys the
// file does not hold yet) until they are cleared.
void SetWindowDefaults(std::string_view section, const WindowBounds& bounds);
void ClearWindowDefaults();

// A reader sets Height, Top, Width and Left (in this order) from its section
// with the section's defaults; a writer stores the four values under the same
// keys. The section CT holds only Top and Left: its reader leaves Height and
// Width of the window as they are.
void ReadIniMes(const AppState& state, WindowBounds& window);
void WriteIniMes(const AppState& state, const WindowBounds& window);
void ReadIniMAS(const AppState& state, WindowBounds& window);
void WriteIniMAS(const AppState& state, const WindowBounds& window);
void ReadIniST(const AppState& state, WindowBounds& window);
void WriteIniST(const AppState& state, const WindowBounds& window);
void ReadIniCT(const AppState& state, WindowBounds& window);
void WriteIniCT(const AppState& state, const WindowBounds& window);
void ReadIniTW(const AppState& state, WindowBounds& window);
void WriteIniTW(const AppState& state, const WindowBounds& window);
void ReadIniTL(const AppState& state, WindowBounds& window);
void WriteIniTL(const AppState& state, const WindowBounds& window);
void ReadIniTG(const AppState& state, WindowBounds& window);
void WriteIniTG(const AppState& state, const WindowBounds& window);
void ReadIniCH(const AppState& state, WindowBounds& window);
void WriteIniCH(const AppState& state, const WindowBounds& window);
void ReadIniMC(const AppState& state, WindowBounds& window);
void WriteIniMC(const AppState& state, const WindowBounds& window);
void ReadIniDV(const AppState& state, WindowBounds& window);
void WriteIniDV(const AppState& state, const WindowBounds& window);
void ReadIniSL(const AppState& state, WindowBounds& window);
void WriteIniSL(const AppState& state, const WindowBounds& window);
// The step values window has a writer only.
void WriteIniSP(const AppState& state, const WindowBounds& window);
// Sample list: nothing is written while the window is maximised.
void ReadIniAF(const AppState& state, WindowBounds& window);
void WriteIniAF(const AppState& state, const WindowBounds& window, bool maximised);

// Graph window: also the axis choices X, Y1, Y2 (read back but applied to
// nothing). At exit X holds XAchseModus, Y1 YAchseModus and Y2 0.
struct GraphWindowSettings {
    WindowBounds window;
    std::int32_t X = 0;
    std::int32_t Y1 = 0;
    std::int32_t Y2 = 0;
};
void ReadIniMa(const AppState& state, GraphWindowSettings& settings);
// Nothing is written while the window is maximised.
void WriteIniMa(const AppState& state, const GraphWindowSettings& settings, bool maximised);

// Series list: also the heights of its three resizable panels (Label for
// Panel4, Label2 for Panel7, Label3 for Panel8).
struct SeriesListSettings {
    WindowBounds window;
    std::int32_t Label = 0;
    std::int32_t Label2 = 0;
    std::int32_t Label3 = 0;
};
void ReadIniAM(const AppState& state, SeriesListSettings& settings);
// Nothing is written while the window is maximised.
void WriteIniAM(const AppState& state, const SeriesListSettings& settings, bool maximised);

// ---- Section LastDir ---------------------------------------------------------------------
// Dir1 <-> ExportDir.
void ReadIniDir1(AppState& state);
void WriteIniDir1(const AppState& state);
// DataDir <-> DataFile; an empty value gives "Data/standard.zeb" below the
// program folder.
void ReadIniDataDir(AppState& state);
void WriteIniDataDir(const AppState& state);
// ZipDir, ZipFile (never written).
void ReadIniZip(AppState& state);
// Language -> LanguageCode (default 1), LastLanguage -> LastLanguageCode
// (default 1); LanguageLetter becomes "d" for 1, "e" for 2 and stays for any
// other value.
void ReadIniLanguage(AppState& state);
// LanguageCode -> Language and LastLanguage.
void WriteIniLanguage(const AppState& state);

// ---- Section Settings --------------------------------------------------------------------
// LogFile <-> LogFileOn, Korr <-> KorrOn (default false).
void ReadIniSettings(AppState& state);
void WriteIniSettings(const AppState& state);

// ---- Section MCType ----------------------------------------------------------------------
// Type <-> MCType (default 2), MCPlusGrad <-> plus_grad (default 2.0), the
// motor controller's overtravel the station model holds
// (StationModel::MCPlusGrad).
void ReadIniMCType(AppState& state, double& plus_grad);
void WriteIniMCType(const AppState& state, double plus_grad);

// ---- Section SerialPorts -----------------------------------------------------------------
// COM1, COM2, ... = a device path for that port number (a USB adapter, the
// instrument simulator's terminal); keys that name no port and empty paths
// are left out. Read only: the station writes no port paths.
serial::PortOverrides ReadIniSerialPorts(const AppState& state);

}  // namespace app
