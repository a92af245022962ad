#pragma once
// The station on a program folder of its own, built from the authored data:
// its settings file and firm data, the data module open on its data files
// with the interface texts of a language loaded, and every box the program
// shows recorded instead of shown. Nothing here needs a window, so the
// model's tests (which link no Qt Widgets) stand on it as the window tests do.
//
// A failure the dataset model hands to the application's exception handler
// lands in the record as an error box with the error's text; the window
// tests install the program's own error box in its place (station_fixture.h).

#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/base/data/data_module.h"
#include "app/base/language/dictionary.h"
#include "app/base/settings/settings_file.h"
#include "app/base/state/app_state.h"
#include "app/base/state/firm_data.h"
#include "app/base/state/services.h"
#include "app/testplans/plans/station_model.h"
#include "engine/frontend/components/table.h"
#include "platform/dataset/database_error.h"
#include "platform/dataset/field.h"
#include "platform/rtl/codec.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/message_service.h"
#include "tests/support/app/program_folder.h"
#include "tests/support/app/recording_dialogs.h"
#include "tests/support/platform/fake_clock.h"
#include "tests/support/platform/temp_dir.h"

namespace testing_support {

// The application's exception handler of a station without windows: the
// error's text as an error box of the message service, silent for EAbort.
inline void InstallRecordedErrorHandler() {
    db::SetApplicationExceptionHandler([](std::exception_ptr error) {
        std::string text = "Unknown error";
        try {
            if (error) std::rethrow_exception(error);
        } catch (const rtl::EAbort&) {
            return;
        } catch (const rtl::Exception& e) {
            text = e.Message();
        } catch (const std::exception& e) {
            text = rtl::Utf8ToAnsi(e.what());
        } catch (...) {
        }
        rtl::ShowMessageBox(rtl::TMessageKind::Error, text);
    });
}

class Station {
  public:
    using InstallErrorHandler = void (*)();

    // The number formats and the services (clock, sleeper, pump) are in force
    // from before the data module opens until after it is gone.
    Station(const rtl::FormatSettings& format, const app::Services& services,
            std::string language = "d",
            InstallErrorHandler install_error_handler = InstallRecordedErrorHandler)
        : format_(format), services_(services), language(std::move(language)) {
        CopyProgramFolder(dir.path());
        app::AppState& state = app::State();
        state.ExeDir = dir.path().string() + "/";
        app::SetSettingsFile(app::State(), state.ExeDir);
        app::InitFirmData(state);
        install_error_handler();
        Open();
    }
    ~Station() {
        app::DM = nullptr;
        dm.reset();
        db::SetApplicationExceptionHandler(nullptr);
    }
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    // The data module made and opened as the program's start does, with the
    // texts of the language and the field labels.
    void Open() {
        dm = std::make_unique<app::TDM>(app::State());
        app::DM = dm.get();
        dm->DataModuleCreate();
        ASSERT_EQ(app::State().NoDatabase, app::kFlagOff);
        app::TFDict(app::State(), dm->DictTables()).ReadText(language);
        dm->GetLabels();
    }
    // Closes the data files and opens them again, as the next start does.
    void Reopen() {
        app::DM = nullptr;
        dm.reset();
        Open();
    }

    zeb::TZEBTable& Table(std::string_view name) { return dm->Table(name); }
    db::TField& Setting(const char* field) { return dm->Field("SetUpSt", field); }
    // Fields of the settings row, stored.
    template <typename Set>
    void StoreSetUp(Set&& set) {
        auto& setup = Table("SetUpSt");
        setup.Edit();
        set(setup);
        setup.Post();
    }

    // The texts of the boxes of one kind shown so far, in order.
    std::vector<std::string> Shown(rtl::TMessageKind kind) const { return dialogs.Texts(kind); }

    // The station's state, which the test's windows and run are handed as
    // the program hands its own.
    app::AppState& state() { return state_.state(); }

    TempDir dir;

  private:
    app::ScopedAppState state_;
    rtl::ScopedFormatSettings format_;
    app::ScopedServices services_;

  public:
    std::string language;
    RecordingDialogs dialogs;
    // The station model the test's windows and run share, as the program's
    // windows share the program's.
    app::StationModel model;
    std::unique_ptr<app::TDM> dm;
};

// The model tests' fixture: the station with German number formats and a
// clock that stands at a fixed moment. A box of the error kind that the test
// did not take out of the record (dialogs_.messages) fails the test.
class StationModelFixture : public ::testing::Test {
  protected:
    explicit StationModelFixture(
        const char* language = "d",
        Station::InstallErrorHandler install_error_handler = InstallRecordedErrorHandler)
        : station_(rtl::FormatSettings::German(), {&clock_, nullptr, nullptr}, language,
                   install_error_handler) {}

    void TearDown() override {
        for (const std::string& error : Errors()) ADD_FAILURE() << "unexpected error: " << error;
    }

    void Reopen() { station_.Reopen(); }
    zeb::TZEBTable& T(std::string_view name) { return station_.Table(name); }
    std::string Utf8(const std::string& text) { return rtl::AnsiToUtf8(text); }

    // The plain messages shown so far (8-bit texts).
    std::vector<std::string> Messages() const {
        return station_.Shown(rtl::TMessageKind::Information);
    }
    // The error boxes shown so far.
    std::vector<std::string> Errors() const { return station_.Shown(rtl::TMessageKind::Error); }

    // The clock stands at 14 March 2025, 09:26:53 before anything reads it.
    static bool StopClock(FakeClock& clock) {
        clock.SetNow(rtl::EncodeDate(2025, 3, 14) + rtl::EncodeTime(9, 26, 53, 0));
        return true;
    }
    FakeClock clock_;
    bool clock_stopped_ = StopClock(clock_);
    Station station_;
    TempDir& dir_ = station_.dir;
    RecordingDialogs& dialogs_ = station_.dialogs;
    std::unique_ptr<app::TDM>& dm_ = station_.dm;
    app::StationModel& model_ = station_.model;
    app::AppState& state_ = station_.state();
};

}  // namespace testing_support
