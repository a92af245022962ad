/*
 * Builds the series list window as three value panels stacked without margins or spacing, places
 * it from settings section AM and restores each panel's height. Settings() reads the same bounds
 * and heights back, so the pairing of Panel4 with Label, Panel7 with Label2 and Panel8 with Label3
 * must stay the same in both directions.
 */
#include "app/shell/series/series_list.h"

#include <QVBoxLayout>

#include "app/shell/settings/window_placement.h"
#include "platform/widgets/window_geometry.h"

namespace app {

TFAuflistMessungen* FAuflistMessungen = nullptr;

TFAuflistMessungen::TFAuflistMessungen(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("FAuflistMessungen");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    Panel4 = new QWidget(this);
    Panel7 = new QWidget(this);
    Panel8 = new QWidget(this);
    for (QWidget* panel : {Panel4, Panel7, Panel8}) layout->addWidget(panel);
    // The trailing stretch takes the spare height, so the panels keep their fixed heights at the
    // top.
    layout->addStretch(1);
    FormCreate();
}

TFAuflistMessungen::~TFAuflistMessungen() {
    if (FAuflistMessungen == this) FAuflistMessungen = nullptr;
}

void TFAuflistMessungen::FormCreate() {
    SeriesListSettings settings;
    ReadIniAM(settings);
    ApplyWindowBounds(*this,
                      ToSectionBounds(ui::ClipSize(ToScreenBounds(settings.window), 630, 600)));
    Panel4->setFixedHeight(settings.Label);
    Panel7->setFixedHeight(settings.Label2);
    Panel8->setFixedHeight(settings.Label3);
    ui::KeepWindowMinimumSize(*this, 434, 372);
    ui::InstallCentreWhenFarOffScreen(*this);
}

void TFAuflistMessungen::ReshowSeriesList() {
    // Unlike the sample list, it is shown even when it was hidden.
    close();
    show();
}

void TFAuflistMessungen::ChangeAllParams() {}

void TFAuflistMessungen::DBEdit333Change() {}

SeriesListSettings TFAuflistMessungen::Settings() const {
    SeriesListSettings settings;
    settings.window = WindowBoundsOf(*this);
    settings.Label = Panel4->height();
    settings.Label2 = Panel7->height();
    settings.Label3 = Panel8->height();
    return settings;
}

}  // namespace app
