/*
 * Deletes files with repeated, reported attempts, copies files while expanding SZDD-compressed
 * sources, and writes whole files through a temporary file and a rename. Path tokens in names are
 * resolved with ExpandPathMacros before any file is touched. Operator notices pass through one
 * replaceable handler and otherwise end in the log and the library message box. Copying and
 * expanding both work on the complete file in memory, and CopyFileExpanded hands its result to
 * WriteFileAtomic, so the destination holds either its old content or the whole new one.
 */
#include "orvlib_fil.h"

#include "orvlib_ini.h"
#include "orvlib_logging.h"
#include "orvlib_str.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {
// The eight-byte signature an SZDD file starts with; CopyFileExpanded compares the file's first
// eight bytes with it, and ExpandSzdd checks it again.
const char kSzddMagic[8] = {'S', 'Z', 'D', 'D', char(0x88), char(0xF0), 0x27, 0x33};

TNoticeHandler &NoticeHandler()
{
    // A function-local static, created on first use and empty until SetNoticeHandler stores a
    // handler.
    static TNoticeHandler handler;
    return handler;
}

// Windows-style attribute bits of a file, as the notices show them; all bits set
// when the file cannot be read, like the system's "invalid attributes" value.
quint16 FileAttributes(const QString &name)
{
    const QFileInfo fi(name);
    // A name that does not exist gives 0xFFFF; for an existing, writable ordinary file named
    // ".cfg" the bits add up to 0x0002 | 0x0020 = 0x0022.
    if (!fi.exists()) return 0xFFFF;
    quint16 attrs = 0;
    if (!fi.isWritable()) attrs |= 0x0001;               // read-only
    if (fi.fileName().startsWith('.')) attrs |= 0x0002;  // hidden
    if (fi.isDir())
        attrs |= 0x0010;
    else
        attrs |= 0x0020;  // archive: set on every ordinary file
    return attrs;
}

// Clears read-only, hidden and system: here that means making the file writable.
void ClearBlockingAttributes(const QString &name)
{
    // Adds owner and user write permission to whatever permissions the file has and changes
    // nothing else, so the hidden bit, which comes from a leading dot, stays set.
    QFile::setPermissions(name, QFile::permissions(name) | QFileDevice::WriteOwner | QFileDevice::WriteUser);
}
}  // namespace

void SetNoticeHandler(TNoticeHandler handler)
{
    NoticeHandler() = std::move(handler);
}

void ShowFileNotice(const QString &text)
{
    const QString caption = QStringLiteral("Hinweis");
    // A handler that is set receives the text with its <BR> tags as they are, and nothing is
    // logged.
    if (NoticeHandler()) {
        NoticeHandler()(caption, text);
        return;
    }
    Log(QStringLiteral("DLG"), caption + QLatin1Char(' ') + text);
    QString plain = text;
    // The message box gets plain text, so each <BR>, in any letter case, becomes a line break.
    plain.replace(QStringLiteral("<BR>"), QStringLiteral("\n"), Qt::CaseInsensitive);
    ShowLibraryMessage(TMsgBoxKind::Information, plain);
}

bool ForceDeleteFile(const QString &name)
{
    const QString file = ExpandPathMacros(name);
    // Three removal attempts in all, and each failure shows a notice before the next step, so the
    // operator can see up to three notices for one file.
    if (QFile::remove(file)) return true;

    const quint16 attrs = FileAttributes(file);
    ShowFileNotice(file + QStringLiteral("<BR>konnte nicht gelöscht werden:(V1)<BR>Attributs: ") +
                   BitText16(attrs));
    ClearBlockingAttributes(file);
    // The second notice shows the first reading with read-only, hidden and system masked out
    // rather than reading the attributes again; 0x0023 is shown as 0x0020.
    const quint16 cleared = attrs & ~quint16(0x0007);
    if (QFile::remove(file)) return true;

    ShowFileNotice(file + QStringLiteral("<BR>konnte nicht gelöscht werden(V2):<BR>Attributs: ") +
                   BitText16(cleared));
    // Last attempt: the file may have been released by its holder meanwhile.
    if (QFile::remove(file)) return true;

    ShowFileNotice(file + QStringLiteral("<BR>konnte nicht gelöscht werden(V3)"));
    return false;
}

bool ExpandSzdd(const QByteArray &data, QByteArray &out)
{
    // Needs at least the 14-byte header: the signature, the byte 'A' at offset 8, and a
    // little-endian output length at offsets 10 to 13. Byte 9 is not read.
    if (data.size() < 14 || std::memcmp(data.constData(), kSzddMagic, 8) != 0 || data[8] != 'A') return false;
    const auto *p = reinterpret_cast<const unsigned char *>(data.constData());
    const quint32 length = quint32(p[10]) | quint32(p[11]) << 8 | quint32(p[12]) << 16 | quint32(p[13]) << 24;

    // LZSS with a 4096-byte window of blanks, writing from position 4096 - 16.
    unsigned char window[4096];
    std::memset(window, ' ', sizeof window);
    // Literal bytes and copied bytes both go into the window, so later back-references can reach
    // either.
    unsigned pos = 4096 - 16;
    QByteArray result;
    // The header's length is only a claim: one input byte yields at most 9 output bytes.
    result.reserve(int(qMin<quint64>(length, quint64(data.size()) * 9)));
    int i = 14;
    const int n = data.size();
    while (i < n && quint32(result.size()) < length) {
        // Each control byte covers up to eight items, lowest bit first: a set bit means one
        // literal byte, a clear bit a two-byte back-reference.
        const unsigned control = p[i++];
        for (int bit = 0; bit < 8 && i < n && quint32(result.size()) < length; ++bit) {
            if (control & (1u << bit)) {
                const unsigned char c = p[i++];
                result.append(char(c));
                window[pos] = c;
                pos = (pos + 1) & 4095;
            } else {
                // A back-reference cut off at the end of the input makes the whole data count as
                // damaged.
                if (i + 1 >= n) return false;
                // The reference holds a twelve-bit window position and a length of 3 to 18; the
                // bytes 0x10 0x23 give offset 0x210 = 528 and count 3 + 3 = 6.
                const unsigned offset = p[i] | ((p[i + 1] & 0xF0u) << 4);
                const unsigned count = (p[i + 1] & 0x0Fu) + 3;
                i += 2;
                // Copying one byte at a time lets a reference overlap the bytes it is writing,
                // which repeats a short run.
                for (unsigned k = 0; k < count; ++k) {
                    const unsigned char c = window[(offset + k) & 4095];
                    result.append(char(c));
                    window[pos] = c;
                    pos = (pos + 1) & 4095;
                }
            }
        }
    }
    // Input that ends before the claimed length is reached is rejected. A final reference can run
    // past the length, and truncate removes that surplus.
    if (quint32(result.size()) < length) return false;
    result.truncate(int(length));
    out = result;
    return true;
}

bool CopyFileExpanded(const QString &source, const QString &destination)
{
    QFile in(ExpandPathMacros(source));
    if (!in.open(QIODevice::ReadOnly)) return false;
    QByteArray data = in.readAll();
    if (in.error() != QFileDevice::NoError) return false;
    in.close();
    // Only files that start with the full signature are expanded; every other file is copied
    // unchanged.
    if (data.startsWith(QByteArray(kSzddMagic, sizeof kSzddMagic))) {
        QByteArray expanded;
        if (!ExpandSzdd(data, expanded)) return false;  // damaged: never copied as if it were plain
        data = expanded;
    }
    return WriteFileAtomic(ExpandPathMacros(destination), data);
}

bool WriteFileAtomicNoFollow(const QString &fileName, const QByteArray &data, QString *error)
{
    const QFileInfo info(fileName);
    // The temporary file lies in the target's own folder and is hidden by a leading dot, because
    // rename(2) replaces atomically only within one file system.
    QTemporaryFile tmp(info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX"));
    const auto fail = [&](const QString &why) {
        if (error) *error = why;
        return false;
    };
    if (!tmp.open()) return fail(tmp.errorString());
    // fsync makes the data durable before the rename makes it visible under the real name.
    if (tmp.write(data) != data.size() || !tmp.flush() || ::fsync(tmp.handle()) != 0) return fail(tmp.errorString());
    // Sets rw-r--r-- on the temporary file itself, whatever permissions the process's umask gave
    // it.
    tmp.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    // rename(2) replaces the directory entry itself, a link included.
    if (::rename(QFile::encodeName(tmp.fileName()).constData(), QFile::encodeName(fileName).constData()) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    // Up to here QTemporaryFile removes its file on every failure path. After the rename that name
    // is gone, so removal is switched off.
    tmp.setAutoRemove(false);
    return true;
}

bool WriteFileAtomic(const QString &fileName, const QByteArray &data, QString *error)
{
    // QSaveFile writes to a temporary file, and only commit() puts it in place of fileName. On any
    // failure, cancelWriting() discards the partial file and the old one stays.
    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !f.commit()) {
        if (error) *error = f.errorString();
        f.cancelWriting();
        return false;
    }
    return true;
}
