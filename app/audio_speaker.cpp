#include "audio_speaker.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QCoreApplication>
#include <QIODevice>
#include <QMediaDevices>
#include <QTimer>
#include <QtGlobal>

#include <vector>

#include "beep_queue.h"
#include "beep_tone.h"

namespace {

constexpr int kSampleRate = 44100;
// The output holds at most this much sound ahead of the speaker, so a new
// burst starts at most this late.
constexpr int kLeadMs = 60;
// The feeder tops the output up well within the lead.
constexpr int kFeedMs = 10;

// Qt Multimedia reports a missing sound server in words of its own;
// the speaker says it once, in its own words.
void dropMessage(QtMsgType, const QMessageLogContext &, const QString &) { }

} // namespace

struct AudioSpeaker::Impl {
    BeepQueue queue{BeepTone{}.burst(1, kSampleRate)};
    std::unique_ptr<QAudioSink> sink;
    QIODevice *out = nullptr;
    QTimer feeder;
    std::vector<std::int16_t> chunk;

    bool open();
    void feed();
    void close();
};

bool AudioSpeaker::Impl::open()
{
    if (!QCoreApplication::instance())
        return false;
    QAudioFormat format;
    format.setSampleRate(kSampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);

    const QtMessageHandler previous = qInstallMessageHandler(dropMessage);
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (!device.isNull() && device.isFormatSupported(format)) {
        sink = std::make_unique<QAudioSink>(device, format);
        sink->setBufferSize(format.bytesForDuration(kLeadMs * 1000));
        out = sink->start();
    }
    qInstallMessageHandler(previous);
    if (!out || sink->error() != QAudio::NoError) {
        close();
        return false;
    }

    // The output is kept busy with silence between bursts: an output that
    // runs dry waits to refill before it plays again, which would delay the
    // next burst.
    QObject::connect(&feeder, &QTimer::timeout, [this] { feed(); });
    feeder.start(kFeedMs);
    feed();
    return true;
}

void AudioSpeaker::Impl::feed()
{
    if (sink->error() != QAudio::NoError || sink->state() == QAudio::StoppedState) {
        qWarning("parry: the sound output stopped; the game plays on silently");
        close();
        return;
    }
    const qsizetype bytes = sink->bytesFree() / qsizetype(sizeof(std::int16_t))
                            * qsizetype(sizeof(std::int16_t));
    if (bytes <= 0)
        return;
    chunk.resize(static_cast<std::size_t>(bytes) / sizeof(std::int16_t));
    queue.take(chunk);
    out->write(reinterpret_cast<const char *>(chunk.data()), bytes);
}

void AudioSpeaker::Impl::close()
{
    feeder.stop();
    queue.start(0);
    out = nullptr;
    if (sink)
        sink->stop();
    sink.reset();
}

AudioSpeaker::AudioSpeaker() : impl_(std::make_unique<Impl>())
{
    if (!impl_->open())
        qWarning("parry: no sound output; the game plays on silently");
}

AudioSpeaker::~AudioSpeaker()
{
    impl_->close();
}

void AudioSpeaker::beep(int times)
{
    // Only the queue changes here; the feeder hands the burst to the output
    // from the event loop, so the tick that sounds it goes on at once.
    if (impl_->out)
        impl_->queue.start(times);
}

bool AudioSpeaker::isOpen() const
{
    return impl_->out != nullptr;
}

int AudioSpeaker::queuedMs() const
{
    return static_cast<int>(impl_->queue.queued() * 1000 / kSampleRate);
}
