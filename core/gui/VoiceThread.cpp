#include "core/gui/VoiceThread.h"

#include <QFile>
#include <QFileInfo>

#include <chrono>

#ifdef HORVANE_HAVE_ESPEAK
#include <espeak-ng/speak_lib.h>
#endif

TSpeakSlot SpeakText;
TVoiceThread* VoiceThread = nullptr;

// ---------------------------------------------------------------- slot

void TSpeakSlot::Set(const QString& text)
{
    {
        std::lock_guard<std::mutex> guard(Lock);
        Text = text;
    }
    Changed.notify_all();
}

QString TSpeakSlot::Take()
{
    std::lock_guard<std::mutex> guard(Lock);
    QString text;
    text.swap(Text);
    return text;
}

bool TSpeakSlot::IsEmpty()
{
    std::lock_guard<std::mutex> guard(Lock);
    return Text.isEmpty();
}

// ---------------------------------------------------------------- espeak-ng

namespace {

#ifdef HORVANE_HAVE_ESPEAK
// Whether espeak-ng's sound library can reach a sound output: a PulseAudio or
// PipeWire server, or an ALSA playback device. Without one it would start and
// then report every text on stderr; we rather have no voice, silently.
bool SoundOutputAvailable()
{
    if (!qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo::exists(runtime + "/pulse/native"))
        return true;
    QFile pcm(QStringLiteral("/proc/asound/pcm"));
    return pcm.open(QIODevice::ReadOnly) && pcm.readAll().contains("playback");
}

// espeak-ng is one engine per process: it is started once and kept, so that a
// text already handed over is heard to its end even after the thread stopped.
std::mutex EngineLock;
bool EngineReady = false;

class EspeakVoice : public IVoice {
public:
    bool Start() override
    {
        std::lock_guard<std::mutex> guard(EngineLock);
        if (EngineReady)
            return true;
        if (!SoundOutputAvailable())
            return false;
        if (espeak_Initialize(AUDIO_OUTPUT_PLAYBACK, 0, nullptr, 0) <= 0)
            return false;
        if (espeak_SetVoiceByName("cmn") != EE_OK && espeak_SetVoiceByName("zh") != EE_OK) {
            espeak_Terminate();
            return false;
        }
        EngineReady = true;
        return true;
    }

    bool Speak(const QString& text) override
    {
        const QByteArray utf8 = text.toUtf8();
        // Playback mode queues the text and returns at once.
        return espeak_Synth(utf8.constData(), size_t(utf8.size()) + 1, 0, POS_CHARACTER, 0,
                            espeakCHARS_UTF8, nullptr, nullptr) == EE_OK;
    }
};
#endif

TVoiceThread::VoiceFactory CurrentFactory;

}  // namespace

std::unique_ptr<IVoice> MakeEspeakVoice()
{
#ifdef HORVANE_HAVE_ESPEAK
    return std::make_unique<EspeakVoice>();
#else
    return nullptr;
#endif
}

// ---------------------------------------------------------------- thread

TVoiceThread::TVoiceThread(VoiceFactory factory)
    : Factory(std::move(factory))
    , Thread(&TVoiceThread::Execute, this)
{
}

TVoiceThread::~TVoiceThread()
{
    Stop();
}

void TVoiceThread::RequestStop()
{
    {
        std::lock_guard<std::mutex> guard(SpeakText.Lock);
        StopRequested = true;
    }
    SpeakText.Changed.notify_all();
}

void TVoiceThread::Stop()
{
    RequestStop();
    if (Thread.joinable())
        Thread.join();
}

void TVoiceThread::Execute()
{
    ++Running;
    std::unique_ptr<IVoice> voice;
    for (;;) {
        QString text;
        {
            std::unique_lock<std::mutex> lock(SpeakText.Lock);
            SpeakText.Changed.wait(lock, [this] { return StopRequested || !SpeakText.Text.isEmpty(); });
            if (StopRequested)
                break;
            text.swap(SpeakText.Text);
        }
        // The voice connects at its first use, on this thread.
        if (!voice) {
            voice = Factory ? Factory() : nullptr;
            if (!voice || !voice->Start())
                break;
        }
        {
            std::lock_guard<std::mutex> guard(SpeakText.Lock);
            if (StopRequested)
                break;
        }
        if (!voice->Speak(text))
            break;
    }
    voice.reset();
    Done = true;
    --Running;
}

// ---------------------------------------------------------------- start / stop

void SetVoiceFactory(TVoiceThread::VoiceFactory factory)
{
    CurrentFactory = std::move(factory);
}

void StartVoiceThread()
{
    StopVoiceThread();
    VoiceThread = new TVoiceThread(CurrentFactory ? CurrentFactory : TVoiceThread::VoiceFactory(MakeEspeakVoice));
}

void StopVoiceThread()
{
    delete VoiceThread;   // stops and joins
    VoiceThread = nullptr;
}

void LeaveVoiceThread()
{
    if (!VoiceThread) return;
    VoiceThread->RequestStop();
    // A thread between two texts ends at once.
    for (int i = 0; i < 40 && !VoiceThread->Finished(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (VoiceThread->Finished()) return StopVoiceThread();
    // Still held: it and its object stay, and go with the process.
    VoiceThread->Detach();
    VoiceThread = nullptr;
}
