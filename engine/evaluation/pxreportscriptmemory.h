#ifndef PXREPORTSCRIPTMEMORY_H
#define PXREPORTSCRIPTMEMORY_H

#include <QtGlobal>

#include <atomic>

#ifdef PELORIN_TEST_SEAMS
#include <QVector>
#endif

// The script engine's memory as the script runner counts it: per thread, what the engine library took
// from the system, and the bound of the evaluation running there.
//
// The engine's allocator serves every thread from one store and keeps for good what its users free:
// a run reuses, unseen, whatever earlier runs on any thread left there. So once an engine that took
// much from the system is gone, what the store holds free is taken back out of it and its pages are
// given back to the system: the next run has to ask the system again, and is counted.
//
// Where the engine library's calls cannot be counted, the process's resident memory is sampled
// instead, and the bound is then the whole process's, not the thread's.
namespace PXReportScriptMemory {

// What the script engine holds on this thread, and the bound of the evaluation that runs on it.
struct ThreadScriptMemory
{
    qint64 mapped = 0; // taken by the engine from the system on this thread, less what it gave back
    qint64 built = 0; // held by the bounded functions while they build a text
    qint64 limit = 0; // the running evaluation's bound in bytes; 0: none
    qint64 atStart = 0; // `mapped` when the evaluation started
    qint64 atCreation = 0; // `mapped` when its engine was created on this thread (or atStart)
    qint64 sampled = 0; // uncounted: how much the process grew since the evaluation started
    qint64 refusedFrom = 0; // while free memory is taken back: requests of so many bytes and more fail
    int unrefusable = 0; // inside the engine's own builders, which end the process when refused
    bool counted = false; // the evaluation's memory is `mapped`, not `sampled`
    bool refused = false; // a request was refused: the evaluation ends at its next step

    qint64 used() const { return (counted ? mapped - atStart : sampled) + built; }
};

extern thread_local ThreadScriptMemory t_memory;
// Set once, before the first engine exists, when the engine's memory is counted at all.
extern std::atomic<bool> g_counted;

// Points the engine library's calls for system memory at the counting ones, once; false where that
// cannot be done.
bool countEngineMemory();
// The process's resident memory in bytes; -1 where the system does not tell.
qint64 residentMemory();
bool residentMemoryKnown();
// Takes what the engine's allocator holds free in pieces of 1 MB and more out of its store for good
// and gives their pages back to the system; the bytes given back. Only where the memory is counted.
qint64 returnFreeMemory();

// While the engine builds a result of its own: it cannot take a refusal there.
class Unrefusable
{
public:
    Unrefusable() { ++t_memory.unrefusable; }
    ~Unrefusable() { --t_memory.unrefusable; }
    Unrefusable(const Unrefusable &) = delete;
    Unrefusable &operator=(const Unrefusable &) = delete;
};

// The bound of one evaluation on this thread; an interrupted one's comes back after it.
class EvaluationBound
{
public:
    EvaluationBound(qint64 limit, qint64 atCreation) : m_saved(t_memory)
    {
        ThreadScriptMemory &memory = t_memory;
        memory.counted = g_counted.load(std::memory_order_acquire);
        memory.limit = limit > 0 && (memory.counted || residentMemoryKnown()) ? limit : 0;
        memory.atStart = memory.mapped;
        memory.atCreation = atCreation >= 0 ? qMin(atCreation, memory.mapped) : memory.atStart;
        memory.sampled = 0;
        memory.unrefusable = 0;
        memory.refused = false;
    }
    ~EvaluationBound()
    {
        ThreadScriptMemory &memory = t_memory;
        memory.limit = m_saved.limit;
        memory.atStart = m_saved.atStart;
        memory.atCreation = m_saved.atCreation;
        memory.sampled = m_saved.sampled;
        memory.counted = m_saved.counted;
        memory.unrefusable = m_saved.unrefusable;
        memory.refused = m_saved.refused;
    }
    EvaluationBound(const EvaluationBound &) = delete;
    EvaluationBound &operator=(const EvaluationBound &) = delete;

    bool refused() const { return t_memory.refused; }
    bool passed() const { return t_memory.limit > 0 && t_memory.used() > t_memory.limit; }

private:
    const ThreadScriptMemory m_saved;
};

#ifdef PELORIN_TEST_SEAMS
// Before the first engine: the count is not installed, as where the library cannot be found.
void failCountingForTest();
// The slots of the object holding `anchor` that the count routes, and routing them (or putting
// their first values back); the slots written.
QVector<quintptr> engineSlotsForTest(const void *anchor);
int routeForTest(const void *anchor, bool route);
#endif

} // namespace PXReportScriptMemory

#endif // PXREPORTSCRIPTMEMORY_H
