#include "livetrace.h"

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
}

QRectF TLiveTraceItem::boundingRect() const
{
    if (m_count <= 0) return QRectF(1.0, 1.0, -2.0, -2.0);  // invalid: nothing to scale to
    const auto [xmin, xmax] = std::minmax_element(m_u, m_u + m_count);
    const auto [ymin, ymax] = std::minmax_element(m_i, m_i + m_count);
    return QRectF(QPointF(*xmin, *ymin), QPointF(*xmax, *ymax));
}

namespace {
// Linear map from plot values to pixels.
struct Linear {
    double scale, offset;
    explicit Linear(const QwtScaleMap &m)
    {
        const double ds = m.s2() - m.s1();
        scale = ds != 0 ? (m.p2() - m.p1()) / ds : 0;
        offset = m.p1() - m.s1() * scale;
    }
    double operator()(double v) const { return v * scale + offset; }
};

// Writes 1-pixel lines into a premultiplied ARGB image, clipped to its rectangle.
class Rasterizer {
public:
    explicit Rasterizer(QImage &img)
        : bits(reinterpret_cast<quint32 *>(img.bits())),
          stride(img.bytesPerLine() / 4),
          w(img.width()),
          h(img.height())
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
    int minX = INT_MAX, minY = INT_MAX, maxX = INT_MIN, maxY = INT_MIN;
};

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

void TLiveTraceItem::draw(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap,
                          const QRectF &canvasRect) const
{
    if (m_count <= 0) return;
    const QRect area = canvasRect.toAlignedRect();
    if (area.isEmpty()) return;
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

    const Linear mx(xMap), my(yMap);
    const double ox = area.left(), oy = area.top();
    Rasterizer raster(m_layer);
    const bool shaded = m_shading.enabled && m_maxStep > 0 && m_step;
    const quint32 rising = Argb(m_shading.rising), falling = Argb(m_shading.falling);
    const double gScale = shaded ? m_shading.helligkeitMaximal / m_maxStep : 0;

    double px = mx(m_u[0]) - ox, py = my(m_i[0]) - oy;
    if (m_count == 1) raster.point(px, py, shaded && m_maxIndex <= 0 ? falling : rising);
    for (int k = 1; k < m_count; ++k) {
        const double x = mx(m_u[k]) - ox, y = my(m_i[k]) - oy;
        quint32 color = rising;
        if (shaded) {
            const int g = std::clamp(255 - int(std::nearbyint(m_step[k] * gScale)), 0, 255);
            const TColorValue base = k < m_maxIndex ? m_shading.rising : m_shading.falling;
            color = Argb(TColorValue(g) * 65793u & base);
        }
        raster.line(px, py, x, y, color);
        px = x, py = y;
    }
    m_dirty = m_decayMs > 0 ? m_dirty.united(raster.touched()) : raster.touched();
    if (!m_dirty.isEmpty()) painter->drawImage(m_dirty.topLeft() + area.topLeft(), m_layer, m_dirty);
}
