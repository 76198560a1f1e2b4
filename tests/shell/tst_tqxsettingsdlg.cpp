// The options dialog: its form, what it shows of the six settings, what Accept writes, and the delays it refuses.
#include "agent/core/tqcsettings.h"
#include "shell/tqxsettingsdlg.h"
#include "tests/support/messageboxcatcher.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using Settings = QVariantMap;

// Drives a real TqxSettingsDlg through child widgets found by object name and compares the outcome
// with the settings store. Qt Test calls init() before and cleanup() after each test function and
// each data row, so every case gets its own settings directory. Where a case needs stored values,
// store() writes them before the dialog is constructed; after a button click, stored() reads back
// what is there. The slots ending in _data supply the rows for the slot of the same name.
class TstTqxSettingsDlg : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void form();
    void showsStoredSettings_data();
    void showsStoredSettings();
    void acceptWritesAllSix_data();
    void acceptWritesAllSix();
    void badDelayWritesNothing_data();
    void badDelayWritesNothing();
    void cancelWritesNothing();

private:
    // Searches the whole widget tree, not only direct children. Callers dereference the result at
    // once, so name and type must both match a widget in the form.
    template <typename T> T *child(QWidget &dialog, const char *name)
    {
        return dialog.findChild<T *>(QLatin1String(name));
    }
    // Call it before constructing the dialog: showsStoredSettings() never shows its dialog, so the
    // values must already be in the widgets after construction.
    static void store(const Settings &settings);
    // On the indicator: a stretched check box or radio button takes clicks only on its indicator and text.
    static void clickIndicator(QAbstractButton *button)
    {
        // A click without a position goes to the widget's centre. In a box stretched to 300 x 20
        // that is (150, 10), which may lie beyond a short text; this one goes to (6, 10).
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
    }
    // Returns only the keys that exist, so a key never written can be told from one written with
    // its default value.
    static Settings stored();

    // Owns the directory for one test case; destroying the QTemporaryDir deletes it with its
    // contents.
    std::unique_ptr<QTemporaryDir> m_settingsDir;
};

namespace {

// stored() looks at these keys and no others, so a setting added to the dialog has to be added
// here before the write tests can see it. The order is free, since QVariantMap sorts by key.
const QStringList kKeys{"SessionOpts/fixedStartDelay", "SessionOpts/startDelay", "display/highdpiscaling",
                        "logging/datareceive", "logging/postaction", "filesaving/nametype"};

} // namespace

void TstTqxSettingsDlg::init()
{
    m_settingsDir = std::make_unique<QTemporaryDir>();
    // A failure here makes Qt Test skip the test function, so it does not run without its
    // directory.
    QVERIFY(m_settingsDir->isValid());
    // setPath() affects only QSettings objects created afterwards, so this has to come before the
    // first settings access of the case.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir->path());
}

void TstTqxSettingsDlg::cleanup()
{
    // The path set in init() still names the deleted directory until the next init() replaces it,
    // so nothing should touch the settings in between.
    m_settingsDir.reset();
}

void TstTqxSettingsDlg::store(const Settings &settings)
{
    for (auto it = settings.cbegin(); it != settings.cend(); ++it)
        TqcSettings::setSettingsValue(it.key(), it.value());
}

Settings TstTqxSettingsDlg::stored()
{
    Settings settings;
    for (const QString &key : kKeys) {
        // Without this check every key would be inserted, and the comparisons of keys could not
        // show that something was left unwritten.
        if (TqcSettings::settingsContains(key))
            settings.insert(key, TqcSettings::settingsValue(key));
    }
    return settings;
}

void TstTqxSettingsDlg::form()
{
    // The dialog is never shown here, so the sizes below are those it has straight after
    // construction.
    TqxSettingsDlg dialog;
    QCOMPARE(dialog.objectName(), QStringLiteral("TqxSettingsDlg"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Options"));
    // 337 x 569, at least 315 x 226, where the fonts and the screen leave the room: wider fonts widen it, a low
    // screen (with room for the window's frame) lowers it down to what its texts need.
    QVERIFY2(dialog.width() >= 337, qPrintable(QString::number(dialog.width())));
    QVERIFY(dialog.minimumWidth() >= 315 && dialog.minimumHeight() >= 226);
    QVERIFY(dialog.width() >= dialog.minimumSizeHint().width());
    // With 1040 pixels available, room is 1000 and the expected height is 569. With 600 available,
    // room is 560 and the height drops to 560, unless the minimum size hint is larger, which then
    // wins.
    const int room = dialog.screen()->availableGeometry().height() - 40;
    QCOMPARE(dialog.height(), qMax(dialog.minimumSizeHint().height(), qMin(569, room)));

    // Top to bottom in one vertical layout.
    QLayout *layout = dialog.layout();
    QVERIFY(qobject_cast<QVBoxLayout *>(layout));
    QStringList order;
    // An item without a widget, such as a spacer or a nested layout, is recorded as "?", so it
    // breaks the comparison below instead of passing unnoticed.
    for (int i = 0; i < layout->count(); ++i)
        order << (layout->itemAt(i)->widget() ? layout->itemAt(i)->widget()->objectName() : QStringLiteral("?"));
    QCOMPARE(order, (QStringList{"label_2", "gb_Display", "groupBox", "gb_Delay", "gb_Pdf", "gb_Logging", "frame"}));

    auto *note = child<QLabel>(dialog, "label_2");
    QCOMPARE(note->text(), QStringLiteral("Please note that all changes require session restart"));
    QCOMPARE(note->alignment(), Qt::AlignCenter);
    // Equal minimum and maximum pin the note to one height, so spare room goes to the other items.
    QCOMPARE(note->minimumHeight(), 23);
    QCOMPARE(note->maximumHeight(), 23);

    const QList<std::pair<const char *, const char *>> titles{{"gb_Display", "Display"},
                                                              {"groupBox", "Fixed print delay"},
                                                              {"gb_Delay", "Incremental session delay"},
                                                              {"gb_Pdf", "PDF files should be named by"},
                                                              {"gb_Logging", "Logging"}};
    for (const auto &[name, title] : titles)
        QCOMPARE(child<QGroupBox>(dialog, name)->title(), QString::fromLatin1(title));
    // Stretch factors count relative to each other: in sharing out extra height, Display weighs 3
    // to Logging's 4.
    QCOMPARE(child<QGroupBox>(dialog, "gb_Display")->sizePolicy().verticalStretch(), 3);
    QCOMPARE(child<QGroupBox>(dialog, "gb_Logging")->sizePolicy().verticalStretch(), 4);

    const QList<std::pair<const char *, const char *>> texts{
        {"cbx_EnableHighDpiScaling", "Enable High DPI scaling (requires application restart)"},
        {"rbt_PDF_UnitID", "Unit ID"},
        {"rbt_PDF_Serial", "Serial number"},
        {"rbt_PDF_AssetTag", "Asset tag"},
        {"cbx_PostActionLogging", "Enable post-action log"},
        {"cbx_DataReceiveLogging", "Enable data receive log"},
        {"btn_Cancel", "Cancel"},
        {"btn_Accept", "Accept"}};
    // Looked up as QAbstractButton because the list mixes check boxes, radio buttons and push
    // buttons, which share text() through that base class.
    for (const auto &[name, text] : texts)
        QCOMPARE(dialog.findChild<QAbstractButton *>(QLatin1String(name))->text(), QString::fromLatin1(text));
    // group() is null for a radio button that belongs to no QButtonGroup, hence the null test
    // before exclusive(). The count shows that the three name choices exclude one another and
    // nothing else has joined them.
    QButtonGroup *names = child<QRadioButton>(dialog, "rbt_PDF_UnitID")->group();
    QVERIFY(names && names->exclusive());
    QCOMPARE(names->buttons().size(), 3);

    for (const char *name : {"lne_FixedSessionDelay", "lne_SessionDelay"}) {
        auto *edit = child<QLineEdit>(dialog, name);
        QCOMPARE(edit->maximumWidth(), 100);
        QCOMPARE(edit->minimumHeight(), 23);
        QCOMPARE(edit->maximumHeight(), 23);
        // Each edit sits in a parent whose layout holds the unit label as second item. The cast
        // gives null for another kind of widget, and the check after it stops the test before the
        // label is used.
        auto *seconds = qobject_cast<QLabel *>(edit->parentWidget()->layout()->itemAt(1)->widget());
        QVERIFY(seconds);
        QCOMPARE(seconds->text(), QStringLiteral("seconds"));
    }
    QCOMPARE(child<QLineEdit>(dialog, "lne_FixedSessionDelay")->toolTip(),
             QStringLiteral("<html><head/><body><p>Every unit on every session will be printed with the delay "
                            "specified in seconds.  The delay may be a decimal number.</p></body></html>"));
    // The session names run from A to AZ, as everywhere else.
    const QString incremental = child<QLineEdit>(dialog, "lne_SessionDelay")->toolTip();
    QVERIFY2(incremental.contains(QLatin1String("from A to AZ")) && incremental.contains(QLatin1String("52 sessions"))
                 && !incremental.contains(QLatin1String("ZZ")),
             qPrintable(incremental));

    auto *strip = child<QFrame>(dialog, "frame");
    QCOMPARE(strip->frameShape(), QFrame::NoFrame);
    QCOMPARE(strip->maximumHeight(), 31);
    // The margins take 4 + 4 of the strip's 31 pixels and leave 23, exactly the maximum height of
    // the buttons checked below.
    QCOMPARE(strip->layout()->contentsMargins(), QMargins(0, 4, 0, 4));
    for (const char *name : {"btn_Cancel", "btn_Accept"}) {
        QCOMPARE(child<QPushButton>(dialog, name)->minimumWidth(), 100);
        QCOMPARE(child<QPushButton>(dialog, name)->maximumHeight(), 23);
    }
    QVERIFY(strip->layout()->indexOf(child<QPushButton>(dialog, "btn_Cancel"))
            < strip->layout()->indexOf(child<QPushButton>(dialog, "btn_Accept")));
}

void TstTqxSettingsDlg::showsStoredSettings_data()
{
    QTest::addColumn<Settings>("settings");
    QTest::addColumn<QString>("fixedDelay");
    QTest::addColumn<QString>("startDelay");
    QTest::addColumn<QString>("switches");   // high DPI, data receive, post action: 1 checked
    QTest::addColumn<QString>("nameButton");  // the checked radio button, or empty

    // With no key present the dialog falls back to its defaults: both delays 0, high DPI scaling
    // on, both logs off, files named by Unit ID.
    QTest::newRow("nothing stored") << Settings{} << "0" << "0" << "100" << "rbt_PDF_UnitID";
    QTest::newRow("all set") << Settings{{"SessionOpts/fixedStartDelay", 1.5},
                                         {"SessionOpts/startDelay", 2.25},
                                         {"display/highdpiscaling", false},
                                         {"logging/datareceive", true},
                                         {"logging/postaction", true},
                                         {"filesaving/nametype", 2}}
                             << "1.5" << "2.25" << "011" << "rbt_PDF_Serial";
    // Delays appear in general format with six significant digits: 1.23456789 is rounded to
    // 1.23457, and 1234567 needs more than six digits before the point, so it turns into
    // 1.23457e+06.
    QTest::newRow("six significant digits") << Settings{{"SessionOpts/fixedStartDelay", 1.23456789},
                                                        {"SessionOpts/startDelay", 1234567.0},
                                                        {"filesaving/nametype", 3}}
                                            << "1.23457" << "1.23457e+06" << "100" << "rbt_PDF_AssetTag";
    // Types 1, 2 and 3 select Unit ID, Serial number and Asset tag. A stored value outside that
    // range checks no button; only a missing key falls back to Unit ID.
    QTest::newRow("unknown name type") << Settings{{"filesaving/nametype", 5}} << "0" << "0" << "100" << "";
    QTest::newRow("name type none") << Settings{{"filesaving/nametype", 0}} << "0" << "0" << "100" << "";
}

void TstTqxSettingsDlg::showsStoredSettings()
{
    QFETCH(Settings, settings);
    QFETCH(QString, fixedDelay);
    QFETCH(QString, startDelay);
    QFETCH(QString, switches);
    QFETCH(QString, nameButton);
    store(settings);

    TqxSettingsDlg dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Options"));
    QCOMPARE(child<QLineEdit>(dialog, "lne_FixedSessionDelay")->text(), fixedDelay);
    QCOMPARE(child<QLineEdit>(dialog, "lne_SessionDelay")->text(), startDelay);
    // Each bool becomes the digit 0 or 1, joined in the order of the switches column: "011" means
    // scaling off and both logs on.
    const QString shown = QString::number(child<QCheckBox>(dialog, "cbx_EnableHighDpiScaling")->isChecked())
                          + QString::number(child<QCheckBox>(dialog, "cbx_DataReceiveLogging")->isChecked())
                          + QString::number(child<QCheckBox>(dialog, "cbx_PostActionLogging")->isChecked());
    QCOMPARE(shown, switches);
    // When nameButton is empty no name equals it, so all three buttons must be unchecked.
    for (const char *name : {"rbt_PDF_UnitID", "rbt_PDF_Serial", "rbt_PDF_AssetTag"})
        QCOMPARE(child<QRadioButton>(dialog, name)->isChecked(), nameButton == QLatin1String(name));
}

void TstTqxSettingsDlg::acceptWritesAllSix_data()
{
    QTest::addColumn<Settings>("before");
    QTest::addColumn<QString>("fixedDelay");
    QTest::addColumn<QString>("startDelay");
    QTest::addColumn<QStringList>("clicks");   // widgets clicked before Accept
    QTest::addColumn<Settings>("after");

    // Accept writes all six keys even when nothing was stored and nothing was touched, so the
    // defaults become stored values.
    QTest::newRow("defaults as shown")
        << Settings{} << "0" << "0" << QStringList{}
        << Settings{{"SessionOpts/fixedStartDelay", 0.0}, {"SessionOpts/startDelay", 0.0},
                    {"display/highdpiscaling", true}, {"logging/datareceive", false},
                    {"logging/postaction", false}, {"filesaving/nametype", 1}};
    // High DPI scaling starts checked, so its click turns it off, while the clicks on the two log
    // boxes turn them on.
    QTest::newRow("everything changed")
        << Settings{} << "2.5" << "0.75"
        << QStringList{"cbx_EnableHighDpiScaling", "cbx_DataReceiveLogging", "cbx_PostActionLogging",
                       "rbt_PDF_AssetTag"}
        << Settings{{"SessionOpts/fixedStartDelay", 2.5}, {"SessionOpts/startDelay", 0.75},
                    {"display/highdpiscaling", false}, {"logging/datareceive", true},
                    {"logging/postaction", true}, {"filesaving/nametype", 3}};
    // Minus zero is not below zero, so it is accepted, and it must be stored as plain "0". "1e1"
    // is read as 10. Name type 2 was loaded and left alone, so it is written back unchanged.
    QTest::newRow("exponent and minus zero taken")
        << Settings{{"filesaving/nametype", 2}} << "-0" << "1e1" << QStringList{"cbx_PostActionLogging"}
        << Settings{{"SessionOpts/fixedStartDelay", 0.0}, {"SessionOpts/startDelay", 10.0},
                    {"display/highdpiscaling", true}, {"logging/datareceive", false},
                    {"logging/postaction", true}, {"filesaving/nametype", 2}};
    // The stored 5 checks no button, and Accept then replaces it with 0 instead of keeping it.
    QTest::newRow("no name button chosen writes 0")
        << Settings{{"filesaving/nametype", 5}} << "0" << "0" << QStringList{}
        << Settings{{"SessionOpts/fixedStartDelay", 0.0}, {"SessionOpts/startDelay", 0.0},
                    {"display/highdpiscaling", true}, {"logging/datareceive", false},
                    {"logging/postaction", false}, {"filesaving/nametype", 0}};
}

void TstTqxSettingsDlg::acceptWritesAllSix()
{
    QFETCH(Settings, before);
    QFETCH(QString, fixedDelay);
    QFETCH(QString, startDelay);
    QFETCH(QStringList, clicks);
    QFETCH(Settings, after);
    store(before);

    TqxSettingsDlg dialog;
    dialog.show();
    // The clicks need a window that is on screen and laid out; clickIndicator() computes its point
    // from the button's actual height.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *fixed = child<QLineEdit>(dialog, "lne_FixedSessionDelay");
    auto *start = child<QLineEdit>(dialog, "lne_SessionDelay");
    // Selecting first lets the typed keys replace the text shown. Otherwise "-0" would be added to
    // the "0" already there and give "0-0".
    fixed->selectAll();
    QTest::keyClicks(fixed, fixedDelay);
    start->selectAll();
    QTest::keyClicks(start, startDelay);
    for (const QString &name : clicks) {
        clickIndicator(dialog.findChild<QAbstractButton *>(name));
    }

    // Has to exist before the click, because a message box would open while the click is still
    // being handled.
    MessageBoxCatcher boxes;
    QTest::mouseClick(child<QPushButton>(dialog, "btn_Accept"), Qt::LeftButton);
    // Comparing texts rather than a count puts the wording of an unexpected box into the failure
    // output.
    QCOMPARE(boxes.texts(), QStringList{});
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(!dialog.isVisible());

    const Settings written = stored();
    // Both maps list their keys sorted, so this holds only if exactly the expected keys were
    // written.
    QCOMPARE(written.keys(), after.keys());
    // The stored texts, as a fresh settings object reads them.
    QSettings fresh(TqcSettings::settingsOrganization(), TqcSettings::settingsApplication());
    // Stricter than the converted comparison below: "-0" and "0" are equal as doubles but differ
    // as texts.
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        QCOMPARE(fresh.value(it.key()).toString(), it.value().toString());
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        // Read back as the readers do: the store keeps texts.
        if (it.value().type() == QVariant::Double)
            QCOMPARE(written.value(it.key()).toDouble(), it.value().toDouble());
        else if (it.value().type() == QVariant::Bool)
            QCOMPARE(written.value(it.key()).toBool(), it.value().toBool());
        else
            QCOMPARE(written.value(it.key()).toInt(), it.value().toInt());
    }
}

void TstTqxSettingsDlg::badDelayWritesNothing_data()
{
    QTest::addColumn<QString>("fixedDelay");
    QTest::addColumn<QString>("startDelay");
    QTest::addColumn<QString>("message");
    // The two messages differ in the delay they name, so the text shows which field was refused.
    const QString incremental = QStringLiteral("The incremental session delay must be a number of seconds.\n"
                                               "If you do not want any delay, set the value to 0.");
    const QString fixed = QStringLiteral("The fixed session delay must be a number of seconds.\n"
                                         "If you do not want any delay, set the value to 0.");
    // An empty field does not count as 0; the user has to enter the 0.
    QTest::newRow("incremental cleared") << "1" << "" << incremental;
    QTest::newRow("fixed cleared") << "" << "1" << fixed;
    // With both fields bad, only the incremental delay is reported, although the fixed delay comes
    // first in the form.
    QTest::newRow("both bad: incremental first") << "x" << "y" << incremental;
    QTest::newRow("decimal comma") << "1,5" << "0" << fixed;
    QTest::newRow("unit after the number") << "0" << "3s" << incremental;
    // A session would wait for ever, or for a time no timer can hold.
    QTest::newRow("infinite") << "inf" << "0" << fixed;
    // Qt's number parsing accepts "inf" and "nan", so a successful conversion is not enough to
    // take a delay. A test for values below zero does not catch "nan" either, since every ordering
    // comparison with it is false.
    QTest::newRow("not a number") << "0" << "nan" << incremental;
    // No session can start before the one ahead of it, nor a unit print before it came.
    QTest::newRow("negative incremental delay") << "0" << "-1.5" << incremental;
    QTest::newRow("negative fixed delay") << "-3" << "0" << fixed;
    // The incremental delay also comes first when both texts are valid numbers and only their sign
    // is wrong.
    QTest::newRow("both negative: incremental first") << "-3" << "-1" << incremental;
}

void TstTqxSettingsDlg::badDelayWritesNothing()
{
    QFETCH(QString, fixedDelay);
    QFETCH(QString, startDelay);
    QFETCH(QString, message);
    // Just two of the six keys are stored, so a partial write shows either as an additional key or
    // as a changed value. None of the rows uses 4 as its fixed delay.
    const Settings before{{"SessionOpts/fixedStartDelay", 4.0}, {"logging/postaction", false}};
    store(before);

    TqxSettingsDlg dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // setText() puts the row's text in whole, including the empty one, for which there would be no
    // keys to type.
    child<QLineEdit>(dialog, "lne_FixedSessionDelay")->setText(fixedDelay);
    child<QLineEdit>(dialog, "lne_SessionDelay")->setText(startDelay);
    clickIndicator(child<QCheckBox>(dialog, "cbx_PostActionLogging"));
    // Makes sure there is an unsaved change; without it, finding the post-action setting still
    // false at the end would prove nothing.
    QVERIFY(child<QCheckBox>(dialog, "cbx_PostActionLogging")->isChecked());

    MessageBoxCatcher boxes;
    QTest::mouseClick(child<QPushButton>(dialog, "btn_Accept"), Qt::LeftButton);
    // Exactly one box, also in the rows where both fields are bad.
    QCOMPARE(boxes.boxes().size(), 1);
    QCOMPARE(boxes.boxes().first().title, QStringLiteral("Quarrix Manager"));
    QCOMPARE(boxes.boxes().first().text, message);
    QCOMPARE(boxes.boxes().first().icon, QMessageBox::Information);
    // The dialog stays open and keeps the refused text, so the user can correct it.
    QVERIFY(dialog.isVisible());
    QCOMPARE(child<QLineEdit>(dialog, "lne_FixedSessionDelay")->text(), fixedDelay);
    // Focus must land in the field the message names. focusWidget() reports the dialog's own focus
    // child, so the check does not depend on the window being active.
    QCOMPARE(dialog.focusWidget(),
             child<QLineEdit>(dialog, message.startsWith(QLatin1String("The incremental")) ? "lne_SessionDelay"
                                                                                           : "lne_FixedSessionDelay"));
    // Valid changes are held back too: one bad delay stops the whole write, including the check
    // box clicked above.
    QCOMPARE(stored().keys(), before.keys());
    QCOMPARE(TqcSettings::settingsValue("SessionOpts/fixedStartDelay").toDouble(), 4.0);
    QCOMPARE(TqcSettings::settingsValue("logging/postaction").toBool(), false);
}

// Leaves one pending change of each kind, a text, a check box and a radio button, so that Cancel
// has something to discard.
void TstTqxSettingsDlg::cancelWritesNothing()
{
    TqxSettingsDlg dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    child<QLineEdit>(dialog, "lne_SessionDelay")->setText(QStringLiteral("9"));
    clickIndicator(child<QCheckBox>(dialog, "cbx_DataReceiveLogging"));
    clickIndicator(child<QRadioButton>(dialog, "rbt_PDF_Serial"));
    // Confirms that the click took effect, so the empty store below is due to Cancel and not to a
    // missed click.
    QVERIFY(child<QRadioButton>(dialog, "rbt_PDF_Serial")->isChecked());
    QTest::mouseClick(child<QPushButton>(dialog, "btn_Cancel"), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(!dialog.isVisible());
    // Nothing was stored beforehand, so a single key here, even one holding its default, means
    // that something was written.
    QCOMPARE(stored(), Settings{});
}

// Supplies main() with the application object that widgets need. The moc file is included after it
// because a class with Q_OBJECT defined in a source file needs its generated code in the same
// unit.
QTEST_MAIN(TstTqxSettingsDlg)
#include "tst_tqxsettingsdlg.moc"
