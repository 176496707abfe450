// The main window's side of the series history: the database made at start-up
// from section "Datenbank", every completed save recorded, failures shown once
// and logged, and the queue for the plant's server shown in the right-hand column.
#pragma once

#include "series_history.h"

#include <QObject>
#include <QTimer>

#include <memory>

class QLabel;
class TFoTK419;
struct TSaveState;

// The record of a series just saved, from the window's fields and curves.
TSeriesRecord GatherSeriesRecord(TFoTK419 &window, const TSaveState &saved);
// The log's line of a saved series: stem, lot and DUT, files, verdict.
void LogSeriesSaved(const TSeriesRecord &series);

class THistoryRecorder : public QObject {
    Q_OBJECT
public:
    // status: the label in the right-hand column for the database's state.
    THistoryRecorder(QLabel *status, QObject *parent);
    ~THistoryRecorder() override;

    // Start-up: the database of the settings (none with Aktiv=0).
    void Start(const TDatenbankSettings &settings);
    // Hands a saved series over; returns at once.
    void Record(const TSeriesRecord &series);
    // The database for reading (the series browser); nullptr when off.
    TSeriesHistory *history() const { return m_history.get(); }
    // The status label's text now (also shown).
    QString statusText() const;

private:
    void ShowStatus();

    QLabel *m_status;
    std::unique_ptr<TSeriesHistory> m_history;
    QTimer m_refresh;
};
