/*
 * Decides whether a painter's lines can be written straight into its pixels: the device must be a
 * 32-bit raster image, the transform a whole-pixel translation and painting opaque source-over;
 * otherwise nullptr.
 */
#include "liveraster.h"

#include <QPaintEngine>
#include <QPainter>

QImage *DirectTarget(QPainter *painter, const QRect &area, QRect *frame, QVector<QRect> *pieces)
{
    QPaintEngine *engine = painter->paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || !engine->paintDevice() ||
        engine->paintDevice()->devType() != QInternal::Image)
        return nullptr;
    auto *img = static_cast<QImage *>(engine->paintDevice());
    const QImage::Format f = img->format();
    if (f != QImage::Format_RGB32 && f != QImage::Format_ARGB32_Premultiplied) return nullptr;
    // A fractional shift such as dx 10.5 is refused, so each logical pixel maps to exactly one
    // image pixel.
    const QTransform t = painter->deviceTransform();
    if (t.type() > QTransform::TxTranslate || t.dx() != std::floor(t.dx()) || t.dy() != std::floor(t.dy()))
        return nullptr;
    if (painter->compositionMode() != QPainter::CompositionMode_SourceOver || painter->opacity() < 1)
        return nullptr;
    const QPoint shift(int(t.dx()), int(t.dy()));
    *frame = area.translated(shift) & img->rect();
    // The pieces are the frame cut by the painter's clip and by the engine's system clip.
    QRegion r(*frame);
    if (painter->hasClipping()) r &= painter->clipRegion().translated(shift);
    const QRegion system = engine->systemClip();
    if (!system.isEmpty()) r &= system;
    *pieces = QVector<QRect>(r.begin(), r.end());
    return img;
}
