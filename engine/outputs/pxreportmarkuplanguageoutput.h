#ifndef PXREPORTMARKUPLANGUAGEOUTPUT_H
#define PXREPORTMARKUPLANGUAGEOUTPUT_H

#include <QByteArray>
#include <QString>
#include <QTextStream>
#include <map>
#include <utility>

#include "engine/outputs/pxreportoutput.h"

// The base of the outputs that write a report as a markup document instead of drawing pages. It
// collects the items of each rendered section by their position, turns every occurrence of a
// section into rows of cells (items on one line share a row), collects style classes and writes
// the document, and where asked a style sheet file, when the report ends. The subclass decides
// every piece of markup through the virtual operations below.
//
// Texts from data (labels, fields, table cells, rich text of a data source) and the ids and
// options of the definition go into the markup escaped; the definition's own rich text, its
// HTML head and its body style go in as written.
//
// Every file of the document (the document, its style sheet, its pictures) is written under a
// temporary name and takes its own when the report has ended: a run that failed leaves none.
class PXReportMarkupLanguageOutput : public PXReportOutput
{
    Q_OBJECT

public:
    // Table layout: one table per run of a section, or one table per row.
    enum Strategy { TablePerSectionBlock = 0, TablePerRow = 1 };

    explicit PXReportMarkupLanguageOutput(QObject *parent = nullptr);
    ~PXReportMarkupLanguageOutput() override;

    bool setup() override;
    void cleanup() override;
    // Starts a fresh document (the reports of a batch share one); nothing to open, so always true.
    bool begin() override;
    // Writes the document (and the style sheet file); a file that cannot be written is kept in
    // errorText.
    void end() override;
    // Drops the document: nothing of the run is written, the files it wrote go.
    void abort() override;
    void newPage() override;
    void addItem(PXReportItem *item, const QRectF &deviceRect) override;
    void beginSection(PXReportSection *section, PXReportRenderContext *context) override;
    void endSection(PXReportSection *section, PXReportRenderContext *context) override;

    // Content of the cell of an item, by kind. The style stream is attached to the item's style
    // class only when the class is new (see openStyleClass).
    virtual void writeLabel(PXReportItem *item, QTextStream &style);
    virtual void writeLine(PXReportItem *item);
    virtual void writeRectangle(PXReportItem *item);
    virtual void writeImage(PXReportItem *item);
    virtual void writeText(PXReportItem *item);
    virtual void writeBarcode(PXReportItem *item);
    virtual void writeOther(PXReportItem *item);
    virtual void writeTable(PXReportItem *item);
    virtual void beginDocument() = 0;
    virtual void endDocument() = 0;
    virtual void beginSectionBlock(PXReportSection *section) = 0;
    virtual void endSectionBlock(PXReportSection *section) = 0;
    virtual void beginRow(PXReportSection *section) = 0;
    virtual void endRow(PXReportSection *section) = 0;
    virtual void beginCell(PXReportItem *item, QTextStream &style) = 0;
    virtual void endCell(PXReportItem *item) = 0;
    // An empty cell standing for the space left of a row's first item.
    virtual void writeSpacerCell(PXReportSection *section, int row, int width);
    // Copies of the written document next to the output file: OpenDocument text (.odt) and plain
    // text (.txt). True when both were written.
    virtual bool exportDocument();
    // Section and item ids as names in markup: blanks become "_".
    virtual QString idName(const QString &text) const;
    // 1 solid, 2 dashed, 3 to 5 dotted, 6 double; anything else empty.
    virtual QString borderStyleName(int penStyle) const;
    // "<section>_item_<item>", for a label or field with a conditional format followed by "_row"
    // and the current record's number (its look may change per record).
    virtual QString itemClassName(PXReportItem *item) const;
    // The markup that links a style sheet file; empty here.
    virtual QString styleSheetLink(const QString &target) const;

    // Inserts or replaces a style class.
    void setStyleClass(const QString &selector, const QString &style);
    // Attaches the stream to a new, empty style class of that selector and returns true; when the
    // class exists already the stream stays unattached (what it would write is not wanted) and
    // false is returned.
    bool openStyleClass(QTextStream &stream, const QString &selector);
    // Whether a style stream writes into a style class.
    static bool isAttached(const QTextStream &stream) { return stream.string() != nullptr; }

    // Text as the content of an element or the value of a double-quoted attribute.
    static QString escaped(const QString &text) { return text.toHtmlEscaped(); }
    // Text as the inside of a comment: nothing in it can end the comment.
    static QString commentText(const QString &text);
    // Text inside a style rule: "<" and "&" as CSS escapes, so that it can neither end the style
    // element nor make the document ill-formed; CSS reads them as the characters they stand for.
    static QString styleText(const QString &text);

    int strategy() const { return m_strategy; }
    void setStrategy(int strategy) { m_strategy = strategy; }
    QString cssFile() const { return m_cssFile; }
    void setCssFile(const QString &fileName) { m_cssFile = fileName; }
    int sectionRepeatCount() const { return m_sectionRepeatCount; }
    QTextStream &documentStream() { return m_documentStream; }
    QTextStream &styleStream() { return m_styleStream; }
    QByteArray lineEnd() const { return m_lineEnd; }
    QString stylePlaceholder() const { return m_stylePlaceholder; }

protected:
    int nextImageNumber() { return ++m_imageCount; }
    // The output file's folder, "/" and base name (without its last suffix).
    QString outputBaseName() const;
    // A file beside the document, named relative to the document's folder: the name it is
    // written to, and in reference the name the document refers to it by (that relative name; for
    // a document with an absolute name the file's absolute name, as a file URL when asked).
    QString besideDocument(const QString &relativeName, QString *reference, bool fileUrl) const;
    // Writes a file of the document during the run (its folders made as needed); it takes its
    // name when the report ends. False when it could not be written.
    bool writeDocumentFile(const QString &fileName, const QByteArray &bytes);

private:
    // Items ordered by line (y), then from the left (x), in hundredths of a millimetre.
    using PositionKey = std::pair<int, int>;

    static PositionKey positionKey(const PXReportItem *item);
    void writeStyleSheet();
    // A text file of the document under its staged name; false when it could not be written.
    bool stageTextFile(const QString &fileName, const QString &text, const QString &codecName);
    // Forgets the document of the run.
    void clearDocument();

    QByteArray m_lineEnd = QByteArray("\n");
    QString m_stylePlaceholder = QStringLiteral("<!-- ##CSS## -->");
    QString m_lastSectionKey = QStringLiteral("#####");
    // The section rendered last (its block is the open one); the sections live through the run.
    PXReportSection *m_lastSection = nullptr;
    bool m_first = true;
    int m_sectionRepeatCount = 0;
    int m_imageCount = 0;
    int m_strategy = TablePerSectionBlock;
    QString m_cssFile;
    std::multimap<PositionKey, PXReportItem *> m_currentItems;
    // A node-based map: a stream attached to one class stays valid while others are added.
    std::map<QString, QString> m_styleClasses;
    QString m_document;
    QString m_styleText;
    QTextStream m_documentStream;
    QTextStream m_styleStream;
};

#endif // PXREPORTMARKUPLANGUAGEOUTPUT_H
