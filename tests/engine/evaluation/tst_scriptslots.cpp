// The script memory count routes a library's calls for memory by writing its import slots, and
// leaves each slot's page with the protection the loader gave it: a page it found writable stays
// writable (on a system whose pages are larger than the linker's, the page of the last read-only
// slots holds writable data too), a read-only one is read-only again. Checked on the script
// engine's library before its first engine, and on a small library linked three ways, routed and
// put back.
#include <QFile>
#include <QScriptEngine>
#include <QtTest>

#include <dlfcn.h>
#include <link.h>
#include <sys/mman.h>

#include "engine/evaluation/pxreportscriptmemory.h"
#include "engine/evaluation/pxreportscriptrunner.h"

namespace {

// The protection of the page that holds an address, as the system lists it ("rw-p"); empty when
// no mapping holds it.
QString protectionAt(quintptr address)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return QString();
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        const QList<QByteArray> range = fields.value(0).split('-');
        if (fields.size() < 2 || range.size() != 2)
            continue;
        if (range.at(0).toULongLong(nullptr, 16) <= address && address < range.at(1).toULongLong(nullptr, 16))
            return QString::fromLatin1(fields.at(1));
    }
    return QString();
}

QStringList protections(const QVector<quintptr> &importSlots)
{
    QStringList list;
    for (const quintptr slot : importSlots)
        list << protectionAt(slot);
    return list;
}

struct ReadOnlyRange
{
    const void *anchor;
    quintptr start = 0;
    quintptr end = 0;
};

// The range the loader makes read-only after binding, of the object that holds the anchor.
int findReadOnlyRange(dl_phdr_info *info, size_t, void *data)
{
    ReadOnlyRange &range = *static_cast<ReadOnlyRange *>(data);
    const auto anchor = reinterpret_cast<quintptr>(range.anchor);
    bool holds = false;
    quintptr start = 0;
    quintptr end = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &segment = info->dlpi_phdr[i];
        const quintptr from = info->dlpi_addr + segment.p_vaddr;
        if (segment.p_type == PT_LOAD && anchor >= from && anchor < from + segment.p_memsz)
            holds = true;
        else if (segment.p_type == PT_GNU_RELRO) {
            start = from;
            end = from + segment.p_memsz;
        }
    }
    if (!holds)
        return 0;
    range.start = start;
    range.end = end;
    return 1;
}

} // namespace

class TestScriptSlots : public QObject
{
    Q_OBJECT

private slots:
    void engineLibraryPagesKeepTheirProtection();
    void routingKeepsEachPagesProtection_data();
    void routingKeepsEachPagesProtection();
};

// First in this program: no engine exists yet, and so the count is not installed.
void TestScriptSlots::engineLibraryPagesKeepTheirProtection()
{
    const void *anchor = reinterpret_cast<const void *>(&qScriptConnect);
    const QVector<quintptr> importSlots = PXReportScriptMemory::engineSlotsForTest(anchor);
    QVERIFY(importSlots.size() >= 2);
    const QStringList before = protections(importSlots);
    PXReportScriptRunner runner;
    runner.setMemoryLimit(64 * 1024 * 1024);
    QVariant value;
    QCOMPARE(runner.run(QStringLiteral("6 * 7"), value), PXReportScriptRunner::Value);
    QCOMPARE(value.toInt(), 42);
    QVERIFY(PXReportScriptMemory::g_counted.load());
    QCOMPARE(protections(importSlots), before);
}

void TestScriptSlots::routingKeepsEachPagesProtection_data()
{
    QTest::addColumn<QString>("library");
    QTest::addColumn<bool>("readOnlyRange"); // the slots lie in the range made read-only after binding
    QTest::addColumn<QString>("protection"); // of their page, as loaded

    QTest::newRow("lazily bound") << PELORIN_SLOT_FIXTURE_LAZY << false << "rw-p";
    QTest::newRow("bound at load, read-only") << PELORIN_SLOT_FIXTURE_NOW << true << "r--p";
#ifdef PELORIN_SLOT_FIXTURE_SHARED_PAGE
    QTest::newRow("bound at load, read-only range ending inside a writable page")
        << PELORIN_SLOT_FIXTURE_SHARED_PAGE << true << "rw-p";
#endif
}

// Routed, the library's mmap is counted; put back, it is not; and its slots' pages have the
// protection they were loaded with before, between and after.
void TestScriptSlots::routingKeepsEachPagesProtection()
{
    QFETCH(QString, library);
    QFETCH(bool, readOnlyRange);
    QFETCH(QString, protection);
    void *handle = dlopen(QFile::encodeName(library).constData(), RTLD_NOW | RTLD_LOCAL);
    QVERIFY2(handle, dlerror());
    using Map = void *(*)(size_t);
    using Unmap = int (*)(void *, size_t);
    const auto map = reinterpret_cast<Map>(dlsym(handle, "fixtureMap"));
    const auto unmap = reinterpret_cast<Unmap>(dlsym(handle, "fixtureUnmap"));
    QVERIFY(map && unmap);
    const void *anchor = reinterpret_cast<const void *>(map);

    const QVector<quintptr> importSlots = PXReportScriptMemory::engineSlotsForTest(anchor);
    QCOMPARE(importSlots.size(), 2); // mmap and munmap
    ReadOnlyRange range{anchor};
    dl_iterate_phdr(&findReadOnlyRange, &range);
    for (const quintptr slot : importSlots) {
        QCOMPARE(slot >= range.start && slot < range.end, readOnlyRange);
        QCOMPARE(protectionAt(slot), protection);
    }
    const QStringList loaded = protections(importSlots);

    constexpr size_t Length = 1024 * 1024;
    const qint64 mapped = PXReportScriptMemory::t_memory.mapped;
    QCOMPARE(PXReportScriptMemory::routeForTest(anchor, true), 2);
    QCOMPARE(protections(importSlots), loaded);
    void *mapping = map(Length);
    QVERIFY(mapping);
    QCOMPARE(PXReportScriptMemory::t_memory.mapped - mapped, qint64(Length));
    QCOMPARE(unmap(mapping, Length), 0);
    QCOMPARE(PXReportScriptMemory::t_memory.mapped, mapped);

    QCOMPARE(PXReportScriptMemory::routeForTest(anchor, false), 2);
    QCOMPARE(protections(importSlots), loaded);
    mapping = map(Length);
    QVERIFY(mapping);
    QCOMPARE(PXReportScriptMemory::t_memory.mapped, mapped);
    QCOMPARE(unmap(mapping, Length), 0);
}

QTEST_GUILESS_MAIN(TestScriptSlots)

#include "tst_scriptslots.moc"
