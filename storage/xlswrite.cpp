// BIFF8 workbook stream in a compound-file (CFB version 3) container.
#include "xlsworkbook.h"

#include "orvlib_fil.h"
#include "orvlib_translate.h"

#include <QHash>

#include <cmath>
#include <cstring>
#include <vector>

// ---------------------------------------------------------------- table

bool TWorkbookTable::setText(int row, int column, const QString &text, bool bold)
{
    // Replaces the whole cell, bold flag included, and resets the number so cell() never shows a
    // stale value.
    if (row < 0 || row >= MaxRows || column < 0 || column >= MaxColumns) return false;
    TWorkbookCell &cell = m_cells[{row, column}];
    cell.kind = TWorkbookCell::Text;
    cell.text = text;
    cell.number = 0;
    cell.bold = bold;
    return true;
}

bool TWorkbookTable::setNumber(int row, int column, double value, bool bold)
{
    if (row < 0 || row >= MaxRows || column < 0 || column >= MaxColumns) return false;
    TWorkbookCell &cell = m_cells[{row, column}];
    cell.kind = TWorkbookCell::Number;
    cell.text.clear();
    cell.number = value;
    cell.bold = bold;
    return true;
}

bool TWorkbookTable::setBold(int row, int column, bool bold)
{
    if (row < 0 || row >= MaxRows || column < 0 || column >= MaxColumns) return false;
    // A place not set yet becomes an empty cell that is only bold; the writer stores such a cell
    // as a blank.
    m_cells[{row, column}].bold = bold;
    return true;
}

TWorkbookCell TWorkbookTable::cell(int row, int column) const
{
    const auto it = m_cells.find({row, column});
    return it == m_cells.end() ? TWorkbookCell() : it->second;
}

int TWorkbookTable::rowCount() const
{
    // The map orders keys by row first, so the last key holds the highest row; columnCount has to
    // scan every entry instead.
    return m_cells.empty() ? 0 : m_cells.rbegin()->first.first + 1;
}

int TWorkbookTable::columnCount() const
{
    int n = 0;
    for (const auto &entry : m_cells) n = std::max(n, entry.first.second + 1);
    return n;
}

namespace {

// ---------------------------------------------------------------- byte helpers

void Put8(QByteArray &b, unsigned v)
{
    // All numbers in the file are little-endian, so these helpers write the low byte first.
    b.append(char(v & 0xFF));
}
void Put16(QByteArray &b, unsigned v)
{
    Put8(b, v);
    Put8(b, v >> 8);
}
void Put32(QByteArray &b, quint32 v)
{
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
void PutDouble(QByteArray &b, double v)
{
    quint64 bits;
    // Writes the IEEE bits with the low 32 bits first.
    std::memcpy(&bits, &v, sizeof bits);
    Put32(b, quint32(bits));
    Put32(b, quint32(bits >> 32));
}
void Patch32(QByteArray &b, int at, quint32 v)
{
    // Overwrites four bytes in place, for a value known only after later records are built.
    for (int i = 0; i < 4; ++i) b[at + i] = char((v >> (8 * i)) & 0xFF);
}

// ---------------------------------------------------------------- BIFF8 records

constexpr int kMaxRecordData = 8224;

enum : unsigned {
    kBof = 0x0809,
    kEof = 0x000A,
    kCodepage = 0x0042,
    kWindow1 = 0x003D,
    kDateMode = 0x0022,
    kFont = 0x0031,
    kXf = 0x00E0,
    kStyle = 0x0293,
    kBoundSheet = 0x0085,
    kSst = 0x00FC,
    kContinue = 0x003C,
    kExtSst = 0x00FF,
    kDimensions = 0x0200,
    kWindow2 = 0x023E,
    kLabelSst = 0x00FD,
    kNumber = 0x0203,
    kBlank = 0x0201,
};

// The cell formats the writer uses: 15 style formats, then the plain and the bold cell format.
constexpr unsigned kXfPlain = 15;
// Cell format 16 uses font 5, which is the fifth FONT record and the bold one.
constexpr unsigned kXfBold = 16;

void Record(QByteArray &stream, unsigned type, const QByteArray &data)
{
    // Every record is a two-byte type, a two-byte length and then the data, so positions inside a
    // record add 4 for this header.
    Put16(stream, type);
    Put16(stream, unsigned(data.size()));
    stream.append(data);
}

QByteArray BofData(unsigned substreamType)
{
    QByteArray d;
    Put16(d, 0x0600);  // BIFF8
    Put16(d, substreamType);
    Put16(d, 0x0DBB);  // build
    Put16(d, 0x07CC);  // year
    Put32(d, 0);       // file history
    Put32(d, 0x0006);  // lowest version that can read the file
    return d;
}

QByteArray FontData(bool bold)
{
    QByteArray d;
    Put16(d, 200);     // 10 pt in twips
    Put16(d, 0);       // no italic, strike-out ...
    Put16(d, 0x7FFF);  // automatic colour
    Put16(d, bold ? 700 : 400);
    Put16(d, 0);  // no super/subscript
    Put8(d, 0);   // no underline
    Put8(d, 0);   // family
    Put8(d, 0);   // character set
    Put8(d, 0);
    const QByteArray name("Arial");
    Put8(d, unsigned(name.size()));
    Put8(d, 0);  // 8-bit characters
    d.append(name);
    return d;
}

QByteArray XfData(unsigned font, bool style)
{
    QByteArray d;
    Put16(d, font);
    Put16(d, 0);  // "General" number format
    // Locked; a style format has no parent (0xFFF), a cell format has style 0.
    Put16(d, style ? 0xFFF5 : 0x0001);
    Put8(d, 0x20);                 // bottom aligned
    Put8(d, 0);                    // no rotation
    Put8(d, 0);                    // no indent
    Put8(d, style ? 0xF4 : 0xF8);  // which attribute groups the format sets
    Put32(d, 0);                   // no borders
    Put32(d, 0);
    Put16(d, 0x20C0);  // default pattern colours
    return d;
}

// Cell texts go into the shared string table; a string may run on in a
// CONTINUE record, which then starts with the string's option byte again.
struct TSstBuilder {
    QByteArray records;                                     // SST + CONTINUE records, complete
    std::vector<std::pair<quint32, quint16>> bucketStarts;  // for EXTSST: stream offset, offset in record

    // totalRefs counts every text cell, while strings holds each text once. streamOffset is where
    // the SST record starts in the workbook stream, which the absolute offsets in bucketStarts
    // need.
    void build(const QVector<QString> &strings, quint32 totalRefs, quint32 streamOffset, int bucketSize)
    {
        QByteArray rec;
        Put32(rec, totalRefs);
        Put32(rec, quint32(strings.size()));
        bool first = true;
        auto flush = [&]() {
            Record(records, first ? kSst : kContinue, rec);
            first = false;
            rec.clear();
        };
        for (int s = 0; s < strings.size(); ++s) {
            const QString &text = strings.at(s);
            const int n = text.size();
            // The header never splits from the first character; a text that
            // fits into a record of its own is not split at all (some readers
            // cope with a split text, but not with one spread over three records).
            const int needed = 3 + (n > 0 ? 2 : 0);
            // Example: with 8000 bytes already in the record, a 200-character text (whole 403)
            // moves to a new CONTINUE record. A 5000-character text (whole 10003) can't fit
            // anywhere whole, so it stays and is split where the record ends.
            const int whole = 3 + 2 * n;
            if (rec.size() + needed > kMaxRecordData ||
                (rec.size() + whole > kMaxRecordData && whole <= kMaxRecordData))
                flush();
            // For every bucketSize-th string this records its header's absolute stream offset and
            // the same position within the record. The offset is the start of the current record
            // plus its 4-byte header plus the bytes already in it, taken after any flush above.
            if (s % bucketSize == 0) {
                const quint32 recordStart = streamOffset + quint32(records.size());
                bucketStarts.emplace_back(recordStart + 4 + quint32(rec.size()), quint16(4 + rec.size()));
            }
            Put16(rec, unsigned(n));
            Put8(rec, 0x01);  // 16-bit characters
            int done = 0;
            while (done < n) {
                // The free bytes are halved because each character takes two.
                int room = (kMaxRecordData - rec.size()) / 2;
                if (room == 0) {
                    flush();
                    Put8(rec, 0x01);
                    // A fresh CONTINUE holds 8223 data bytes after the option byte, which is 4111
                    // characters.
                    room = (kMaxRecordData - 1) / 2;
                }
                const int take = std::min(room, n - done);
                for (int i = 0; i < take; ++i) Put16(rec, text.at(done + i).unicode());
                done += take;
            }
        }
        flush();
    }
};

QByteArray BuildWorkbookStream(const TWorkbookTable &table, const QString &sheetName)
{
    // Shared strings, each once, in order of first use.
    QVector<QString> strings;
    // Maps a text to its SST index, which LABELSST cells refer to.
    QHash<QString, quint32> index;
    quint32 totalRefs = 0;
    // Text is cut to MaxTextLength, and a non-finite number becomes a text stored as a string.
    // Every other cell gives an empty text and stays out of the SST.
    auto cellText = [](const TWorkbookCell &cell) -> QString {
        if (cell.kind == TWorkbookCell::Text) return cell.text.left(TWorkbookTable::MaxTextLength);
        if (cell.kind == TWorkbookCell::Number && !std::isfinite(cell.number)) {
            if (std::isnan(cell.number)) return QStringLiteral("NaN");
            return cell.number > 0 ? QStringLiteral("Inf") : QStringLiteral("-Inf");
        }
        return QString();
    };
    for (const auto &entry : table.cells()) {
        const QString text = cellText(entry.second);
        // An empty text cell is not shared; it is written as a blank only if it is bold.
        if (text.isEmpty()) continue;
        ++totalRefs;
        if (!index.contains(text)) {
            index.insert(text, quint32(strings.size()));
            strings.append(text);
        }
    }

    // Workbook globals.
    QByteArray g;
    Record(g, kBof, BofData(0x0005));
    {
        QByteArray d;
        Put16(d, 1200);  // texts are UTF-16
        Record(g, kCodepage, d);
    }
    {
        QByteArray d;
        Put16(d, 0);  // window position
        Put16(d, 0);
        Put16(d, 0x4000);  // window size
        Put16(d, 0x2000);
        Put16(d, 0x0038);  // show scroll bars and sheet tabs
        Put16(d, 0);       // active sheet
        Put16(d, 0);       // first visible tab
        Put16(d, 1);       // selected sheets
        Put16(d, 0x0258);  // tab bar width ratio
        Record(g, kWindow1, d);
    }
    {
        QByteArray d;
        Put16(d, 0);  // dates count from 1900
        Record(g, kDateMode, d);
    }
    // Fonts 0..3 plain; the fifth record is font 5 (there is no font 4): bold.
    for (int i = 0; i < 4; ++i) Record(g, kFont, FontData(false));
    Record(g, kFont, FontData(true));
    for (int i = 0; i < 15; ++i) Record(g, kXf, XfData(0, true));
    Record(g, kXf, XfData(0, false));
    Record(g, kXf, XfData(5, false));
    {
        QByteArray d;
        Put16(d, 0x8000);  // built-in style of format 0
        Put8(d, 0);        // "Normal"
        Put8(d, 0xFF);
        Record(g, kStyle, d);
    }
    // Position of the BOUNDSHEET data's first field, past the 4-byte header, patched once the
    // worksheet's offset is known.
    const int boundSheetAt = g.size() + 4;
    {
        QByteArray d;
        Put32(d, 0);  // stream offset of the sheet, patched below
        Put8(d, 0);   // visible
        Put8(d, 0);   // worksheet
        // The name is at most 31 characters, with a one-byte length.
        const QString name = sheetName.left(31);
        Put8(d, unsigned(name.size()));
        Put8(d, 0x01);  // 16-bit characters
        for (const QChar c : name) Put16(d, c.unicode());
        Record(g, kBoundSheet, d);
    }
    if (!strings.isEmpty()) {
        // Each EXTSST bucket holds at least 8 strings, and there are never more than 128 buckets:
        // 1000 strings give 8 per bucket (125 buckets), and 5000 give 40 per bucket (125 buckets).
        const int bucketSize = std::max(8, (strings.size() + 127) / 128);
        TSstBuilder sst;
        // The SST follows right after BOUNDSHEET, so g.size() is its offset in the stream.
        sst.build(strings, totalRefs, quint32(g.size()), bucketSize);
        g.append(sst.records);
        QByteArray d;
        Put16(d, unsigned(bucketSize));
        for (const auto &start : sst.bucketStarts) {
            Put32(d, start.first);
            Put16(d, start.second);
            Put16(d, 0);
        }
        Record(g, kExtSst, d);
    }
    Record(g, kEof, QByteArray());
    // The worksheet's BOF comes right after the globals' EOF, so the full globals size is its
    // offset in the final g + s.
    Patch32(g, boundSheetAt, quint32(g.size()));

    // The worksheet.
    QByteArray s;
    Record(s, kBof, BofData(0x0010));
    {
        QByteArray d;
        const int rows = table.rowCount();
        const int columns = table.columnCount();
        Put32(d, 0);
        // The extent runs from 0 to the highest used row or column + 1.
        Put32(d, quint32(rows));
        Put16(d, 0);
        Put16(d, unsigned(columns));
        Put16(d, 0);
        Record(s, kDimensions, d);
    }
    // Cells come in map order, row by row and column by column within a row, which is also the
    // order in which texts entered the SST.
    for (const auto &entry : table.cells()) {
        const TWorkbookCell &cell = entry.second;
        const unsigned xf = cell.bold ? kXfBold : kXfPlain;
        QByteArray d;
        Put16(d, unsigned(entry.first.first));
        Put16(d, unsigned(entry.first.second));
        Put16(d, xf);
        const QString text = cellText(cell);
        // A text or a non-finite number goes out as an SST reference, a finite number as NUMBER,
        // and an empty bold cell as BLANK; an empty plain cell writes nothing.
        if (!text.isEmpty()) {
            Put32(d, index.value(text));
            Record(s, kLabelSst, d);
        } else if (cell.kind == TWorkbookCell::Number) {
            PutDouble(d, cell.number);
            Record(s, kNumber, d);
        } else if (cell.bold) {
            Record(s, kBlank, d);
        }
    }
    {
        QByteArray d;
        Put16(d, 0x06B6);  // grid, headers, zeros, outline symbols; selected and shown
        Put16(d, 0);       // top row
        Put16(d, 0);       // left column
        Put16(d, 0x40);    // automatic grid colour
        Put16(d, 0);
        Put16(d, 0);  // zoom: default
        Put16(d, 0);
        Put32(d, 0);
        Record(s, kWindow2, d);
    }
    Record(s, kEof, QByteArray());
    return g + s;
}

// ---------------------------------------------------------------- compound file

constexpr quint32 kFreeSect = 0xFFFFFFFF;
constexpr quint32 kEndOfChain = 0xFFFFFFFE;
constexpr quint32 kFatSect = 0xFFFFFFFD;
constexpr quint32 kDifSect = 0xFFFFFFFC;
constexpr quint32 kNoStream = 0xFFFFFFFF;
constexpr int kSector = 512;
constexpr int kMiniSector = 64;
constexpr int kMiniCutoff = 4096;

int SectorsFor(qint64 bytes, int size)
{
    // Rounds up, e.g. 3000 bytes need 47 mini sectors of 64.
    return int((bytes + size - 1) / size);
}

void PadTo(QByteArray &b, int multiple)
{
    const int rest = b.size() % multiple;
    if (rest) b.append(QByteArray(multiple - rest, '\0'));
}

QByteArray DirectoryEntry(const QString &name, unsigned type, quint32 child, quint32 start, quint32 size)
{
    // Builds one 128-byte entry, so the four entries below fill the single directory sector
    // exactly.
    QByteArray d;
    // The name field is 32 UTF-16 units, zero-filled. Its length counts bytes including the
    // terminator, e.g. 18 for "Workbook".
    for (int i = 0; i < 32; ++i) Put16(d, i < name.size() ? name.at(i).unicode() : 0);
    Put16(d, name.isEmpty() ? 0 : unsigned(2 * (name.size() + 1)));
    Put8(d, type);
    Put8(d, name.isEmpty() ? 0 : 1);  // black
    Put32(d, kNoStream);              // left sibling
    Put32(d, kNoStream);              // right sibling
    Put32(d, child);
    d.append(QByteArray(16, '\0'));  // class id
    Put32(d, 0);                     // state bits
    d.append(QByteArray(16, '\0'));  // creation and modification time
    Put32(d, start);
    Put32(d, size);
    Put32(d, 0);
    return d;
}

QByteArray BuildCompoundFile(const QByteArray &workbook)
{
    // A workbook under 4096 bytes goes into the mini stream of 64-byte mini sectors held by the
    // root entry; a larger one gets regular sectors of its own.
    const bool mini = workbook.size() < kMiniCutoff;

    // Regular sectors in file order: stream data (the workbook itself or the
    // mini stream holding it), mini FAT, directory, FAT, DIFAT.
    QByteArray data = workbook;
    QByteArray miniFat;
    int miniSectors = 0;
    if (mini) {
        miniSectors = SectorsFor(workbook.size(), kMiniSector);
        PadTo(data, kMiniSector);
        // Builds the mini FAT chain 0, 1, … to the end mark. For example, a 3000-byte workbook
        // fills 47 mini sectors (3008 bytes), which is 6 data sectors and one mini FAT sector.
        for (int i = 0; i < miniSectors; ++i)
            Put32(miniFat, i + 1 < miniSectors ? quint32(i + 1) : kEndOfChain);
        PadTo(miniFat, kSector);
        // Unused mini FAT entries are free.
        for (int i = miniSectors * 4; i < miniFat.size(); ++i) miniFat[i] = char(0xFF);
    }
    // In mini mode this is the padded mini stream size the root entry reports; otherwise it is not
    // used.
    const int miniStreamSize = data.size();
    PadTo(data, kSector);
    const int dataSectors = data.size() / kSector;
    const int miniFatSectors = miniFat.size() / kSector;
    const int dirSectors = 1;

    const int fixedSectors = dataSectors + miniFatSectors + dirSectors;
    int fatSectors = 1;
    int difatSectors = 0;
    // FAT and DIFAT sectors need FAT entries themselves, so both sizes are raised until they stop
    // changing. Each FAT sector maps 128 sectors, the header lists 109 FAT sectors, and each DIFAT
    // sector lists 127 more. For example, 40961 fixed sectors settle at 323 FAT and 2 DIFAT
    // sectors after three rounds.
    for (;;) {
        const int needFat = SectorsFor(qint64(fixedSectors + fatSectors + difatSectors), kSector / 4);
        const int needDifat = needFat > 109 ? SectorsFor(needFat - 109, 127) : 0;
        if (needFat == fatSectors && needDifat == difatSectors) break;
        fatSectors = needFat;
        difatSectors = needDifat;
    }

    const quint32 firstData = 0;
    const quint32 firstMiniFat = quint32(dataSectors);
    const quint32 firstDir = firstMiniFat + quint32(miniFatSectors);
    const quint32 firstFat = firstDir + quint32(dirSectors);
    const quint32 firstDifat = firstFat + quint32(fatSectors);
    const quint32 totalSectors = firstDifat + quint32(difatSectors);

    std::vector<quint32> fat(size_t(fatSectors) * (kSector / 4), kFreeSect);
    auto chain = [&](quint32 first, int count) {
        // Links a run of consecutive sectors, with the last one ending the chain.
        for (int i = 0; i < count; ++i) fat[first + i] = i + 1 < count ? first + i + 1 : kEndOfChain;
    };
    chain(firstData, dataSectors);
    chain(firstMiniFat, miniFatSectors);
    chain(firstDir, dirSectors);
    for (int i = 0; i < fatSectors; ++i) fat[firstFat + i] = kFatSect;
    for (int i = 0; i < difatSectors; ++i) fat[firstDifat + i] = kDifSect;
    Q_UNUSED(totalSectors);

    QByteArray dir;
    if (mini) {
        // The root entry's child 1 is the Workbook entry. In mini mode the root's stream is the
        // mini stream and the workbook starts at mini sector 0.
        dir += DirectoryEntry(QStringLiteral("Root Entry"), 5, 1, firstData, quint32(miniStreamSize));
        dir += DirectoryEntry(QStringLiteral("Workbook"), 2, kNoStream, 0, quint32(workbook.size()));
    } else {
        dir += DirectoryEntry(QStringLiteral("Root Entry"), 5, 1, kEndOfChain, 0);
        dir += DirectoryEntry(QStringLiteral("Workbook"), 2, kNoStream, firstData, quint32(workbook.size()));
    }
    // Two unused entries fill the rest of the directory sector.
    dir += DirectoryEntry(QString(), 0, kNoStream, 0, 0);
    dir += DirectoryEntry(QString(), 0, kNoStream, 0, 0);

    QByteArray header;
    header.append("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    header.append(QByteArray(16, '\0'));
    Put16(header, 0x003E);  // minor version
    Put16(header, 0x0003);  // major version 3: 512-byte sectors
    Put16(header, 0xFFFE);  // little-endian
    Put16(header, 9);       // sector size 2^9
    Put16(header, 6);       // mini sector size 2^6
    header.append(QByteArray(6, '\0'));
    Put32(header, 0);  // directory sectors (always 0 in version 3)
    Put32(header, quint32(fatSectors));
    Put32(header, firstDir);
    Put32(header, 0);  // transaction signature
    Put32(header, kMiniCutoff);
    Put32(header, miniFatSectors ? firstMiniFat : kEndOfChain);
    Put32(header, quint32(miniFatSectors));
    Put32(header, difatSectors ? firstDifat : kEndOfChain);
    Put32(header, quint32(difatSectors));
    // The header's 76 bytes plus 109 FAT sector ids make one 512-byte sector.
    for (int i = 0; i < 109; ++i) Put32(header, i < fatSectors ? firstFat + quint32(i) : kFreeSect);

    QByteArray difat;
    for (int k = 0; k < difatSectors; ++k) {
        for (int i = 0; i < 127; ++i) {
            const int fatIndex = 109 + k * 127 + i;
            Put32(difat, fatIndex < fatSectors ? firstFat + quint32(fatIndex) : kFreeSect);
        }
        // Each DIFAT sector holds 127 FAT ids followed by the next DIFAT sector or the end mark,
        // 512 bytes in all.
        Put32(difat, k + 1 < difatSectors ? firstDifat + quint32(k + 1) : kEndOfChain);
    }

    QByteArray fatBytes;
    fatBytes.reserve(int(fat.size()) * 4);
    for (const quint32 entry : fat) Put32(fatBytes, entry);

    QByteArray out;
    out.reserve(kSector * int(totalSectors + 1));
    out += header;
    // Sector n starts at byte 512 * (n + 1), because the header takes the place before sector 0;
    // this matches the ids written above.
    out += data;
    out += miniFat;
    out += dir;
    out += fatBytes;
    out += difat;
    return out;
}

}  // namespace

QByteArray BuildXlsWorkbook(const TWorkbookTable &table, const QString &sheetName)
{
    return BuildCompoundFile(BuildWorkbookStream(table, sheetName));
}

bool WriteXlsWorkbook(const QString &fileName, const TWorkbookTable &table, QString *error,
                      const QString &sheetName)
{
    QString why;
    if (WriteFileAtomic(fileName, BuildXlsWorkbook(table, sheetName), &why)) return true;
    // The writer's own reason is added in parentheses when it gives one.
    if (error)
        *error = TranslateText(QStringLiteral("Datei kann nicht geschrieben werden")) + QStringLiteral(": ") +
                 fileName + (why.isEmpty() ? QString() : QStringLiteral(" (") + why + QLatin1Char(')'));
    return false;
}
