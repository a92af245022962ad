#pragma once
// The shared state of the station program: the interface texts of the
// current language, the language, the program folder and data file, the firm
// data and colours, the run flags, the caches of the current plan, station
// and tester, the reading buffers and the curve-evaluation results.
//
// The program owns one and hands it to the model's routines, drivers and
// data module, and to the windows it makes; the windows not yet handed it
// still read and write it through State(), on the window thread only, which gives the state the
// program put in force (or, before and without a program, one made at first use). A test puts a
// fresh one in place with ScopedAppState.
//
// Starting values: every member starts as 0, empty text or all zeros unless
// its line says otherwise. Flags are 32-bit integers holding 0 (off) or -1
// (on); test them against 0, never against -1 alone. Colours are platform
// colour values $00BBGGRR (blue byte first).
//
// Texts: interface texts, names and other texts of the program are 8-bit
// Windows-1252 strings, as the database holds them. Paths (ExeDir, DataFile,
// ExportDir, ZipDir, ZipFile, IniFileName) are file-system paths in UTF-8;
// ExeDir ends with a "/".

#include <array>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

namespace app {

using TColor = std::int32_t;

inline constexpr std::int32_t kFlagOn = -1;
inline constexpr std::int32_t kFlagOff = 0;

inline constexpr std::int32_t Flag(bool on) {
    return on ? kFlagOn : kFlagOff;
}

// Entries 0 .. 999 of the interface texts.
inline constexpr int kUiTextCount = 1000;
// The reading buffers use slots 1 .. 10001; slot 0 is never filled.
inline constexpr int kCopySlots = 10001;
// One entry per curve-evaluation function, 0 .. 30.
inline constexpr int kMatFunkCount = 31;

struct AppState {
    // ---- Files and folders ------------------------------------------------------------
    std::string ExeDir;        // the program folder, with a final "/"
    std::string DataFile;      // full path of the open user data file
    std::string ExportDir;     // last export file without its extension; start of export dialogs
    std::ofstream ExportFile;  // the one text file of the text exports

    // ---- Language and texts -------------------------------------------------------------
    std::array<std::string, kUiTextCount> UiTexts;
    std::int32_t LanguageCode = 1;  // 1 German, 2 English
    std::string LanguageLetter;     // "d" or "e"; empty until the settings are read
    std::int32_t LastLanguageCode = 0;

    // ---- Firm data and colours (InitFirmData) ---------------------------------------------
    std::string FirmLine;
    std::string FirmName;
    std::string FirmWeb;
    std::string FirmMail;
    std::string FirmAddress;
    TColor ColorForm = 0;
    TColor ColorField = 0;
    TColor ColorLabel = 0;
    TColor ColorFont = 0;
    TColor ColorMain = 0;
    TColor ColorStart = 0;
    TColor ColorLink = 0;
    TColor ColorGrid = 0;
    TColor ColorGreen = 0;
    TColor ColorRed = 0;
    TColor ColorChart = 0;

    // ---- Program flags --------------------------------------------------------------------
    std::int32_t Terminating = kFlagOff;
    std::int32_t NoDatabase = kFlagOff;
    std::int32_t NoGraphUpdate = kFlagOff;

    // ---- Run state shared with the windows ------------------------------------------------
    // (The run's point number, its STOP, whether it acquires, the list output
    // and the motor's failure are the run's own: TRunState; so is the flag of
    // a START in progress: TMeasurementRun::MeasurementStarted.)
    std::int32_t Folgemessung = kFlagOff;
    std::int32_t MotorOn = kFlagOff;
    std::int32_t AutoExport = kFlagOff;
    std::int32_t ComError = kFlagOff;
    std::int32_t StatFehler = kFlagOff;
    std::int32_t TolFrameOK = kFlagOff;
    std::int32_t ReselectSeries = kFlagOff;

    // ---- Caches of the current plan, station and tester ------------------------------------
    std::int16_t CurKraftModus = 0;
    std::uint16_t DezimalenX = 0;
    std::uint16_t DezimalenY = 0;
    double StepMaxU = 0;
    double StepMaxL = 0;
    std::uint16_t GeraetCode1 = 0;
    std::uint16_t GeraetCode2 = 0;
    std::uint16_t ComNr1 = 0;
    std::uint16_t ComNr2 = 0;
    double CurKorrekturfaktor = 0;
    std::string PrueferName;  // empty before the log-in; "99999" after its quit choice

    // ---- Display and report state -----------------------------------------------------------
    std::int32_t XAchseModus = 0;
    std::int32_t YAchseModus = 0;
    std::string ReportDatum;
    std::string ReportZeit;
    std::string MessungNrVon;
    std::string MessungNrBis;
    std::string NeueIDText;

    // ---- Curve-evaluation results -----------------------------------------------------------
    std::array<double, kMatFunkCount> MatFunkWert1{};
    std::array<double, kMatFunkCount> MatFunkWert2{};
    std::array<std::string, kMatFunkCount> MatFunkText;

    // ---- Reading buffers (slots 1 .. kCopySlots) --------------------------------------------
    std::array<std::int32_t, kCopySlots + 1> CopyLaufendeNr{};
    std::array<double, kCopySlots + 1> CopyTiefe{};
    std::array<double, kCopySlots + 1> CopyHaerte{};
    std::array<double, kCopySlots + 1> CopyTiefe2{};
    std::array<double, kCopySlots + 1> CopyHaerte2{};
    std::uint16_t CopyCount = 0;

    // ---- Settings file (userforms.ini) --------------------------------------------------------
    std::string IniFileName;  // set once at start-up (SetSettingsFile)
    std::string ZipDir;
    std::string ZipFile;
    // (The motor controller's overtravel of the same section, MCPlusGrad,
    // is a station setting: StationModel.)
    std::int32_t MCType = 0;
    bool LogFileOn = false;
    bool KorrOn = false;
};

// The program's state.
AppState& State();

// Interface text n of the current language; an empty text for a number
// outside 0 .. 999. The code names n (text::kSampleList, ... in
// app/base/language/dictionary_entries.h).
const std::string& UiText(int n);
// The same from the given state's language.
const std::string& UiText(const AppState& state, int n);

// Puts a fresh state (tests), or the given one (the program's own), in place
// for the lifetime of the object and brings the previous one back.
class ScopedAppState {
  public:
    ScopedAppState();
    explicit ScopedAppState(AppState& state);
    ~ScopedAppState();
    ScopedAppState(const ScopedAppState&) = delete;
    ScopedAppState& operator=(const ScopedAppState&) = delete;

    AppState& state() { return *installed_; }

  private:
    std::unique_ptr<AppState> fresh_;
    AppState* installed_;
    AppState* saved_;
};

}  // namespace app
