/*
 * Drives one QPrinter with one QPainter to turn a report into a print job or a PDF file. setup
 * applies the options, checks the device and may show the print dialog; begin opens the painter,
 * newPage breaks pages, and end or abort closes it. In a batch the first report opens the painter
 * and the last one ends it, so the run is a single job or document. A PDF is written under a
 * staged name, which end or abort takes back. m_printer is owned here and may be null.
 */
#include "engine/outputs/pxreportprinteroutput.h"

#include <QGuiApplication>
#include <QMarginsF>
#include <QPageLayout>
#include <QPainter>
#include <QPrintEngine>
#include <QPrinter>
#include <QPrinterInfo>

#include "engine/definition/pxreportoptions.h"
#include "engine/outputs/pxreportprintjobstatus.h"
#include "engine/pxreportdialogs.h"

#include <memory>

namespace {

QPrinter::PrinterMode printerModeOf(int mode)
{
    switch (mode) {
    case 0:
        return QPrinter::ScreenResolution;
    case 1:
        return QPrinter::PrinterResolution;
    default:
        return QPrinter::HighResolution;
    }
}

// A null printer counts as no PDF, so callers may pass m_printer unchecked.
bool isPdf(const QPrinter *printer)
{
    return printer && printer->outputFormat() == QPrinter::PdfFormat;
}

// Qt's CUPS engine cannot abort a job: whatever abort() answers, ending the painter submits what
// was drawn. A copy count the print server refuses keeps the job out of the queue (held, should a
// server take it anyway).
void makeJobRefused(QPrinter *printer)
{
    QPrintEngine *engine = printer->printEngine();
    if (!engine)
        return;
    engine->setProperty(QPrintEngine::PPK_CopyCount, 1);
    // The property is a flat list of names and values in turn. The pairs are appended to what is
    // already there, so the job's other options stay.
    QStringList options = engine->property(PXReportPrintJobStatus::CupsOptionsProperty).toStringList();
    options << QStringLiteral("copies") << QStringLiteral("0") << QStringLiteral("job-hold-until")
            << QStringLiteral("indefinite");
    engine->setProperty(PXReportPrintJobStatus::CupsOptionsProperty, options);
}

} // namespace

PXReportPrinterOutput::PXReportPrinterOutput(QObject *parent)
    : PXReportOutput(parent)
    , m_printer(new QPrinter(QPrinter::HighResolution))
{
    setOutputType(PrinterOutput);
}

PXReportPrinterOutput::PXReportPrinterOutput(int printerMode, int dpi, QObject *parent)
    : PXReportOutput(parent)
{
    setOutputType(PrinterOutput);
    // The base must be built first, because createPrinter also sets the scale's resolution. A
    // virtual call from a constructor reaches this class's version, not an override; the qualified
    // name makes that plain.
    m_printer = PXReportPrinterOutput::createPrinter(printerMode, dpi);
}

// m_printer keeps its null default here, which is why the other methods test it before use.
PXReportPrinterOutput::PXReportPrinterOutput(std::nullptr_t, QObject *parent)
    : PXReportOutput(parent)
{
    setOutputType(PrinterOutput);
}

void PXReportPrinterOutput::setPrinter(QPrinter *printer)
{
    // Passing the printer already held must do nothing: the delete below would otherwise leave
    // m_printer pointing at a destroyed object.
    if (printer == m_printer)
        return;
    // The painter may still be drawing on the old printer, so it goes before that printer does.
    deletePainter();
    delete m_printer;
    m_printer = printer;
}

PXReportPrinterOutput::~PXReportPrinterOutput()
{
    // The painter works on the printer: it goes first.
    deletePainter();
    delete m_printer;
}

QPrinter *PXReportPrinterOutput::createPrinter(const QPrinterInfo &info, int printerMode, int dpi)
{
    auto *printer = new QPrinter(info, printerModeOf(printerMode));
    if (dpi > 0) {
        // Changes this output's scale as well, even though the new printer is only returned and
        // not installed.
        scale().setDpi(dpi);
        printer->setResolution(dpi);
    }
    return printer;
}

QPrinter *PXReportPrinterOutput::createPrinter(int printerMode, int dpi)
{
    auto *printer = new QPrinter(printerModeOf(printerMode));
    if (dpi > 0) {
        scale().setDpi(dpi);
        printer->setResolution(dpi);
    }
    return printer;
}

// Most ids pass through unchanged: 9 stays 9, 71 becomes 4, while 0, 62 and 119 all give 0.
int PXReportPrinterOutput::mapPageSizeId(int id)
{
    if (id < 1 || id > 118)
        return 0;
    // Two ids of the table have no page of their own; the executive sizes meet at 4 in both
    // directions (the standard executive of a print dialog is the report's executive).
    if (id == 62)
        return 0;
    if (id == 71)
        return 4;
    return id;
}

QPageSize PXReportPrinterOutput::mappedPageSize(int reportPageSizeId)
{
    return QPageSize(QPageSize::PageSizeId(mapPageSizeId(reportPageSizeId)));
}

QPageLayout PXReportPrinterOutput::pageLayout(const PXReportOptions &opts)
{
    const bool landscape = opts.orientation() == PXReportOptions::Landscape;
    QPageSize size = mappedPageSize(opts.pageSizeId());
    if (opts.pageSizeId() == PXReportOptions::CustomPageSize) {
        QSizeF mm = opts.pageSize();
        // QPageLayout takes a size as upright and turns it itself for landscape. A landscape page
        // held as 300 x 200 mm is passed as 200 x 300, and the layout makes it 300 wide again;
        // without this it would be turned twice.
        if (landscape)
            mm.transpose();
        size = QPageSize(mm, QPageSize::Millimeter, QString(), QPageSize::FuzzyMatch);
    }
    QPageLayout layout(size, landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                       QPageLayout::Millimeter);
    layout.setMode(QPageLayout::FullPageMode);
    return layout;
}

void PXReportPrinterOutput::setupPrinter()
{
    if (!m_printer)
        return;
    const PXReportOptions &opts = options();
    const int orientation = opts.orientation();
    m_printer->setPageOrientation(orientation == PXReportOptions::Landscape ? QPageLayout::Landscape
                                                                             : QPageLayout::Portrait);
    if (opts.pageSizeId() == PXReportOptions::CustomPageSize) {
        m_printer->setFullPage(true);
        m_printer->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
        QSizeF size = opts.pageSize();
        if (orientation == PXReportOptions::Portrait) {
            m_printer->setPageOrientation(QPageLayout::Portrait);
        } else if (orientation == PXReportOptions::Landscape) {
            m_printer->setPageOrientation(QPageLayout::Landscape);
            // Same turn as in pageLayout: the options hold the size as seen in landscape, the
            // printer wants it upright.
            size.transpose();
        }
        m_printer->setPageSize(QPageSize(size, QPageSize::Millimeter, QString(), QPageSize::FuzzyMatch));
    } else {
        m_printer->setPageSize(mappedPageSize(opts.pageSizeId()));
    }
    // Full-page mode comes before the margins, since in the standard mode Qt holds margins to the
    // printer's minimum and zero might not be taken.
    m_printer->setFullPage(true);
    m_printer->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    m_printer->setCopyCount(copies());
    // A PDF file carries the report's name as its title.
    if (isPdf(m_printer)) {
        m_printer->setDocName(opts.reportName());
        m_printer->setCreator(pdfCreator());
    }
    // Read back from the printer, as it may settle on another resolution than the one asked for,
    // and items must be scaled to the real one.
    scale().setDpi(m_printer->resolution());
    // This toggles the orientation, so it relies on the orientation having just been set from the
    // options. Run twice without that, it would undo itself.
    adjustOrientation(m_printer);
    printerReady(m_printer);
}

void PXReportPrinterOutput::printerReady(QPrinter *)
{
}

void PXReportPrinterOutput::adjustOrientation(QPagedPaintDevice *device)
{
    // A half turn keeps the page's shape, so only the other rotations swap it: a portrait page
    // turned by 90 degrees needs landscape paper.
    if (!device || !isRotated() || rotation() == 180)
        return;
    const bool landscape = device->pageLayout().orientation() == QPageLayout::Landscape;
    device->setPageOrientation(landscape ? QPageLayout::Portrait : QPageLayout::Landscape);
}

void PXReportPrinterOutput::setCopies(int copies)
{
    PXReportOutput::setCopies(copies);
    if (m_printer)
        m_printer->setCopyCount(copies);
}

void PXReportPrinterOutput::setPrinterName(const QString &name)
{
    m_requestedPrinterName = name;
    if (m_printer)
        m_printer->setPrinterName(name);
}

QString PXReportPrinterOutput::printerDescription() const
{
    // The requested name comes first, so that a message names the printer asked for and not the
    // one Qt kept in its place.
    QString name = m_requestedPrinterName;
    if (name.isEmpty() && m_printer)
        name = m_printer->printerName();
    return name.isEmpty() ? tr("the default printer") : QStringLiteral("\"%1\"").arg(name);
}

bool PXReportPrinterOutput::checkDevice()
{
    if (!m_printer) {
        setErrorText(tr("No printer is available."));
        return false;
    }
    if (m_printer->outputFormat() != QPrinter::NativeFormat) {
        // A printer switched to a file on purpose writes there.
        if (!m_printer->outputFileName().isEmpty())
            return true;
        // Qt falls back to a PDF printer without a file when it finds no print queue (none set up,
        // the print server down): the printer asked for is not there.
        if (m_requestedPrinterName.isEmpty())
            setErrorText(tr("No printer is available."));
        else
            setErrorText(tr("Printer %1 is not available.").arg(printerDescription()));
        return false;
    }
    const QString name = m_printer->printerName();
    // Qt keeps its former printer when it does not know a name, so a difference here means the
    // request was not met.
    if (!m_requestedPrinterName.isEmpty() && name != m_requestedPrinterName) {
        setErrorText(tr("Printer %1 is not available.").arg(printerDescription()));
        return false;
    }
    // An empty name means the default printer, which is good enough only if the system has one.
    if (name.isEmpty()) {
        if (QPrinterInfo::defaultPrinterName().isEmpty()) {
            setErrorText(tr("No printer is available."));
            return false;
        }
    } else if (!QPrinterInfo::availablePrinterNames().contains(name)) {
        setErrorText(tr("Printer %1 is not available.").arg(printerDescription()));
        return false;
    }
    if (!m_printer->isValid()) {
        setErrorText(tr("Printer %1 cannot be used.").arg(printerDescription()));
        return false;
    }
    return true;
}

bool PXReportPrinterOutput::setup()
{
    clearError();
    setupPrinter();
    if (!checkDevice())
        return false;
    // Once m_printDialogDone is set, later setups of this output, such as those of a batch's
    // further reports, do not ask again.
    if (!showPrintDialog() || m_printDialogDone || !m_printer)
        return true;

    // A dialog is a widget: only the GUI thread of a program that installed its dialogs may show one.
    PXReportDialogs *dialogs = PXReportDialogs::available();
    if (!dialogs) {
        setErrorText(tr("The print dialog for %1 cannot be shown outside the GUI thread.").arg(printerDescription()));
        return false;
    }
    QGuiApplication::restoreOverrideCursor();
    PXReportDialogs::PrintChoice choice;
    // A cancelled dialog leaves m_printDialogDone unset, so another setup would ask again.
    if (!dialogs->choosePrinter(parentWidget(), m_printer, &choice)) {
        setErrorText(tr("Printing on %1 was cancelled.").arg(printerDescription()));
        return false;
    }
    // The base version is called because the printer already has this count; storing it lets the
    // next setupPrinter apply the same number instead of the old one.
    PXReportOutput::setCopies(m_printer->copyCount());
    if (choice.range == PXReportDialogs::PrintChoice::AllPages)
        setPageRange(1, 9999);
    else if (choice.range == PXReportDialogs::PrintChoice::PageRange)
        setPageRange(choice.fromPage, choice.toPage);
    scale().setDpi(m_printer->resolution());

    // The paper chosen in the dialog goes back into the options, because the next setupPrinter
    // sets the printer from them and would otherwise undo the choice.
    const QPageLayout layout = m_printer->pageLayout();
    PXReportOptions opts = options();
    opts.setPageSize(mapPageSizeId(layout.pageSize().id()),
                     layout.orientation() == QPageLayout::Landscape ? PXReportOptions::Landscape
                                                                    : PXReportOptions::Portrait);
    setOptions(opts);
    m_printDialogDone = true;
    return true;
}

void PXReportPrinterOutput::cleanup()
{
}

bool PXReportPrinterOutput::beginPainter(QPaintDevice *device)
{
    // In a batch of three reports only the first makes a painter; the second and third draw on
    // with it, each on a new page if there is content already.
    if (!batchMode() || batchFirst()) {
        deletePainter();
        auto *painter = new QPainter;
        // A painter that fails to start is deleted at once and never installed, so painter() stays
        // null and end sees that nothing was started.
        if (!device || !painter->begin(device)) {
            delete painter;
            return false;
        }
        painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter->setRenderHint(QPainter::Antialiasing, true);
        applyRotation(painter);
        painterCreated(painter);
        setPainter(painter);
    }
    if (batchMode() && !batchFirst() && hasContent())
        newPage();
    // For a later report of a batch this is the real check: it fails if the painter of the first
    // one is gone or was ended.
    return painter() && painter()->isActive();
}

bool PXReportPrinterOutput::endPainter()
{
    QPainter *active = painter();
    // end() is called explicitly because its result would be lost in the painter's destructor. No
    // painter, or an inactive one, counts as ended well.
    const bool ended = !active || !active->isActive() || active->end();
    deletePainter();
    return ended;
}

void PXReportPrinterOutput::stagePdfFile()
{
    // An empty m_pdfFileName means that nothing is staged; unstagePdfFile relies on this.
    m_pdfFileName.clear();
    if (!isPdf(m_printer) || m_printer->outputFileName().isEmpty())
        return;
    // The printer writes a staged file; the file of the name stays as it is until the report has ended well.
    stagedFiles().discard();
    m_pdfFileName = m_printer->outputFileName();
    m_printer->setOutputFileName(stagedFiles().stage(m_pdfFileName));
}

QString PXReportPrinterOutput::unstagePdfFile()
{
    // With nothing staged the printer's own file name is returned, so a second call does no harm.
    if (m_pdfFileName.isEmpty())
        return m_printer ? m_printer->outputFileName() : QString();
    const QString name = m_pdfFileName;
    m_pdfFileName.clear();
    m_printer->setOutputFileName(name);
    return name;
}

bool PXReportPrinterOutput::begin()
{
    const bool starting = !batchMode() || batchFirst();
    // Has to happen before the painter starts, as that is when the printer begins its document
    // under the name it then has.
    if (starting)
        stagePdfFile();
    if (beginPainter(m_printer))
        return true;
    if (starting) {
        if (isPdf(m_printer)) {
            // The real name goes back to the printer before the staged file is dropped, and it is
            // the one the message shows.
            const QString name = unstagePdfFile();
            stagedFiles().discard();
            setErrorText(tr("The PDF file \"%1\" could not be created.").arg(name));
        } else {
            setErrorText(tr("The print job on printer %1 could not be started.").arg(printerDescription()));
        }
    }
    return false;
}

void PXReportPrinterOutput::end()
{
    // Earlier reports of a batch leave the painter open for the next one.
    if (!batchMode() || batchLast()) {
        const bool started = painter() != nullptr;
        // Ending the painter hands the job to the print server, which may refuse it: only its answer says
        // whether anything will print.
        std::unique_ptr<PXReportPrintJobStatus> job;
        // Made before the painter ends, because its constructor adds a mark to the job options,
        // which must be there when the job is submitted. Its destructor puts the printer's former
        // options back. Output to a file involves no print server, so none is made for it.
        if (started && m_printer && m_printer->outputFormat() == QPrinter::NativeFormat
            && m_printer->outputFileName().isEmpty())
            job = std::make_unique<PXReportPrintJobStatus>(m_printer);
        const bool ended = endPainter();
        // Two signs of failure count: the painter could not end, or the printer reports an error.
        // If nothing was started, there is no failure to report.
        const bool failed = started && (!ended || (m_printer && m_printer->printerState() == QPrinter::Error));
        QString refusal;
        if (isPdf(m_printer)) {
            const QString name = unstagePdfFile();
            finishStagedFiles(!failed, tr("The PDF file \"%1\" could not be written.").arg(name));
        } else if (failed) {
            // A failure seen on this side is reported first; the server is asked only if ending
            // went well. accepted() starts from the last CUPS error on this thread, so no other
            // CUPS request may come between endPainter and that call.
            setErrorText(tr("The print job on printer %1 could not be finished.").arg(printerDescription()));
        } else if (job && !job->accepted(&refusal)) {
            setErrorText(tr("The print server did not accept the job on printer %1: %2")
                             .arg(printerDescription(), refusal));
        }
    }
    if (batchMode() && batchLast())
        m_printDialogDone = true;
}

void PXReportPrinterOutput::abort()
{
    // The job is spoilt for the whole batch: it ends here, whichever report of it failed.
    QPainter *active = painter();
    const bool started = active && active->isActive() && m_printer;
    // Must come before endPainter, which submits the job. The refusal is arranged only if abort()
    // reports that it did not work; a PDF needs none, as its staged file is discarded below.
    if (started && !m_printer->abort() && !isPdf(m_printer))
        makeJobRefused(m_printer);
    endPainter();
    // A PDF file of a failed run is no document: the staged file goes, an older one of the name stays.
    if (isPdf(m_printer)) {
        unstagePdfFile();
        stagedFiles().discard();
    }
    if (batchMode())
        m_printDialogDone = true;
}

void PXReportPrinterOutput::newPage()
{
    if (m_printer)
        m_printer->newPage();
}

int PXReportPrinterOutput::resolution() const
{
    // Without a printer the base class answers, so outputs on a device of their own still get a
    // resolution.
    return m_printer ? m_printer->resolution() : PXReportOutput::resolution();
}

void PXReportPrinterOutput::setResolution(int dpi)
{
    // Scale and printer change together, so that positions and the device's dots keep matching.
    scale().setDpi(dpi);
    if (m_printer)
        m_printer->setResolution(dpi);
}

QPaintDevice *PXReportPrinterOutput::device() const
{
    return m_printer;
}

void PXReportPrinterOutput::setPageHeight(double mm)
{
    setEndlessPageHeight(m_printer, mm);
}

void PXReportPrinterOutput::setEndlessPageHeight(QPagedPaintDevice *device, double mm)
{
    if (!device || mm <= 0)
        return;
    // Read before the orientation changes: a landscape page of 297 x 210 mm is 297 wide now, but
    // would be 210 wide once set to portrait.
    const double width = device->pageLayout().fullRect(QPageLayout::Millimeter).width();
    device->setPageOrientation(QPageLayout::Portrait);
    // With portrait set, width and height are taken as given, even when the page is wider than
    // high. ExactMatch keeps a height that is merely close to a standard size from being snapped
    // to it.
    device->setPageSize(QPageSize(QSizeF(width, mm), QPageSize::Millimeter, QString(), QPageSize::ExactMatch));
    device->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}
