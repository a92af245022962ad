/*
 * Builds and runs the log-in dialog. The constructor lays out the caption, the version line, the
 * logo, the tester grid and the button bar, and installs the dialog as event filter on itself, the
 * caption, the grid and both buttons, so every key press passes through eventFilter first. Each
 * show reloads the texts, the colours and the tester data source in FormShow, then centres the
 * dialog. A grid click, Enter or OK all end in dxButton1Click, which stores ApplyLogIn's result in
 * PrueferName and accepts; the exit button stores kQuitLogIn instead.
 */
#include "app/windows/testers/log_in_dialog.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "app/base/data/data_module.h"
#include "app/base/language/dictionary_entries.h"
#include "app/base/state/app_state.h"
#include "app/base/state/message_box.h"
#include "app/base/state/product_text.h"
#include "app/base/testers/log_in.h"
#include "app/windows/dialogs/dialog_pictures.h"
#include "app/windows/dialogs/info_form.h"
#include "app/windows/views/window_views.h"
#include "engine/frontend/components/table.h"
#include "platform/dataset/field.h"
#include "platform/widgets/colors.h"
#include "platform/widgets/db_ctrl_grid.h"
#include "platform/widgets/qt_text.h"

namespace app {

namespace {

// Switches the caption between its hover look (underlined, Qt::blue, pointing hand) and its rest
// look (no underline, colour 0x0080FF, arrow); the constructor calls it once with false, so the
// caption starts in the rest look.
void SetLabelFont(QLabel& label, bool hovered) {
    QFont font = label.font();
    font.setUnderline(hovered);
    label.setFont(font);
    QPalette colours = label.palette();
    colours.setColor(QPalette::WindowText,
                     hovered ? QColor(Qt::blue) : ui::ColorToQColor(0x0080FF));
    label.setPalette(colours);
    label.setCursor(hovered ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

}  // namespace

TPasswordDlg::TPasswordDlg(AppState& state, QWidget* parent)
    : QDialog(parent,
              Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::CustomizeWindowHint),
      state_(state) {
    setObjectName("PasswordDlg");
    setModal(true);
    setAutoFillBackground(true);

    Label6 = new QLabel(this);
    Label6->setTextFormat(Qt::PlainText);
    QFont bold = Label6->font();
    bold.setBold(true);
    bold.setPointSize(bold.pointSize() + 2);
    Label6->setFont(bold);
    SetLabelFont(*Label6, false);
    // Installed so that eventFilter sees Enter and Leave on the caption for the hover look, as
    // well as its key presses.
    Label6->installEventFilter(this);
    Label2 = new QLabel(this);
    Label2->setTextFormat(Qt::PlainText);
    Label2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Image1 = new QLabel(this);
    Image1->setAlignment(Qt::AlignCenter);

    DBCtrlGrid1 = new ui::TDBCtrlGrid(this);
    DBCtrlGrid1->setObjectName("DBCtrlGrid1");
    DBCtrlGrid1->SetLayout(2, 3);
    DBCtrlGrid1->SetPanelSize(QSize(173, 39));
    // Each tile of the grid shows the Pruefer field of one tester row.
    DBCtrlGrid1->SetDataField("Pruefer");
    DBCtrlGrid1->SetAllowInsert(false);
    DBCtrlGrid1->SetAllowDelete(false);
    // Exceptions from the click are shown through ShowCurrentException, so they do not leave the
    // grid's callback.
    DBCtrlGrid1->OnClick = [this] {
        try {
            DBCtrlGrid1Click();
        } catch (...) {
            ShowCurrentException(state_.LanguageCode);
        }
    };
    DBCtrlGrid1->installEventFilter(this);

    dxButton1 = new QPushButton(QStringLiteral("OK"), this);
    dxButton1->setObjectName("dxButton1");
    dxButton2 = new QPushButton(this);
    dxButton2->setObjectName("dxButton2");
    for (QPushButton* button : {dxButton1, dxButton2}) {
        // No button becomes the default, so Enter carries no button's meaning; the event filter
        // handles it and logs in the grid's current tester.
        button->setAutoDefault(false);
        button->setMinimumWidth(96);
        button->installEventFilter(this);
    }
    connect(dxButton1, &QPushButton::clicked, this, [this] {
        try {
            dxButton1Click();
        } catch (...) {
            ShowCurrentException(state_.LanguageCode);
        }
    });
    // Not wrapped in try: it only sets PrueferName and accepts, with no table access.
    connect(dxButton2, &QPushButton::clicked, this, [this] { dxButton2Click(); });

    auto* bar = new QHBoxLayout;
    bar->addStretch(1);
    bar->addWidget(dxButton1);
    bar->addWidget(dxButton2);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 10);
    layout->addWidget(Label6);
    layout->addWidget(Label2);
    layout->addWidget(Image1);
    layout->addWidget(DBCtrlGrid1, 0, Qt::AlignHCenter);
    layout->addLayout(bar);
    // The fixed-size constraint makes the dialog take its layout's size hint, so adjustSize in
    // FormShow gives the final size after the texts change.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    installEventFilter(this);
}

TPasswordDlg::~TPasswordDlg() {}

void TPasswordDlg::showEvent(QShowEvent* event) {
    try {
        // FormShow runs before the base handler; if it throws, the error is shown and the dialog
        // is still shown.
        FormShow();
    } catch (...) {
        ShowCurrentException(state_.LanguageCode);
    }
    QDialog::showEvent(event);
}

void TPasswordDlg::FormShow() {
    const AppState& state = state_;
    db::TDataSet* setup = OpenDMTable("SetUpSt");
    db::TDataSet* testers = OpenDMTable("PRUEFER");
    // Without the PRUEFER table the grid gets no data source and no tester is located, but the
    // texts and buttons still appear.
    DBCtrlGrid1->SetDataSource(testers != nullptr ? &DM->DataSource("PRUEFER") : nullptr);
    if (setup != nullptr && testers != nullptr) LocateActiveTester(*setup, *testers);

    // The version line reads FirmLine, then " / Version ", then kProductVersion.
    Label2->setText(ui::ToQString(state.FirmLine + " / Version " + kProductVersion));
    const TFInfo* info = Views().FInfo;
    // While the info window does not exist, the logo falls back to InfoMarkPicture.
    Image1->setPixmap(info != nullptr ? info->Image1->pixmap() : InfoMarkPicture());
    dxButton2->setText(ui::ToQString(UiText(state_, text::kExitProgram)));
    Label6->setText(ui::ToQString(UiText(state_, text::kLogIn)));
    setWindowTitle(ui::ToQString(UiText(state_, text::kLogIn)));

    QPalette colours = palette();
    colours.setColor(QPalette::Window, ui::ColorToQColor(state.ColorField));
    setPalette(colours);
    DBCtrlGrid1->SetColor(ui::ColorToQColor(state.ColorField));
    DBCtrlGrid1->SetSelectedColor(ui::ColorToQColor(ui::clActiveBorder));
    // Sizing comes first, so that width() and height() are final before centring on the primary
    // screen's full geometry; with no primary screen the position stays as it is.
    adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
}

// Picks the clicked tester when both tables are open, then takes the OK path, so one click logs in
// and closes; dxButton1Click opens the tables again itself.
void TPasswordDlg::DBCtrlGrid1Click() {
    db::TDataSet* setup = OpenDMTable("SetUpSt");
    db::TDataSet* testers = OpenDMTable("PRUEFER");
    if (setup != nullptr && testers != nullptr) PickTester(*setup, *testers);
    dxButton1Click();
}

void TPasswordDlg::dxButton1Click() {
    db::TDataSet* setup = OpenDMTable("SetUpSt");
    db::TDataSet* testers = OpenDMTable("PRUEFER");
    // When either table is missing, PrueferName keeps its old value and the dialog still accepts.
    if (setup != nullptr && testers != nullptr) state_.PrueferName = ApplyLogIn(*setup, *testers);
    accept();
}

void TPasswordDlg::dxButton2Click() {
    state_.PrueferName = kQuitLogIn;
    accept();
}

// Modifier keys return false, so the event goes on to its target and pressing Shift alone does not
// close the dialog. Return and Enter log in. Any other key, Esc and arrow keys included, rejects
// the dialog without a log-in and is consumed.
bool TPasswordDlg::FormKeyDown(int key) {
    switch (key) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Alt:
        case Qt::Key_Meta:
        case Qt::Key_AltGr:
            return false;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            DBCtrlGrid1Click();
            return true;
        default:
            reject();
            return true;
    }
}

bool TPasswordDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        try {
            // A key press on any watched object goes to FormKeyDown; if it throws, the key is
            // consumed after the error is shown.
            return FormKeyDown(static_cast<QKeyEvent*>(event)->key());
        } catch (...) {
            ShowCurrentException(state_.LanguageCode);
            return true;
        }
    }
    // Hover events on the caption only restyle it and are still passed on to the base filter.
    if (watched == Label6) {
        if (event->type() == QEvent::Enter) SetLabelFont(*Label6, true);
        if (event->type() == QEvent::Leave) SetLabelFont(*Label6, false);
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace app
