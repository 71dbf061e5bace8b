/*
 * Runs parec for the object's lifetime, writing raw samples to a file in a temporary directory,
 * and reads that whole file afresh for each take it hands to analyse.
 */
#include "recording.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <cstring>

Recording::Recording()
{
    parec_.setStandardOutputFile(file_.filePath("rec.raw"));
    parec_.setStandardErrorFile(QProcess::nullDevice());
    parec_.start("parec", {"--latency-msec=20", "-d", "null.monitor", "--format=s16le", "--rate=44100",
                           "--channels=1", "--raw"});
    parec_.waitForStarted();
    // Recording starts once the monitor delivers.
    started_ = QTest::qWaitFor([&] { return QFileInfo(file_.filePath("rec.raw")).size() > 0; }, 10000);
}

Recording::~Recording()
{
    parec_.terminate();
    parec_.waitForFinished();
}

Take Recording::take() const
{
    QFile raw(file_.filePath("rec.raw"));
    if (!raw.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = raw.readAll();
    // The division drops an odd last byte, as a read in the middle of a write may find: 2001 bytes
    // give 1000 samples.
    std::vector<std::int16_t> samples(std::size_t(bytes.size()) / sizeof(std::int16_t));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(std::int16_t));
    return analyse(std::move(samples));
}

Take Recording::waitFor(const std::function<bool(const Take &)> &enough, int timeoutMs) const
{
    // Each poll stores its take here before asking enough, so the one returned is the one last
    // judged.
    Take latest;
    // On a timeout the take is what there was; the caller's checks tell.
    [[maybe_unused]] const bool enoughInTime = QTest::qWaitFor([&] { return enough(latest = take()); }, timeoutMs);
    return latest;
}
