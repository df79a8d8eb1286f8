/*
 * Exercises the in-memory tables that the TDM data module holds: their field layouts while closed,
 * how the Lsh field is numbered, text length limits, duplicates, multi-field sorting, and the item
 * model bound to MemRecord. Each test builds its own TDM, so every table starts closed and empty
 * and must be opened before Append. Rows are read and written by row index and field name through
 * Value and SetValue. The model DSRealRecord is checked through the signals it emits as MemRecord
 * changes, including the batched paths DisableControls/EnableControls and DeleteIf.
 */
#include "core/MemTable.h"
#include "core/UnitDM.h"
#include <gtest/gtest.h>

TEST(MemTable, DataModuleDefinesTheFourTablesClosed)
{
    TDM dm;
    // Each entry pairs a table with its expected field count and whether it has a PrimaryKey
    // index; MemAttPic is the one with only PKey.
    struct Expect { TMemTable* table; int fields; bool primaryKey; };
    for (const Expect& e : {Expect{&dm.MemUser, 11, true}, Expect{&dm.MemRecord, 14, true},
                            Expect{&dm.MemMessage, 9, true}, Expect{&dm.MemAttPic, 6, false}}) {
        // The loop body runs four times, so the trace names the table in any failure.
        SCOPED_TRACE(e.table->Name().toStdString());
        EXPECT_FALSE(e.table->Active());
        EXPECT_EQ(e.table->FieldDefs().size(), e.fields);
        EXPECT_EQ(e.table->FieldDefs().first().Name, "Lsh");
        EXPECT_TRUE(e.table->HasIndex("PKey"));
        EXPECT_EQ(e.table->HasIndex("PrimaryKey"), e.primaryKey);
    }
    EXPECT_EQ(dm.MemRecord.FieldDefs().last().Name, "SensorName");
    // Index 8 is the ninth and last of MemMessage's nine fields.
    EXPECT_EQ(dm.MemMessage.FieldIndex("message_text"), 8);
}

TEST(MemTable, NumberingStartsAtZeroAndRestartsOnEachOpening)
{
    TDM dm;
    TMemTable& t = dm.MemAttPic;
    t.Open();
    EXPECT_EQ(t.RecordCount(), 0);
    t.Append({{"Ucode", "1"}});
    // Rows get Lsh 0 and 1 in append order, whatever Lsh the caller passes.
    t.Append({{"Ucode", "2"}, {"Lsh", 99}});   // the table numbers, not the caller
    EXPECT_EQ(t.Value(0, "Lsh").toInt(), 0);
    EXPECT_EQ(t.Value(1, "Lsh").toInt(), 1);
    // Close drops the rows, and the next Open restarts numbering at 0.
    t.Close();
    EXPECT_EQ(t.RecordCount(), 0);
    t.Open();
    // An Append with no values still gets its Lsh.
    t.Append();
    EXPECT_EQ(t.Value(0, "Lsh").toInt(), 0);
}

TEST(MemTable, TextIsCutToItsSizeAndDuplicatesAreHeld)
{
    TDM dm;
    TMemTable& t = dm.MemUser;
    t.Open();
    // 64 copies of one character; with "X" added the value is 65 long and is cut back to the first
    // 64 on store.
    const QString name64(64, QChar(0x5F20));
    t.Append({{"Ucode", "7"}, {"Uname", name64 + "X"}, {"UAuth", "3"}});
    // A second row with the same Ucode is kept, so no field here is forced unique.
    t.Append({{"Ucode", "7"}, {"Uname", "second"}});
    EXPECT_EQ(t.Value(0, "Uname").toString(), name64);
    EXPECT_EQ(t.Value(0, "UAuth").toInt(), 3);
    // A field left out of Append reads as null, not as 0.
    EXPECT_TRUE(t.Value(1, "UAuth").isNull());
    EXPECT_EQ(t.RecordCount(), 2);
    // Locate returns the first matching row, 0, and matches the field name given in lower case.
    EXPECT_EQ(t.Locate("ucode", "7"), 0);
    t.SetValue(1, "Upwd", "12345678901");
    // Upwd keeps 10 characters: "12345678901" has 11 and loses the last.
    EXPECT_EQ(t.Value(1, "Upwd").toString(), "1234567890");
}

TEST(MemTable, SortOnAFieldListIsStableAndNumeric)
{
    TDM dm;
    TMemTable& t = dm.MemMessage;
    t.Open();
    // Appended in this order, the rows get Lsh 0 to 4.
    const struct { const char* dept; int id; } rows[] = {{"B", 10}, {"A", 9}, {"B", 2}, {"A", 10}, {"B", 2}};
    for (const auto& r : rows) t.Append({{"Udept", r.dept}, {"Message_id", r.id}});
    // Udept first, then Message_id as numbers, so A9 comes before A10. The two B2 rows keep their
    // append order, Lsh 2 before 4.
    t.SortOn("Udept;Message_id");
    QStringList order;
    for (int i = 0; i < t.RecordCount(); ++i)
        order << t.Value(i, "Udept").toString() + t.Value(i, "Message_id").toString() + "/" + t.Value(i, "Lsh").toString();
    EXPECT_EQ(order.join(' ').toStdString(), "A9/1 A10/3 B2/2 B2/4 B10/0");
    // Sorting on Lsh alone puts the rows back in append order, 0 through 4.
    t.SortOn(QStringList{"Lsh"});
    EXPECT_EQ(t.Value(0, "Lsh").toInt(), 0);
    EXPECT_EQ(t.Value(4, "Lsh").toInt(), 4);
}

TEST(MemTable, ModelFollowsTheTableAndSuspendsWhileManyRowsChange)
{
    TDM dm;
    TMemTableModel& model = dm.DSRealRecord;
    dm.MemRecord.Open();
    int inserted = 0, reset = 0;
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&] { ++inserted; });
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++reset; });
    dm.MemRecord.Append({{"Ucode", "5"}, {"Udate", "2012-03-05 08:00:00"}});
    // A single Append outside a batch shows up as one rowsInserted.
    EXPECT_EQ(inserted, 1);
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.columnCount(), 14);
    // Column 5 is headed by its field name.
    EXPECT_EQ(model.headerData(5, Qt::Horizontal).toString(), "Udate");
    EXPECT_EQ(model.data(model.index(0, 5)).toString(), "2012-03-05 08:00:00");

    // While controls are disabled the model emits no row signals. EnableControls then emits one
    // modelReset for all 100 appends, giving 101 rows.
    dm.MemRecord.DisableControls();
    for (int i = 0; i < 100; ++i) dm.MemRecord.Append({{"Ucode", QString::number(i)}});
    dm.MemRecord.EnableControls();
    EXPECT_EQ(inserted, 1);
    EXPECT_EQ(reset, 1);
    EXPECT_EQ(model.rowCount(), 101);
}

// Rows removed together go in one pass and one reset of the bound grid: a row at a time
// would move the rows after it and tell the grid each time.
TEST(MemTable, RowsRemovedTogetherGoInOnePass)
{
    TDM dm;
    TMemTableModel& model = dm.DSRealRecord;
    dm.MemRecord.Open();
    for (int i = 0; i < 10; ++i) dm.MemRecord.Append({{"Ucode", QString::number(i)}});
    int removed = 0, reset = 0;
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [&] { ++removed; });
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++reset; });
    // Ucode values 0, 3, 6 and 9 match, leaving the six checked below; the predicate receives a
    // row index and reads the table through it.
    dm.MemRecord.DeleteIf([&](int row) { return dm.MemRecord.Value(row, "Ucode").toInt() % 3 == 0; });
    EXPECT_EQ(removed, 0);
    // The four removals emit no rowsRemoved, only a single modelReset.
    EXPECT_EQ(reset, 1);
    QStringList left;
    for (int row = 0; row < model.rowCount(); ++row) left << dm.MemRecord.Value(row, "Ucode").toString();
    EXPECT_EQ(left, QStringList({"1", "2", "4", "5", "7", "8"}));
    dm.MemRecord.DeleteIf([](int) { return false; });   // nothing to remove: the grid is left alone
    EXPECT_EQ(reset, 1);
}
