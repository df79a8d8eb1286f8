#include "LinkDownload.h"
#include "SimLinkFixture.h"

// Link mode 1 carries a whole download; the other modes have theirs in their own tests.
TEST_F(SimLinkTest, RecordsDownloadOverTheTcpClientLink)
{
    sim.GenerateRecords(60);
    QList<quint64> ids;
    ASSERT_TRUE(DownloadAllRecords(form, TerminalId, ids)) << form.memo.join('\n').toStdString();
    EXPECT_EQ(ids, SimUserIds(sim));
}
