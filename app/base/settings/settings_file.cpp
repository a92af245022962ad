/*
 * Keeps one parsed copy of the settings file in a function-local static and serves every section
 * reader and writer from it. OpenSettings re-parses only when there is no copy, the path changed
 * or the file's stat stamp differs, so an outside edit is picked up while repeated reads stay
 * cheap. Writers go through Update, which changes the copy, writes the file and restamps it; a
 * failed write drops the copy and is swallowed, reported once per file through the installed
 * reporter, or rethrown. Window readers prefer SetWindowDefaults entries to the section's own
 * constants.
 */
#include "app/base/settings/settings_file.h"

#include <sys/stat.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/inifile/ini_file.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/string_list.h"

namespace app {

namespace {

// What identifies one state of the file on disk: a file replaced by a writer
// is a new inode, one rewritten in place changes its size or its times.
struct FileStamp {
    // False when stat fails, so two stamps of a missing file compare equal and a missing file is
    // not re-parsed on every read.
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec changed{};
    timespec modified{};

    // Every field must match, nanoseconds included, so a rewrite within the same second still
    // counts as a change where the file system records finer times.
    friend bool operator==(const FileStamp& a, const FileStamp& b) {
        auto same = [](const timespec& x, const timespec& y) {
            return x.tv_sec == y.tv_sec && x.tv_nsec == y.tv_nsec;
        };
        return a.exists == b.exists && a.device == b.device && a.inode == b.inode &&
               a.size == b.size && same(a.changed, b.changed) && same(a.modified, b.modified);
    }
};

FileStamp StampOf(const std::string& path) {
    FileStamp stamp;
    struct stat info {};
    // An empty path or a failed stat yields the default stamp with exists false.
    if (path.empty() || ::stat(path.c_str(), &info) != 0) return stamp;
    stamp.exists = true;
    stamp.device = info.st_dev;
    stamp.inode = info.st_ino;
    stamp.size = info.st_size;
    stamp.changed = info.st_ctim;
    stamp.modified = info.st_mtim;
    return stamp;
}

// The settings file as read once per start and kept in step with what the
// routines write: a large file must not be parsed again for every window
// that reads its section. A file that another program changed meanwhile is
// read again.
struct SettingsCopy {
    std::string path;
    FileStamp stamp;
    // Null until the first OpenSettings, and again after ForgetSettings.
    std::unique_ptr<ini::TMemIniFile> file;
};

SettingsCopy& Copy() {
    // A function-local static is built on first use, so the copy exists whichever static
    // initialiser reads settings first.
    static SettingsCopy copy;
    return copy;
}

// A null file forces the next OpenSettings to re-parse, whatever the stamp says.
void ForgetSettings() {
    SettingsCopy& copy = Copy();
    copy.file.reset();
    copy.path.clear();
    copy.stamp = {};
}

// The one file of the settings, as the disk holds it now.
const ini::TMemIniFile& OpenSettings(const AppState& state) {
    SettingsCopy& copy = Copy();
    const std::string& path = state.IniFileName;
    const FileStamp stamp = StampOf(path);
    // Example: after an outside editor saves, the new size or mtime breaks equality and the next
    // read re-parses; a second read with the same stamp reuses the copy.
    if (copy.file == nullptr || copy.path != path || !(copy.stamp == stamp)) {
        ForgetSettings();
        copy.file = std::make_unique<ini::TMemIniFile>(path);
        copy.path = path;
        copy.stamp = stamp;
    }
    return *copy.file;
}

// How writes the file does not take are told (see SetSettingsWriteReporter).
struct WriteFailures {
    // Empty means no reporter, which makes a failed write rethrow.
    SettingsNotWritten report;
    // The settings file whose failure this start has told.
    std::string reported_for;
    // Counts the QuietSettingsWrites alive, so nested guards stack.
    int quiet = 0;
};

WriteFailures& Failures() {
    static WriteFailures failures;
    return failures;
}

// Makes the change in the file and writes it. A change that did not reach
// the disk is not kept either: the next reader sees what the file holds.
template <typename Change>
void Update(const AppState& state, Change&& change) {
    // Checked first, so an unset path never creates or touches a cached copy.
    if (state.IniFileName.empty()) throw ini::EIniFileError("The settings file has not been set");
    // If reading or the change throws, the copy is dropped so a half-applied change is never
    // served.
    auto forget = rtl::OnFailure([] { ForgetSettings(); });
    // Brings the copy in line with the disk before changing it, so an outside edit is not
    // overwritten with stale values.
    OpenSettings(state);
    ini::TMemIniFile& file = *Copy().file;
    change(file);
    try {
        file.UpdateFile();
    } catch (const ini::EIniFileError& error) {
        ForgetSettings();
        WriteFailures& failures = Failures();
        // Order: a quiet write is dropped, then a missing reporter rethrows, then a second failure
        // for the same file is dropped, then the first is reported; quiet drops leave reported_for
        // alone, so the one report stays available.
        if (failures.quiet > 0) return;
        if (!failures.report) throw;
        if (failures.reported_for == state.IniFileName) return;
        failures.reported_for = state.IniFileName;
        // A copy: the reporter may show a box whose loop runs other writes.
        const SettingsNotWritten report = failures.report;
        report(error.what());
        return;
    }
    // Restamped after the write, or the next read would take its own write for an outside change
    // and re-parse.
    Copy().stamp = StampOf(file.FileName());
}

std::map<std::string, WindowBounds, std::less<>>& WindowDefaults() {
    // std::less<> lets find take the string_view section without building a string.
    static std::map<std::string, WindowBounds, std::less<>> defaults;
    return defaults;
}

void GetWindow(const ini::TMemIniFile& file, std::string_view section,
               const WindowBounds& own_defaults, WindowBounds& window) {
    // Laid-out bounds replace the section's constants as a whole; each key still falls back on its
    // own, so a file holding only Height keeps the other three defaults.
    const auto laid_out = WindowDefaults().find(section);
    const WindowBounds& defaults =
        laid_out != WindowDefaults().end() ? laid_out->second : own_defaults;
    window.Height = file.ReadInteger(section, "Height", defaults.Height);
    window.Top = file.ReadInteger(section, "Top", defaults.Top);
    window.Width = file.ReadInteger(section, "Width", defaults.Width);
    window.Left = file.ReadInteger(section, "Left", defaults.Left);
}

void ReadWindow(const AppState& state, std::string_view section, const WindowBounds& defaults,
                WindowBounds& window) {
    GetWindow(OpenSettings(state), section, defaults, window);
}

void PutWindow(ini::TMemIniFile& file, std::string_view section, const WindowBounds& window) {
    file.WriteInteger(section, "Height", window.Height);
    file.WriteInteger(section, "Top", window.Top);
    file.WriteInteger(section, "Width", window.Width);
    file.WriteInteger(section, "Left", window.Left);
}

void WriteWindow(const AppState& state, std::string_view section, const WindowBounds& window) {
    Update(state, [&](ini::TMemIniFile& file) { PutWindow(file, section, window); });
}

// Height, Top, Width, Left.
constexpr WindowBounds kMes{531, 53, 480, 723};
constexpr WindowBounds kMa{400, 48, 489, 644};
constexpr WindowBounds kMAS{220, 378, 585, 11};
constexpr WindowBounds kST{370, 10, 580, 10};
constexpr WindowBounds kAF{444, 75, 366, 666};
// Shared by the TW, TL and TG sections.
constexpr WindowBounds kLimitCurveWindows{444, 75, 366, 111};
constexpr WindowBounds kCH{646, 75, 366, 648};
constexpr WindowBounds kAM{444, 361, 630, 9};
// Shared by the MC and DV sections.
constexpr WindowBounds kHiddenViews{400, 1, 366, 1};
constexpr WindowBounds kSL{646, 75, 366, 648};
// CT stores only Top and Left, so it has two single defaults instead of a WindowBounds.
constexpr std::int32_t kCTTop = 75;
constexpr std::int32_t kCTLeft = 100;
// Default height of each of the three AM panels.
constexpr std::int32_t kPanelHeight = 40;

constexpr std::string_view kLastDir = "LastDir";

}  // namespace

void SetWindowDefaults(std::string_view section, const WindowBounds& bounds) {
    // A second call for the same section replaces the earlier bounds.
    WindowDefaults()[std::string(section)] = bounds;
}

void ClearWindowDefaults() {
    WindowDefaults().clear();
}

void SetSettingsFile(AppState& state, const std::string& program_folder) {
    state.IniFileName = program_folder + kSettingsFileName;
    // A new start reads the file afresh, and tells again when it cannot
    // write it.
    ForgetSettings();
    // Clearing reported_for lets the first failed write to the new file be reported even if the
    // old path had failed before.
    Failures().reported_for.clear();
}

void SetSettingsWriteReporter(SettingsNotWritten report) {
    Failures().report = std::move(report);
    Failures().reported_for.clear();
}

QuietSettingsWrites::QuietSettingsWrites() {
    // While the count is above zero, Update returns on a failed write before reporting or
    // rethrowing.
    ++Failures().quiet;
}

QuietSettingsWrites::~QuietSettingsWrites() {
    --Failures().quiet;
}

void ReadIniMes(const AppState& state, WindowBounds& window) {
    ReadWindow(state, "Mes", kMes, window);
}
void WriteIniMes(const AppState& state, const WindowBounds& window) {
    WriteWindow(state, "Mes", window);
}
void ReadIniMAS(const AppState& state, WindowBounds& window) {
    ReadWindow(state, "MAS", kMAS, window);
}
void WriteIniMAS(const AppState& state, const WindowBounds& window) {
    WriteWindow(state, "MAS", window);
}
void ReadIniST(const AppState& state, WindowBounds& window) {
    ReadWindow(state, "ST", kST, window);
}
void WriteIniST(const AppState& state, const WindowBounds& window) {
    WriteWindow(state, "ST", window);
}
void ReadIniTW(const AppState& state, WindowBounds& window) {
    ReadWindow(state, "TW", kLimitCurveWindows, window);
}
void WriteIniTW(const AppState& state, const WindowBounds& window) {
    WriteWindow(state, "TW", window);
}
void ReadIniTL(const AppState& state, WindowBounds& window) {
    ReadWindow(state, "TL", kLimitCurveWindows, window);
}
void WriteIniTL(const AppState& state, const WindowBounds& window) {
    WriteWindow(state, "TL", window);
}
void ReadIniTG(const AppState& state, WindowBounds& window) {
    ReadWindow(state, "TG", kLimitCurveWindows, window);
}
void WriteIniTG(const AppState& state, const WindowBounds& window) {
    WriteWindow(state, "TG", window);
}
void ReadIniCH(const AppState& state, WindowBounds& window) {
    ReadWindow(state, "CH", kCH, window);
}
void WriteIniCH(const AppState& state, const WindowBounds& window) {
    WriteWindow(state, "CH", window);
}
void ReadIniMC(const AppState& state, WindowBounds& window) {
    ReadWindow(state, "MC", kHiddenViews, window);
}
void WriteIniMC(const AppState& state, const WindowBounds& window) {
    WriteWindow(state, "MC", window);
}
void ReadIniDV(const AppState& state, WindowBounds& window) {
    ReadWindow(state, "DV", kHiddenViews, window);
}
void WriteIniDV(const AppState& state, const WindowBounds& window) {
    WriteWindow(state, "DV", window);
}
void ReadIniSL(const AppState& state, WindowBounds& window) {
    ReadWindow(state, "SL", kSL, window);
}
void WriteIniSL(const AppState& state, const WindowBounds& window) {
    WriteWindow(state, "SL", window);
}
void WriteIniSP(const AppState& state, const WindowBounds& window) {
    WriteWindow(state, "SP", window);
}

void ReadIniAF(const AppState& state, WindowBounds& window) {
    ReadWindow(state, "AF", kAF, window);
}
void WriteIniAF(const AppState& state, const WindowBounds& window, bool maximised) {
    // A maximised window writes nothing, so the last restored bounds stay in the file.
    if (!maximised) WriteWindow(state, "AF", window);
}

void ReadIniCT(const AppState& state, WindowBounds& window) {
    const ini::TMemIniFile& file = OpenSettings(state);
    window.Top = file.ReadInteger("CT", "Top", kCTTop);
    window.Left = file.ReadInteger("CT", "Left", kCTLeft);
}

void WriteIniCT(const AppState& state, const WindowBounds& window) {
    Update(state, [&](ini::TMemIniFile& file) {
        file.WriteInteger("CT", "Top", window.Top);
        file.WriteInteger("CT", "Left", window.Left);
    });
}

void ReadIniMa(const AppState& state, GraphWindowSettings& settings) {
    const ini::TMemIniFile& file = OpenSettings(state);
    GetWindow(file, "Ma", kMa, settings.window);
    // X, Y1 and Y2 default to 0, whatever the window defaults are.
    settings.X = file.ReadInteger("Ma", "X", 0);
    settings.Y1 = file.ReadInteger("Ma", "Y1", 0);
    settings.Y2 = file.ReadInteger("Ma", "Y2", 0);
}

void WriteIniMa(const AppState& state, const GraphWindowSettings& settings, bool maximised) {
    // Returns before Update, so a maximised close neither writes nor reports anything.
    if (maximised) return;
    Update(state, [&](ini::TMemIniFile& file) {
        PutWindow(file, "Ma", settings.window);
        file.WriteInteger("Ma", "X", settings.X);
        file.WriteInteger("Ma", "Y1", settings.Y1);
        file.WriteInteger("Ma", "Y2", settings.Y2);
    });
}

void ReadIniAM(const AppState& state, SeriesListSettings& settings) {
    const ini::TMemIniFile& file = OpenSettings(state);
    GetWindow(file, "AM", kAM, settings.window);
    settings.Label = file.ReadInteger("AM", "Label", kPanelHeight);
    settings.Label2 = file.ReadInteger("AM", "Label2", kPanelHeight);
    settings.Label3 = file.ReadInteger("AM", "Label3", kPanelHeight);
}

void WriteIniAM(const AppState& state, const SeriesListSettings& settings, bool maximised) {
    if (maximised) return;
    Update(state, [&](ini::TMemIniFile& file) {
        PutWindow(file, "AM", settings.window);
        file.WriteInteger("AM", "Label", settings.Label);
        file.WriteInteger("AM", "Label2", settings.Label2);
        file.WriteInteger("AM", "Label3", settings.Label3);
    });
}

void ReadIniDir1(AppState& state) {
    state.ExportDir = OpenSettings(state).ReadString(kLastDir, "Dir1", "");
}

void WriteIniDir1(const AppState& state) {
    Update(state,
           [&](ini::TMemIniFile& file) { file.WriteString(kLastDir, "Dir1", state.ExportDir); });
}

void ReadIniDataDir(AppState& state) {
    state.DataFile = OpenSettings(state).ReadString(kLastDir, "DataDir", "");
    // Example: ExeDir "/opt/app/" gives "/opt/app/Data/standard.zeb"; the join relies on ExeDir's
    // final slash.
    if (state.DataFile.empty()) state.DataFile = state.ExeDir + "Data/standard.zeb";
}

void WriteIniDataDir(const AppState& state) {
    Update(state,
           [&](ini::TMemIniFile& file) { file.WriteString(kLastDir, "DataDir", state.DataFile); });
}

void ReadIniZip(AppState& state) {
    const ini::TMemIniFile& file = OpenSettings(state);
    state.ZipDir = file.ReadString(kLastDir, "ZipDir", "");
    state.ZipFile = file.ReadString(kLastDir, "ZipFile", "");
}

void ReadIniLanguage(AppState& state) {
    const ini::TMemIniFile& file = OpenSettings(state);
    state.LanguageCode = file.ReadInteger(kLastDir, "Language", 1);
    state.LastLanguageCode = file.ReadInteger(kLastDir, "LastLanguage", 1);
    // Any other code, such as 3, leaves LanguageLetter as it was.
    if (state.LanguageCode == 1) state.LanguageLetter = "d";
    if (state.LanguageCode == 2) state.LanguageLetter = "e";
}

void WriteIniLanguage(const AppState& state) {
    Update(state, [&](ini::TMemIniFile& file) {
        file.WriteInteger(kLastDir, "Language", state.LanguageCode);
        // Both keys get LanguageCode; the state's LastLanguageCode is not written.
        file.WriteInteger(kLastDir, "LastLanguage", state.LanguageCode);
    });
}

void ReadIniSettings(AppState& state) {
    const ini::TMemIniFile& file = OpenSettings(state);
    state.LogFileOn = file.ReadBool("Settings", "LogFile", false);
    state.KorrOn = file.ReadBool("Settings", "Korr", false);
}

void WriteIniSettings(const AppState& state) {
    Update(state, [&](ini::TMemIniFile& file) {
        file.WriteBool("Settings", "LogFile", state.LogFileOn);
        file.WriteBool("Settings", "Korr", state.KorrOn);
    });
}

void ReadIniMCType(AppState& state, double& plus_grad) {
    const ini::TMemIniFile& file = OpenSettings(state);
    state.MCType = file.ReadInteger("MCType", "Type", 2);
    // Read under either decimal separator and written with a point: the
    // file means the same whatever locale the station starts under.
    plus_grad = file.ReadPortableFloat("MCType", "MCPlusGrad", 2.0);
}

void WriteIniMCType(const AppState& state, double plus_grad) {
    Update(state, [&](ini::TMemIniFile& file) {
        file.WriteInteger("MCType", "Type", state.MCType);
        file.WritePortableFloat("MCType", "MCPlusGrad", plus_grad);
    });
}

serial::PortOverrides ReadIniSerialPorts(const AppState& state) {
    serial::PortOverrides overrides;
    const ini::TMemIniFile& file = OpenSettings(state);
    rtl::TStringList lines;
    // ReadSectionValues yields name=value lines, which Names and ValueFromIndex split.
    file.ReadSectionValues("SerialPorts", lines);
    for (int i = 0; i < lines.Count(); ++i) {
        const int number = serial::ComPortNumber(lines.Names(i));
        std::string path = lines.ValueFromIndex(i);
        // Keys with no positive port number, or with an empty path, are skipped; a later line for
        // the same number replaces an earlier one.
        if (number > 0 && !path.empty()) overrides[number] = std::move(path);
    }
    return overrides;
}

}  // namespace app
