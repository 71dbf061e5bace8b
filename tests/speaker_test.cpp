#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/audio_speaker.h"
#include "game/beep_tone.h"
#include "support/recording.h"
#include "support/sink_inputs.h"
#include "support/socket_diagnostics.h"
#include "support/sound_servers.h"
#include "support/speaker_output.h"

// The real speaker against a PulseAudio or a PipeWire each test starts
// itself, heard through a recording of the server's null sink.

namespace {

using Samples = std::vector<std::int16_t>;
using Clock = std::chrono::steady_clock;

// What only PulseAudio allows: a server stopped and counted at its socket,
// bursts compared sample for sample (PipeWire's graph resamples them to its
// own rate), and a burst left to play out after the game has closed.
class WithSoundServer : public testing::Test {
protected:
    static void SetUpTestSuite() { server_ = std::make_unique<PulseAudioServer>(); }
    static void TearDownTestSuite() { server_.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(server_->ready()) << "pulseaudio did not start";
        ASSERT_TRUE(recording_.started()) << "the null sink's monitor records nothing";
    }

    static inline std::unique_ptr<PulseAudioServer> server_;
    Recording recording_;
};

// What must hold on either server, each played the speaker's way there.
enum class Server { PulseAudio, PipeWire };

class OnEachServer : public testing::TestWithParam<Server> {
protected:
    void SetUp() override
    {
        if (GetParam() == Server::PulseAudio)
            ASSERT_TRUE(pulseAudio_.emplace().ready()) << "pulseaudio did not start";
        else
            ASSERT_TRUE(pipeWire_.emplace().ready()) << "pipewire did not start";
        ASSERT_TRUE(recording_.emplace().started()) << "the null sink's monitor records nothing";
    }

    std::optional<PulseAudioServer> pulseAudio_;
    std::optional<PipeWireServer> pipeWire_;
    std::optional<Recording> recording_; // of the server's sink: made after it, gone before it
};

INSTANTIATE_TEST_SUITE_P(Servers, OnEachServer, testing::Values(Server::PulseAudio, Server::PipeWire),
                         [](const auto &info) { return info.param == Server::PulseAudio ? "pulseAudio" : "pipeWire"; });

// The server plays each burst as the tone itself, sample for sample, whether
// it is the first of its length or one the server already holds.
TEST_F(WithSoundServer, playsEachBurstAsTheTone)
{
    AudioSpeaker speaker;
    ASSERT_TRUE(becomes(speaker, AudioSpeaker::Output::Ready));
    // Where a beep's tone first reaches the loudness that marks it heard.
    const Samples beep = BeepTone{}.burst(1, kRate);
    const std::size_t firstLoud =
        std::size_t(std::find_if(beep.begin(), beep.end(), [](auto s) { return std::abs(int(s)) >= 3000; })
                    - beep.begin());
    std::size_t heard = 0;
    for (int times : {3, 30, 3}) {
        SCOPED_TRACE(testing::Message() << times << " beeps after " << heard);
        speaker.beep(times);
        const Take take = recording_.waitFor([&](const Take &t) { return t.settled(heard + std::size_t(times)); });
        ASSERT_EQ(take.beeps.size(), heard + std::size_t(times));
        expectOneBurstAtTheEnd(take, std::size_t(times));
        // From its second beep on, where the recording holds it whole.
        const Samples burst = BeepTone{}.burst(times, kRate);
        const std::size_t start = take.beeps[heard + 1].start - firstLoud;
        ASSERT_LE(start + burst.size() - kBeepSamples, take.samples.size());
        int worst = 0;
        for (std::size_t i = kBeepSamples; i < burst.size(); ++i)
            worst = std::max(worst, std::abs(take.samples[start + i - kBeepSamples] - burst[i]));
        EXPECT_LE(worst, 2) << "the recorded burst differs from the tone";
        heard = take.beeps.size();
    }
}

// Start-up does not wait for the server, nor does a burst: both return while
// the server hangs. The burst waits for the server and sounds whole once it
// answers.
TEST_F(WithSoundServer, neitherStartUpNorABurstWaitsForTheServer)
{
    server_->freeze();
    AudioSpeaker speaker;
    speaker.beep(30);
    speaker.beep(3);
    EXPECT_EQ(speaker.output(), AudioSpeaker::Output::Connecting);
    server_->resume();
    ASSERT_TRUE(becomes(speaker, AudioSpeaker::Output::Ready));
    const Take take = recording_.waitFor([](const Take &t) { return t.settled(3); });
    ASSERT_EQ(take.beeps.size(), 3u) << "the burst replaced before the server answered was heard";
    expectOneBurstAtTheEnd(take, 3);
}

// What the game asks of its speaker on its own thread, which must never wait
// for the sound server: start-up, a burst, and closing in the middle of a
// burst or just after one replaced another (the close then waits out a
// quarter of a second of its own, never the server).
enum class Call { StartUp, Burst, CloseMidBurst, CloseAfterReplacing };

class SpeakerCall : public WithSoundServer, public testing::WithParamInterface<Call> { };

// Each call returns while the server is stopped (SIGSTOP), answering
// nothing. The call runs on a thread of its own; the test waits for it to
// return while the server stays stopped, up to a limit that only keeps a
// call that waits for the server from hanging the test.
TEST_P(SpeakerCall, returnsWhileTheServerHangs)
{
    const Call call = GetParam();
    std::unique_ptr<AudioSpeaker> speaker;
    if (call != Call::StartUp) {
        speaker = std::make_unique<AudioSpeaker>();
        ASSERT_TRUE(becomes(*speaker, AudioSpeaker::Output::Ready));
        // The server holds both bursts from here on.
        speaker->beep(3);
        ASSERT_TRUE(recording_.waitFor([](const Take &t) { return t.settled(3); }).settled(3));
        speaker->beep(30);
        ASSERT_TRUE(recording_.waitFor([](const Take &t) { return t.settled(33); }).settled(33));
    }
    if (call == Call::CloseMidBurst || call == Call::CloseAfterReplacing) {
        speaker->beep(30);
        ASSERT_GE(recording_.waitFor([](const Take &t) { return t.beeps.size() >= 35; }).beeps.size(), 35u);
        if (call == Call::CloseAfterReplacing)
            speaker->beep(3); // ends the burst still sounding
    }
    server_->freeze();
    auto done = std::async(std::launch::async, [&] {
        switch (call) {
        case Call::StartUp: speaker = std::make_unique<AudioSpeaker>(); break;
        case Call::Burst: speaker->beep(30); break;
        case Call::CloseMidBurst:
        case Call::CloseAfterReplacing: speaker.reset(); break;
        }
    });
    const bool returned = done.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    server_->resume();
    done.wait();
    EXPECT_TRUE(returned) << "the call waited for the stopped server";
    // A speaker made or used while the server hung plays once it answers.
    if (speaker) {
        ASSERT_TRUE(becomes(*speaker, AudioSpeaker::Output::Ready));
        // The burst asked for while the server hung plays out whole first:
        // counted while it sounds, a beep cut short by the next burst would
        // run into that burst's first beep and be heard as one.
        const std::size_t asked = call == Call::Burst ? 33 + 30 : 0;
        const std::size_t before =
            recording_.waitFor([&](const Take &t) { return t.settled(asked); }).beeps.size();
        EXPECT_GE(before, asked) << "the burst asked for while the server hung was not heard once it answered";
        speaker->beep(3);
        const Take take = recording_.waitFor([&](const Take &t) { return t.beeps.size() >= before + 3; });
        EXPECT_GE(take.beeps.size(), before + 3) << "the speaker did not play once the server answered";
    }
}

INSTANTIATE_TEST_SUITE_P(Calls, SpeakerCall,
                         testing::Values(Call::StartUp, Call::Burst, Call::CloseMidBurst, Call::CloseAfterReplacing),
                         [](const auto &info) {
                             switch (info.param) {
                             case Call::StartUp: return "startUp";
                             case Call::Burst: return "burst";
                             case Call::CloseMidBurst: return "closeMidBurst";
                             case Call::CloseAfterReplacing: return "closeAfterReplacing";
                             }
                             return "";
                         });

// A burst long enough that it cannot end by itself before a test, however
// busy the machine, replaces it: about ten seconds.
constexpr int kLongBurst = 300;

// A burst that starts while another plays replaces it instead of waiting
// behind it or sounding over it: the rest of the old burst is never heard,
// all of the new one is. The old burst can have played at most as many beeps
// as fit into the time until the new one, plus what the server holds ahead.
TEST_P(OnEachServer, aNewBurstReplacesTheOneStillPlaying)
{
    AudioSpeaker speaker;
    ASSERT_TRUE(becomes(speaker, AudioSpeaker::Output::Ready));
    for (int second : {3, 30}) {
        SCOPED_TRACE(testing::Message() << kLongBurst << " beeps, then " << second);
        const std::size_t before = recording_->take().beeps.size();
        const auto asked = Clock::now();
        speaker.beep(kLongBurst);
        ASSERT_GE(recording_->waitFor([&](const Take &t) { return t.beeps.size() >= before + 2; }).beeps.size(),
                  before + 2)
            << "the first burst was not heard";
        const auto replaced = Clock::now();
        speaker.beep(second);
        const auto betweenMs = std::chrono::duration_cast<std::chrono::milliseconds>(replaced - asked).count();
        // Two beeps of the old burst were heard; the second may run into the
        // first of the new.
        const Take take = recording_->waitFor([&](const Take &t) { return t.settled(before + 1 + std::size_t(second)); });
        ASSERT_TRUE(take.settled(before + 1 + std::size_t(second))) << "the new burst was not heard to its end";
        const std::size_t old = take.beeps.size() - before - std::size_t(second);
        EXPECT_GE(old, 1u);
        EXPECT_LE(old, std::size_t(betweenMs / 32 + 6)) << "the old burst played on, " << betweenMs << " ms apart";
        expectOneBurstAtTheEnd(take, std::size_t(second));
    }
}

// Two bursts within one round trip, as after a stall with presses queued:
// the second replaces the first before the server has said which playback
// the first is. The server, stopped, takes both plays; let go, it starts
// both and answers; the first is ended on its answer, the second plays on.
// Both last many seconds, so neither can end by itself meanwhile.
TEST_F(WithSoundServer, aBurstReplacesOneWhosePlayTheServerHasNotAnswered)
{
    constexpr int kFirst = 600, kSecond = 601;
    const std::string second = "parry-beeps-601";
    // Without shared memory the speaker's messages go through the socket,
    // where the kernel counts them; with it they take a ring buffer.
    QTemporaryDir config;
    {
        std::ofstream conf(config.filePath("client.conf").toStdString());
        conf << "enable-shm = no\n";
    }
    qputenv("PULSE_CLIENTCONFIG", config.filePath("client.conf").toUtf8());
    AudioSpeaker speaker;
    ASSERT_TRUE(becomes(speaker, AudioSpeaker::Output::Ready));
    qunsetenv("PULSE_CLIENTCONFIG");
    // The server holds both bursts first: a play is then one short message.
    for (int times : {kFirst, kSecond, 3}) {
        const std::size_t before = recording_.take().beeps.size();
        speaker.beep(times);
        ASSERT_GE(recording_.waitFor([&](const Take &t) { return t.beeps.size() >= before + 2; }).beeps.size(),
                  before + 2)
            << times << " beeps were not heard";
    }
    ASSERT_TRUE(recording_.waitFor([](const Take &t) { return t.settled(1); }).settled(1));

    server_->freeze();
    const auto unread = [&] { return unreadByServer(server_->socketPath()); };
    const auto queued = unread();
    ASSERT_TRUE(queued) << "the kernel did not say what the server has not read";
    speaker.beep(kFirst);
    std::optional<std::uint64_t> now;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (now = unread()) && *now > *queued; }, 20000))
        << "the first play never reached the server";
    const std::uint64_t afterFirst = *now;
    speaker.beep(kSecond);
    ASSERT_TRUE(QTest::qWaitFor([&] { return (now = unread()) && *now > afterFirst; }, 20000))
        << "the second play never reached the server";
    server_->resume();

    std::vector<std::string> names;
    [[maybe_unused]] const bool alone =
        QTest::qWaitFor([&] { return (names = playing()) == std::vector<std::string>{second}; }, 8000);
    EXPECT_EQ(names, std::vector<std::string>{second}) << "not the second burst alone playing";
    // Ends the long burst for the tests that follow.
    speaker.beep(3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return playing().empty(); }, 20000));
}

// The sound thread's wakes, from the kernel's count of its sleeps.
long soundThreadWakes()
{
    long wakes = -1;
    const QDir tasks("/proc/self/task");
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        std::ifstream comm(tasks.filePath(task + "/comm").toStdString());
        std::string name;
        std::getline(comm, name);
        if (name != "parry-sound")
            continue;
        std::ifstream status(tasks.filePath(task + "/status").toStdString());
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("voluntary_ctxt_switches:"))
                wakes = std::stol(line.substr(line.find(':') + 1));
    }
    return wakes;
}

// Nothing in the game wakes while a burst plays, nor between bursts: the
// sound thread wakes to hand the burst over and hear that it started (and, on
// PipeWire, that it has played out), a few times in all, however long the
// burst lasts. The bound leaves room for a busy machine; a wake for every
// request or every quantum of the server's would be dozens in one burst.
TEST_P(OnEachServer, sleepsWhileABurstPlays)
{
    AudioSpeaker speaker;
    ASSERT_TRUE(becomes(speaker, AudioSpeaker::Output::Ready));
    speaker.beep(30); // the first burst of its length: the server, or the speaker, keeps it from now on
    recording_->waitFor([](const Take &t) { return t.settled(30); });
    const long before = soundThreadWakes();
    ASSERT_GE(before, 0) << "no thread named parry-sound";
    speaker.beep(30);
    const Take take = recording_->waitFor([](const Take &t) { return t.settled(60, 500); });
    ASSERT_EQ(take.beeps.size(), 60u);
    const long wakes = soundThreadWakes() - before;
    EXPECT_LE(wakes, 16) << "the sound thread woke " << wakes << " times for one burst";
}

// On PipeWire the speaker plays through a stream of its own. Between bursts
// it is corked: out of the graph, fed nothing, so the device may suspend, and
// the server is no busier than with a silent client.
class OnPipeWire : public OnEachServer { };

INSTANTIATE_TEST_SUITE_P(Servers, OnPipeWire, testing::Values(Server::PipeWire),
                         [](const auto &) { return "pipeWire"; });

TEST_P(OnPipeWire, corksItsStreamWhileNoBurstSounds)
{
    AudioSpeaker speaker;
    ASSERT_TRUE(becomes(speaker, AudioSpeaker::Output::Ready));
    // The game's stream, once the server lists it; unset while it does not.
    const auto beeps = [] {
        std::optional<SinkInput> found;
        for (const SinkInput &input : sinkInputs().value_or(std::vector<SinkInput>{}))
            if (input.name == "Beeps")
                found = input;
        return found;
    };
    std::optional<SinkInput> stream;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (stream = beeps()).has_value(); }, 20000)) << "no stream named Beeps";
    EXPECT_TRUE(stream->corked) << "uncorked before any burst";
    speaker.beep(30);
    ASSERT_TRUE(recording_->waitFor([](const Take &t) { return t.settled(30); }).settled(30));
    EXPECT_TRUE(QTest::qWaitFor([&] { return (stream = beeps()) && stream->corked; }, 10000))
        << "still uncorked after the burst played out";
}

// A burst's end seldom fills the graph's last cycle, and the server reads
// that cycle whole. The next burst starts where the server reads, so none of
// it is skipped: on the graph the tests hold at 1024 frames a cycle, the
// later bursts of this run start partway into a cycle, and their first beeps
// are heard whole as well. (PulseAudio is left out: it rewrites
// what its null sink has mixed ahead.) A run with holes in it is played
// again by a new speaker, whose stream starts at 0 as the first did.
TEST_P(OnPipeWire, playsEachBurstWholeFromItsFirstBeep)
{
    for (int run = 0; run < 3; ++run) {
        AudioSpeaker speaker;
        ASSERT_TRUE(becomes(speaker, AudioSpeaker::Output::Ready));
        std::size_t heard = recording_->take().beeps.size();
        bool holes = false;
        for (int times : {30, 3, 3, 30, 3}) {
            SCOPED_TRACE(testing::Message() << "run " << run << ": " << times << " beeps after " << heard);
            speaker.beep(times);
            const Take take =
                recording_->waitFor([&](const Take &t) { return t.settled(heard + std::size_t(times)); });
            if ((holes = holed(take, heard)))
                break;
            ASSERT_EQ(take.beeps.size(), heard + std::size_t(times));
            EXPECT_TRUE(whole(take.beeps[heard])) << "its first beep loud for " << take.beeps[heard].length
                                                  << " samples";
            expectOneBurstAtTheEnd(take, std::size_t(times));
            heard = take.beeps.size();
        }
        if (!holes)
            return;
        std::cout << "run " << run << " had holes in it; again\n";
    }
    FAIL() << "three runs had holes in them";
}

} // namespace
