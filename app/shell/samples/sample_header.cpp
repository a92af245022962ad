/*
 * Builds the sample header window and its frame. The frame puts seven captions in one grid column
 * with the remark widget beside the last, then five optional panels across both columns; four more
 * captions are made hidden outside the layout. The window wraps the frame without margins and,
 * once built, takes its bounds from settings section ST.
 */
#include "app/shell/samples/sample_header.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>

#include "app/shell/settings/settings_file.h"
#include "app/shell/settings/window_placement.h"
#include "platform/rtl/codec.h"
#include "platform/widgets/qt_text.h"
#include "platform/widgets/window_geometry.h"

namespace app {

TFHeadText* FHeadText = nullptr;

namespace {

// Design texts are written in UTF-8 here, but ui::ToQString takes the program's 8-bit text, so
// each one is converted first; the plain-text format keeps a caption from being read as rich text.
QLabel* Caption(QWidget* parent, const char* design_text) {
    auto* label = new QLabel(ui::ToQString(rtl::Utf8ToAnsi(design_text)), parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A row of the optional fields: its caption on a panel of its own.
QWidget* OptionalPanel(QWidget* parent, QLabel*& caption, const char* design_text) {
    // The panel's layout is reached later through layout(), so an edit added to it lands after the
    // stretch, at the row's right end.
    auto* panel = new QWidget(parent);
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(0, 0, 0, 0);
    caption = Caption(panel, design_text);
    row->addWidget(caption);
    row->addStretch(1);
    return panel;
}

}  // namespace

TFrameStart::TFrameStart(QWidget* parent) : QWidget(parent) {
    setObjectName("FrameStart1");
    auto* grid = new QGridLayout(this);
    Label1 = Caption(this, "Skala  ID");
    Label22 = Caption(this, "ChargenNr");
    Label2 = Caption(this, "Kunde");
    Label3 = Caption(this, "Skala");
    Label8 = Caption(this, "Prüfplan");
    Label27 = Caption(this, "Urteil");
    LabelMemoBem = Caption(this, "Bemerkung 2");
    MemoBemerkung = new QWidget(this);
    int row = 0;
    for (QLabel* label : {Label1, Label22, Label2, Label3, Label8, Label27, LabelMemoBem})
        grid->addWidget(label, row++, 0);
    // After the loop row is 7, so row - 1 is 6, the row of LabelMemoBem, and the remark widget
    // sits beside its caption.
    grid->addWidget(MemoBemerkung, row - 1, 1);

    PanelAbteilung = OptionalPanel(this, Label21, "Abteilung");
    EditAbteilung = new QWidget(PanelAbteilung);
    PanelAbteilung->layout()->addWidget(EditAbteilung);
    PanelLieferant = OptionalPanel(this, Label7, "Lieferant");
    PanelLieferschein = OptionalPanel(this, Label23, "Lieferschein");
    PanelBehandlung = OptionalPanel(this, Label10, "Behandlung");
    PanelLookBezeichnung = OptionalPanel(this, Label12, "Bezeichnung");
    for (QWidget* panel :
         {PanelAbteilung, PanelLieferant, PanelLieferschein, PanelBehandlung, PanelLookBezeichnung})
        grid->addWidget(panel, row++, 0, 1, 2);
    // The panels fill rows 7 to 11, so row 12 takes all spare height and the fields stay packed at
    // the top.
    grid->setRowStretch(row, 1);
    grid->setColumnStretch(1, 1);

    // Rows the header never shows: tester and date, the second department
    // row and the remark row.
    Label4 = Caption(this, "Datum");
    Label5 = Caption(this, "Bemerkung");
    Label6 = Caption(this, "Prüfer");
    Label14 = Caption(this, "Abteilung");
    for (QLabel* hidden : {Label4, Label5, Label6, Label14}) hidden->hide();
}

TFrameStart::~TFrameStart() = default;

TFHeadText::TFHeadText(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint) {
    setObjectName("FHeadText");
    FrameStart1 = new TFrameStart(this);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FrameStart1);
    FormCreate();
}

TFHeadText::~TFHeadText() {
    if (FHeadText == this) FHeadText = nullptr;
}

void TFHeadText::FormCreate() {
    WindowBounds bounds;
    ReadIniST(bounds);
    ApplyWindowBounds(*this, bounds);
    ui::KeepWindowMinimumSize(*this, 600, 200);
    ui::InstallCentreWhenFarOffScreen(*this);
}

void TFHeadText::FormResize() {
    const ui::TWindowBounds kept = ui::KeepMinimumSize(ui::BoundsOf(*this), 600, 200);
    resize(kept.Width, kept.Height);
}

}  // namespace app
