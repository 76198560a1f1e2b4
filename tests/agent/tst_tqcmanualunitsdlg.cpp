// The manual-units import: the file checks and their messages, the units a file gives, the session choice,
// the confirmation, and the folder that "Pick file" remembers.
#include "agent/tqcglobal.h"
#include "agent/tqcmanualunitsdlg.h"
#include "agent/tqxauditdata.h"
#include "tests/support/messageboxcatcher.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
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
Q_DECLARE_METATYPE(Units)

class TstTqcManualUnitsDlg : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void sessionChoice();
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
    template <typename T> static T *child(QWidget &dialog, const char *name)
    {
        return dialog.findChild<T *>(QLatin1String(name));
    }
    QString writeFile(const QString &name, const QByteArray &content) const;
    // Runs `action`; the file chooser it opens goes to `handle`, which must close it. False when none opened.
    static bool withFileChooser(const std::function<void(QFileDialog *)> &handle,
                                const std::function<void()> &action);

    QTemporaryDir m_home;
    std::unique_ptr<QTemporaryDir> m_settingsDir;
    std::unique_ptr<QTemporaryDir> m_files;
};

namespace {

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
        lines << QStringLiteral("[%1|%2|%3|%4|%5] %6 %7 %8 %9 %10 %11 %12")
                     .arg(u.sServerID, u.sTarget, u.sHwID, u.sUser, u.sLotNumber)
                     .arg(u.nLotID).arg(u.nUnitID).arg(u.nAuditNumber).arg(u.nOverwrite).arg(u.nAuditStat)
                     .arg(u.nAuditType).arg(u.nSource);
    }
    return lines.join(QLatin1Char('\n'));
}

Units emitted(const QSignalSpy &spy)
{
    return spy.isEmpty() ? Units{} : spy.last().at(0).value<Units>();
}

} // namespace

void TstTqcManualUnitsDlg::initTestCase()
{
    // The Documents folder of a home of the test's own.
    QVERIFY(m_home.isValid());
    qputenv("HOME", QFile::encodeName(m_home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.path() + QStringLiteral("/.config")));
    QVERIFY(QDir().mkpath(m_home.path() + QStringLiteral("/Documents")));
    qRegisterMetaType<Units>();
}

void TstTqcManualUnitsDlg::init()
{
    m_settingsDir = std::make_unique<QTemporaryDir>();
    m_files = std::make_unique<QTemporaryDir>();
    QVERIFY(m_settingsDir->isValid());
    QVERIFY(m_files->isValid());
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
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return QString();
    return path;
}

bool TstTqcManualUnitsDlg::withFileChooser(const std::function<void(QFileDialog *)> &handle,
                                           const std::function<void()> &action)
{
    bool opened = false;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto *chooser = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (opened || !chooser)
            return;
        opened = true;
        handle(chooser);
    });
    timer.start(5);
    action();
    return opened;
}

void TstTqcManualUnitsDlg::sessionChoice()
{
    TqcManualUnitsDlg dialog({QStringLiteral("Session B"), QStringLiteral("Session A")});
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Add manual units"));
    auto *sessions = child<QComboBox>(dialog, "cmb_Sessions");
    QCOMPARE(sessions->count(), 2);
    QCOMPARE(sessions->itemText(0), QStringLiteral("Session B"));
    QCOMPARE(sessions->itemText(1), QStringLiteral("Session A"));
    QVERIFY(child<QRadioButton>(dialog, "rbt_AllSessions")->isChecked());
    QVERIFY(!sessions->isEnabled());

    QTest::mouseClick(child<QRadioButton>(dialog, "rbt_SingleSession"), Qt::LeftButton);
    QVERIFY(sessions->isEnabled());
    QTest::mouseClick(child<QRadioButton>(dialog, "rbt_AllSessions"), Qt::LeftButton);
    QVERIFY(!sessions->isEnabled());
}

void TstTqcManualUnitsDlg::refused_data()
{
    QTest::addColumn<QString>("kind");   // "file", "folder" or "none" (nothing of that name exists)
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("focusOnName");

    const QString noFile = QStringLiteral("No such file. Please enter a correct filename");
    const QString wrongFormat = QStringLiteral(
        "Wrong file format.\nEvery line should have exactly 4 pieces of information, separated by commas:\n"
        "User, LotID, UnitID, AuditNumber(1/2)");
    const QString noUnits = QStringLiteral("No units in file, or wrong file format.");

    QTest::newRow("no name") << "none" << "" << QByteArray() << noFile << true;
    QTest::newRow("missing file") << "none" << "units.txt" << QByteArray() << noFile << true;
    QTest::newRow("upper-case extension") << "file" << "units.TXT" << QByteArray("ann,1,2,1\n")
                                          << "The selected file should be a text file (*.txt)" << true;
    QTest::newRow("no extension") << "file" << "units" << QByteArray("ann,1,2,1\n")
                                  << "The selected file should be a text file (*.txt)" << true;
    QTest::newRow("folder") << "folder" << "units.txt" << QByteArray() << "Unable to open file: " << false;
    QTest::newRow("empty file") << "file" << "units.txt" << QByteArray() << noUnits << false;
    QTest::newRow("only a line break") << "file" << "units.txt" << QByteArray("\n") << wrongFormat << false;
    QTest::newRow("blank line inside") << "file" << "units.txt" << QByteArray("ann,1,2,1\n\nbob,1,3,1\n")
                                       << wrongFormat << false;
    QTest::newRow("second line break at the end") << "file" << "units.txt" << QByteArray("ann,1,2,1\n\n")
                                                  << wrongFormat << false;
    QTest::newRow("empty part") << "file" << "units.txt" << QByteArray("ann,1,2,1\nbob,,458,1\n")
                                << wrongFormat << false;
    QTest::newRow("five parts") << "file" << "units.txt" << QByteArray("ann,1,2,1,7\n") << wrongFormat << false;
    QTest::newRow("three parts") << "file" << "units.txt" << QByteArray("ann,1,2\n") << wrongFormat << false;
    QTest::newRow("trailing comma") << "file" << "units.txt" << QByteArray("ann,1,2,\n") << wrongFormat << false;
}

void TstTqcManualUnitsDlg::refused()
{
    QFETCH(QString, kind);
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    QFETCH(bool, focusOnName);
    QString path = name.isEmpty() ? QString() : m_files->filePath(name);
    if (kind == QLatin1String("file"))
        QVERIFY(!writeFile(name, content).isEmpty());
    else if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(path));

    TqcManualUnitsDlg dialog({QStringLiteral("Session A")});
    QSignalSpy sent(&dialog, &TqcManualUnitsDlg::addUnits);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *fileName = child<QLineEdit>(dialog, "lne_FileName");
    QTest::keyClicks(fileName, path);
    child<QPushButton>(dialog, "btn_AddUnits")->setFocus();

    MessageBoxCatcher boxes(QMessageBox::Yes);
    QTest::mouseClick(child<QPushButton>(dialog, "btn_AddUnits"), Qt::LeftButton);
    QCOMPARE(boxes.boxes().size(), 1);
    const MessageBoxCatcher::Box box = boxes.boxes().first();
    QCOMPARE(box.title, QStringLiteral("Pelorin"));
    QCOMPARE(box.icon, QMessageBox::Information);
    if (kind == QLatin1String("folder")) {
        QVERIFY2(box.text.startsWith(message) && box.text.size() > message.size(), qPrintable(box.text));
    } else {
        QCOMPARE(box.text, message);
    }
    QCOMPARE(sent.count(), 0);
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.focusWidget() == fileName, focusOnName);
    QVERIFY(!TqcGlobal::settingsContains(QStringLiteral("unitimport/path")));
}

void TstTqcManualUnitsDlg::fileGivesUnits_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<Units>("units");
    QTest::newRow("one line with its line break") << QByteArray("jsmith,120,458,1\n")
                                                  << Units{manualUnit("jsmith", 120, 458, 1)};
    QTest::newRow("last line without line break")
        << QByteArray("ann,1,2,1\nbob,3,4,2")
        << Units{manualUnit("ann", 1, 2, 1), manualUnit("bob", 3, 4, 2)};
    QTest::newRow("carriage return line feed")
        << QByteArray("ann,1,2,1\r\nbob,3,4,2\r\n")
        << Units{manualUnit("ann", 1, 2, 1), manualUnit("bob", 3, 4, 2)};
    QTest::newRow("user kept as written, bad numbers are 0, audit not checked")
        << QByteArray(" ann ,A1,7,3\ncid,-4,4294967296,0x2\n")
        << Units{manualUnit(" ann ", 0, 7, 3), manualUnit("cid", 0, 0, 0)};
    QTest::newRow("largest unit id") << QByteArray("dan,0,4294967295,2\n")
                                     << Units{manualUnit("dan", 0, 4294967295u, 2)};
}

void TstTqcManualUnitsDlg::fileGivesUnits()
{
    QFETCH(QByteArray, content);
    QFETCH(Units, units);
    const QString path = writeFile(QStringLiteral("units.txt"), content);
    QVERIFY(!path.isEmpty());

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
    QCOMPARE(boxes.boxes().first().text,
             QStringLiteral("%1 units will be added to the queue. Continue?").arg(units.size()));
    QCOMPARE(sent.count(), 1);
    QCOMPARE(describe(emitted(sent)), describe(units));
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(!dialog.isVisible());
    // Typed by hand: no folder to remember.
    QVERIFY(!TqcGlobal::settingsContains(QStringLiteral("unitimport/path")));
}

void TstTqcManualUnitsDlg::unitsForOneSession()
{
    const QString path = writeFile(QStringLiteral("units.txt"), "ann,1,2,1\nbob,3,4,2\n");
    TqcManualUnitsDlg dialog({QStringLiteral("Session A"), QStringLiteral("Session C")});
    QSignalSpy sent(&dialog, &TqcManualUnitsDlg::addUnits);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::keyClicks(child<QLineEdit>(dialog, "lne_FileName"), path);
    QTest::mouseClick(child<QRadioButton>(dialog, "rbt_SingleSession"), Qt::LeftButton);
    child<QComboBox>(dialog, "cmb_Sessions")->setCurrentIndex(1);

    MessageBoxCatcher boxes(QMessageBox::Yes);
    QTest::mouseClick(child<QPushButton>(dialog, "btn_AddUnits"), Qt::LeftButton);
    QCOMPARE(sent.count(), 1);
    QCOMPARE(describe(emitted(sent)),
             describe({manualUnit("ann", 1, 2, 1, "Session C"), manualUnit("bob", 3, 4, 2, "Session C")}));
}

void TstTqcManualUnitsDlg::answerNoKeepsTheDialog()
{
    const QString path = writeFile(QStringLiteral("units.txt"), "ann,1,2,1\n");
    TqcManualUnitsDlg dialog({QStringLiteral("Session A")});
    QSignalSpy sent(&dialog, &TqcManualUnitsDlg::addUnits);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::keyClicks(child<QLineEdit>(dialog, "lne_FileName"), path);

    MessageBoxCatcher boxes(QMessageBox::No);
    QTest::mouseClick(child<QPushButton>(dialog, "btn_AddUnits"), Qt::LeftButton);
    QCOMPARE(boxes.texts(), QStringList{"1 units will be added to the queue. Continue?"});
    QCOMPARE(sent.count(), 0);
    QVERIFY(dialog.isVisible());

    // The operator changes the session choice and tries again.
    QTest::mouseClick(child<QRadioButton>(dialog, "rbt_SingleSession"), Qt::LeftButton);
    boxes.setAnswer(QMessageBox::Yes);
    QTest::mouseClick(child<QPushButton>(dialog, "btn_AddUnits"), Qt::LeftButton);
    QCOMPARE(boxes.boxes().size(), 2);
    QCOMPARE(sent.count(), 1);
    QCOMPARE(describe(emitted(sent)), describe({manualUnit("ann", 1, 2, 1, "Session A")}));
}

void TstTqcManualUnitsDlg::linesInTheLocaleEncoding()
{
    QTextCodec *const previous = QTextCodec::codecForLocale();
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("ISO-8859-1"));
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
    QTest::newRow("cancelled chooser keeps its start folder") << "typed" << false;
}

void TstTqcManualUnitsDlg::pickFile()
{
    QFETCH(QString, start);
    QFETCH(bool, choose);
    QVERIFY(QDir().mkpath(m_files->filePath(QStringLiteral("last"))));
    QVERIFY(QDir().mkpath(m_files->filePath(QStringLiteral("typed"))));
    QVERIFY(QDir().mkpath(m_files->filePath(QStringLiteral("picked"))));
    const QString typed = writeFile(QStringLiteral("typed/typed.txt"), "ann,1,2,1\n");
    const QString picked = writeFile(QStringLiteral("picked/units.txt"), "bob,3,4,2\n");
    QString startFolder = m_home.path() + QStringLiteral("/Documents");
    if (start == QLatin1String("setting")) {
        startFolder = m_files->filePath(QStringLiteral("last"));
        TqcGlobal::setSettingsValue(QStringLiteral("unitimport/path"), startFolder);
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

    QString caption, folder;
    QStringList filters;
    const bool opened = withFileChooser(
        [&](QFileDialog *chooser) {
            caption = chooser->windowTitle();
            folder = chooser->directory().absolutePath();
            filters = chooser->nameFilters();
            if (choose) {
                chooser->selectFile(picked);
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
    QCOMPARE(fileName->text(), QDir::toNativeSeparators(choose ? picked : typed));

    MessageBoxCatcher boxes(QMessageBox::Yes);
    QTest::mouseClick(child<QPushButton>(dialog, "btn_AddUnits"), Qt::LeftButton);
    QCOMPARE(sent.count(), 1);
    QCOMPARE(emitted(sent).value(0).sUser, choose ? QStringLiteral("bob") : QStringLiteral("ann"));
    const QString remembered = choose ? m_files->filePath(QStringLiteral("picked")) : startFolder;
    QCOMPARE(TqcGlobal::settingsValue(QStringLiteral("unitimport/path")).toString(), remembered);
}

QTEST_MAIN(TstTqcManualUnitsDlg)
#include "tst_tqcmanualunitsdlg.moc"
