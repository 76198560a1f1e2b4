/*
 * Fills a MariaDB database with units of twelve repeating kinds and hands out matching packets,
 * print requests, sessions and settings. What describes a unit is computed from its id by the
 * small helpers at the top, so rows and announcements agree. The order of calls matters:
 * storeSecrets() or useStoredSecrets() first, because they set the password and the record key,
 * then createDatabase(), then insertUnits(). Both secrets calls draw a new record key that stays
 * in this object, so a print request for a unit has to come from the plant that inserted it.
 * fail() keeps the text of the last failure for errorText().
 */
#include "tests/support/demo/demoplant.h"

#include "agent/core/tqccredentialstore.h"
#include "agent/core/tqcreportformats.h"
#include "agent/core/tqcsessionworker.h"
#include "agent/core/tqxsessionstore.h"
#include "tests/support/reportformatwriter.h"
#include "tests/support/unitrecordwriter.h"
#include "tests/support/wdcontainerwriter.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>

#include <functional>

namespace {

// The schema and user the agent is built for.
const QString kDatabase = QStringLiteral("tqbc_db");
// pdfPrintRequest spells this user and the schema name out again as literals, so a change here has
// to be made there too, or the worker would log in with names that createDatabase did not set up.
const QString kAgentUser = QStringLiteral("tqbcprinter");
// Owner of every lot and, in createDatabase, the suffix of a table name: Clients_Errors_Demo. It
// is joined into the SQL there without quoting, so it has to stay a plain identifier.
const QString kOwner = QStringLiteral("Demo");

struct Lot
{
    quint32 id;
    const char *number;
};
// lotOf takes its index modulo 2, so the divisor there has to follow the length of this table.
const Lot kLots[] = {{1, "L-2024-0117"}, {2, "L-2024-0118"}};

struct User
{
    const char *login;
    const char *name;
    const char *email;
};
// userOf reduces the unit id modulo 4, the length of this table; a fifth entry would not be picked
// until that divisor changes.
const User kUsers[] = {{"ann", "Ann Archer", "ann.archer@plant.example"},
                       {"bob", "Bob Baker", "bob.baker@plant.example"},
                       {"cleo", "Cleo Chen", "cleo.chen@plant.example"},
                       {"dev", "Dev Patel", "dev.patel@plant.example"}};

// The twelve kinds of unit, in turn by unit id. "json" marks the newer stations, which store JSON records; the
// others store the binary records (types 5, 6, 7, or 9 with the binary records inside).
struct Kind
{
    const char *productType;
    const char *manufacturer;
    const char *model;
    // Decides only the prefix of the hardware id in hwIdOf. The records themselves are chosen by
    // the case in insertUnit, so flag and case have to be kept in step by hand.
    bool json;
    // Defect codes separated by spaces, empty for a unit without defects. Each is the Area, Type
    // and Grade of a row in createDatabase run together: 10, A and 1 give 10A1.
    const char *codes;
};
// The position in this table is also the case number in insertUnit: entry 4, a laptop with JSON
// records, gets its devices from case 4. Moving or inserting an entry therefore means moving its
// case as well, and the length 12 is repeated in kindOf and insertUnit.
const Kind kKinds[12] = {
    {"Laptop", "Contoso", "Book 14", false, "10A1"},
    {"Desktop", "Fabrikam", "Tower 5", false, ""},
    {"Laptop", "Northwind", "Slim 13", false, "20B2"},
    {"SMARTPHONE", "Litware", "Phone X", false, "30C3"},
    {"Laptop", "Contoso", "Book 16", true, "10A1 20B2"},
    {"TABLET", "Litware", "Tab 10", true, ""},
    {"Server", "Fabrikam", "Rack 2U", false, ""},
    {"Desktop", "Northwind", "Mini 3", false, "10A1"},
    {"Laptop", "Contoso", "Book 14", false, ""},
    {"Desktop", "Fabrikam", "Tower 7", true, "20B2"},
    {"Laptop", "Northwind", "Slim 15", false, "30C3"},
    {"Server", "Contoso", "Rack 1U", true, ""},
};

const Kind &kindOf(quint32 unitId)
{
    // Units 1, 13 and 25 share entry 0. The subtraction is unsigned, so id 0 wraps to 4294967295
    // and lands on entry 3, still inside the table; insertUnit refuses that id before it stores
    // anything.
    return kKinds[(unitId - 1) % 12];
}

QString userOf(quint32 unitId)
{
    // Because 4 divides 12, a kind is tied to one user: units 2 and 14 both take entry 1, here and
    // in kKinds.
    return QString::fromLatin1(kUsers[(unitId - 1) % 4].login);
}

const Lot &lotOf(quint32 unitId)
{
    // Blocks of six: units 1 to 6 go to the first lot, 7 to 12 to the second, and 13 starts the
    // first again. With twelve kinds this puts the first half of kKinds in one lot and the second
    // half in the other.
    return kLots[((unitId - 1) / 6) % 2];
}

QString hwIdOf(quint32 unitId)
{
    // Unit 5 becomes RZ-00005 and unit 1 HW-00001. The sessions in demoSessions filter on the RZ-
    // prefix, so changing it here without the SQL there would send units to the wrong report. Five
    // digits is a minimum width; larger ids just grow longer.
    return QStringLiteral("%1-%2").arg(kindOf(unitId).json ? QStringLiteral("RZ") : QStringLiteral("HW"))
        .arg(unitId, 5, 10, QLatin1Char('0'));
}

QString unitSerial(quint32 unitId)
{
    // The multiplier scatters neighbouring ids: unit 1 gives SN107919, unit 2 SN115838. It shares
    // no factor with 1000000, so serials do not repeat until the 32-bit product wraps, which
    // happens above unit 542362. Adding 100000 guarantees at least six digits.
    return QStringLiteral("SN%1").arg(unitId * 7919u % 1000000u + 100000u);
}

QString driveSerial(quint32 unitId, int didx)
{
    // Unit 7, device 2 gives D00007-2. Device records and the Info1 column both take the serial
    // from here, so a drive carries the same text wherever it appears.
    return QStringLiteral("D%1-%2").arg(unitId, 5, 10, QLatin1Char('0')).arg(didx);
}

QString stamp(quint32 unitId, int minute)
{
    // Day and hour depend on the unit alone, the minute on the caller: stamp(1, 17) is 2024-05-02
    // 09:17:00. The day stays within 1 to 28 and the hour within 8 to 16, so the text is a valid
    // time for any id. A minute of 60 or more wraps within the same hour.
    return QStringLiteral("2024-05-%1 %2:%3:00")
        .arg(1 + unitId % 28, 2, 10, QLatin1Char('0'))
        .arg(8 + unitId % 9, 2, 10, QLatin1Char('0'))
        .arg(minute % 60, 2, 10, QLatin1Char('0'));
}

QByteArray compactJson(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray randomHex(int bytes)
{
    QByteArray raw(bytes, '\0');
    // fillRange counts 32-bit words, so bytes has to be a multiple of 4; with 10, the last two
    // would stay zero. The callers ask for 16 and 8, which come back as 32 and 16 hexadecimal
    // digits.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(raw.data()), bytes / 4);
    return raw.toHex();
}

QString fileText(const QString &path)
{
    // A file that cannot be opened and an empty file both give an empty text, which the callers
    // turn into an error.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A logo drawn on a transparent canvas, as PNG file bytes. Without text, so that no font is needed.
QByteArray drawnPng(int width, int height, const std::function<void(QPainter &)> &draw)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is saved; an image should not be
        // encoded while a painter is still active on it.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // Shapes are filled without an outline unless the callback sets a pen itself, as
        // clientLogoHex does for its check mark.
        painter.setPen(Qt::NoPen);
        draw(painter);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// The company's emblem, as the settings keep it (Base64 text): three leaves round a circle.
QString companyLogoBase64()
{
    const QByteArray png = drawnPng(240, 100, [](QPainter &painter) {
        painter.setBrush(QColor(0x1f, 0x5f, 0x3a));
        painter.drawEllipse(QPointF(50, 50), 46, 46);
        painter.setBrush(Qt::white);
        for (int i = 0; i < 3; ++i) {
            // save() and restore() keep the turns from adding up. Moving the origin to the disc's
            // centre first makes each rotation turn about that point, so the same leaf appears at
            // 0, 120 and 240 degrees.
            painter.save();
            painter.translate(50, 50);
            painter.rotate(120.0 * i);
            QPainterPath leaf;
            leaf.moveTo(0, -6);
            leaf.cubicTo(18, -14, 26, -30, 8, -40);
            leaf.cubicTo(-10, -30, -14, -16, 0, -6);
            painter.drawPath(leaf);
            painter.restore();
        }
        painter.setBrush(QColor(0x1f, 0x3a, 0x5f));
        painter.drawRoundedRect(QRectF(108, 30, 124, 14), 7, 7);
        painter.setBrush(QColor(0x7a, 0x9c, 0xc2));
        painter.drawRoundedRect(QRectF(108, 56, 90, 10), 5, 5);
    });
    return QString::fromLatin1(png.toBase64());
}

// The client's logo as a report's image column holds it (hexadecimal text of the compressed PNG file): a teal
// disc with a white check mark beside three bars.
QString clientLogoHex()
{
    const QByteArray png = drawnPng(320, 120, [](QPainter &painter) {
        painter.setBrush(QColor(0x0f, 0x76, 0x6e));
        painter.drawEllipse(QPointF(60, 60), 56, 56);
        QPainterPath check;
        check.moveTo(32, 62);
        check.lineTo(52, 84);
        check.lineTo(90, 38);
        // The open line needs a pen and no brush: with the brush left on, drawPath would also fill
        // the triangle between its ends. The pen is taken off again for the bars.
        painter.setPen(QPen(Qt::white, 13, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(check);
        painter.setPen(Qt::NoPen);
        const QColor bars[] = {QColor(0x0f, 0x76, 0x6e), QColor(0xe0, 0x8a, 0x1e), QColor(0x5b, 0x6b, 0x7c)};
        for (int i = 0; i < 3; ++i) {
            painter.setBrush(bars[i]);
            // The bars step down by 28 and shorten by 34: tops at 22, 50 and 78, widths 176, 142
            // and 108.
            painter.drawRoundedRect(QRectF(134, 22 + i * 28, 176 - i * 34, 18), 9, 9);
        }
    });
    // qCompress puts a four-byte big-endian length before the zlib data, so a reader has to undo
    // the hexadecimal text and then use qUncompress or skip that header.
    return QString::fromLatin1(qCompress(png, 9).toHex().toUpper());
}

} // namespace

QString DemoPlant::serverId()
{
    return QStringLiteral("DEMO-PLANT-01");
}

// The caller supplies the key so that it can match the stored records: a client given another key
// than this plant's recordKey() could not decipher what insertUnit wrote.
CNSVPacket::AcceptAnswer DemoPlant::acceptAnswer(const QByteArray &recordKey)
{
    CNSVPacket::AcceptAnswer answer;
    answer.sText1 = QStringLiteral("Quarrix demo server");
    answer.nStatus = 1;
    answer.nCount = 1;
    answer.sServerId = serverId();
    answer.sText3 = QStringLiteral("demo plant");
    answer.baRecordKey = recordKey;
    answer.baServiceBlock = QByteArray("demo");
    answer.nMinVersion = 0;
    return answer;
}

// The connection name carries a fresh UUID, because addDatabase replaces an existing connection of
// the same name and two plants in one process would then disturb each other. Nothing is opened
// here; createDatabase does that. The environment is read once, and a missing or non-numeric port
// becomes 0, which createDatabase turns down.
DemoPlant::DemoPlant()
    : m_connectionName(QStringLiteral("demoplant-") + QUuid::createUuid().toString(QUuid::Id128)),
      m_host(qEnvironmentVariable("PELORIN_TEST_DB_HOST")),
      m_port(qEnvironmentVariableIntValue("PELORIN_TEST_DB_PORT"))
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), m_connectionName);
    db.setHostName(m_host);
    db.setPort(m_port);
    db.setUserName(qEnvironmentVariable("PELORIN_TEST_DB_USER"));
    db.setPassword(qEnvironmentVariable("PELORIN_TEST_DB_PASSWORD"));
}

DemoPlant::~DemoPlant()
{
    {
        // The handle has to go out of scope before removeDatabase, otherwise Qt warns that the
        // connection is still in use. Passing false avoids opening the connection just to close
        // it.
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

QString DemoPlant::errorText() const
{
    return m_error;
}

QString DemoPlant::databaseHost() const
{
    return m_host;
}

int DemoPlant::databasePort() const
{
    return m_port;
}

bool DemoPlant::fail(const QString &error)
{
    // Returning false lets a caller record the text and leave in one statement. The text stays
    // until the next failure replaces it; a later success does not clear it.
    m_error = error;
    return false;
}

QSqlDatabase DemoPlant::admin() const
{
    // Handles obtained by name share one connection, so the close and reopen that createDatabase
    // does through its copy also hold for later exec() and select() calls. With false, a closed
    // connection is returned closed, and queries on it fail.
    return QSqlDatabase::database(m_connectionName, false);
}

bool DemoPlant::storeSecrets()
{
    // Refuses before anything is generated or written, because the loop below deletes existing
    // entries under the agent's key names.
    if (qEnvironmentVariable("PELORIN_TEST_KEYRING") != QLatin1String("1"))
        return fail(QStringLiteral("no private keyring (PELORIN_TEST_KEYRING is not 1): start one with "
                                   "scripts/services, the demo never writes into your own keyring"));
    // Hexadecimal text keeps the values plain ASCII, so they pass through QString and SQL
    // unchanged. The record key does not go into the keyring: it reaches a client through
    // acceptAnswer or a print request.
    m_databasePassword = randomHex(16);
    m_sendKey = randomHex(16);
    m_receiveKey = randomHex(16);
    m_recordKey = randomHex(8);
    const TqcCredentialStore store;
    // The update database password is generated in place and not kept, since this class does not
    // use it afterwards; the other three stay in members for createDatabase and the getters.
    const QList<QPair<QString, QByteArray>> secrets{
        {TqcCredentialStore::databasePasswordKey(), m_databasePassword},
        {TqcCredentialStore::updateDbPasswordKey(), randomHex(16)},
        {TqcCredentialStore::channelSendKey(), m_sendKey},
        {TqcCredentialStore::channelReceiveKey(), m_receiveKey}};
    for (const auto &secret : secrets) {
        // Entries stored by other tools (secret-tool) are not replaced by a write: remove every one first, so
        // that the agent finds this value and no other.
        QString error;
        // At most eight entries are removed per key, so a store that keeps reporting the key
        // cannot hold the loop forever. If a leftover entry hides the new value, the read-back
        // below catches it.
        for (int i = 0; i < 8 && store.read(secret.first).found; ++i) {
            if (!store.remove(secret.first, &error))
                return fail(QStringLiteral("removing the secret %1 failed: %2").arg(secret.first, error));
        }
        if (!store.write(secret.first, secret.second, &error))
            return fail(QStringLiteral("storing the secret %1 failed: %2").arg(secret.first, error));
        // A successful write does not prove which entry a reader gets when several share a key, so
        // the value is read again and compared.
        if (store.read(secret.first).value != secret.second)
            return fail(QStringLiteral("the keyring does not give back the secret %1 just stored").arg(secret.first));
    }
    return true;
}

// The counterpart of storeSecrets for a keyring that is already filled: it reads and changes
// nothing there. A new record key is still drawn on each call, so units inserted under an earlier
// key do not match it and have to be inserted again.
bool DemoPlant::useStoredSecrets()
{
    const TqcCredentialStore store;
    for (const QString &key : {TqcCredentialStore::databasePasswordKey(), TqcCredentialStore::channelSendKey(),
                               TqcCredentialStore::channelReceiveKey()}) {
        const TqcCredentialStore::Secret secret = store.read(key);
        if (!secret.found)
            return fail(QStringLiteral("the keyring holds no %1: %2").arg(key, secret.error));
        // The last branch stands for the receive key, so a fourth entry in the list would need a
        // branch of its own.
        if (key == TqcCredentialStore::databasePasswordKey())
            m_databasePassword = secret.value;
        else if (key == TqcCredentialStore::channelSendKey())
            m_sendKey = secret.value;
        else
            m_receiveKey = secret.value;
    }
    m_recordKey = randomHex(8);
    return true;
}

QByteArray DemoPlant::databasePassword() const
{
    return m_databasePassword;
}

QString DemoPlant::companyName()
{
    return QStringLiteral("Demo Refurbishing Ltd.");
}

QString DemoPlant::companyLogo()
{
    return companyLogoBase64();
}

QList<QVariantList> DemoPlant::select(const QString &statement)
{
    QList<QVariantList> rows;
    QSqlQuery query(admin());
    if (!query.exec(statement)) {
        // A failed statement and one that finds nothing both return no rows; only the failure
        // changes errorText(). The statement is cut to 80 characters to keep the message short.
        fail(QStringLiteral("%1: %2").arg(statement.simplified().left(80), query.lastError().text()));
        return rows;
    }
    while (query.next()) {
        QVariantList row;
        for (int i = 0; i < query.record().count(); ++i)
            row << query.value(i);
        rows << row;
    }
    return rows;
}

// Builds the request a PDF session would run for one unit. An unknown unit or format shows as an
// empty sReportDef, which the caller has to check before starting a worker.
TqcPrintRequest DemoPlant::pdfPrintRequest(const QString &formatName, quint32 unitId, const QString &folder)
{
    const QList<QVariantList> lot = select(QStringLiteral("SELECT LotID FROM Units WHERE UnitID = %1").arg(unitId));
    TqcPrintRequest request;
    request.pUnit.nUnitID = unitId;
    // value(0) on an empty list yields a default value, and toUInt() of an invalid QVariant is 0,
    // so an unknown unit does not index out of range.
    request.pUnit.nLotID = lot.value(0).value(0).toUInt();
    request.pUnit.nAuditStat = 1;
    request.sReportDef = lot.isEmpty() ? QString() : reportDefinition(formatName);
    request.sFormatName = formatName;
    request.sCompanyName = companyName();
    request.sCompanyLogo = companyLogo();
    request.sServerID = serverId();
    request.baRecordKey = recordKey();
    request.bToPrinter = false;
    request.sOutputName = folder;
    request.nNameType = TqcSessionWorker::NameByUnitId;
    // The worker gets the agent's own user, so the print depends on the grants made in
    // createDatabase and not on the administrator connection.
    request.sDbHost = databaseHost();
    request.nDbPort = databasePort();
    request.sDbName = QStringLiteral("tqbc_db");
    request.sDbUser = QStringLiteral("tqbcprinter");
    request.sDbPassword = QString::fromUtf8(databasePassword());
    return request;
}

QString DemoPlant::reportDefinition(const QString &formatName)
{
    QSqlQuery query(admin());
    query.prepare(QStringLiteral("SELECT Data, Params FROM Clients_Formats WHERE Type = 1 AND Name = ?"));
    query.addBindValue(formatName);
    QString definition;
    int transform = 0;
    // The order of the conditions matters: a row has to be fetched before its values are read.
    // Both columns hold hexadecimal text, as insertFormats wrote it, and are turned back into
    // bytes for decoding. transform is there because decodeFormat asks for it; its value is not
    // used here.
    if (!query.exec() || !query.next()
        || !TqcReportFormats::decodeFormat(QByteArray::fromHex(query.value(0).toByteArray()),
                                      QByteArray::fromHex(query.value(1).toByteArray()), definition, transform))
        fail(QStringLiteral("no stored format \"%1\"").arg(formatName));
    return definition;
}

QByteArray DemoPlant::agentSendKey() const
{
    return m_sendKey;
}

QByteArray DemoPlant::agentReceiveKey() const
{
    return m_receiveKey;
}

QByteArray DemoPlant::recordKey() const
{
    return m_recordKey;
}

bool DemoPlant::exec(const QString &statement)
{
    QSqlQuery query(admin());
    if (query.exec(statement))
        return true;
    return fail(QStringLiteral("%1: %2").arg(statement.simplified().left(80), query.lastError().text()));
}

// Statements are separated by lines holding only ";;"; comment lines are dropped (the fixture's format).
bool DemoPlant::execScript(const QString &path)
{
    const QString script = fileText(path);
    if (script.isEmpty())
        return fail(QStringLiteral("cannot read %1").arg(path));
    QStringList pending;
    const QStringList lines = script.split(QLatin1Char('\n'));
    // The loop runs one step past the last line and supplies a closing ;; there, so a last
    // statement without a separator is still run. With two lines, i takes the values 0, 1 and the
    // added 2.
    for (int i = 0; i <= lines.size(); ++i) {
        const QString trimmed = i < lines.size() ? lines.at(i).trimmed() : QStringLiteral(";;");
        // A comment is recognised only at the start of a line; one that follows SQL on the same
        // line goes to the server with the statement.
        if (trimmed.startsWith(QLatin1String("--")))
            continue;
        if (trimmed != QLatin1String(";;")) {
            // The untrimmed line is kept, so indentation inside quoted text is preserved. A
            // semicolon has no meaning here, which lets a function body of several statements be
            // sent as one.
            pending << lines.at(i);
            continue;
        }
        const QString statement = pending.join(QLatin1Char('\n')).trimmed();
        pending.clear();
        // Two separators in a row, or one at the top, leave nothing to run. The first error stops
        // the script, and what ran before it is not undone here.
        if (!statement.isEmpty() && !exec(statement))
            return false;
    }
    return true;
}

bool DemoPlant::insertRow(const QString &table, const QVariantMap &values)
{
    QStringList names;
    QStringList marks;
    // A QVariantMap is walked in key order both here and in the binding loop below, so each
    // question mark meets the value of its own column, whatever order the caller wrote them in.
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        names << it.key();
        marks << QStringLiteral("?");
    }
    QSqlQuery query(admin());
    // Placeholders can stand for values but not for names, so the table and column names are
    // joined into the text. They have to come from the code and not from data.
    query.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, names.join(QLatin1Char(',')),
                                                                        marks.join(QLatin1Char(','))));
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (query.exec())
        return true;
    return fail(QStringLiteral("inserting into %1: %2").arg(table, query.lastError().text()));
}

bool DemoPlant::insertDevice(quint32 unitId, int didx, int type, const QByteArray &data, const QVariantMap &columns)
{
    // The caller's columns go in first, so the five set here win if a name occurs twice. data is
    // already text, hexadecimal or Base64 depending on the record, and is stored as given.
    QVariantMap values = columns;
    values.insert(QStringLiteral("UnitID"), unitId);
    values.insert(QStringLiteral("Refurbished"), 0);
    values.insert(QStringLiteral("Didx"), didx);
    values.insert(QStringLiteral("Type"), type);
    values.insert(QStringLiteral("Data"), QString::fromLatin1(data));
    return insertRow(QStringLiteral("Units_Devices"), values);
}

// Rebuilds everything from nothing: an existing schema of this name is dropped with all its units.
// The fixture script creates the tables, then the agent's user, the logo table, lots, users,
// defect codes and formats are added. A failure part way leaves what was done so far, and another
// call starts over.
bool DemoPlant::createDatabase()
{
    if (m_host.isEmpty() || m_port <= 0)
        return fail(QStringLiteral("no database server: PELORIN_TEST_DB_HOST and PELORIN_TEST_DB_PORT are not set "
                                   "(start one with scripts/services)"));
    // The agent's database user is created with this password below, so one of the two secrets
    // calls has to come first.
    if (m_databasePassword.isEmpty())
        return fail(QStringLiteral("the agent's secrets are not stored yet"));
    QSqlDatabase db = admin();
    // Connection settings take effect at the next open, hence the close. The name is left empty
    // because the schema may not exist yet.
    db.close();
    db.setDatabaseName(QString());
    if (!db.open())
        return fail(QStringLiteral("the database server does not open: %1").arg(db.lastError().text()));
    if (!exec(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(kDatabase))
        || !exec(QStringLiteral("CREATE DATABASE %1 CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci").arg(kDatabase)))
        return false;
    // The second open makes the new schema the default one, so unqualified table names, such as
    // those insertRow is given, resolve to it.
    db.close();
    db.setDatabaseName(kDatabase);
    if (!db.open())
        return fail(QStringLiteral("the new database does not open: %1").arg(db.lastError().text()));
    if (!exec(QStringLiteral("SET NAMES utf8mb4")) || !execScript(QStringLiteral(PELORIN_FIXTURES_DIR "/quarrix.sql")))
        return false;

    // The agent's user gets what a plant gives it: it reads the Quarrix tables and runs fRefurb(), and it writes
    // only its own log table, which it creates when it is missing.
    const QString user = QStringLiteral("'%1'@'%'").arg(kAgentUser);
    QString password = QString::fromUtf8(m_databasePassword);
    // The password is part of the statement's text, so it is escaped by hand. Backslashes are
    // doubled first; the other way round, the backslash put before a quote would be doubled too
    // and the quote would end the text. The value a'b becomes a\'b.
    password.replace(QLatin1String("\\"), QLatin1String("\\\\")).replace(QLatin1String("'"), QLatin1String("\\'"));
    // Users belong to the server and outlive a dropped schema, so an old one with its former
    // password is removed first. The function has to exist before EXECUTE is granted on it, which
    // is why the script runs earlier; a grant on an absent table is accepted as long as CREATE is
    // among its privileges.
    if (!exec(QStringLiteral("DROP USER IF EXISTS %1").arg(user))
        || !exec(QStringLiteral("CREATE USER %1 IDENTIFIED BY '%2'").arg(user, password))
        || !exec(QStringLiteral("GRANT SELECT ON %1.* TO %2").arg(kDatabase, user))
        || !exec(QStringLiteral("GRANT EXECUTE ON FUNCTION %1.fRefurb TO %2").arg(kDatabase, user))
        || !exec(QStringLiteral("GRANT CREATE, INSERT, SELECT ON %1.Cust_TPXLog TO %2").arg(kDatabase, user)))
        return false;

    // The plant's own table of its clients' logos, which its certificates show.
    if (!exec(QStringLiteral("CREATE TABLE Cust_ClientLogos (Owner VARCHAR(30) NOT NULL PRIMARY KEY, "
                             "Logo LONGTEXT NULL) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci"))
        || !insertRow(QStringLiteral("Cust_ClientLogos"), {{"Owner", kOwner}, {"Logo", clientLogoHex()}}))
        return false;

    for (const Lot &lot : kLots) {
        if (!insertRow(QStringLiteral("Lots"), {{"LotID", lot.id}, {"Number", lot.number}, {"Status", 0},
                                                {"Owner", kOwner}}))
            return false;
    }
    for (const User &u : kUsers) {
        if (!insertRow(QStringLiteral("Users"), {{"Username", u.login}, {"Name", u.name}, {"Email", u.email}}))
            return false;
    }
    // Defect codes: Area, Type and Grade make the code; the lot owner's own table comes first.
    struct Code
    {
        const char *clients, *area, *type;
        int grade;
        const char *description;
        double value;
    };
    // 30C3 appears twice with different Clients, so a lookup by code alone finds two rows; 10A1
    // and 20B2 each have one row that names both clients.
    const Code codes[] = {{"PCA,MBA", "10", "A", 1, "Light scratches on the lid", 1.5},
                          {"PCA,MBA", "20", "B", 2, "Dent in the chassis", 4.0},
                          {"PCA", "30", "C", 3, "Dead pixels on the screen", 6.0},
                          {"MBA", "30", "C", 3, "Cracked screen glass", 12.0}};
    for (const Code &c : codes) {
        const QVariantMap row{{"Clients", c.clients}, {"Area", c.area}, {"Type", c.type}, {"Grade", c.grade},
                              {"Description", c.description}, {"Value", c.value}};
        // The same row goes into the owner's table and the general one, so both give the same
        // description for a code.
        if (!insertRow(QStringLiteral("Clients_Errors_") + kOwner, row) || !insertRow(QStringLiteral("Clients_Errors"), row))
            return false;
    }
    return insertFormats();
}

// The formats as a plant's designer stores them, in each of the stored layouts.
bool DemoPlant::insertFormats()
{
    const QString dir = QStringLiteral(PELORIN_DEMO_REPORTS_DIR "/");
    const QByteArray definition = fileText(dir + QStringLiteral("demo_erasure_certificate.xml")).toUtf8();
    // The certificate of the units with removed drives is named as its format: the name is its PDF's title.
    QByteArray removedDrivesCertificate = definition;
    // replace() does nothing when the text is not found, so this depends on the exact attribute
    // order and spacing in the definition file. The comparisons with definition below notice a
    // replacement that did not happen.
    removedDrivesCertificate.replace("<PXReport version=\"2.20\" name=\"Demo Erasure Certificate\"",
                                     "<PXReport version=\"2.20\" name=\"Demo Erasure Certificate (removed drives)\"");
    // The same certificate for the units without removed drives: their outside erasure reports are not read,
    // since that source refuses to open without one.
    QByteArray certificate = definition;
    certificate.replace("<datasource id=\"WDErasureData\" type=\"custom\" enabled=\"true\">",
                        "<datasource id=\"WDErasureData\" type=\"custom\" enabled=\"false\">");
    const QByteArray testReport = fileText(dir + QStringLiteral("demo_test_report.xml")).toUtf8();
    const QByteArray jsonReport = fileText(dir + QStringLiteral("demo_json_test_report.xml")).toUtf8();
    const QByteArray label = fileText(dir + QStringLiteral("demo_drive_label.xml")).toUtf8();
    // Checked before the two comparisons, since an empty definition equals its empty copies and
    // would be reported as lacking the source.
    if (definition.isEmpty() || testReport.isEmpty() || jsonReport.isEmpty() || label.isEmpty())
        return fail(QStringLiteral("the demo report definitions are missing in %1").arg(dir));
    if (certificate == definition)
        return fail(QStringLiteral("the certificate in %1 has no WDErasureData source to switch off").arg(dir));
    if (removedDrivesCertificate == definition)
        return fail(QStringLiteral("the certificate in %1 is not named Demo Erasure Certificate").arg(dir));
    // Version 1 keeps a definition in blocks of at most 64 KiB.
    QList<QByteArray> blocks;
    // 4000 bytes is far below that limit, so a longer report is cut into several blocks, with
    // mid() shortening the last: 9000 bytes would give 4000, 4000 and 1000.
    for (int at = 0; at < testReport.size(); at += 4000)
        blocks << testReport.mid(at, 4000);
    struct Format
    {
        QString name;
        // Passed to ReportFormatWriter::params for the Params column: 1 for a format offered to
        // new sessions, 0 for one that is kept but not offered.
        quint32 offered;
        QByteArray data;
    };
    const QList<Format> formats{
        {QStringLiteral("Demo Erasure Certificate"), 1, ReportFormatWriter::dataV3(certificate)},
        {QStringLiteral("Demo Erasure Certificate (removed drives)"), 1,
         ReportFormatWriter::dataV3(removedDrivesCertificate)},
        {QStringLiteral("Demo Test Report"), 1, ReportFormatWriter::dataV1(blocks)},
        {QStringLiteral("Demo Test Report (JSON stations)"), 1, ReportFormatWriter::dataV0(jsonReport)},
        {QStringLiteral("Demo Drive Label"), 1, ReportFormatWriter::dataV0(label)},
        // Kept for old sessions, no longer offered for new ones.
        {QStringLiteral("Old Certificate 2019"), 0, ReportFormatWriter::dataV3(certificate)},
    };
    for (const Format &format : formats) {
        // Params and Data are stored as upper-case hexadecimal text, which reportDefinition
        // reverses before decoding.
        if (!insertRow(QStringLiteral("Clients_Formats"),
                       {{"Type", 1},
                        {"Name", format.name},
                        {"Params", QString::fromLatin1(ReportFormatWriter::params(format.offered, 0).toHex().toUpper())},
                        {"Data", QString::fromLatin1(format.data.toHex().toUpper())}}))
            return false;
    }
    return true;
}

// Both ends of the range are included. A first id above the last inserts nothing and still counts
// as success.
bool DemoPlant::insertUnits(quint32 firstId, quint32 lastId)
{
    QSqlDatabase db = admin();
    // One transaction covers the whole range, so a failure at unit 5 of 12 also takes back units 1
    // to 4. The message of the failed insert survives, as rolling back does not touch it.
    db.transaction();
    for (quint32 id = firstId; id <= lastId; ++id) {
        if (!insertUnit(id)) {
            db.rollback();
            return false;
        }
    }
    // The right-hand side runs only when the commit fails, and fail() returns false, so the
    // expression is the right result in both cases.
    return db.commit() || fail(db.lastError().text());
}

// Stores the unit's own row and then its devices, with one case per kind. The lambdas fill in what
// follows from the unit id, such as serials, times and user, so a case states only what differs
// between devices.
bool DemoPlant::insertUnit(quint32 unitId)
{
    if (unitId == 0)
        return fail(QStringLiteral("unit ids start at 1"));
    const Kind &kind = kindOf(unitId);
    const int k = int((unitId - 1) % 12);
    const QString user = userOf(unitId);
    if (!insertRow(QStringLiteral("Units"),
                   {{"UnitID", unitId},
                    {"LotID", lotOf(unitId).id},
                    {"HwID", hwIdOf(unitId)},
                    {"User", user},
                    {"ProductType", kind.productType},
                    {"Manufacturer", kind.manufacturer},
                    {"Model", kind.model},
                    {"AssetTag", QStringLiteral("AT-%1").arg(unitId, 6, 10, QLatin1Char('0'))},
                    {"SerialNumber", unitSerial(unitId)},
                    {"ObservCodes", kind.codes}}))
        return false;

    // The binary records of the older stations.
    const auto erasure = [&](quint32 version, int didx, quint32 storageType, quint32 method, const char *methodText,
                             const char *model, const char *size) {
        ErasureRecordFields f;
        f.version = version;
        f.status = 3;
        f.methodCode = method;
        f.methodText = QString::fromLatin1(methodText);
        // The number of passes is derived from the method code: code 1, used in case 1 below, gets
        // three and the other codes get one.
        f.passes = method == 1 ? 3 : 1;
        f.storageType = storageType;
        // Devices 1 and 2 get minutes 17 and 24, ahead of the tests, whose earliest minute is 33
        // for device 1.
        f.time = stamp(unitId, 10 + didx * 7);
        f.model = QString::fromLatin1(model);
        f.serial = driveSerial(unitId, didx);
        f.hostSerial = unitSerial(unitId);
        f.size = QString::fromLatin1(size);
        f.user = user;
        return UnitRecordWriter::erasureRecord(f);
    };
    const auto test = [&](quint32 version, int didx, quint32 category, const char *result, const char *comments) {
        TestRecordFields f;
        f.version = version;
        f.category = category;
        f.resultText = QString::fromLatin1(result);
        // Any text other than Fail gives code 2. The same pair of numbers goes into the Tested
        // column through tested(), whose flag is passed separately and has to agree with the text.
        f.resultCode = qstrcmp(result, "Fail") == 0 ? 3 : 2;
        f.comments = QString::fromLatin1(comments);
        f.time = stamp(unitId, 30 + didx * 3);
        f.serial = driveSerial(unitId, didx);
        f.user = user;
        return UnitRecordWriter::testRecord(f);
    };
    // A reference to the member, so the unit's records are enciphered under the same key that
    // recordKey() and the print requests hand out.
    const QByteArray &key = m_recordKey;
    const auto stored = [&](const QByteArray &plain) { return UnitRecordWriter::storedRecordHex(plain, key); };
    // The Erased and Tested columns repeat the outcome outside the enciphered record, so SQL such
    // as the filter in demoSessions can select units without deciphering Data.
    const auto erased = [](const char *category) { return QVariantMap{{"Erased", 3}, {"Category", category}}; };
    const auto tested = [](const char *category, bool pass) {
        return QVariantMap{{"Tested", pass ? 2 : 3}, {"Category", category}};
    };

    // The JSON records of the newer stations.
    // The method is the standard or level the erasure meets, the function how the station met it.
    const auto wipe = [&](int didx, const char *type, const char *manufacturer, const char *model, const char *size,
                          const char *method, const char *function) {
        // Three overwriting passes take hours; a purge or a cryptographic erase minutes or seconds.
        const bool overwrite = qstrcmp(method, "DoD 5220.22-M") == 0;
        // The flag settles passes and duration together, so they cannot contradict each other: an
        // overwrite gets 3 passes and 02:41:07, any other method 1 pass and 00:04:12.
        const QJsonObject w{{"kwrGVer", "Quarrix Eraser 6.2.1"},
                            {"kwrSIndex", didx},
                            {"kwrSType", type},
                            {"kwrSManuf", manufacturer},
                            {"kwrSModel", model},
                            {"kwrSSerial", driveSerial(unitId, didx)},
                            {"kwrSSize", size},
                            {"kwrWMethod", method},
                            {"kwrWFunction", function},
                            {"kwrWPasses", overwrite ? "3" : "1"},
                            {"kwrWDuration", overwrite ? "02:41:07" : "00:04:12"},
                            {"kwrWResult", "Erased"},
                            {"kwrWStart", stamp(unitId, 10 + didx * 7)},
                            {"kwrUUser", user},
                            {"kwrGSerial", unitSerial(unitId)}};
        // The type number goes with the name of the inner object: 2 with wipe here, 1 with test in
        // jsonTest.
        return UnitRecordWriter::jsonRecordBase64(compactJson({{"vers", 1}, {"type", 2}, {"wipe", w}}), key);
    };
    const auto jsonTest = [&](int didx, const char *category, const char *result, const char *comment) {
        const QJsonObject t{{"ktrDIndex", didx},
                            {"ktrDCategory", category},
                            {"ktrDSerial", driveSerial(unitId, didx)},
                            {"ktrTResult", result},
                            {"ktrTComment", comment},
                            {"ktrTTime", stamp(unitId, 30 + didx * 3)},
                            {"ktrUUser", user}};
        return UnitRecordWriter::jsonRecordBase64(compactJson({{"vers", 1}, {"type", 1}, {"test", t}}), key);
    };

    // A drive taken out of the unit and erased with the outside erasure tool, whose report is kept with it: the
    // tool overwrote every sector and read every one back.
    const auto removedDrive = [&](int didx, const char *manufacturer, const char *model, double gigabytes) {
        const QString serial = driveSerial(unitId, didx);
        // Sectors of 512 bytes: 4000 GB at 1e9 bytes each make 7812500000. That is beyond 32 bits,
        // but a double, the type QJsonValue takes, still holds it exactly.
        const double sectors = gigabytes * 1e9 / 512;
        const QJsonObject operation{{"Serial", serial},
                                    {"Manufacturer", manufacturer},
                                    {"Model", model},
                                    {"Gigabytes", gigabytes},
                                    {"Bytes", gigabytes * 1e9},
                                    {"Method", "NIST 800-88 Purge"},
                                    {"ActionResult", "Erased"},
                                    {"Passes", 1},
                                    {"SectorsOverwritten", sectors},
                                    {"SectorsNotOverwritten", 0},
                                    {"SectorsVerified", sectors},
                                    {"IsSSD", false},
                                    {"StartTime", stamp(unitId, 40 + didx)},
                                    {"Duration", "01:12:09"}};
        const QJsonObject report{{"Product", "WipeDrive 9.1"},
                                 {"Hardware", QJsonObject{{"AssetTag", QStringLiteral("AT-%1").arg(unitId)},
                                                          {"ChassisType", "Rack Mount Chassis"},
                                                          {"ComputerManufacturer", kind.manufacturer},
                                                          {"ComputerModel", kind.model},
                                                          {"ComputerSerial", unitSerial(unitId)}}},
                                 {"Jobs", QJsonArray{QJsonObject{{"Operations", QJsonArray{operation}}}}}};
        // The same serial goes into the container, the report and Info1. Erased 4 together with a
        // non-empty Data is what the condition of session D looks for to leave a unit out.
        return insertDevice(unitId, didx, 8,
                            WdContainerWriter::storedHex(WdContainerWriter::container(serial, compactJson(report)), key),
                            {{"Erased", 4}, {"Category", "STORAGE"}, {"Info1", serial}});
    };

    // Each case joins its inserts with &&, so the first one that fails skips the rest and
    // insertUnits rolls back. Device numbers run from 1 without gaps within a unit.
    switch (k) {
    case 0: // binary erasure (type 5) and test records (type 6)
        return insertDevice(unitId, 1, 5, stored(erasure(1, 1, 3, 34, "", "Samsung PM9A1", "512 GB")), erased("STORAGE"))
               && insertDevice(unitId, 2, 6, stored(test(1, 2, 10, "Pass", "92 % of design capacity")),
                               tested("Battery", true))
               && insertDevice(unitId, 3, 6, stored(test(1, 3, 7, "Pass", "")), tested("Keyboard", true))
               && insertDevice(unitId, 4, 6, stored(test(1, 4, 11, "Fail", "no image")), tested("Webcam", false));
    case 1: // a container of both (type 7, long lengths), and a version 2 erasure record with the method as text
        // The first device has a single row for both of its records, so its columns carry Erased
        // and Tested together.
        return insertDevice(unitId, 1, 7,
                            UnitRecordWriter::containerHex(3, test(1, 1, 30, "Pass", "SMART ok"),
                                                           erasure(1, 1, 1, 1, "", "Seagate ST1000DM", "1 TB"), key),
                            {{"Erased", 8}, {"Tested", 2}, {"Category", "STORAGE"}})
               && insertDevice(unitId, 2, 5,
                               stored(erasure(2, 2, 1, 0, "NIST 800-88 Clear", "WD Blue 500", "500 GB")),
                               erased("STORAGE"))
               && insertDevice(unitId, 3, 6, stored(test(1, 3, 3, "Pass", "4 of 4")), tested("USB ports", true));
    case 2: // JSON envelope of binary records (type 9), both records
        // The second argument of envelopeJson goes with the records handed over: 3 for both here,
        // 1 in case 8 for the test alone, 2 in case 10 for the erasure alone.
        return insertDevice(unitId, 1, 9,
                            UnitRecordWriter::jsonRecordBase64(
                                UnitRecordWriter::envelopeJson(1, 3, erasure(1, 1, 2, 36, "", "Kingston A400", "240 GB"),
                                                               test(1, 1, 30, "Pass", "")),
                                key),
                            {{"Erased", 3}, {"Tested", 2}, {"Category", "STORAGE"}})
               && insertDevice(unitId, 2, 6, stored(test(3, 2, 6, "Pass", "no dead pixels")), tested("Screen", true))
               && insertDevice(unitId, 3, 6, stored(test(1, 3, 8, "Pass", "")), tested("Touchpad", true));
    case 3: // a phone: version 3 records, test results as state codes (version 2)
        return insertDevice(unitId, 1, 5, stored(erasure(3, 1, 2, 46, "", "eMMC 128", "128 GB")), erased("STORAGE"))
               && insertDevice(unitId, 2, 6, stored(test(2, 2, 11, "Pass", "")), tested("Front camera", true))
               && insertDevice(unitId, 3, 6, stored(test(2, 3, 10, "Pass", "88 %")), tested("Battery", true))
               && insertDevice(unitId, 4, 6, stored(test(2, 4, 12, "Fail", "dead zone top left")),
                               tested("Touchscreen", false));
    case 4: // the newer stations' JSON records
        return insertDevice(unitId, 1, 9, wipe(1, "NVME", "Western Digital", "SN730", "1 TB", "NIST 800-88 Purge",
                                                 "sanitize crypto erase"),
                            erased("STORAGE"))
               && insertDevice(unitId, 2, 9, wipe(2, "SSD", "Crucial", "MX500", "500 GB", "NIST 800-88 Purge", "sanitize block erase"),
                               erased("STORAGE"))
               && insertDevice(unitId, 3, 9, jsonTest(3, "Battery", "Worn", "61 % of design capacity"),
                               tested("Battery", false))
               && insertDevice(unitId, 4, 9, jsonTest(4, "CPU", "Pass", "stress test 10 min"), tested("CPU", true));
    case 5:
        return insertDevice(unitId, 1, 9, wipe(1, "FLASH", "Samsung", "UFS 3.1", "64 GB", "NIST 800-88 Purge", "cryptographic erase"),
                            erased("STORAGE"))
               && insertDevice(unitId, 2, 9, jsonTest(2, "Touchscreen", "Pass", ""), tested("Touchscreen", true))
               && insertDevice(unitId, 3, 9, jsonTest(3, "Camera", "Pass", "front and back"), tested("Camera", true));
    case 6: // a server whose data drives were taken out and erased on their own
        // Device 1 has an ordinary erasure record; devices 2 and 3 go through removedDrive. Unit 7
        // is of this kind, which is why the pictures of the drive label and of the removed-drives
        // certificate use it.
        return insertDevice(unitId, 1, 5, stored(erasure(1, 1, 2, 33, "", "Intel S4510", "240 GB")), erased("STORAGE"))
               && removedDrive(2, "Seagate", "Exos 7E8", 4000) && removedDrive(3, "Seagate", "Exos 7E8", 4000)
               && insertDevice(unitId, 4, 6, stored(test(1, 4, 4, "Pass", "2 x 10 GbE")), tested("LAN ports", true));
    case 7: // a container with short lengths (type 7, version 1)
        // The last row has type 0 and an empty Data: a device without a record, which readers of
        // these rows have to accept.
        return insertDevice(unitId, 1, 7,
                            UnitRecordWriter::containerHex(1, test(1, 1, 30, "Pass", ""),
                                                           erasure(1, 1, 2, 35, "", "Samsung 870 EVO", "250 GB"), key),
                            {{"Erased", 8}, {"Tested", 2}, {"Category", "STORAGE"}})
               && insertDevice(unitId, 2, 6, stored(test(1, 2, 9, "Pass", "")), tested("WiFi", true))
               && insertDevice(unitId, 3, 0, "", {{"Tested", 1}, {"Category", "Optical drive"}});
    case 8: // binary erasure record, tests in a JSON envelope holding only the test record
        return insertDevice(unitId, 1, 5, stored(erasure(1, 1, 1, 31, "", "Toshiba MQ04", "1 TB")), erased("STORAGE"))
               && insertDevice(unitId, 2, 9,
                               UnitRecordWriter::jsonRecordBase64(
                                   UnitRecordWriter::envelopeJson(1, 1, {}, test(1, 2, 10, "Pass", "")), key),
                               tested("Battery", true))
               && insertDevice(unitId, 3, 6, stored(test(1, 3, 13, "Pass", "")), tested("Microphone", true));
    case 9:
        // Both drives have the same manufacturer, model and size, so the serial is what tells them
        // apart: D00010-1 and D00010-2 for unit 10.
        return insertDevice(unitId, 1, 9, wipe(1, "HDD", "Western Digital", "Blue WD10EZEX", "1 TB", "DoD 5220.22-M", "overwrite"),
                            erased("STORAGE"))
               && insertDevice(unitId, 2, 9, wipe(2, "HDD", "Western Digital", "Blue WD10EZEX", "1 TB", "DoD 5220.22-M", "overwrite"),
                               erased("STORAGE"))
               && insertDevice(unitId, 3, 9, jsonTest(3, "Memory", "Pass", "16 GB"), tested("Memory", true));
    case 10: // JSON envelope holding only the erasure record
        return insertDevice(unitId, 1, 9,
                            UnitRecordWriter::jsonRecordBase64(
                                UnitRecordWriter::envelopeJson(1, 2, erasure(1, 1, 3, 45, "", "SK hynix PC711", "256 GB"), {}),
                                key),
                            erased("STORAGE"))
               && insertDevice(unitId, 2, 6, stored(test(1, 2, 6, "Pass", "")), tested("Screen", true))
               && insertDevice(unitId, 3, 6, stored(test(1, 3, 14, "Fail", "not found")), tested("Bluetooth", false));
    default: // 11: a server whose drives were all taken out and erased on their own, and a JSON test record
        // Both drives go through removedDrive, so unit 12, like unit 7, fails the condition of
        // session D and is left to session E.
        return removedDrive(1, "Toshiba", "MG08", 8000) && removedDrive(2, "Toshiba", "MG08", 8000)
               && insertDevice(unitId, 3, 9, jsonTest(3, "Power supply", "Pass", "redundant"), tested("Power supply", true));
    }
}

CNSVPacket::UnitPacket DemoPlant::announcement(quint32 unitId)
{
    // The packet is computed without a look at the database, so the unit has to be inserted
    // separately before its records can be read.
    CNSVPacket::UnitPacket unit;
    // Three names take turns: units 1, 4 and 7 give WS-01, unit 2 gives WS-02.
    unit.sTarget = QStringLiteral("WS-%1").arg(1 + (unitId - 1) % 3, 2, 10, QLatin1Char('0'));
    unit.sServerId = serverId();
    unit.sHwId = hwIdOf(unitId);
    unit.sUser = userOf(unitId);
    unit.nLotId = lotOf(unitId).id;
    unit.nUnitId = unitId;
    unit.nAuditNumber = 1;
    unit.nAuditStatus = 1;
    return unit;
}

QString DemoPlant::describe(quint32 unitId)
{
    const Kind &kind = kindOf(unitId);
    // The arg() overload with several texts fills all places in one pass, so a percent sign inside
    // a model name would not be taken for a placeholder. The text for unit 7 begins: unit 7
    // (Server Fabrikam Rack 2U, lot L-2024-0118.
    return QStringLiteral("unit %1 (%2 %3 %4, lot %5, audited by %6)")
        .arg(QString::number(unitId), QString::fromLatin1(kind.productType), QString::fromLatin1(kind.manufacturer),
             QString::fromLatin1(kind.model), QString::fromLatin1(lotOf(unitId).number), userOf(unitId));
}

QStringList DemoPlant::sessionFolders(const QString &outDir)
{
    const QDir out(outDir);
    // demoSessions picks these by index, so a new folder belongs at the end. The last one lies
    // inside the first, yet each session still has a path of its own.
    return {out.filePath(QStringLiteral("certificates")), out.filePath(QStringLiteral("test-reports")),
            out.filePath(QStringLiteral("json-test-reports")), out.filePath(QStringLiteral("drive-labels")),
            out.filePath(QStringLiteral("certificates/removed-drives"))};
}

QList<TqxSessionConf> DemoPlant::demoSessions(const QString &outDir)
{
    const QStringList folders = sessionFolders(outDir);
    const auto session = [](const QString &name, const QString &folder, const QString &format) {
        TqxSessionConf conf;
        conf.sName = name;
        conf.bIsPrinter = false;
        // With bIsPrinter false, sPrinter holds the output folder and not a printer's name;
        // writeAgentSettings creates that folder.
        conf.sPrinter = folder;
        conf.sLayout = format;
        return conf;
    };
    // Restored in the order of their names, each becomes the current tab: the certificates come last.
    QList<TqxSessionConf> sessions{
        session(QStringLiteral("Session A"), folders.at(1), QStringLiteral("Demo Test Report")),
        session(QStringLiteral("Session B"), folders.at(2), QStringLiteral("Demo Test Report (JSON stations)")),
        session(QStringLiteral("Session C"), folders.at(3), QStringLiteral("Demo Drive Label")),
        session(QStringLiteral("Session D"), folders.at(0), QStringLiteral("Demo Erasure Certificate")),
        session(QStringLiteral("Session E"), folders.at(4),
                QStringLiteral("Demo Erasure Certificate (removed drives)"))};
    // The two kinds of station are told apart by the unit's hardware id.
    sessions[0].sSQLQuery = QStringLiteral("HwID NOT LIKE 'RZ-%'");
    // The two conditions are opposites, so a unit matches one of them: of units 1 to 12, session B
    // takes 5, 6, 10 and 12, and session A the other eight.
    sessions[1].sSQLQuery = QStringLiteral("HwID LIKE 'RZ-%'");
    sessions[2].bPrintForRemoved = true;
    // Every unit gets one certificate: the units with removed drives (the drives the labels are for) the one
    // that lists those drives too, in a folder of its own (two sessions never share one), every other unit the
    // plain one.
    sessions[3].sSQLQuery = QStringLiteral("NOT EXISTS (SELECT 1 FROM Units_Devices d WHERE d.UnitID = Units.UnitID "
                                           "AND d.Category = 'STORAGE' AND d.Erased = 4 AND Length(d.Data) > 0)");
    // No SQL condition is set for this session; the flag takes its place. Of units 1 to 12, 7 and
    // 12 have removed drives, and the other ten meet the condition of session D.
    sessions[4].bPrintForRemoved = true;
    return sessions;
}

bool DemoPlant::writeAgentSettings(const QString &configHome, quint16 servicePort,
                                   const QList<TqxSessionConf> &sessions, const QSize &windowSize)
{
    // Folders are made before the settings are written. mkpath also creates missing parents and
    // accepts a folder that already exists. Printer sessions are skipped, as their sPrinter is no
    // path.
    for (const TqxSessionConf &conf : sessions) {
        if (!conf.bIsPrinter && !QDir().mkpath(conf.sPrinter))
            return fail(QStringLiteral("cannot create %1").arg(conf.sPrinter));
    }
    QSettings settings(QDir(configHome).filePath(QStringLiteral("Tormel/TormelTPX.conf")), QSettings::IniFormat);
    // Values left by an earlier run are dropped, so the file holds just what is set below and the
    // sessions saved after it.
    settings.clear();
    settings.setValue(QStringLiteral("dbserver/address"), m_host);
    settings.setValue(QStringLiteral("dbserver/port"), QString::number(m_port));
    settings.setValue(QStringLiteral("service/port"), servicePort);
    // The local-address probe stays on this machine.
    settings.setValue(QStringLiteral("network/probeservers"), QStringList{QStringLiteral("127.0.0.1")});
    settings.setValue(QStringLiteral("logging/datareceive"), true);
    settings.setValue(QStringLiteral("logging/postaction"), true);
    settings.setValue(QStringLiteral("filesaving/nametype"), 1);
    settings.setValue(QStringLiteral("SessionOpts/startDelay"), 0);
    settings.setValue(QStringLiteral("SessionOpts/fixedStartDelay"), 0);
    settings.setValue(QStringLiteral("parameters/CompanyName"), companyName());
    settings.setValue(QStringLiteral("parameters/CompanyLogo"), companyLogo());
    settings.setValue(QStringLiteral("tqxmainwin/size"), windowSize);
    TqxSessionStore::save(settings, sessions);
    // QSettings delays its writing, and a failed write shows in status() only once it has been
    // tried, so sync() has to come before the check.
    settings.sync();
    if (settings.status() != QSettings::NoError)
        return fail(QStringLiteral("cannot write %1").arg(settings.fileName()));
    return true;
}
