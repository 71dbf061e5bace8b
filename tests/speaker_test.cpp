#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include "app/audio_speaker.h"
#include "app/beep_queue.h"
#include "app/beep_tone.h"

namespace {

using Samples = std::vector<std::int16_t>;

// Where one beep's tone ends and its silence begins, at a sample rate.
struct BurstCase {
    int times;
    int sampleRate;
    int beepSamples; // tone and silence: 32 ms
    int toneSamples; // 24 ms
};

// Worked out by hand from 24 ms of tone and 8 ms of silence per beep.
constexpr BurstCase kBursts[] = {
    {1, 44100, 1411, 1058},
    {3, 44100, 1411, 1058},
    {30, 44100, 1411, 1058},
    {3, 48000, 1536, 1152},
    {30, 48000, 1536, 1152},
    {30, 8000, 256, 192},
};

class BurstShape : public testing::TestWithParam<BurstCase> { };

// A burst of n beeps is n times one beep's tone and silence, nothing more.
TEST_P(BurstShape, lastsTimesBeepsOfToneAndSilence)
{
    const BurstCase c = GetParam();
    const BeepTone tone;
    const Samples burst = tone.burst(c.times, c.sampleRate);
    ASSERT_EQ(burst.size(), std::size_t(c.times) * std::size_t(c.beepSamples));
    EXPECT_EQ(tone.toneSamples(c.sampleRate), c.toneSamples);
    // 30 beeps fit in under a second, 3 in about a tenth.
    EXPECT_LT(burst.size(), std::size_t(c.sampleRate));
}

// Every beep sounds for its tone and is silent for its gap, so beeps sounded
// back to back are heard one by one.
TEST_P(BurstShape, eachBeepIsToneThenSilence)
{
    const BurstCase c = GetParam();
    const BeepTone tone;
    const Samples burst = tone.burst(c.times, c.sampleRate);
    const int fade = tone.fadeSamples(c.sampleRate);
    for (int b = 0; b < c.times; ++b) {
        const auto beep = burst.begin() + std::ptrdiff_t(b) * c.beepSamples;
        // Past the fade-in the tone is loud...
        const auto loudest = std::max_element(beep + fade, beep + c.toneSamples - fade,
                                              [](auto x, auto y) { return std::abs(x) < std::abs(y); });
        EXPECT_GE(std::abs(*loudest), tone.peak * 95 / 100) << "beep " << b;
        // ...and the gap is silence.
        EXPECT_TRUE(std::all_of(beep + c.toneSamples, beep + c.beepSamples, [](auto s) { return s == 0; }))
            << "beep " << b;
    }
}

// Samples never pass the tone's peak, well inside the 16-bit range.
TEST_P(BurstShape, staysWithinThePeak)
{
    const BurstCase c = GetParam();
    const BeepTone tone;
    for (std::int16_t s : tone.burst(c.times, c.sampleRate))
        ASSERT_LE(std::abs(int(s)), int(tone.peak));
    EXPECT_LT(tone.peak, 32767);
}

// The tone starts and ends at rest and no step between neighbouring samples is
// steeper than the sine itself: no click where tone meets silence.
TEST_P(BurstShape, hasNoClickAtAnyEdge)
{
    const BurstCase c = GetParam();
    const BeepTone tone;
    const Samples burst = tone.burst(c.times, c.sampleRate);
    const double steepest = tone.peak * 2 * std::numbers::pi * tone.frequencyHz / c.sampleRate + 1;
    for (std::size_t i = 1; i < burst.size(); ++i)
        ASSERT_LE(std::abs(burst[i] - burst[i - 1]), steepest) << "at sample " << i;
    for (int b = 0; b < c.times; ++b) {
        const std::size_t start = std::size_t(b) * std::size_t(c.beepSamples);
        EXPECT_EQ(burst[start], 0);
        EXPECT_LE(std::abs(burst[start + std::size_t(c.toneSamples) - 1]), steepest / 50);
    }
}

INSTANTIATE_TEST_SUITE_P(Bursts, BurstShape, testing::ValuesIn(kBursts), [](const auto &info) {
    return std::to_string(info.param.times) + "BeepsAt" + std::to_string(info.param.sampleRate);
});

// The tone is a pitch the ear takes as a beep: its zero crossings match its
// frequency at any sample rate.
TEST(BeepTone, soundsAtItsFrequency)
{
    const BeepTone tone;
    for (int rate : {8000, 44100, 48000}) {
        const Samples beep = tone.burst(1, rate);
        int crossings = 0;
        for (int i = 1; i < tone.toneSamples(rate); ++i)
            crossings += (beep[i - 1] < 0) != (beep[i] < 0);
        const int expected = 2 * tone.frequencyHz * tone.toneMs / 1000;
        EXPECT_NEAR(crossings, expected, 2) << rate << " Hz";
    }
}

// No beeps, no sound.
TEST(BeepTone, noBeepsMakeNoSamples)
{
    const BeepTone tone;
    EXPECT_TRUE(tone.burst(0, 44100).empty());
    EXPECT_TRUE(tone.burst(-3, 44100).empty());
}

constexpr int kRate = 44100;

Samples drain(BeepQueue &queue, std::size_t total, std::size_t chunk)
{
    Samples out;
    while (out.size() < total) {
        Samples part(std::min(chunk, total - out.size()), 1);
        queue.take(part);
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

Samples withSilence(Samples s, std::size_t silence)
{
    s.resize(s.size() + silence, 0);
    return s;
}

// Taken in any chunk sizes, the queue yields the burst sample for sample, then
// silence for as long as it is asked.
TEST(BeepQueue, yieldsTheBurstThenSilenceWhateverTheChunks)
{
    const BeepTone tone;
    for (int times : {1, 3, 30}) {
        const Samples burst = tone.burst(times, kRate);
        for (std::size_t chunk : {std::size_t(1), std::size_t(7), std::size_t(441), std::size_t(1411),
                                  std::size_t(5000), burst.size() + 100}) {
            BeepQueue queue(tone.burst(1, kRate));
            queue.start(times);
            EXPECT_EQ(queue.queued(), burst.size());
            EXPECT_EQ(drain(queue, burst.size() + 3000, chunk), withSilence(burst, 3000))
                << times << " beeps in chunks of " << chunk;
            EXPECT_EQ(queue.queued(), 0u);
        }
    }
}

// A burst that starts while another sounds drops the unplayed rest of the old
// one and starts from its own first beep.
TEST(BeepQueue, aNewBurstReplacesTheRestOfTheOld)
{
    const BeepTone tone;
    struct Case {
        int first;
        std::size_t playedOfFirst;
        int second;
    };
    for (const Case c : {Case{30, 1000, 3}, Case{30, 1411 * 29 + 5, 30}, Case{3, 10, 30}, Case{3, 2000, 0}}) {
        BeepQueue queue(tone.burst(1, kRate));
        queue.start(c.first);
        drain(queue, c.playedOfFirst, 441);
        queue.start(c.second);
        const Samples second = tone.burst(c.second, kRate);
        EXPECT_EQ(queue.queued(), second.size());
        EXPECT_EQ(drain(queue, second.size() + 2000, 441), withSilence(second, 2000))
            << c.first << " then " << c.second << " after " << c.playedOfFirst;
    }
}

// Starts a private PulseAudio with a null sink in a temporary directory and
// points this process's sound output at it.
class WithSoundServer : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new QTemporaryDir;
        const QString socket = dir_->filePath("native");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", dir_->path());
        env.insert("XDG_RUNTIME_DIR", dir_->path());
        env.insert("PULSE_RUNTIME_PATH", dir_->filePath("pulse"));
        server_ = new QProcess;
        server_->setProcessEnvironment(env);
        server_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server_->start("pulseaudio",
                       {"-n", "--daemonize=no", "--exit-idle-time=-1", "--system=false", "--log-level=error",
                        "-F", "/dev/null", "--load=module-null-sink sink_name=null",
                        "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket});
        server_->waitForStarted();
        ready_ = QTest::qWaitFor([&] { return QFile::exists(socket) || server_->state() == QProcess::NotRunning; },
                                 10000)
                 && server_->state() == QProcess::Running;
        qputenv("PULSE_SERVER", ("unix:" + socket).toUtf8());
        qputenv("PULSE_COOKIE", dir_->filePath("cookie").toUtf8());
    }

    static void TearDownTestSuite()
    {
        server_->terminate();
        server_->waitForFinished();
        delete server_;
        delete dir_;
    }

    void SetUp() override
    {
        ASSERT_TRUE(ready_) << "pulseaudio did not start";
    }

    static inline QTemporaryDir *dir_ = nullptr;
    static inline QProcess *server_ = nullptr;
    static inline bool ready_ = false;
};

// A burst returns before any of it reaches the sound output; the output takes
// it from the event loop afterwards.
TEST_F(WithSoundServer, beepReturnsBeforeTheOutputTakesTheBurst)
{
    AudioSpeaker speaker;
    ASSERT_TRUE(speaker.isOpen());
    speaker.beep(30);
    EXPECT_EQ(speaker.queuedMs(), 30 * 1411 * 1000 / kRate);
    EXPECT_TRUE(QTest::qWaitFor([&] { return speaker.queuedMs() < 30 * 1411 * 1000 / kRate; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return speaker.queuedMs() == 0; }, 5000));
}

// A burst that starts while another plays replaces it instead of waiting
// behind it.
TEST_F(WithSoundServer, aNewBurstReplacesTheOneStillPlaying)
{
    AudioSpeaker speaker;
    ASSERT_TRUE(speaker.isOpen());
    speaker.beep(30);
    ASSERT_TRUE(QTest::qWaitFor([&] { return speaker.queuedMs() < 800; }, 5000));
    speaker.beep(3);
    EXPECT_EQ(speaker.queuedMs(), 3 * 1411 * 1000 / kRate);
}

// With no sound server the speaker stays silent: it opens nothing, beeps
// return, and it says so in at most one line.
TEST(AudioSpeakerDeathTest, withoutASoundServerPlaysOnSilently)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            QTemporaryDir runtime;
            qputenv("PULSE_SERVER", "unix:/nonexistent/parry-no-sound-server");
            qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
            const bool silent = [] {
                AudioSpeaker speaker;
                speaker.beep(30);
                speaker.beep(3);
                return !speaker.isOpen() && speaker.queuedMs() == 0;
            }();
            runtime.remove();
            std::exit(silent ? 0 : 2);
        },
        testing::ExitedWithCode(0),
        testing::Truly([](const std::string &err) { return std::count(err.begin(), err.end(), '\n') <= 1; }));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
