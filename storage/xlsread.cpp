/*
 * Reads the first worksheet of an .xls file in three stages. Checks in this process first reject
 * missing, oversized, foreign or structurally broken files. A forked child then runs FreeXL and
 * sends its result through a pipe in a private binary form written by TRawWriter. The parent
 * decodes that stream with TRawReader into a compact TWorkbookSheet that keeps only the rows and
 * columns in use. Parent and child share only the pipe and the exit status, and the child is
 * killed after 30 seconds or once it has sent more than 512 MiB.
 */
#include "xlsworkbook.h"

#include "orvlib_str.h"
#include "orvlib_translate.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <freexl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

QString TWorkbookSheet::cell(int row, int column) const
{
    // Both number lists are ascending, so a binary search finds a place. A row or column that was
    // not kept gives an empty text.
    const auto r = std::lower_bound(RowNumbers.begin(), RowNumbers.end(), row);
    const auto c = std::lower_bound(ColumnNumbers.begin(), ColumnNumbers.end(), column);
    if (r == RowNumbers.end() || *r != row || c == ColumnNumbers.end() || *c != column) return QString();
    return Rows.at(int(r - RowNumbers.begin())).at(int(c - ColumnNumbers.begin()));
}

QString WorkbookNumberText(double value)
{
    // Non-finite values get the same fixed words the writer stores for them.
    if (std::isnan(value)) return QStringLiteral("NaN");
    if (std::isinf(value)) return value > 0 ? QStringLiteral("Inf") : QStringLiteral("-Inf");
    return FloatToStrGeneral(value);
}

namespace {

constexpr qint64 kMaxWorkbookSize = qint64(256) * 1024 * 1024;
// Rows in use times columns in use: far beyond any parameter catalogue, well
// below what the window's table can show.
constexpr qint64 kMaxSheetCells = 1000000;

QString FreeXlErrorText(int code)
{
    // Several codes share one text, and any code not listed reads as a damaged workbook.
    switch (code) {
        case FREEXL_FILE_NOT_FOUND:
            return TranslateText(QStringLiteral("Datei kann nicht gelesen werden"));
        case FREEXL_INSUFFICIENT_MEMORY:
            return TranslateText(QStringLiteral("Nicht genug Speicher"));
        case FREEXL_INVALID_CFBF_HEADER:
        case FREEXL_CFBF_INVALID_SIGNATURE:
            return TranslateText(QStringLiteral("Keine Excel-Arbeitsmappe (Excel 97-2003)"));
        case FREEXL_BIFF_WORKBOOK_NOT_FOUND:
            return TranslateText(QStringLiteral("Datei enthält keine Excel-Arbeitsmappe (Excel 97-2003)"));
        case FREEXL_BIFF_ILLEGAL_SHEET_INDEX:
            return TranslateText(QStringLiteral("Arbeitsmappe enthält kein Tabellenblatt"));
        case FREEXL_UNSUPPORTED_CHARSET:
        case FREEXL_INVALID_CHARACTER:
            return TranslateText(QStringLiteral("Zeichensatz der Arbeitsmappe wird nicht unterstützt"));
        default:
            return TranslateText(QStringLiteral("Arbeitsmappe ist beschädigt"));
    }
}

quint32 U32(const QByteArray &b, qint64 at)
{
    const auto *p = reinterpret_cast<const uchar *>(b.constData()) + at;
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

quint16 U16(const QByteArray &b, qint64 at)
{
    const auto *p = reinterpret_cast<const uchar *>(b.constData()) + at;
    return quint16(p[0] | (p[1] << 8));
}

// FreeXL 1.0.6 trusts the name length of directory entries and reads past its
// buffer when a damaged file gives a longer one. The container's allocation
// tables and directory are therefore checked here first: a file that fails is
// damaged and never reaches FreeXL.
bool CompoundFileIsSound(const QByteArray &file)
{
    constexpr quint32 kEnd = 0xFFFFFFFE;
    // The file must hold at least the header sector, the byte-order mark and a mini sector shift
    // of 6, the same values the writer in this program produces.
    if (file.size() < 512 || U16(file, 0x1C) != 0xFFFE || U16(file, 0x20) != 6) return false;
    const int shift = U16(file, 0x1E);
    if (shift != 9 && shift != 12) return false;
    const qint64 sectorSize = qint64(1) << shift;
    // Only whole sectors count, e.g. a 3584-byte file with 512-byte sectors has 6 sectors after
    // the header, numbered 0 to 5.
    const qint64 sectors = (file.size() - sectorSize) / sectorSize;  // after the header sector
    if (sectors <= 0) return false;
    auto sectorAt = [&](quint32 id) { return sectorSize + qint64(id) * sectorSize; };

    // Allocation table sectors: 109 in the header, the rest in the DIFAT chain.
    const quint32 fatSectors = U32(file, 0x2C);
    // A FAT can't need more sectors than the file has; this also bounds the vectors below.
    if (fatSectors == 0 || fatSectors > quint32(sectors)) return false;
    std::vector<quint32> fatIds;
    for (quint32 i = 0; i < fatSectors && i < 109; ++i) fatIds.push_back(U32(file, 0x4C + 4 * i));
    quint32 difat = U32(file, 0x44);
    // The last slot of each DIFAT sector links to the next DIFAT sector, so each one holds one id
    // fewer than its four-byte slots (127 for 512-byte sectors).
    const qint64 perDifat = sectorSize / 4 - 1;
    // k counts the DIFAT sectors visited; more of them than the file has means the chain loops.
    for (quint32 k = 0; fatIds.size() < fatSectors; ++k) {
        if (difat >= quint32(sectors) || k > quint32(sectors)) return false;
        for (qint64 i = 0; i < perDifat && fatIds.size() < fatSectors; ++i)
            fatIds.push_back(U32(file, sectorAt(difat) + 4 * i));
        difat = U32(file, sectorAt(difat) + 4 * perDifat);
    }
    std::vector<quint32> fat;
    fat.reserve(size_t(fatSectors) * size_t(sectorSize / 4));
    for (const quint32 id : fatIds) {
        // Every FAT sector must lie inside the file; its entries then give the next sector of each
        // chain.
        if (id >= quint32(sectors)) return false;
        for (qint64 i = 0; i < sectorSize / 4; ++i) fat.push_back(U32(file, sectorAt(id) + 4 * i));
    }

    // Directory chain: every entry's name fits its 64-byte field.
    quint32 dir = U32(file, 0x30);
    for (qint64 walked = 0; dir != kEnd; ++walked) {
        // walked caps the chain at the sector count, so a cyclic chain fails instead of looping
        // forever. dir is also checked against the FAT size before fat[dir] is followed.
        if (dir >= quint32(sectors) || dir >= fat.size() || walked > sectors) return false;
        for (qint64 e = 0; e < sectorSize / 128; ++e) {
            // Each directory sector holds sectorSize / 128 entries, unused ones included, and each
            // entry keeps its name length at offset 0x40.
            const quint16 nameLength = U16(file, sectorAt(dir) + 128 * e + 0x40);
            if (nameLength > 64 || nameLength % 2) return false;
        }
        dir = fat[dir];
    }
    return true;
}

// ---------------------------------------------------------------- child process

// What the child sends: a status (a FreeXL code or one of ours), then the
// sheet name, then one record per cell that has a value, then the end mark.
constexpr qint32 kNoSheets = 1;
// These status codes share one field with FreeXL's codes, and the parent tests them before it maps
// FreeXL codes to texts.
constexpr qint32 kPassword = 2;
// Each cell record starts with its row, so a row of this value ends the list; real rows stay below
// kMaxRows, and the parent treats a higher row as a damaged stream.
constexpr quint32 kEndOfCells = 0xFFFFFFFF;
constexpr quint32 kMaxRows = 65536;
constexpr quint8 kInt = 1;
constexpr quint8 kDouble = 2;
constexpr quint8 kText = 3;
constexpr int kChildTimeoutMs = 30000;
// Caps the raw stream the parent accepts, at twice the largest file let in.
constexpr qint64 kMaxChildOutput = qint64(512) * 1024 * 1024;

// Appends values in the host's byte order. Reader and writer run in the same program on one
// machine, so both sides use the same order.
class TRawWriter {
public:
    std::string data;
    void put(const void *p, size_t n) { data.append(static_cast<const char *>(p), n); }
    void u8(quint8 v) { put(&v, 1); }
    void u16(quint16 v) { put(&v, 2); }
    void u32(quint32 v) { put(&v, 4); }
    void i32(qint32 v) { put(&v, 4); }
    void f64(double v) { put(&v, 8); }
    void bytes(const char *text)
    {
        const size_t n = text ? std::strlen(text) : 0;
        u32(quint32(n));
        put(text, n);
    }
    // Every cell record is row (4 bytes), column (2) and type (1), followed by the value.
    void cell(unsigned int row, unsigned short column, quint8 type)
    {
        u32(row);
        u16(column);
        u8(type);
    }
};

class TRawReader {
public:
    explicit TRawReader(const QByteArray &data) : m_data(data) {}
    // The flag is sticky: after the first short read, every further get returns a zero value, so
    // the caller can check bad once after a group of reads.
    bool bad = false;
    template <typename T>
    T get()
    {
        T v{};
        if (bad || m_pos + int(sizeof(T)) > m_data.size()) {
            bad = true;
            return v;
        }
        std::memcpy(&v, m_data.constData() + m_pos, sizeof(T));
        m_pos += int(sizeof(T));
        return v;
    }
    quint8 u8() { return get<quint8>(); }
    quint16 u16() { return get<quint16>(); }
    quint32 u32() { return get<quint32>(); }
    qint32 i32() { return get<qint32>(); }
    double f64() { return get<double>(); }
    QByteArray bytes()
    {
        const quint32 n = u32();
        // The length prefix is checked against the bytes left, so a damaged length ends decoding
        // instead of taking a wrong slice.
        if (bad || n > quint32(m_data.size() - m_pos)) {
            bad = true;
            return QByteArray();
        }
        const QByteArray out = m_data.mid(m_pos, int(n));
        m_pos += int(n);
        return out;
    }

private:
    const QByteArray &m_data;
    int m_pos = 0;
};

// Runs in the child: plain C calls only, no Qt.
std::string ReadWithFreeXl(const char *path)
{
    TRawWriter out;
    const void *handle = nullptr;
    int rc = freexl_open(path, &handle);
    unsigned int value = 0;
    if (rc == FREEXL_OK && freexl_get_info(handle, FREEXL_BIFF_PASSWORD, &value) == FREEXL_OK &&
        value == FREEXL_BIFF_OBFUSCATED)
        rc = kPassword;
    if (rc == FREEXL_OK &&
        (freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &value) != FREEXL_OK || value == 0))
        rc = kNoSheets;
    if (rc == FREEXL_OK) rc = freexl_select_active_worksheet(handle, 0);
    unsigned int rows = 0;
    unsigned short columns = 0;
    if (rc == FREEXL_OK) rc = freexl_worksheet_dimensions(handle, &rows, &columns);
    // The status goes out even on failure, so a child that ends normally always sends at least
    // these four bytes.
    out.i32(rc);
    if (rc == FREEXL_OK) {
        const char *name = nullptr;
        if (freexl_get_worksheet_name(handle, 0, &name) != FREEXL_OK) name = nullptr;
        out.bytes(name);
        for (unsigned int r = 0; r < rows && r < kMaxRows; ++r) {
            for (unsigned short c = 0; c < columns; ++c) {
                FreeXL_CellValue cell;
                // A cell FreeXL can't read is left out rather than failing the sheet; empty cells
                // and other kinds are not sent either.
                if (freexl_get_cell_value(handle, r, c, &cell) != FREEXL_OK) continue;
                switch (cell.type) {
                    case FREEXL_CELL_INT:
                        out.cell(r, c, kInt);
                        out.i32(cell.value.int_value);
                        break;
                    case FREEXL_CELL_DOUBLE:
                        out.cell(r, c, kDouble);
                        out.f64(cell.value.double_value);
                        break;
                    case FREEXL_CELL_TEXT:
                    case FREEXL_CELL_SST_TEXT:
                    // Dates and times are taken from FreeXL's text value and passed on unchanged.
                    case FREEXL_CELL_DATE:
                    case FREEXL_CELL_DATETIME:
                    case FREEXL_CELL_TIME:
                        out.cell(r, c, kText);
                        out.bytes(cell.value.text_value);
                        break;
                    default:
                        break;
                }
            }
        }
        out.u32(kEndOfCells);
    }
    if (handle) freexl_close(handle);
    return out.data;
}

[[noreturn]] void ChildMain(int fd, const char *path)
{
    // A fault inside FreeXL ends only this process; its reports stay out of
    // the program's output.
    const int devNull = ::open("/dev/null", O_WRONLY);
    if (devNull >= 0) ::dup2(devNull, STDERR_FILENO);
    // Handlers inherited from the program are dropped for these signals, so a fault takes the
    // default action in the child.
    for (const int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::signal(sig, SIG_DFL);
    const std::string data = ReadWithFreeXl(path);
    size_t done = 0;
    // Writes can be partial, so this loops until everything is sent and retries after an
    // interruption. A failed write exits with 2, which the parent reports as damage.
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // _exit skips the exit handlers and stdio buffers copied from the parent.
        if (n <= 0) ::_exit(2);
        done += size_t(n);
    }
    ::_exit(0);
}

// Empty on success, else the error text.
QString ReadInChild(const QByteArray &path, QByteArray &raw)
{
    const QString unreadable = TranslateText(QStringLiteral("Datei kann nicht gelesen werden"));
    int fds[2];
    // O_CLOEXEC keeps the pipe out of any program started later from this process.
    if (::pipe2(fds, O_CLOEXEC) != 0) return unreadable;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return unreadable;
    }
    if (pid == 0) {
        ::close(fds[0]);
        ChildMain(fds[1], path.constData());
    }
    ::close(fds[1]);

    bool timedOut = false;
    bool tooLarge = false;
    QElapsedTimer clock;
    clock.start();
    std::vector<char> buffer(65536);
    for (;;) {
        // The 30 s deadline counts from the fork, not per read, so a child that trickles data
        // still ends in time.
        const qint64 left = kChildTimeoutMs - clock.elapsed();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, int(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            timedOut = ready == 0;
            break;
        }
        const ssize_t n = ::read(fds[0], buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        // End of data means the child has exited or closed its end, because the parent's copy of
        // the write end is already closed.
        if (n <= 0) break;
        raw.append(buffer.data(), int(n));
        if (raw.size() > kMaxChildOutput) {
            tooLarge = true;
            break;
        }
    }
    ::close(fds[0]);
    // Only a child that may still be running is killed; either way waitpid reaps it, so no zombie
    // stays behind.
    if (timedOut || tooLarge) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const QString damaged = TranslateText(QStringLiteral("Arbeitsmappe ist beschädigt"));
    if (timedOut)
        return damaged + QStringLiteral(" (") + TranslateText(QStringLiteral("Zeitüberschreitung")) + ')';
    if (tooLarge) return TranslateText(QStringLiteral("Arbeitsmappe ist zu groß"));
    // A crash (an end by a signal) or a non-zero exit, such as 2 after a failed write, counts as a
    // damaged workbook.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return damaged;
    return QString();
}

}  // namespace

bool ReadFirstWorksheet(const QString &fileName, TWorkbookSheet &sheet, QString *error)
{
    // Resets the sheet first, so every failure path leaves it empty.
    sheet = TWorkbookSheet();
    auto failWith = [&](const QString &text) {
        if (error) *error = text + QStringLiteral(": ") + fileName;
        return false;
    };
    const QFileInfo info(fileName);
    if (!info.exists()) return failWith(TranslateText(QStringLiteral("Datei nicht gefunden")));
    if (!info.isFile()) return failWith(TranslateText(QStringLiteral("Keine Datei")));

    {
        // FreeXL reports a short or foreign file as a read error; tell the operator what it is.
        QFile file(fileName);
        // This block ends before the child is forked, so the file's bytes are released first.
        if (!file.open(QIODevice::ReadOnly))
            return failWith(TranslateText(QStringLiteral("Datei kann nicht gelesen werden")));
        if (file.size() > kMaxWorkbookSize)
            return failWith(TranslateText(QStringLiteral("Datei ist zu groß für eine Arbeitsmappe")));
        const QByteArray data = file.readAll();
        if (!data.startsWith(QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)))
            return failWith(TranslateText(QStringLiteral("Keine Excel-Arbeitsmappe (Excel 97-2003)")));
        if (!CompoundFileIsSound(data))
            return failWith(TranslateText(QStringLiteral("Arbeitsmappe ist beschädigt")));
    }

    // FreeXL runs in a child process: FreeXL 1.0.6 crashes on some damaged
    // files, and a damaged workbook must cost an error text, not the program.
    QByteArray raw;
    // encodeName gives the path in the file system's 8-bit encoding for the plain C call in the
    // child.
    const QString failure = ReadInChild(QFile::encodeName(fileName), raw);
    if (!failure.isEmpty()) return failWith(failure);

    TRawReader in(raw);
    const qint32 rc = in.i32();
    // Fewer than four bytes means the child exited with 0 but sent no status.
    if (in.bad) return failWith(TranslateText(QStringLiteral("Arbeitsmappe ist beschädigt")));
    if (rc == kNoSheets)
        return failWith(TranslateText(QStringLiteral("Arbeitsmappe enthält kein Tabellenblatt")));
    if (rc == kPassword) return failWith(TranslateText(QStringLiteral("Arbeitsmappe ist kennwortgeschützt")));
    if (rc != FREEXL_OK) return failWith(FreeXlErrorText(rc));
    const QString name = QString::fromUtf8(in.bytes());

    // Cells arrive sparse, so a sheet that claims a large area but uses little
    // of it costs only what it holds.
    struct Cell {
        quint32 row;
        quint16 column;
        QString text;
    };
    std::vector<Cell> used;
    int usedRows = 0;
    int usedColumns = 0;
    for (;;) {
        const quint32 row = in.u32();
        // A truncated stream without the end mark also stops here, with bad set.
        if (in.bad || row == kEndOfCells) break;
        const quint16 column = in.u16();
        const quint8 type = in.u8();
        QString text;
        if (type == kInt)
            text = QString::number(in.i32());
        else if (type == kDouble)
            text = WorkbookNumberText(in.f64());
        else
            text = QString::fromUtf8(in.bytes());
        // The row is checked after the value is read, so a short value and an impossible row both
        // count as damage.
        if (in.bad || row >= kMaxRows) {
            in.bad = true;
            break;
        }
        // Empty cells don't count toward the extent, so they can't keep a row or column alive.
        if (text.isEmpty()) continue;
        usedRows = qMax(usedRows, int(row) + 1);
        usedColumns = qMax(usedColumns, int(column) + 1);
        used.push_back(Cell{row, column, std::move(text)});
    }
    if (in.bad) return failWith(TranslateText(QStringLiteral("Arbeitsmappe ist beschädigt")));

    // Only the rows and columns in use, the first row always (the headings).
    std::vector<int> rowAt(size_t(usedRows), -1), columnAt(size_t(usedColumns), -1);  // >= 0: in use
    if (usedRows > 0) rowAt[0] = 0;
    // In-use rows and columns are first marked with 0, and each mark is then replaced by its index
    // among the kept ones. For example, cells at (0,0), (9,3) and (9,200) give RowNumbers 0, 9,
    // ColumnNumbers 0, 3, 200 and a 2 x 3 Rows grid.
    for (const Cell &cell : used) rowAt[cell.row] = columnAt[cell.column] = 0;
    for (int r = 0; r < usedRows; ++r)
        if (rowAt[size_t(r)] >= 0) {
            rowAt[size_t(r)] = sheet.RowNumbers.size();
            sheet.RowNumbers << r;
        }
    for (int c = 0; c < usedColumns; ++c)
        if (columnAt[size_t(c)] >= 0) {
            columnAt[size_t(c)] = sheet.ColumnNumbers.size();
            sheet.ColumnNumbers << c;
        }
    // The limit applies to kept rows times kept columns, not to the area the sheet claims.
    if (qint64(sheet.RowNumbers.size()) * sheet.ColumnNumbers.size() > kMaxSheetCells) {
        sheet = TWorkbookSheet();
        return failWith(TranslateText(QStringLiteral("Arbeitsmappe ist zu groß")));
    }
    sheet.Name = name;
    sheet.Rows.resize(sheet.RowNumbers.size());
    for (QStringList &row : sheet.Rows) {
        row.reserve(sheet.ColumnNumbers.size());
        for (int c = 0; c < sheet.ColumnNumbers.size(); ++c) row.append(QString());
    }
    for (Cell &cell : used)
        sheet.Rows[rowAt[cell.row]][columnAt[cell.column]] = std::move(cell.text);
    return true;
}
