#include "agent/core/tqcglobal.h"

#include "agent/core/tqccredentialstore.h"
#include "unitsources/unitdatasourcefactory.h"
#include "agent/core/tqcsettingskeys.h"

#include <QAtomicPointer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTcpSocket>

#include <algorithm>
#include <atomic>

namespace {

QAtomicPointer<TqcGlobal> g_instance;


// Public resolvers; the probe only opens a connection, it never sends a query.
QStringList defaultProbeServers()
{
    return {QStringLiteral("8.8.8.8"), QStringLiteral("1.1.1.1"), QStringLiteral("9.9.9.9"),
            QStringLiteral("208.67.222.222")};
}

constexpr int kProbeTimeoutMs = 3000;

// A folder path ending in the platform's separator.
QString withTrailingSeparator(const QString &path)
{
    QString native = QDir::toNativeSeparators(path);
    if (!native.endsWith(QDir::separator()))
        native += QDir::separator();
    return native;
}

// The system's temporary folder, or a folder of our own when it names none: a TMPDIR that points nowhere makes
// Qt answer "", and the updater would then download into and clean up the root.
QString usableTempPath()
{
    const QString temp = QDir::tempPath();
    if (!temp.isEmpty() && QFileInfo(temp).isDir())
        return temp;
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (!cache.isEmpty() && QDir().mkpath(cache))
        return cache;
    return QDir::homePath();
}

} // namespace

TqcGlobal::TqcGlobal(QObject *parent) : TqcGlobal(TqcCredentialStore::defaultService(), parent)
{
}

TqcGlobal::TqcGlobal(const QString &credentialService, QObject *parent)
    : QObject(parent),
      m_unpackParam(3),
      m_appDir(withTrailingSeparator(QCoreApplication::applicationDirPath())),
      m_tempDir(withTrailingSeparator(usableTempPath())),
      m_majorVersion(228),
      m_minorVersion(2),
      m_osCode(2),
      m_connectionName(QStringLiteral("TPX")),
      m_minVersion(0),
      m_commonUpdateChannel(1),
      m_databaseName(QStringLiteral("tqbc_db")),
      m_databaseUser(QStringLiteral("tqbcprinter")),
      m_probeServers(settingsValue(TqcSettingsKeys::ProbeServers, defaultProbeServers()).toStringList()),
      m_probePort(53),
      m_doubleAuditing(false),
      m_assignedToUsersText(QStringLiteral("<Assigned to users>"))
{
    readSecrets(credentialService);
    // The report definitions the sessions read create the unit data sources by their ids.
    UnitDataSourceFactory::install();
    g_instance.storeRelease(this);
}

TqcGlobal::~TqcGlobal()
{
    // Code that runs after the main window (sizes saved at shutdown, workers finishing) must see no object
    // rather than a deleted one.
    g_instance.testAndSetOrdered(this, nullptr);
}

TqcGlobal *TqcGlobal::instance()
{
    return g_instance.loadAcquire();
}

void TqcGlobal::readSecrets(const QString &credentialService)
{
    const TqcCredentialStore store(credentialService);
    const QHash<QString, TqcCredentialStore::Secret> secrets = store.read(TqcCredentialStore::allKeys());
    for (auto it = secrets.cbegin(); it != secrets.cend(); ++it) {
        if (it->found)
            m_secrets.insert(it.key(), it->value);
        else
            m_secretErrors.insert(it.key(), it->error);
    }
}

void TqcGlobal::setLocalIp(const QString &ip) { m_localIp = ip; }
void TqcGlobal::setMacAddress(const QString &mac) { m_macAddress = QString(mac).remove(QLatin1Char(':')); }
void TqcGlobal::setServerId(const QString &id) { m_serverId = id; }
void TqcGlobal::setDbHost(const QString &host) { m_dbHost = host; }
void TqcGlobal::setRecordKey(const QByteArray &key) { m_recordKey = key; }
void TqcGlobal::setServiceBlob(const QByteArray &blob) { m_serviceBlob = blob; }
void TqcGlobal::setServiceText(const QString &text) { m_serviceText = text; }
void TqcGlobal::setMinVersion(int version) { m_minVersion = version; }
void TqcGlobal::setDoubleAuditing(bool on) { m_doubleAuditing.store(on); }
void TqcGlobal::setDatabaseName(const QString &name) { m_databaseName = name; }
void TqcGlobal::setDatabaseUser(const QString &user) { m_databaseUser = user; }
void TqcGlobal::setProbeServers(const QStringList &servers) { m_probeServers = servers; }
void TqcGlobal::setProbePort(quint16 port) { m_probePort = port; }

bool TqcGlobal::hasSecret(const QString &key) const
{
    return m_secrets.contains(key);
}

QString TqcGlobal::secretError(const QString &key) const
{
    if (m_secrets.contains(key))
        return QString();
    return m_secretErrors.value(key, QStringLiteral("the secret \"%1\" is not one the program reads").arg(key));
}

QString TqcGlobal::updateDatabasePassword() const
{
    return QString::fromUtf8(m_secrets.value(TqcCredentialStore::updateDbPasswordKey()));
}

QByteArray TqcGlobal::sendKey() const
{
    return m_secrets.value(TqcCredentialStore::channelSendKey());
}

QByteArray TqcGlobal::receiveKey() const
{
    return m_secrets.value(TqcCredentialStore::channelReceiveKey());
}

// --- database --------------------------------------------------------------------------------------------

QString TqcGlobal::openErrorText(const QString &driverErrorText, const QString &nativeErrorCode)
{
    if (driverErrorText.contains(QLatin1String("Access denied for user"), Qt::CaseInsensitive))
        return QStringLiteral("ERROR: 1000\nPlease contact Tormel support");
    // MySQL's client library and MariaDB's word the same failure differently.
    if (driverErrorText.contains(QLatin1String("Can't connect to MySQL server on"), Qt::CaseInsensitive)
        || driverErrorText.contains(QLatin1String("Can't connect to server on"), Qt::CaseInsensitive))
        return QStringLiteral("Incorrect MySQL Server IP Address and/or Port");
    if (driverErrorText.contains(QLatin1String("Driver not loaded"), Qt::CaseInsensitive))
        return QStringLiteral("Unable to load MySQL driver");
    bool numeric = false;
    const qlonglong code = nativeErrorCode.trimmed().toLongLong(&numeric);
    return QStringLiteral("ERROR: 1001, MySQL error code: %1\nPlease contact Tormel support")
        .arg(numeric ? QString::number(code) : nativeErrorCode);
}

namespace {

std::atomic<int> g_databaseOpens{0};

} // namespace

int TqcGlobal::databaseOpens()
{
    return g_databaseOpens.load();
}

bool TqcGlobal::openDatabase(const QString &host, int port, QString &errorText)
{
    errorText.clear();
    const QString passwordKey = TqcCredentialStore::databasePasswordKey();
    if (!hasSecret(passwordKey)) {
        errorText = QStringLiteral("The database password is not available: %1").arg(secretError(passwordKey));
        return false;
    }

    // Reopen an existing connection rather than replace it: queries and models bound to it stay usable.
    QSqlDatabase db;
    if (QSqlDatabase::contains(m_connectionName)) {
        db = QSqlDatabase::database(m_connectionName, false);
        db.close();
    } else {
        db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), m_connectionName);
    }
    db.setHostName(host);
    db.setPort(port);
    db.setDatabaseName(m_databaseName);
    db.setUserName(m_databaseUser);
    db.setPassword(QString::fromUtf8(m_secrets.value(passwordKey)));
    db.setConnectOptions();
    db.setConnectOptions(QStringLiteral("MYSQL_OPT_RECONNECT=1"));

    const bool opened = db.open();
    const QSqlError error = db.lastError();
    if (opened) {
        // The driver settles on utf8mb3 with MariaDB's client library: names and lot numbers outside the BMP
        // would come back as '?'.
        QSqlQuery names(db);
        names.exec(QStringLiteral("SET NAMES utf8mb4"));
        m_dbHost = host;
        errorText.clear();
        g_databaseOpens.fetch_add(1);
        return true;
    }
    errorText = openErrorText(error.text(), error.nativeErrorCode());
    return false;
}

bool TqcGlobal::closeDatabase(const QString &connectionName)
{
    {
        QSqlDatabase db = QSqlDatabase::database(connectionName, true);
        if (!db.isValid())
            return false;
        if (!db.isOpen())
            return true;
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
    return true;
}

// --- settings --------------------------------------------------------------------------------------------

QString TqcGlobal::settingsOrganization() { return QStringLiteral("Tormel"); }
QString TqcGlobal::settingsApplication() { return QStringLiteral("TormelTPX"); }

QVariant TqcGlobal::settingsValue(const QString &key, const QVariant &defaultValue)
{
    QSettings settings(settingsOrganization(), settingsApplication());
    return settings.value(key, defaultValue);
}

bool TqcGlobal::settingsContains(const QString &key)
{
    QSettings settings(settingsOrganization(), settingsApplication());
    return settings.contains(key);
}

void TqcGlobal::setSettingsValue(const QString &key, const QVariant &value)
{
    QSettings settings(settingsOrganization(), settingsApplication());
    settings.setValue(key, value);
    settings.sync();
}

QString TqcGlobal::databaseAddressSetting()
{
    return settingsValue(TqcSettingsKeys::DatabaseAddress, QString()).toString();
}

int TqcGlobal::databasePortSetting()
{
    return settingsValue(TqcSettingsKeys::DatabasePort, QString::number(kDefaultDatabasePort)).toInt();
}

// --- files -----------------------------------------------------------------------------------------------

QByteArray TqcGlobal::fileSha256Hex(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const bool read = hash.addData(&file);
    file.close();
    if (!read)
        return QByteArray();
    return hash.result().toHex();
}

namespace {

bool isLink(const QFileInfo &info)
{
#ifdef Q_OS_WIN
    return info.isSymLink() || info.isJunction();
#else
    return info.isSymLink();
#endif
}

// Removes the link itself. On Windows a link to a folder is a folder entry and goes with rmdir.
bool removeLink(const QFileInfo &info)
{
#ifdef Q_OS_WIN
    if (info.isDir() || info.isJunction())
        return QDir().rmdir(info.absoluteFilePath());
#endif
    return QFile::remove(info.absoluteFilePath());
}

// "dir/link/" names what the link points to; the entry itself is "dir/link". A root ("/", "C:/") stays as it is.
QString withoutTrailingSeparators(const QString &path)
{
    QString bare = path;
    while (bare.size() > 1 && (bare.endsWith(QLatin1Char('/')) || bare.endsWith(QDir::separator()))
           && !bare.endsWith(QLatin1String(":/")) && !bare.endsWith(QLatin1String(":\\")))
        bare.chop(1);
    return bare;
}

} // namespace

bool TqcGlobal::removeDirRecursive(const QString &path)
{
    // An empty path names no folder; QDir would take it for the working folder.
    if (path.isEmpty())
        return true;
    const QString bare = withoutTrailingSeparators(path);
    const QFileInfo top(bare);
    if (isLink(top))
        return removeLink(top);
    QDir dir(bare);
    if (!dir.exists())
        return true;
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::DirsFirst);
    for (const QFileInfo &entry : entries) {
        bool removed;
        if (isLink(entry))
            removed = removeLink(entry);
        else if (entry.isDir())
            removed = removeDirRecursive(entry.absoluteFilePath());
        else
            removed = QFile::remove(entry.absoluteFilePath());
        if (!removed)
            return false;
    }
    return dir.rmdir(dir.absolutePath());
}

// --- texts -----------------------------------------------------------------------------------------------

QString TqcGlobal::sessionLetters(int index)
{
    if (index < 0)
        return QString();
    QString letters;
    qint64 n = qint64(index) + 1;   // bijective base 26
    while (n > 0) {
        --n;
        letters.prepend(QChar(char('A' + n % 26)));
        n /= 26;
    }
    return letters;
}

QString TqcGlobal::versionText() const
{
    return versionText(m_majorVersion, m_minorVersion);
}

QString TqcGlobal::versionText(int major, int minor)
{
    const QString digits = QString::number(major);
    QString text;
    for (int i = 0; i < digits.size(); ++i) {
        text += digits.at(i);
        if (i + 1 < digits.size())
            text += QLatin1Char('.');
    }
    return text + QLatin1Char('.') + QString::number(minor);
}

QByteArray reverseBytes(const QByteArray &bytes)
{
    QByteArray reversed(bytes);
    std::reverse(reversed.begin(), reversed.end());
    return reversed;
}

// --- local-address probe -----------------------------------------------------------------------------------

QString TqcGlobal::probeOutgoingAddress() const
{
    return probeOutgoingAddress(m_probeServers, m_probePort);
}

QString TqcGlobal::probeOutgoingAddress(const QStringList &servers, quint16 port)
{
    const QString none = QStringLiteral("0.0.0.0");
    for (const QString &server : servers) {
        QString candidate = none;
        {
            QTcpSocket socket;
            socket.connectToHost(server.trimmed(), port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
            if (socket.waitForConnected(kProbeTimeoutMs))
                candidate = socket.localAddress().toString();
            socket.abort();
        }
        if (candidate != none && !candidate.isEmpty())
            return candidate;
    }
    return QString();
}

void TqcGlobal::applyInterfaceLookup(const QString &foundAddress, const QList<TqcNetInterface> &interfaces)
{
    for (const TqcNetInterface &iface : interfaces) {
        if (iface.name == QLatin1String("lo") || iface.isLoopBack || !iface.isRunning)
            continue;
        for (const QHostAddress &address : iface.addresses) {
            if (address.protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            if (address.toString() == foundAddress) {
                setLocalIp(foundAddress);
                setMacAddress(iface.hardwareAddress);
                break;
            }
        }
    }
}

bool TqcGlobal::detectLocalAddress()
{
    const QString found = probeOutgoingAddress();
    if (found.isEmpty())
        return false;
    applyInterfaceLookup(found, TqcNetInterface::systemInterfaces());
    return true;
}

bool TqcGlobal::detectLocalAddress(const QList<TqcNetInterface> &interfaces)
{
    const QString found = probeOutgoingAddress();
    if (found.isEmpty())
        return false;
    applyInterfaceLookup(found, interfaces);
    return true;
}
