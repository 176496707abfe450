/*
 * Holds the main window's small widgets. TValueField is a right-aligned label that clamps its
 * value, formats it through FormatFloat, and rebuilds its text on every value, format or size
 * change, moving to a larger unit when the text is too wide. TBlinkLamp flips a phase on each
 * timer tick and paints a shaded disc whose colour depends on its pair and phase.
 * TPlainTextValidator blanks control characters and never rejects input.
 */
#include "widgets.h"

#include "orvlib_str.h"

#include <QPainter>
#include <QVariant>

TValueField::TValueField(const QString &format, QWidget *parent) : QLabel(parent), m_format(format)
{
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    showValue();
    setProperty("orvNoTranslate", true);
}

void TValueField::setValue(double value)
{
    // A maximum of 0 means no upper bound. The minimum is applied after the maximum, so it wins
    // when the two conflict: with max 10 and min 20, the value 5 becomes 20.
    if (m_max > 0 && value > m_max) value = m_max;
    if (value < m_min) value = m_min;
    const bool changed = value != m_value;
    m_value = value;
    showValue();
    if (changed) Q_EMIT valueChanged(value);
}

void TValueField::setDisplayFormat(const QString &format)
{
    m_format = format;
    showValue();
}

QString TValueField::formatted() const
{
    return FormatFloat(m_format, m_value);
}

QString TValueField::shownText() const
{
    QString text = formatted();
    const int room = contentsRect().width();
    // Before layout the width is 0, and the text is then left unscaled.
    if (room <= 0) return text;
    // Each unit, the one a thousand times larger, in the pattern's own spelling.
    static const struct {
        const char *unit, *larger;
    } steps[] = {{" uA", " mA"}, {" mA", " A"}, {" V", " kV"}};
    QString format = m_format;
    double value = m_value;
    const QFontMetrics metrics = fontMetrics();
    // Each pass replaces the first listed unit found in the format and divides by 1000. A value of
    // 12345 in " uA" becomes 12.345 in " mA", then 0.012345 in " A". Neither " A" nor " kV"
    // contains a listed unit, so the loop ends there.
    while (metrics.horizontalAdvance(text) > room) {
        bool scaled = false;
        for (const auto &step : steps) {
            const int at = format.indexOf(QLatin1String(step.unit));
            if (at < 0) continue;
            format.replace(at, int(qstrlen(step.unit)), QLatin1String(step.larger));
            value /= 1000;
            scaled = true;
            break;
        }
        if (!scaled) break;  // no larger unit: the layout must give the room
        text = FormatFloat(format, value);
    }
    return text;
}

void TValueField::showValue()
{
    setText(shownText());
}

void TValueField::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    // A change of width can change which unit fits.
    showValue();
}

void TValueField::mouseDoubleClickEvent(QMouseEvent *event)
{
    Q_EMIT doubleClicked();
    QLabel::mouseDoubleClickEvent(event);
}

TBlinkLamp::TBlinkLamp(QWidget *parent) : QWidget(parent)
{
    // Each timeout flips the phase, so at the default of 250 ms a full blink cycle takes 500 ms.
    m_timer.setInterval(250);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_phase = !m_phase;
        update();
    });
}

void TBlinkLamp::setColorPair(int pair)
{
    if (pair == m_pair) return;
    m_pair = pair;
    update();
}

void TBlinkLamp::setBlinkPeriod(int ms)
{
    // Intervals are held to at least 20 ms.
    m_timer.setInterval(qMax(20, ms));
}

void TBlinkLamp::setBlinking(bool on)
{
    if (on)
        m_timer.start();
    else
        m_timer.stop();
    // Starting or stopping always returns to the phase-false colour: lime for pairs 1 and 3, red
    // for all others.
    m_phase = false;
    update();
}

QColor TBlinkLamp::currentColor() const
{
    static const QColor lime(0, 255, 0), red(255, 0, 0), yellow(255, 255, 0), silver(192, 192, 192);
    // Pair 4 and any value not listed here fall to the default case, red and silver.
    switch (m_pair) {
        case 1:
            return lime;
        case 2:
            return m_phase ? lime : red;
        case 3:
            return m_phase ? yellow : lime;
        case 5:
            return m_phase ? yellow : red;
        default:
            return m_phase ? silver : red;
    }
}

void TBlinkLamp::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The diameter leaves a 2 px margin on each side. The gradient centre is shifted up and left
    // by d/6 to give a highlight.
    const int d = qMin(width(), height()) - 4;
    QRadialGradient g(QPointF(width() / 2.0 - d / 6.0, height() / 2.0 - d / 6.0), d);
    g.setColorAt(0, currentColor().lighter(160));
    g.setColorAt(1, currentColor().darker(130));
    p.setBrush(g);
    p.setPen(QPen(Qt::black, 1));
    p.drawEllipse(QRectF((width() - d) / 2.0, (height() - d) / 2.0, d, d));
}

QValidator::State TPlainTextValidator::validate(QString &input, int &) const
{
    // Rewrites the text in place, leaves pos unchanged and always accepts.
    input = BlankControlChars(input);
    return Acceptable;
}
