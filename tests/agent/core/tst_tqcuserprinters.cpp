// The per-user default printers: the setting's text and the printer a unit's user gets.
#include "agent/core/tqcsettings.h"
#include "agent/core/tqcuserprinters.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using PrinterMap = QMap<QString, QString>;
Q_DECLARE_METATYPE(PrinterMap)

class TstTqcUserPrinters : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void format_data();
    void format();
    void storeAndLoadThroughTheSettings();
    void printerFor_data();
    void printerFor();
};

void TstTqcUserPrinters::parse_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<PrinterMap>("printers");
    QTest::newRow("empty") << "" << PrinterMap{};
    QTest::newRow("two users") << "ann<->Front desk,bob<->Labels"
                               << PrinterMap{{"ann", "Front desk"}, {"bob", "Labels"}};
    QTest::newRow("empty entries dropped") << ",ann<->P1,," << PrinterMap{{"ann", "P1"}};
    QTest::newRow("later entry wins") << "ann<->P1,ann<->P2" << PrinterMap{{"ann", "P2"}};
    QTest::newRow("not two pieces") << "ann,bob<->P1<->P2,cid<->P3" << PrinterMap{{"cid", "P3"}};
    QTest::newRow("empty pieces kept, nothing trimmed") << " ann <->,<->P4" << PrinterMap{{" ann ", ""}, {"", "P4"}};
    // Plain entries are never unescaped: a name with "%" written by any earlier version reads as it stands.
    QTest::newRow("percent in a plain entry stays") << "ann<->Lab%2C1,bob%3C<->50%" << PrinterMap{{"ann", "Lab%2C1"},
                                                                                            {"bob%3C", "50%"}};
    QTest::newRow("escaped entry") << "<->ann<->Front%2C desk" << PrinterMap{{"ann", "Front, desk"}};
    QTest::newRow("escaped entry replaces a plain one") << "ann<->P1,<->ann<->a%3C->b" << PrinterMap{{"ann", "a<->b"}};
    QTest::newRow("more pieces still ignored") << "<->ann<->P1<->P2,<-><-><->" << PrinterMap{};
}

// The text the plain form's readers have always made of a stored list: entries of exactly two pieces.
static PrinterMap plainReader(const QString &list)
{
    PrinterMap printers;
    for (const QString &entry : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList pieces = entry.split(QStringLiteral("<->"));
        if (pieces.size() == 2)
            printers.insert(pieces.at(0), pieces.at(1));
    }
    return printers;
}

void TstTqcUserPrinters::format_data()
{
    QTest::addColumn<PrinterMap>("printers");
    QTest::addColumn<QString>("stored");
    QTest::newRow("none") << PrinterMap{} << "";
    QTest::newRow("plain form, in user order") << PrinterMap{{"bob", "Labels"}, {"ann", "Front desk"}}
                                               << "ann<->Front desk,bob<->Labels";
    QTest::newRow("plain form keeps what it can hold")
        << PrinterMap{{"", "P4"}, {" a<b ", "50% -> x"}, {"c", ""}} << "<->P4, a<b <->50% -> x,c<->";
    QTest::newRow("printer with a comma") << PrinterMap{{"ann", "Front, desk"}, {"bob", "Labels"}}
                                          << "<->ann<->Front%2C desk,bob<->Labels";
    QTest::newRow("printer with the separator") << PrinterMap{{"ann", "lab<->2"}} << "<->ann<->lab%3C->2";
    QTest::newRow("user with a comma, percent escaped too") << PrinterMap{{"Smith, J", "50%"}}
                                                            << "<->Smith%2C J<->50%25";
    QTest::newRow("empty user, other letters as they are") << PrinterMap{{"", "Drucker <Büro>,2"}}
                                                           << "<-><->Drucker %3CBüro>%2C2";
}

void TstTqcUserPrinters::format()
{
    QFETCH(PrinterMap, printers);
    QFETCH(QString, stored);
    QCOMPARE(TqcUserPrinters::format(printers), stored);
    // Read back whole.
    QCOMPARE(TqcUserPrinters::parse(stored), printers);
    // Readers of the plain form get every entry it can hold and never a cut name of another.
    PrinterMap plain;
    for (auto it = printers.cbegin(); it != printers.cend(); ++it) {
        const auto fits = [](const QString &name) {
            return !name.contains(QLatin1Char(',')) && !name.contains(QLatin1String("<->"));
        };
        if (fits(it.key()) && fits(it.value()))
            plain.insert(it.key(), it.value());
    }
    QCOMPARE(plainReader(stored), plain);
}

void TstTqcUserPrinters::parse()
{
    QFETCH(QString, list);
    QFETCH(PrinterMap, printers);
    QCOMPARE(TqcUserPrinters::parse(list), printers);
}

void TstTqcUserPrinters::storeAndLoadThroughTheSettings()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    QVERIFY(TqcUserPrinters::load().isEmpty());
    TqcSettings::setSettingsValue(QStringLiteral("DefPrinters/List"), QStringLiteral("ann<->P1"));
    QCOMPARE(TqcUserPrinters::load(), (PrinterMap{{"ann", "P1"}}));

    const PrinterMap printers{{"ann", "Front, desk"}, {"bob", "Labels"}};
    TqcUserPrinters::store(printers);
    QSettings fresh(TqcSettings::settingsOrganization(), TqcSettings::settingsApplication());
    QCOMPARE(fresh.value(QStringLiteral("DefPrinters/List")).toString(),
             QStringLiteral("<->ann<->Front%2C desk,bob<->Labels"));
    QCOMPARE(TqcUserPrinters::load(), printers);
    TqcUserPrinters::store({});
    QCOMPARE(QSettings(TqcSettings::settingsOrganization(), TqcSettings::settingsApplication())
                 .value(QStringLiteral("DefPrinters/List")),
             QVariant(QString()));
}

void TstTqcUserPrinters::printerFor_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("printer");
    QTest::addColumn<QString>("error");
    QTest::newRow("assigned and available") << "ann" << "Front desk" << "";
    QTest::newRow("no entry") << "cid" << "" << "No default printer assigned to user cid";
    QTest::newRow("user as received") << "ann$__$wipe" << "" << "No default printer assigned to user ann$__$wipe";
    QTest::newRow("assigned printer gone") << "bob" << ""
                                           << "Default printer (Old labels) assigned to user bob does not exist.";
    QTest::newRow("printer names compared exactly") << "dan" << ""
                                                    << "Default printer (front desk) assigned to user dan does not exist.";
}

void TstTqcUserPrinters::printerFor()
{
    QFETCH(QString, user);
    QFETCH(QString, printer);
    QFETCH(QString, error);
    const PrinterMap assigned{{"ann", "Front desk"}, {"bob", "Old labels"}, {"dan", "front desk"}};
    QString reason = QStringLiteral("stale");
    QCOMPARE(TqcUserPrinters::printerFor(assigned, user, {"Front desk", "Labels"}, &reason), printer);
    QCOMPARE(reason, error);
}

QTEST_MAIN(TstTqcUserPrinters)
#include "tst_tqcuserprinters.moc"
