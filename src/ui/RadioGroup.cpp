/*
 * Lays out one radio button per text in a row packed to the left and gives each its list position
 * as id in an exclusive QButtonGroup. Reading, choosing and finding a button go through that id,
 * so no second copy of the choice has to be kept in step.
 */
#include "ui/RadioGroup.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QRadioButton>

TRadioGroup::TRadioGroup(const QStringList& items, QWidget* parent) : QWidget(parent) {
    FGroup = new QButtonGroup(this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    for (int i = 0; i < items.size(); ++i) {
        auto* b = new QRadioButton(items[i], this);
        b->setCursor(Qt::PointingHandCursor);
        FGroup->addButton(b, i);
        row->addWidget(b);
    }
    row->addStretch(1);
    // idClicked follows clicks, not setChecked, so SetItemIndex does not raise itemIndexChanged.
    connect(FGroup, &QButtonGroup::idClicked, this, &TRadioGroup::itemIndexChanged);
}

int TRadioGroup::ItemIndex() const {
    return FGroup->checkedId();
}

void TRadioGroup::SetItemIndex(int index) {
    if (QAbstractButton* b = FGroup->button(index)) {
        b->setChecked(true);
        return;
    }
    // An exclusive group keeps one button checked; clearing needs it off for a moment.
    FGroup->setExclusive(false);
    for (QAbstractButton* b : FGroup->buttons())
        b->setChecked(false);
    FGroup->setExclusive(true);
}

// Null for an index outside the items.
QRadioButton* TRadioGroup::Button(int index) const {
    return qobject_cast<QRadioButton*>(FGroup->button(index));
}

int TRadioGroup::Count() const {
    return FGroup->buttons().size();
}
