// The simulated MES client's documents: the orders it hands over and what it
// reads from the results it gets back. Written and read with Qt's XML stream
// classes, independent of the program's own reader and writer.
#pragma once

#include <QString>
#include <QStringList>

// The order document number `n` (1, 2, ...): a lot of four DUTs, the second
// already tested, each DUT with one result of three details.
QByteArray VegaOrderDocument(int n);
// The lot of order `n`, e.g. "L2412-0815" for n = 1.
QString VegaLot(int n);

// One line about a result document: its DUTs with status and tested flag,
// or "nicht lesbar: <reason>" when it is not well-formed XML.
QString VegaResultSummary(const QString &fileName);

// Writes `data` as `fileName` through a temporary file beside it.
bool VegaWriteFile(const QString &fileName, const QByteArray &data);
