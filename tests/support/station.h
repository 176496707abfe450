// A throw-away station folder (settings, data and application folder in a
// temporary directory) with the environment library's state reset for each
// test. Message boxes of the library are captured, not shown.
#pragma once

#include "orvlib_ini.h"
#include "orvlib_logging.h"
#include "orvlib_str.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

// One message box the library asked to show, kept so that a test can check its kind and text
// afterwards.
struct CapturedBox {
    TMsgBoxKind kind;
    QString text;
};

inline std::vector<CapturedBox> &CapturedBoxes()
{
    // A function-local static, so the list exists on first use; SetUp clears it, so it holds only
    // the boxes of the running test.
    static std::vector<CapturedBox> boxes;
    return boxes;
}

// The answer CaptureBox gives to abort-or-ignore boxes; a test may change it before the code under
// test runs, and SetUp sets it back to Ignore.
inline TMsgBoxResult IgnoreAnswer = TMsgBoxResult::Ignore;

inline TMsgBoxResult CaptureBox(TMsgBoxKind kind, const QString &text)
{
    CapturedBoxes().push_back({kind, text});
    // Every other kind of box is answered with Ok.
    return kind == TMsgBoxKind::AbortIgnore ? IgnoreAnswer : TMsgBoxResult::Ok;
}

class StationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        root = dir.path();
        // The library's folder variables point into the temporary folder, so the settings and data
        // files the code under test writes land there and go away with it.
        AppPath = root;
        Configpath = root + "/Config";
        Datapath = root + "/Daten";
        QDir().mkpath(Configpath);
        QDir().mkpath(Datapath);
        ResetLogForTests();
        SetSettingsLoaded(false);
        SettingsDocument().clear();
        ClearVariables();
        BoolWords() = TBoolWords{};
        ProgrammSettings() = TProgrammSettings{};
        FormatSettings() = TFormatSettings{};
        ProgramEnding = false;
        CapturedBoxes().clear();
        IgnoreAnswer = TMsgBoxResult::Ignore;
        SetMessageBoxHandler(CaptureBox);
    }
    void TearDown() override
    {
        SetSettingsLoaded(false);
        SettingsDocument().clear();
        ResetLogForTests();
        // Drops the handler so that CaptureBox stops being called once the fixture is gone.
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
        // A missing or unreadable file reads as empty bytes.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QByteArray iniText() const { return readFile(iniPath()); }
    // The file as a fresh reader sees it.
    TIniDocument savedIni() const
    {
        TIniDocument doc;
        doc.load(iniPath());
        return doc;
    }

    QTemporaryDir dir;
    QString root;
};
