/*
 * Tests the writing of a table to an Excel 97-2003 workbook and the reading of its first worksheet
 * back. Written files are checked in two ways: cell by cell through FreeXL directly, by ReadRaw
 * and ExpectReadsBack, and through ReadFirstWorksheet, which gives cell texts formatted with the
 * current decimal separator. Other tests look at the bytes BuildXlsWorkbook returns, for cut
 * texts, bold formats and identical output, and read a fixture workbook and damaged files. The
 * fixture sets the decimal separator to a comma, restores the global format settings after each
 * test and gives each test its own temporary folder.
 */
#include "xlsworkbook.h"

#include "orvlib_str.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <freexl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Gives the path of a file in the storage subfolder of the folder named by the TK419_TEST_DATA
// macro.
QString Fixture(const QString &name)
{
    return QStringLiteral(TK419_TEST_DATA "/storage/") + name;
}

// Writes data to a file in one go. The result is true only when the file opened and every byte was
// written. The error test uses it to place its text, cut, empty and damaged files.
bool WriteBytes(const QString &name, const QByteArray &data)
{
    QFile f(name);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

class XlsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = FormatSettings();
        FormatSettings().DecimalSeparator = QLatin1Char(',');
        // If the temporary folder could not be made, the test stops here, before it writes
        // anything.
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override { FormatSettings() = saved; }
    TFormatSettings saved;
    QTemporaryDir dir;
};

// Every cell straight from FreeXL: type, number and text.
struct RawCell {
    // FREEXL_CELL_NULL marks a cell that was not read. Only the number or the text is filled,
    // matching the type.
    int type = FREEXL_CELL_NULL;
    double number = 0;
    QString text;
};

// Reads each non-empty cell of the first worksheet via FreeXL into a map keyed by row and column,
// and gives the sheet's dimensions through rows and columns. If the file does not open, the map
// comes back empty and the dimensions keep the caller's values. A cell that fails to read is left
// out just like an empty one. Integer cells are kept as numbers, so both numeric types compare
// alike.
std::map<std::pair<int, int>, RawCell> ReadRaw(const QString &fileName, unsigned *rows,
                                               unsigned short *columns)
{
    std::map<std::pair<int, int>, RawCell> cells;
    const void *h = nullptr;
    EXPECT_EQ(freexl_open(QFile::encodeName(fileName).constData(), &h), FREEXL_OK);
    if (!h) return cells;
    EXPECT_EQ(freexl_select_active_worksheet(h, 0), FREEXL_OK);
    EXPECT_EQ(freexl_worksheet_dimensions(h, rows, columns), FREEXL_OK);
    // The loop bounds come from FreeXL's reported dimensions, so no cell outside them is looked
    // at.
    for (unsigned r = 0; r < *rows; ++r) {
        for (unsigned short c = 0; c < *columns; ++c) {
            FreeXL_CellValue v;
            if (freexl_get_cell_value(h, r, c, &v) != FREEXL_OK || v.type == FREEXL_CELL_NULL) continue;
            RawCell raw;
            raw.type = v.type;
            if (v.type == FREEXL_CELL_DOUBLE) raw.number = v.value.double_value;
            if (v.type == FREEXL_CELL_INT) raw.number = v.value.int_value;
            if (v.type == FREEXL_CELL_TEXT || v.type == FREEXL_CELL_SST_TEXT)
                raw.text = QString::fromUtf8(v.value.text_value);
            cells[{int(r), int(c)}] = raw;
        }
    }
    freexl_close(h);
    return cells;
}

// Checks a written file against the table it came from. The file's dimensions must equal the
// table's row and column counts, and each non-empty cell must be present with the expected type
// and value. Empty cells and empty texts must be absent. Texts come back as shared strings cut to
// MaxTextLength, finite numbers as exactly equal doubles, and NaN or infinities as shared-string
// texts made by WorkbookNumberText.
void ExpectReadsBack(const TWorkbookTable &table, const QString &fileName)
{
    unsigned rows = 0;
    unsigned short columns = 0;
    const auto raw = ReadRaw(fileName, &rows, &columns);
    EXPECT_EQ(int(rows), table.rowCount());
    EXPECT_EQ(int(columns), table.columnCount());
    size_t expectedCells = 0;
    for (const auto &entry : table.cells()) {
        const TWorkbookCell &cell = entry.second;
        const auto it = raw.find(entry.first);
        if (cell.kind == TWorkbookCell::Empty || (cell.kind == TWorkbookCell::Text && cell.text.isEmpty())) {
            EXPECT_TRUE(it == raw.end());
            continue;
        }
        ++expectedCells;
        SCOPED_TRACE(testing::Message() << "cell " << entry.first.first << "," << entry.first.second);
        // An ASSERT here ends only this helper, not the calling test, so the remaining cells go
        // unchecked after a missing one.
        ASSERT_TRUE(it != raw.end());
        if (cell.kind == TWorkbookCell::Text) {
            EXPECT_EQ(it->second.type, FREEXL_CELL_SST_TEXT);
            EXPECT_EQ(it->second.text, cell.text.left(TWorkbookTable::MaxTextLength));
        } else if (std::isfinite(cell.number)) {
            EXPECT_EQ(it->second.type, FREEXL_CELL_DOUBLE);
            EXPECT_EQ(it->second.number, cell.number);
        } else {
            EXPECT_EQ(it->second.type, FREEXL_CELL_SST_TEXT);
            EXPECT_EQ(it->second.text, WorkbookNumberText(cell.number));
        }
    }
    // Comparing the count of expected cells with the map size catches cells in the file that the
    // table never held.
    EXPECT_EQ(raw.size(), expectedCells);
}

TEST_F(XlsTest, SmallTableReadsBackWithEveryCell)
{
    TWorkbookTable t;
    t.setText(0, 0, "Serie 7", true);
    t.setText(1, 0, "manuell", true);
    const char *headings[] = {"UR-Max", "IR-Max",   "UD-Max",   "ID-Max", "Freq",
                              "Rampe",  "U-Direkt", "I-Direkt", "Dauer"};
    for (int c = 0; c < 9; ++c) t.setText(2, c, headings[c], true);
    t.setText(3, 0, "1500 V");
    t.setText(3, 1,
              QString::fromUtf8("12,50 \xC2\xB5"
                                "A"));
    t.setText(3, 4,
              QString::fromUtf8("Pr\xC3\xBC"
                                "fling \xE2\x82\xAC \xE4\xB8\xAD"));
    // The numbers include tiny, negative, many-digit and non-finite values. The raw check wants
    // the finite ones stored as exact doubles, and NaN and -infinity stored as texts.
    t.setNumber(6, 0, 1500);
    t.setNumber(6, 1, 12.5);
    t.setNumber(7, 0, -0.02);
    t.setNumber(7, 1, 1e-300);
    t.setNumber(8, 0, 123456789.123456789);
    t.setNumber(8, 1, std::numeric_limits<double>::quiet_NaN());
    t.setNumber(8, 2, -std::numeric_limits<double>::infinity());
    t.setText(9, 8, "");          // empty text: no cell
    t.setBold(10, 3, true);       // formatted but empty
    t.setText(11, 2, "Serie 7");  // the same text again
    const QString name = dir.filePath("small.xls");
    QString error;
    ASSERT_TRUE(WriteXlsWorkbook(name, t, &error)) << error.toStdString();
    EXPECT_LT(QFile(name).size(), 4096 + 2048);  // the workbook sits in the mini stream
    ExpectReadsBack(t, name);

    // Read back through ReadFirstWorksheet, the numbers turn into text with the comma separator
    // set in SetUp: 12.5 gives 12,5 and -0.02 gives -0,02.
    TWorkbookSheet sheet;
    ASSERT_TRUE(ReadFirstWorksheet(name, sheet, &error)) << error.toStdString();
    EXPECT_EQ(sheet.Name, "Tabelle1");
    EXPECT_EQ(sheet.cell(0, 0), "Serie 7");
    EXPECT_EQ(sheet.cell(6, 0), "1500");
    EXPECT_EQ(sheet.cell(6, 1), "12,5");
    EXPECT_EQ(sheet.cell(7, 0), "-0,02");
    EXPECT_EQ(sheet.cell(8, 1), "NaN");
    EXPECT_EQ(sheet.cell(3, 4), t.cell(3, 4).text);
    // There are twelve rows because row 11 is the last that holds text, and nine columns from the
    // headings in columns 0 to 8. Rows 9 and 10 count although no cell was written there.
    EXPECT_EQ(sheet.rowCount(), 12);
    EXPECT_EQ(sheet.columnCount(), 9);
}

// 1008 rows, each with two numbers and a text of its own, make a string table far larger than one
// record.
TEST_F(XlsTest, LargeTableWithLongAndManyTexts)
{
    TWorkbookTable t;
    for (int r = 0; r < 1008; ++r) {
        t.setNumber(r, 0, r * 6.0);
        t.setNumber(r, 1, r * 0.37 + 0.01);
        t.setText(r, 2, QString("Punkt %1 ").arg(r) + QString(r % 7, QChar(0xE4)));
    }
    // Longer than one record: the shared string table runs on in CONTINUE records,
    // also in the middle of a text. (FreeXL 1.0.6 reads a text spread over two
    // records, not over three; spreadsheet programs read both.)
    QString longText;
    for (int i = 0; i < 8000; ++i) longText += QChar(0x41 + i % 26);
    t.setText(3, 5, longText);
    // 4111 characters of two bytes each, plus one flag byte, make 8223 bytes. That is the length
    // the overlong-text test counts in its full CONTINUE records.
    t.setText(4, 5, QString(4111, QChar(0x20AC)));  // exactly one record's worth
    // Row 65535 and column 255 are the last places setText accepts. One row further, one column
    // further or a negative row is refused with false.
    t.setText(65535, 255, "last cell");
    EXPECT_FALSE(t.setText(65536, 0, "x"));
    EXPECT_FALSE(t.setNumber(0, 256, 1));
    EXPECT_FALSE(t.setBold(-1, 0, true));
    const QString name = dir.filePath("large.xls");
    QString error;
    ASSERT_TRUE(WriteXlsWorkbook(name, t, &error)) << error.toStdString();
    ExpectReadsBack(t, name);
}

TEST_F(XlsTest, OverlongTextIsCut)
{
    TWorkbookTable t;
    t.setText(0, 0, QString(40000, QLatin1Char('x')));
    const QByteArray file = BuildXlsWorkbook(t);
    // Length 32767 and the 16-bit flag as the first text of the string table.
    const QByteArray sst("\xFC\x00", 2);
    const int at = file.indexOf(sst);
    ASSERT_GE(at, 0);
    // Between the record type and the first text lie the rest of the record header and the string
    // table's two 4-byte counts, so at + 12 is the text's length, FF 7F read low byte first,
    // followed by its flag byte.
    EXPECT_EQ(file.mid(at + 12, 3), QByteArray("\xFF\x7F\x01", 3));
    // 32767 characters fill the string table record, six full CONTINUE records and a part of one more.
    EXPECT_EQ(file.count(QByteArray("\x3C\x00\x1F\x20\x01", 5)), 6);
}

TEST_F(XlsTest, EmptyTableIsAValidWorkbook)
{
    const QString name = dir.filePath("empty.xls");
    // Written without an error pointer. An empty table must still give a file that the reader
    // accepts, with no rows.
    ASSERT_TRUE(WriteXlsWorkbook(name, TWorkbookTable()));
    TWorkbookSheet sheet;
    QString error;
    ASSERT_TRUE(ReadFirstWorksheet(name, sheet, &error)) << error.toStdString();
    EXPECT_TRUE(sheet.Rows.isEmpty());
}

// Finds a cell record of the worksheet in the file (small workbooks lie in one
// piece in the mini stream) and gives its cell format index.
int CellFormat(const QByteArray &file, quint16 type, quint16 length, int row, int column)
{
    // Builds the first eight bytes of the cell record, each 16-bit value low byte first. The two
    // bytes right after them are read as the format index; with no match the result is -1.
    QByteArray pattern;
    for (const quint16 v : {type, length, quint16(row), quint16(column)}) {
        pattern.append(char(v & 0xFF));
        pattern.append(char(v >> 8));
    }
    const int at = file.indexOf(pattern);
    if (at < 0) return -1;
    return quint8(file[at + 8]) | (quint8(file[at + 9]) << 8);
}

TEST_F(XlsTest, BoldCellsUseTheBoldFormat)
{
    TWorkbookTable t;
    t.setText(0, 0, "fett", true);
    t.setText(0, 1, "normal");
    t.setNumber(1, 0, 2.5, true);
    t.setNumber(1, 1, 3.5);
    const QByteArray file = BuildXlsWorkbook(t);
    // Text cells are sought under one record type with length 10, number cells under another with
    // length 14. Bold and plain cells must differ in format, and a bold number must share the bold
    // text's format.
    const int bold = CellFormat(file, 0x00FD, 10, 0, 0);
    const int plain = CellFormat(file, 0x00FD, 10, 0, 1);
    EXPECT_NE(bold, plain);
    EXPECT_EQ(CellFormat(file, 0x0203, 14, 1, 0), bold);
    EXPECT_EQ(CellFormat(file, 0x0203, 14, 1, 1), plain);
    // The bold format's font has weight 700: the sixth font record (no font 4).
    const QByteArray fontRecord("\x31\x00", 2);
    int pos = 0;
    QList<int> weights;
    // Collects the 16-bit weight ten bytes past each match, then searches again from two bytes
    // past it.
    while ((pos = file.indexOf(fontRecord, pos)) >= 0) {
        weights << (quint8(file[pos + 10]) | (quint8(file[pos + 11]) << 8));
        pos += 2;
    }
    ASSERT_GE(weights.size(), 5);
    EXPECT_EQ(weights.mid(0, 5), (QList<int>{400, 400, 400, 400, 700}));
}

TEST_F(XlsTest, OutputIsDeterministic)
{
    TWorkbookTable t;
    t.setText(0, 0, "a");
    t.setNumber(1, 1, 1);
    // Two builds of the same table must give identical bytes.
    EXPECT_EQ(BuildXlsWorkbook(t), BuildXlsWorkbook(t));
}

// A parameter workbook saved by LibreOffice Calc (Excel 97-2003 format) from Tk419param.csv.
TEST_F(XlsTest, WorkbookFromSpreadsheetProgram)
{
    // The fixture is read once with each separator. Its numbers come out with the separator that
    // is set, while texts such as 12,5 Hz stay as stored.
    for (char separator : {',', '.'}) {
        SCOPED_TRACE(separator);
        FormatSettings().DecimalSeparator = QLatin1Char(separator);
        const QString d(separator);
        TWorkbookSheet sheet;
        QString error;
        ASSERT_TRUE(ReadFirstWorksheet(Fixture("Tk419param.xls"), sheet, &error)) << error.toStdString();
        const QStringList expected[] = {
            {"", "UR max", "IR max", "UD max", "ID max", "Frequenz", "Rampe", "U direkt", "I direkt",
             "Dauer"},
            {"Diode 1N4007", "1500", "100", "50", "1000", "12,5 Hz", "2", "1000", "10", "0" + d + "02"},
            {QString::fromUtf8("Gleichrichter Pr\xC3\xBC"
                               "fling"),
             "6000", "9999", "1", "1", "DC", "20", "6000", "9999", "20"},
            {"Varistor", "3000", "250" + d + "5", "12", "500", "50 Hz", "1" + d + "5", "2500", "100",
             "0" + d + "5"},
            {"ohne Frequenz", "1000", "10", "10", "10", "", "1", "100", "1", "1"},
        };
        // rowCount counts up to the last used row, so the empty row 4 is included there but is
        // missing from Rows and RowNumbers.
        ASSERT_EQ(sheet.rowCount(), 6);
        ASSERT_EQ(sheet.columnCount(), 10);
        // The empty fifth row is not in use.
        EXPECT_EQ(sheet.RowNumbers, (QVector<int>{0, 1, 2, 3, 5}));
        ASSERT_EQ(sheet.Rows.size(), 5);
        for (int r = 0; r < 5; ++r) EXPECT_EQ(sheet.Rows[r], expected[r]) << "row " << r;
        // Places outside the sheet, past the last row or at a negative column, give an empty text
        // instead of failing.
        EXPECT_EQ(sheet.cell(99, 0), "");
        EXPECT_EQ(sheet.cell(0, -1), "");
    }
}

// A small file whose one cell lies at IV65536 gives the rows and columns in
// use, not the sheet's whole area; the first row stays, it holds the headings.
TEST_F(XlsTest, ASheetGivesOnlyTheRowsAndColumnsInUse)
{
    TWorkbookTable t;
    t.setText(0, 1, QStringLiteral("UR max"));
    t.setText(2, 0, QStringLiteral("Diode"));
    t.setText(2, 1, QStringLiteral("1500"));
    // MaxRows - 1 and MaxColumns - 1 are row 65535 and column 255, the far corner of the sheet.
    t.setText(TWorkbookTable::MaxRows - 1, TWorkbookTable::MaxColumns - 1, QStringLiteral("fern"));
    const QString file = dir.filePath(QStringLiteral("fern.xls"));
    ASSERT_TRUE(WriteXlsWorkbook(file, t));
    // The file stays small although its one far cell stretches the used area over the whole sheet.
    EXPECT_LT(QFileInfo(file).size(), 8192);
    TWorkbookSheet sheet;
    QString error;
    ASSERT_TRUE(ReadFirstWorksheet(file, sheet, &error)) << error.toStdString();
    // Only rows 0, 2 and 65535 and columns 0, 1 and 255 hold cells, so Rows is a 3 by 3 grid.
    // RowNumbers and ColumnNumbers map each of its places back to the sheet.
    EXPECT_EQ(sheet.RowNumbers, (QVector<int>{0, 2, 65535}));
    EXPECT_EQ(sheet.ColumnNumbers, (QVector<int>{0, 1, 255}));
    ASSERT_EQ(sheet.Rows.size(), 3);
    for (const QStringList &row : sheet.Rows) EXPECT_EQ(row.size(), 3);
    EXPECT_EQ(sheet.Rows[0][1], QStringLiteral("UR max"));
    EXPECT_EQ(sheet.Rows[1][0], QStringLiteral("Diode"));
    EXPECT_EQ(sheet.Rows[2][2], QStringLiteral("fern"));
    EXPECT_EQ(sheet.Rows[0][0], QString());
    // Places on the sheet as they were.
    EXPECT_EQ(sheet.rowCount(), 65536);
    EXPECT_EQ(sheet.columnCount(), 256);
    EXPECT_EQ(sheet.cell(65535, 255), QStringLiteral("fern"));
    EXPECT_EQ(sheet.cell(2, 1), QStringLiteral("1500"));
    EXPECT_EQ(sheet.cell(1, 1), QString());

    // Cells in use on every row and every column are more than a catalogue
    // could be: refused with a text, not expanded.
    TWorkbookTable spread;
    // Row r gets one number in column r % 256, so all 256 columns and 4000 rows are in use: a grid
    // of 4000 · 256 = 1,024,000 places. The reader must refuse it, say so in its error and leave
    // Rows empty.
    for (int r = 0; r < 4000; ++r) spread.setNumber(r, r % 256, r);
    ASSERT_TRUE(WriteXlsWorkbook(file, spread));
    EXPECT_FALSE(ReadFirstWorksheet(file, sheet, &error));
    EXPECT_TRUE(error.contains(QString::fromUtf8("zu groß"))) << error.toStdString();
    EXPECT_TRUE(sheet.Rows.isEmpty());
}

TEST_F(XlsTest, ErrorsComeBackAsTexts)
{
    const QString text = dir.filePath("text.xls");
    ASSERT_TRUE(WriteBytes(text, "UR max;IR max\r\n1500;100\r\n"));
    QFile fixture(Fixture("Tk419param.xls"));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    const QByteArray good = fixture.readAll();
    const QString cut = dir.filePath("cut.xls");
    ASSERT_TRUE(WriteBytes(cut, good.left(1500)));
    const QString empty = dir.filePath("empty.xls");
    ASSERT_TRUE(WriteBytes(empty, QByteArray()));
    QByteArray broken = good;
    // Every seventh byte from offset 512 on is set to 0xFF, while the first 512 bytes stay as they
    // were.
    for (int i = 512; i < broken.size(); i += 7) broken[i] = char(0xFF);
    const QString damaged = dir.filePath("damaged.xls");
    ASSERT_TRUE(WriteBytes(damaged, broken));

    // A directory entry whose name length runs past its field.
    TWorkbookTable small;
    small.setText(0, 0, "x");
    QByteArray badName = BuildXlsWorkbook(small);
    // The compound file header gives the first directory sector at offset 0x30, and 512-byte
    // sectors follow the 512-byte header, so that sector starts at 512 + 512 · dirSector. The
    // second 128-byte entry begins 128 bytes further, and its name length at 0x40 becomes 0x1600,
    // read low byte first.
    const quint32 dirSector = quint8(badName[0x30]) | (quint8(badName[0x31]) << 8);
    badName[int(512 + 512 * dirSector + 128 + 0x40)] = 0x00;
    badName[int(512 + 512 * dirSector + 128 + 0x41)] = 0x16;
    const QString longName = dir.filePath("longname.xls");
    ASSERT_TRUE(WriteBytes(longName, badName));

    struct {
        QString file;
        const char *part;
    } cases[] = {
        {longName, "beschädigt"},
        // Makes FreeXL 1.0.6 fault inside freexl_open; the reader's child process takes the fault.
        {Fixture("freexl_segv.xls"), "beschädigt"},
        {dir.filePath("none.xls"), "nicht gefunden"},
        {dir.path(), "Keine Datei"},
        {text, "Excel"},
        {empty, ""},
        {cut, ""},
        {damaged, ""},
    };
    // Each case starts with a stale row in the sheet, to show that a failed read clears it. The
    // error must be non-empty and must name the file; where the expected part is empty, only those
    // two checks have any effect.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        TWorkbookSheet sheet;
        sheet.Rows.append(QStringList{"old"});
        QString error;
        EXPECT_FALSE(ReadFirstWorksheet(c.file, sheet, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.part))) << error.toStdString();
        EXPECT_TRUE(error.contains(c.file)) << error.toStdString();
        EXPECT_EQ(sheet.rowCount(), 0);
    }
}

TEST_F(XlsTest, WriteFailureIsReported)
{
    QString error;
    // A path inside folders that do not exist cannot be opened, and the error text must name the
    // file.
    EXPECT_FALSE(WriteXlsWorkbook(dir.filePath("no/such/folder/x.xls"), TWorkbookTable(), &error));
    EXPECT_TRUE(error.contains("x.xls"));
}

}  // namespace
