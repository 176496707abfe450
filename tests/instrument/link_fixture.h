// A fake serial line and a station folder for the GM528 link tests.
#pragma once

#include "gm528_link.h"
#include "orvlib_ini.h"
#include "orvlib_logging.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

class TFakePort : public TGm528Port {
public:
    bool openOk = true;
    int opens = 0;
    QByteArrayList writes;
    // Called after each write, e.g. to answer like a device.
    std::function<void(const QByteArray &)> onWrite;

    bool open() override
    {
        ++opens;
        m_open = openOk;
        return m_open;
    }
    void close() override { m_open = false; }
    bool isOpen() const override { return m_open; }
    bool write(const QByteArray &bytes) override
    {
        if (!m_open) return false;
        writes << bytes;
        if (onWrite) onWrite(bytes);
        return true;
    }
    QByteArray readAll() override
    {
        QByteArray r = m_pending;
        m_pending.clear();
        return r;
    }
    QString errorText() const override { return QStringLiteral("no such port"); }

    void deliver(const QByteArray &bytes)
    {
        m_pending += bytes;
        Q_EMIT dataArrived();
    }
    void pull()
    {
        m_open = false;
        Q_EMIT lost(QStringLiteral("unplugged"));
    }

private:
    bool m_open = false;
    QByteArray m_pending;
};

// Fresh settings in a temporary Config folder for every test.
class StationFixture : public ::testing::Test {
protected:
    // Points AppPath and Configpath at a fresh temporary folder and resets the logging, settings,
    // variables and program-ending globals, so no test sees another's state.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        AppPath = dir.path();
        Configpath = dir.path() + "/Config";
        QDir().mkpath(Configpath);
        ResetLogForTests();
        SetSettingsLoaded(false);
        SettingsDocument().clear();
        ClearVariables();
        ProgrammSettings() = TProgrammSettings{};
        ProgramEnding = false;
    }
    void TearDown() override
    {
        ProgramEnding = false;
        ResetLogForTests();
    }
    // Writes the text as the INI file, then loads it. An ASSERT failure here returns only from
    // this helper, not from the test.
    void writeIni(const QByteArray &text)
    {
        QFile f(Configpath + "/FALKNER.INI");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        f.close();
        ASSERT_TRUE(LoadSettingsFromDisk());
    }
    QString iniValue(const QString &section, const QString &key, bool *found = nullptr)
    {
        return SettingsDocument().value(section, key, found);
    }

    QTemporaryDir dir;
};
