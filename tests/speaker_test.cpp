#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <numbers>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop/audio_speaker.h"
#include "game/beep_tone.h"

namespace {

using Samples = std::vector<std::int16_t>;
using Clock = std::chrono::steady_clock;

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
constexpr std::size_t kBeepSamples = 1411; // 32 ms at 44100 Hz

// A private PulseAudio with a null sink in a temporary directory; this
// process's speakers, and every program it starts, reach it alone.
class PulseAudioServer {
public:
    PulseAudioServer()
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
                       "/dev/null", "--load=module-null-sink sink_name=null rate=44100 channels=1",
                       "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket});
        server_.waitForStarted();
        ready_ = QTest::qWaitFor([&] { return QFile::exists(socket) || server_.state() == QProcess::NotRunning; },
                                 10000)
                 && server_.state() == QProcess::Running;
        qputenv("PULSE_SERVER", ("unix:" + socket).toUtf8());
        qputenv("PULSE_COOKIE", dir_.filePath("cookie").toUtf8());
    }

    ~PulseAudioServer()
    {
        resume();
        server_.terminate();
        server_.waitForFinished();
    }

    bool ready() const { return ready_; }
    std::string socketPath() const { return dir_.filePath("native").toStdString(); }
    void kill()
    {
        server_.kill();
        server_.waitForFinished();
    }
    // A server that hangs: it takes connections but answers nothing.
    void freeze() const { ::kill(pid_t(server_.processId()), SIGSTOP); }
    void resume() const
    {
        if (server_.state() == QProcess::Running)
            ::kill(pid_t(server_.processId()), SIGCONT);
    }

private:
    QTemporaryDir dir_;
    QProcess server_;
    bool ready_ = false;
};

// A private PipeWire with WirePlumber and its pulse service, as desktops run
// them, and a null sink: started by the end-to-end tests' own helper, which
// stops them all once its input closes. Its graph runs no faster than 21 ms
// a cycle, as the helper explains.
class PipeWireServer {
public:
    PipeWireServer()
    {
        helper_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        helper_.start("bash", {"-c",
                               R"(source "$0/lib.sh" && source "$0/sound_server.sh" \
                                  && e2e_start_sound_server pipewire && e2e_hold_pipewire_quantum && echo "$PULSE_SERVER" && read -r)",
                               PARRY_E2E_DIR});
        if (!helper_.waitForStarted())
            return;
        // The helper gives its address once the null sink is the default.
        const bool answered =
            QTest::qWaitFor([&] { return helper_.canReadLine() || helper_.state() == QProcess::NotRunning; }, 30000);
        const QByteArray server = answered ? helper_.readLine().trimmed() : QByteArray();
        ready_ = server.startsWith("unix:") && helper_.state() == QProcess::Running;
        qputenv("PULSE_SERVER", server);
        qunsetenv("PULSE_COOKIE");
    }

    ~PipeWireServer()
    {
        helper_.closeWriteChannel();
        helper_.waitForFinished();
    }

    bool ready() const { return ready_; }

private:
    QProcess helper_;
    bool ready_ = false;
};

// One beep as heard: where its tone starts and how long it is loud, in
// samples at 44100 Hz.
struct Heard {
    std::size_t start;
    std::size_t length;
};

// What a recording holds so far: its beeps, and how many samples of quiet
// follow the last one.
struct Take {
    Samples samples;
    std::vector<Heard> beeps;
    std::size_t quietAtEnd = 0;

    // The beeps heard, and at least `quietMs` of recorded quiet after them:
    // anything the server still had to play would have been recorded.
    bool settled(std::size_t count, int quietMs = 300) const
    {
        return beeps.size() >= count && quietAtEnd >= std::size_t(kRate) * std::size_t(quietMs) / 1000;
    }
};

Take analyse(Samples samples)
{
    constexpr int kLoud = 3000;           // a quarter of the tone's peak
    constexpr std::size_t kCrossing = 88; // 2 ms: far less than a beep's gap
    Take take;
    std::size_t last = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(int(samples[i])) < kLoud)
            continue;
        if (take.beeps.empty() || i - last > kCrossing)
            take.beeps.push_back({i, 0});
        take.beeps.back().length = i - take.beeps.back().start + 1;
        last = i;
    }
    take.quietAtEnd = take.beeps.empty() ? samples.size() : samples.size() - last - 1;
    take.samples = std::move(samples);
    return take;
}

// What the null sink plays, recorded from its monitor as the sound test of the
// whole game does. The recording is read while it grows: a test waits until
// it holds what it needs, never for a fixed time.
class Recording {
public:
    Recording()
    {
        parec_.setStandardOutputFile(file_.filePath("rec.raw"));
        parec_.setStandardErrorFile(QProcess::nullDevice());
        parec_.start("parec", {"--latency-msec=20", "-d", "null.monitor", "--format=s16le", "--rate=44100",
                               "--channels=1", "--raw"});
        parec_.waitForStarted();
        // Recording starts once the monitor delivers.
        started_ = QTest::qWaitFor([&] { return QFileInfo(file_.filePath("rec.raw")).size() > 0; }, 10000);
    }

    ~Recording()
    {
        parec_.terminate();
        parec_.waitForFinished();
    }

    bool started() const { return started_; }

    Take take() const
    {
        QFile raw(file_.filePath("rec.raw"));
        if (!raw.open(QIODevice::ReadOnly))
            return {};
        const QByteArray bytes = raw.readAll();
        Samples samples(std::size_t(bytes.size()) / sizeof(std::int16_t));
        std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(std::int16_t));
        return analyse(std::move(samples));
    }

    // Waits, generously, until the recording holds what `enough` asks.
    Take waitFor(const std::function<bool(const Take &)> &enough, int timeoutMs = 20000) const
    {
        Take latest;
        // On a timeout the take is what there was; the caller's checks tell.
        [[maybe_unused]] const bool enoughInTime =
            QTest::qWaitFor([&] { return enough(latest = take()); }, timeoutMs);
        return latest;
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

// The last `count` beeps of a take are one burst: whole, 32 ms apart. Its
// first beep is left out: the null sink rewrites what it has mixed ahead when
// a burst starts, which its monitor has already recorded, so the first beep
// may be heard cut short, or run into the cut-off beep of a burst it replaced.
void expectOneBurstAtTheEnd(const Take &take, std::size_t count)
{
    ASSERT_GE(take.beeps.size(), count);
    const auto burst = take.beeps.end() - std::ptrdiff_t(count);
    for (auto beep = burst + 1; beep != take.beeps.end(); ++beep) {
        EXPECT_TRUE(whole(*beep)) << "beep " << beep - burst << " loud for " << beep->length << " samples";
        if (beep != burst + 1) {
            EXPECT_NEAR(double(beep->start - (beep - 1)->start), double(kBeepSamples), 45)
                << "beep " << beep - burst;
        }
    }
}

bool becomes(const AudioSpeaker &speaker, AudioSpeaker::Output output)
{
    return QTest::qWaitFor([&] { return speaker.output() == output; }, 20000);
}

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

// Bytes this process has sent the server at `path` that the server has not
// read yet: the receive queues of the server's ends of this process's
// connections, from the kernel (sock_diag). Empty if it cannot be asked.
std::optional<std::uint64_t> unreadByServer(const std::string &path)
{
    std::set<std::uint32_t> ours;
    const QDir fds("/proc/self/fd");
    for (const QFileInfo &fd : fds.entryInfoList(QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = fd.symLinkTarget().section('/', -1);
        if (target.startsWith("socket:["))
            ours.insert(target.mid(8).chopped(1).toUInt());
    }
    const int diag = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (diag < 0)
        return std::nullopt;
    struct {
        nlmsghdr header;
        unix_diag_req request;
    } ask{};
    ask.header.nlmsg_len = sizeof ask;
    ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    ask.request.sdiag_family = AF_UNIX;
    ask.request.udiag_states = ~0u;
    ask.request.udiag_show = UDIAG_SHOW_NAME | UDIAG_SHOW_PEER | UDIAG_SHOW_RQLEN;
    std::optional<std::uint64_t> unread;
    if (send(diag, &ask, sizeof ask, 0) == ssize_t(sizeof ask)) {
        alignas(nlmsghdr) char buffer[32768];
        for (bool done = false; !done;) {
            const ssize_t received = recv(diag, buffer, sizeof buffer, 0);
            if (received <= 0)
                break;
            auto got = std::size_t(received);
            for (auto *header = reinterpret_cast<nlmsghdr *>(buffer); NLMSG_OK(header, got);
                 header = NLMSG_NEXT(header, got)) {
                if (header->nlmsg_type == NLMSG_DONE) {
                    done = true;
                    unread = unread.value_or(0);
                    break;
                }
                if (header->nlmsg_type == NLMSG_ERROR) {
                    done = true;
                    break;
                }
                const auto *socketSeen = static_cast<const unix_diag_msg *>(NLMSG_DATA(header));
                std::string name;
                std::uint32_t peer = 0;
                std::uint64_t queued = 0;
                int length = int(header->nlmsg_len - NLMSG_LENGTH(sizeof *socketSeen));
                for (auto *attribute = reinterpret_cast<rtattr *>(const_cast<unix_diag_msg *>(socketSeen) + 1);
                     RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) {
                    if (attribute->rta_type == UNIX_DIAG_NAME) // a path ends in its NUL
                        name = std::string(static_cast<const char *>(RTA_DATA(attribute)), RTA_PAYLOAD(attribute))
                                   .c_str();
                    else if (attribute->rta_type == UNIX_DIAG_PEER)
                        std::memcpy(&peer, RTA_DATA(attribute), sizeof peer);
                    else if (attribute->rta_type == UNIX_DIAG_RQLEN)
                        queued = static_cast<const unix_diag_rqlen *>(RTA_DATA(attribute))->udiag_rqueue;
                }
                if (name == path && ours.count(peer))
                    unread = unread.value_or(0) + queued;
            }
        }
    }
    ::close(diag);
    return unread;
}

// What the server plays from, as `pactl list sink-inputs` lists it: each
// input's media name and whether it is corked.
struct SinkInput {
    std::string name;
    bool corked = false;
};

std::optional<std::vector<SinkInput>> sinkInputs()
{
    QProcess pactl;
    pactl.start("pactl", {"list", "sink-inputs"});
    if (!pactl.waitForFinished(20000) || pactl.exitCode() != 0)
        return std::nullopt;
    std::vector<SinkInput> inputs;
    for (const QByteArray &line : pactl.readAllStandardOutput().split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.startsWith("Sink Input #"))
            inputs.emplace_back();
        else if (!inputs.empty() && trimmed.startsWith("Corked: "))
            inputs.back().corked = trimmed.endsWith("yes");
        else if (!inputs.empty() && trimmed.startsWith("media.name = "))
            inputs.back().name = trimmed.mid(13).replace('"', "").toStdString();
    }
    return inputs;
}

// The playbacks the server holds, by sample name.
std::vector<std::string> playing()
{
    const auto inputs = sinkInputs();
    if (!inputs)
        return {"(pactl failed)"};
    std::vector<std::string> names;
    for (const SinkInput &input : *inputs)
        names.push_back(input.name);
    return names;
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
// burst lasts. We count 5 to 8 on an idle machine and up to 11 on a busy
// one; a wake for every request or every quantum of the server's would be
// dozens in one burst.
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

// Quiet after one of a take's beeps, from `from` on, that is longer than a
// beep's own gap (8 ms, heard as 9 or 10) and shorter than the time between
// two blows. PipeWire's graph leaves such a hole where it misses a cycle on a
// busy machine: what follows is late, not lost, and says nothing of the
// speaker, which hands each burst over whole.
bool holed(const Take &take, std::size_t from)
{
    constexpr std::size_t kLongestGap = 617;  // 14 ms
    constexpr std::size_t kBurstsApart = 8820; // 200 ms
    for (std::size_t i = from + 1; i < take.beeps.size(); ++i) {
        const std::size_t quiet = take.beeps[i].start - take.beeps[i - 1].start - take.beeps[i - 1].length;
        if (quiet > kLongestGap && quiet < kBurstsApart)
            return true;
    }
    return false;
}

// A burst's end seldom fills the graph's last cycle, and the server reads
// that cycle whole. The next burst starts where the server reads, so none of
// it is skipped: on the graph the tests hold at 1024 frames a cycle, the
// second 3 of this run starts 505 frames into a cycle of a new stream, and
// its first beep is heard whole as well. (PulseAudio is left out: it rewrites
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

// A socket that takes every connection and closes it at once: something
// listens where the sound server should, but it is none.
class DeafListener {
public:
    explicit DeafListener(const std::string &path)
    {
        fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        if (bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof(address)) < 0 || listen(fd_, 4) < 0)
            return;
        thread_ = std::thread([this] {
            for (int client; (client = accept(fd_, nullptr, nullptr)) >= 0;)
                ::close(client);
        });
    }
    ~DeafListener()
    {
        shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        if (thread_.joinable())
            thread_.join();
    }

private:
    int fd_ = -1;
    std::thread thread_;
};

enum class NoServer { NoSuchSocket, EmptyRuntimeDir, DeafSocket };

class WithoutASoundServerDeathTest : public testing::TestWithParam<NoServer> { };

// With no sound server the speaker stays silent: beeps return, and it says so
// in one line, whatever stands where the server should be. It starts no
// server of its own.
TEST_P(WithoutASoundServerDeathTest, playsOnSilentlySayingSoOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const NoServer where = GetParam();
    EXPECT_EXIT(std::exit([where] {
                    QTemporaryDir runtime;
                    const std::string socket = runtime.filePath("native").toStdString();
                    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
                    qputenv("HOME", runtime.path().toUtf8());
                    if (where == NoServer::EmptyRuntimeDir)
                        qunsetenv("PULSE_SERVER");
                    else
                        qputenv("PULSE_SERVER", ("unix:" + socket).c_str());
                    std::optional<DeafListener> deaf;
                    if (where == NoServer::DeafSocket)
                        deaf.emplace(socket);
                    {
                        AudioSpeaker speaker;
                        speaker.beep(30);
                        if (!becomes(speaker, AudioSpeaker::Output::Silent))
                            return 2;
                        speaker.beep(3);
                    }
                    if (QFile::exists(runtime.filePath("pulse/native")) || QFile::exists(runtime.filePath("pulse/pid")))
                        return 3; // a server was started
                    return 0;
                }()),
        testing::ExitedWithCode(0), testing::Truly([](const std::string &err) {
            return linesOf(err) == std::vector<std::string>{kNoSound};
        }));
}

INSTANTIATE_TEST_SUITE_P(NoServer, WithoutASoundServerDeathTest,
                         testing::Values(NoServer::NoSuchSocket, NoServer::EmptyRuntimeDir, NoServer::DeafSocket),
                         [](const auto &info) {
                             switch (info.param) {
                             case NoServer::NoSuchSocket: return "noSuchSocket";
                             case NoServer::EmptyRuntimeDir: return "emptyRuntimeDir";
                             case NoServer::DeafSocket: return "deafSocket";
                             }
                             return "";
                         });

// The sound server going away in the middle of a burst leaves the game
// silent, with one line on stderr, the speaker's own, and nothing more until
// the speaker is gone.
TEST(AudioSpeakerDeathTest, saysOnceThatTheSoundServerWentAway)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Every helper ends before the exit, or it would hold stderr open.
    EXPECT_EXIT(std::exit([] {
                    PulseAudioServer server;
                    if (!server.ready())
                        return 3;
                    Recording recording;
                    AudioSpeaker speaker;
                    if (!becomes(speaker, AudioSpeaker::Output::Ready))
                        return 4;
                    speaker.beep(30);
                    if (recording.waitFor([](const Take &t) { return !t.beeps.empty(); }).beeps.empty())
                        return 5;
                    server.kill();
                    if (!becomes(speaker, AudioSpeaker::Output::Silent))
                        return 6;
                    speaker.beep(3);
                    speaker.beep(30);
                    return 0;
                }()),
        testing::ExitedWithCode(0), testing::Truly([](const std::string &err) {
            return linesOf(err) == std::vector<std::string>{kSoundLost};
        }));
}

// Closing the game in the middle of a burst returns at once and leaves the
// server to play the burst out, and neither the speaker nor its sound library
// says a word.
TEST(AudioSpeakerDeathTest, closingMidBurstLeavesQuietly)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit([] {
                    PulseAudioServer server;
                    if (!server.ready())
                        return 3;
                    Recording recording;
                    auto speaker = std::make_unique<AudioSpeaker>();
                    if (!becomes(*speaker, AudioSpeaker::Output::Ready))
                        return 4;
                    speaker->beep(30);
                    if (recording.waitFor([](const Take &t) { return t.beeps.size() >= 2; }).beeps.size() < 2)
                        return 5;
                    speaker.reset();
                    if (recording.waitFor([](const Take &t) { return t.settled(30); }).beeps.size() != 30)
                        return 6; // the burst was cut short, or more sounded
                    return 0;
                }()),
                testing::ExitedWithCode(0), testing::Truly([](const std::string &err) { return err.empty(); }));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
