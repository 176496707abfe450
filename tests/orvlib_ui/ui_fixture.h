// Shared set-up of the user interface library tests: a settings file in a
// temporary folder, captured log entries, a way to act on a modal dialog.
#pragma once

#include "orvlib_eingabe.h"
#include "orvlib_ini.h"
#include "orvlib_ui.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <utility>
#include <vector>

struct TLogged {
    QString source;
    QString text;
};
std::vector<TLogged> &LoggedEntries();
void CaptureLog(const QString &source, const QString &text);

// Runs `action` on the input dialog as soon as it is open and shown.
void WhenDialogOpen(std::function<void(TFoEingabe *)> action);

class UiTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Writes settings and re-reads the message window's settings.
    void setMsgSetting(const QString &key, int value);
    QByteArray settingsBytes() const;

    QTemporaryDir configDir;
};
