// The manual-units import: its form, the file checks and their messages in their order, the units a file gives,
// the session choice, the confirmation, and the folder that "Pick file" remembers. The units files are the small
// ones of tests/fixtures/manualunits.
#include "agent/core/tqcsettings.h"
#include "agent/core/tqxauditdata.h"
#include "agent/widgets/tqcmanualunitsdlg.h"
#include "tests/support/messageboxcatcher.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

#include <functional>
#include <memory>

using Units = QList<TqxAuditData>;
// Lets a QVariant hold a whole list of units. The `units` column of the test data and the signal
// argument kept by QSignalSpy are both read back out of a QVariant.
Q_DECLARE_METATYPE(Units)

class TstTqcManualUnitsDlg : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test runs init() and cleanup() around every data row, not only once around each test
    // function, so each row of refused() or pickFile() has folders of its own.
    void init();
    void cleanup();
    void form();
    void sessionChoice();
    // Qt Test pairs the functions by name: the rows made in refused_data() feed refused().
    // Renaming one without the other breaks the link.
    void refused_data();
    void refused();
    void fileGivesUnits_data();
    void fileGivesUnits();
    void unitsForOneSession();
    void answerNoKeepsTheDialog();
    void linesInTheLocaleEncoding();
    void pickFile_data();
    void pickFile();

private:
    // Searches the whole widget tree below the dialog and gives null when no object has both this
    // type and this name. The object names used in the tests are therefore part of what the dialog
    // has to keep.
    template <typename T> static T *child(QWidget &dialog, const char *name)
    {
        return dialog.findChild<T *>(QLatin1String(name));
    }
    // Writes the bytes as they are below the folder of the current test and returns the full path,
    // or an empty string when opening or writing fails. A subfolder in `name` must already exist.
    QString writeFile(const QString &name, const QByteArray &content) const;
    // Runs `action`; the file chooser it opens goes to `handle`, which must close it. False when none opened.
    static bool withFileChooser(const std::function<void(QFileDialog *)> &handle,
                                const std::function<void()> &action);

    // Lives as long as the test object, because the environment variables set in initTestCase()
    // point into it for the whole run.
    QTemporaryDir m_home;
    // Held by pointer so that init() can make a new folder and cleanup() can delete the old one,
    // together with its contents, between two rows.
    std::unique_ptr<QTemporaryDir> m_settingsDir;
    std::unique_ptr<QTemporaryDir> m_files;
};

namespace {

// The macro has to be a string literal: the compiler joins it with the text after it, which would
// not work with a variable.
QString fixture(const QString &name)
{
    return QStringLiteral(PELORIN_FIXTURES_DIR "/manualunits/") + name;
}

// The parameters follow the order of a line in a units file: "jsmith,120,458,1" is
// manualUnit("jsmith", 120, 458, 1). `target` is the name of the chosen session and stays empty
// when the units go to all sessions.
TqxAuditData manualUnit(const QString &user, quint32 lot, quint32 unit, quint32 audit, const QString &target = {})
{
    return TqxAuditData(QString(), target, QString(), user, QString(), lot, unit, audit, 0, 0, 0,
                        TqxAuditData::FromManualFile);
}

// Every field, so that a difference anywhere shows.
QString describe(const Units &units)
{
    QStringList lines;
    for (const TqxAuditData &u : units) {
        // The five strings go in through one arg() call that fills %1 to %5 together; each number
        // after it takes the lowest place still open, so %6 is the lot id and %12 the source. A
        // unit with only user "ann", lot 1, unit 2 and audit 1 set starts with "[|||ann|] 1 2 1".
        lines << QStringLiteral("[%1|%2|%3|%4|%5] %6 %7 %8 %9 %10 %11 %12")
                     .arg(u.sServerID, u.sTarget, u.sHwID, u.sUser, u.sLotNumber)
                     .arg(u.nLotID).arg(u.nUnitID).arg(u.nAuditNumber).arg(u.nOverwrite).arg(u.nAuditStat)
                     .arg(u.nAuditType).arg(u.nSource);
    }
    return lines.join(QLatin1Char('\n'));
}

// Gives the list carried by the latest signal. With no signal it gives an empty list, since last()
// must not be called on an empty spy.
Units emitted(const QSignalSpy &spy)
{
    return spy.isEmpty() ? Units{} : spy.last().at(0).value<Units>();
}

} // namespace

void TstTqcManualUnitsDlg::initTestCase()
{
    // The Documents folder of a home of the test's own.
    QVERIFY(m_home.isValid());
    // On Unix, Qt derives the home folder from HOME, so this has to be set before a dialog asks
    // for the Documents folder.
    qputenv("HOME", QFile::encodeName(m_home.path()));
    // A user-dirs.dirs file in the configuration folder can move Documents elsewhere. Pointing to
    // a folder without one leaves the default, Documents below HOME.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.path() + QStringLiteral("/.config")));
    // The folder must really exist: the first row of pickFile() expects the chooser to open in it.
    QVERIFY(QDir().mkpath(m_home.path() + QStringLiteral("/Documents")));
    // QSignalSpy can copy a signal argument only when its type is known to the meta-object system
    // at run time, so the type is registered before the first spy is made.
    qRegisterMetaType<Units>();
}

// Gives each row an empty settings folder and an empty file folder, so that a remembered import
// folder or a written units file does not carry over to the next row.
void TstTqcManualUnitsDlg::init()
{
    m_settingsDir = std::make_unique<QTemporaryDir>();
    m_files = std::make_unique<QTemporaryDir>();
    QVERIFY(m_settingsDir->isValid());
    QVERIFY(m_files->isValid());
    // The path applies to QSettings objects created after this call, which is why it is set here,
    // before the test function builds its dialog.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir->path());
}

void TstTqcManualUnitsDlg::cleanup()
{
    m_settingsDir.reset();
    m_files.reset();
}

QString TstTqcManualUnitsDlg::writeFile(const QString &name, const QByteArray &content) const
{
    const QString path = m_files->filePath(name);
    QFile file(path);
    // A short write counts as a failure too, so the caller never gets the path of a file that is
    // only partly written.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return QString();
    // The QFile goes out of scope here, which flushes and closes it, so the dialog later reads the
    // complete content.
    return path;
}

bool TstTqcManualUnitsDlg::withFileChooser(const std::function<void(QFileDialog *)> &handle,
                                           const std::function<void()> &action)
{
    bool opened = false;
    QTimer timer;
    // A modal chooser keeps `action` from returning while it is open, but its own event loop still
    // delivers timer events. The handler therefore runs from inside the action and can close the
    // chooser.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // Null while nothing modal is open, and also when the modal widget is something other than
        // a file chooser; the timer then just tries again.
        auto *chooser = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (opened || !chooser)
            return;
        // Set before `handle` runs: accepting the chooser may start another event loop, and a
        // further tick must not handle the same chooser twice.
        opened = true;
        handle(chooser);
    });
    // Must start before the action, since a click that opens the chooser comes back only after the
    // chooser has closed.
    timer.start(5);
    action();
    return opened;
}

void TstTqcManualUnitsDlg::form()
{
    TqcManualUnitsDlg dialog({});
    dialog.show();
    // The positions, sizes and visibility compared below are settled only once the window has been
    // shown and laid out.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.objectName(), QStringLiteral("TqcManualUnitsDlg"));
    QCOMPARE(dialog.width(), 500);
    QCOMPARE(dialog.height(), 221);
    QCOMPARE(dialog.minimumHeight(), 221);
    // Equal minimum and maximum pin the height at 221, so resizing cannot change it.
    QCOMPARE(dialog.maximumHeight(), 221);
    QCOMPARE(child<QLabel>(dialog, "label")->text(),
             QStringLiteral("Enter or pick a file containing units to add to the queue, then click Add units"));
    QCOMPARE(child<QRadioButton>(dialog, "rbt_AllSessions")->text(), QStringLiteral("Send to all open sessions"));
    QCOMPARE(child<QRadioButton>(dialog, "rbt_SingleSession")->text(), QStringLiteral("Send only to session:"));
    QVERIFY(!child<QRadioButton>(dialog, "rbt_SingleSession")->isChecked());

    // Rows of the upper grid: (row, column, row span, column span).
    auto *upper = child<QGridLayout>(dialog, "gridLayout_2");
    // QVERIFY leaves the test function when it fails, so the lines below can use the pointer
    // without a check of their own.
    QVERIFY(upper);
    QCOMPARE(upper->parentWidget(), child<QFrame>(dialog, "frame_2"));
    // Reads a widget's cell from the grid. A widget that is not in this grid keeps the starting
    // values -1, -1, 0, 0, which match no expected place, so the compare fails instead of reading
    // an invalid index.
    const auto place = [](QGridLayout *grid, QWidget *widget) {
        int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
        const int index = grid->indexOf(widget);
        if (index >= 0)
            grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
        return QList<int>{row, column, rowSpan, columnSpan};
    };
    QCOMPARE(place(upper, child<QLabel>(dialog, "label")), (QList<int>{0, 0, 1, 2}));
    // Row 1, starting at column 0 and two columns wide: the name field fills columns 0 and 1 and
    // leaves column 2 of that row to the "Pick file" button.
    QCOMPARE(place(upper, child<QLineEdit>(dialog, "lne_FileName")), (QList<int>{1, 0, 1, 2}));
    QCOMPARE(place(upper, child<QPushButton>(dialog, "btn_ChooseFile")), (QList<int>{1, 2, 1, 1}));
    QCOMPARE(place(upper, child<QRadioButton>(dialog, "rbt_AllSessions")), (QList<int>{2, 0, 1, 1}));
    QCOMPARE(place(upper, child<QRadioButton>(dialog, "rbt_SingleSession")), (QList<int>{3, 0, 1, 1}));
    QCOMPARE(place(upper, child<QComboBox>(dialog, "cmb_Sessions")), (QList<int>{3, 1, 1, 1}));
    // The line format shows before a file is picked, not only in the box of a file that breaks it.
    auto *format = child<QLabel>(dialog, "lbl_Format");
    QCOMPARE(place(upper, format), (QList<int>{4, 0, 1, 3}));
    QVERIFY(format->isVisible());
    QCOMPARE(format->text(), QStringLiteral("One unit per line: User, LotID, UnitID, AuditNumber(1/2)\n"
                                            "e.g. jsmith,120,458,1 (the LotID is the lot's id, not its lot number)"));

    // The buttons, 90 x 23, in a frame of fixed height below it; Cancel 10 pixels after Add units.
    auto *lower = child<QGridLayout>(dialog, "gridLayout");
    QVERIFY(lower);
    QCOMPARE(lower->parentWidget(), child<QFrame>(dialog, "frame"));
    QCOMPARE(child<QFrame>(dialog, "frame")->height(), 43);
    const auto *vertical = qobject_cast<QVBoxLayout *>(dialog.layout());
    QVERIFY(vertical);
    QCOMPARE(vertical->objectName(), QStringLiteral("verticalLayout"));
    // The index in a vertical layout runs from top to bottom, so 0 and 1 put the frame with the
    // inputs above the frame with the buttons.
    QCOMPARE(vertical->indexOf(child<QFrame>(dialog, "frame_2")), 0);
    QCOMPARE(vertical->indexOf(child<QFrame>(dialog, "frame")), 1);
    // Only the first pair spells out its type. The compiler takes the element type from it, and
    // the bare braces that follow are converted to it.
    for (const auto &[name, text] : {std::pair<const char *, const char *>{"btn_ChooseFile", "Pick file"},
                                     {"btn_AddUnits", "Add units"},
                                     {"btn_Cancel", "Cancel"}}) {
        auto *button = child<QPushButton>(dialog, name);
        QCOMPARE(button->text(), QString::fromLatin1(text));
        QCOMPARE(button->size(), QSize(90, 23));
    }
    auto *add = child<QPushButton>(dialog, "btn_AddUnits");
    auto *cancel = child<QPushButton>(dialog, "btn_Cancel");
    // An empty cell gives a null item, and a cell with a widget gives a null spacer. Both end at
    // the QVERIFY below.
    QSpacerItem *gap = lower->itemAtPosition(0, 2) ? lower->itemAtPosition(0, 2)->spacerItem() : nullptr;
    QVERIFY(gap);
    QCOMPARE(gap->sizeHint().width(), 10);
    QCOMPARE(gap->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    // At least 10, not exactly 10, because the grid's own spacing may add to the width of the
    // spacer.
    QVERIFY(cancel->x() - (add->x() + add->width()) >= 10);
    // Centred between the spacers.
    QVERIFY(qAbs(add->x() - (lower->parentWidget()->width() - (cancel->x() + cancel->width()))) <= 1);
}

void TstTqcManualUnitsDlg::sessionChoice()
{
    // The names are passed out of alphabetical order, so the item checks below show that the box
    // keeps the caller's order.
    TqcManualUnitsDlg dialog({QStringLiteral("Session B"), QStringLiteral("Session A")});
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Add manual units"));
    auto *sessions = child<QComboBox>(dialog, "cmb_Sessions");
    QCOMPARE(sessions->count(), 2);
    QCOMPARE(sessions->itemText(0), QStringLiteral("Session B"));
    QCOMPARE(sessions->itemText(1), QStringLiteral("Session A"));
    // Sending to all sessions is the default, and the session box can be used only while the other
    // choice is on. The clicks below go there and back to cover both directions.
    QVERIFY(child<QRadioButton>(dialog, "rbt_AllSessions")->isChecked());
    QVERIFY(!sessions->isEnabled());

    QTest::mouseClick(child<QRadioButton>(dialog, "rbt_SingleSession"), Qt::LeftButton);
    QVERIFY(sessions->isEnabled());
    QTest::mouseClick(child<QRadioButton>(dialog, "rbt_AllSessions"), Qt::LeftButton);
    QVERIFY(!sessions->isEnabled());
}

void TstTqcManualUnitsDlg::refused_data()
{
    QTest::addColumn<QString>("name");      // a file of tests/fixtures/manualunits, "folder.txt" (a folder) or ""
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("focusOnName");

    const QString noFile = QStringLiteral("No such file. Please enter a correct filename");
    const QString notText = QStringLiteral("The selected file should be a text file (*.txt)");
    // Builds the expected text for a given line. Lines count from 1, and only the first wrong one
    // is named.
    const auto wrongFormat = [](int line) {
        return QStringLiteral("Wrong file format.\nEvery line should have exactly 4 pieces of information, separated "
                              "by commas:\nUser, LotID, UnitID, AuditNumber(1/2)\n\nFirst wrong line: %1")
            .arg(line);
    };
    const QString noUnits = QStringLiteral("No units in file, or wrong file format.");

    // The checks in their order: the name, its extension, opening, every line, then at least one unit.
    QTest::newRow("no name") << "" << noFile << true;
    QTest::newRow("missing file") << "missing.txt" << noFile << true;
    // Two things are wrong with this name, and the message about the missing file wins, so
    // existence is checked before the extension.
    QTest::newRow("missing file, wrong extension too") << "missing.TXT" << noFile << true;
    // The extension is compared with case: ".TXT" is refused even though the file exists.
    QTest::newRow("upper-case extension, before the lines") << "upper_case_extension.TXT" << notText << true;
    QTest::newRow("no extension") << "no_extension" << notText << true;
    // A folder of this name exists and ends in ".txt", so it passes both name checks and fails
    // only on opening. The reason that follows the message depends on the system, so just the
    // beginning is given here.
    QTest::newRow("folder") << "folder.txt" << "Unable to open file: " << false;
    // An empty file has no line that could be wrong, so it gets through the line check and stops
    // at the demand for at least one unit.
    QTest::newRow("empty file") << "empty.txt" << noUnits << false;
    QTest::newRow("only a line break") << "only_line_break.txt" << wrongFormat(1) << false;
    QTest::newRow("blank line inside") << "blank_line_inside.txt" << wrongFormat(2) << false;
    QTest::newRow("second line break at the end") << "two_line_breaks_at_end.txt" << wrongFormat(2) << false;
    QTest::newRow("empty part") << "empty_part.txt" << wrongFormat(2) << false;
    QTest::newRow("five parts") << "five_parts.txt" << wrongFormat(1) << false;
    QTest::newRow("three parts") << "three_parts.txt" << wrongFormat(1) << false;
    // The comma at the end opens a fifth, empty part, and a line needs exactly four.
    QTest::newRow("trailing comma") << "trailing_comma.txt" << wrongFormat(1) << false;
    // Each of these would queue unit 0, lot 0 or an audit no session prints.
    QTest::newRow("lot id not a number") << "lot_not_a_number.txt" << wrongFormat(2) << false;
    QTest::newRow("unit id not a number") << "unit_not_a_number.txt" << wrongFormat(1) << false;
    QTest::newRow("negative lot id") << "negative_lot.txt" << wrongFormat(1) << false;
    // Ids are unsigned 32-bit numbers, so anything above 4294967295 does not fit. That largest
    // value itself is accepted, as fileGivesUnits() shows.
    QTest::newRow("unit id too large") << "unit_too_large.txt" << wrongFormat(1) << false;
    QTest::newRow("hexadecimal audit number") << "hexadecimal_audit.txt" << wrongFormat(1) << false;
    // The wrong line is the third, so the two before it were read without complaint. The refusal
    // still applies to the whole file.
    QTest::newRow("audit number 3") << "audit_3.txt" << wrongFormat(3) << false;
    QTest::newRow("audit number 0") << "audit_0.txt" << wrongFormat(1) << false;
}

void TstTqcManualUnitsDlg::refused()
{
    QFETCH(QString, name);
    QFETCH(QString, message);
    QFETCH(bool, focusOnName);
    QString path;
    if (name == QLatin1String("folder.txt")) {
        // The folder is created in the test's own file folder, while the other names are looked up
        // among the fixtures.
        path = m_files->filePath(name);
        QVERIFY(QDir().mkpath(path));
    } else if (!name.isEmpty()) {
        path = fixture(name);
        // Guards the rows themselves: a fixture that got lost would otherwise bring up the message
        // for a missing file for the wrong reason. Only names starting with "missing" may be
        // absent.
        QCOMPARE(QFileInfo::exists(path), !name.startsWith(QLatin1String("missing")));
    }

    TqcManualUnitsDlg dialog({QStringLiteral("Session A")});
    QSignalSpy sent(&dialog, &TqcManualUnitsDlg::addUnits);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *fileName = child<QLineEdit>(dialog, "lne_FileName");
    QTest::keyClicks(fileName, path);
    // Takes the focus away from the name field first. If the field has it after the refusal, the
    // dialog must have put it there.
    child<QPushButton>(dialog, "btn_AddUnits")->setFocus();

    // Has to exist before the click, because the message box is modal and the click returns only
    // once the box has been answered.
    MessageBoxCatcher boxes(QMessageBox::Yes);
    QTest::mouseClick(child<QPushButton>(dialog, "btn_AddUnits"), Qt::LeftButton);
    QCOMPARE(boxes.boxes().size(), 1);
    const MessageBoxCatcher::Box box = boxes.boxes().first();
    QCOMPARE(box.title, QStringLiteral("Pelorin"));
    QCOMPARE(box.icon, QMessageBox::Information);
    if (name == QLatin1String("folder.txt")) {
        // The text must also be longer than the fixed beginning, so that a message without any
        // reason after it fails.
        QVERIFY2(box.text.startsWith(message) && box.text.size() > message.size(), qPrintable(box.text));
    } else {
        QCOMPARE(box.text, message);
    }
    // A refused file sends nothing at all, not even the units from good lines ahead of the wrong
    // one.
    QCOMPARE(sent.count(), 0);
    QVERIFY(dialog.isVisible());
    // Faults in the name or extension lead back to the name field; faults found on opening or
    // reading leave the focus where it was.
    QCOMPARE(dialog.focusWidget() == fileName, focusOnName);
    QVERIFY(!TqcSettings::settingsContains(QStringLiteral("unitimport/path")));
}

void TstTqcManualUnitsDlg::fileGivesUnits_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<Units>("units");
    QTest::newRow("one line with its line break") << "one_unit.txt" << Units{manualUnit("jsmith", 120, 458, 1)};
    // Order matters here, since the lists are later compared as text, line by line.
    QTest::newRow("three lines") << "three_units.txt"
                                 << Units{manualUnit("jsmith", 120, 458, 1), manualUnit("ann", 41, 1001, 2),
                                          manualUnit("jsmith", 120, 459, 1)};
    QTest::newRow("last line without line break") << "no_final_line_break.txt"
                                                  << Units{manualUnit("ann", 1, 2, 1), manualUnit("bob", 3, 4, 2)};
    QTest::newRow("carriage return line feed") << "crlf.txt"
                                               << Units{manualUnit("ann", 1, 2, 1), manualUnit("bob", 3, 4, 2)};
    // The blanks around the user stay part of the name, so " ann " and "ann" are different users,
    // while blanks around the numbers are ignored.
    QTest::newRow("user kept as written, numbers read around blanks") << "spaces.txt"
                                                                      << Units{manualUnit(" ann ", 120, 458, 2)};
    // 4294967295 is 2^32 - 1, the top of the quint32 range. The row also shows that a lot id
    // written as 0 is accepted.
    QTest::newRow("largest unit id") << "largest_ids.txt" << Units{manualUnit("dan", 0, 4294967295u, 2)};
}

void TstTqcManualUnitsDlg::fileGivesUnits()
{
    QFETCH(QString, name);
    QFETCH(Units, units);
    const QString path = fixture(name);
    QVERIFY(QFileInfo::exists(path));

    TqcManualUnitsDlg dialog({QStringLiteral("Session A")});
    QSignalSpy sent(&dialog, &TqcManualUnitsDlg::addUnits);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::keyClicks(child<QLineEdit>(dialog, "lne_FileName"), path);

    MessageBoxCatcher boxes(QMessageBox::Yes);
    QTest::mouseClick(child<QPushButton>(dialog, "btn_AddUnits"), Qt::LeftButton);
    QCOMPARE(boxes.boxes().size(), 1);
    QCOMPARE(boxes.boxes().first().title, QStringLiteral("Pelorin"));
    QCOMPARE(boxes.boxes().first().icon, QMessageBox::Question);
    // One unit is told as one.
    QCOMPARE(boxes.boxes().first().text,
             units.size() == 1 ? QStringLiteral("1 unit will be added to the queue. Continue?")
                               : QStringLiteral("%1 units will be added to the queue. Continue?").arg(units.size()));
    // One signal carries the whole file: three_units.txt gives a single signal with three units,
    // not three signals.
    QCOMPARE(sent.count(), 1);
    // Compared as text so that a failure prints the fields of both lists.
    QCOMPARE(describe(emitted(sent)), describe(units));
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(!dialog.isVisible());
    // Typed by hand: no folder to remember.
    QVERIFY(!TqcSettings::settingsContains(QStringLiteral("unitimport/path")));
}

void TstTqcManualUnitsDlg::unitsForOneSession()
{
    const QString path = fixture(QStringLiteral("no_final_line_break.txt"));
    TqcManualUnitsDlg dialog({QStringLiteral("Session A"), QStringLiteral("Session C")});
    QSignalSpy sent(&dialog, &TqcManualUnitsDlg::addUnits);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::keyClicks(child<QLineEdit>(dialog, "lne_FileName"), path);
    QTest::mouseClick(child<QRadioButton>(dialog, "rbt_SingleSession"), Qt::LeftButton);
    // Index 1 is "Session C". Choosing the second entry tells a real selection apart from the
    // default first one.
    child<QComboBox>(dialog, "cmb_Sessions")->setCurrentIndex(1);

    MessageBoxCatcher boxes(QMessageBox::Yes);
    QTest::mouseClick(child<QPushButton>(dialog, "btn_AddUnits"), Qt::LeftButton);
    QCOMPARE(sent.count(), 1);
    // The session goes into every unit of the file as its target, not just into the first.
    QCOMPARE(describe(emitted(sent)),
             describe({manualUnit("ann", 1, 2, 1, "Session C"), manualUnit("bob", 3, 4, 2, "Session C")}));
}

void TstTqcManualUnitsDlg::answerNoKeepsTheDialog()
{
    const QString path = fixture(QStringLiteral("one_unit.txt"));
    TqcManualUnitsDlg dialog({QStringLiteral("Session A")});
    QSignalSpy sent(&dialog, &TqcManualUnitsDlg::addUnits);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::keyClicks(child<QLineEdit>(dialog, "lne_FileName"), path);

    MessageBoxCatcher boxes(QMessageBox::No);
    QTest::mouseClick(child<QPushButton>(dialog, "btn_AddUnits"), Qt::LeftButton);
    QCOMPARE(boxes.texts(), QStringList{"1 unit will be added to the queue. Continue?"});
    QCOMPARE(sent.count(), 0);
    // After "No" the dialog stays open with the file name still in its field, so the second
    // attempt below needs no typing.
    QVERIFY(dialog.isVisible());

    // The operator changes the session choice and tries again.
    QTest::mouseClick(child<QRadioButton>(dialog, "rbt_SingleSession"), Qt::LeftButton);
    boxes.setAnswer(QMessageBox::Yes);
    QTest::mouseClick(child<QPushButton>(dialog, "btn_AddUnits"), Qt::LeftButton);
    // The catcher keeps counting over both attempts, so 2 means one question each time: the second
    // click asks again.
    QCOMPARE(boxes.boxes().size(), 2);
    QCOMPARE(sent.count(), 1);
    // The box was never touched, so the target is its first entry, "Session A".
    QCOMPARE(describe(emitted(sent)), describe({manualUnit("jsmith", 120, 458, 1, "Session A")}));
}

void TstTqcManualUnitsDlg::linesInTheLocaleEncoding()
{
    // The locale codec is shared by the whole process, so the old one is kept and put back for the
    // tests that follow.
    QTextCodec *const previous = QTextCodec::codecForLocale();
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("ISO-8859-1"));
    // Byte FC is the letter ü in ISO-8859-1 but is not valid in UTF-8, so the name comes out right
    // only if the file is read with the locale's codec. The escape ends before the "r", which is
    // not a hexadecimal digit.
    const QString path = writeFile(QStringLiteral("units.txt"), "J\xfcrgen,1,2,1\n");
    TqcManualUnitsDlg dialog({});
    QSignalSpy sent(&dialog, &TqcManualUnitsDlg::addUnits);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::keyClicks(child<QLineEdit>(dialog, "lne_FileName"), path);
    {
        MessageBoxCatcher boxes(QMessageBox::Yes);
        QTest::mouseClick(child<QPushButton>(dialog, "btn_AddUnits"), Qt::LeftButton);
    }
    // Put back before the compares, because a failing QCOMPARE returns from the function at once.
    QTextCodec::setCodecForLocale(previous);
    QCOMPARE(sent.count(), 1);
    QCOMPARE(emitted(sent).value(0).sUser, QStringLiteral("J\u00fcrgen"));
}

void TstTqcManualUnitsDlg::pickFile_data()
{
    QTest::addColumn<QString>("start");      // "documents", "setting" or "typed": where the chooser opens
    QTest::addColumn<bool>("choose");        // false: the chooser is cancelled, the typed name is used
    QTest::newRow("first use opens Documents") << "documents" << true;
    QTest::newRow("last folder from the setting") << "setting" << true;
    QTest::newRow("folder of the typed name") << "typed" << true;
    // Cancelling leaves the typed name in place, so this row needs one for "Add units" to have a
    // file to read.
    QTest::newRow("cancelled chooser keeps its start folder") << "typed" << false;
}

void TstTqcManualUnitsDlg::pickFile()
{
    QFETCH(QString, start);
    QFETCH(bool, choose);
    // The folders come first, since writeFile() cannot create the "typed" and "picked" folders its
    // names lie in.
    QVERIFY(QDir().mkpath(m_files->filePath(QStringLiteral("last"))));
    QVERIFY(QDir().mkpath(m_files->filePath(QStringLiteral("typed"))));
    QVERIFY(QDir().mkpath(m_files->filePath(QStringLiteral("picked"))));
    const QString typed = writeFile(QStringLiteral("typed/typed.txt"), "ann,1,2,1\n");
    const QString picked = writeFile(QStringLiteral("picked/units.txt"), "bob,3,4,2\n");
    QString startFolder = m_home.path() + QStringLiteral("/Documents");
    if (start == QLatin1String("setting")) {
        startFolder = m_files->filePath(QStringLiteral("last"));
        // Stored before the dialog is built, as a folder left by an earlier import would be.
        TqcSettings::setSettingsValue(QStringLiteral("unitimport/path"), startFolder);
    } else if (start == QLatin1String("typed")) {
        startFolder = m_files->filePath(QStringLiteral("typed"));
    }

    TqcManualUnitsDlg dialog({});
    QSignalSpy sent(&dialog, &TqcManualUnitsDlg::addUnits);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *fileName = child<QLineEdit>(dialog, "lne_FileName");
    if (start == QLatin1String("typed"))
        QTest::keyClicks(fileName, typed);

    // The handler only copies the values out, and they are compared after it. A failing QCOMPARE
    // inside it would return from the handler alone and leave the chooser open.
    QString caption, folder;
    QStringList filters;
    const bool opened = withFileChooser(
        [&](QFileDialog *chooser) {
            caption = chooser->windowTitle();
            folder = chooser->directory().absolutePath();
            filters = chooser->nameFilters();
            if (choose) {
                chooser->selectFile(picked);
                // QFileDialog declares accept() as protected, while in QDialog it is public. The
                // cast makes the call possible, and being virtual it still reaches the QFileDialog
                // version.
                static_cast<QDialog *>(chooser)->accept();   // the chooser's own check runs
            } else {
                chooser->reject();
            }
        },
        [&] { QTest::mouseClick(child<QPushButton>(dialog, "btn_ChooseFile"), Qt::LeftButton); });
    QVERIFY(opened);
    QCOMPARE(caption, QStringLiteral("Units file"));
    QCOMPARE(folder, startFolder);
    QCOMPARE(filters, QStringList{"Text file (*.txt)"});
    // A picked path replaces the text of the field, written with the platform's separators; a
    // cancelled chooser leaves the typed path alone.
    QCOMPARE(fileName->text(), QDir::toNativeSeparators(choose ? picked : typed));

    MessageBoxCatcher boxes(QMessageBox::Yes);
    QTest::mouseClick(child<QPushButton>(dialog, "btn_AddUnits"), Qt::LeftButton);
    QCOMPARE(sent.count(), 1);
    // The user name tells which file was read: "bob" is only in the picked file and "ann" only in
    // the typed one.
    QCOMPARE(emitted(sent).value(0).sUser, choose ? QStringLiteral("bob") : QStringLiteral("ann"));
    // A cancelled chooser counts as well: the folder it started in is then the remembered one.
    // Without opening the chooser nothing is stored, as fileGivesUnits() checks.
    const QString remembered = choose ? m_files->filePath(QStringLiteral("picked")) : startFolder;
    QCOMPARE(TqcSettings::settingsValue(QStringLiteral("unitimport/path")).toString(), remembered);
}

// Supplies main() with a QApplication, which the widgets need, and runs the private slots of the
// class as tests.
QTEST_MAIN(TstTqcManualUnitsDlg)
#include "tst_tqcmanualunitsdlg.moc"
