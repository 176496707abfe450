// The MES order workflow without windows: taking over the client's hand-over
// file into the local working copy, the current order and MES mode, the rows
// of the DUT choice, the three result documents of a save and the end of an
// order. The main window shows what this decides.
#pragma once

#include "uxml.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>

// The files of section "Meridian" the workflow works with.
struct TMesFiles {
    QString ExportFilename;  // where the client hands over an order
    QString ImportFilename;  // beginning of the names of the result documents
    QString LocalFilename;   // the local working copy of the current order
};

enum class TMesLinkOutcome {
    OrderLoaded,  // a new or the remembered order is current, MES mode is on
    LoadFailed,   // nothing changed; the error tells why
    NoOrder,      // neither file exists: MES mode is off, the client is wanted
};

// The answer of the DUT choice that ends the order.
inline const QString kEndOrderAnswer = QStringLiteral("FERTIG");

// Rows of the DUT choice, sorted; empty captions leave empty rows at the end.
struct TDutChoice {
    QStringList Rows;
    QVector<bool> Tested;  // shown grey
    int Preselected = -1;  // the first untested row, else the first row; -1 without rows
};
TDutChoice DutChoiceRows(const QStringList &captions);

// The names of one save's documents.
struct TMesResultFiles {
    QString Archive;  // data path / lot / lot_stamp.xml
    QString Result;   // ImportFilename_lot_DUT_stamp.xml
    QString Working;  // the working copy
};

// "yymmddhhnnss".
QString MesFileStamp(const QDateTime &stamp);

// Lot and DUT made safe as one path component each; `renamed` lists the
// texts that had to change, as they are used now.
TMesResultFiles MesResultFiles(const TMesFiles &files, const QString &dataPath, const QString &lot,
                               const QString &dut, const QDateTime &stamp, QStringList *renamed = nullptr);

class TMesWorkflow {
public:
    TMesFiles Files;

    // The file part of the MES link command. A hand-over file is read before
    // anything is replaced: a damaged one leaves it, the working copy and the
    // current order as they were. Once it has been read, it becomes the
    // working copy (written whole or not at all) and only then is deleted,
    // and only when it still holds the order read: one the client dropped
    // meanwhile stays for the next link. Files beyond kMaxOrderSize are refused.
    TMesLinkOutcome Link(QString *error = nullptr);
    // The last Link took a new order from the hand-over file (not the working copy).
    bool TookHandOver() const { return m_tookHandOver; }
    static constexpr qint64 kMaxOrderSize = qint64(64) * 1024 * 1024;
    // Tests: runs between reading the hand-over file and deleting it.
    std::function<void()> AfterHandOverRead;

    bool MesMode() const { return m_order != nullptr; }
    TXMLAuftrag *Order() const { return m_order.get(); }

    // Puts the measurement into the order and writes the archive copy, the
    // result for the client and the working copy. False with the reason; the
    // documents written before a failure stay. Without an order nothing is written.
    bool WriteMesResult(const QString &lot, const TXMLMessung &messung, const TKennlinienDaten &curveR,
                        const TKennlinienDaten &curveD, const QString &dataPath, const QStringList &sourceSymbols,
                        QStringList *renamed = nullptr, QString *error = nullptr,
                        TMesResultFiles *written = nullptr);

    // Deletes the working copy and releases the order.
    void EndMesOrder();

private:
    std::unique_ptr<TXMLAuftrag> m_order;
    bool m_tookHandOver = false;
};
