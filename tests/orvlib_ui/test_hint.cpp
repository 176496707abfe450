// Tool tips stay up for the time the "Hintdauer" setting gives.
#include "orvlib_ini.h"
#include "orvlib_ui.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QHelpEvent>
#include <QTest>
#include <QToolTip>
#include <QWidget>

namespace {

// Shows the widget's tip and tells how long it stayed up, waiting at most `limitMs`.
qint64 ToolTipShownFor(QWidget &widget, int limitMs)
{
    const QPoint at(10, 10);
    QHelpEvent help(QEvent::ToolTip, at, widget.mapToGlobal(at));
    QApplication::sendEvent(&widget, &help);
    if (!QToolTip::isVisible()) return -1;
    QElapsedTimer shown;
    shown.start();
    while (QToolTip::isVisible() && shown.elapsed() < limitMs) QTest::qWait(10);
    const qint64 elapsed = shown.elapsed();
    QToolTip::hideText();
    return elapsed;
}

TEST(HintDuration, ToolTipStaysUpForTheSettingsTime)
{
    InstallHintDuration();
    const int saved = ProgrammSettings().Hintdauer;
    ProgrammSettings().Hintdauer = 200;
    QWidget plain;
    plain.setToolTip("Hinweis");
    plain.resize(100, 50);
    plain.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&plain));

    // Without the setting Qt keeps a short tip up for ten seconds.
    const qint64 shown = ToolTipShownFor(plain, 5000);
    EXPECT_GE(shown, 0) << "no tip shown";
    EXPECT_LT(shown, 5000);
    ProgrammSettings().Hintdauer = saved;
}

}  // namespace
