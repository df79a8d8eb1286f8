#pragma once
// The records fixture with the simulated terminal's data families installed: operation
// log, uploaded records, messages, photos, network record, machine number and serial.
#include "RecordsFixture.h"
#include "fakes/SimDeviceLog.h"
#include "fakes/SimMessages.h"
#include "fakes/SimPhotos.h"
#include "fakes/SimRecordUpload.h"
#include "fakes/SimTerminalInfo.h"
#include "fakes/TestClock.h"

class TerminalDataTest : public RecordsTest {
protected:
    static inline const QString Name = QStringLiteral("7[Gate]");
    SimDeviceLog deviceLog;
    SimMessages messages;
    SimPhotos photos;
    SimTerminalInfo info;
    TestClock clock{QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9))};

    void SetUp() override
    {
        RecordsTest::SetUp();
        deviceLog.Install(sim);
        messages.Install(sim);
        photos.Install(sim);
        info.Install(sim);
        InstallRecordUpload(sim);
        CurMachine.Model = "H7";
        form.memo.clear();
    }

    // Memo lines with the stamp, as "[2024-05-06 07:08:09]7[Gate]" + text.
    static QString Line(const QString& text) { return "[2024-05-06 07:08:09]" + Name + text; }
};
