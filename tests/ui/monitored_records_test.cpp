// How the window shows the records a download stored while monitoring: the real-time
// table and the counters, and for a small batch the person's popup (number, name,
// department, duty, photo or the stock picture) and the spoken department and name.
#include "ui/TermListFixture.h"

#include "core/gui/Unt_Popup.h"
#include "core/gui/VoiceThread.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QLineEdit>

namespace {

// Each test starts with the in-memory real-time table open and empty, speech switched on and
// nothing queued to speak; the destructor closes the table, puts back the speech setting and
// clears what is left to speak, so later tests find the setting as it was.
struct MonitoredRecords : TermListFixture {
    // A member initializer runs before the constructor body, so this holds the speech setting from
    // before the constructor sets it to true.
    bool savedTts = SysParam.EnableTTS;
    MonitoredRecords()
    {
        DM->MemRecord.Empty();   // open, as monitoring has it
        SysParam.EnableTTS = true;
        SpeakText.Clear();
    }
    ~MonitoredRecords() override
    {
        DM->MemRecord.Close();
        SysParam.EnableTTS = savedTts;
        SpeakText.Clear();
    }
    // Builds a record with only the fields the display reads: number, name, department, duty,
    // counter and picture; an empty picture is what the second case uses to get the stock picture.
    static TMonitoredRecord Record(const char* id, const char* name, const char* dept, const char* duty,
                                   TRecordCounter counter, const QByteArray& picture = {})
    {
        TMonitoredRecord r;
        r.Row.Ucode = id;
        r.Row.Uname = name;
        r.Row.Udept = dept;
        r.Row.Uduty = duty;
        r.Counter = counter;
        r.Picture = picture;
        return r;
    }
    // Reads a counter field as a number; text that is not a number reads as 0.
    int Counter(const QLineEdit* edit) { return edit->text().toInt(); }
};

// Encodes a 4 by 4 red image as BMP bytes in memory, so the popup's photo can be recognised by its
// 4 by 4 size.
QByteArray Bitmap()
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return bytes;
}

TEST_F(MonitoredRecords, ASmallBatchShowsEachPersonsPopupWithThePhotoOrTheStockPictureAndSpeaks)
{
    // A batch of one record with popups allowed.
    w->Link().ShowStoredRecords({Record("42", "Li", "Sales", "Boss", CounterIn, Bitmap())}, true);
    EXPECT_EQ(PopUp->Text, "编号：42\r\n姓名：Li\r\n部门：Sales\r\n职务：Boss");
    EXPECT_EQ(PopUp->Width, 250);
    EXPECT_EQ(PopUp->Height, 150);
    EXPECT_TRUE(PopUp->Title.isEmpty());
    EXPECT_EQ(PopUp->TextAlignment, taLeftJustify);
    EXPECT_EQ(PopUp->IconBitmap.size(), QSize(4, 4));   // the photo, through TempPic.bmp
    // The temporary photo file is gone once the popup has loaded it.
    EXPECT_FALSE(QFile::exists(AppPath + "TempPic.bmp"));
    EXPECT_EQ(SpeakText.Take(), "Sales Li");

    // Unknown person: empty texts, the stock picture, a single blank to speak.
    w->Link().ShowStoredRecords({Record("43", "", "", "", CounterOut)}, true);
    EXPECT_EQ(PopUp->Text, "编号：43\r\n姓名：\r\n部门：\r\n职务：");
    EXPECT_EQ(PopUp->IconBitmap, QImage(AppPath + "NoPhoto.bmp"));
    EXPECT_EQ(SpeakText.Take(), " ");
    EXPECT_FALSE(QFile::exists(AppPath + "TempPic.bmp"));

    // One record of each direction: CounterIn adds to E_IN, CounterOut adds to E_Out.
    EXPECT_EQ(DM->MemRecord.RecordCount(), 2);
    EXPECT_EQ(Counter(w->Monitoring().E_IN), 1);
    EXPECT_EQ(Counter(w->Monitoring().E_Out), 1);
}

TEST_F(MonitoredRecords, ALargeBatchOrAClosedRealTimeTableShowsNoPopupNorSpeech)
{
    const struct {
        bool popups, tableOpen;
        int rows, counted;
    } cases[] = {{false, true, 2, 2}, {true, false, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "popups " << c.popups << ", table open " << c.tableOpen);
        if (c.tableOpen) DM->MemRecord.Empty();
        else DM->MemRecord.Close();
        // All three counters are reset in each case, so the sum below counts only this batch.
        for (QLineEdit* e : {w->Monitoring().E_IN, w->Monitoring().E_Out, w->Monitoring().E_Other}) e->setText("0");
        // Popups are compared with the count before the call, since the first case may follow
        // others.
        const int popupsBefore = PopUp->PopupCount();
        w->Link().ShowStoredRecords({Record("1", "A", "D", "", CounterIn), Record("2", "B", "D", "", CounterOther)},
                                    c.popups);
        EXPECT_EQ(PopUp->PopupCount(), popupsBefore);
        EXPECT_TRUE(SpeakText.IsEmpty());
        // The table is only asked for its row count while it is open; the closed case compares 0
        // with 0.
        EXPECT_EQ(c.tableOpen ? DM->MemRecord.RecordCount() : 0, c.rows);
        // One record is CounterIn and one is CounterOther, so the sum of these two fields counts
        // both.
        EXPECT_EQ(Counter(w->Monitoring().E_IN) + Counter(w->Monitoring().E_Other), c.counted);
    }
}

}   // namespace
