// UFoKatalogSelect: a small list picker. The caller sets the caption, the
// label and the rows, shows it modally and reads the chosen row and the
// end-order flag afterwards. An entry typed into `eingabe` that is not in the
// list is added after a question.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

class TFoKatalogSelect : public QDialog {
    Q_OBJECT
public:
    explicit TFoKatalogSelect(QWidget *parent = nullptr);

    QLabel *KatalogName;
    QTableWidget *Grid;
    QLineEdit *eingabe;
    QPushButton *Uebernehmen;
    QPushButton *nichtuebernehmen;
    QPushButton *FAUFBeenden;

    // Rows of up to 8 cells each.
    void setRows(const QList<QStringList> &rows);
    // Column 0 of the selected row; empty when none.
    QString selectedEntry() const;
    int selectedRow() const { return Grid->currentRow(); }
    // Set by "FAUF beenden".
    bool FaufBeenden = false;

    void UebernehmenClick();

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

// The DUT choice of an order: one row per caption (tested DUTs grey), the
// first untested row selected. Gives back the chosen DMX, "FERTIG" for
// "FAUF beenden", or empty (cancelled, or no DUTs: then nothing is shown).
QString SelectDut(const QStringList &dutCaptions, QWidget *parent = nullptr);
