// The tracer settings dialog over a tracer core without a scope: filling
// without side effects, the acquisition restart, colours applied at once,
// Escape against "zurück" / End, the slider and the previews.
#include "setup_rules.h"
#include "station.h"
#include "tracer_core.h"
#include "ufotk419setup.h"
#include "orvlib_translator.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <vector>

namespace {

// Each test gets a new TracerCore and a dialog built over it, created only after the ini has been
// written and loaded, so the dialog starts from those settings.
class SetupDialog : public StationTest {
protected:
    void SetUp() override
    {
        StationTest::SetUp();
        // SpeichernalsCRV has no control in the dialog; EscapeKeepsChangesForTheRunEndWritesThem
        // checks that it is still in the file, unchanged, after the dialog writes its keys.
        writeIni("[Messparameter]\r\nSpeichernalsCRV=nein\r\n");
        LoadSettingsFromDisk();
        core = std::make_unique<TracerCore>();
        dialog = std::make_unique<TFoTK419Setup>(*core);
    }
    void TearDown() override
    {
        // The dialog is destroyed before the core it was built over, which is the reverse of the
        // order they were created in.
        dialog.reset();
        core.reset();
        StationTest::TearDown();
    }
    // Polls the core's start counter for up to 5000 ms until it equals n exactly. It returns false
    // on timeout, so a count that overshoots n also fails unless it drops back.
    bool waitStarts(int n)
    {
        return QTest::qWaitFor([&] { return core->acquisitionStarts() == n; }, 5000);
    }

    std::unique_ptr<TracerCore> core;
    std::unique_ptr<TFoTK419Setup> dialog;
};

TEST_F(SetupDialog, StaysOnTopAsAToolWindowWithoutSystemButtons)
{
    EXPECT_EQ(dialog->windowTitle(), "Einstellungen TK 419");
    EXPECT_TRUE(dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(dialog->windowFlags().testFlag(Qt::Tool));
    EXPECT_FALSE(dialog->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    // Fifteen sample frequencies, a sample time of at most 400 and five peak detection methods are
    // the control ranges that the later tests select from.
    EXPECT_EQ(dialog->EditSamplefreq->count(), 15);
    EXPECT_EQ(dialog->EditSampletime->maximum(), 400);
    EXPECT_EQ(dialog->EditMaxwerterkennung->count(), 5);
}

// Windows opened from the dialog (which stays on top) come in front of it and
// give the keyboard back to it: the language window and the colour chooser,
// which is the dialog's, not the swatch's (it took the swatch's colour).
TEST_F(SetupDialog, WindowsOpenedFromItComeInFrontAndGiveTheKeyboardBack)
{
    // The language selection is created before Sprachauswahl is clicked, because the test expects
    // a window named "OrvTranslator" to open from that click.
    CreateLanguageSelection();
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    dialog->activateWindow();
    struct TSeen {
        QString name;
        bool onTop = false;
        QWindow *transient = nullptr;
        QWidget *parent = nullptr;
    };
    std::vector<TSeen> seen;
    // A modal window can keep the click from returning until it closes. Every 20 ms this timer
    // records the visible active modal dialog's name, on-top flag, transient parent and parent
    // widget, then rejects it so the click can return.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *m = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        // Ticks that find no visible modal dialog record nothing. Each window is rejected on the
        // first tick that sees it, so it is recorded once and seen has one entry per opened
        // window.
        if (!m || !m->isVisible()) return;
        seen.push_back({m->objectName(), m->windowFlags().testFlag(Qt::WindowStaysOnTopHint),
                        m->windowHandle() ? m->windowHandle()->transientParent() : nullptr, m->parentWidget()});
        m->reject();
    });
    poll.start(20);
    QTest::mouseClick(dialog->Sprachauswahl, Qt::LeftButton);
    // Once the window has closed, the dialog itself must be the active window again, which means
    // the keyboard has gone back to it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == dialog.get(); }, 2000));
    QTest::mouseClick(dialog->EditFarbeKennlinieR, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == dialog.get(); }, 2000));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].name, "OrvTranslator");
    EXPECT_EQ(seen[1].name, "ColorChooser");
    for (const TSeen &s : seen) {
        SCOPED_TRACE(s.name.toStdString());
        EXPECT_TRUE(s.onTop);
        // A transient parent equal to the dialog's own native window is what ties each window to
        // the dialog so that it can come in front of it.
        EXPECT_EQ(s.transient, dialog->windowHandle());
    }
    EXPECT_EQ(seen[1].parent, dialog.get());
    // Off top again once closed: a language window opened from the main window does not stay on top.
    EXPECT_FALSE(OrvTranslator()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

// The reference's page: shows the settings it was given, sends each change at
// once, and writes them with the dialog's other keys at "zurück".
TEST_F(SetupDialog, ReferencePageAppliesAtOnceAndIsWrittenOnZurueck)
{
    // Only the file and folder are set, so the four tolerance and current fields keep the
    // TReferenzSettings defaults, and the boxes must show exactly those.
    TReferenzSettings given;
    given.Datei = "/ref/a_Ur.crv";
    given.Ordner = "/ref";
    dialog->setReferenceSettings(given);
    dialog->show();
    EXPECT_EQ(dialog->EditToleranzStrom->value(), given.ToleranzStrom_uA);
    EXPECT_EQ(dialog->EditToleranzProzent->value(), given.ToleranzStrom_Prozent);
    EXPECT_EQ(dialog->EditToleranzSpannung->value(), given.ToleranzSpannung_V);
    EXPECT_EQ(dialog->EditPruefstrom->value(), given.Pruefstrom_uA);
    EXPECT_EQ(dialog->EditReferenzordner->text(), "/ref");
    std::vector<TReferenzSettings> sent;
    QObject::connect(dialog.get(), &TFoTK419Setup::referenceSettingsChanged,
                     [&](const TReferenzSettings &s) { sent.push_back(s); });
    // Changing the spin box sends one change by itself. The folder sends only on editingFinished,
    // which setText does not emit, so the signal is emitted by hand here.
    dialog->EditToleranzSpannung->setValue(12.5);
    dialog->EditReferenzordner->setText("/produkte");
    Q_EMIT dialog->EditReferenzordner->editingFinished();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].ToleranzSpannung_V, 12.5);
    EXPECT_EQ(sent[1].Ordner, "/produkte");
    EXPECT_EQ(sent[1].Datei, "/ref/a_Ur.crv");  // the file is the reference's own business
    // Until "zurück" is clicked, the file still holds the default voltage tolerance, even though
    // the change has already been sent.
    EXPECT_EQ(ReadReferenzSettings().ToleranzSpannung_V, TReferenzSettings().ToleranzSpannung_V);  // not yet written
    dialog->CloseBtn->click();
    const TReferenzSettings written = ReadReferenzSettings();
    EXPECT_EQ(written.ToleranzSpannung_V, 12.5);
    EXPECT_EQ(written.Ordner, "/produkte");
    EXPECT_EQ(written.ToleranzStrom_uA, given.ToleranzStrom_uA);
}

TEST_F(SetupDialog, OpeningFillsWithoutSideEffects)
{
    // This is a reference to the core's live settings, so the writes below reach the dialog the
    // next time it is shown.
    TTracerSettings &s = core->settings();
    QSignalSpy display(dialog.get(), &TFoTK419Setup::displaySettingsChanged);
    // The first show and hide fill the boxes once. The second show must then refill them from the
    // changed values rather than keep the old ones.
    dialog->show();
    dialog->hide();
    // The settings now differ from what the boxes showed.
    s.Titeleingeben = false;
    s.SpeichernalsXLS = false;
    s.Speichern_XY = false;
    s.HelligkeitMaximal = 40;
    s.MaxwertMethode = 3;
    s.FarbeGrid = 0x123456;
    TAdcSetup adc = core->adcSetup();
    // Because 123456 is not an entry in the list, filling must still show it as text and must
    // leave the core's value at 123456 instead of moving it to a list entry.
    adc.Samplefreq_Hz = 123456;  // not one of the list's entries
    adc.Triggerdir = 1;
    adc.Resolution = 8;
    core->setAdcSetup(adc);
    // This snapshot of the ini lets the test prove that refilling the controls writes nothing.
    const QByteArray before = iniText();
    dialog->show();
    // Filling the controls must not reach any of their change handlers, so there is no display
    // signal, no acquisition restart and no ini write.
    EXPECT_EQ(display.count(), 0);
    EXPECT_EQ(core->acquisitionStarts(), 0);
    EXPECT_EQ(iniText(), before);
    EXPECT_FALSE(s.Titeleingeben);
    EXPECT_FALSE(s.SpeichernalsXLS);
    EXPECT_TRUE(s.SpeichernalsJpg);
    EXPECT_EQ(s.HelligkeitMaximal, 40);
    EXPECT_EQ(s.MaxwertMethode, 3);
    EXPECT_EQ(dialog->EditSamplefreq->currentText(), "123456");
    EXPECT_EQ(dialog->EditResolution->currentText(), "8");
    EXPECT_EQ(dialog->EditTriggerflanke->currentIndex(), 1);
    EXPECT_EQ(dialog->EditMaxwerterkennung->currentIndex(), 3);
    EXPECT_FALSE(dialog->CheckTiteleingeben->isChecked());
    // A HelligkeitMaximal of 40 shows as 216, that is 256 minus 40. The slider runs against the
    // brightness, as the cases in SliderEndsAndPreviews show.
    EXPECT_EQ(dialog->Edithelligkeit->value(), 216);
    EXPECT_EQ(dialog->EditFarbeGrid->colorValue(), 0x123456);
    EXPECT_EQ(core->adcSetup().Samplefreq_Hz, 123456);
}

TEST_F(SetupDialog, EachAcquisitionControlRestartsOnceWithTheNewValues)
{
    // Acquisition is already running before the dialog opens, so each control change shows up as a
    // restart. The counter starts here at 1.
    core->startAcquisition();
    ASSERT_TRUE(waitStarts(1));
    dialog->show();
    struct Case {
        const char *what;
        std::function<void()> change;
        std::function<bool(const TAdcSetup &)> applied;
    };
    TFoTK419Setup *d = dialog.get();
    // Each case changes one control and checks the value it must put into the ADC setup. Entry 0
    // of the frequency list is 5000000 Hz, and entry 0 of the resolution list is 12.
    const Case cases[] = {
        {"trigger edge", [d] { d->EditTriggerflanke->setCurrentIndex(1); },
         [](const TAdcSetup &a) { return a.Triggerdir == 1; }},
        {"sample frequency", [d] { d->EditSamplefreq->setCurrentIndex(0); },
         [](const TAdcSetup &a) { return a.Samplefreq_Hz == 5000000; }},
        {"sample time", [d] { d->EditSampletime->setValue(40); },
         [](const TAdcSetup &a) { return a.SampleTime_Ms == 40; }},
        {"resolution", [d] { d->EditResolution->setCurrentIndex(0); },
         [](const TAdcSetup &a) { return a.Resolution == 12; }},
    };
    int starts = 1;
    for (const Case &c : cases) {
        c.change();
        ++starts;
        // Each change must cause exactly one more start. After a 20 ms pause the count is checked
        // again, so a second restart triggered by the same change also fails the test.
        EXPECT_TRUE(waitStarts(starts)) << c.what;
        EXPECT_TRUE(c.applied(core->adcSetup())) << c.what;
        QTest::qWait(20);
        EXPECT_EQ(core->acquisitionStarts(), starts) << c.what;
    }
    // All four values stay as chosen.
    const TAdcSetup a = core->adcSetup();
    EXPECT_EQ(a.Triggerdir, 1);
    EXPECT_EQ(a.Samplefreq_Hz, 5000000);
    EXPECT_EQ(a.SampleTime_Ms, 40);
    // Acquisition is stopped before teardown destroys the core.
    core->stopAcquisition();
}

TEST_F(SetupDialog, EscapeKeepsChangesForTheRunEndWritesThem)
{
    QSignalSpy display(dialog.get(), &TFoTK419Setup::displaySettingsChanged);
    dialog->show();
    const QByteArray before = iniText();
    // The grid colour reaches the core at once and raises one display signal. The XYT checkbox
    // updates its setting without a second display signal, so the count stays at 1.
    dialog->EditFarbeGrid->choose(0x0000FF);
    dialog->checkSpeichern_XYT->click();
    EXPECT_EQ(display.count(), 1);
    EXPECT_EQ(core->settings().FarbeGrid, 0x0000FF);
    EXPECT_FALSE(core->settings().Speichern_XYT);
    // Escape hides the dialog and writes nothing to the ini, but the changed settings stay in the
    // core for the rest of the run.
    QTest::keyClick(dialog->EditSampletime, Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(iniText(), before);
    EXPECT_EQ(core->settings().FarbeGrid, 0x0000FF);

    dialog->show();
    EXPECT_EQ(dialog->EditFarbeGrid->colorValue(), 0x0000FF);
    // End closes the dialog as "zurück" does, and that is when all of the dialog's keys are
    // written.
    QTest::keyClick(dialog->checkhelligkeit, Qt::Key_End);
    EXPECT_FALSE(dialog->isVisible());
    const QString ini = QString::fromLatin1(iniText());
    // The colour 0x0000FF is written as the decimal number 255.
    EXPECT_TRUE(ini.contains("FarbeGrid=255\r\n"));
    EXPECT_TRUE(ini.contains("Speichern_XYT=" + BoolToText(false) + "\r\n"));
    EXPECT_TRUE(ini.contains("[PATH]\r\n"));
    EXPECT_TRUE(ini.contains("Datapath=" + Datapath + "\r\n"));
    // The dialog's key spelling and order.
    const QStringList keys = {"[ADCSETUP]", "Samplefreq_Hz=", "Sampletime_ms=", "TriggerDir=", "Resolution="};
    // Each key must be found after the previous one, so spelling and order are checked together. A
    // missing key gives -1 from indexOf, which is never greater than the previous position.
    int at = -1;
    for (const QString &k : keys) {
        const int next = ini.indexOf(k);
        EXPECT_GT(next, at) << k.toStdString();
        at = next;
    }
    const QStringList messparameter = {"DateiAutomatik=", "TitelEingeben=",     "SpeichernAlsJPG=",
                                       "SpeichernAlsXLS=", "Speichern_XY=",     "Speichern_XYT=",
                                       "Kennlinieverbinden=", "HelligkeitMaximal=", "Helligkeitverwenden=",
                                       "AllePunkteMalen=", "FarbeDCansteigend=", "FarbeSkalaY=", "MaxwertMethode="};
    // The Messparameter keys are searched in order, starting from the position of their section
    // header.
    at = ini.indexOf("[MESSPARAMETER]");
    for (const QString &k : messparameter) {
        const int next = ini.indexOf(k);
        EXPECT_GT(next, at) << k.toStdString();
        at = next;
    }
    // Settings without a control here are left as they were.
    EXPECT_TRUE(ini.contains("SpeichernalsCRV=nein\r\n"));
    EXPECT_FALSE(ini.contains("XLSohneBestaetigung"));
}

TEST_F(SetupDialog, ZurueckWritesTheDataFolderWithoutAnyChange)
{
    dialog->show();
    // "zurück" writes the data folder under PATH even when no control was changed.
    dialog->CloseBtn->click();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(savedIni().value("PATH", "Datapath"), Datapath);
}

TEST_F(SetupDialog, SliderEndsAndPreviews)
{
    QSignalSpy display(dialog.get(), &TFoTK419Setup::displaySettingsChanged);
    // The rising and falling colours give the two previews something to scale.
    core->settings().FarbeDCansteigend = 0x00FF00;
    core->settings().FarbeDCabfallend = 0xFFFF00;
    dialog->show();
    // At slider 255 the previews keep the full colours, and at 0 both turn black. At 128 each FF
    // channel becomes 80, so 0x00FF00 gives 0x008000 and 0xFFFF00 gives 0x808000.
    const std::tuple<int, int, int, int> cases[] = {
        // slider, HelligkeitMaximal, preview rising, preview falling
        {255, 1, 0x00FF00, 0xFFFF00},
        {0, 256, 0, 0},
        {128, 128, 0x008000, 0x808000},
    };
    for (const auto &[slider, helligkeit, rising, falling] : cases) {
        dialog->Edithelligkeit->setValue(slider);
        EXPECT_EQ(core->settings().HelligkeitMaximal, helligkeit) << slider;
        EXPECT_EQ(dialog->previewValue(dialog->Panel1), rising) << slider;
        EXPECT_EQ(dialog->previewValue(dialog->Panel2), falling) << slider;
    }
    // Three slider moves raise exactly three display signals.
    EXPECT_EQ(display.count(), 3);
    // The slider position is 256 minus HelligkeitMaximal, so 1 gives 255 and 256 gives 0, and a
    // value above 256 such as 300 is held at 0.
    EXPECT_EQ(SliderFromHelligkeit(1), 255);
    EXPECT_EQ(SliderFromHelligkeit(256), 0);
    EXPECT_EQ(SliderFromHelligkeit(300), 0);
}

}  // namespace
