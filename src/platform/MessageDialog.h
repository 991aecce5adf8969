#pragma once

#include <QDialog>
#include <QPointer>

class QFontMetrics;
class QLabel;
class QPushButton;

// One message box of the program: the whole text (wrapped where it is long, the box as large as
// the text needs within the screen), OK or OK and Cancel, in front of the window it concerns and
// of every other window of the program, also without a window manager, with the keyboard.
class MessageDialog : public QDialog {
    Q_OBJECT
public:
    // owned: the box belongs to the program's window it concerns; unowned boxes stand alone,
    // centred on the screen.
    MessageDialog(const QString& caption, const QString& text, bool okCancel, bool topMost,
                  bool owned = true);
    ~MessageDialog() override;

    QLabel* label() const { return FLabel; }
    QPushButton* okButton() const { return FOk; }
    QPushButton* cancelButton() const { return FCancel; }

    // A notice that states a changing count shows the new one in place.
    void SetText(const QString& text);

    // Line ends as the label shows them (CR LF, CR and LF all break a line).
    static QString DisplayText(const QString& text);
    // The text with each of its too long lines broken after its sentences, for a box that wraps
    // at width; unchanged when that would make too many lines.
    static QString SentenceLines(const QString& text, const QFontMetrics& metrics, int width);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fitText();
    void placeOverConcerned();

    QLabel* FLabel;
    QPushButton* FOk;
    QPushButton* FCancel = nullptr;
    QPointer<QWidget> FConcerned;
};
