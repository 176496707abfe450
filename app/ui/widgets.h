// Small display widgets of the main window: numeric read-outs with display
// formats and the blinking activity lamp.
#pragma once

#include <QColor>
#include <QLabel>
#include <QTimer>
#include <QValidator>
#include <QWidget>

#include <limits>

// A read-only number shown through FormatFloat (",0 V ", ",0.00 uA;" ...).
class TValueField : public QLabel {
    Q_OBJECT
public:
    explicit TValueField(const QString &format, QWidget *parent = nullptr);

    void setValue(double value);
    double value() const { return m_value; }
    void setDisplayFormat(const QString &format);
    const QString &displayFormat() const { return m_format; }
    void setDecimals(int decimals) { m_decimals = decimals; }
    int decimals() const { return m_decimals; }
    void setMaxValue(double max) { m_max = max; }
    // A value below the lower bound shows (and reads) as the bound.
    void setMinValue(double min) { m_min = min; }
    double maxValue() const { return m_max; }
    // The value in the field's format (what files and texts take over).
    QString formatted() const;
    // What the field shows: the formatted value, or, when that is wider than
    // the field, the value in the next larger unit that fits (uA -> mA -> A,
    // V -> kV) in the same pattern. Never a number cut off at the field's edge.
    QString shownText() const;

Q_SIGNALS:
    void valueChanged(double value);
    void doubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void showValue();

    QString m_format;
    double m_value = 0;
    double m_max = 0;  // 0: unbounded
    double m_min = -std::numeric_limits<double>::infinity();
    int m_decimals = 0;
};

// A lamp that blinks between the two colours of its current pair.
// A line edit's text without control characters: typed, pasted or set, each
// becomes a blank (a NUL from a pasted order would break names and the database).
class TPlainTextValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString &input, int &pos) const override;
};

class TBlinkLamp : public QWidget {
    Q_OBJECT
public:
    explicit TBlinkLamp(QWidget *parent = nullptr);

    // Pairs 1 lime/lime, 2 red/lime, 3 lime/yellow, 4 red/silver, 5 red/yellow.
    void setColorPair(int pair);
    int colorPair() const { return m_pair; }
    void setBlinkPeriod(int ms);
    void setBlinking(bool on);
    bool blinking() const { return m_timer.isActive(); }
    QColor currentColor() const;
    QSize sizeHint() const override { return QSize(22, 22); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QTimer m_timer;
    int m_pair = 4;
    bool m_phase = false;
};
