#include "app/windows/dialogs/program_messages.h"

#include <QApplication>
#include <memory>

#include "app/base/language/box_titles.h"
#include "app/base/state/app_state.h"
#include "app/windows/dialogs/ok_right_dlg.h"
#include "app/windows/views/window_views.h"
#include "platform/rtl/scope_guard.h"
#include "platform/widgets/modal_result.h"

namespace app {

namespace {

rtl::TMessageAnswer ShowInProgramDialog(AppState& state, const rtl::TMessage& message) {
    // Without a QApplication of widgets a dialog would abort the process.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
        return rtl::UnseenAnswer(message.Buttons);
    std::unique_ptr<TOKRightDlg> own;
    TOKRightDlg* dialog = Views().OKRightDlg;
    if (dialog == nullptr) {
        own = std::make_unique<TOKRightDlg>(state);
        dialog = own.get();
    }
    dialog->SetMessage(message.Text);
    const bool question = message.Buttons != rtl::TMessageButtons::Ok;
    if (question) dialog->PrepareYN();
    // Every question is reset after its answer, so the next message has no
    // No button.
    auto reset = rtl::OnExit([dialog, question] {
        if (question) dialog->ResetYN();
    });
    switch (dialog->ShowModal()) {
        case ui::mrYes:
            return message.Buttons == rtl::TMessageButtons::YesNo ? rtl::TMessageAnswer::Yes
                                                                  : rtl::TMessageAnswer::Ok;
        case ui::mrNo:
            return rtl::TMessageAnswer::No;
        default:
            return rtl::TMessageAnswer::Cancel;
    }
}

}  // namespace

ProgramMessageBoxes::ProgramMessageBoxes(AppState& state) : state_(state) {}

rtl::TMessageAnswer ProgramMessageBoxes::Show(const rtl::TMessage& message) {
    if (message.Look == rtl::TMessageLook::ProgramDialog)
        return ShowInProgramDialog(state_, message);
    // A box titled "Warning" over a German text reads as two programs: the
    // standard titles follow the program's language.
    rtl::TMessage shown = message;
    shown.Caption = BoxTitleInLanguage(message.Caption, state_.LanguageCode);
    return boxes_.Show(shown);
}

void ProgramMessageBoxes::Beep() {
    boxes_.Beep();
}

ScopedProgramMessageBoxes::ScopedProgramMessageBoxes(AppState& state)
    : boxes_(state), previous_(rtl::SetMessageService(&boxes_)) {}

ScopedProgramMessageBoxes::~ScopedProgramMessageBoxes() {
    rtl::SetMessageService(previous_);
}

}  // namespace app
