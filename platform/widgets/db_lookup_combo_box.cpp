/*
 * A combo box that shows and sets a key from a list dataset. For a lookup field the list, key and
 * shown field come from the field's lookup definition and the key goes to the first of its
 * KeyFields; otherwise the list source, KeyField and ListField name them and the linked field
 * holds the key. While closed the box holds one entry, the current key's text, rebuilt by ShowKey
 * on link notifications; ReadList walks the whole list into items and keys_ when the box drops
 * down. reading_ and showing_ keep notifications caused by the box's own walking, or arriving
 * while open, from rebuilding the entries.
 */
#include "platform/widgets/db_lookup_combo_box.h"

#include <QKeyEvent>
#include <QSignalBlocker>
#include <QStringList>

#include "platform/dataset/data_link.h"
#include "platform/dataset/data_source.h"
#include "platform/dataset/dataset.h"
#include "platform/dataset/field.h"
#include "platform/rtl/scope_guard.h"
#include "platform/widgets/error_handling.h"
#include "platform/widgets/qt_text.h"

namespace ui {

// A link that hands its events to the box: the list's changes, and the
// changes of the field that holds the key.
class TLookupListLink final : public db::TDataLink {
  public:
    std::function<void(db::TField*)> OnRecordChanged;
    std::function<void()> OnChanged;

  protected:
    void ActiveChanged() override { Changed(); }
    void DataSetChanged() override { Changed(); }
    void DataSetScrolled(int) override { Changed(); }
    void RecordChanged(db::TField* field) override {
        if (OnRecordChanged) OnRecordChanged(field);
    }
    void LayoutChanged() override { Changed(); }

  private:
    void Changed() {
        if (OnChanged) OnChanged();
    }
};

namespace {

// Integer, floating and currency types count; any other type, text included, does not.
bool IsNumber(const rtl::Variant& value) {
    switch (value.VarType()) {
        case rtl::varSmallint:
        case rtl::varInteger:
        case rtl::varSingle:
        case rtl::varDouble:
        case rtl::varCurrency:
        case rtl::varShortInt:
        case rtl::varByte:
        case rtl::varWord:
        case rtl::varLongWord:
        case rtl::varInt64:
        case rtl::varUInt64:
            return true;
        default:
            return false;
    }
}

// Only the first of several names joined by ';': "ID;Code" gives "ID". Without ';', find returns
// npos and the whole string is kept.
std::string FirstName(const std::string& names) {
    return names.substr(0, names.find(';'));
}

}  // namespace

bool SameKey(const rtl::Variant& a, const rtl::Variant& b) {
    // Null, empty and array values match nothing, not even each other, so an unset key never
    // selects an item.
    if (a.IsNullOrEmpty() || b.IsNullOrEmpty() || a.IsArray() || b.IsArray()) return false;
    try {
        // Compared as doubles, so integer 3 matches double 3.0.
        if (IsNumber(a) && IsNumber(b)) return a.AsDouble() == b.AsDouble();
        if (IsNumber(a) || IsNumber(b)) {
            // A number against a text: the text must be that number.
            return a.AsDouble() == b.AsDouble();
        }
        // Two non-numbers are compared by their text.
        return a.AsString() == b.AsString();
    } catch (const rtl::Exception&) {
        // A failed conversion, such as AsDouble on "abc", is no match rather than an error.
        return false;
    }
}

TDBLookupComboBox::TDBLookupComboBox(QWidget* parent)
    : QComboBox(parent),
      list_link_(std::make_unique<TLookupListLink>()),
      key_link_(std::make_unique<TLookupListLink>()) {
    setEditable(false);
    link_.OnDataChange = [this](db::TFieldDataLink&) { ShowKey(); };
    link_.OnActiveChange = [this](db::TFieldDataLink&) {
        // The key link follows the field link's source so it hears changes of the key target,
        // which for a lookup field is another field of the same dataset.
        key_link_->SetDataSource(link_.DataSource());
        ShowKey();
    };
    key_link_->OnRecordChanged = [this](db::TField* field) {
        // Only the key target's changes redraw; edits to other fields of the record are ignored.
        if (field != nullptr && field == KeyTarget()) ShowKey();
    };
    list_link_->OnChanged = [this] {
        // reading_ is set while the box itself scrolls the list; those events would otherwise
        // rebuild the entries mid-walk.
        if (!reading_) ShowKey();
    };
    list_link_->OnRecordChanged = [this](db::TField*) {
        if (!reading_) ShowKey();
    };
    connect(this, qOverload<int>(&QComboBox::activated), this,
            [this](int index) { Choose(index); });
}

TDBLookupComboBox::~TDBLookupComboBox() {
    // Cleared before detaching so nothing the detaching sets off calls back into a box being
    // destroyed.
    OnCloseUp = nullptr;
    list_link_->OnChanged = nullptr;
    list_link_->OnRecordChanged = nullptr;
    key_link_->OnRecordChanged = nullptr;
    GuardedCall([this] {
        list_link_->SetDataSource(nullptr);
        key_link_->SetDataSource(nullptr);
    });
}

db::TDataSource* TDBLookupComboBox::ListSource() const {
    return list_link_->DataSource();
}

void TDBLookupComboBox::SetListSource(db::TDataSource* source) {
    list_link_->SetDataSource(source);
    ShowKey();
}

void TDBLookupComboBox::SetKeyField(std::string name) {
    key_field_ = std::move(name);
    ShowKey();
}

void TDBLookupComboBox::SetListField(std::string names) {
    list_field_ = std::move(names);
    ShowKey();
}

bool TDBLookupComboBox::LookupMode() const {
    const db::TField* field = link_.Field();
    return field != nullptr && field->Lookup();
}

db::TDataSet* TDBLookupComboBox::ListDataSet() const {
    // A lookup field brings its own list dataset; the list source is then not used.
    if (LookupMode()) return link_.Field()->LookupDataSet();
    const db::TDataSource* source = list_link_->DataSource();
    return source != nullptr ? source->DataSet() : nullptr;
}

db::TField* TDBLookupComboBox::ListKeyField() const {
    const db::TDataSet* list = ListDataSet();
    if (list == nullptr || !list->Active()) return nullptr;
    return list->FindField(LookupMode() ? FirstName(link_.Field()->LookupKeyFields())
                                        : FirstName(key_field_));
}

db::TField* TDBLookupComboBox::ListShownField() const {
    const db::TDataSet* list = ListDataSet();
    if (list == nullptr || !list->Active()) return nullptr;
    return list->FindField(LookupMode() ? link_.Field()->LookupResultField()
                                        : FirstName(list_field_));
}

db::TField* TDBLookupComboBox::KeyTarget() const {
    db::TField* field = link_.Field();
    // A plain field holds the key itself; a lookup field's key is in the dataset's field named by
    // the first of its KeyFields.
    if (field == nullptr || !field->Lookup()) return field;
    const db::TDataSet* dataset = field->DataSet();
    return dataset != nullptr ? dataset->FindField(FirstName(field->KeyFields())) : nullptr;
}

int TDBLookupComboBox::IndexOfKey(const rtl::Variant& key) const {
    for (std::size_t i = 0; i < keys_.size(); ++i) {
        if (SameKey(keys_[i], key)) return static_cast<int>(i);
    }
    return -1;
}

void TDBLookupComboBox::SetKeyValue(const rtl::Variant& value) {
    key_value_ = value;
    ShowKey();
}

void TDBLookupComboBox::ShowKey() {
    // showing_ keeps an open popup's items from being cleared; reading_ skips the box's own list
    // walks.
    if (showing_ || reading_) return;
    QString text;
    GuardedCall([&] {
        // A named but missing field (dataset closed or lacking it) makes the key Null; with no
        // field name at all, key_value_ keeps what SetKeyValue gave.
        if (const db::TField* target = KeyTarget())
            key_value_ = target->AsVariant();
        else if (link_.Field() == nullptr && !link_.FieldName().empty())
            key_value_ = rtl::Variant::Null();
        // For a lookup field its DisplayText already is the looked-up text, so the list is not
        // searched.
        if (LookupMode()) {
            text = ToQString(link_.Field()->DisplayText());
            return;
        }
        db::TDataSet* list = ListDataSet();
        const db::TField* key_field = ListKeyField();
        if (list == nullptr || key_field == nullptr || key_value_.IsNullOrEmpty()) return;
        // Look the key up in the list, in the list key's own type.
        rtl::Variant key = key_value_;
        // Example: key integer 7 against a list key holding text becomes "7". The list key's type
        // is judged from its value in the list's current record.
        if (IsNumber(key) && !IsNumber(key_field->AsVariant())) key = rtl::Variant(key.AsString());
        const rtl::Variant found =
            list->Lookup(key_field->FieldName(), key, FirstName(list_field_));
        // A key not found in the list leaves the text empty and the box shows no entry.
        if (!found.IsNullOrEmpty()) text = ToQString(found.AsString());
    });
    // Blocks the box's signals while it rebuilds its own items.
    const QSignalBlocker block(this);
    // Closed, the box holds only the entry it shows; the list is read when
    // it drops down.
    list_valid_ = false;
    clear();
    keys_.clear();
    if (!text.isEmpty()) {
        addItem(text);
        // keys_ runs parallel to the items: keys_[i] is the key of item i.
        keys_.push_back(key_value_);
        setCurrentIndex(0);
    } else {
        setCurrentIndex(-1);
    }
}

void TDBLookupComboBox::ReadList() {
    db::TDataSet* list = ListDataSet();
    db::TField* key_field = ListKeyField();
    db::TField* shown_field = ListShownField();
    // A list being edited is not walked: walking would post its record.
    if (list == nullptr || key_field == nullptr || shown_field == nullptr ||
        list->State() != db::TDataSetState::dsBrowse)
        return;
    std::vector<rtl::Variant> keys;
    QStringList texts;
    // The scope guard clears reading_ even if the walk throws.
    reading_ = true;
    const auto done = rtl::OnExit([this] { reading_ = false; });
    GuardedCall([&] {
        list->DisableControls();
        const auto enable = rtl::OnExit([&] { list->EnableControls(); });
        const db::TBookmark position = list->GetBookmark();
        // Guards run in reverse, so the list goes back to its bookmark before controls are
        // enabled; an empty bookmark skips the return.
        const auto back = rtl::OnExit([&] {
            if (!position.empty()) list->GotoBookmark(position);
        });
        for (list->First(); !list->Eof(); list->Next()) {
            keys.push_back(key_field->AsVariant());
            texts.push_back(ToQString(shown_field->DisplayText()));
        }
    });
    const QSignalBlocker block(this);
    // If the walk failed partway, the entries read so far are shown.
    clear();
    addItems(texts);
    keys_ = std::move(keys);
    // IndexOfKey gives -1 for a key not in the list, leaving no item selected.
    setCurrentIndex(IndexOfKey(key_value_));
    list_valid_ = true;
}

void TDBLookupComboBox::DropDownList() {
    // The list is read once and kept until ShowKey marks it stale.
    if (!list_valid_) ReadList();
}

void TDBLookupComboBox::showPopup() {
    DropDownList();
    // Set after ReadList, so ShowKey is blocked only while the popup is up.
    showing_ = true;
    QComboBox::showPopup();
}

void TDBLookupComboBox::hidePopup() {
    QComboBox::hidePopup();
    // Choose also clears showing_, so it can show the chosen entry whichever of the two runs
    // first.
    showing_ = false;
}

void TDBLookupComboBox::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Home:
        case Qt::Key_End:
            DropDownList();
            break;
        default:
            // A printable key first fills the list so the combo box can search its items.
            if (!event->text().isEmpty() && event->text().at(0).isPrint()) DropDownList();
            break;
    }
    QComboBox::keyPressEvent(event);
}

void TDBLookupComboBox::Choose(int index) {
    // Ignored during the box's own list walks and for an index outside keys_.
    if (reading_ || index < 0 || index >= static_cast<int>(keys_.size())) return;
    const rtl::Variant key = keys_[static_cast<std::size_t>(index)];
    bool chosen = false;
    {
        // Keeps Locate's scroll notifications from rebuilding the entries during the choice.
        reading_ = true;
        const auto done = rtl::OnExit([this] { reading_ = false; });
        chosen = GuardedCall([&] {
            // The chosen record becomes the list's current one, as picking it
            // from the list does.
            db::TDataSet* list = ListDataSet();
            const db::TField* key_field = ListKeyField();
            if (list != nullptr && key_field != nullptr)
                list->Locate(key_field->FieldName(), key, 0);
            if (db::TField* target = KeyTarget()) {
                // A refused Edit aborts: key_value_ stays unchanged and chosen false, so OnCloseUp
                // is not called.
                if (!link_.Edit()) throw rtl::EAbort("");
                target->SetAsVariant(key);
            }
            // With no key target the key is kept only here.
            key_value_ = key;
        });
    }
    showing_ = false;
    // ShowKey reads the key back from its field, so the box shows what the field holds after the
    // write.
    ShowKey();
    // OnCloseUp runs only after a choice that went through.
    if (chosen && OnCloseUp) GuardedCall([this] { OnCloseUp(); });
}

}  // namespace ui
