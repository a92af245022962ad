/*
 * Builds the modal new-sample dialog as one line edit in a vertical layout, and keeps the global
 * instance pointer from dangling once it is destroyed.
 */
#include "app/shell/samples/new_sample_dialog.h"

#include <QLineEdit>
#include <QVBoxLayout>

namespace app {

TFormDialogNew* FormDialogNew = nullptr;

TFormDialogNew::TFormDialogNew(QWidget* parent) : QDialog(parent) {
    setObjectName("FormDialogNew");
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    Edit1 = new QLineEdit(this);
    layout->addWidget(Edit1);
}

TFormDialogNew::~TFormDialogNew() {
    if (FormDialogNew == this) FormDialogNew = nullptr;
}

}  // namespace app
