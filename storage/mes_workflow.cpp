/*
 * Takes an MES order over from the client's hand-over file or the local working copy, keeps it as
 * the current order, and names and writes the documents of each save. Link reads its source once
 * with a size cap and parses it into a fresh order. For a hand-over, it copies those bytes to the
 * working copy and removes the hand-over only while it still holds them. m_order changes only when
 * Link succeeds or finds no file, and MesMode follows it. WriteMesResult needs that order and
 * saves the archive, the result and the working copy in that order; EndMesOrder drops both the
 * order and the working copy.
 */
#include "mes_workflow.h"

#include "orvlib_fil.h"
#include "orvlib_str.h"
#include "orvlib_translate.h"
#include "save_flow.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

// "Error loading Meridian-XMLExport" and why.
QString LoadErrorText(const QString &why)
{
    QString text = TranslateText(QStringLiteral("Error loading Meridian-XMLExport"));
    if (!why.isEmpty()) text += QStringLiteral("<BR>") + why;
    return text;
}

// True with the whole content when it fits kMaxOrderSize. If the file cannot be opened, `data` is
// left as it was and the device's error text becomes the reason.
bool ReadWhole(const QString &fileName, QByteArray &data, QString *why)
{
    QFile in(fileName);
    if (in.open(QIODevice::ReadOnly)) {
        // One byte more than allowed tells a file beyond the limit, whatever its size claims.
        data = in.read(TMesWorkflow::kMaxOrderSize + 1);
        if (data.size() > TMesWorkflow::kMaxOrderSize) {
            *why = TranslateText(QStringLiteral("Datei ist zu groß")) + QStringLiteral(": ") + fileName;
            data.clear();
            return false;
        }
    }
    if (in.error() == QFileDevice::NoError) return true;
    *why = TranslateText(QStringLiteral("Datei kann nicht gelesen werden")) + QStringLiteral(": ") + fileName +
           QStringLiteral(" (") + in.errorString() + QLatin1Char(')');
    return false;
}

// Deletes the hand-over file when it still holds `read`. It is first moved
// aside (atomically), so an order the client drops in the meantime is either
// still in place or is the one moved aside, which then goes back.
void DeleteHandOver(const QString &fileName, const QByteArray &read)
{
    const QString aside = fileName + QStringLiteral(".tk419");
    if (!QFile::rename(fileName, aside)) {
        // QFile never replaces: a leftover of a crash goes first.
        QFile::remove(aside);
        if (!QFile::rename(fileName, aside)) return;
    }
    QByteArray now;
    QString why;
    // A failed read is treated like changed content: the file moved aside goes back instead of
    // being deleted.
    if (ReadWhole(aside, now, &why) && now == read) {
        ForceDeleteFile(aside);
        return;
    }
    // A newer order: back to its name, unless an even newer one is there.
    if (!QFile::rename(aside, fileName)) ForceDeleteFile(aside);
}

}  // namespace

// Blank captions are dropped, and a trailing "*" marks a row as tested and is removed. For
// example, {"A*", "", "B"} gives Rows {"A", "B", ""}, Tested {true, false, false} and Preselected
// 1.
TDutChoice DutChoiceRows(const QStringList &captions)
{
    struct TRow {
        QString text;
        bool tested;
    };
    std::vector<TRow> rows;
    for (const QString &caption : captions) {
        QString text = caption.trimmed();
        if (text.isEmpty()) continue;
        const bool tested = text.endsWith(QLatin1Char('*'));
        if (tested) text = text.chopped(1).trimmed();
        rows.push_back({text, tested});
    }
    // The grey marking moves with its row.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const TRow &a, const TRow &b) { return a.text.localeAwareCompare(b.text) < 0; });

    TDutChoice choice;
    for (const TRow &row : rows) {
        choice.Rows << row.text;
        choice.Tested << row.tested;
    }
    // Padding keeps the number of rows equal to the number of captions.
    for (int i = int(rows.size()); i < captions.size(); ++i) {
        choice.Rows << QString();
        choice.Tested << false;
    }
    if (!rows.empty()) {
        const auto untested = std::find_if(rows.begin(), rows.end(), [](const TRow &r) { return !r.tested; });
        // When every row is tested, the first row is preselected.
        choice.Preselected = untested == rows.end() ? 0 : int(untested - rows.begin());
    }
    return choice;
}

QString MesFileStamp(const QDateTime &stamp)
{
    return stamp.toString(QStringLiteral("yyMMddHHmmss"));
}

// Both documents share one stamp, so a save's archive and result names match. Result is appended
// directly to ImportFilename, so ImportFilename carries its own folder and prefix.
TMesResultFiles MesResultFiles(const TMesFiles &files, const QString &dataPath, const QString &lot,
                               const QString &dut, const QDateTime &stamp, QStringList *renamed)
{
    bool lotChanged = false, dutChanged = false;
    const QString safeLot = SafeFileComponent(lot, &lotChanged);
    const QString safeDut = SafeFileComponent(dut, &dutChanged);
    if (renamed) {
        if (lotChanged) *renamed << safeLot;
        if (dutChanged) *renamed << safeDut;
    }
    const QString when = MesFileStamp(stamp);
    TMesResultFiles out;
    out.Archive = SeriesFileName(SeriesFileName(dataPath, safeLot, QString()), safeLot,
                                 QLatin1Char('_') + when + QStringLiteral(".xml"));
    out.Result = files.ImportFilename + QLatin1Char('_') + safeLot + QLatin1Char('_') + safeDut + QLatin1Char('_') +
                 when + QStringLiteral(".xml");
    out.Working = files.LocalFilename;
    return out;
}

TMesLinkOutcome TMesWorkflow::Link(QString *error)
{
    // Cleared first, so a link that fails or finds nothing never reports an earlier take-over.
    m_tookHandOver = false;
    // When both files exist, the hand-over file wins over the working copy.
    const bool handOver = QFileInfo(Files.ExportFilename).isFile();
    const QString source = handOver ? Files.ExportFilename : Files.LocalFilename;
    if (!QFileInfo(source).isFile()) {
        // Finding no order also drops the current one, which turns MES mode off.
        m_order.reset();
        return TMesLinkOutcome::NoOrder;
    }
    // The bytes read once are the ones parsed and, for a hand-over, the ones copied.
    QByteArray data;
    QString why;
    auto next = std::make_unique<TXMLAuftrag>();
    // Parsing into a fresh object leaves the current order untouched on failure. A read error's
    // text takes precedence over the parser's.
    if (!ReadWhole(source, data, &why) || !next->ParseOrder(data)) {
        if (error) *error = LoadErrorText(why.isEmpty() ? next->LastErrorText() : why);
        return TMesLinkOutcome::LoadFailed;
    }
    if (handOver) {
        QDir().mkpath(QFileInfo(Files.LocalFilename).absolutePath());
        // The working copy is written before the hand-over is deleted, so a failed write leaves
        // the hand-over in place for the next link.
        if (!WriteFileAtomicNoFollow(Files.LocalFilename, data, &why)) {
            if (error) *error = LoadErrorText(WriteErrorText(Files.LocalFilename, why));
            return TMesLinkOutcome::LoadFailed;
        }
        if (AfterHandOverRead) AfterHandOverRead();
        DeleteHandOver(Files.ExportFilename, data);
    }
    m_order = std::move(next);
    m_tookHandOver = handOver;
    return TMesLinkOutcome::OrderLoaded;
}

bool TMesWorkflow::WriteMesResult(const QString &lot, const TXMLMessung &messung, const TKennlinienDaten &curveR,
                                  const TKennlinienDaten &curveD, const QString &dataPath,
                                  const QStringList &sourceSymbols, QStringList *renamed, QString *error,
                                  TMesResultFiles *written)
{
    // Without an order this returns true, writes nothing and leaves `renamed` and `written`
    // untouched.
    if (!m_order) return true;
    const TMesResultFiles names = MesResultFiles(Files, dataPath, lot, messung.DUT, messung.TimeStamp, renamed);
    if (written) *written = names;
    // The measurement goes into the in-memory order before any file check, so it stays there even
    // when a save below fails.
    m_order->ApplyMeasurement(messung.DUT, messung, curveR, curveD, sourceSymbols);
    if (!CreateDataFolder(QFileInfo(names.Archive).absolutePath(), names.Archive, error)) return false;
    // The && chain stops at the first failed save. The working copy is saved last, with an empty
    // first argument instead of the DUT.
    return m_order->SaveOrder(messung.DUT, names.Archive, error) &&
           m_order->SaveOrder(messung.DUT, names.Result, error) &&
           m_order->SaveOrder(QString(), names.Working, error);
}

void TMesWorkflow::EndMesOrder()
{
    if (QFileInfo::exists(Files.LocalFilename)) ForceDeleteFile(Files.LocalFilename);
    m_order.reset();
}
