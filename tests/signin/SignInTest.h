#pragma once

#include "common/Fakes.h"
#include "common/ServiceSuite.h"
#include "signin/ULogin.h"
#include "support/uDebugWin.h"
#include "ui/ClickArea.h"
#include "ui/CorviImgButton.h"

#include <QLabel>

#include <QJsonObject>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

// The sign-in window on the offscreen platform against one development service per test
// program, its boxes answered by a fake. Every test starts with a fresh data folder and trace.
class SignInTest : public ServiceSuite {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes setting.ini (nothing for an empty text), makes the window and shows it.
    void open(const QByteArray& settingIni, bool isLogout = false);
    // Clicks a keypad key, or types a text into a box, one key at a time.
    void tap(TCorviImgButtom* key);
    void type(const QString& keys);
    // Runs the window's automatic sign-in tick to its end.
    bool waitForAutoLoginTick();
    QString setting(const QString& key) const;
    QString trace() const;

    FakeMessageBox boxes;
    std::unique_ptr<Tfm_login> form;
    int okCalls = 0;
    int closeCalls = 0;
};
