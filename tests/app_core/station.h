// A throw-away station folder: settings file, data folder and application
// folder in a temporary directory, with the library's settings state reset.
#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "orvlib_ini.h"
#include "orvlib_logging.h"
#include "orvlib_str.h"

class TracerStation : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        root = dir.path();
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
    }
    void TearDown() override
    {
        SetSettingsLoaded(false);
        SettingsDocument().clear();
        ResetLogForTests();
    }

    QString iniPath() const { return Configpath + "/FALKNER.INI"; }
    void writeIni(const QByteArray &text)
    {
        QFile f(iniPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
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
