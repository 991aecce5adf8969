#pragma once

#include "ui/WindowDrag.h"

#include "shared/TShop.h"

#include <QWidget>

#include <functional>

class QLabel;
class TClickArea;

// The waiting-orders widget: a small borderless window above the others with the number of
// open orders. The number opens the shop's order list in the order browser, the gear the
// settings window; the logo and the bottom band drag it, and its place is kept in config.ini.
class Tfm_wait : public QWidget {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(QObject* Sender)>;

    static constexpr int kWidth = 130;
    static constexpr int kHeight = 152;

    explicit Tfm_wait(QWidget* parent = nullptr);

    TShop SInfo;
    TNotifyEvent FFormClose;
    TNotifyEvent FLogout;
    TNotifyEvent FChangeSet;

    QLabel* bg = nullptr;
    QWidget* img_logo = nullptr;
    TClickArea* btn_exit = nullptr;
    QLabel* lb_cnt = nullptr;
    // The printer's state under the count: red when it holds receipts, amber as a warning.
    QLabel* lb_printer = nullptr;
    QWidget* Image1 = nullptr;
    TClickArea* img_setting = nullptr;

    void FormCreate();
    void FormShow();
    void FormActivate();
    void btn_exitClick();
    void img_settingClick();
    void lb_cntClick();
    // Writes Top, then Left, of the window to config.ini; false when a write failed.
    bool StorePosition();
    // The store login address for the account kind of SInfo.
    QString StoreLoginAddress() const;
    // The order browser in the data folder.
    static QString OrderBrowserFile();
    // Where a window wanted at wanted goes: there when it meets one of the screens, else
    // wholly inside the nearest one.
    static QRect PlaceOnScreen(const QRect& wanted, const QList<QRect>& screens);
    bool StaysOnTop() const;
    // Empty text hides the line.
    void ShowPrinterLine(const QString& text, bool alarm);
    // Switches the stay-on-top band without hiding the window.
    void SetStaysOnTop(bool on);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool FPlaced = false;
    // The logo and the bottom band move the widget. A system move runs in the window
    // manager; its end shows as the last move event.
    TWindowDrag FDrag{this, false};
    class QTimer* FMoveSettled = nullptr;
};
