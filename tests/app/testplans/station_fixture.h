#pragma once
// The data module on a program folder of its own, built from the authored
// data, with the interface texts of a language loaded, the colour scheme set,
// the other windows' routines stood in for and messages recorded instead of
// shown:
// the ground of the window tests of this folder.

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "app/base/data/data_module.h"
#include "app/base/language/dictionary.h"
#include "app/base/settings/settings_file.h"
#include "app/base/state/app_state.h"
#include "app/base/state/firm_data.h"
#include "app/base/state/services.h"
#include "engine/frontend/components/table.h"
#include "platform/dataset/database_error.h"
#include "platform/rtl/codec.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/format_settings.h"
#include "tests/support/app/program_folder.h"
#include "tests/support/app/stand_in_views.h"
#include "tests/support/platform/fake_clock.h"
#include "tests/support/platform/temp_dir.h"
#include "tests/support/qt/qt_application.h"

namespace testing_support {

// Types text into the focused widget key by key, umlauts included (QTest's
// own typing knows ASCII only).
inline void TypeText(QWidget& widget, const QString& text) {
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(&widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(&widget, &release);
    }
}

class StationFixture : public ::testing::Test {
  protected:
    explicit StationFixture(const char* language = "d") {
        CopyProgramFolder(dir_.path());
        app::State().ExeDir = dir_.path().string() + "/";
        app::SetSettingsFile(app::State().ExeDir);
        app::InitFirmData();
        clock_.SetNow(rtl::EncodeDate(2025, 3, 14) + rtl::EncodeTime(9, 26, 53, 0));
        views_.ShowMessage = [this](const std::string& text) { messages_.push_back(text); };
        // Errors the windows contain (their error box) are recorded; a test
        // that expects one takes it out of errors_.
        db::SetApplicationExceptionHandler([this](std::exception_ptr error) {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                errors_.push_back(e.what());
            } catch (...) {
                errors_.push_back("?");
            }
        });
        language_ = language;
        Open();
    }

    void Open() {
        dm_ = std::make_unique<app::TDM>();
        app::DM = dm_.get();
        dm_->OnMessage = [](app::TDMMessageKind, const std::string& text) {
            ADD_FAILURE() << "data module: " << text;
        };
        dm_->DataModuleCreate();
        ASSERT_EQ(app::State().NoDatabase, app::kFlagOff);
        app::TFDict(dm_->DictTables()).ReadText(language_);
        dm_->GetLabels();
    }
    // Closes the data files and opens them again, as the next start does.
    void Reopen() {
        app::DM = nullptr;
        dm_.reset();
        Open();
    }
    ~StationFixture() override {
        db::SetApplicationExceptionHandler(nullptr);
        app::DM = nullptr;
    }
    void TearDown() override {
        for (const std::string& error : errors_) ADD_FAILURE() << "unexpected error: " << error;
    }

    zeb::TZEBTable& T(std::string_view name) { return dm_->Table(name); }
    std::string Utf8(const std::string& text) { return rtl::AnsiToUtf8(text); }

    TempDir dir_;
    rtl::ScopedFormatSettings format_{rtl::FormatSettings::German()};
    app::ScopedAppState state_;
    FakeClock clock_;
    app::ScopedServices services_{{&clock_, nullptr, nullptr}};
    StandInViews views_;
    std::vector<std::string> messages_;
    std::vector<std::string> errors_;
    std::string language_;
    std::unique_ptr<app::TDM> dm_;
};

}  // namespace testing_support
