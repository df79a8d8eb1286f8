/*
 * Checks that DbDateTimeText writes a date and time as zero-padded, year-first text.
 */
#include "platform/DateText.h"
#include <gtest/gtest.h>

TEST(DateText, StoresSortableText)
{
    EXPECT_EQ(DbDateTimeText(QDateTime(QDate(2024, 2, 29), QTime(13, 5, 9))), "2024-02-29 13:05:09");
}
