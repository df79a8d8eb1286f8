// The speech thread with a fake voice: single slot, stop, restart.
#include "core/gui/VoiceThread.h"

#include <QStringList>
#include <chrono>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

struct Spoken {
    std::mutex lock;
    std::condition_variable changed;
    QStringList texts;
    int voices = 0;
    int begun = 0;   // Speak calls entered
    bool hold = false;   // Speak does not return while set
    bool startOk = true;

    QStringList Snapshot()
    {
        std::lock_guard<std::mutex> g(lock);
        return texts;
    }
    bool WaitFor(int count)
    {
        std::unique_lock<std::mutex> l(lock);
        return changed.wait_for(l, 20s, [&] { return texts.size() >= count; });
    }
};

class FakeVoice : public IVoice {
public:
    explicit FakeVoice(Spoken& s) : spoken(s) {}
    bool Start() override { return spoken.startOk; }
    bool Speak(const QString& text) override
    {
        {
            std::lock_guard<std::mutex> g(spoken.lock);
            ++spoken.begun;
        }
        spoken.changed.notify_all();
        {
            std::unique_lock<std::mutex> l(spoken.lock);
            spoken.changed.wait(l, [&] { return !spoken.hold; });
            spoken.texts.append(text);
        }
        spoken.changed.notify_all();
        return true;
    }
    Spoken& spoken;
};

class VoiceThreadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SpeakText.Clear();
        SetVoiceFactory([this] {
            std::lock_guard<std::mutex> g(spoken.lock);
            ++spoken.voices;
            return std::make_unique<FakeVoice>(spoken);
        });
    }
    void TearDown() override
    {
        StopVoiceThread();
        SetVoiceFactory({});
        SpeakText.Clear();
    }
    Spoken spoken;
};

TEST_F(VoiceThreadTest, LatestTextWinsAndIsSpokenOnce)
{
    SpeakText.Set("办公室 张三");
    SpeakText.Set("办公室 李四");   // replaces the first before the thread takes it
    StartVoiceThread();
    ASSERT_TRUE(spoken.WaitFor(1));
    SpeakText.Set("财务部 王五");
    ASSERT_TRUE(spoken.WaitFor(2));
    StopVoiceThread();
    EXPECT_EQ(spoken.Snapshot(), (QStringList{"办公室 李四", "财务部 王五"}));
    EXPECT_TRUE(SpeakText.IsEmpty());
}

TEST_F(VoiceThreadTest, EmptyTextIsNeverSpokenAndVoiceStartsAtFirstText)
{
    StartVoiceThread();
    SpeakText.Set("");
    SpeakText.Set("人事部 赵六");
    ASSERT_TRUE(spoken.WaitFor(1));
    EXPECT_EQ(spoken.voices, 1);
    EXPECT_EQ(spoken.Snapshot(), QStringList{"人事部 赵六"});
}

TEST_F(VoiceThreadTest, NothingIsSpokenAfterStop)
{
    // The voice is held speaking until the stop was asked for, however slow the machine.
    spoken.hold = true;
    StartVoiceThread();
    SpeakText.Set("first");
    {
        std::unique_lock<std::mutex> l(spoken.lock);   // until the voice is speaking it
        ASSERT_TRUE(spoken.changed.wait_for(l, 20s, [&] { return spoken.begun > 0; }));
    }
    SpeakText.Set("second");
    VoiceThread->RequestStop();
    {
        std::lock_guard<std::mutex> g(spoken.lock);
        spoken.hold = false;
    }
    spoken.changed.notify_all();
    StopVoiceThread();
    EXPECT_EQ(VoiceThread, nullptr);
    SpeakText.Set("third");   // no thread left to speak it: it was joined
    EXPECT_EQ(spoken.Snapshot(), QStringList{"first"});
    StopVoiceThread();   // stopping again is harmless
}

TEST_F(VoiceThreadTest, ToggleLeavesExactlyOneThread)
{
    StartVoiceThread();
    StopVoiceThread();
    EXPECT_EQ(TVoiceThread::RunningCount(), 0);
    StartVoiceThread();
    StartVoiceThread();   // a start while one runs ends the old one first
    ASSERT_NE(VoiceThread, nullptr);
    for (int i = 0; i < 10000 && TVoiceThread::RunningCount() == 0; ++i)   // a bound, not a pace
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(TVoiceThread::RunningCount(), 1);
    SpeakText.Set("市场部 钱七");
    ASSERT_TRUE(spoken.WaitFor(1));
    SpeakText.Set("财务部 周九");
    ASSERT_TRUE(spoken.WaitFor(2));
    // Each text once, in order, from the one voice of the one thread.
    EXPECT_EQ(spoken.Snapshot(), QStringList({"市场部 钱七", "财务部 周九"}));
    EXPECT_EQ(spoken.voices, 1);
}

TEST_F(VoiceThreadTest, VoiceThatCannotStartEndsThreadSilently)
{
    spoken.startOk = false;
    StartVoiceThread();
    SpeakText.Set("销售部 孙八");
    for (int i = 0; i < 2000 && !VoiceThread->Finished(); ++i)   // a bound, not a pace
        std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(VoiceThread->Finished());
    SpeakText.Set("later");   // the thread has ended: nobody takes it
    EXPECT_TRUE(spoken.Snapshot().isEmpty());
    StopVoiceThread();   // a thread that already ended stops without trouble

    // Switching speech off and on again tries the voice afresh.
    spoken.startOk = true;
    StartVoiceThread();
    SpeakText.Set("again");
    ASSERT_TRUE(spoken.WaitFor(1));
}

}  // namespace
