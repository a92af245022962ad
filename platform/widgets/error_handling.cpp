#include "platform/widgets/error_handling.h"

#include <QApplication>
#include <QString>

#include "platform/dataset/database_error.h"
#include "platform/rtl/exceptions.h"
#include "platform/widgets/message_service.h"
#include "platform/widgets/qt_text.h"

namespace ui {

bool GuardedCall(const std::function<void()>& work) noexcept {
    try {
        work();
        return true;
    } catch (...) {
        db::HandleApplicationException();
        return false;
    }
}

QString ExceptionText(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const rtl::Exception& e) {
        return ToQString(e.Message());
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
    return {};
}

void InstallErrorMessageBox() {
    db::SetApplicationExceptionHandler([](std::exception_ptr error) {
        try {
            if (error) std::rethrow_exception(error);
        } catch (const rtl::EAbort&) {
            return;
        } catch (...) {
        }
        ShowMessageBox(TMessageKind::Error, ExceptionText(error));
    });
}

void ShowMessage(const QString& text) {
    ShowMessageBox(TMessageKind::Information, text);
}

}  // namespace ui
