// A read-out shows every digit of its value: a text wider than the field goes to
// the next larger unit, never cut off at the field's edge. An operator field
// keeps no control character, however it got there.
#include "orvlib_str.h"
#include "widgets.h"

#include <QLineEdit>

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct Shown {
    double number;
    QString unit;
};

Shown Read(const QString &text)
{
    const int blank = text.lastIndexOf(QLatin1Char(' '));
    return {ParseFloat(text.left(blank)), text.mid(blank + 1)};
}

double Factor(const QString &unit)
{
    return unit == "mA" || unit == "kV" ? 1e3 : unit == "A" ? 1e6 : 1;
}

}  // namespace

TEST(ValueField, AValueTooWideForTheFieldTakesTheNextUnitThatFits)
{
    struct Case {
        const char *format;
        double value;
        const char *unit;  // the smallest unit whose text fits
    };
    const Case cases[] = {
        {"0.0 uA", 12.3, "uA"},     {"0.0 uA", 119353.8, "mA"}, {"0.0 uA", 1438422.2, "mA"},
        {"0.0 uA", 3063547.8, "mA"}, {"0.0 uA", 730635477.8, "A"}, {"0 V", 1361, "V"},         {"0 V", 123456789, "kV"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        TValueField field(QString::fromLatin1(c.format));
        field.setFixedWidth(field.fontMetrics().horizontalAdvance("88888,8 mA") + field.margin() * 2);
        field.show();
        field.setValue(c.value);
        const QString text = field.text();
        EXPECT_LE(field.fontMetrics().horizontalAdvance(text), field.contentsRect().width()) << text.toStdString();
        const Shown shown = Read(text);
        EXPECT_EQ(shown.unit.toStdString(), c.unit) << text.toStdString();
        // All leading digits are there: the text reads back as the value.
        EXPECT_NEAR(shown.number * Factor(shown.unit), c.value, 0.5 * Factor(shown.unit)) << text.toStdString();
        // Files and texts still take the field's own format.
        EXPECT_EQ(field.formatted(), FormatFloat(QString::fromLatin1(c.format), c.value));
    }
}

TEST(ValueField, AWiderFieldShowsTheValueInItsOwnUnitAgain)
{
    TValueField field(QStringLiteral("0.0 uA"));
    field.setFixedWidth(field.fontMetrics().horizontalAdvance("8888,8 mA"));
    field.show();
    field.setValue(119353.8);
    EXPECT_TRUE(field.text().endsWith(" mA")) << field.text().toStdString();
    field.setFixedWidth(field.fontMetrics().horizontalAdvance("8888888,8 uA") + 10);
    EXPECT_EQ(field.text(), field.formatted());
}

TEST(PlainTextField, ControlCharactersSetOrPastedBecomeBlanks)
{
    QLineEdit edit;
    edit.setValidator(new TPlainTextValidator(&edit));
    edit.setText(QStringLiteral("L1") + QChar(0) + QStringLiteral("X\tY"));
    EXPECT_EQ(edit.text(), QStringLiteral("L1 X Y"));
    edit.end(false);
    edit.insert(QStringLiteral("\r\nZ") + QChar(0x85));  // what a paste does
    EXPECT_EQ(edit.text(), QStringLiteral("L1 X Y  Z "));
    edit.setText(QStringLiteral("Überprüfung 7"));  // everything else stays
    EXPECT_EQ(edit.text(), QStringLiteral("Überprüfung 7"));
}
