#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <sstream>
#include <string>
#include <thread>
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

// A private PulseAudio with a null sink in a temporary directory; this
// process's sound output, and every program it starts, reach it alone.
class SoundServer {
public:
    SoundServer()
    {
        const QString socket = dir_.filePath("native");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", dir_.path());
        env.insert("XDG_RUNTIME_DIR", dir_.path());
        env.insert("PULSE_RUNTIME_PATH", dir_.filePath("pulse"));
        server_.setProcessEnvironment(env);
        server_.setStandardErrorFile(QProcess::nullDevice());
        server_.start("pulseaudio",
                      {"-n", "--daemonize=no", "--exit-idle-time=-1", "--system=false", "--log-level=error", "-F",
                       "/dev/null", "--load=module-null-sink sink_name=null",
                       "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket});
        server_.waitForStarted();
        ready_ = QTest::qWaitFor([&] { return QFile::exists(socket) || server_.state() == QProcess::NotRunning; },
                                 10000)
                 && server_.state() == QProcess::Running;
        qputenv("PULSE_SERVER", ("unix:" + socket).toUtf8());
        qputenv("PULSE_COOKIE", dir_.filePath("cookie").toUtf8());
    }

    ~SoundServer()
    {
        server_.terminate();
        server_.waitForFinished();
    }

    bool ready() const { return ready_; }
    void kill()
    {
        server_.kill();
        server_.waitForFinished();
    }

private:
    QTemporaryDir dir_;
    QProcess server_;
    bool ready_ = false;
};

// One beep as heard: where its tone starts and how long it is loud, in
// samples at 44100 Hz.
struct Heard {
    std::size_t start;
    std::size_t length;
};

// What the null sink plays, recorded from its monitor as the sound test of the
// whole game does. A short latency keeps the recording close to the wall clock.
class Recording {
public:
    Recording()
    {
        parec_.setStandardOutputFile(file_.filePath("rec.raw"));
        parec_.start("parec", {"--latency-msec=20", "-d", "null.monitor", "--format=s16le", "--rate=44100",
                               "--channels=1", "--raw"});
        parec_.waitForStarted();
        // Recording starts once the monitor delivers.
        started_ = QTest::qWaitFor([&] { return QFileInfo(file_.filePath("rec.raw")).size() > 0; }, 5000);
    }

    ~Recording() { stop(); }

    bool started() const { return started_; }

    // The beeps heard so far: runs of loud samples, across the tone's zero
    // crossings.
    std::vector<Heard> stop()
    {
        if (parec_.state() != QProcess::NotRunning) {
            QTest::qWait(100); // what the server plays now reaches the recording
            parec_.terminate();
            parec_.waitForFinished();
        }
        QFile raw(file_.filePath("rec.raw"));
        raw.open(QIODevice::ReadOnly);
        const QByteArray bytes = raw.readAll();
        Samples samples(std::size_t(bytes.size()) / sizeof(std::int16_t));
        std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(std::int16_t));

        constexpr int kLoud = 3000;          // a quarter of the tone's peak
        constexpr std::size_t kCrossing = 88; // 2 ms: far less than a beep's gap
        std::vector<Heard> heard;
        std::size_t last = 0;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            if (std::abs(int(samples[i])) < kLoud)
                continue;
            if (heard.empty() || i - last > kCrossing)
                heard.push_back({i, 0});
            heard.back().length = i - heard.back().start + 1;
            last = i;
        }
        return heard;
    }

private:
    QTemporaryDir file_;
    QProcess parec_;
    bool started_ = false;
};

// A beep heard whole: its 24 ms tone is loud for at least 20 ms.
bool whole(const Heard &beep)
{
    return beep.length >= 882 && beep.length <= 1100;
}

class WithSoundServer : public testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new SoundServer; }
    static void TearDownTestSuite() { delete server_; }

    void SetUp() override { ASSERT_TRUE(server_->ready()) << "pulseaudio did not start"; }

    // Waits until the speaker has opened its output and has nothing to play.
    static bool settles(const AudioSpeaker &speaker)
    {
        return QTest::qWaitFor(
            [&] { return speaker.output() == AudioSpeaker::Output::Idle && speaker.queuedMs() == 0; }, 10000);
    }

    static inline SoundServer *server_ = nullptr;
};

constexpr int kThreeBeepsMs = 3 * 1411 * 1000 / kRate;
constexpr int kThirtyBeepsMs = 30 * 1411 * 1000 / kRate;

// A burst returns before any of it reaches the sound output; the output takes
// it from the event loop afterwards.
TEST_F(WithSoundServer, beepReturnsBeforeTheOutputTakesTheBurst)
{
    AudioSpeaker speaker;
    ASSERT_TRUE(settles(speaker));
    speaker.beep(30);
    EXPECT_EQ(speaker.queuedMs(), kThirtyBeepsMs);
    EXPECT_EQ(speaker.output(), AudioSpeaker::Output::Idle);
    EXPECT_TRUE(QTest::qWaitFor([&] { return speaker.queuedMs() == 0; }, 5000));
}

// The output opens once the game is under way; a burst that comes before is
// kept and heard whole once it opens.
TEST_F(WithSoundServer, aBurstBeforeTheOutputOpensSoundsOnceItOpens)
{
    Recording recording;
    ASSERT_TRUE(recording.started()) << "the null sink's monitor records nothing";
    AudioSpeaker speaker;
    speaker.beep(3);
    EXPECT_EQ(speaker.output(), AudioSpeaker::Output::Opening);
    EXPECT_EQ(speaker.queuedMs(), kThreeBeepsMs);
    ASSERT_TRUE(settles(speaker));
    const std::vector<Heard> heard = recording.stop();
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_TRUE(std::all_of(heard.begin(), heard.end(), whole));
}

// Once a burst has played the output pauses, and the next burst wakes it:
// both are heard whole, the second no less than the first.
TEST_F(WithSoundServer, pausesAfterABurstAndWakesForTheNext)
{
    Recording recording;
    ASSERT_TRUE(recording.started()) << "the null sink's monitor records nothing";
    AudioSpeaker speaker;
    ASSERT_TRUE(settles(speaker));
    for (int burst = 0; burst < 2; ++burst) {
        speaker.beep(3);
        ASSERT_TRUE(QTest::qWaitFor([&] { return speaker.output() == AudioSpeaker::Output::Playing; }, 5000))
            << "burst " << burst;
        ASSERT_TRUE(settles(speaker)) << "burst " << burst;
    }
    const std::vector<Heard> heard = recording.stop();
    ASSERT_EQ(heard.size(), 6u);
    EXPECT_TRUE(std::all_of(heard.begin(), heard.end(), whole));
    // Beeps of a burst follow each other 32 ms apart; the bursts are apart.
    for (std::size_t i : {1u, 2u, 4u, 5u})
        EXPECT_NEAR(double(heard[i].start - heard[i - 1].start), 1411, 45) << "beep " << i;
    EXPECT_GT(heard[3].start - heard[2].start, 4410u);
}

// A burst that starts while another plays replaces it instead of waiting
// behind it: the rest of the old burst is never heard, all of the new one is.
TEST_F(WithSoundServer, aNewBurstReplacesTheOneStillPlaying)
{
    Recording recording;
    ASSERT_TRUE(recording.started()) << "the null sink's monitor records nothing";
    AudioSpeaker speaker;
    ASSERT_TRUE(settles(speaker));
    speaker.beep(30);
    QTest::qWait(200); // a few beeps of the old burst sound meanwhile
    ASSERT_EQ(speaker.output(), AudioSpeaker::Output::Playing);
    speaker.beep(30);
    EXPECT_EQ(speaker.queuedMs(), kThirtyBeepsMs);
    ASSERT_TRUE(settles(speaker));
    const std::vector<Heard> heard = recording.stop();
    ASSERT_GT(heard.size(), 30u);
    EXPECT_LT(heard.size(), 30u + 20u) << "the old burst played on";
    const auto burst = heard.end() - 30;
    EXPECT_TRUE(std::all_of(burst, heard.end(), whole));
    for (auto beep = burst + 1; beep != heard.end(); ++beep)
        EXPECT_NEAR(double(beep->start - (beep - 1)->start), 1411, 45) << "beep " << beep - burst;
}

std::vector<std::string> linesOf(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

constexpr char kNoSound[] = "parry: no sound output; the game plays on silently";
constexpr char kSoundLost[] = "parry: the sound output stopped; the game plays on silently";

// With no sound server the speaker stays silent: it opens nothing, beeps
// return, and it says so in one line.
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
                if (!QTest::qWaitFor([&] { return speaker.output() == AudioSpeaker::Output::Silent; }, 10000))
                    return false;
                speaker.beep(3);
                return speaker.queuedMs() == 0;
            }();
            runtime.remove();
            std::exit(silent ? 0 : 2);
        },
        testing::ExitedWithCode(0), testing::Truly([](const std::string &err) {
            return linesOf(err) == std::vector<std::string>{kNoSound};
        }));
}

Q_LOGGING_CATEGORY(lcPulseOutput, "qt.multimedia.pulseaudio.output")
Q_LOGGING_CATEGORY(lcGame, "parry.test")

// While a speaker lives, the sound backend's own words about its server stay
// off stderr, from any thread, plain or categorized; every other message
// still shows, and once the speaker is gone the backend's words show again.
TEST(AudioSpeakerDeathTest, keepsOnlyTheSoundBackendsOwnWordsOffStderr)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            QTemporaryDir runtime;
            qputenv("PULSE_SERVER", "unix:/nonexistent/parry-no-sound-server");
            qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
            {
                AudioSpeaker speaker;
                if (!QTest::qWaitFor([&] { return speaker.output() == AudioSpeaker::Output::Silent; }, 10000))
                    std::exit(2);
                qWarning("PulseAudioService: pa_context_connect() failed");
                qCritical() << QString("PulseAudioService: Connection failure: Connection refused");
                std::thread([] { qWarning() << QString("Stream error: Connection terminated"); }).join();
                qCWarning(lcPulseOutput) << "pa_stream_begin_write error: Bad state";
                qWarning("parry-test: an unrelated warning");
                qCWarning(lcGame) << "Stream error: in a category of its own";
                qWarning("parry-test: PulseAudioService: quoted further on");
            }
            qWarning("PulseAudioService: with no speaker left");
            runtime.remove();
            std::exit(0);
        },
        testing::ExitedWithCode(0), testing::Truly([](const std::string &err) {
            return linesOf(err) == std::vector<std::string>{kNoSound, "parry-test: an unrelated warning",
                                                            "parry.test: Stream error: in a category of its own",
                                                            "parry-test: PulseAudioService: quoted further on",
                                                            "PulseAudioService: with no speaker left"};
        }));
}

// The sound server going away in the middle of a burst leaves the game
// silent, with one line on stderr, the speaker's own.
TEST(AudioSpeakerDeathTest, saysOnceThatTheSoundServerWentAway)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            SoundServer server;
            if (!server.ready())
                std::exit(3);
            AudioSpeaker speaker;
            if (!QTest::qWaitFor([&] { return speaker.output() == AudioSpeaker::Output::Idle; }, 10000))
                std::exit(4);
            speaker.beep(30);
            QTest::qWait(100);
            server.kill();
            const bool silent =
                QTest::qWaitFor([&] { return speaker.output() == AudioSpeaker::Output::Silent; }, 10000);
            speaker.beep(3);
            QTest::qWait(200); // whatever the backend says next
            std::exit(silent && speaker.queuedMs() == 0 ? 0 : 2);
        },
        testing::ExitedWithCode(0), testing::Truly([](const std::string &err) {
            return linesOf(err) == std::vector<std::string>{kSoundLost};
        }));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
