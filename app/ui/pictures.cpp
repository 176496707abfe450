/*
 * Gives a chart a print look for pictures and prints, and takes it back. TPrintLook saves each
 * thing before it changes it: title, palette, background, the palettes and titles of the chosen
 * axes, the grid pens and, on request, the curve pens. restore() puts all of these back once and
 * replots. RenderChart draws the chart on a white image of the picture size. WriteJpeg encodes in
 * memory before it touches the file, and PrintChart renders on one landscape page.
 */
#include "pictures.h"

#include "chartsupport.h"
#include "livetrace.h"
#include "orvlib_fil.h"
#include "orvlib_translate.h"
#include "save_flow.h"

#include <qwt_plot.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_renderer.h>
#include <qwt_scale_widget.h>

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <QPrinter>

namespace {

// Grids in the plot's item order; the constructor and restore() pair pens with grids by this
// position.
std::vector<QwtPlotGrid *> Grids(QwtPlot *plot)
{
    std::vector<QwtPlotGrid *> grids;
    for (QwtPlotItem *item : plot->itemList(QwtPlotItem::Rtti_PlotGrid))
        grids.push_back(static_cast<QwtPlotGrid *>(item));
    return grids;
}

}  // namespace

TPrintLook::TPrintLook(QwtPlot *plot, const QStringList &title, bool rightAxis)
    : m_plot(plot),
      m_title(plot->title()),
      m_palette(plot->palette()),
      m_autoFill(plot->autoFillBackground()),
      m_canvas(plot->canvasBackground())
{
    // Bottom and left always, the right axis only when asked; each axis's palette and title are
    // saved before SetAxisLook changes them.
    std::vector<int> axes{QwtPlot::xBottom, QwtPlot::yLeft};
    if (rightAxis) axes.push_back(QwtPlot::yRight);
    for (int axis : axes) {
        m_axes.push_back({axis, plot->axisWidget(axis)->palette(), plot->axisTitle(axis)});
        SetAxisLook(plot, axis, Qt::black, plot->axisTitle(axis).text());
    }
    for (QwtPlotGrid *grid : Grids(plot)) {
        // Major and minor pens are saved as a pair per grid before setPen gives both the grey
        // dotted pen.
        m_gridPens.emplace_back(grid->majorPen(), grid->minorPen());
        grid->setPen(Qt::gray, 0, Qt::DotLine);
    }
    plot->setTitle(title.join(QLatin1Char('\n')));
    // The saved palette with only the Window role white, so the other roles stay as they were.
    QPalette pal = m_palette;
    pal.setColor(QPalette::Window, Qt::white);
    plot->setPalette(pal);
    plot->setAutoFillBackground(true);
    plot->setCanvasBackground(Qt::white);
}

void TPrintLook::setCurveColours(QwtPlotCurve *d, QwtPlotCurve *r)
{
    // Fixed colours in the 0x00BBGGRR form: 16711680 has only the blue byte set (D), 65280 only
    // the green byte (R); each pen keeps its width and style.
    const std::pair<QwtPlotCurve *, TColorValue> colours[] = {{d, 16711680}, {r, 65280}};
    for (const auto &c : colours) {
        m_curvePens.push_back({c.first, c.first->pen()});
        QPen pen = c.first->pen();
        pen.setColor(ColorFromValue(c.second));
        c.first->setPen(pen);
    }
}

void TPrintLook::restore()
{
    // A second call, such as the destructor's after an explicit restore(), does nothing.
    if (m_restored) return;
    m_restored = true;
    for (const TCurvePen &c : m_curvePens) c.curve->setPen(c.pen);
    const std::vector<QwtPlotGrid *> grids = Grids(m_plot);
    // Only as many grids as both lists hold get their pens back, so a change in the number of
    // grids does not index past either list.
    for (size_t k = 0; k < grids.size() && k < m_gridPens.size(); ++k) {
        grids[k]->setMajorPen(m_gridPens[k].first);
        grids[k]->setMinorPen(m_gridPens[k].second);
    }
    for (const TAxis &a : m_axes) {
        m_plot->axisWidget(a.axis)->setPalette(a.palette);
        m_plot->setAxisTitle(a.axis, a.title);
    }
    m_plot->setTitle(m_title);
    m_plot->setPalette(m_palette);
    m_plot->setAutoFillBackground(m_autoFill);
    m_plot->setCanvasBackground(m_canvas);
    m_plot->replot();
}

QImage RenderChart(QwtPlot *plot)
{
    // Filled white, so any part the renderer leaves unpainted is white in the picture.
    QImage image(kPictureWidth, kPictureHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QwtPlotRenderer renderer;
    renderer.render(plot, &painter, QRectF(0, 0, kPictureWidth, kPictureHeight));
    return image;
}

bool WriteJpeg(const QImage &image, const QString &fileName, QString *error)
{
    // Encoded into memory first, so an encoder failure leaves the file untouched and
    // WriteFileAtomic gets complete data only.
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpg");
    QString why;
    if (!writer.write(image))
        why = writer.errorString();
    else if (WriteFileAtomic(fileName, data, &why))
        return true;
    // Encoder failures and write failures both end here, each with its reason in why.
    if (error) *error = WriteErrorText(fileName, why);
    return false;
}

bool PrintChart(QwtPlot *plot, QPrinter &printer, QString *error)
{
    // The orientation is saved here and set back at the end on every path, failures included.
    const QPageLayout::Orientation before = printer.pageLayout().orientation();
    printer.setPageOrientation(QPageLayout::Landscape);
    bool ok = false;
    QPainter painter;
    // Without a printer Qt falls back to a PDF file, which needs a name.
    const bool noPrinter = printer.printerName().isEmpty() && printer.outputFileName().isEmpty();
    if (noPrinter || !printer.isValid()) {
        if (error) *error = TranslateText(QStringLiteral("Kein Drucker eingerichtet"));
    } else if (!painter.begin(&printer)) {
        if (error)
            *error = TranslateText(QStringLiteral("Drucker nicht bereit")) + QStringLiteral(": ") +
                     printer.printerName() + printer.outputFileName();
    } else {
        QwtPlotRenderer renderer;
        // The painter's origin is the printable area's corner.
        const QRect area = printer.pageLayout().paintRectPixels(printer.resolution());
        renderer.render(plot, &painter, QRectF(0, 0, area.width(), area.height()));
        // end() finishes the job, and its false is reported as a print error.
        ok = painter.end();
        if (!ok && error)
            *error = TranslateText(QStringLiteral("Druckfehler")) + QStringLiteral(": ") + printer.printerName() +
                     printer.outputFileName();
    }
    printer.setPageOrientation(before);
    return ok;
}
