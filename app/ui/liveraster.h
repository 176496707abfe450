// Lines of one pixel written straight into the pixels of a 32-bit image: the
// live picture and the characteristic curves are drawn this way where the
// painter paints into an image, which costs a fraction of QPainter's strokes.
#pragma once

#include <qwt_scale_map.h>

#include <QImage>
#include <QVector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

class QPainter;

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
inline double RoundEven(double x)
{
    constexpr double magic = 6755399441055744.0;
    return (x + magic) - magic;
}

// Writes 1-pixel lines into a 32-bit image. Points are given in the pixels of
// a frame; a line's pixels are those of its Bresenham line after clipping to
// the frame, and only those inside the window (a part of the frame) are
// written. So drawing a part of the frame again gives the pixels that drawing
// the whole gave there.
class TLiveRaster {
public:
    // The whole image is frame and window.
    explicit TLiveRaster(QImage &img) : TLiveRaster(img, img.rect(), img.rect()) {}
    // `frame` and `window` in image pixels; the window lies in the frame,
    // which lies in the image.
    TLiveRaster(QImage &img, const QRect &frame, const QRect &window)
        : bits(reinterpret_cast<quint32 *>(img.scanLine(frame.top())) + frame.left()),
          stride(img.bytesPerLine() / 4),
          w(std::min(frame.width(), kMaxSide)),
          h(std::min(frame.height(), kMaxSide)),
          x0(std::clamp(window.left() - frame.left(), 0, w)),
          y0(std::clamp(window.top() - frame.top(), 0, h)),
          x1(std::clamp(window.right() + 1 - frame.left(), x0, w)),
          y1(std::clamp(window.bottom() + 1 - frame.top(), y0, h))
    {
        makeShortLines();
    }

    // Pixels are packed into 16 bits each way (see pixels()).
    static constexpr int kMaxSide = 32767;

    void line(double xa, double ya, double xb, double yb, quint32 argb) { patternLine(xa, ya, xb, yb, argb, 1, 0); }
    // A line lit every `period` pixels along it (1: every pixel), the first
    // pixel being pixel `index` of a polyline; returns how many pixels on the
    // line went. Lines along an axis visit the window's part alone.
    long long patternLine(double xa, double ya, double xb, double yb, quint32 argb, int period, long long index)
    {
        if (!clip(xa, ya, xb, yb)) return 0;
        const int ax = int(std::lrint(xa)), ay = int(std::lrint(ya));
        const int bx = int(std::lrint(xb)), by = int(std::lrint(yb));
        const int dx = std::abs(bx - ax), sx = ax < bx ? 1 : -1;
        const int dy = -std::abs(by - ay), sy = ay < by ? 1 : -1;
        const int phase = int(index % period);
        if (dx == 0 || dy == 0) {
            // Pixel t of the line is a + t * (sx or sy); t runs where it meets the window.
            const bool across = dy == 0;
            const int at = across ? ax : ay, step = across ? sx : sy, lo = across ? x0 : y0, hi = across ? x1 : y1;
            const int other = across ? ay : ax;
            if (other < (across ? y0 : x0) || other >= (across ? y1 : x1)) return dx - dy;
            const int t0 = std::max(0, step > 0 ? lo - at : at - (hi - 1));
            const int t1 = std::min(dx - dy, step > 0 ? hi - 1 - at : at - lo);
            for (int t = t0 + (period - (phase + t0) % period) % period; t <= t1; t += period)
                plot(across ? at + t * step : other, across ? other : at + t * step, argb);
            return dx - dy;
        }
        int x = ax, y = ay, err = dx + dy, k = phase;
        long long t = 0;
        for (;;) {
            if (k == 0) plot(x, y, argb);
            if (x == bx && y == by) break;
            const int e2 = 2 * err;
            if (e2 >= dy) err += dy, x += sx;
            if (e2 <= dx) err += dx, y += sy;
            ++t;
            if (++k == period) k = 0;
        }
        return t;
    }
    // A polyline lit every `period` pixels along it, counted from its first
    // point: a dotted cosmetic pen.
    void patternPolyline(const double *u, const double *i, int n, double sx, double bx, double sy, double by,
                         quint32 argb, int period)
    {
        long long index = 0;
        for (int k = 1; k < n; ++k)
            index += patternLine(u[k - 1] * sx + bx, i[k - 1] * sy + by, u[k] * sx + bx, i[k] * sy + by, argb, period,
                                 index);
    }
    void point(double x, double y, quint32 argb)
    {
        if (x >= -0.5 && y >= -0.5 && x < w - 0.5 && y < h - 0.5) plot(int(std::lrint(x)), int(std::lrint(y)), argb);
    }
    // Pixels packed as y << 16 | x, and -1 for a point that does not lie
    // strictly inside the window; also takes the points' pixels into what was
    // touched (every such point is drawn as the end of a segment). No branch
    // per point.
    void pixels(const double *u, const double *i, int m, double sx, double bx, double sy, double by, std::int32_t *out)
    {
        int j = 0;
#ifdef __SSE2__
        // Two points at a time; the conversion rounds halves to even as RoundEven does.
        // Strictly inside the window's edges, the rounded pixel is one of its
        // own; a point on an edge is drawn by line() instead.
        const __m128d SX = _mm_set1_pd(sx), BX = _mm_set1_pd(bx), SY = _mm_set1_pd(sy), BY = _mm_set1_pd(by);
        const __m128d xl = _mm_set1_pd(xLow), yl = _mm_set1_pd(yLow), xe = _mm_set1_pd(xEdge), ye = _mm_set1_pd(yEdge);
        const __m128i none = _mm_set1_epi32(-1), far = _mm_set1_epi32(0x7FFF7FFF);
        __m128i low = far, high = _mm_setzero_si128();
        for (; j + 2 <= m; j += 2) {
            const __m128d x = _mm_add_pd(_mm_mul_pd(_mm_loadu_pd(u + j), SX), BX);
            const __m128d y = _mm_add_pd(_mm_mul_pd(_mm_loadu_pd(i + j), SY), BY);
            const __m128d in = _mm_and_pd(_mm_and_pd(_mm_cmpgt_pd(x, xl), _mm_cmplt_pd(x, xe)),
                                          _mm_and_pd(_mm_cmpgt_pd(y, yl), _mm_cmplt_pd(y, ye)));
            const __m128i ix = _mm_cvtpd_epi32(_mm_and_pd(x, in)), iy = _mm_cvtpd_epi32(_mm_and_pd(y, in));
            const __m128i ok = _mm_shuffle_epi32(_mm_castpd_si128(in), _MM_SHUFFLE(3, 3, 2, 0));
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
        int xa = minX, xb = maxX, ya = minY, yb = maxY;
        for (; j < m; ++j) {
            const double x = u[j] * sx + bx, y = i[j] * sy + by;
            const bool ok = (x > xLow) & (x < xEdge) & (y > yLow) & (y < yEdge);  // false for NaN
            const int ix = int(RoundEven(ok ? x : 0.0)), iy = int(RoundEven(ok ? y : 0.0));
            out[j] = ok ? (iy << 16 | ix) : -1;
            xa = std::min(xa, ok ? ix : INT_MAX), xb = std::max(xb, ok ? ix : INT_MIN);
            ya = std::min(ya, ok ? iy : INT_MAX), yb = std::max(yb, ok ? iy : INT_MIN);
        }
        minX = xa, maxX = xb, minY = ya, maxY = yb;
    }
    // Which edges (left 1, right 2, top 4, bottom 8) the point lies beyond.
    unsigned side(double x, double y) const
    {
        return unsigned(x < xLow) | unsigned(x > xEdge) << 1 | unsigned(y < yLow) << 2 | unsigned(y > yEdge) << 3;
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
    // The segments between consecutive points, in point order, each point
    // mapped as x = u * sx + bx, y = i * sy + by. `colorsOf(k0, m, colors)`
    // gives the colours of the segments that end at points k0 .. k0 + m - 1.
    // The pixels and colours of a block of points come first, in loops
    // without branches, then the segments between them.
    static constexpr int kBlock = 512;
    template <class Colors>
    void polyline(const double *u, const double *i, int n, double sx, double bx, double sy, double by,
                  Colors &&colorsOf)
    {
        if (n < 2) return;
        std::int32_t pixels[kBlock];
        quint32 colors[kBlock];
        this->pixels(u, i, 1, sx, bx, sy, by, pixels);
        std::int32_t before = pixels[0];
        for (int k0 = 1; k0 < n; k0 += kBlock) {
            const int m = std::min(kBlock, n - k0);
            this->pixels(u + k0, i + k0, m, sx, bx, sy, by, pixels);
            colorsOf(k0, m, colors);
            for (int j = 0; j < m; ++j) {
                const std::int32_t pixel = pixels[j];
                const quint32 color = colors[j];
                if ((pixel | before) >= 0) {
                    const int dx = (pixel & 0xFFFF) - (before & 0xFFFF), dy = (pixel >> 16) - (before >> 16);
                    if (!shortLine(before, dx, dy, color)) lineInside(before, pixel, color);
                } else {
                    const int k = k0 + j;
                    const double px = u[k - 1] * sx + bx, py = i[k - 1] * sy + by;
                    const double x = u[k] * sx + bx, y = i[k] * sy + by;
                    // Both ends beyond the same edge: nothing of the segment can be seen.
                    if (!(side(px, py) & side(x, y))) line(px, py, x, y, color);
                }
                before = pixel;
            }
        }
    }
    QRect touched() const
    {
        return minX > maxX ? QRect() : QRect(QPoint(minX, minY), QPoint(maxX, maxY));
    }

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
        if (unsigned(x - x0) >= unsigned(x1 - x0) || unsigned(y - y0) >= unsigned(y1 - y0)) return;
        bits[y * stride + x] = argb;
        minX = std::min(minX, x), maxX = std::max(maxX, x);
        minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
    // Liang-Barsky against the frame (half a pixel of margin).
    bool clip(double &xa, double &ya, double &xb, double &yb) const
    {
        if (!std::isfinite(xa) || !std::isfinite(ya) || !std::isfinite(xb) || !std::isfinite(yb)) return false;
        const double xmin = -0.5, ymin = -0.5, xmax = w - 0.5, ymax = h - 0.5;
        if (xa >= xmin && xa <= xmax && ya >= ymin && ya <= ymax && xb >= xmin && xb <= xmax && yb >= ymin &&
            yb <= ymax)
            return true;  // the usual case: nothing to cut
        double t0 = 0, t1 = 1;
        const double dx = xb - xa, dy = yb - ya;
        const double p[4] = {-dx, dx, -dy, dy};
        const double q[4] = {xa - xmin, xmax - xa, ya - ymin, ymax - ya};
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
        xb = xa + t1 * dx, yb = ya + t1 * dy;
        xa = xa + t0 * dx, ya = ya + t0 * dy;
        return true;
    }

    quint32 *bits;
    int stride, w, h;    // the frame
    int x0, y0, x1, y1;  // the window: x0 <= x < x1, y0 <= y < y1
    double xLow = x0 - 0.5, yLow = y0 - 0.5, xEdge = x1 - 0.5, yEdge = y1 - 0.5;
    // For each (dx, dy), the pixels of its line as offsets from the start, in
    // Bresenham order as lineInside() draws them, the end repeated.
    int shortLines[kSpan * kSpan][kWrites];
    int minX = INT_MAX, minY = INT_MAX, maxX = INT_MIN, maxY = INT_MIN;
};

// The painter's own pixels, when lines can be written into them: a 32-bit
// image, moved but not scaled. `frame` is `area` (logical pixels) in device
// pixels, within the image; `pieces` are the parts of it that may be painted.
QImage *DirectTarget(QPainter *painter, const QRect &area, QRect *frame, QVector<QRect> *pieces);
