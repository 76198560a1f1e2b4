// Every form and dialog as the program shows it (its style sheet and style) with the fonts of a Debian desktop,
// at 100% and at 150%: each text reads whole in its widget, each widget lies inside its parent and clear of its
// neighbours, and spin boxes and combo boxes draw their arrows.
#include "agent/core/tqcglobal.h"
#include "agent/core/tqcsettings.h"
#include "agent/core/tqxsessionconf.h"
#include "agent/widgets/tqcdefprinterdlg.h"
#include "agent/widgets/tqchomeview.h"
#include "agent/widgets/tqcmanualunitsdlg.h"
#include "agent/widgets/tqcsessionswindow.h"
#include "agent/widgets/tqcsessionview.h"
#include "shell/tqcdebugwindow.h"
#include "shell/tqxfusionproxystyle.h"
#include "shell/tqcmainwindow.h"
#include "shell/tqxloginoptdlg.h"
#include "shell/tqxmainwindow.h"
#include "shell/tqxresources.h"
#include "shell/tqxsettingsdlg.h"

#include "tests/support/scaledrun.h"
#include "tests/support/sessionpages.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Never initialises the main window's views: no database, no dialog.
constexpr int kNoStart = 1000000;

// The forms of the program, each in the state that shows the most of it.
enum class Form {
    NewSession,               // with double auditing: the audit choice shows
    NewSessionPdf,            // PDF chosen: the printer list and the copies disabled
    SessionView,              // every filter line shown
    SessionList,
    DefaultPrinters,
    ManualUnits,
    LogView,
    DatabaseServer,
    Options,
    MainWindow,               // the frameless window: title bar, menu bar, header and status line
};

// The pages of the main window, each in the state that asks most room of it.
enum class Page { NewSession, SessionView, SessionList, LogView };

QString styleSheetOfTheWindow()
{
    QFile sheet(QStringLiteral(":/stls/tqcblue_win.qss"));
    return sheet.open(QIODevice::ReadOnly) ? QString::fromUtf8(sheet.readAll()) : QString();
}

// The program's own widgets: those the forms name (Qt's inner parts are named "qt_..." or not at all).
bool ownWidget(const QWidget *w)
{
    return !w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_"));
}

// In whole pixels, as the style measures what it lays out.
int advance(const QWidget *w, const QString &text)
{
    return QFontMetrics(w->font(), const_cast<QWidget *>(w)).horizontalAdvance(text);
}

QString describe(const QWidget *w)
{
    return QStringLiteral("%1 (%2)").arg(w->objectName(), QString::fromLatin1(w->metaObject()->className()));
}

// Where a line edit draws its text: inside its frame and text margins, 2 pixels in from either side.
int lineEditRoom(const QLineEdit *edit)
{
    QStyleOptionFrame panel;
    panel.initFrom(edit);
    panel.rect = edit->rect();
    panel.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &panel, edit) : 0;
    panel.midLineWidth = 0;
    panel.state |= QStyle::State_Sunken;
    panel.features = QStyleOptionFrame::None;
    QRect contents = edit->style()->subElementRect(QStyle::SE_LineEditContents, &panel, edit);
    contents = contents.marginsRemoved(edit->textMargins());
    return contents.width() - 4;
}

QStyleOptionButton buttonOption(const QAbstractButton *button)
{
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    if (const auto *push = qobject_cast<const QPushButton *>(button)) {
        if (push->isFlat())
            option.features |= QStyleOptionButton::Flat;
        if (push->menu())
            option.features |= QStyleOptionButton::HasMenu;
        if (push->autoDefault())
            option.features |= QStyleOptionButton::AutoDefaultButton;
        if (push->isDefault())
            option.features |= QStyleOptionButton::DefaultButton;
    }
    return option;
}

QStyleOptionComboBox comboOption(const QComboBox *combo)
{
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = combo->isEditable();
    option.frame = combo->hasFrame();
    option.currentText = combo->currentText();
    option.iconSize = combo->iconSize();
    option.subControls = QStyle::SC_All;
    return option;
}

QStyleOptionSpinBox spinOption(const QAbstractSpinBox *spin)
{
    QStyleOptionSpinBox option;
    option.initFrom(spin);
    option.buttonSymbols = spin->buttonSymbols();
    option.frame = spin->hasFrame();
    option.subControls = QStyle::SC_SpinBoxFrame | QStyle::SC_SpinBoxEditField | QStyle::SC_SpinBoxUp
        | QStyle::SC_SpinBoxDown;
    option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
    return option;
}

// What of a form does not read whole, one line per finding.
class TextCheck
{
public:
    explicit TextCheck(QWidget *form) : m_form(form) { walk(form); }
    QStringList findings() const { return m_findings; }

private:
    void walk(QWidget *parent)
    {
        const QList<QWidget *> children = parent->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
        for (QWidget *w : children) {
            if (w->isWindow() || !w->isVisibleTo(m_form))
                continue;
            if (ownWidget(w)) {
                placement(w, children);
                texts(w);
            }
            walk(w);
        }
    }

    void note(const QWidget *w, const QString &what, int need, int room)
    {
        m_findings << QStringLiteral("%1: %2 needs %3 px, has %4").arg(describe(w), what).arg(need).arg(room);
    }

    // Inside its parent (what lies outside is cut off) and clear of its visible siblings (what lies below
    // another is hidden).
    void placement(QWidget *w, const QList<QWidget *> &siblings)
    {
        // What a scroll area holds may be larger than its view: it scrolls, it is not cut off.
        const auto *area = qobject_cast<const QScrollArea *>(w->parentWidget()->parentWidget());
        const bool scrolls = area && area->widget() == w;
        if (!scrolls && !w->parentWidget()->rect().contains(w->geometry()))
            m_findings << QStringLiteral("%1: %2 reaches outside its parent (%3 x %4)")
                              .arg(describe(w), rectText(w->geometry()))
                              .arg(w->parentWidget()->width())
                              .arg(w->parentWidget()->height());
        for (const QWidget *other : siblings) {
            if (other == w)
                break;   // each pair once
            if (other->isWindow() || !other->isVisibleTo(m_form) || !ownWidget(other))
                continue;
            // Frames that share an edge pixel hide nothing.
            const QRect both = w->geometry().intersected(other->geometry());
            if (both.width() > 1 && both.height() > 1)
                m_findings << QStringLiteral("%1 %2 overlaps %3 %4")
                                  .arg(describe(w), rectText(w->geometry()), describe(other),
                                       rectText(other->geometry()));
        }
    }

    static QString rectText(const QRect &r)
    {
        return QStringLiteral("(%1, %2, %3 x %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    }

    void texts(QWidget *w)
    {
        if (auto *label = qobject_cast<QLabel *>(w))
            labelText(label);
        else if (auto *button = qobject_cast<QAbstractButton *>(w))
            buttonText(button);
        else if (auto *edit = qobject_cast<QLineEdit *>(w))
            placeholder(edit);
        else if (auto *box = qobject_cast<QGroupBox *>(w))
            title(box);
        else if (auto *combo = qobject_cast<QComboBox *>(w))
            items(combo);
        else if (auto *spin = qobject_cast<QSpinBox *>(w))
            values(spin);
        else if (auto *list = qobject_cast<QListWidget *>(w))
            items(list);
        else if (auto *table = qobject_cast<QTableView *>(w))
            headers(table->horizontalHeader());
        else if (auto *bar = qobject_cast<QMenuBar *>(w))
            menus(bar);
    }

    // A label paints its text into its contents and cuts what does not fit there: what it would ask of a
    // layout is what it needs.
    void labelText(QLabel *label)
    {
        if (label->text().isEmpty())
            return;
        const QSize need = label->minimumSizeHint();
        if (need.width() > label->width())
            note(label, QStringLiteral("\"%1\"").arg(label->text()), need.width(), label->width());
        const int height = label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
        if (height > label->height())
            note(label, QStringLiteral("\"%1\" (height)").arg(label->text()), height, label->height());
    }

    void buttonText(QAbstractButton *button)
    {
        if (button->text().isEmpty())
            return;
        QStyle::SubElement element = QStyle::SE_PushButtonContents;
        if (qobject_cast<QCheckBox *>(button))
            element = QStyle::SE_CheckBoxContents;
        else if (qobject_cast<QRadioButton *>(button))
            element = QStyle::SE_RadioButtonContents;
        else if (!qobject_cast<QPushButton *>(button))
            return;
        const QStyleOptionButton option = buttonOption(button);
        const QRect room = button->style()->subElementRect(element, &option, button);
        int need = advance(button, button->text());
        if (!button->icon().isNull())
            need += button->iconSize().width() + 4;
        if (need > room.width())
            note(button, QStringLiteral("\"%1\"").arg(button->text()), need, room.width());
        const int height = QFontMetrics(button->font(), button).height();
        if (height > room.height())
            note(button, QStringLiteral("\"%1\" (height)").arg(button->text()), height, room.height());
    }

    // A placeholder too long for the line is cut short with an ellipsis.
    void placeholder(QLineEdit *edit)
    {
        const QString text = edit->placeholderText();
        if (text.isEmpty())
            return;
        const int room = lineEditRoom(edit);
        if (edit->fontMetrics().elidedText(text, Qt::ElideRight, room) != text)
            note(edit, QStringLiteral("placeholder \"%1\"").arg(text), advance(edit, text), room);
    }

    void title(QGroupBox *box)
    {
        if (box->title().isEmpty())
            return;
        QStyleOptionGroupBox option;
        option.initFrom(box);
        option.text = box->title();
        option.lineWidth = 1;
        option.midLineWidth = 0;
        option.textAlignment = box->alignment();
        option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        if (box->isFlat())
            option.features |= QStyleOptionFrame::Flat;
        const QRect label = box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
        const int need = advance(box, box->title());
        const int room = label.intersected(box->rect()).width();
        if (need > room)
            note(box, QStringLiteral("title \"%1\"").arg(box->title()), need, room);
    }

    // The entries a combo box shows in its field: in its own line when it is editable, else in its edit field.
    void items(QComboBox *combo)
    {
        int room = 0;
        if (combo->lineEdit()) {
            room = lineEditRoom(combo->lineEdit());
        } else {
            const QStyleOptionComboBox option = comboOption(combo);
            room = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo)
                       .width()
                - 2;
        }
        for (int i = 0; i < combo->count(); ++i) {
            const int need = advance(combo->lineEdit() ? static_cast<QWidget *>(combo->lineEdit()) : combo,
                                       combo->itemText(i));
            if (need > room)
                note(combo, QStringLiteral("entry \"%1\"").arg(combo->itemText(i)), need, room);
        }
    }

    // The widest value the range allows fits beside the arrows.
    void values(QSpinBox *spin)
    {
        const QLineEdit *line = spin->findChild<QLineEdit *>();
        if (!line)
            return;
        for (const int value : {spin->minimum(), spin->maximum()}) {
            const QString text = spin->prefix() + spin->locale().toString(value) + spin->suffix();
            const int need = advance(line, text);
            if (need > lineEditRoom(line))
                note(spin, QStringLiteral("value \"%1\"").arg(text), need, lineEditRoom(line));
        }
    }

    // List entries are cut short with an ellipsis when the list is too narrow.
    void items(QListWidget *list)
    {
        const int margin = 2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1);
        for (int i = 0; i < list->count(); ++i) {
            const int need = advance(list, list->item(i)->text()) + margin;
            if (need > list->viewport()->width())
                note(list, QStringLiteral("entry \"%1\"").arg(list->item(i)->text()), need, list->viewport()->width());
        }
    }

    // A column title too long for its section is cut short with an ellipsis.
    void headers(QHeaderView *header)
    {
        for (int section = 0; section < header->count(); ++section) {
            if (header->isSectionHidden(section))
                continue;
            QStyleOptionHeader option;
            option.initFrom(header);
            option.rect = QRect(0, 0, header->sectionSize(section), header->height());
            option.section = section;
            option.orientation = header->orientation();
            option.textAlignment = header->defaultAlignment();
            option.text = header->model()->headerData(section, header->orientation()).toString();
            if (header->isSortIndicatorShown() && header->sortIndicatorSection() == section)
                option.sortIndicator = header->sortIndicatorOrder() == Qt::AscendingOrder
                    ? QStyleOptionHeader::SortDown
                    : QStyleOptionHeader::SortUp;
            const QRect label = header->style()->subElementRect(QStyle::SE_HeaderLabel, &option, header);
            int room = label.width();
            if (option.sortIndicator != QStyleOptionHeader::None) {
                const QRect arrow = header->style()->subElementRect(QStyle::SE_HeaderArrow, &option, header);
                // Beside the title it takes room; above it (as the fusion style draws it) it takes none.
                if (arrow.intersects(label) && arrow.top() >= label.top() && arrow.bottom() <= label.bottom())
                    room = qMin(room, arrow.left() - label.left());
            }
            if (header->fontMetrics().elidedText(option.text, Qt::ElideRight, room) != option.text)
                note(header->parentWidget(), QStringLiteral("column \"%1\"").arg(option.text),
                     advance(header, option.text), room);
        }
    }

    // Every menu shows in the bar, none in the overflow button.
    void menus(QMenuBar *bar)
    {
        const QList<QAction *> actions = bar->actions();
        for (QAction *action : actions) {
            const QRect place = bar->actionGeometry(action);
            if (place.isEmpty() || !bar->rect().contains(place))
                note(bar, QStringLiteral("menu \"%1\"").arg(action->text()), advance(bar, action->text()),
                     place.intersected(bar->rect()).width());
        }
    }

    QWidget *m_form;
    QStringList m_findings;
};

// Whether a region of the grabbed picture holds one arrow and nothing else: a run of rows whose pixels stand
// out from the region's background, each row one run, narrowing towards the point, in the middle of the region.
bool holdsArrow(const QImage &image, const QRect &region, bool pointsUp, QString *why)
{
    const auto lightness = [](QRgb c) { return qGray(c); };
    QHash<QRgb, int> counts;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x)
            ++counts[image.pixel(x, y)];
    }
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    }
    // The arrow is dark or grey on white; the light frame lines of the sheet (#B8C4D0) do not count.
    const auto ink = [&](int x, int y) { return qAbs(lightness(image.pixel(x, y)) - lightness(background)) > 75; };

    struct Row { int y, left, right; };
    QList<Row> rows;
    qint64 sumX = 0;
    qint64 sumY = 0;
    int inked = 0;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        int left = -1;
        int right = -1;
        int count = 0;
        for (int x = region.left(); x <= region.right(); ++x) {
            if (!ink(x, y))
                continue;
            if (left < 0)
                left = x;
            right = x;
            ++count;
            sumX += x;
            sumY += y;
        }
        if (count == 0)
            continue;
        inked += count;
        if (count != right - left + 1) {
            *why = QStringLiteral("row %1 is broken into pieces").arg(y - region.top());
            return false;
        }
        rows << Row{y, left, right};
    }
    if (rows.size() < 3) {
        *why = QStringLiteral("%1 rows of ink").arg(rows.size());
        return false;
    }
    if (rows.last().y - rows.first().y + 1 != rows.size()) {
        *why = QStringLiteral("the rows of ink are not together");
        return false;
    }
    int widest = 0;
    for (int i = 0; i < rows.size(); ++i) {
        const int width = rows.at(i).right - rows.at(i).left + 1;
        widest = qMax(widest, width);
        if (i == 0)
            continue;
        const int before = rows.at(i - 1).right - rows.at(i - 1).left + 1;
        // Antialiased edges may wobble by a pixel.
        if (pointsUp ? width < before - 1 : width > before + 1) {
            *why = QStringLiteral("row %1 is %2 px wide after %3 px").arg(i).arg(width).arg(before);
            return false;
        }
    }
    if (widest * 3 > region.width() * 2) {
        *why = QStringLiteral("ink %1 px wide across a region %2 px wide: lines, not an arrow")
                   .arg(widest)
                   .arg(region.width());
        return false;
    }
    const Row &point = pointsUp ? rows.first() : rows.last();
    if ((point.right - point.left + 1) * 2 > widest) {
        *why = QStringLiteral("no point: %1 px against %2 px").arg(point.right - point.left + 1).arg(widest);
        return false;
    }
    const qreal cx = qreal(sumX) / inked - region.left();
    const qreal cy = qreal(sumY) / inked - region.top();
    if (cx < region.width() * 0.25 || cx > region.width() * 0.75 || cy < region.height() * 0.2
        || cy > region.height() * 0.8) {
        *why = QStringLiteral("off centre at (%1, %2) in %3 x %4")
                   .arg(cx, 0, 'f', 1)
                   .arg(cy, 0, 'f', 1)
                   .arg(region.width())
                   .arg(region.height());
        return false;
    }
    return true;
}

// Layouts that a first show asked for are done.
void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    QTest::qWait(20);
}

// A session that shows every line of its filters box.
TqxSessionConf fullSession(const QString &condition)
{
    TqxSessionConf conf;
    conf.sName = QStringLiteral("Session AZ");
    conf.bIsPrinter = true;
    conf.sPrinter = QStringLiteral("<Assigned to users>");
    conf.sLayout = QStringLiteral("Demo Erasure Certificate (removed drives)");
    conf.nCopies = 99;
    conf.bPrintForRemoved = true;
    conf.nLotID = 41;
    conf.sLotNumber = QStringLiteral("L-2024-0117");
    conf.sUser = QStringLiteral("operator");
    conf.nAudit = 2;
    conf.sSQLQuery = condition;
    conf.bTDXSession = true;
    conf.sTDXPluginName = QStringLiteral("Kavrith Secure Erase");
    return conf;
}

// Whether the whole of a widget shows: inside every widget it lies in (a scroll area's viewport cuts off what lies
// outside it) and inside the screen. The first place where it does not, otherwise empty.
QString cutOff(const QWidget *w)
{
    if (!w->isVisible())
        return QStringLiteral("%1 is hidden").arg(describe(w));
    QRect rect = w->rect();
    const QWidget *inside = w;
    while (!inside->isWindow()) {
        rect.translate(inside->pos());
        inside = inside->parentWidget();
        if (!inside->rect().contains(rect))
            return QStringLiteral("%1 at %2 x %3 + %4 + %5 reaches outside %6 (%7 x %8)")
                .arg(describe(w))
                .arg(rect.width())
                .arg(rect.height())
                .arg(rect.x())
                .arg(rect.y())
                .arg(describe(inside))
                .arg(inside->width())
                .arg(inside->height());
    }
    const QRect onScreen(inside->mapToGlobal(rect.topLeft()), rect.size());
    if (!inside->screen()->availableGeometry().contains(onScreen))
        return QStringLiteral("%1 lies off the screen").arg(describe(w));
    return QString();
}

// The mean lightness of a picture's region.
int meanGrey(const QImage &image, const QRect &region)
{
    qint64 sum = 0;
    qint64 count = 0;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x) {
            sum += qGray(image.pixel(x, y));
            ++count;
        }
    }
    return count > 0 ? int(sum / count) : -1;
}

QRect devicePixels(const QRect &r, qreal ratio)
{
    return QRectF(r.x() * ratio, r.y() * ratio, r.width() * ratio, r.height() * ratio).toAlignedRect();
}

} // namespace

Q_DECLARE_METATYPE(Form)
Q_DECLARE_METATYPE(Page)

class TstFormLook : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void textsReadWhole_data();
    void textsReadWhole();
    void arrowsAreDrawn_data();
    void arrowsAreDrawn();
    void dialogsFitTheScreen_data();
    void dialogsFitTheScreen();
    void windowKeepsItsFrameInView_data();
    void windowKeepsItsFrameInView();
    void scrollBarHandleReads();
    void atOtherScales_data();
    void atOtherScales();

private:
    void addForms(bool bothFamilies);
    QWidget *open(Form form);
    QWidget *asPage(QWidget *page);
    QWidget *asDialog(QDialog *dialog);

    QTemporaryDir m_settings;
    std::unique_ptr<TqcGlobal> m_global;
    std::unique_ptr<SessionPages> m_host;
    std::unique_ptr<TqxMainWindow> m_frame;
};

void TstFormLook::initTestCase()
{
    QVERIFY(m_settings.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settings.path());
    // No keyring, no print server: the printers and secrets are not what these tests look at.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + m_settings.filePath(QStringLiteral("no-bus")).toUtf8());
    qputenv("CUPS_SERVER", m_settings.filePath(QStringLiteral("no-cups.sock")).toUtf8());
    QApplication::setQuitOnLastWindowClosed(false);
    TqxResources::ensureLoaded();
    TqxSessionConf::registerMetaType();
    // As the program starts.
    QApplication::setStyle(new TqxFusionProxyStyle(QStringLiteral("fusion")));
    for (const char *family : {"DejaVu Sans", "Liberation Sans"})
        QVERIFY2(QFontDatabase().families().contains(QLatin1String(family)), family);
}

void TstFormLook::init()
{
    QSettings(TqcSettings::settingsOrganization(), TqcSettings::settingsApplication()).clear();
    m_global = std::make_unique<TqcGlobal>(QStringLiteral("TormelTPX-test-formlook"));
    m_global->setDoubleAuditing(true);
}

void TstFormLook::cleanup()
{
    m_host.reset();
    m_frame.reset();
    m_global.reset();
}

void TstFormLook::addForms(bool bothFamilies)
{
    const QList<std::pair<const char *, Form>> forms{{"new-session form", Form::NewSession},
                                                     {"new-session form, PDF", Form::NewSessionPdf},
                                                     {"session view", Form::SessionView},
                                                     {"session list", Form::SessionList},
                                                     {"default printers", Form::DefaultPrinters},
                                                     {"manual units", Form::ManualUnits},
                                                     {"log view", Form::LogView},
                                                     {"database server", Form::DatabaseServer},
                                                     {"options", Form::Options},
                                                     {"main window", Form::MainWindow}};
    // What a Debian desktop offers: DejaVu Sans, the system's sans-serif, and Liberation Sans, the one with
    // the metrics of Windows' Arial.
    const QStringList families =
        bothFamilies ? QStringList{"DejaVu Sans", "Liberation Sans"} : QStringList{"DejaVu Sans"};
    for (const QString &family : families) {
        for (const auto &[name, form] : forms)
            QTest::addRow("%s, %s", name, qPrintable(family)) << form << family;
    }
}

// A page of the main window's tabs, in a window that carries the program's style sheet as the frameless
// window does, at the page's own size.
QWidget *TstFormLook::asPage(QWidget *page)
{
    m_host->layout()->setContentsMargins(0, 0, 0, 0);
    const QSize size = page->size();
    m_host->addPage(page);
    m_host->stack().setCurrentWidget(page);
    m_host->resize(size);
    m_host->show();
    return page;
}

// A dialog of the main window: a window of its own that the style sheet reaches through its parent.
QWidget *TstFormLook::asDialog(QDialog *dialog)
{
    dialog->show();
    return dialog;
}

QWidget *TstFormLook::open(Form form)
{
    m_host = std::make_unique<SessionPages>();
    m_host->setStyleSheet(styleSheetOfTheWindow());
    QWidget *shown = nullptr;
    switch (form) {
    case Form::NewSession:
        shown = asPage(new TqcHomeView);
        break;
    case Form::NewSessionPdf:
        shown = asPage(new TqcHomeView);
        shown->findChild<QRadioButton *>(QStringLiteral("rbt_PDF"))->setChecked(true);
        break;
    case Form::SessionView: {
        const TqxSessionConf conf = fullSession(QStringLiteral("ProductType = 'MONITOR'"));
        shown = asPage(new TqcSessionView(conf));
        break;
    }
    case Form::SessionList:
        shown = asPage(new TqcSessionsWindow);
        break;
    case Form::DefaultPrinters:
        shown = asDialog(new TqcDefPrinterDlg(m_host.get()));
        break;
    case Form::ManualUnits:
        shown = asDialog(new TqcManualUnitsDlg({QStringLiteral("Session A"), QStringLiteral("Session AZ")},
                                               m_host.get()));
        break;
    case Form::LogView:
        shown = asPage(new TqcDebugWindow);
        break;
    case Form::DatabaseServer:
        shown = asDialog(new TqxLoginOptDlg(m_host.get()));
        break;
    case Form::Options:
        shown = asDialog(new TqxSettingsDlg(m_host.get()));
        break;
    case Form::MainWindow: {
        int delay = kNoStart;
        m_frame = std::make_unique<TqxMainWindow>(delay, false);
        m_frame->show();
        shown = m_frame.get();
        break;
    }
    }
    return shown;
}

void TstFormLook::textsReadWhole_data()
{
    QTest::addColumn<Form>("form");
    QTest::addColumn<QString>("family");
    addForms(true);
}

void TstFormLook::textsReadWhole()
{
    QFETCH(Form, form);
    QFETCH(QString, family);
    // A desktop session gives the program its font before any window exists; the sheet then sets the size.
    QApplication::setFont(QFont(family, 10));
    QWidget *shown = open(form);
    QVERIFY(QTest::qWaitForWindowExposed(shown->window()));
    settle();
    QCOMPARE(QFontInfo(shown->font()).family(), family);
    const QStringList findings = TextCheck(shown).findings();
    QVERIFY2(findings.isEmpty(), qPrintable(QStringLiteral("\n  ") + findings.join(QStringLiteral("\n  "))));
}

void TstFormLook::arrowsAreDrawn_data()
{
    QTest::addColumn<Form>("form");
    QTest::addColumn<QString>("family");
    addForms(false);
}

// Each spin box shows an up and a down arrow, each combo box a down arrow, enabled or not.
void TstFormLook::arrowsAreDrawn()
{
    QFETCH(Form, form);
    QFETCH(QString, family);
    QApplication::setFont(QFont(family, 10));
    QWidget *shown = open(form);
    QVERIFY(QTest::qWaitForWindowExposed(shown->window()));
    settle();
    QStringList findings;
    const auto check = [&](QWidget *w, const QRect &region, bool pointsUp, const char *what) {
        const QPixmap picture = w->grab();
        QString why;
        if (!holdsArrow(picture.toImage(), devicePixels(region, picture.devicePixelRatio()), pointsUp, &why))
            findings << QStringLiteral("%1%2: no %3 arrow: %4")
                            .arg(describe(w), w->isEnabled() ? QString() : QStringLiteral(" (disabled)"),
                                 QLatin1String(what), why);
    };
    const QList<QComboBox *> combos = shown->findChildren<QComboBox *>();
    for (QComboBox *combo : combos) {
        const QStyleOptionComboBox option = comboOption(combo);
        check(combo, combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, combo),
              false, "down");
    }
    const QList<QSpinBox *> spins = shown->findChildren<QSpinBox *>();
    for (QSpinBox *spin : spins) {
        const QStyleOptionSpinBox option = spinOption(spin);
        check(spin, spin->style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, spin), true,
              "up");
        check(spin, spin->style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxDown, spin), false,
              "down");
    }
    QVERIFY2(findings.isEmpty(), qPrintable(QStringLiteral("\n  ") + findings.join(QStringLiteral("\n  "))));
}

void TstFormLook::dialogsFitTheScreen_data()
{
    QTest::addColumn<Form>("form");
    QTest::newRow("default printers") << Form::DefaultPrinters;
    QTest::newRow("manual units") << Form::ManualUnits;
    QTest::newRow("database server") << Form::DatabaseServer;
    QTest::newRow("options") << Form::Options;
}

// A dialog opens whole on the screen, with room for its window frame: its buttons can be reached.
void TstFormLook::dialogsFitTheScreen()
{
    QFETCH(Form, form);
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    QWidget *dialog = open(form);
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    settle();
    const QRect available = dialog->screen()->availableGeometry();
    QVERIFY2(dialog->width() <= available.width() && dialog->height() + 40 <= available.height(),
             qPrintable(QStringLiteral("%1 x %2 on %3 x %4")
                            .arg(dialog->width())
                            .arg(dialog->height())
                            .arg(available.width())
                            .arg(available.height())));
}

void TstFormLook::windowKeepsItsFrameInView_data()
{
    QTest::addColumn<Page>("page");
    QTest::addColumn<QStringList>("buttons");
    QTest::newRow("new-session form") << Page::NewSession << QStringList{"btn_NewSession", "lbl_SaveSessions"};
    QTest::newRow("session view")
        << Page::SessionView << QStringList{"lbl_GotoMain", "lbl_GotoSessionList", "btn_Print", "btn_CloseSession"};
    QTest::newRow("session list") << Page::SessionList << QStringList{"btn_Close"};
    QTest::newRow("log view") << Page::LogView << QStringList{"btn_Close"};
}

// The window at the size the screen gives it: the tabs, the status line and the buttons of the page shown stay
// whole in view; only a page's own content scrolls (the session view's table shows rows), the window's pages
// never do.
void TstFormLook::windowKeepsItsFrameInView()
{
    QFETCH(Page, page);
    QFETCH(QStringList, buttons);
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    int delay = kNoStart;
    m_frame = std::make_unique<TqxMainWindow>(delay, false);
    TqcMainWindow *window = m_frame->mainContent();
    for (const char *tab : {"Main", "List", "Session A", "Session B", "Session C", "Session D", "Session E"})
        window->tabBar()->addTab(QLatin1String(tab));
    window->statusLabel()->setText(QStringLiteral("SERVER ID: DEMO-PLANT-01"));
    QWidget *shown = nullptr;
    switch (page) {
    case Page::NewSession:
        shown = new TqcHomeView;
        break;
    case Page::SessionView: {
        const TqxSessionConf conf =
            fullSession(QStringLiteral("NOT EXISTS (SELECT 1 FROM Units_Devices d WHERE d.UnitID = Units.UnitID AND "
                                       "d.Category = 'STORAGE' AND d.Erased = 4 AND Length(d.Data) > 0)"));
        shown = new TqcSessionView(conf);
        // A day's rows (only how they look counts here).
        auto *table = shown->findChild<QTableWidget *>(QStringLiteral("tbl_Units"));
        for (int row = 0; row < 40; ++row) {
            table->insertRow(0);
            for (int column = 0; column < table->columnCount(); ++column)
                table->setItem(0, column, new QTableWidgetItem(QString::number(1000 + row)));
        }
        break;
    }
    case Page::SessionList:
        shown = new TqcSessionsWindow;
        break;
    case Page::LogView:
        shown = new TqcDebugWindow;
        break;
    }
    // Shown as the program shows a page: into the window on the screen, then made current.
    m_frame->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_frame.get()));
    shown->setWindowTitle(QStringLiteral("Session F"));
    window->tabBar()->addTab(shown->windowTitle());
    window->mainArea()->addWidget(shown);
    window->mainArea()->setCurrentWidget(shown);
    window->tabBar()->setCurrentIndex(window->tabBar()->count() - 1);
    settle();

    QStringList findings;
    const QList<QWidget *> frame{window->tabBar(), window->findChild<QWidget *>(QStringLiteral("frm_Status"))};
    for (const QWidget *w : frame) {
        const QString cut = cutOff(w);
        if (!cut.isEmpty())
            findings << cut;
    }
    for (const QString &name : buttons) {
        const QWidget *button = shown->findChild<QWidget *>(name);
        if (!button)
            findings << QStringLiteral("no %1").arg(name);
        else if (!cutOff(button).isEmpty())
            findings << cutOff(button);
    }
    const auto *pages = m_frame->findChild<QScrollArea *>(QStringLiteral("MainScroll"));
    if (!pages)
        findings << QStringLiteral("no scroll area around the pages");
    else if (pages->verticalScrollBar()->isVisible() || pages->horizontalScrollBar()->isVisible())
        findings << QStringLiteral("the page scrolls as a whole");
    if (page == Page::SessionView) {
        const auto *table = shown->findChild<QTableWidget *>(QStringLiteral("tbl_Units"));
        const int rows = table->viewport()->height() / table->rowHeight(0);
        if (rows < TqcSessionView::kLeastRows)
            findings << QStringLiteral("the table shows %1 rows").arg(rows);
    }
    QVERIFY2(findings.isEmpty(), qPrintable(QStringLiteral("\n  ") + findings.join(QStringLiteral("\n  "))));
}

// A scroll bar under the program's style sheet shows its handle darker than its groove, clearly.
void TstFormLook::scrollBarHandleReads()
{
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    m_host = std::make_unique<SessionPages>();
    m_host->setStyleSheet(styleSheetOfTheWindow());
    auto *area = new QScrollArea;
    auto *tall = new QWidget;
    tall->setFixedSize(200, 2000);
    area->setWidget(tall);
    m_host->addPage(area);
    m_host->resize(300, 300);
    m_host->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_host.get()));
    settle();
    QScrollBar *bar = area->verticalScrollBar();
    QVERIFY(bar->isVisible());
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.subControls = QStyle::SC_All;
    option.orientation = bar->orientation();
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.singleStep = bar->singleStep();
    option.pageStep = bar->pageStep();
    const QRect handle = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
    const QRect groove = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarGroove, bar);
    QVERIFY(!handle.isEmpty() && groove.height() > handle.height() + 20);
    const QImage picture = bar->grab().toImage();
    const qreal ratio = picture.devicePixelRatio();
    // Inside the handle, away from its rounded ends, and the groove below it.
    const QRect inHandle = devicePixels(handle.adjusted(2, 4, -2, -4), ratio);
    const QRect belowHandle = devicePixels(QRect(groove.left() + 2, handle.bottom() + 8, groove.width() - 4,
                                                 groove.bottom() - handle.bottom() - 16),
                                           ratio);
    const int handleGrey = meanGrey(picture, inHandle);
    const int grooveGrey = meanGrey(picture, belowHandle);
    QVERIFY2(grooveGrey - handleGrey >= 40,
             qPrintable(QStringLiteral("handle %1, groove %2 (lightness)").arg(handleGrey).arg(grooveGrey)));
}

void TstFormLook::atOtherScales_data()
{
    QTest::addColumn<QByteArray>("factor");
    QTest::addColumn<QStringList>("functions");
    QTest::newRow("150%") << QByteArray("1.5") << QStringList{"textsReadWhole", "arrowsAreDrawn"};
    QTest::newRow("200%") << QByteArray("2") << QStringList{"arrowsAreDrawn"};
    // The offscreen screen, 800 x 600, then offers 711 x 533: the height of 1280 x 800 at 150%.
    QTest::newRow("as low as 1280 x 800 at 150%")
        << QByteArray("1.125") << QStringList{"dialogsFitTheScreen", "windowKeepsItsFrameInView", "scrollBarHandleReads"};
}

// The same forms on a scaled desktop, each scale in a process of its own.
void TstFormLook::atOtherScales()
{
    QFETCH(QByteArray, factor);
    QFETCH(QStringList, functions);
    if (ScaledRun::inside())
        QSKIP("already scaled");
    const ScaledRun run(factor, functions);
    QVERIFY2(run.passed(), qPrintable(run.failures()));
}

QTEST_MAIN(TstFormLook)
#include "tst_formlook.moc"
