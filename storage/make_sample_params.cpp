// Writes a sample parameter workbook with rows for the simulated bench's
// components (diode1200, thyristor1600, varistor): make_sample_params FILE.xls
#include "xlsworkbook.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Exactly one argument is expected after the program name. Anything else prints the usage and
    // exits with 2, which is kept apart from 1 for a failed write.
    if (args.size() != 2) {
        QTextStream(stderr) << "usage: make_sample_params FILE.xls\n";
        return 2;
    }
    TWorkbookTable t;
    const QStringList headings = {"UR max", "IR max", "UD max", "ID max", "Frequenz",
                                  "Rampe",  "U direkt", "I direkt", "Dauer"};
    // Row 0 holds the headings from column 1 on, because column 0 holds the set names. For
    // example, "Frequenz", at index 4, lands in column 5.
    for (int c = 0; c < headings.size(); ++c) t.setText(0, c + 1, headings.at(c), true);
    struct Row {
        const char *name;
        double urMax, irMax, udMax, idMax;
        const char *frequenz;
        double rampe, uDirekt, iDirekt, dauer;
    };
    const Row rows[] = {
        {"Diode 1200 V", 1400, 100, 5, 2000, "50 Hz", 5, 1200, 10, 2},
        {"Thyristor 1600 V", 1800, 200, 1800, 200, "25 Hz", 5, 1600, 20, 3},
        {"Varistor 900 V", 1000, 2000, 1000, 2000, "12,5 Hz", 4, 850, 500, 1},
        {"Diode 1200 V DC", 1400, 100, 5, 2000, "DC", 10, 1200, 10, 0.5},
    };
    // Data rows start below the headings. Each row puts its name in column 0 and its values in
    // columns 1..9, in heading order.
    int r = 1;
    for (const Row &row : rows) {
        t.setText(r, 0, QString::fromUtf8(row.name));
        const double values[] = {row.urMax, row.irMax, row.udMax, row.idMax};
        for (int c = 0; c < 4; ++c) t.setNumber(r, c + 1, values[c]);
        // The frequency is written as text, so "12,5 Hz" and "DC" stay exactly as written.
        t.setText(r, 5, QString::fromUtf8(row.frequenz));
        t.setNumber(r, 6, row.rampe);
        t.setNumber(r, 7, row.uDirekt);
        t.setNumber(r, 8, row.iDirekt);
        t.setNumber(r, 9, row.dauer);
        ++r;
    }
    QString error;
    // A failed write prints the writer's reason and exits with 1.
    if (!WriteXlsWorkbook(args.at(1), t, &error)) {
        QTextStream(stderr) << error << "\n";
        return 1;
    }
    return 0;
}
