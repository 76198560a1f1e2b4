// Encoding and decoding one unit frame of the service link as the client does it, with each channel key
// scheduled once; the key schedule on its own. Reported as frames per second.
#include "service/blowfishstate.h"
#include "service/cnsvframe.h"
#include "service/cnsvframereader.h"
#include "service/cnsvpacket.h"
#include "service/fieldcodec.h"

#include <benchmark/benchmark.h>

namespace {

const QByteArray kChannelKey = QByteArrayLiteral("benchmark channel key of a realistic length");

// Field order matters: the header, four strings, then six 32-bit numbers. BM_DecodeUnitFrame feeds
// the same bytes to parseUnitPacket, so a change here that the parser rejects ends that benchmark
// with an error.
QByteArray unitPayload()
{
    return CNSVPacket::header(CNSVPacket::ClassItem, CNSVPacket::CodePRNCL) + writeString32("Session A")
           + writeString32("QX-SERVER-01") + writeString32("HW-0123456789") + writeString32("auditor")
           + writeUInt32(1201) + writeUInt32(987654) + writeUInt32(1) + writeUInt32(3) + writeUInt32(1)
           + writeUInt32(2);
}

void setFrameRate(benchmark::State &state)
{
    // kIsRate divides the count by the measured time: 50000 iterations in 0.5 s show as 100000
    // frames/s. Call it after the loop, when the count is complete.
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_EncodeUnitFrame(benchmark::State &state)
{
    const QByteArray baPayload = unitPayload();
    BlowfishState sendCipher(kChannelKey);
    // Scheduled ahead of the loop, so its cost stays out of the time per frame.
    sendCipher.init();
    for (auto _ : state) {
        QByteArray baFrame = CNSVFrame::frame(CNSVFrame::encodeBody(baPayload, sendCipher));
        benchmark::DoNotOptimize(baFrame.data());
    }
    setFrameRate(state);
}

void BM_DecodeUnitFrame(benchmark::State &state)
{
    // Encoded once, untimed; the loop appends these same bytes each round.
    const QByteArray baFrame = CNSVFrame::frame(CNSVFrame::encodeBody(unitPayload(), kChannelKey));
    CNSVFrameReader reader;
    QByteArray baBody;
    BlowfishState receiveCipher(kChannelKey);
    receiveCipher.init();
    for (auto _ : state) {
        reader.append(baFrame);
        if (reader.next(baBody) != CNSVFrameReader::Status::Body) {
            // SkipWithError only marks the run as failed; the break has to leave the loop.
            state.SkipWithError("frame not read");
            break;
        }
        QByteArray baPayload = CNSVFrame::decodeBody(baBody, receiveCipher);
        // These two reads take the header off the front, their results unused, so that parsing
        // starts at the first string.
        readUInt32(baPayload);
        readUInt32(baPayload);
        CNSVPacket::UnitPacket unit;
        if (!CNSVPacket::parseUnitPacket(baPayload, unit)) {
            state.SkipWithError("unit packet not parsed");
            break;
        }
        benchmark::DoNotOptimize(unit.nUnitId);
    }
    setFrameRate(state);
}

// What each frame would cost more if the keys were scheduled per frame.
void BM_KeySchedule(benchmark::State &state)
{
    for (auto _ : state) {
        // A new state each round, so that init() starts from the bare key; construction is timed
        // too.
        BlowfishState cipher(kChannelKey);
        benchmark::DoNotOptimize(cipher.init());
    }
    setFrameRate(state);
}

} // namespace

BENCHMARK(BM_EncodeUnitFrame);
BENCHMARK(BM_DecodeUnitFrame);
BENCHMARK(BM_KeySchedule);

BENCHMARK_MAIN();
