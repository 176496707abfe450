#include "livetrace.h"

#include <qwt_plot.h>
#include <qwt_scale_map.h>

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
          w(std::min(img.width(), kMaxSide)),
          h(std::min(img.height(), kMaxSide))
    {
        makeShortLines();
    }
    // The rectangle `r` of a 32-bit image.
    TLiveRaster(QImage &img, const QRect &r)
        : bits(reinterpret_cast<quint32 *>(img.scanLine(r.top())) + r.left()),
          stride(img.bytesPerLine() / 4),
          w(std::min(r.width(), kMaxSide)),
          h(std::min(r.height(), kMaxSide))
    {
        makeShortLines();
    }

    // Pixels are packed into 16 bits each way (see pixels()).
    static constexpr int kMaxSide = 32767;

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
    // Pixels packed as y << 16 | x, and -1 for a point that does not
    // lie on one of the image's pixels; also takes the points' pixels into what was touched
    // (every such point is drawn as the end of a segment). No branch per point.
    void pixels(const double *u, const double *i, int m, double sx, double bx, double sy, double by,
                std::int32_t *out)
    {
        int j = 0;
#ifdef __SSE2__
        // Two points at a time; the conversion rounds halves to even as RoundEven does.
        const __m128d SX = _mm_set1_pd(sx), BX = _mm_set1_pd(bx), SY = _mm_set1_pd(sy), BY = _mm_set1_pd(by);
        const __m128d lo = _mm_set1_pd(-0.5), xe = _mm_set1_pd(xEdge), ye = _mm_set1_pd(yEdge);
        const __m128i W = _mm_set1_epi32(w), H = _mm_set1_epi32(h), none = _mm_set1_epi32(-1);
        const __m128i far = _mm_set1_epi32(0x7FFF7FFF);
        __m128i low = far, high = _mm_setzero_si128();
        for (; j + 2 <= m; j += 2) {
            const __m128d x = _mm_add_pd(_mm_mul_pd(_mm_loadu_pd(u + j), SX), BX);
            const __m128d y = _mm_add_pd(_mm_mul_pd(_mm_loadu_pd(i + j), SY), BY);
            const __m128d in = _mm_and_pd(_mm_and_pd(_mm_cmpge_pd(x, lo), _mm_cmple_pd(x, xe)),
                                          _mm_and_pd(_mm_cmpge_pd(y, lo), _mm_cmple_pd(y, ye)));
            const __m128i ix = _mm_cvtpd_epi32(_mm_and_pd(x, in)), iy = _mm_cvtpd_epi32(_mm_and_pd(y, in));
            const __m128i ok = _mm_and_si128(_mm_shuffle_epi32(_mm_castpd_si128(in), _MM_SHUFFLE(3, 3, 2, 0)),
                                             _mm_and_si128(_mm_cmplt_epi32(ix, W), _mm_cmplt_epi32(iy, H)));
            const __m128i key = _mm_or_si128(_mm_slli_epi32(iy, 16), ix);
            _mm_storel_epi64(reinterpret_cast<__m128i *>(out + j),
                             _mm_or_si128(_mm_and_si128(ok, key), _mm_andnot_si128(ok, none)));
            // x and y side by side as 16-bit lanes (both below 32768).
            low = _mm_min_epi16(low, _mm_or_si128(_mm_and_si128(ok, key), _mm_andnot_si128(ok, far)));
            high = _mm_max_epi16(high, _mm_and_si128(ok, key));
        }
        alignas(16) std::int16_t l[8], hi[8];
        _mm_store_si128(reinterpret_cast<__m128i *>(l), low);
        _mm_store_si128(reinterpret_cast<__m128i *>(hi), high);
        if (std::min(l[0], l[2]) != 0x7FFF) {
            minX = std::min({minX, int(l[0]), int(l[2])}), maxX = std::max({maxX, int(hi[0]), int(hi[2])});
            minY = std::min({minY, int(l[1]), int(l[3])}), maxY = std::max({maxY, int(hi[1]), int(hi[3])});
        }
#endif
        int x0 = minX, x1 = maxX, y0 = minY, y1 = maxY;
        for (; j < m; ++j) {
            const double x = u[j] * sx + bx, y = i[j] * sy + by;
            const bool in = (x >= -0.5) & (x <= xEdge) & (y >= -0.5) & (y <= yEdge);  // false for NaN
            const int ix = int(RoundEven(in ? x : 0.0)), iy = int(RoundEven(in ? y : 0.0));
            const bool ok = in & (ix < w) & (iy < h);
            out[j] = ok ? (iy << 16 | ix) : -1;
            x0 = std::min(x0, ok ? ix : INT_MAX), x1 = std::max(x1, ok ? ix : INT_MIN);
            y0 = std::min(y0, ok ? iy : INT_MAX), y1 = std::max(y1, ok ? iy : INT_MIN);
        }
        minX = x0, maxX = x1, minY = y0, maxY = y1;
    }
    // Which edges (left 1, right 2, top 4, bottom 8) the point lies beyond.
    unsigned side(double x, double y) const
    {
        return unsigned(x < -0.5) | unsigned(x > xEdge) << 1 | unsigned(y < -0.5) << 2 | unsigned(y > yEdge) << 3;
    }
    // A line between two packed pixels of the image: no clipping, no checks per pixel.
    void lineInside(std::int32_t a, std::int32_t b, quint32 argb)
    {
        const int ax = a & 0xFFFF, ay = a >> 16, bx = b & 0xFFFF, by = b >> 16;
        quint32 *p = bits + ay * stride + ax;
        quint32 *const end = bits + by * stride + bx;
        const int dx = std::abs(bx - ax), sx = ax < bx ? 1 : -1;
        const int dy = -std::abs(by - ay), sy = ay < by ? stride : -stride;
        int err = dx + dy;
        for (;;) {
            *p = argb;
            if (p == end) break;
            const int e2 = 2 * err;
            if (e2 >= dy) err += dy, p += sx;
            if (e2 <= dx) err += dx, p += sy;
        }
    }
    // Short lines: both ends at most kReach pixels apart each way.
    static constexpr int kReach = 3, kSpan = 2 * kReach + 1, kWrites = kReach + 1;
    // The short line from pixel `a` by (dx, dy), when `a` and its end lie in
    // the image, as kWrites fixed writes: a segment's length then decides no
    // branch. Most segments of a long record are this short.
    bool shortLine(std::int32_t a, int dx, int dy, quint32 argb)
    {
        if (!((unsigned(dx + kReach) < unsigned(kSpan)) & (unsigned(dy + kReach) < unsigned(kSpan)))) return false;
        quint32 *const p = bits + (a >> 16) * stride + (a & 0xFFFF);
        const int *o = shortLines[(dy + kReach) * kSpan + dx + kReach];
        for (int t = 0; t < kWrites; ++t) p[o[t]] = argb;
        return true;
    }
    QRect touched() const { return minX > maxX ? QRect() : QRect(QPoint(minX, minY), QPoint(maxX, maxY)); }

private:
    void makeShortLines()
    {
        for (int by = -kReach; by <= kReach; ++by)
            for (int bx = -kReach; bx <= kReach; ++bx) {
                int *o = shortLines[(by + kReach) * kSpan + bx + kReach];
                const int dx = std::abs(bx), sx = bx > 0 ? 1 : -1, dy = -std::abs(by), sy = by > 0 ? 1 : -1;
                int x = 0, y = 0, err = dx + dy, t = 0;
                for (;;) {
                    o[t++] = y * stride + x;
                    if (x == bx && y == by) break;
                    const int e2 = 2 * err;
                    if (e2 >= dy) err += dy, x += sx;
                    if (e2 <= dx) err += dx, y += sy;
                }
                std::fill(o + t, o + kWrites, o[t - 1]);
            }
    }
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
    // For each (dx, dy), the pixels of its line as offsets from the start, in
    // Bresenham order as lineInside() draws them, the end repeated.
    int shortLines[kSpan * kSpan][kWrites];
    int minX = INT_MAX, minY = INT_MAX, maxX = INT_MIN, maxY = INT_MIN;
};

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
    if (n == 1) {
        raster.point(u[0] * sx + bx, i[0] * sy + by, shaded && maxIndex <= 0 ? falling : rising);
        return raster.touched();
    }
    // The pixels and colours of a block of points first, in loops without
    // branches, then the segments between them.
    constexpr int kBlock = 512;
    std::int32_t pixels[kBlock];
    std::uint8_t dark[kBlock];
    quint32 colors[kBlock];
    raster.pixels(u, i, 1, sx, bx, sy, by, pixels);
    std::int32_t before = pixels[0];
    for (int k0 = 1; k0 < n; k0 += kBlock) {
        const int m = std::min(kBlock, n - k0);
        raster.pixels(u + k0, i + k0, m, sx, bx, sy, by, pixels);
        if (shaded) {
            Darkness(step + k0, m, gScale, dark);
            const int rise = std::clamp(maxIndex - k0, 0, m);
            for (int j = 0; j < rise; ++j) colors[j] = shades[0][dark[j]];
            for (int j = rise; j < m; ++j) colors[j] = shades[1][dark[j]];
        } else {
            std::fill_n(colors, m, rising);
        }
        for (int j = 0; j < m; ++j) {
            const std::int32_t pixel = pixels[j];
            const quint32 color = colors[j];
            if ((pixel | before) >= 0) {
                const int dx = (pixel & 0xFFFF) - (before & 0xFFFF), dy = (pixel >> 16) - (before >> 16);
                if (!raster.shortLine(before, dx, dy, color)) raster.lineInside(before, pixel, color);
            } else {
                const int k = k0 + j;
                const double px = u[k - 1] * sx + bx, py = i[k - 1] * sy + by;
                const double x = u[k] * sx + bx, y = i[k] * sy + by;
                // Both ends beyond the same edge: nothing of the segment can be seen.
                if (!(raster.side(px, py) & raster.side(x, y))) raster.line(px, py, x, y, color);
            }
            before = pixel;
        }
    }
    return raster.touched();
}
