/*
 * Builds the program's message dialog: a picture, a framed read-only text area of fixed size, and
 * a button row with OK and a No button that starts hidden. Each button ends the dialog with its
 * own modal result. reject turns Esc and the close box into Cancel. Callers show No with PrepareYN
 * before a question and hide it again with ResetYN. Each show sets the caption, picture and
 * colours, gives OK the focus, and centres the dialog on the primary screen.
 */
#include "app/windows/dialogs/ok_right_dlg.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "app/base/state/app_state.h"
#include "app/windows/dialogs/dialog_pictures.h"
#include "app/windows/dialogs/info_form.h"
#include "app/windows/views/window_views.h"
#include "platform/widgets/colors.h"
#include "platform/widgets/modal_result.h"
#include "platform/widgets/qt_text.h"
#include "platform/widgets/window_geometry.h"

namespace app {

TOKRightDlg::TOKRightDlg(AppState& state, QWidget* parent) : QDialog(parent), state_(state) {
    setObjectName("OKRightDlg");
    // Only a title and a close box; with no minimize or maximize hints, the dialog keeps its fixed
    // size.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setModal(true);
    ui::KeepDialogInFront(*this);
    setAutoFillBackground(true);

    Image1 = new QLabel(this);
    Image1->setFixedSize(64, 64);
    Image1->setAlignment(Qt::AlignCenter);
    dxButton1 = new QLabel(this);
    dxButton1->setFixedSize(265, 151);
    dxButton1->setWordWrap(true);
    dxButton1->setTextFormat(Qt::PlainText);
    dxButton1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    dxButton1->setMargin(6);
    dxButton1->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    dxButton1->setAutoFillBackground(true);
    dxButton1->setTextInteractionFlags(Qt::TextSelectableByMouse);

    Panel1 = new QWidget(this);
    dxButton2 = new QPushButton(QStringLiteral("OK"), Panel1);
    dxButton2->setDefault(true);
    dxButton2->setMinimumWidth(88);
    dxButton3 = new QPushButton(Panel1);
    dxButton3->setIcon(NoButtonPicture());
    dxButton3->setIconSize(QSize(20, 20));
    dxButton3->setMinimumWidth(88);
    dxButton3->hide();
    // done ends the modal loop with the given result, which ShowModal then returns to the caller.
    connect(dxButton2, &QPushButton::clicked, this, [this] { done(ui::mrYes); });
    connect(dxButton3, &QPushButton::clicked, this, [this] { done(ui::mrNo); });

    auto* buttons = new QHBoxLayout(Panel1);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addStretch(1);
    buttons->addWidget(dxButton2, 0, Qt::AlignBottom);
    buttons->addWidget(dxButton3, 0, Qt::AlignBottom);

    auto* message = new QHBoxLayout;
    message->setSpacing(12);
    message->addWidget(Image1, 0, Qt::AlignTop);
    message->addWidget(dxButton1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);
    layout->addLayout(message);
    layout->addWidget(Panel1);
    // With SetFixedSize the dialog takes its layout's size hint and cannot be resized by the user.
    // It adapts when the No button is shown or hidden.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

TOKRightDlg::~TOKRightDlg() {}

void TOKRightDlg::SetMessage(std::string_view text) {
    dxButton1->setText(ui::ToQString(text));
}

void TOKRightDlg::PrepareYN() {
    dxButton3->show();
}

void TOKRightDlg::ResetYN() {
    dxButton3->hide();
}

void TOKRightDlg::showEvent(QShowEvent* event) {
    FormShow();
    QDialog::showEvent(event);
}

void TOKRightDlg::reject() {
    // Esc and the close box both end here, so neither is confused with the No answer.
    done(ui::mrCancel);
}

void TOKRightDlg::FormShow() {
    // The application's title is the caption of every message.
    setWindowTitle(QApplication::applicationName());
    const TFInfo* info = Views().FInfo;
    // If the about window exists, its hidden mark is used; otherwise the mark is loaded from the
    // resources. Both come from InfoMarkPicture.
    Image1->setPixmap(info != nullptr ? info->Image1->pixmap() : InfoMarkPicture());
    QPalette colours = palette();
    colours.setColor(QPalette::Window, ui::ColorToQColor(state_.ColorField));
    setPalette(colours);
    QPalette text = dxButton1->palette();
    // The text area fills its own background, so it needs the field colour in its own palette as
    // well.
    text.setColor(QPalette::Window, ui::ColorToQColor(state_.ColorField));
    dxButton1->setPalette(text);
    // OK holds the focus whenever the dialog opens, so Enter answers OK even
    // when the last answer was No.
    dxButton2->setFocus();
    // The size is settled before centring. For a 400 x 250 dialog on a 1920 x 1080 screen, QRect's
    // centre is 959, 539, so the dialog is moved to 759, 414.
    adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
}

}  // namespace app
