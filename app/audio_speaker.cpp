#include "audio_speaker.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QCoreApplication>
#include <QIODevice>
#include <QMediaDevices>
#include <QTimer>
#include <QtGlobal>

#include <atomic>
#include <string_view>
#include <vector>

#include "beep_queue.h"
#include "beep_tone.h"

namespace {

constexpr int kSampleRate = 44100;
// How much the sound server is asked to hold ahead of what it plays. A
// paused output holds at most this much silence, which plays before the next
// burst once the output resumes.
constexpr int kBufferMs = 60;
// A burst goes to the server whole and is followed by this much silence: the
// output pauses once the server has played the burst and taken some of the
// silence, so it never runs dry before it pauses.
constexpr int kTailMs = 2 * kBufferMs;
// A stream just opened drops the first few milliseconds handed to it.
constexpr int kLeadInMs = 25;
// How often the speaker looks whether the server has taken the burst.
constexpr int kCheckMs = 10;
// When the output opens, counted from the speaker's making.
constexpr int kOpenAfterMs = 500;

constexpr std::size_t samplesFor(int ms)
{
    return std::size_t(kSampleRate) * std::size_t(ms) / 1000;
}

// Qt Multimedia's PulseAudio backend says in words of its own that the sound
// server is missing or gone, from its own thread, and again each time it
// retries (every few seconds for as long as the game runs). The speaker says
// it once in its own words, so it drops those messages, matched by their
// category or, for plain ones, by their known opening words; every other
// message goes on to the handler installed before.
bool fromPulseAudioBackend(const QMessageLogContext &context, const QString &text)
{
    const std::string_view category = context.category ? context.category : "default";
    if (category.starts_with("qt.multimedia.pulseaudio"))
        return true;
    if (category != "default")
        return false;
    QStringView words(text);
    if (words.startsWith(u'"')) // the backend often streams a QString, which QDebug quotes
        words = words.sliced(1);
    for (const char16_t *opening : {u"PulseAudioService:", u"Stream error:", u"Failed to get server information",
                                    u"Failed to get sink information", u"Failed to get source information"}) {
        if (words.startsWith(QStringView(opening)))
            return true;
    }
    return false;
}

// Installed while any speaker lives. The backend's messages come from its own
// thread too, so the handler before stays readable after the filter goes.
class PulseMessageFilter {
public:
    PulseMessageFilter()
    {
        if (users_++ == 0)
            previous_ = qInstallMessageHandler(filter);
    }

    ~PulseMessageFilter()
    {
        if (--users_ > 0)
            return;
        // A handler installed over this one stays; it passes messages on here.
        const QtMessageHandler current = qInstallMessageHandler(previous_);
        if (current != filter)
            qInstallMessageHandler(current);
    }

    PulseMessageFilter(const PulseMessageFilter &) = delete;
    PulseMessageFilter &operator=(const PulseMessageFilter &) = delete;

private:
    static void filter(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        const QtMessageHandler previous = previous_;
        if (!fromPulseAudioBackend(context, text) && previous)
            previous(type, context, text);
    }

    static inline int users_ = 0;
    static inline std::atomic<QtMessageHandler> previous_ = nullptr;
};

} // namespace

// The speaker keeps one stream to the sound server and pauses it between
// bursts: Qt's backend wakes the game every 20 ms while a stream runs, and the
// server's client thread wakes with every block the server takes. A burst is
// handed over whole, so the speaker itself wakes only to pause the stream
// once the burst has played.
struct AudioSpeaker::Impl {
    PulseMessageFilter filter;
    BeepQueue queue{BeepTone{}.burst(1, kSampleRate)};
    Output output = Output::Opening;
    QObject context; // queued calls and timers go with the speaker
    std::unique_ptr<QAudioSink> sink;
    QIODevice *out = nullptr;
    QTimer drain;
    bool playPosted = false;
    std::vector<std::int16_t> samples;

    bool open();
    bool startStream();
    bool alive() const;
    void postPlay();
    void play();
    void checkDrained();
    void lose();
    void close();
};

bool AudioSpeaker::Impl::open()
{
    QAudioFormat format;
    format.setSampleRate(kSampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);

    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull() || !device.isFormatSupported(format))
        return false;
    sink = std::make_unique<QAudioSink>(device, format);
    sink->setBufferSize(format.bytesForDuration(kBufferMs * 1000));
    if (!startStream())
        return false;
    sink->suspend();
    // The backend stops the output when the sound server goes away, paused
    // or not.
    QObject::connect(sink.get(), &QAudioSink::stateChanged, &context, [this](QAudio::State state) {
        if (state == QAudio::StoppedState && sink->error() != QAudio::NoError)
            lose();
    });
    drain.setSingleShot(true);
    drain.setTimerType(Qt::PreciseTimer);
    QObject::connect(&drain, &QTimer::timeout, [this] { checkDrained(); });
    output = Output::Idle;
    if (queue.queued() > 0) // a burst that came while the output was opening
        play();
    return true;
}

// Opens a new stream holding a little silence: too little for it to start
// playing, enough to cover what a new stream drops.
bool AudioSpeaker::Impl::startStream()
{
    out = sink->start();
    if (!out || sink->error() != QAudio::NoError)
        return false;
    samples.assign(samplesFor(kLeadInMs), 0);
    out->write(reinterpret_cast<const char *>(samples.data()), qint64(samples.size() * sizeof(std::int16_t)));
    return true;
}

// Whether the output still reaches the sound server. The backend learns of a
// lost server on its own thread and stops the output only later, from the
// event loop; meanwhile the output must not be paused or resumed, which the
// backend cannot do without a server.
bool AudioSpeaker::Impl::alive() const
{
    const QAudio::State state = sink->state();
    if (state == QAudio::StoppedState || sink->error() == QAudio::FatalError || sink->error() == QAudio::IOError)
        return false;
    // Running, the output's free space is negative once its stream has failed.
    return state == QAudio::SuspendedState || sink->bytesFree() >= 0;
}

void AudioSpeaker::Impl::postPlay()
{
    if (playPosted)
        return;
    playPosted = true;
    QMetaObject::invokeMethod(&context, [this] { play(); }, Qt::QueuedConnection);
}

void AudioSpeaker::Impl::play()
{
    playPosted = false;
    if (output != Output::Idle && output != Output::Playing)
        return;
    drain.stop();
    if (!alive()) {
        lose();
        return;
    }
    // While the output's buffer is full the server may still hold some of
    // the old burst, and a stream cannot drop what it holds: a new stream
    // takes the new burst, or the silence that replaces the old one.
    if (output == Output::Playing && sink->bytesFree() <= 0) {
        sink->stop();
        if (!startStream()) {
            lose();
            return;
        }
    }
    if (queue.queued() == 0) {
        if (sink->state() != QAudio::SuspendedState)
            sink->suspend();
        output = Output::Idle;
        return;
    }
    if (sink->state() == QAudio::SuspendedState)
        sink->resume();
    const int burstMs = int(queue.queued() * 1000 / kSampleRate);
    samples.resize(queue.queued() + samplesFor(kTailMs));
    queue.take(samples);
    out->write(reinterpret_cast<const char *>(samples.data()), qint64(samples.size() * sizeof(std::int16_t)));
    output = Output::Playing;
    drain.start(burstMs + kBufferMs);
}

void AudioSpeaker::Impl::checkDrained()
{
    if (output != Output::Playing)
        return;
    if (!alive()) {
        lose();
        return;
    }
    // Room in the output's buffer means the server holds less than a buffer
    // of sound: the burst's end and the buffer's worth of silence after it are
    // gone. Pausing hands back what the server took but did not yet play,
    // which is silence then.
    if (sink->bytesFree() <= 0) {
        drain.start(kCheckMs);
        return;
    }
    sink->suspend();
    output = Output::Idle;
}

void AudioSpeaker::Impl::lose()
{
    if (output == Output::Silent)
        return;
    qWarning("parry: the sound output stopped; the game plays on silently");
    // The output stays until the speaker goes: this may run inside its signal.
    output = Output::Silent;
    drain.stop();
    queue.start(0);
    out = nullptr;
}

void AudioSpeaker::Impl::close()
{
    output = Output::Silent;
    drain.stop();
    queue.start(0);
    out = nullptr;
    if (sink)
        sink->stop();
    sink.reset();
}

AudioSpeaker::AudioSpeaker() : impl_(std::make_unique<Impl>())
{
    if (!QCoreApplication::instance()) {
        impl_->output = Output::Silent;
        qWarning("parry: no sound output; the game plays on silently");
        return;
    }
    // Connecting to the sound server takes a while, so it waits until the
    // window has been drawn: a zero-time wait would run before the window's
    // first frame. The first blow comes two seconds after start-up.
    QTimer::singleShot(kOpenAfterMs, &impl_->context, [impl = impl_.get()] {
        if (!impl->open()) {
            impl->close();
            qWarning("parry: no sound output; the game plays on silently");
        }
    });
}

AudioSpeaker::~AudioSpeaker()
{
    impl_->close();
}

void AudioSpeaker::beep(int times)
{
    // Only the queue changes here; the output takes the burst from the event
    // loop, so the tick that sounds it goes on at once. A burst that comes
    // while the output is opening waits for it.
    if (impl_->output == Output::Silent)
        return;
    impl_->queue.start(times);
    if (impl_->output != Output::Opening)
        impl_->postPlay();
}

AudioSpeaker::Output AudioSpeaker::output() const
{
    return impl_->output;
}

int AudioSpeaker::queuedMs() const
{
    return static_cast<int>(impl_->queue.queued() * 1000 / kSampleRate);
}
