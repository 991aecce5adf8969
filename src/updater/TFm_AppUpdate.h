#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class TRelvane;

// Relvane's only window, "Velbrook Relvane": shown while an installer is downloaded (the
// program runs meanwhile); the bar follows the received bytes.
class TFm_AppUpdate : public QWidget {
    Q_OBJECT
public:
    explicit TFm_AppUpdate(TRelvane* relvane, QWidget* parent = nullptr);

    QLabel* Lb_Request;
    QProgressBar* ProgressBar;

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool activated = false;
};
