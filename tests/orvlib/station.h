// A throw-away station folder with the library's state reset for each test.
#pragma once

#include "orvlib_ini.h"
#include "orvlib_logging.h"
#include "orvlib_str.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

// One message box the handler was asked to show, kept in the order asked.
struct CapturedBox {
    TMsgBoxKind kind;
    QString text;
};

// A function-local static shared by every test in the process, which is why SetUp clears it.
inline std::vector<CapturedBox> &CapturedBoxes()
{
    static std::vector<CapturedBox> boxes;
    return boxes;
}

// The answer given to AbortIgnore boxes. SetUp puts it back to Ignore, so a test that changes it
// affects only itself.
inline TMsgBoxResult IgnoreAnswer = TMsgBoxResult::Ignore;

// Records each box, then answers Ok for every kind except AbortIgnore, which gets IgnoreAnswer.
inline TMsgBoxResult CaptureBox(TMsgBoxKind kind, const QString &text)
{
    CapturedBoxes().push_back({kind, text});
    return kind == TMsgBoxKind::AbortIgnore ? IgnoreAnswer : TMsgBoxResult::Ok;
}

class StationTest : public ::testing::Test {
protected:
    // Points the library's paths at a fresh temporary folder and resets its global settings,
    // variables and log, so no test sees another test's state.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        root = dir.path();
        AppPath = root;
        Configpath = root + "/Config";
        QDir().mkpath(Configpath);
        ResetLogForTests();
        SetSettingsLoaded(false);
        SettingsDocument().clear();
        ClearVariables();
        BoolWords() = TBoolWords{};
        ProgrammSettings() = TProgrammSettings{};
        FormatSettings() = TFormatSettings{};
        FormatSettings().ThousandSeparator = QChar();
        ProgramEnding = false;
        CapturedBoxes().clear();
        IgnoreAnswer = TMsgBoxResult::Ignore;
        SetMessageBoxHandler(CaptureBox);
    }
    void TearDown() override
    {
        ResetLogForTests();
        SetMessageBoxHandler(nullptr);
    }

    QString iniPath() const { return Configpath + "/FALKNER.INI"; }
    void writeIni(const QByteArray &text)
    {
        QFile f(iniPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QByteArray readFile(const QString &name) const
    {
        QFile f(name);
        // A missing file reads as empty.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QByteArray iniText() const { return readFile(iniPath()); }

    QTemporaryDir dir;
    QString root;
};
