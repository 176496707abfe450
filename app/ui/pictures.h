// Pictures and prints of the charts: the print look (white sheet, grey grid,
// black axes, title shown), rendering to a 1024 x 768 JPEG and printing in
// landscape. The print look is undone by restore() (or when it goes out of
// scope), so the live look comes back after every picture or print.
#pragma once

#include <qwt_text.h>

#include <QBrush>
#include <QImage>
#include <QPalette>
#include <QPen>
#include <QStringList>

#include <vector>

class QPrinter;
class QwtPlot;
class QwtPlotCurve;

constexpr int kPictureWidth = 1024;
constexpr int kPictureHeight = 768;

class TPrintLook {
public:
    // title: the chart's title lines; axes: the axes that get black labels and
    // grey grid lines (bottom and left, and the right one of the X-Y-T chart).
    TPrintLook(QwtPlot *plot, const QStringList &title, bool rightAxis);
    ~TPrintLook() { restore(); }
    TPrintLook(const TPrintLook &) = delete;
    TPrintLook &operator=(const TPrintLook &) = delete;

    // The curve picture's colours: D blue, R lime.
    void setCurveColours(QwtPlotCurve *d, QwtPlotCurve *r);
    void restore();

private:
    struct TAxis {
        int axis;
        QPalette palette;
        QwtText title;
    };
    struct TCurvePen {
        QwtPlotCurve *curve;
        QPen pen;
    };
    QwtPlot *m_plot;
    bool m_restored = false;
    QwtText m_title;
    QPalette m_palette;
    bool m_autoFill;
    QBrush m_canvas;
    std::vector<TAxis> m_axes;
    std::vector<std::pair<QPen, QPen>> m_gridPens;
    std::vector<TCurvePen> m_curvePens;
};

// The chart rendered on white, kPictureWidth x kPictureHeight.
QImage RenderChart(QwtPlot *plot);

// JPEG at the encoder's default quality, through a temporary file renamed
// over the old one. `error` names the file and the reason.
bool WriteJpeg(const QImage &image, const QString &fileName, QString *error);

// Prints the chart on one landscape page; the printer's orientation is
// restored afterwards. `error` says why nothing was printed.
bool PrintChart(QwtPlot *plot, QPrinter &printer, QString *error);
