// A small file system of its own (tmpfs) at a folder, for tests of a full disk.
// Mounting needs root; where it fails the test is skipped with the reason.
#pragma once

#include <QFile>
#include <QString>

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <string>

class TSmallDisk {
public:
    TSmallDisk(const QString &folder, const char *size) : m_folder(folder)
    {
        const std::string options = std::string("size=") + size;
        if (mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, options.c_str()) == 0)
            m_mounted = true;
        else
            m_why = std::string("no tmpfs may be mounted here (needs root): ") + strerror(errno);
    }
    ~TSmallDisk()
    {
        if (m_mounted) umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
    }
    TSmallDisk(const TSmallDisk &) = delete;
    TSmallDisk &operator=(const TSmallDisk &) = delete;

    bool mounted() const { return m_mounted; }
    const std::string &why() const { return m_why; }

private:
    QString m_folder;
    bool m_mounted = false;
    std::string m_why;
};
