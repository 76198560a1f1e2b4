/*
 * Runs a report definition into an output and reports the outcome. The runReportTo... methods
 * build and configure an output, hand it to setOutput() and call runReport(), which asks for open
 * parameters, creates a director for this one run and lets runReportDef() load the definition, set
 * up the output and render the copies. The definition's error record is shared by these steps: it
 * is emptied at the start, and a run with an error in it counts as failed. The Qt preview takes
 * another way in, where its page requests call runReport() through a slot.
 */
#include "engine/pxreport.h"

#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLocale>
#include <QThread>
#include <optional>

#include "engine/outputs/pxreportexcelhtmloutput.h"
#include "engine/outputs/pxreporthtmloutput.h"
#include "engine/outputs/pxreportimageoutput.h"
#include "engine/outputs/pxreportoutput.h"
#include "engine/outputs/pxreportpdfoutput.h"
#include "engine/outputs/pxreportpdfwriteroutput.h"
#include "engine/outputs/pxreportpreviewoutput.h"
#include "engine/outputs/pxreportprinteroutput.h"
#include "engine/outputs/pxreportsvgoutput.h"
#include "engine/outputs/pxreporttextoutput.h"
#include "engine/datasources/pxreportdatasource.h"
#include "engine/definition/pxreportdef.h"
#include "engine/render/pxreportdirector.h"
#include "engine/pxreportdialogs.h"
#include "engine/pxreportsource.h"
#include "engine/pxreportvalueformatter.h"
#include "engine/definition/pxreportxmldefreader.h"

namespace {

// A parameter whose text is exactly this is asked for by getParameters() before the run.
const QString AskValue = QStringLiteral("{GET}");
// QPrinter's PDF output format: the PDF output writes through Qt's PDF writer.
constexpr int PdfFormat = 1;

// The cursor belongs to the GUI thread of a GUI application.
bool canSetCursor()
{
    // The cast gives null without an application or with one that has no GUI, and the && then
    // keeps the thread check from using that instance.
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance())
        && QThread::currentThread() == QCoreApplication::instance()->thread();
}

} // namespace

PXReport::PXReport(QObject *parent)
    : QObject(parent)
    , m_def(new PXReportDef)
    , m_progressText(tr("Report is running (page %1)..."))
{
}

PXReport::~PXReport()
{
    // The director goes first, since it works on the definition and the output deleted below.
    delete m_director;
    m_director = nullptr;
    deleteOutputIfOwned();
    delete m_source;
    delete m_def;
}

// Does nothing here. runReportDef() calls it after the definition is loaded and before the output
// gets its options, so options changed at this point still reach the output.
void PXReport::prepareReportDef(PXReportDef *)
{
}

void PXReport::addParameter(const QString &name, const QVariant &value)
{
    m_def->addParameter(name, value);
}

void PXReport::ensureSource()
{
    // The source is made once and then kept: a factory set later does not replace it. A factory
    // that returns null falls back to the plain source.
    if (m_source)
        return;
    m_source = m_sourceFactory ? m_sourceFactory->create() : nullptr;
    if (!m_source)
        m_source = new PXReportSource;
}

void PXReport::setReportSource(const PXReportSource &source)
{
    // The facade keeps a source object of its own and fills it from the caller's.
    ensureSource();
    m_source->copyFrom(source);
}

void PXReport::setConnectionInfo(const QString &serverID, const QByteArray &dataKey, const QString &connectionName)
{
    m_serverID = serverID;
    m_dataKey = dataKey;
    m_connectionName = connectionName;
    m_def->setConnectionValues(serverID, dataKey, connectionName);
}

void PXReport::deleteOutputIfOwned()
{
    // An output without autoDelete belongs to somebody else: it is neither deleted nor unset here.
    // For an owned one the pointer is cleared first, so that nothing called during the deletion
    // finds it through m_output.
    PXReportOutput *current = m_output.data();
    if (current && current->autoDelete()) {
        m_output.clear();
        delete current;
    }
}

void PXReport::setOutput(PXReportOutput *output, bool deleteOld)
{
    PXReportOutput *current = m_output.data();
    // Setting the current output again must not delete it, hence the comparison. With deleteOld
    // false the old output is let go without being deleted.
    if (current && current != output && deleteOld && current->autoDelete())
        delete current;
    m_output = output;
    // The Qt preview output belongs to the engine's widget library, which the engine does not link:
    // it is known here by its class's and its signal's names.
    if (output && output->inherits("PXReportQtPreviewOutput"))
        connect(output, SIGNAL(pagesRequested()), this, SLOT(runForPreviewPages()), Qt::UniqueConnection);
}

void PXReport::runForPreviewPages()
{
    // A preview output that was replaced but still lives may go on asking for pages; its requests
    // are ignored. A direct call has no sender and does nothing either.
    if (sender() && sender() == m_output.data())
        runReport();
}

void PXReport::reset(bool clear)
{
    m_def->reset(clear, clear, clear, clear, true);
    deleteOutputIfOwned();
}

bool PXReport::hasError() const
{
    return m_def->errorRecord()->isError();
}

QString PXReport::lastErrorMsg() const
{
    return m_def->errorRecord()->errorMessage();
}

bool PXReport::runReport()
{
    // A run that ends false always says why.
    if (!m_output) {
        m_def->errorRecord()->setError(tr("No report output defined."), -1);
        return false;
    }
    // Empties the record of the last run. Without this an old error would fail the new run, as the
    // result below also depends on hasError().
    m_def->errorRecord()->setError(QString(), -1);
    // Asked before reportStarts, so a prompt the user cancels ends the call without either signal.
    if (!getParameters()) {
        // Off the GUI thread nobody refused anything: the caller (a session worker waiting for
        // reportEnds) hears of the failure like of any other.
        if (m_inputImpossible) {
            emit reportStarts();
            emit reportEnds();
        }
        return false;
    }

    emit reportStarts();

    // The run's own language formats its localized numbers on this thread; other runs, the GUI and
    // the process's default locale never see it.
    const QString language = m_def->options().currentLanguage();
    // An optional, so that the locale is set for some languages only and still lasts until this
    // method returns, not just to the end of the if.
    std::optional<PXReportValueFormatter::RunLocale> runLocale;
    if (!language.isEmpty() && language != QLatin1String("00"))
        runLocale.emplace(QLocale(language));

    m_success = false;
    // Lives for this run only; cancel() takes a null m_director to mean that nothing is running.
    m_director = new PXReportDirector(this);
    m_director->setProcessEvents(m_processEvents);
    connect(m_director, &PXReportDirector::dataSourceOpen, this, &PXReport::emitDataSourceOpen);
    connect(m_director, &PXReportDirector::dataSourceOpened, this, &PXReport::emitDataSourceOpened);
    // Two signals share this name, so QOverload picks the one meant: row with data source here,
    // row alone below.
    connect(m_director, QOverload<const QString &, int>::of(&PXReportDirector::dataRowProgress), this,
            QOverload<const QString &, int>::of(&PXReport::emitDataRowProgress));
    connect(m_director, QOverload<int>::of(&PXReportDirector::dataRowProgress), this,
            QOverload<int>::of(&PXReport::emitDataRowProgress));
    connect(m_director, &PXReportDirector::dataRowCount, this, &PXReport::emitDataRowCount);
    connect(m_director, &PXReportDirector::pageProgress, this, &PXReport::emitPageProgress);
    connect(m_director, &PXReportDirector::sectionProgress, this, &PXReport::onSectionProgress);

    m_director->setForceCopies(m_loopCount);
    m_director->setReportDef(m_def);
    m_director->resetPageNumber();
    m_director->resetGlobalPageNumber();
    ensureSource();
    // A single run is report 1 of 1.
    m_director->setReportCount(1);
    m_director->setReportNumber(1);

    // One truth: a run that recorded an error failed.
    const bool result = runReportDef(false, false, false) && !hasError();

    // Read while the director still exists. It is deleted and m_success is set before reportEnds,
    // so slots of that signal see the final outcome and may call cancel() without effect.
    m_pageCount = m_director->pageCount();
    delete m_director;
    m_director = nullptr;
    m_success = result;

    emit reportEnds();
    return result;
}

QString PXReport::outputSetupFailureText() const
{
    // The output's own reason is preferred to the general sentence.
    if (m_output && !m_output->errorText().isEmpty())
        return m_output->errorText();
    return tr("The report output could not be set up.");
}

// Loads the definition, then sets up the output and renders. The caller must have created
// m_director, which the copy loop uses unchecked; the three flags are passed on to the output.
bool PXReport::runReportDef(bool batch, bool first, bool last)
{
    if (!m_output) {
        m_def->errorRecord()->setError(tr("No report output defined."), -1);
        return false;
    }
    ensureSource();
    // Needed before load(), whose reader fills this same definition.
    m_source->setReportDef(m_def);
    m_def->clearForRun(false);

    PXReportXMLDefReader reader(m_def);
    bool result = m_source->load(&reader);
    // Set after loading, so that it takes precedence over custom data from the definition; when
    // empty, the definition's stays.
    if (!m_customData.isEmpty())
        m_def->options().setCustomData(m_customData);
    // Emitted after a failed load too.
    emit reportDefChange(m_def);

    if (result) {
        const auto &sources = m_def->dataSources();
        for (PXReportDataSource *dataSource : sources) {
            // Unit data sources outlive a reading: connect them once.
            connect(dataSource, &PXReportDataSource::updateRequestFKey, this, &PXReport::dataSourceUpdateRequestFKey,
                    Qt::UniqueConnection);
            connect(dataSource, &PXReportDataSource::updateRequest, this, &PXReport::dataSourceUpdateRequest,
                    Qt::UniqueConnection);
        }
        prepareReportDef(m_def);

        // All settings precede setup(), which may depend on them: the text output, for one, reads
        // its template in the encoding from the options.
        m_output->setOptions(m_def->options());
        m_output->setBatchMode(batch);
        m_output->setBatchFirst(first);
        m_output->setBatchLast(last);
        m_output->setPageRanges(m_pageRanges);
        result = m_output->setup();
        // An error recorded during setup is more precise and is not overwritten.
        if (!result && !hasError())
            m_def->errorRecord()->setError(outputSetupFailureText(), -1);

        // Measures rendering and cleanup in milliseconds, without the loading and setup before it.
        QElapsedTimer timer;
        timer.start();
        m_elapsedTime = 0;
        if (result) {
            // Decided once and remembered: override cursors form a stack, so the restore below
            // must match exactly one set here.
            const bool cursor = m_waitCursor && canSetCursor();
            if (cursor)
                QGuiApplication::setOverrideCursor(Qt::WaitCursor);
            // Each copy is a full run of the director: with m_loopCount 3 the copies are 0, 1 and
            // 2. The first failure ends the loop and becomes the result.
            for (int copy = 0; copy < m_loopCount; ++copy) {
                m_director->setCurrentCopy(copy);
                result = m_director->run();
                if (!result)
                    break;
            }
            if (cursor)
                QGuiApplication::restoreOverrideCursor();
        }
        // Checked again because slots called during the run may have removed the output. Cleanup
        // also follows a failed setup.
        if (m_output)
            m_output->cleanup();
        m_elapsedTime = int(timer.elapsed());
    }
    m_def->clearForRun(false);
    // A run that ends false always says why.
    if (!result && !hasError())
        m_def->errorRecord()->setError(tr("The report could not be rendered."), -1);
    return result;
}

bool PXReport::getParameters()
{
    m_inputImpossible = false;
    // A copy, because addParameter() below changes the definition's parameters while the loop runs
    // over them.
    const QHash<QString, QVariant> parameters = m_def->parameters();
    for (auto it = parameters.constBegin(); it != parameters.constEnd(); ++it) {
        if (it.value().toString() != AskValue)
            continue;
        const QString name = it.key();
        // Looked up only when a parameter asks for input, so reports without one run on threads
        // that have no dialogs.
        PXReportDialogs *dialogs = PXReportDialogs::available();
        if (!dialogs) {
            // A worker thread, or a program without dialogs, cannot ask anybody.
            m_inputImpossible = true;
            m_def->errorRecord()->setError(
                tr("Parameter %1 asks for input, which is possible only on the GUI thread.").arg(name), -1);
            return false;
        }
        // The suggested value comes from a companion parameter: for Year it is Year_DEFAULT.
        const QVariant defaultValue = m_def->parameterValue(name + QLatin1String("_DEFAULT"));
        QVariant value;
        if (!dialogs->askParameter(m_parentWidget, name, defaultValue, &value)) {
            m_def->errorRecord()->setError(tr("Parameter %1 input is cancelled by the user.").arg(name), -1);
            return false;
        }
        // Stored at once, so answers given before a later prompt is cancelled remain in the
        // definition.
        m_def->addParameter(name, value);
    }
    return true;
}

void PXReport::cancel()
{
    if (m_director)
        m_director->cancel();
}

bool PXReport::runReportToPrinter(int copies, bool showDialog, QWidget *parent, const QString &printerName)
{
    // The output stays set after the run, until another one replaces it or reset() or the
    // destructor deletes it.
    auto *output = new PXReportPrinterOutput(m_printerMode, m_resolution);
    output->setCopies(copies);
    output->setShowPrintDialog(showDialog);
    output->setParentWidget(parent);
    output->setRotation(m_rotation);
    // An empty name leaves the output's own choice of printer.
    if (!printerName.isEmpty())
        output->setPrinterName(printerName);
    setOutput(output, true);
    return runReport();
}

bool PXReport::runReportToPrinterNoDialog(int copies, const QString &printerName)
{
    return runReportToPrinter(copies, false, nullptr, printerName);
}

bool PXReport::runReportToPdf(const QString &fileName)
{
    auto *output = new PXReportPdfOutput(m_printerMode, m_resolution, PdfFormat);
    output->setFileName(fileName);
    output->setRotation(m_rotation);
    setOutput(output, true);
    const bool result = runReport();
    // Unlike the other outputs, this one is deleted right after the run. The comparison comes
    // first, because a slot may have replaced and deleted it meanwhile, and output must not be
    // used then.
    if (m_output == output && output->autoDelete()) {
        m_output.clear();
        delete output;
    }
    return result;
}

bool PXReport::runReportTo(PXReportOutput *output)
{
    setOutput(output, true);
    // A device or a file that failed fails the run with its reason (the director records it).
    return runReport();
}

bool PXReport::runReportToHtml(const QString &fileName, int strategy, const QString &cssFile)
{
    auto *output = new PXReportHtmlOutput;
    // Strategy 0 makes one table per section block, other values one per row.
    output->setStrategy(strategy != 0 ? PXReportMarkupLanguageOutput::TablePerRow
                                      : PXReportMarkupLanguageOutput::TablePerSectionBlock);
    output->setCssFile(cssFile);
    output->setFileName(fileName);
    return runReportTo(output);
}

bool PXReport::runReportToExcelHtml(const QString &fileName)
{
    auto *output = new PXReportExcelHtmlOutput;
    output->setFileName(fileName);
    return runReportTo(output);
}

bool PXReport::runReportToText(const QString &fileName, const QString &templateFileName)
{
    auto *output = new PXReportTextOutput;
    output->setFileName(fileName);
    output->setTemplateFileName(templateFileName);
    // A refused template sets no error text of its own, so the run records the general setup
    // message, which is replaced below. A run that failed before setup() leaves templateRefused()
    // false.
    const bool result = runReportTo(output);
    // Other failures (a data source, an expression, the file) keep their own message.
    if (!result && m_output == output && output->templateRefused())
        m_def->errorRecord()->setError(tr("Invalid text output template."), -1);
    return result;
}

bool PXReport::runReportToPdfWriter(const QString &fileName, int dpi)
{
    auto *output = new PXReportPdfWriterOutput(fileName);
    output->setRotation(m_rotation);
    output->setDpi(dpi);
    return runReportTo(output);
}

bool PXReport::runReportToPdfWriter(QIODevice *device, int dpi)
{
    auto *output = new PXReportPdfWriterOutput(device);
    output->setRotation(m_rotation);
    output->setDpi(dpi);
    return runReportTo(output);
}

bool PXReport::runReportToImage(const QString &fileName)
{
    auto *output = new PXReportImageOutput;
    output->setFileName(fileName);
    output->setRotation(m_rotation);
    return runReportTo(output);
}

bool PXReport::runReportToSVG(const QString &fileName)
{
    auto *output = new PXReportSvgOutput;
    output->setFileName(fileName);
    output->setRotation(m_rotation);
    return runReportTo(output);
}

bool PXReport::runReportToPreview()
{
    // The recorded pages are the caller's; the facade only keeps them from being lost.
    auto *output = new PXReportPreviewOutput(this);
    // Keeps setOutput() and reset() from deleting the recorded pages. As a child of this object
    // the output goes with it at the latest, unless the caller takes it over.
    output->setAutoDelete(false);
    output->setRotation(m_rotation);
    return runReportTo(output);
}

bool PXReport::runReportToQtPreview()
{
    PXReportDialogs *dialogs = PXReportDialogs::available();
    if (!dialogs) {
        m_def->errorRecord()->setError(tr("The print preview can be shown only on the GUI thread."), -1);
        return false;
    }
    // Each page request of the preview runs the report; the last run's outcome is the preview's.
    m_success = false;
    // m_success is set by the runs started from page requests; cleared above, it stays false when
    // the preview never asked for a page.
    return dialogs->showPrintPreview(this) && m_success;
}

void PXReport::emitDataSourceOpen(const QString &dsID)
{
    // The signal carries a translated sentence for display, not the bare id.
    emit dataSourceOpen(tr("Opening data source: %1").arg(dsID));
}

void PXReport::emitDataSourceOpened(const QString &dsID, int totalRows)
{
    emit dataSourceOpened(tr("Data source opened: %1").arg(dsID), totalRows);
}

void PXReport::emitDataRowProgress(const QString &dsID, int row)
{
    emit dataRowProgress(dsID, row);
}

void PXReport::emitDataRowProgress(int row)
{
    emit dataRowProgress(row);
}

void PXReport::emitDataRowCount(int count)
{
    emit dataRowCount(count);
}

void PXReport::onSectionProgress(const QString &sectionID)
{
    emit sectionProgress(sectionID);
}

void PXReport::emitPageProgress(int page)
{
    // Sent in two forms: for page 3 the number 3, then the progress text, by default "Report is
    // running (page 3)...".
    emit pageProgress(page);
    emit pageProgress(m_progressText.arg(page));
}
