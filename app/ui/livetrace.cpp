#include "livetrace.h"

#include "liveraster.h"

#include <qwt_plot.h>

#include <QPainter>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

namespace {
// The smallest and largest number of v, NaN left out: lo > hi when there is none.
// Without branches on the values, which are noise more often than not.
void Span(const double *v, int n, double &lo, double &hi)
{
    int k = 0;
    lo = HUGE_VAL, hi = -HUGE_VAL;
#ifdef __SSE2__
    // min/max give their second operand when the first is NaN. Two pairs of
    // running bounds, so that each waits for its own last step only.
    __m128d l0 = _mm_set1_pd(lo), h0 = _mm_set1_pd(hi), l1 = l0, h1 = h0;
    for (; k + 4 <= n; k += 4) {
        const __m128d x0 = _mm_loadu_pd(v + k), x1 = _mm_loadu_pd(v + k + 2);
        l0 = _mm_min_pd(x0, l0), h0 = _mm_max_pd(x0, h0);
        l1 = _mm_min_pd(x1, l1), h1 = _mm_max_pd(x1, h1);
    }
    alignas(16) double ls[2], hs[2];
    _mm_store_pd(ls, _mm_min_pd(l0, l1)), _mm_store_pd(hs, _mm_max_pd(h0, h1));
    lo = std::min(ls[0], ls[1]), hi = std::max(hs[0], hs[1]);
#endif
    for (; k < n; ++k) lo = v[k] < lo ? v[k] : lo, hi = v[k] > hi ? v[k] : hi;
}
}  // namespace

QRectF TLiveTraceItem::boundingRect() const
{
    double x0, x1, y0, y1;
    Span(m_u, m_count, x0, x1);
    Span(m_i, m_count, y0, y1);
    if (x0 > x1 || y0 > y1) return QRectF(1.0, 1.0, -2.0, -2.0);  // invalid: nothing to scale to
    return QRectF(QPointF(x0, y0), QPointF(x1, y1));
}

namespace {

// The shade index of each point: its step scaled to 0 (full colour) .. 255,
// halves to even; a step that is not a number darkens nothing.
void Darkness(const double *step, int m, double scale, std::uint8_t *out)
{
    int j = 0;
#ifdef __SSE2__
    const __m128d s = _mm_set1_pd(scale), zero = _mm_setzero_pd(), top = _mm_set1_pd(255);
    for (; j + 2 <= m; j += 2) {
        // max() gives its second operand for NaN.
        const __m128d d = _mm_min_pd(_mm_max_pd(_mm_mul_pd(_mm_loadu_pd(step + j), s), zero), top);
        const __m128i k = _mm_cvtpd_epi32(d);
        out[j] = std::uint8_t(_mm_cvtsi128_si32(k));
        out[j + 1] = std::uint8_t(_mm_cvtsi128_si32(_mm_srli_si128(k, 4)));
    }
#endif
    for (; j < m; ++j) {
        const double d = step[j] * scale;
        out[j] = std::uint8_t(d >= 0 ? (d < 255 ? int(RoundEven(d)) : 255) : 0);
    }
}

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
        int x = rect.left();
#ifdef __SSE2__
        // Four pixels at a time; most of the area is dark and only read.
        const __m128i zero = _mm_setzero_si128(), f = _mm_set1_epi16(short(factor));
        for (; x + 4 <= rect.right() + 1; x += 4) {
            auto *at = reinterpret_cast<__m128i *>(row + x);
            const __m128i p = _mm_loadu_si128(at);
            if (_mm_movemask_epi8(_mm_cmpeq_epi32(p, zero)) == 0xFFFF) continue;
            // Each channel times factor / 256, rounded down, as below.
            const __m128i lo = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(p, zero), f), 8);
            const __m128i hi = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(p, zero), f), 8);
            const __m128i q = _mm_packus_epi16(lo, hi);
            _mm_storeu_si128(at, q);
            const unsigned lit = ~unsigned(_mm_movemask_epi8(_mm_cmpeq_epi32(q, zero))) & 0xFFFFu;
            if (lit) {
                if (first < 0) first = x + __builtin_ctz(lit) / 4;
                last = x + (31 - __builtin_clz(lit)) / 4;
            }
        }
#endif
        for (; x <= rect.right(); ++x) {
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
    const TLiveLinear mx(xMap), my(yMap);
    // Without persistence nothing is kept between records: the lines go
    // straight into the painter's pixels, with no layer to clear and blit.
    QRect frame;
    QVector<QRect> pieces;
    QImage *direct = m_decayMs > 0 ? nullptr : DirectTarget(painter, area, &frame, &pieces);
    // A clip of several pieces: through the layer, which the painter clips.
    if (pieces.size() > 1) direct = nullptr;
    m_drewDirect = direct != nullptr;
    // Only the chart's own canvas tells what the screen shows.
    const bool onCanvas = plot() && area == plot()->canvas()->contentsRect();
    if (direct) {
        QRect touched;
        if (!pieces.isEmpty()) {
            const QPoint origin = painter->deviceTransform().map(QPointF(0, 0)).toPoint();
            TLiveRaster raster(*direct, frame, pieces[0]);
            touched = rasterise(raster, mx, my, frame.left() - origin.x(), frame.top() - origin.y())
                          .translated(frame.topLeft() - origin);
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
    if (n == 1) {
        raster.point(u[0] * sx + bx, i[0] * sy + by, shaded && maxIndex <= 0 ? falling : rising);
        return raster.touched();
    }
    raster.polyline(u, i, n, sx, bx, sy, by, [&](int k0, int m, quint32 *colors) {
        if (!shaded) {
            std::fill_n(colors, m, rising);
            return;
        }
        std::uint8_t dark[TLiveRaster::kBlock];
        Darkness(step + k0, m, gScale, dark);
        const int rise = std::clamp(maxIndex - k0, 0, m);
        for (int j = 0; j < rise; ++j) colors[j] = shades[0][dark[j]];
        for (int j = rise; j < m; ++j) colors[j] = shades[1][dark[j]];
    });
    return raster.touched();
}
