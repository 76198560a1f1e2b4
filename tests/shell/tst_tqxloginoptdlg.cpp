// The database-server dialog: its form, what it shows, what can be typed, what Accept stores (and refuses), and
// Exit ending the program.
#include "agent/core/tqcsettings.h"
#include "shell/tqxloginoptdlg.h"
#include "tests/support/messageboxcatcher.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Drives the dialog as a user would, with simulated key presses and clicks, and compares its
// widgets, its result code and the stored settings with what each case expects. A slot ending in
// _data fills the table of rows for the slot of the same name, and init() and cleanup() run around
// each row. The settings live in a temporary folder that init() creates, so a row sees only what
// it stored itself. Where a case needs stored values, storeServer() has to run before the dialog
// is constructed, because the fields are expected to be filled from the settings by then.
class TstTqxLoginOptDlg : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void form_data();
    void form();
    void tabOrder();
    void showsStoredServer_data();
    void showsStoredServer();
    void typingIsRestricted_data();
    void typingIsRestricted();
    void accept_data();
    void accept();
    void cancelStoresNothing();
    void exitEndsTheProgram();
    void formIsTheWholeDialog();

private:
    // Finds a field by its object name, at any depth below the dialog. The result is null when no
    // QLineEdit has that name, and the callers use it at once, so the name has to match the form
    // exactly.
    static QLineEdit *edit(QWidget &dialog, const char *name)
    {
        return dialog.findChild<QLineEdit *>(QLatin1String(name));
    }
    static QPushButton *button(QWidget &dialog, const char *name)
    {
        return dialog.findChild<QPushButton *>(QLatin1String(name));
    }
    // A null string leaves its key absent, while an empty but non-null string would be written as
    // an empty value. The rows rely on this difference to test the defaults: QString() means "not
    // stored", "" does not.
    static void storeServer(const QString &address, const QString &port)
    {
        if (!address.isNull())
            TqcSettings::setSettingsValue(QStringLiteral("dbserver/address"), address);
        if (!port.isNull())
            TqcSettings::setSettingsValue(QStringLiteral("dbserver/port"), port);
    }

    // Owns the settings folder of the current row. It is a pointer so that init() can put a new
    // folder in place for each row; destroying the object deletes the folder with its contents.
    std::unique_ptr<QTemporaryDir> m_settingsDir;
};

void TstTqxLoginOptDlg::init()
{
    m_settingsDir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_settingsDir->isValid());
    // The path applies to QSettings objects created afterwards, so it has to be set before a case
    // touches the settings or builds a dialog.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir->path());
}

void TstTqxLoginOptDlg::cleanup()
{
    m_settingsDir.reset();
}

void TstTqxLoginOptDlg::form_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");   // labels and buttons
    QTest::addColumn<QRect>("geometry");
    QTest::newRow("address label") << "lbl_dbServerAddress" << "Server Address:" << QRect(20, 22, 117, 17);
    QTest::newRow("port label") << "lbl_dbServerPort" << "Server Port:" << QRect(20, 56, 111, 17);
    // The empty text of the two field rows is never compared: form() looks at the text of labels
    // and buttons only.
    QTest::newRow("address") << "lne_dbServerAddress" << "" << QRect(146, 18, 250, 23);
    QTest::newRow("port") << "lne_dbServerPort" << "" << QRect(146, 52, 100, 23);
    // The buttons form a row with gaps of 10: Exit ends at 78 + 98 = 176 and Cancel starts at 186,
    // Cancel ends at 284 and Accept starts at 294.
    QTest::newRow("Exit") << "btn_Exit" << "Exit" << QRect(78, 106, 98, 25);
    QTest::newRow("Cancel") << "btn_Cancel" << "Cancel" << QRect(186, 106, 98, 25);
    QTest::newRow("Accept") << "btn_Accept" << "Accept" << QRect(294, 106, 98, 25);
}

void TstTqxLoginOptDlg::form()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QRect, geometry);
    TqxLoginOptDlg dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.objectName(), QStringLiteral("TqxLoginOptDlg"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Database Server Options"));
    QCOMPARE(dialog.windowModality(), Qt::WindowModal);
    // Size, minimum and maximum are equal, which is what keeps the user from resizing the dialog.
    QCOMPARE(dialog.size(), QSize(412, 146));
    QCOMPARE(dialog.minimumSize(), QSize(412, 146));
    QCOMPARE(dialog.maximumSize(), QSize(412, 146));
    QWidget *widget = dialog.findChild<QWidget *>(name);
    QVERIFY(widget);
    // findChild() also searches deeper levels. A widget inside a container would have a geometry
    // relative to that container, so the parent is checked before the geometry is compared.
    QCOMPARE(widget->parentWidget(), &dialog);
    QCOMPARE(widget->geometry(), geometry);
    // The cast gives null for a widget of another class, so a row runs just the text comparison
    // that fits its widget, and a field row runs neither.
    if (auto *label = qobject_cast<QLabel *>(widget))
        QCOMPARE(label->text(), text);
    if (auto *button = qobject_cast<QPushButton *>(widget))
        QCOMPARE(button->text(), text);
    QVERIFY(edit(dialog, "lne_dbServerPort")->inputMethodHints() & Qt::ImhDigitsOnly);
}

void TstTqxLoginOptDlg::tabOrder()
{
    TqxLoginOptDlg dialog;
    dialog.show();
    // Being exposed is not enough here: a widget gets the keyboard focus only while its window is
    // the active one.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    edit(dialog, "lne_dbServerAddress")->setFocus();
    QStringList visited{dialog.focusWidget()->objectName()};
    // Five presses from the address field give six names. The last is the address field again,
    // which shows that the order is a closed ring and that nothing else takes a stop in it.
    for (int press = 0; press < 5; ++press) {
        // The receiver is looked up anew for each press, since the press before moved the focus.
        QTest::keyClick(dialog.focusWidget(), Qt::Key_Tab);
        visited << dialog.focusWidget()->objectName();
    }
    QCOMPARE(visited, (QStringList{"lne_dbServerAddress", "lne_dbServerPort", "btn_Accept", "btn_Cancel", "btn_Exit",
                                   "lne_dbServerAddress"}));
}

void TstTqxLoginOptDlg::showsStoredServer_data()
{
    QTest::addColumn<QString>("address");   // null: not stored
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("shownAddress");
    QTest::addColumn<QString>("shownPort");
    // With nothing stored the address stays empty, but the port falls back to 3306.
    QTest::newRow("nothing stored") << QString() << QString() << "" << "3306";
    QTest::newRow("both stored") << "10.1.2.3" << "3307" << "10.1.2.3" << "3307";
    QTest::newRow("only the address") << "10.1.2.3" << QString() << "10.1.2.3" << "3306";
}

void TstTqxLoginOptDlg::showsStoredServer()
{
    QFETCH(QString, address);
    QFETCH(QString, port);
    QFETCH(QString, shownAddress);
    QFETCH(QString, shownPort);
    storeServer(address, port);

    TqxLoginOptDlg dialog;
    QCOMPARE(edit(dialog, "lne_dbServerAddress")->text(), shownAddress);
    QCOMPARE(edit(dialog, "lne_dbServerPort")->text(), shownPort);
    // The port the connection would use.
    QCOMPARE(QString::number(TqcSettings::databasePortSetting()), shownPort);
}

void TstTqxLoginOptDlg::typingIsRestricted_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::newRow("full address") << "lne_dbServerAddress" << "192.168.10.254" << "192.168.10.254";
    QTest::newRow("fifth group refused") << "lne_dbServerAddress" << "1.2.3.4.5" << "1.2.3.45";
    // 2 and 5 are accepted, 6 would make 256 and is dropped, then .1 follows, giving 25.1.
    QTest::newRow("group above 255 refused") << "lne_dbServerAddress" << "256.1" << "25.1";
    // The dot is refused as well, because no number stands before it, so the field stays empty.
    QTest::newRow("letters refused in the address") << "lne_dbServerAddress" << "db.local" << "";
    QTest::newRow("partial address can be typed") << "lne_dbServerAddress" << "10.0" << "10.0";
    QTest::newRow("letters refused in the port") << "lne_dbServerPort" << "33a06" << "3306";
    // A lone sign stays in the field, so it is left to Accept to refuse it; accept_data() has the
    // row for that.
    QTest::newRow("a sign can be typed into the port") << "lne_dbServerPort" << "-" << "-";
}

void TstTqxLoginOptDlg::typingIsRestricted()
{
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    TqxLoginOptDlg dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QLineEdit *target = edit(dialog, qPrintable(field));
    // The port field is not empty at the start but shows 3306, and the typed text would be added
    // to it.
    target->clear();
    // Typed key by key, because a validator acts on user input; setText() would put the text in
    // without asking it.
    QTest::keyClicks(target, typed);
    QCOMPARE(target->text(), shown);
}

void TstTqxLoginOptDlg::accept_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("port");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("focus");   // the field that gets the focus after a refusal
    // The focus column is empty because accept() reads it only for a refused row.
    QTest::newRow("both filled") << "10.20.30.40" << "3310" << true << "";
    QTest::newRow("empty address") << "" << "3306" << false << "lne_dbServerAddress";
    QTest::newRow("empty port, same message") << "10.20.30.40" << "" << false << "lne_dbServerPort";
    // The validators let these through while they are typed; they name no server.
    QTest::newRow("two number groups") << "10.20" << "3306" << false << "lne_dbServerAddress";
    // Three complete groups and a dot are a valid beginning while typing, but not an address.
    QTest::newRow("a trailing dot") << "10.20.30." << "3306" << false << "lne_dbServerAddress";
    QTest::newRow("only a sign in the port") << "10.20.30.40" << "-" << false << "lne_dbServerPort";
}

void TstTqxLoginOptDlg::accept()
{
    QFETCH(QString, address);
    QFETCH(QString, port);
    QFETCH(bool, accepted);
    QFETCH(QString, focus);
    // The stored pair differs from the values in every row, so an overwritten setting and an
    // untouched one can be told apart.
    storeServer(QStringLiteral("10.9.9.9"), QStringLiteral("3399"));

    TqxLoginOptDlg dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    edit(dialog, "lne_dbServerAddress")->clear();
    QTest::keyClicks(edit(dialog, "lne_dbServerAddress"), address);
    edit(dialog, "lne_dbServerPort")->clear();
    QTest::keyClicks(edit(dialog, "lne_dbServerPort"), port);

    // Created before the click so that it is in place when a refusal opens its message box; what
    // it collected is read right after the click.
    MessageBoxCatcher boxes;
    QTest::mouseClick(button(dialog, "btn_Accept"), Qt::LeftButton);
    if (accepted) {
        QCOMPARE(boxes.texts(), QStringList{});
        // A dialog's result starts as Rejected, which is 0, so Accepted can come only from the
        // click.
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!dialog.isVisible());
        // Both written as texts, as a fresh settings object reads them.
        QSettings fresh(TqcSettings::settingsOrganization(), TqcSettings::settingsApplication());
        QCOMPARE(fresh.value("dbserver/address"), QVariant(address));
        QCOMPARE(fresh.value("dbserver/port"), QVariant(port));
    } else {
        QCOMPARE(boxes.boxes().size(), 1);
        QCOMPARE(boxes.boxes().first().title, QStringLiteral("Tormel Quarrix"));
        QCOMPARE(boxes.boxes().first().text, QStringLiteral("Please enter a valid IP Address"));
        QCOMPARE(boxes.boxes().first().icon, QMessageBox::Information);
        QVERIFY(dialog.isVisible());
        // The focus has to be on the field that needs correcting, although the message speaks of
        // the IP address even when the port is at fault.
        QCOMPARE(dialog.focusWidget(), edit(dialog, qPrintable(focus)));
        QCOMPARE(TqcSettings::settingsValue("dbserver/address").toString(), QStringLiteral("10.9.9.9"));
        QCOMPARE(TqcSettings::settingsValue("dbserver/port").toString(), QStringLiteral("3399"));
    }
}

void TstTqxLoginOptDlg::cancelStoresNothing()
{
    // Only the address is stored. The port key stays absent, so the last check can tell whether
    // Cancel wrote anything, even the default the field shows.
    storeServer(QStringLiteral("10.9.9.9"), QString());
    TqxLoginOptDlg dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::keyClicks(edit(dialog, "lne_dbServerPort"), QStringLiteral("7"));
    // One field is changed by a key press and the other by setText(), which does not emit
    // textEdited(); neither change may reach the settings.
    edit(dialog, "lne_dbServerAddress")->setText(QStringLiteral("1.1.1.1"));
    QTest::mouseClick(button(dialog, "btn_Cancel"), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    // This is the check that shows Cancel worked: Rejected is also the result of a dialog that
    // nobody has closed yet.
    QVERIFY(!dialog.isVisible());
    QCOMPARE(TqcSettings::settingsValue("dbserver/address").toString(), QStringLiteral("10.9.9.9"));
    QVERIFY(!TqcSettings::settingsContains(QStringLiteral("dbserver/port")));
}

void TstTqxLoginOptDlg::exitEndsTheProgram()
{
    // The dialog runs as the main window runs it, inside the program's event loop; Exit must end that loop
    // with code 0 (a plain reject would leave it running until the guard below ends it with 99).
    TqxLoginOptDlg dialog;
    // -1 is neither Rejected (0) nor Accepted (1), so a dialog whose exec() never returned would
    // be noticed.
    int dialogResult = -1;
    // The timer fires once the program's loop below runs. dialog.exec() then starts a nested loop
    // inside the callback, and the other timers go on firing in that loop.
    QTimer::singleShot(0, [&] { dialogResult = dialog.exec(); });
    // The delay lets exec() show the dialog before the click arrives.
    QTimer::singleShot(50, [&] { QTest::mouseClick(button(dialog, "btn_Exit"), Qt::LeftButton); });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(10000);
    const int code = QCoreApplication::exec();
    guard.stop();
    QCOMPARE(code, 0);
    // The nested loop has to end before the outer exec() can return, so dialogResult is already
    // set here.
    QCOMPARE(dialogResult, int(QDialog::Rejected));
    QVERIFY(!TqcSettings::settingsContains(QStringLiteral("dbserver/address")));
}

// The two labels, two fields and three buttons are all the dialog holds, and none of them has a tool tip: the
// dialog is the same at the start as from the menu.
void TstTqxLoginOptDlg::formIsTheWholeDialog()
{
    TqxLoginOptDlg dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QStringList widgets;
    // Direct children only: a line edit may create helper widgets of its own, which are not part
    // of the form.
    const QList<QWidget *> children = dialog.findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    for (const QWidget *w : children)
        widgets << QStringLiteral("%1 %2").arg(QLatin1String(w->metaObject()->className()), w->objectName());
    // Children come in the order of their creation; sorting keeps the comparison independent of
    // it.
    widgets.sort();
    QCOMPARE(widgets, (QStringList{"QLabel lbl_dbServerAddress", "QLabel lbl_dbServerPort",
                                   "QLineEdit lne_dbServerAddress", "QLineEdit lne_dbServerPort",
                                   "QPushButton btn_Accept", "QPushButton btn_Cancel", "QPushButton btn_Exit"}));
    QStringList tips;
    // This search goes through all levels, so a tool tip on a nested widget would be found too.
    for (const QWidget *w : dialog.findChildren<QWidget *>()) {
        if (!w->toolTip().isEmpty())
            tips << w->objectName() + QStringLiteral(": ") + w->toolTip();
    }
    // Comparing the list and not its size makes a failure print the widget and its tip.
    QCOMPARE(tips, QStringList());
}

// Supplies main() with a QApplication, which the widgets need before the first dialog is built.
QTEST_MAIN(TstTqxLoginOptDlg)
#include "tst_tqxloginoptdlg.moc"
