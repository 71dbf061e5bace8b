#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/audio_speaker.h"
#include "support/deaf_listener.h"
#include "support/recording.h"
#include "support/sound_servers.h"
#include "support/speaker_output.h"

// The speaker without a sound server, or losing it, or closing mid-burst:
// the game plays on, and stderr holds the speaker's one line or nothing. Each
// runs in a child process of its own, whose stderr the test reads.

namespace {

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
