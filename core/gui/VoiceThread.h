#pragma once
// Speech of real-time records: the record store leaves "department name" in
// SpeakText, and the speech thread hands it to an asynchronous voice, so that
// neither the GUI thread nor a terminal exchange waits for the speech.
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// A voice that queues a text and returns at once; texts are spoken in order.
class IVoice {
public:
    virtual ~IVoice() = default;
    // Connects to the speech engine; false when no voice can be had.
    virtual bool Start() = 0;
    // False when the engine refused the text (the thread then ends).
    virtual bool Speak(const QString& text) = 0;
};

// espeak-ng with the Mandarin voice, played on the default sound device.
std::unique_ptr<IVoice> MakeEspeakVoice();

// The one text waiting to be spoken: a single slot, the latest text wins.
class TSpeakSlot {
public:
    void Set(const QString& text);         // replaces a text not yet taken
    void Clear() { Set(QString()); }
    QString Take();                        // takes the text and leaves the slot empty
    bool IsEmpty();
private:
    friend class TVoiceThread;
    std::mutex Lock;
    std::condition_variable Changed;
    QString Text;
};

extern TSpeakSlot SpeakText;

// The speech thread: waits for a text, takes it under the slot's lock and
// speaks it outside. The voice is made on the thread at the first text; a
// voice that cannot start, or refuses a text, ends the thread silently.
class TVoiceThread {
public:
    using VoiceFactory = std::function<std::unique_ptr<IVoice>()>;
    explicit TVoiceThread(VoiceFactory factory);
    ~TVoiceThread();   // stops and waits for the end

    // Asks the thread to end; it speaks nothing more and ends within one pass.
    // Returns when it has ended. Speech already handed over is not withdrawn.
    void Stop();
    // The same request, returning at once (Stop then waits for the end).
    void RequestStop();
    bool Finished() const { return Done; }
    // Lets the thread run on by itself: the object must then live as long as the thread.
    void Detach() { Thread.detach(); }
    // Speech threads whose loop is running, over the whole program.
    static int RunningCount() { return Running; }

    TVoiceThread(const TVoiceThread&) = delete;
    TVoiceThread& operator=(const TVoiceThread&) = delete;

private:
    void Execute();

    VoiceFactory Factory;
    bool StopRequested = false;    // guarded by SpeakText.Lock
    std::atomic<bool> Done{false};
    static inline std::atomic<int> Running{0};
    std::thread Thread;
};

// Set while speech runs; owned through StartVoiceThread / StopVoiceThread.
extern TVoiceThread* VoiceThread;

// Starts a new speech thread, ending the previous one first, so that turning
// speech off and on leaves exactly one.
void StartVoiceThread();
// Ends the speech thread and waits for it; harmless when none runs.
void StopVoiceThread();
// The program's end: asks the speech thread to end and waits for it only a moment. One
// held by its engine or its sound device (a sound server that does not answer) is left
// to end with the process, which must not wait for it.
void LeaveVoiceThread();
// The voice that StartVoiceThread gives its threads (tests install a fake);
// an empty factory restores espeak-ng.
void SetVoiceFactory(TVoiceThread::VoiceFactory factory);
