#ifndef PXREPORTDATASOURCE_H
#define PXREPORTDATASOURCE_H

#include <QHash>
#include <QList>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <vector>

#include "engine/datasources/pxreportdatafieldinfo.h"

class PXReportDataSource;
class PXReportError;
class PXReportRenderContext;
class PXReportStatementRunner;
class QSqlQuery;
class PXReportXMLReader;
class QXmlStreamWriter;

// The primary key values of a parent source's rows after its current one, read from the parent when they
// are first asked for, for a child that runs its statements for them ahead; and whether the child's refresh
// sent those statements with its own.
class PXReportKeysAhead
{
public:
    explicit PXReportKeysAhead(PXReportDataSource *parent) : m_parent(parent) {}

    const QStringList &keys();
    bool sent() const { return m_sent; }
    void setSent() { m_sent = true; }

private:
    PXReportDataSource *m_parent;
    QStringList m_keys;
    bool m_read = false;
    bool m_sent = false;
};

// The contract of every source of report rows: the settings a datasource element gives every
// kind, the cursor state, and the operations through which the engine opens, walks and reads a
// source without knowing its kind.
class PXReportDataSource : public QObject
{
    Q_OBJECT

public:
    enum Type { SqlType = 0, TextType = 1, XmlType = 2, ListType = 3, ModelType = 4, CustomType = 5 };
    enum SourceKind { StaticSource = 0, FileSource = 1, HttpSource = 2, FtpSource = 3, ParameterSource = 4 };
    enum OpenRole { OpenBegin = 0, OpenChild = 1, OpenGroup = 2, OpenSub = 3 };
    // Item-data roles that value() answers for formatting (Qt's font, alignment, colour roles).
    enum FormatRole { FontRole = 6, TextAlignmentRole = 7, BackgroundRole = 8, ForegroundRole = 9 };

    explicit PXReportDataSource(QObject *parent = nullptr);
    ~PXReportDataSource() override;

    virtual int rowCount();
    virtual int columnCount();
    // Reads the kind's own attributes of the datasource element; leaves the stream on its start tag.
    virtual bool read(PXReportXMLReader *reader);
    virtual bool write(QXmlStreamWriter *writer);
    virtual bool open() = 0;
    virtual bool close() = 0;
    virtual bool first() = 0;
    virtual bool last() = 0;
    virtual bool next() = 0;
    virtual bool previous() = 0;
    virtual bool hasNext() = 0;
    virtual bool seek(int row) = 0;
    virtual int size() = 0;
    virtual bool update();
    virtual QVariant value(int column, bool *ok = nullptr, int role = -1) = 0;
    virtual QVariant value(const QString &column, bool *ok = nullptr, int role = -1) = 0;
    virtual bool isValid() = 0;
    virtual void evaluate(PXReportRenderContext *context);
    virtual QStringList keywords();
    virtual QStringList columnNames();
    virtual std::vector<PXReportDataFieldInfo> fieldInfoList();
    virtual QString columnName(int i);
    virtual QString columnTitle(int i);
    virtual QString rowTitle(int i);
    virtual bool hasColumn(const QString &name);
    virtual bool hasColumn(int i);
    virtual int columnIndexByName(const QString &name);
    virtual bool hasParameters();
    virtual QHash<QString, QVariant> &parameters();
    virtual QVariant userFunction(const QVariant &value, const QString &functionName);
    virtual QString columnToolTip(int i);
    virtual QString primaryKeyValue();
    // The primary key values of the rows after the current one, for a child that runs its statements ahead; empty
    // where the source cannot tell them without moving.
    virtual QStringList primaryKeyValuesAhead();
    // Whether runAhead can run this source's statements for its parent's later rows now: the source
    // keeps rows for the run and its text depends on nothing but the key.
    virtual bool runsAhead() const;
    // Runs the statements for these keys, for the run to keep their rows.
    virtual void runAhead(const QStringList &keys);
    // Given before the refresh that opens or updates the source at its parent's first row, taken back after
    // it (null): the parent's keys ahead, whose statements the refresh may send in one request with its own
    // (marking them sent; runAhead is then not needed for them). The base sends nothing.
    virtual void setKeysAhead(PXReportKeysAhead *keys);

    // A statement a source's opening will send, known before it opens: its text, the connection it goes on
    // (open) and the source the run's runner keeps its rows under.
    struct OpeningStatement
    {
        QSqlDatabase db;
        QString text;
        const PXReportDataSource *keptUnder = nullptr;
    };
    // For a run that sends the statements of the sources it opens together: appends the statements the
    // opening of this source will send that it can tell now, from the report's parameters and the rows the
    // run's runner keeps already (asked again once those went ahead, it tells the ones they lead to). False
    // where it cannot say that its opening brings no parameters into the run, which the statements of the
    // sources opening after it could read: the base.
    virtual bool statementsAtOpening(PXReportRenderContext *context, QVector<OpeningStatement> &statements);

    int dataSourceType() const { return m_type; }
    void setDataSourceType(int type) { m_type = type; }
    int connectionMode() const { return m_connectionMode; }
    void setConnectionMode(int mode) { m_connectionMode = mode; }
    int sourceKind() const { return m_sourceKind; }
    void setSourceKind(int kind) { m_sourceKind = kind; }
    PXReportError *errorRecord() const { return m_errorRecord; }
    void setErrorRecord(PXReportError *record) { m_errorRecord = record; }
    int &currentRowRef() { return m_currentRow; }
    int currentRow() const { return m_currentRow; }
    bool &bofFlag() { return m_bof; }
    bool &eofFlag() { return m_eof; }
    bool allowEmpty() const { return m_allowEmpty; }
    void setAllowEmpty(bool on) { m_allowEmpty = on; }
    QString specification() const { return m_specification; }
    void setSpecification(const QString &text) { m_specification = text; }
    QString recordFilter() const { return m_recordFilter; }
    void setRecordFilter(const QString &filter) { m_recordFilter = filter; }
    // The file name with its templates expanded against the owning definition's report folder.
    QString fileName() const;
    QString rawFileName() const { return m_fileName; }
    void setFileName(const QString &name) { m_fileName = name; }
    int openRole() const { return m_openRole; }
    void setOpenRole(int role) { m_openRole = role; }
    QString parentId() const { return m_parentId; }
    void setParentId(const QString &id) { m_parentId = id; }
    bool isOpened() const { return m_opened; }
    void setOpened(bool on) { m_opened = on; }
    bool isAvailable() const { return m_available; }
    void setAvailable(bool on) { m_available = on; }
    PXReportDataSource *parentSource() const { return m_parentSource; }
    void setParentSource(PXReportDataSource *source) { m_parentSource = source; }
    QString encoding() const { return m_encoding; }
    void setEncoding(const QString &encoding) { m_encoding = encoding; }
    int primaryKeyColumn() const { return m_primaryKeyColumn; }
    void setPrimaryKeyColumn(int column) { m_primaryKeyColumn = column; }
    QString foreignKeyValue() const { return m_foreignKeyValue; }
    void setForeignKeyValue(const QString &value) { m_foreignKeyValue = value; }
    bool useFormatRoles() const { return m_useFormatRoles; }
    void setUseFormatRoles(bool on) { m_useFormatRoles = on; }
    bool forceUpdateOnStepBack() const { return m_forceUpdateOnStepBack; }
    void setForceUpdateOnStepBack(bool on) { m_forceUpdateOnStepBack = on; }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool on) { m_enabled = on; }
    QString briefDescription() const { return m_briefDescription; }
    void setBriefDescription(const QString &text) { m_briefDescription = text; }
    QString id() const { return m_id; }
    void setId(const QString &id) { m_id = id; }
    QString connectionId() const { return m_connectionId; }
    void setConnectionId(const QString &id) { m_connectionId = id; }
    const QList<int> &formatRoles() const { return m_formatRoles; }
    void setFormatRoles(const QList<int> &roles) { m_formatRoles = roles; }
    // The runner of the statements of the run that reads the source (null outside a run: the source
    // runs them itself); not owned.
    PXReportStatementRunner *statementRunner() const { return m_statementRunner; }
    void setStatementRunner(PXReportStatementRunner *runner) { m_statementRunner = runner; }

signals:
    void updateRequestFKey(const QString &dsID, const QString &foreignKeyValue);
    void updateRequest(const QString &dsID, const QString &data);

protected:
    // A statement of the source, through the run's runner when it has one.
    bool execStatement(QSqlQuery &query, const QString &statement) const;
    // One row back, for a source whose rows are at hand: on the first row (or before it) the row
    // becomes 0 and begin-of-data is set.
    bool stepBack();

private:
    int m_type = CustomType;
    int m_connectionMode = 0;
    int m_sourceKind = StaticSource;
    PXReportError *m_errorRecord = nullptr;
    int m_currentRow = 0;
    bool m_bof = false;
    bool m_eof = false;
    bool m_allowEmpty = true;
    QString m_specification;
    QString m_recordFilter;
    QString m_fileName;
    int m_openRole = OpenBegin;
    QString m_parentId;
    bool m_opened = false;
    bool m_available = true;
    PXReportDataSource *m_parentSource = nullptr;
    QString m_encoding = QStringLiteral("UTF-8");
    int m_primaryKeyColumn = 0;
    QString m_foreignKeyValue;
    bool m_useFormatRoles = false;
    bool m_forceUpdateOnStepBack = false;
    bool m_enabled = true;
    QString m_briefDescription;
    QString m_id;
    QString m_connectionId;
    QHash<QString, QVariant> m_parameters;
    QList<int> m_formatRoles;
    PXReportStatementRunner *m_statementRunner = nullptr;
};

#endif // PXREPORTDATASOURCE_H
