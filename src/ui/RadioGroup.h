#pragma once

#include <QStringList>
#include <QWidget>

class QButtonGroup;
class QRadioButton;

// A row of options of which one (or none) is chosen, known by its index.
class TRadioGroup : public QWidget {
    Q_OBJECT
public:
    TRadioGroup(const QStringList& items, QWidget* parent = nullptr);

    // -1 while nothing is chosen.
    int ItemIndex() const;
    // An index outside the items chooses nothing.
    void SetItemIndex(int index);
    QRadioButton* Button(int index) const;
    int Count() const;

signals:
    void itemIndexChanged(int index);

private:
    QButtonGroup* FGroup = nullptr;
};
