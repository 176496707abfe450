// The live U/I picture: a plot item that maps and draws a whole record itself.
// A record of up to 100 000 points arrives every few milliseconds: segments are
// rasterised in point order straight into an image layer (a segment that stays
// on its pixel costs nothing), and the layer is drawn in one blit.
#pragma once

#include <qwt_plot_item.h>

#include <QImage>

#include <cstdint>

// Colours are stored as the settings store them: 0x00BBGGRR.
using TColorValue = std::uint32_t;
QColor ColorFromValue(TColorValue value);

// The shade of point k: the base colour (rising up to MaxIndex, falling from it
// on) ANDed with a grey that darkens long steps.
TColorValue ShadeColor(double step, double maxStep, int helligkeitMaximal, TColorValue base);

struct TTraceShading {
    bool enabled = true;             // Helligkeitverwenden
    int helligkeitMaximal = 127;     // HelligkeitMaximal
    TColorValue rising = 65280;      // FarbeDCansteigend (lime)
    TColorValue falling = 16776960;  // FarbeDCabfallend (aqua)
};

class TLiveRaster;
struct TLiveLinear;

class TLiveTraceItem : public QwtPlotItem {
public:
    TLiveTraceItem();

    // The arrays are not copied; they must stay valid until the next call.
    void setRawSamples(const double *u, const double *i, const double *step, int count, double maxStep,
                       int maxIndex);
    // Also forgets the persisting records.
    void clearSamples();
    void setShading(const TTraceShading &shading) { m_shading = shading; }
    const TTraceShading &shading() const { return m_shading; }
    // Persistence: earlier records stay and fade to a tenth of their brightness
    // in `decayMs` (0: each record replaces the last).
    void setPersistence(int decayMs);
    int persistence() const { return m_decayMs; }
    int count() const { return m_count; }
    const double *xData() const { return m_u; }
    const double *yData() const { return m_i; }

    int rtti() const override { return QwtPlotItem::Rtti_PlotUserItem + 1; }
    QRectF boundingRect() const override;
    void draw(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap,
              const QRectF &canvasRect) const override;

    // The part of the chart canvas (pixels) that changes when the current
    // record replaces the one shown: a null rectangle when that is not known
    // (repaint everything), an empty one when nothing was shown and nothing
    // would be.
    QRect repaintRect(const QwtScaleMap &xMap, const QwtScaleMap &yMap) const;
    // Whether the last draw wrote straight into the painter's pixels.
    bool drewDirect() const { return m_drewDirect; }

private:
    QRect rasterise(TLiveRaster &raster, const TLiveLinear &mx, const TLiveLinear &my, double ox,
                    double oy) const;

    const double *m_u = nullptr;
    const double *m_i = nullptr;
    const double *m_step = nullptr;
    int m_count = 0;
    double m_maxStep = 0;
    int m_maxIndex = 0;
    TTraceShading m_shading;
    // Reused between draws so drawing allocates nothing once warmed up.
    mutable QImage m_layer;
    mutable QRect m_dirty;  // what the last draw touched in m_layer
    int m_decayMs = 0;
    mutable qint64 m_lastFadeNs = 0;  // steady clock of the last fade
    mutable bool m_drewDirect = false;
    mutable QRect m_shown;  // canvas pixels the last draw on the chart's canvas lit
    mutable bool m_shownKnown = false;
};
