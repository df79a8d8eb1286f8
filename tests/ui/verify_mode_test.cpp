// The verification-mode editor: the byte shown as ten boxes and read back, the
// interlocks of family 6, and the field it edits.
#include "ui/GuiTestSupport.h"
#include "ui/dialogs/DialogExec.h"
#include "ui/dialogs/staff/UnitVerifyMode.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QPushButton>

namespace {
// Returns the one-based numbers of the checked boxes in CompareChecks order, so CB1 is 1 and CB10
// is 10.
QList<int> CheckedBoxes(const TFrmVerifyMode& d)
{
    QList<int> out;
    for (int i = 0; i < 10; ++i)
        if (d.CompareChecks[size_t(i)]->isChecked()) out << i + 1;
    return out;
}
}

TEST(VerifyMode, BytesShowAndReadBack)
{
    // The read-back differs from the byte shown where boxes and bits do not map back one to one.
    // For example, family 6 shows 0xE4 as boxes 2, 6 and 10 but assembles 0xD2 from them.
    struct Case { int family; int byte; QList<int> boxes; int readBack; };
    const Case cases[] = {
        {5, 6, {1}, 6},
        {5, 0xE4, {2, 5, 6, 9, 10}, 0xE4},
        {6, 0xE4, {2, 6, 10}, 0xD2},
        {5, 0x3B, {7, 8}, 0x3B},
        {5, 0x89, {4, 5, 9}, 0x89},
        {5, 0x51, {3, 5, 10}, 0x51},
        {5, 0x46, {3, 5, 6}, 0x44},       // staff bits 4 and 2: both boxes, read back as 4
        {5, 0, {}, 0},
    };
    for (const Case& c : cases) {
        // With true, the default box CB1 is shown; with false it is hidden.
        TFrmVerifyMode d(c.family, true);
        d.ShowVerifyMode(quint8(c.byte));
        EXPECT_EQ(CheckedBoxes(d), c.boxes) << c.byte;
        EXPECT_EQ(d.GetVerifyMode(), c.readBack) << c.byte;
    }
}

TEST(VerifyMode, InterlocksOfTheGroups)
{
    TFrmVerifyMode d(5, true);
    d.ShowVerifyMode(0xC0 + 0x20);   // CB2, CB9, CB10
    // Checking CB8 unchecks 9 and 10 but keeps 2, and the byte becomes 0xC0 + 0x38.
    d.CB8->setChecked(true);
    EXPECT_EQ(CheckedBoxes(d), QList<int>({2, 8}));
    EXPECT_EQ(d.GetVerifyMode(), 0xC0 + 0x38);
    // CB1 clears every other box, and checking any other box then clears CB1, as CB7 shows.
    d.CB1->setChecked(true);
    EXPECT_EQ(CheckedBoxes(d), QList<int>({1}));
    d.CB7->setChecked(true);
    EXPECT_EQ(CheckedBoxes(d), QList<int>({7}));
    d.CB5->setChecked(true);
    d.CB6->setChecked(true);   // family 5: both allowed
    EXPECT_EQ(CheckedBoxes(d), QList<int>({5, 6}));
    d.CB6->setChecked(false);   // unchecking changes nothing else
    EXPECT_EQ(CheckedBoxes(d), QList<int>({5}));

    TFrmVerifyMode six(6, true);
    six.ShowVerifyMode(1);
    // In family 6, checking CB6 leaves box 6 alone after byte 1 was shown, and CB10 unchecks CB9.
    six.CB6->setChecked(true);
    EXPECT_EQ(CheckedBoxes(six), QList<int>({6}));
    six.CB9->setChecked(true);
    six.CB10->setChecked(true);
    EXPECT_EQ(CheckedBoxes(six), QList<int>({6, 10}));

    // Without the default box (parameter dialog) CB1 is hidden, and checking it unchecks nothing.
    TFrmVerifyMode set(5, false);
    set.ShowVerifyMode(0xC0);
    EXPECT_TRUE(set.CB1->isHidden());
    // When CB1 is hidden, its interlock is off, so CB2 stays checked.
    set.CB1->setChecked(true);
    EXPECT_TRUE(set.CB2->isChecked());
}

TEST(VerifyMode, FieldGetsTheByteOnOkOnly)
{
    QLineEdit field;
    int shown = -1;
    bool accept = true;
    // The hook replaces the modal exec. It records the byte the dialog opened with, leaves only
    // CB2 checked, and answers according to accept.
    SetDialogExecHook([&](QDialog& dialog) {
        auto& d = static_cast<TFrmVerifyMode&>(dialog);
        shown = d.GetVerifyMode();
        for (QCheckBox* box : d.CompareChecks) box->setChecked(false);
        d.CB2->setChecked(true);
        return accept ? int(QDialog::Accepted) : int(QDialog::Rejected);
    });
    // An empty field opens as byte 6, which is box 1 alone. CB2 alone gives 0xC0, written as 192.
    // A rejected dialog returns false and leaves the text unchanged.
    EXPECT_TRUE(EditVerifyMode(&field, 5, true, nullptr));   // empty opens as the default
    EXPECT_EQ(shown, 6);
    EXPECT_EQ(field.text(), "192");
    accept = false;
    EXPECT_FALSE(EditVerifyMode(&field, 5, true, nullptr));
    EXPECT_EQ(field.text(), "192");

    // Everything unchecked and OK writes 0.
    SetDialogExecHook([](QDialog& dialog) {
        for (QCheckBox* box : static_cast<TFrmVerifyMode&>(dialog).CompareChecks) box->setChecked(false);
        return int(QDialog::Accepted);
    });
    EXPECT_TRUE(EditVerifyMode(&field, 5, true, nullptr));
    EXPECT_EQ(field.text(), "0");
    SetDialogExecHook({});
}

TEST(VerifyMode, ClickOnTheFieldOpensTheEditor)
{
    QLineEdit field;
    field.setText("192");
    // A left-button release on the field opens the editor with 192. CB8 then adds 0x38, so the
    // field becomes 248.
    OpenVerifyModeOnClick(&field, false);
    int shown = -1;
    SetDialogExecHook([&](QDialog& dialog) {
        auto& d = static_cast<TFrmVerifyMode&>(dialog);
        shown = d.GetVerifyMode();
        d.CB8->setChecked(true);
        return int(QDialog::Accepted);
    });
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(&field, &release);
    SetDialogExecHook({});
    EXPECT_EQ(shown, 192);
    EXPECT_EQ(field.text(), QString::number(0xC0 + 0x38));
}
