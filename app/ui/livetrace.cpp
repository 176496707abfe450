#include "livetrace.h"

#include <qwt_plot.h>
#include <qwt_scale_map.h>

#include <QPainter>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>

QColor ColorFromValue(TColorValue value)
{
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

TColorValue ShadeColor(double step, double maxStep, int helligkeitMaximal, TColorValue base)
{
    const int g = 255 - int(std::nearbyint(step / maxStep * helligkeitMaximal));  // halves to even
    const TColorValue grey = TColorValue(std::clamp(g, 0, 255)) * 65793u;
    return grey & base;
}

TLiveTraceItem::TLiveTraceItem() : QwtPlotItem(QwtText(QStringLiteral("XYWerte")))
{
    setItemAttribute(QwtPlotItem::AutoScale, false);
    setItemAttribute(QwtPlotItem::Legend, false);
    setZ(10);
}

void TLiveTraceItem::setRawSamples(const double *u, const double *i, const double *step, int count,
                                   double maxStep, int maxIndex)
{
    m_u = u;
    m_i = i;
    m_step = step;
    m_count = (u && i) ? count : 0;
    m_maxStep = maxStep;
    m_maxIndex = maxIndex;
}

void TLiveTraceItem::setPersistence(int decayMs)
{
    m_decayMs = std::max(0, decayMs);
    m_lastFadeNs = 0;
}

void TLiveTraceItem::clearSamples()
{
    setRawSamples(nullptr, nullptr, nullptr, 0, 0, 0);
    m_layer = QImage();
    m_dirty = QRect();
    m_shownKnown = false;
}

QRectF TLiveTraceItem::boundingRect() const
{
    if (m_count <= 0) return QRectF(1.0, 1.0, -2.0, -2.0);  // invalid: nothing to scale to
    const auto [xmin, xmax] = std::minmax_element(m_u, m_u + m_count);
    const auto [ymin, ymax] = std::minmax_element(m_i, m_i + m_count);
    return QRectF(QPointF(*xmin, *ymin), QPointF(*xmax, *ymax));
}

// Linear map from plot values to pixels.
struct TLiveLinear {
    double scale, offset;
    explicit TLiveLinear(const QwtScaleMap &m)
    {
        const double ds = m.s2() - m.s1();
        scale = ds != 0 ? (m.p2() - m.p1()) / ds : 0;
        offset = m.p1() - m.s1() * scale;
    }
    double operator()(double v) const { return v * scale + offset; }
};

// Round to nearest, halves to even, for |x| below 2^51: adding and taking away
// 1.5 * 2^52 leaves no bits below the unit, in the default rounding mode (the
// build does not let the compiler reassociate floating point). A libm call per
// point would cost more than the rest of the point's work.
static inline double RoundEven(double x)
{
    constexpr double magic = 6755399441055744.0;
    return (x + magic) - magic;
}

// Writes 1-pixel lines into a premultiplied ARGB image, clipped to its rectangle.
class TLiveRaster {
public:
    explicit TLiveRaster(QImage &img)
        : bits(reinterpret_cast<quint32 *>(img.bits())),
          stride(img.bytesPerLine() / 4),
          w(img.width()),
          h(img.height())
    {
    }
    // The rectangle `r` of a 32-bit image.
    TLiveRaster(QImage &img, const QRect &r)
        : bits(reinterpret_cast<quint32 *>(img.scanLine(r.top())) + r.left()),
          stride(img.bytesPerLine() / 4),
          w(r.width()),
          h(r.height())
    {
    }

    void line(double x0, double y0, double x1, double y1, quint32 argb)
    {
        if (!clip(x0, y0, x1, y1)) return;
        int ax = int(std::lrint(x0)), ay = int(std::lrint(y0));
        const int bx = int(std::lrint(x1)), by = int(std::lrint(y1));
        const int dx = std::abs(bx - ax), sx = ax < bx ? 1 : -1;
        const int dy = -std::abs(by - ay), sy = ay < by ? 1 : -1;
        int err = dx + dy;
        for (;;) {
            plot(ax, ay, argb);
            if (ax == bx && ay == by) break;
            const int e2 = 2 * err;
            if (e2 >= dy) err += dy, ax += sx;
            if (e2 <= dx) err += dx, ay += sy;
        }
    }
    void point(double x, double y, quint32 argb)
    {
        if (x >= -0.5 && y >= -0.5 && x < w - 0.5 && y < h - 0.5)
            plot(int(std::lrint(x)), int(std::lrint(y)), argb);
    }
    // The pixel of (x, y) when it lies in the image.
    bool pixel(double x, double y, int *ix, int *iy) const
    {
        if (!(x >= -0.5 && y >= -0.5 && x <= xEdge && y <= yEdge)) return false;  // also NaN
        *ix = int(RoundEven(x)), *iy = int(RoundEven(y));
        return unsigned(*ix) < unsigned(w) && unsigned(*iy) < unsigned(h);
    }
    // Which edges (left 1, right 2, top 4, bottom 8) the point lies beyond.
    unsigned side(double x, double y) const
    {
        return unsigned(x < -0.5) | unsigned(x > xEdge) << 1 | unsigned(y < -0.5) << 2 | unsigned(y > yEdge) << 3;
    }
    // A line between two pixels of the image: no clipping, no checks per pixel.
    void lineInside(int ax, int ay, int bx, int by, quint32 argb)
    {
        minX = std::min({minX, ax, bx}), maxX = std::max({maxX, ax, bx});
        minY = std::min({minY, ay, by}), maxY = std::max({maxY, ay, by});
        const int dx = std::abs(bx - ax), sx = ax < bx ? 1 : -1;
        const int dy = -std::abs(by - ay), sy = ay < by ? stride : -stride;
        quint32 *p = bits + ay * stride + ax;
        quint32 *const end = bits + by * stride + bx;
        int err = dx + dy;
        for (;;) {
            *p = argb;
            if (p == end) break;
            const int e2 = 2 * err;
            if (e2 >= dy) err += dy, p += sx;
            if (e2 <= dx) err += dx, p += sy;
        }
    }
    QRect touched() const { return minX > maxX ? QRect() : QRect(QPoint(minX, minY), QPoint(maxX, maxY)); }

private:
    void plot(int x, int y, quint32 argb)
    {
        if (unsigned(x) >= unsigned(w) || unsigned(y) >= unsigned(h)) return;
        bits[y * stride + x] = argb;
        minX = std::min(minX, x), maxX = std::max(maxX, x);
        minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
    // Liang-Barsky against the image rectangle (half a pixel of margin).
    bool clip(double &x0, double &y0, double &x1, double &y1) const
    {
        if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1))
            return false;
        const double xmin = -0.5, ymin = -0.5, xmax = w - 0.5, ymax = h - 0.5;
        if (x0 >= xmin && x0 <= xmax && y0 >= ymin && y0 <= ymax && x1 >= xmin && x1 <= xmax && y1 >= ymin &&
            y1 <= ymax)
            return true;  // the usual case: nothing to cut
        double t0 = 0, t1 = 1;
        const double dx = x1 - x0, dy = y1 - y0;
        const double p[4] = {-dx, dx, -dy, dy};
        const double q[4] = {x0 - xmin, xmax - x0, y0 - ymin, ymax - y0};
        for (int k = 0; k < 4; ++k) {
            if (p[k] == 0) {
                if (q[k] < 0) return false;
            } else {
                const double r = q[k] / p[k];
                if (p[k] < 0) {
                    if (r > t1) return false;
                    t0 = std::max(t0, r);
                } else {
                    if (r < t0) return false;
                    t1 = std::min(t1, r);
                }
            }
        }
        x1 = x0 + t1 * dx, y1 = y0 + t1 * dy;
        x0 = x0 + t0 * dx, y0 = y0 + t0 * dy;
        return true;
    }

    quint32 *bits;
    int stride, w, h;
    double xEdge = w - 0.5, yEdge = h - 0.5;
    int minX = INT_MAX, minY = INT_MAX, maxX = INT_MIN, maxY = INT_MIN;
};

namespace {

// Scales every channel of the premultiplied pixels in `rect` by factor/256 and
// returns the rectangle that still holds a visible pixel.
QRect Fade(QImage &img, const QRect &rect, quint32 factor)
{
    const int stride = img.bytesPerLine() / 4;
    auto *bits = reinterpret_cast<quint32 *>(img.bits());
    int minX = INT_MAX, minY = INT_MAX, maxX = INT_MIN, maxY = INT_MIN;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        quint32 *row = bits + y * stride;
        int first = -1, last = -1;
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const quint32 p = row[x];
            if (!p) continue;
            const quint32 rb = ((p & 0x00FF00FFu) * factor >> 8) & 0x00FF00FFu;
            const quint32 ag = ((p >> 8 & 0x00FF00FFu) * factor) & 0xFF00FF00u;
            const quint32 q = rb | ag;
            row[x] = q;
            if (q) {
                if (first < 0) first = x;
                last = x;
            }
        }
        if (first >= 0) {
            minX = std::min(minX, first), maxX = std::max(maxX, last);
            minY = std::min(minY, y), maxY = y;
        }
    }
    return minX > maxX ? QRect() : QRect(QPoint(minX, minY), QPoint(maxX, maxY));
}

qint64 SteadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

quint32 Argb(TColorValue c)
{
    return 0xFF000000u | (c & 0xFFu) << 16 | (c & 0xFF00u) | (c >> 16 & 0xFFu);
}

}  // namespace

namespace {
// The painter's own pixels, when lines can be written into them as into the
// layer: a 32-bit image, moved but not scaled, clipped to one rectangle at
// most. The rectangle is `area` in device pixels, as far as it may be painted.
QImage *DirectTarget(QPainter *painter, const QRect &area, QRect *target)
{
    QPaintEngine *engine = painter->paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || !engine->paintDevice() ||
        engine->paintDevice()->devType() != QInternal::Image)
        return nullptr;
    auto *img = static_cast<QImage *>(engine->paintDevice());
    const QImage::Format f = img->format();
    if (f != QImage::Format_RGB32 && f != QImage::Format_ARGB32_Premultiplied) return nullptr;
    const QTransform t = painter->deviceTransform();
    if (t.type() > QTransform::TxTranslate || t.dx() != std::floor(t.dx()) || t.dy() != std::floor(t.dy()))
        return nullptr;
    if (painter->compositionMode() != QPainter::CompositionMode_SourceOver || painter->opacity() < 1)
        return nullptr;
    QRect r = area.translated(int(t.dx()), int(t.dy())) & img->rect();
    if (painter->hasClipping()) {
        const QRegion clip = painter->clipRegion();
        if (clip.rectCount() > 1) return nullptr;
        r &= t.mapRect(clip.boundingRect());
    }
    const QRegion system = engine->systemClip();
    if (!system.isEmpty()) {
        if (system.rectCount() > 1) return nullptr;
        r &= system.boundingRect();
    }
    *target = r;
    return img;
}
}  // namespace

void TLiveTraceItem::draw(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap,
                          const QRectF &canvasRect) const
{
    if (m_count <= 0) return;
    const QRect area = canvasRect.toAlignedRect();
    if (area.isEmpty()) return;
    const TLiveLinear mx(xMap), my(yMap);
    // Without persistence nothing is kept between records: the lines go
    // straight into the painter's pixels, with no layer to clear and blit.
    QRect target;
    QImage *direct = m_decayMs > 0 ? nullptr : DirectTarget(painter, area, &target);
    m_drewDirect = direct != nullptr;
    // Only the chart's own canvas tells what the screen shows.
    const bool onCanvas = plot() && area == plot()->canvas()->contentsRect();
    if (direct) {
        QRect touched;
        if (!target.isEmpty()) {
            const QPointF origin = painter->deviceTransform().map(QPointF(0, 0));
            TLiveRaster raster(*direct, target);
            touched = rasterise(raster, mx, my, target.left() - origin.x(), target.top() - origin.y())
                          .translated(target.topLeft() - origin.toPoint());
        }
        m_shown = onCanvas ? touched : QRect();
        m_shownKnown = onCanvas;
        return;
    }

    if (m_layer.size() != area.size()) {
        m_layer = QImage(area.size(), QImage::Format_ARGB32_Premultiplied);
        m_layer.fill(Qt::transparent);
        m_dirty = QRect();
        m_lastFadeNs = 0;
    } else if (m_decayMs > 0) {
        // Persistence: earlier records fade with the time passed, not with the
        // number of records, so the look does not depend on the record rate.
        const qint64 now = SteadyNs();
        if (m_lastFadeNs == 0) m_lastFadeNs = now;
        const double factor = std::pow(0.1, double(now - m_lastFadeNs) / (m_decayMs * 1e6));
        const quint32 f = quint32(std::lrint(std::clamp(factor, 0.0, 1.0) * 256));
        // Below one step nothing changes yet: wait until the fade is worth a pass.
        if (f < 255 && !m_dirty.isEmpty()) {
            m_dirty = Fade(m_layer, m_dirty, f);
            m_lastFadeNs = now;
        }
    } else if (!m_dirty.isEmpty()) {
        // Clear only what the last record touched.
        const int stride = m_layer.bytesPerLine() / 4;
        auto *bits = reinterpret_cast<quint32 *>(m_layer.bits());
        for (int y = m_dirty.top(); y <= m_dirty.bottom(); ++y)
            std::fill_n(bits + y * stride + m_dirty.left(), m_dirty.width(), 0u);
    }
    TLiveRaster raster(m_layer);
    const QRect touched = rasterise(raster, mx, my, area.left(), area.top());
    m_dirty = m_decayMs > 0 ? m_dirty.united(touched) : touched;
    if (!m_dirty.isEmpty()) painter->drawImage(m_dirty.topLeft() + area.topLeft(), m_layer, m_dirty);
    m_shown = onCanvas ? m_dirty.translated(area.topLeft()) : QRect();
    m_shownKnown = onCanvas;
}

QRect TLiveTraceItem::repaintRect(const QwtScaleMap &xMap, const QwtScaleMap &yMap) const
{
    if (!m_shownKnown) return QRect();
    QRect r = m_shown;
    if (m_count > 0) {
        const QRectF b = boundingRect();
        const QRectF pixels = QRectF(QPointF(xMap.transform(b.left()), yMap.transform(b.top())),
                                     QPointF(xMap.transform(b.right()), yMap.transform(b.bottom())))
                                  .normalized();
        if (!std::isfinite(pixels.left()) || !std::isfinite(pixels.right()) || !std::isfinite(pixels.top()) ||
            !std::isfinite(pixels.bottom()))
            return QRect();
        // A pixel of room for the rounding of the end points.
        const QRectF room = pixels.adjusted(-2, -2, 2, 2) & QRectF(plot()->canvas()->contentsRect());
        r |= room.toAlignedRect();
    }
    // An empty result: nothing was shown and nothing will be.
    return r.isNull() ? QRect(0, 0, 0, 0) : r;
}

QRect TLiveTraceItem::rasterise(TLiveRaster &raster, const TLiveLinear &mx, const TLiveLinear &my, double ox,
                                double oy) const
{
    const bool shaded = m_shading.enabled && m_maxStep > 0 && m_step;
    const quint32 rising = Argb(m_shading.rising), falling = Argb(m_shading.falling);
    const double gScale = shaded ? m_shading.helligkeitMaximal / m_maxStep : 0;
    // The shades of both colours, by darkening 0 (full colour) .. 255.
    quint32 shades[2][256];
    if (shaded) {
        for (int d = 0; d < 256; ++d) {
            shades[0][d] = Argb(TColorValue(255 - d) * 65793u & m_shading.rising);
            shades[1][d] = Argb(TColorValue(255 - d) * 65793u & m_shading.falling);
        }
    }
    // Locals: the compiler cannot tell that pixel writes leave the members alone.
    const double *const u = m_u, *const i = m_i, *const step = m_step;
    const int n = m_count, maxIndex = m_maxIndex;
    const double sx = mx.scale, bx = mx.offset - ox, sy = my.scale, by = my.offset - oy;
    double px = u[0] * sx + bx, py = i[0] * sy + by;
    if (n == 1) raster.point(px, py, shaded && maxIndex <= 0 ? falling : rising);
    int pix = 0, piy = 0;
    bool pInside = raster.pixel(px, py, &pix, &piy);
    unsigned pSide = raster.side(px, py);
    for (int k = 1; k < n; ++k) {
        const double x = u[k] * sx + bx, y = i[k] * sy + by;
        int ix = 0, iy = 0;
        const bool inside = raster.pixel(x, y, &ix, &iy);
        const unsigned side = inside ? 0u : raster.side(x, y);
        // Both ends beyond the same edge: nothing of the segment can be seen.
        if (side & pSide) {
            px = x, py = y, pInside = false, pSide = side;
            continue;
        }
        // Most points of a long record fall on the pixel of the point before:
        // such a segment is one pixel, which the next segment paints over.
        if (inside && pInside && ix == pix && iy == piy && k + 1 < n) {
            px = x, py = y;
            continue;
        }
        quint32 color = rising;
        if (shaded) {
            const double d = step[k] * gScale;
            const int dark = d >= 0 ? (d < 255 ? int(RoundEven(d)) : 255) : 0;  // NaN: none
            color = shades[k < maxIndex ? 0 : 1][dark];
        }
        if (inside && pInside)
            raster.lineInside(pix, piy, ix, iy, color);
        else
            raster.line(px, py, x, y, color);
        px = x, py = y, pix = ix, piy = iy, pInside = inside, pSide = side;
    }
    return raster.touched();
}
